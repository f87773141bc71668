/*
 * Reads a queue folder and works out from names and contents what each file is and what is wrong
 * with it. Classify sorts the names into kinds. ListQueue opens the messages and control files,
 * parses the latter, and joins the two by MessageId once the whole folder has been read.
 * FindLeftovers uses the same classification to pick out what a stopped send left, but deletes
 * nothing. Both tolerate files that disappear while they work, since the folder can be in use.
 */
#include "tools/queue_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "common/ini_document.h"
#include "common/text.h"
#include "tools/exit_status.h"
#include "tools/input_files.h"
#include "tools/options.h"

namespace orvamail::cli {
namespace {

constexpr size_t kIdLength = 32;

// Lower-case hexadecimal digits do not count, so a file named with them is classified as kOther
// and left out of the listing.
bool IsId(std::string_view text) {
  return text.size() == kIdLength && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
         });
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The kinds decide how a file is treated: kOther is ignored, kTemporary and kUnfinished are
// reported by name alone, and the rest are opened.
enum class Kind { kOther, kMessage, kMailFileMessage, kControlFile, kUnfinished, kTemporary };

// What the name makes a file; `id` receives the MessageId it belongs to.
Kind Classify(std::string_view name, std::string& id) {
  // Tested before the id, because a temporary file's name starts with a dot and would otherwise
  // end up as kOther.
  if (name.size() > 1 && name[0] == '.' && EndsWith(name, ".tmp")) return Kind::kTemporary;
  const std::string_view head = name.substr(0, std::min(name.size(), kIdLength));
  if (!IsId(head)) return Kind::kOther;
  id = std::string(head);
  const std::string_view rest = name.substr(kIdLength);
  if (rest.empty()) return Kind::kUnfinished;
  if (rest == ".mbx") return Kind::kMessage;
  if (rest == ".mail") return Kind::kMailFileMessage;
  // The rest of a control file's name is '_', a second id and ".mail", 1 + 32 + 5 = 38 characters,
  // which makes the whole name 70 long.
  if (rest.size() == 1 + kIdLength + 5 && rest[0] == '_' && IsId(rest.substr(1, kIdLength)) &&
      EndsWith(rest, ".mail")) {
    // The second id is the message's, so it replaces the first one; ListQueue groups the control
    // files by it.
    id = std::string(rest.substr(1, kIdLength));
    return Kind::kControlFile;
  }
  return Kind::kOther;
}

// A regular file of the folder, opened without waiting on anything.
struct OpenedFile {
  int fd = -1;
  std::string error;      // why it could not be opened
  bool vanished = false;  // the mail server took it since the folder was listed
};

OpenedFile OpenQueueFile(const std::string& path) {
  OpenedFile file;
  // The name may have been replaced since lstat saw a regular file: O_NONBLOCK keeps the open from
  // waiting on a FIFO, and O_NOFOLLOW refuses a symbolic link.
  file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (file.fd < 0) {
    file.vanished = errno == ENOENT;
    file.error = ErrnoText();
  }
  return file;
}

// Whether the message file ends with its "." line: the last bytes it holds.
bool EndsWithFinalDot(int fd, uint64_t size) {
  constexpr std::string_view kEnd = "\r\n.\r\n";
  // The smallest message that can pass has 3 bytes, the final line ".\r\n" alone.
  if (size < kEnd.size() - 2) return false;
  char tail[5] = {};
  const size_t want = static_cast<size_t>(std::min<uint64_t>(size, kEnd.size()));
  // Reads at an offset, so it does not depend on the descriptor's position. A short read, as when
  // the file shrank after lstat, counts as no final dot.
  if (pread(fd, tail, want, static_cast<off_t>(size - want)) != static_cast<ssize_t>(want)) {
    return false;
  }
  const std::string_view got(tail, want);
  // The dot must start a line: in a longer file "\r\n" has to come before it, so "a.\r\n" with 4
  // bytes fails, and only a file of exactly 3 bytes may do without.
  return got == kEnd || (size == 3 && got == ".\r\n");
}

std::vector<std::string> ListNames(const std::string& directory) {
  DIR* folder = opendir(directory.c_str());
  if (folder == nullptr) {
    throw CommandError(EX_NOINPUT,
                       "cannot list the queue folder " + directory + ": " + ErrnoText());
  }
  std::vector<std::string> names;
  for (dirent* entry; (entry = readdir(folder)) != nullptr;) names.emplace_back(entry->d_name);
  closedir(folder);
  // readdir gives no particular order; sorting makes the output the same from run to run. The
  // entries "." and ".." are in the list too and drop out at the callers' regular-file test.
  std::sort(names.begin(), names.end());
  return names;
}

std::string WithSlash(const std::string& directory) {
  // An empty name stays empty, because adding a slash would turn it into the root directory.
  return directory.empty() || directory.back() == '/' ? directory : directory + "/";
}

}  // namespace

