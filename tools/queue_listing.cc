#include "tools/queue_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>

#include "common/ini_document.h"
#include "tools/exit_status.h"
#include "tools/input_files.h"

namespace orvamail::cli {
namespace {

constexpr size_t kIdLength = 32;

bool IsId(std::string_view text) {
  return text.size() == kIdLength && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
         });
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

enum class Kind { kOther, kMessage, kMailFileMessage, kControlFile, kUnfinished, kTemporary };

// What the name makes a file; `id` receives the MessageId it belongs to.
Kind Classify(std::string_view name, std::string& id) {
  if (name.size() > 1 && name[0] == '.' && EndsWith(name, ".tmp")) return Kind::kTemporary;
  const std::string_view head = name.substr(0, std::min(name.size(), kIdLength));
  if (!IsId(head)) return Kind::kOther;
  id = std::string(head);
  const std::string_view rest = name.substr(kIdLength);
  if (rest.empty()) return Kind::kUnfinished;
  if (rest == ".mbx") return Kind::kMessage;
  if (rest == ".mail") return Kind::kMailFileMessage;
  if (rest.size() == 1 + kIdLength + 5 && rest[0] == '_' && IsId(rest.substr(1, kIdLength)) &&
      EndsWith(rest, ".mail")) {
    id = std::string(rest.substr(1, kIdLength));
    return Kind::kControlFile;
  }
  return Kind::kOther;
}

// The whole file, or the reason it cannot be read; nothing when it vanished
// since the folder was listed (the mail server took it).
struct FileRead {
  std::optional<std::string> text;
  std::string error;
  bool vanished = false;
};

FileRead ReadQueueFile(const std::string& path, bool want_text) {
  FileRead read;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    read.vanished = errno == ENOENT;
    read.error = ErrnoText();
    return read;
  }
  std::string text;
  if (!want_text || ReadToEnd(fd, text)) {
    read.text = std::move(text);
  } else {
    read.error = ErrnoText();
  }
  close(fd);
  return read;
}

}  // namespace

ControlFile ParseControlFile(const std::string& name, const std::string& text) {
  const IniDocument document = IniDocument::FromText(text);
  return {name, document.ReadString("Control", "Status"),
          document.ReadString("Delivery", "Priority"), document.ReadSection("Recipients")};
}

QueueListing ListQueue(const std::string& directory) {
  QueueListing listing;
  listing.directory = directory.empty() || directory.back() == '/' ? directory : directory + "/";
  DIR* folder = opendir(directory.c_str());
  if (folder == nullptr) {
    throw CommandError(EX_NOINPUT,
                       "cannot list the queue folder " + directory + ": " + ErrnoText());
  }
  std::vector<std::string> names;
  for (dirent* entry; (entry = readdir(folder)) != nullptr;) names.emplace_back(entry->d_name);
  closedir(folder);
  std::sort(names.begin(), names.end());

  std::map<std::string, QueuedMessage> messages;  // by MessageId
  std::map<std::string, std::vector<ControlFile>> controls;
  for (const std::string& name : names) {
    const std::string path = listing.directory + name;
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    std::string id;
    const Kind kind = Classify(name, id);
    if (kind == Kind::kOther) continue;
    if (kind == Kind::kTemporary) {
      listing.problems.push_back({name, "leftover temporary file"});
      continue;
    }
    const FileRead read = ReadQueueFile(path, kind == Kind::kControlFile);
    if (read.vanished) continue;
    if (!read.text) {
      listing.problems.push_back({name, "cannot be read: " + read.error});
      continue;
    }
    switch (kind) {
      case Kind::kMessage:
      case Kind::kMailFileMessage: {
        QueuedMessage& message = messages[name];
        message.name = name;
        message.mail_file_only = kind == Kind::kMailFileMessage;
        message.size = static_cast<uint64_t>(status.st_size);
        break;
      }
      case Kind::kControlFile:
        controls[id].push_back(ParseControlFile(name, *read.text));
        break;
      case Kind::kUnfinished:
        listing.problems.push_back(
            {name, "message without its .mbx name: a send in progress, or one that stopped"});
        break;
      default:
        break;
    }
  }

  for (auto& [id, files] : controls) {
    const auto message = messages.find(id + ".mbx");
    if (message == messages.end()) {
      for (const ControlFile& file : files) {
        listing.problems.push_back(
            {file.name, "control file whose message " + id + ".mbx is missing"});
      }
      continue;
    }
    message->second.control_files = std::move(files);
  }
  for (auto& [name, message] : messages) {
    if (!message.mail_file_only && message.control_files.empty()) {
      listing.problems.push_back({name, "message without control files"});
    }
    listing.messages.push_back(std::move(message));
  }
  std::sort(listing.problems.begin(), listing.problems.end(),
            [](const QueueProblem& a, const QueueProblem& b) { return a.file < b.file; });
  return listing;
}

}  // namespace orvamail::cli
