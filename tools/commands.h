// The subcommands of orvamail. Each takes its arguments with args[0] being
// its own name, writes its output on standard output and its messages on
// standard error, and returns the exit status or throws a CommandError.
#ifndef ORVAMAIL_TOOLS_COMMANDS_H_
#define ORVAMAIL_TOOLS_COMMANDS_H_

#include <string>
#include <vector>

namespace orvamail::cli {

using Args = std::vector<std::string>;

int RunSend(const Args& args);
int RunRegister(const Args& args);
int RunUnregister(const Args& args);
int RunConfig(const Args& args);
int RunQueue(const Args& args);

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_COMMANDS_H_