std::optional<int> ControlFile::PriorityNumber() const {
  const std::optional<int> number = ParseInteger(priority);
  if (!number || *number < 0 || *number > 9) return std::nullopt;
  return number;
}

ControlFile ParseControlFile(const std::string& name, const std::string& text) {
  const IniDocument document = IniDocument::FromText(text);
  ControlFile control;
  control.name = name;
  control.status = document.ReadString("Control", "Status");
  control.priority = document.ReadString("Delivery", "Priority");
  control.start = document.ReadString("Delivery", "Start");
  control.next = document.ReadString("Delivery", "Next");
  control.recipients = document.ReadSection("Recipients");
  // Records whether the section is there at all, so ControlFileProblems can tell a file of another
  // form from one that merely lacks a Status.
  control.parsed = document.HasSection("Control");
  return control;
}

std::vector<std::string> ControlFileProblems(const ControlFile& control, std::time_t now) {
  // Returns at once, since without the section the remaining checks would only add more lines
  // about the same fault.
  if (!control.parsed) return {"control file that does not parse: it has no [Control] section"};
  std::vector<std::string> problems;
  const bool locked = SameText(control.status, "LOCKED");
  if (!locked && !SameText(control.status, "UNLOCKED")) {
    problems.push_back(control.status.empty() ? "control file without a Status"
                                              : "unknown Status '" + control.status + "'");
  }
  if (!control.PriorityNumber()) {
    problems.push_back("Priority '" + control.priority + "' is not a number from 0 to 9");
  }
  if (control.recipients.empty()) problems.push_back("control file with no recipients");
  if (locked && now - control.modified > kStaleLockSeconds) {
    // Whole minutes, rounded down: a lock of 400 seconds is reported as 6 minutes.
    problems.push_back("LOCKED for " + std::to_string((now - control.modified) / 60) +
                       " minutes: a send that stopped left it");
  }
  return problems;
}

