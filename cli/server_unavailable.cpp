// kalvera-cli without the server part (a build without libcurl): the server's commands say so.
#include "cli/commands.h"
#include "cli/console_host.h"
#include "store/text1251.h"

namespace kv::cli {
namespace {

int unavailable() {
    ConsoleHost host;
    host.print(W("Эта сборка программы не работает с сервером"));
    return kExitFailed;
}

}  // namespace

int PublishCommand(const RunOptions&) { return unavailable(); }
int ServerRunCommand(const RunOptions&) { return unavailable(); }

}  // namespace kv::cli
