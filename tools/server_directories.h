// The mail server's three directories as a new SendMail object reads them
// from the registry store (same keys, same rules, nothing created), and the
// writing of new values with `orvamail config set`.
#ifndef ORVAMAIL_TOOLS_SERVER_DIRECTORIES_H_
#define ORVAMAIL_TOOLS_SERVER_DIRECTORIES_H_

#include <string>
#include <vector>

namespace orvamail::cli {

struct StoredDirectories {
  // Each empty (not configured) or ending in "/".
  std::string POSTDirectory;
  std::string LogDirectory;
  std::string BaseDirectory;
  // Values that exist but read as empty, and why ("OutDir: Invalid data
  // type for 'OutDir'").
  std::vector<std::string> problems;

  // Where a send without SpoolDir puts its files: POSTDirectory, else
  // BaseDirectory + "Out/", else empty.
  std::string QueueDirectory() const;
};

StoredDirectories ReadStoredDirectories();

// Which directory a `config set` option writes.
enum class DirectoryValue { kPost, kLog, kBase };

// Writes one value into the store, creating its key when missing. Throws a
// CommandError (EX_CANTCREAT) naming the store and the reason on failure.
void WriteStoredDirectory(DirectoryValue which, const std::string& path);

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_SERVER_DIRECTORIES_H_