// Works in two passes. The first looks at each file by itself and fills the two maps; the second
// pairs messages with control files, which needs the complete maps because a control file may sort
// before or after its message.
QueueListing ListQueue(const std::string& directory, std::time_t now) {
  QueueListing listing;
  listing.directory = WithSlash(directory);
  const std::vector<std::string> names = ListNames(directory);

  std::map<std::string, QueuedMessage> messages;             // by file name
  std::map<std::string, std::vector<ControlFile>> controls;  // by MessageId
  const auto problem = [&](const std::string& name, const std::string& text) {
    listing.problems.push_back({name, text});
  };
  for (const std::string& name : names) {
    const std::string path = listing.directory + name;
    struct stat status {};
    // A failed lstat is passed over in silence: the file may have been taken since the names were
    // read. lstat does not follow links, so symbolic links are left out as well.
    if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    std::string id;
    const Kind kind = Classify(name, id);
    if (kind == Kind::kOther) continue;
    if (kind == Kind::kTemporary) {
      problem(name, "leftover temporary file");
      continue;
    }
    if (kind == Kind::kUnfinished) {
      problem(name, "message without its .mbx name: a send in progress, or one that stopped");
      continue;
    }
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    // Checked from the size before anything is opened, so a huge file under a control file's name
    // is not read into memory.
    if (kind == Kind::kControlFile && size > kLargestControlFile) {
      problem(name, "control file too big to read (" + std::to_string(size) + " bytes)");
      continue;
    }
    const OpenedFile file = OpenQueueFile(path);
    if (file.vanished) continue;
    std::string text;
    bool readable = file.fd >= 0;
    std::string error = file.error;
    if (readable && kind == Kind::kControlFile && !ReadToEnd(file.fd, text)) {
      readable = false;
      // The reason is saved before the close below, which may change errno.
      error = ErrnoText();
    }
    const bool whole = readable && EndsWithFinalDot(file.fd, size);
    if (file.fd >= 0) close(file.fd);
    if (!readable) problem(name, "cannot be read: " + error);
    if (kind == Kind::kControlFile) {
      if (!readable) continue;
      ControlFile control = ParseControlFile(name, text);
      control.modified = status.st_mtime;
      // An empty file gets a single problem instead of the one about a missing [Control] section.
      if (text.empty()) {
        problem(name, "empty control file");
      } else {
        for (const std::string& p : ControlFileProblems(control, now)) problem(name, p);
      }
      // Kept even when it has problems, so that its message is not also reported as having no
      // control files.
      controls[id].push_back(std::move(control));
      continue;
    }
    // A message is listed even when it cannot be read, so that its control
    // files are not taken for orphans.
    if (readable && !whole) {
      problem(name, "message without its final \".\" line: cut off, or still being written");
    }
    QueuedMessage& message = messages[name];
    message.name = name;
    message.mail_file_only = kind == Kind::kMailFileMessage;
    message.size = size;
    message.modified = status.st_mtime;
  }

  for (auto& [id, files] : controls) {
    // The id is looked up with ".mbx" added, so a control file is joined only to a queued message
    // and not to a ".mail" one with the same id.
    const auto message = messages.find(id + ".mbx");
    if (message == messages.end()) {
      for (const ControlFile& file : files) {
        problem(file.name, "control file whose message " + id + ".mbx is missing");
      }
      continue;
    }
    message->second.control_files = std::move(files);
  }
  for (auto& [name, message] : messages) {
    // A ".mail" message is exempt, as it is expected to stand without control files.
    if (!message.mail_file_only && message.control_files.empty()) {
      problem(name, "message without control files");
    }
    // The value is moved out but the key stays, and the map's order makes the messages come out
    // sorted by name.
    listing.messages.push_back(std::move(message));
  }
  // Brings the problems of the second pass next to those of the first for the same file. Being
  // stable, the sort keeps one file's problems in the order they were found.
  std::stable_sort(listing.problems.begin(), listing.problems.end(),
                   [](const QueueProblem& a, const QueueProblem& b) { return a.file < b.file; });
  return listing;
}

// Reports candidates of any age with their modification time; the caller decides which are old
// enough to remove.
std::vector<Leftover> FindLeftovers(const std::string& directory) {
  const std::string folder = WithSlash(directory);
  std::vector<Leftover> leftovers;
  for (const std::string& name : ListNames(directory)) {
    struct stat status {};
    if (lstat((folder + name).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    std::string id;
    const Kind kind = Classify(name, id);
    std::string what;
    if (kind == Kind::kTemporary) what = "temporary file";
    if (kind == Kind::kUnfinished) what = "message without its .mbx name";
    // A control file counts only when its contents say LOCKED, so it has to be read. One that is
    // too big or cannot be read is not offered for removal.
    if (kind == Kind::kControlFile &&
        static_cast<uint64_t>(status.st_size) <= kLargestControlFile) {
      const OpenedFile file = OpenQueueFile(folder + name);
      std::string text;
      const bool read = file.fd >= 0 && ReadToEnd(file.fd, text);
      if (file.fd >= 0) close(file.fd);
      if (read && SameText(ParseControlFile(name, text).status, "LOCKED")) {
        what = "LOCKED control file";
      }
    }
    // An empty description means that none of the cases applied, so finished messages and control
    // files that are not locked do not get into the result.
    if (!what.empty()) leftovers.push_back({name, what, status.st_mtime});
  }
  return leftovers;
}

}  // namespace orvamail::cli
