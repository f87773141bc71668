// orvamail: the command-line client of the OrvaMail automation server.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/commands.h"
#include "tools/exit_status.h"

namespace {

// The text is printed as it stands with fputs, so a percent sign added to it needs no escaping.
constexpr const char* kHelp = R"(Usage: orvamail COMMAND [OPTION]...
       orvamail help [COMMAND] | --help | --version
Queue mail for the mail server through the OrvaMail automation server.

Commands:
  send        queue a message, or one per row of a CSV file (mail merge)
  queue       list a queue folder and its problems
  config      show the registry store and the server directories; config set
              writes them
  register    register the server for OrvaMail.SendMail (DllRegisterServer)
  unregister  remove that registration (DllUnregisterServer)

'orvamail COMMAND --help' describes each command; orvamail(1) has the details
and the exit statuses.
)";

// One row of the dispatch table. The name is compared whole with the first argument and is also
// the prefix of that command's error messages.
struct Command {
  const char* name;
  int (*run)(const orvamail::cli::Args&);
};

constexpr Command kCommands[] = {
    {"send", orvamail::cli::RunSend},
    {"queue", orvamail::cli::RunQueue},
    {"config", orvamail::cli::RunConfig},
    {"register", orvamail::cli::RunRegister},
    {"unregister", orvamail::cli::RunUnregister},
};

int Usage(const std::string& message) {
  std::fprintf(stderr, "orvamail: %s\nTry 'orvamail --help'.\n", message.c_str());
  return EX_USAGE;
}

// Output that did not reach its file is a failure, whatever the command did.
int Finish(int status) {
  // Small output may still sit in the stdio buffer, so the flush comes first and brings a full
  // disk to light here; ferror adds writes that failed earlier. Either one replaces even a
  // successful status with EX_IOERR.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  std::fprintf(stderr, "orvamail: cannot write the output: %s\n", std::strerror(errno));
  return EX_IOERR;
}

int RunCommand(int argc, char** argv) {
  if (argc < 2) return Usage("no command given");
  const std::string first = argv[1];
  if (first == "--help" || first == "-h") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (first == "--version" || first == "-V") {
    std::printf("orvamail %s\n", ORVAMAIL_VERSION);
    return 0;
  }
  // "orvamail help send" is "orvamail send --help".
  if (first == "help" && argc > 2) {
    char help_option[] = "--help";
    // Just argv[2] is passed on, so further words are ignored. "orvamail help help" recurses
    // twice, first as "help --help", then as "--help --help", and ends at the general help.
    char* help_argv[] = {argv[0], argv[2], help_option, nullptr};
    return RunCommand(3, help_argv);
  }
  if (first == "help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  for (const Command& command : kCommands) {
    if (first != command.name) continue;
    try {
      // The range starts at argv + 1, so args[0] is the command's name, the form ParseOptions
      // expects.
      return command.run(orvamail::cli::Args(argv + 1, argv + argc));
    } catch (const orvamail::cli::CommandError& error) {
      // Status 0 ends a command early without a failure: ParseOptions throws it once the version
      // is printed, so no error line may follow.
      if (error.status() == 0) return 0;
      std::fprintf(stderr, "orvamail %s: %s\n", command.name, error.what());
      if (error.status() == EX_USAGE) {
        std::fprintf(stderr, "Try 'orvamail %s --help'.\n", command.name);
      }
      return error.status();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "orvamail %s: %s\n", command.name, error.what());
      return EX_SOFTWARE;
    }
  }
  // With position 0, rfind can match only at the start: "-x" is an option, "a-x" a command.
  return Usage(first.rfind('-', 0) == 0 ? "unknown option '" + first + "'"
                                        : "unknown command '" + first + "'");
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit makes a write fail with EFBIG, which the send reports,
  // instead of killing the process halfway through a queue entry.
  std::signal(SIGXFSZ, SIG_IGN);
  return Finish(RunCommand(argc, argv));
}
