// orvamail config: where the registry store is and the server directories a
// new SendMail object would read from it; `config set` writes them.
#include <cstdio>
#include <filesystem>

#include "config/server_directories.h"
#include "runtime/store_location.h"
#include "tools/commands.h"
#include "tools/exit_status.h"
#include "tools/json.h"
#include "tools/options.h"
#include "tools/registry_store.h"
#include "tools/utf8.h"

namespace orvamail::cli {
namespace {

constexpr const char* kConfigHelp = R"(Usage: orvamail config [--json]
       orvamail config set [--post-dir DIR] [--log-dir DIR] [--base-dir DIR]
Show where the registry store is and the mail server's directories as a new
SendMail object reads them; with set, write them into the store.

      --json       print everything as one JSON object
  -h, --help       show this help and exit

The store is the file named by ORVAMAIL_REGISTRY, else /etc/orvamail/registry.reg.
)";

constexpr const char* kSetHelp = R"(Usage: orvamail config set [OPTION]...
Write the mail server's directories into the registry store.

      --post-dir DIR   the queue folder (POST\OutDir)
      --log-dir DIR    the log folder (Common\LogDirectory)
      --base-dir DIR   the base folder (BaseDirectory); sends fall back to its
                       Out/ folder when no POST folder is set
  -h, --help           show this help and exit

A relative DIR is made absolute first; an empty DIR clears the setting.
)";

enum OptionId { kPostDir = 1000, kLogDir, kBaseDir };

const char* Shown(const std::string& directory) {
  return directory.empty() ? "(not configured)" : directory.c_str();
}

int ShowConfig(const Args& args) {
  bool json = false;
  std::vector<std::string> operands;
  if (!ParsePrintingOptions(args, kConfigHelp, json, operands)) return 0;
  if (!operands.empty()) throw UsageError("unexpected argument '" + operands.front() + "'");

  const std::string store = olert::reg::StorePath();
  const bool from_environment = olert::reg::StoreFromEnvironment();
  std::error_code error;
  const bool exists = std::filesystem::exists(store, error);
  std::vector<std::string> problems;
  const config::ServerDirectories d = config::ReadServerDirectories(&problems);
  if (json) {
    Json problem_list(Json::Array{});
    for (const std::string& problem : problems) problem_list.Push(problem);
    std::printf("%s\n", Json(Json::Object{})
                            .Add("store", store)
                            .Add("store_from", from_environment ? "ORVAMAIL_REGISTRY" : "default")
                            .Add("store_exists", exists)
                            .Add("POSTDirectory", d.post_directory)
                            .Add("LogDirectory", d.log_directory)
                            .Add("BaseDirectory", d.base_directory)
                            .Add("queue", d.QueueDirectory())
                            .Add("problems", std::move(problem_list))
                            .Dump()
                            .c_str());
    return 0;
  }
  std::printf("Store:         %s (%s%s)\n", store.c_str(),
              from_environment ? "from ORVAMAIL_REGISTRY" : "the default",
              exists ? "" : "; it does not exist yet");
  std::printf("POSTDirectory: %s\n", Shown(ValidUtf8(d.post_directory)));
  std::printf("LogDirectory:  %s\n", Shown(ValidUtf8(d.log_directory)));
  std::printf("BaseDirectory: %s\n", Shown(ValidUtf8(d.base_directory)));
  std::printf("Queue:         %s\n", Shown(ValidUtf8(d.QueueDirectory())));
  for (const std::string& problem : problems) {
    std::fprintf(stderr, "orvamail config: %s; the directory reads as not configured\n",
                 problem.c_str());
  }
  return 0;
}

std::string AbsoluteDirectory(const char* value) {
  const std::string text = value;
  RequireUtf8(text, "the directory");
  if (text.empty()) return text;
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(text, error);
  if (error) throw UsageError("cannot make '" + text + "' absolute: " + error.message());
  return path.lexically_normal().string();
}

int SetConfig(const Args& args) {
  std::vector<std::pair<config::DirectoryPlace, std::string>> values;
  bool help = false;
  const std::vector<std::string> operands =
      ParseOptions(args,
                   {{"post-dir", required_argument, nullptr, kPostDir},
                    {"log-dir", required_argument, nullptr, kLogDir},
                    {"base-dir", required_argument, nullptr, kBaseDir},
                    {"help", no_argument, nullptr, 'h'}},
                   [&](int id, const char* value) {
                     if (id == 'h') help = true;
                     if (id == kPostDir) values.emplace_back(config::kPostPlace, value);
                     if (id == kLogDir) values.emplace_back(config::kLogPlace, value);
                     if (id == kBaseDir) values.emplace_back(config::kBasePlace, value);
                   });
  if (help) {
    std::fputs(kSetHelp, stdout);
    return 0;
  }
  if (!operands.empty()) throw UsageError("unexpected argument '" + operands.front() + "'");
  if (values.empty()) throw UsageError("config set needs --post-dir, --log-dir or --base-dir");
  for (auto& [which, value] : values) value = AbsoluteDirectory(value.c_str());
  for (const auto& [which, value] : values) WriteStoredDirectory(which, value);
  std::printf("Wrote %zu value%s into %s\n", values.size(), values.size() == 1 ? "" : "s",
              olert::reg::StorePath().c_str());
  return 0;
}

}  // namespace

int RunConfig(const Args& args) {
  if (args.size() > 1 && args[1] == "set") return SetConfig(Args(args.begin() + 1, args.end()));
  return ShowConfig(args);
}

}  // namespace orvamail::cli
