// The command's exit statuses, in the sysexits convention, and the error that
// carries one from wherever a command fails to main().
#ifndef ORVAMAIL_TOOLS_EXIT_STATUS_H_
#define ORVAMAIL_TOOLS_EXIT_STATUS_H_

#include <sysexits.h>

#include <stdexcept>
#include <string>

namespace orvamail::cli {

// The status for a send's Result code: 0 for success, and for each failure
// the sysexits value that says what went wrong. Codes the server does not
// document give EX_SOFTWARE.
int ExitStatusForResult(int result);

// A failure of the command itself (bad options, unreadable input, a server
// that cannot be loaded). main() prints the message and exits with `status`.
class CommandError final : public std::runtime_error {
 public:
  CommandError(int status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// A usage error: EX_USAGE, and main() adds the hint to try --help.
CommandError UsageError(const std::string& message);

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_EXIT_STATUS_H_
