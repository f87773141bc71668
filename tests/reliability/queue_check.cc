/*
 * Sorts the names in a folder by pattern, then reads the files under final names and returns a
 * text for each one found faulty. ReadQueueFolder goes by names alone; IncompleteFiles passes its
 * lists to ControlFileFault and MessageFault, where an empty string means no fault.
 */
#include "reliability/queue_check.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "common/ini_document.h"
#include "support/temp_dir.h"

namespace orvamail::testing {
namespace {

// Matched against the whole name, so lower-case hex or a trailing extra character puts a file
// among the others.
const std::regex kControlFile("[0-9A-F]{32}_[0-9A-F]{32}\\.mail");
const std::regex kMessage("[0-9A-F]{32}\\.mbx");
const std::regex kMailFile("(Orva-)?[0-9A-F]{32}\\.mail");
const std::regex kBareMessage("[0-9A-F]{32}");
const std::regex kTemporary("\\..*\\.tmp");

// The leading CR LF makes the dot a line of its own: "text.\r\n" does not pass.
constexpr std::string_view kMessageEnd = "\r\n.\r\n";

std::string ControlFileFault(const std::string& path) {
  const std::string bytes = ReadFileOrFail(path);
  if (!bytes.ends_with("\r\n\r\n")) return path + ": does not end with CR LF CR LF";
  if (IniDocument(Env::Default(), path).Text() != bytes) return path + ": does not read back whole";
  // Returns before the message check, because a LOCKED file may precede its message's final name.
  if (bytes.starts_with("[Control]\r\nStatus=LOCKED\r\n")) return {};
  if (!bytes.starts_with("[Control]\r\nStatus=UNLOCKED\r\n"))
    return path + ": neither LOCKED nor UNLOCKED";
  // Released, so the mail server takes it: its message must be in place.
  const std::string directory = path.substr(0, path.find_last_of('/') + 1);
  const std::string name = path.substr(directory.size());
  if (!std::filesystem::is_regular_file(directory + MessageIdOf(name) + ".mbx")) {
    return path + ": UNLOCKED, naming a message that is not there";
  }
  return {};
}

std::string MessageFault(const std::string& path) {
  const std::string bytes = ReadFileOrFail(path);
  // A message of nothing but the "." line has no CR LF before it, so it needs its own case.
  if (bytes != ".\r\n" && !bytes.ends_with(kMessageEnd)) {
    return path + ": does not end with the \".\" line";
  }
  return {};
}

}  // namespace

QueueFolder ReadQueueFolder(const std::string& folder) {
  QueueFolder found;
  for (const std::string& name : ListDirectory(folder)) {
    if (std::regex_match(name, kControlFile)) {
      found.control_files.push_back(name);
    } else if (std::regex_match(name, kMessage)) {
      found.messages.push_back(name);
    } else if (std::regex_match(name, kMailFile)) {
      found.mail_files.push_back(name);
    } else if (std::regex_match(name, kBareMessage)) {
      found.bare_messages.push_back(name);
    } else if (std::regex_match(name, kTemporary)) {
      found.temporaries.push_back(name);
    } else {
      found.others.push_back(name);
    }
  }
  return found;
}

std::vector<std::string> IncompleteFiles(const std::string& folder) {
  const std::string root = folder.ends_with('/') ? folder : folder + "/";
  const QueueFolder found = ReadQueueFolder(root);
  std::vector<std::string> faults;
  for (const std::string& name : found.control_files) {
    if (std::string fault = ControlFileFault(root + name); !fault.empty()) faults.push_back(fault);
  }
  // Temporaries, bare messages and others are left unread, since they may be incomplete.
  for (const auto* names : {&found.messages, &found.mail_files}) {
    for (const std::string& name : *names) {
      if (std::string fault = MessageFault(root + name); !fault.empty()) faults.push_back(fault);
    }
  }
  return faults;
}

// Skips 32 hex digits and the underscore, then takes the next 32. Needs a bare file name; substr
// throws if it is shorter than 33 characters.
std::string MessageIdOf(const std::string& control_file) { return control_file.substr(33, 32); }

void PreferMemoryTemporaryFolders() {
  // Creating entries in a directory takes both write and search rights.
  if (std::filesystem::is_directory("/dev/shm") && access("/dev/shm", W_OK | X_OK) == 0) {
    setenv("TMPDIR", "/dev/shm", 1);
  }
}

}  // namespace orvamail::testing
