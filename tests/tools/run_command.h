// Runs the built orvamail command as a user would, with its own standard
// input, and collects its exit status and both outputs.
#ifndef ORVAMAIL_TESTS_TOOLS_RUN_COMMAND_H_
#define ORVAMAIL_TESTS_TOOLS_RUN_COMMAND_H_

#include <string>
#include <vector>

namespace orvamail::testing {

struct CommandRun {
  int status = -1;  // the exit status, or -1 when the program did not exit
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

struct CommandSetup {
  std::string input = {};                     // standard input
  std::string directory = {};                 // working directory; empty: the test's
  std::vector<std::string> environment = {};  // NAME=VALUE, added to the test's own
  std::string output_path = {};               // when set, standard output goes to this file
  long file_size_limit = -1;                  // RLIMIT_FSIZE in bytes; -1: the test's own
  std::string interrupt_when = {};            // SIGINT once standard error holds this text
  bool as_nobody = false;  // run as user and group 65534 when the test runs as root
};

// Runs `orvamail` with `args`.
CommandRun RunOrvamail(const std::vector<std::string>& args, const CommandSetup& setup = {});

}  // namespace orvamail::testing

#endif  // ORVAMAIL_TESTS_TOOLS_RUN_COMMAND_H_
