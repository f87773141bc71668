/*
 * Wraps getopt_long so that a subcommand receives its options through a callback and its operands
 * as a returned list. ParseOptions builds a private argument array and option table, derives the
 * short options from that table, and turns getopt's error codes into usage errors. It works
 * through getopt's global variables, so two calls must not overlap.
 */
#include "tools/options.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "tools/exit_status.h"

namespace orvamail::cli {

namespace {

// getopt's short options: every entry whose val is a letter, and the aliases.
std::string ShortOptions(const std::vector<option>& options, std::string_view aliases) {
  // The leading colon makes getopt return ':' for a missing value, which would otherwise come back
  // as '?' like an unknown option.
  std::string text = ":";
  for (const option& o : options) {
    // Ids of 128 and above stay long-only; the range check also keeps them out of isalpha, which
    // accepts just unsigned char values and EOF.
    if (o.val > 0 && o.val < 128 && std::isalpha(o.val)) {
      text += static_cast<char>(o.val);
      if (o.has_arg == required_argument) text += ':';
    }
  }
  return text.append(aliases);
}

}  // namespace

std::vector<std::string> ParseOptions(const std::vector<std::string>& args,
                                      const std::vector<option>& options,
                                      const std::function<void(int id, const char* value)>& handle,
                                      std::string_view short_aliases) {
  // getopt_long reorders the pointers and takes non-const strings, so it works on copies, which
  // must live until the operands are returned.
  std::vector<std::string> storage(args);
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  constexpr int kVersion = 'V';
  std::vector<option> table(options);
  table.push_back({"version", no_argument, nullptr, kVersion});
  table.push_back({nullptr, 0, nullptr, 0});

  const int argc = static_cast<int>(args.size());
  opterr = 0;
  optind = 0;  // makes getopt start afresh for every subcommand
  const std::string short_options = ShortOptions(table, short_aliases);
  for (;;) {
    const int id = getopt_long(argc, argv.data(), short_options.c_str(), table.data(), nullptr);
    if (id == -1) break;
    const std::string given = argv[optind - 1];
    if (id == ':') throw UsageError("option '" + given + "' needs a value");
    if (id == '?') {
      // getopt_long sets optopt to the option's val when a known long option got an unwanted
      // value, and to 0 for an unknown or ambiguous one.
      if (optopt != 0 && given.rfind("--", 0) == 0) {
        throw UsageError("option '" + given + "' takes no value");
      }
      if (optopt != 0) throw UsageError("unknown option '-" + std::string(1, optopt) + "'");
      throw UsageError("unknown or ambiguous option '" + given + "'");
    }
    if (id == kVersion) {
      // Wins wherever it stands, before anything else is done.
      std::printf("orvamail %s\n", ORVAMAIL_VERSION);
      throw CommandError(0, "");
    }
    handle(id, optarg);
  }
  // getopt_long moved the operands behind the options.
  return {argv.begin() + optind, argv.begin() + argc};
}

bool ParsePrintingOptions(const std::vector<std::string>& args, const char* help, bool& json,
                          std::vector<std::string>& operands) {
  constexpr int kJson = 1000;
  bool wants_help = false;
  operands = ParseOptions(
      args, {{"json", no_argument, nullptr, kJson}, {"help", no_argument, nullptr, 'h'}},
      [&](int id, const char*) {
        if (id == 'h') wants_help = true;
        if (id == kJson) json = true;
      });
  if (wants_help) std::fputs(help, stdout);
  return !wants_help;
}

std::optional<int> ParseInteger(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // "12x" fails because parsing stops before the end, and a number beyond int sets the error.
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace orvamail::cli
