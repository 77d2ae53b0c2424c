// kalvera-cli: the package import and the analysis run of Kalvera from the console.
#include <string>
#include <vector>

#include "cli/commands.h"
#include "platform/os.h"

int main(int argc, char** argv) {
    kv::os::UseUtf8Console();
    // a write past the file-size limit fails and is cleaned up, rather than ending the program half-way
    kv::os::FailWritesPastTheSizeLimit();
    // the arguments in UTF-8 on every system (a folder with a Cyrillic name on Windows)
    const std::vector<std::string> args = kv::os::Arguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& arg : args) pointers.push_back(arg.c_str());
    return kv::cli::Main(static_cast<int>(pointers.size()), pointers.data());
}
