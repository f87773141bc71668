// orvamail config: where the registry store is and the server directories a
// new SendMail object would read from it; `config set` writes them.
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "config/server_directories.h"
#include "orvamail/olert/api.h"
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

// A raw literal, so that the backslashes in the registry value names stand as typed.
constexpr const char* kSetHelp = R"(Usage: orvamail config set [OPTION]...
Write the mail server's directories into the registry store.

      --post-dir DIR   the queue folder (POST\OutDir)
      --log-dir DIR    the log folder (Common\LogDirectory)
      --base-dir DIR   the base folder (BaseDirectory); sends fall back to its
                       Out/ folder when no POST folder is set
  -h, --help           show this help and exit

A relative DIR is made absolute first; an empty DIR clears the setting.
)";

// Long options without a short form. Starting at 1000 keeps the ids clear of character codes such
// as 'h', which share the same id parameter in SetConfig's callback.
enum OptionId { kPostDir = 1000, kLogDir, kBaseDir };

// Whether a folder is there and whether this user may create files in it.
struct FolderState {
  bool exists = false;
  bool writable = false;
};

// A folder counts as existing only if stat succeeds and finds a directory; a plain file, an empty
// name or an unreachable path gives false for both fields. Symbolic links are followed. Creating a
// file needs write and search permission on the folder, hence both access bits, and access judges
// by the real user id, not the effective one.
FolderState StateOf(const std::string& folder) {
  struct stat status {};
  const bool exists =
      !folder.empty() && stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  return {exists, exists && access(folder.c_str(), W_OK | X_OK) == 0};
}

std::string Shown(const std::string& folder) {
  if (folder.empty()) return "(not configured)";
  const FolderState state = StateOf(folder);
  const char* note = !state.exists    ? "missing; a new SendMail object creates it"
                     : state.writable ? "exists, writable"
                                      : "exists, NOT writable by you";
  return ValidUtf8(folder) + " (" + note + ")";
}

// An unconfigured directory yields a default Json value instead of an object with two false
// fields, which would look the same as a configured folder that is missing.
Json FolderJson(const std::string& folder) {
  if (folder.empty()) return Json();
  const FolderState state = StateOf(folder);
  return Json(Json::Object{}).Add("exists", state.exists).Add("writable", state.writable);
}

// Why the store cannot be read, or an empty text: a missing store or key is
// no fault, one that is unreadable or does not parse hides every value.
std::string StoreFault() {
  // Opens a key near the root just to see whether the store can be read at all; the handle is not
  // used further and is closed only when the open succeeded. File-not-found counts as no fault, so
  // a machine without a store yet still gets a normal report.
  HKEY key = nullptr;
  const LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key);
  if (result == ERROR_SUCCESS) RegCloseKey(key);
  if (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) return {};
  if (result == ERROR_BADDB) return "it does not parse";
  return RegistryErrorText(result);
}

