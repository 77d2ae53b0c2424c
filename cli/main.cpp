// kalvera-cli: the package import and the analysis run of Kalvera from the console.
#include "cli/commands.h"

int main(int argc, char** argv) {
    return kv::cli::Main(argc, argv);
}
