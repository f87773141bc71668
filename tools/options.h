// GNU-style option parsing for one subcommand, on top of getopt_long: long
// options, unique prefixes, "--name=value", and errors as usage errors.
#ifndef ORVAMAIL_TOOLS_OPTIONS_H_
#define ORVAMAIL_TOOLS_OPTIONS_H_

#include <getopt.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvamail::cli {

// Parses args[1..] (args[0] is the subcommand's name) against `options`
// (without the terminating entry), calling `handle` with each option's val
// and its argument (null when it takes none). An entry whose val is a letter
// also has that letter as its short option; `short_aliases` adds short
// options of its own in getopt's form ("r:"). Returns the operands. Throws a
// usage error for unknown options and missing or unwanted values. Every
// command also takes -V/--version: it prints the version and throws a
// CommandError with status 0.
std::vector<std::string> ParseOptions(const std::vector<std::string>& args,
                                      const std::vector<option>& options,
                                      const std::function<void(int id, const char* value)>& handle,
                                      std::string_view short_aliases = "");

// For a command whose only options are --json and --help: parses `args`
// into `json` and `operands`, or prints `help` and returns false when
// --help was given.
bool ParsePrintingOptions(const std::vector<std::string>& args, const char* help, bool& json,
                          std::vector<std::string>& operands);

// A whole number in the range of a 32-bit integer, or nothing.
std::optional<int> ParseInteger(const std::string& text);

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_OPTIONS_H_