// Gathers everything first, then prints it as JSON or text, and only then fails if the store was
// unreadable. The two kinds of trouble differ: entries in problems concern single directories and
// leave the exit status at 0, while a StoreFault text ends the command with EX_CONFIG.
int ShowConfig(const Args& args) {
  bool json = false;
  std::vector<std::string> operands;
  if (!ParsePrintingOptions(args, kConfigHelp, json, operands)) return 0;
  if (!operands.empty()) throw UsageError("unexpected argument '" + operands.front() + "'");

  const std::string store = olert::reg::StorePath();
  const bool from_environment = olert::reg::StoreFromEnvironment();
  // The overload with an error code does not throw; if the check itself fails, the store is shown
  // as not existing.
  std::error_code error;
  const bool exists = std::filesystem::exists(store, error);
  const std::string fault = StoreFault();
  std::vector<std::string> problems;
  const config::ServerDirectories d = config::ReadServerDirectories(&problems);
  if (json) {
    Json problem_list(Json::Array{});
    for (const std::string& problem : problems) problem_list.Push(problem);
    std::printf("%s\n", Json(Json::Object{})
                            .Add("store", store)
                            .Add("store_from", from_environment ? "ORVAMAIL_REGISTRY" : "default")
                            .Add("store_exists", exists)
                            .Add("store_error", fault.empty() ? Json() : Json(fault))
                            .Add("POSTDirectory", d.post_directory)
                            .Add("LogDirectory", d.log_directory)
                            .Add("BaseDirectory", d.base_directory)
                            .Add("queue", d.QueueDirectory())
                            .Add("folders", Json(Json::Object{})
                                                .Add("POSTDirectory", FolderJson(d.post_directory))
                                                .Add("LogDirectory", FolderJson(d.log_directory))
                                                .Add("BaseDirectory", FolderJson(d.base_directory))
                                                .Add("queue", FolderJson(d.QueueDirectory())))
                            .Add("problems", std::move(problem_list))
                            .Dump()
                            .c_str());
  } else {
    std::printf("Store:         %s (%s%s)\n", store.c_str(),
                from_environment ? "from ORVAMAIL_REGISTRY" : "the default",
                exists ? "" : "; it does not exist yet");
    std::printf("POSTDirectory: %s\n", Shown(d.post_directory).c_str());
    std::printf("LogDirectory:  %s\n", Shown(d.log_directory).c_str());
    std::printf("BaseDirectory: %s\n", Shown(d.base_directory).c_str());
    std::printf("Queue:         %s\n", Shown(d.QueueDirectory()).c_str());
    // Problems go to standard error here, so that standard output holds just the report; the JSON
    // form carries them in its "problems" array instead.
    for (const std::string& problem : problems) {
      std::fprintf(stderr, "orvamail config: %s; the directory reads as not configured\n",
                   problem.c_str());
    }
  }
  // Thrown after the output, so the user still sees which store was meant and a JSON reader still
  // gets the whole object, with the reason in "store_error".
  if (!fault.empty()) {
    throw CommandError(EX_CONFIG, "the registry store " + store + " cannot be read: " + fault +
                                      "; every directory reads as not configured");
  }
  return 0;
}

// Turns a DIR argument into the text to store. An empty value returns early, because it clears the
// setting and must not become the current folder. Otherwise, run from /home/ann, "mail/../out"
// becomes "/home/ann/mail/../out" and then "/home/ann/out". The last step works on the text alone:
// the folder need not exist and links are not resolved.
std::string AbsoluteDirectory(const char* value) {
  const std::string text = value;
  RequireUtf8(text, "the directory");
  if (text.empty()) return text;
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(text, error);
  if (error) throw UsageError("cannot make '" + text + "' absolute: " + error.message());
  return path.lexically_normal().string();
}

// Collects the requested places and values, checks them all, then writes. An option given twice
// adds two pairs, and both are written and counted in the final message.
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
  // Comes before the checks on operands and values, so asking for help works without any directory
  // option and writes nothing.
  if (help) {
    std::fputs(kSetHelp, stdout);
    return 0;
  }
  if (!operands.empty()) throw UsageError("unexpected argument '" + operands.front() + "'");
  if (values.empty()) throw UsageError("config set needs --post-dir, --log-dir or --base-dir");
  // All values are converted before the first one is written: if the second DIR is refused, the
  // exception leaves the store as it was, without the first DIR in it.
  for (auto& [which, value] : values) value = AbsoluteDirectory(value.c_str());
  for (const auto& [which, value] : values) WriteStoredDirectory(which, value);
  std::printf("Wrote %zu value%s into %s\n", values.size(), values.size() == 1 ? "" : "s",
              olert::reg::StorePath().c_str());
  return 0;
}

}  // namespace

int RunConfig(const Args& args) {
  // Dropping the first element makes "set" the new args[0], so SetConfig also finds its own name
  // there: {"config", "set", "--log-dir", "/x"} becomes {"set", "--log-dir", "/x"}. The word
  // counts only directly after "config"; in any other place the arguments go to ShowConfig, which
  // accepts no operands.
  if (args.size() > 1 && args[1] == "set") return SetConfig(Args(args.begin() + 1, args.end()));
  return ShowConfig(args);
}

}  // namespace orvamail::cli
