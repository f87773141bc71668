// The mail server's directories as the configuration store names them: read
// once when a request object is created, and made to exist on disk. The
// orvamail command shows and writes the same values through this unit.
#ifndef ORVAMAIL_CONFIG_SERVER_DIRECTORIES_H_
#define ORVAMAIL_CONFIG_SERVER_DIRECTORIES_H_

#include <string>
#include <vector>

#include "common/env.h"

namespace orvamail::config {

// Each field is empty (not configured) or a directory path ending in
// fs::kPathSeparator.
struct ServerDirectories {
  std::string post_directory;  // the mail server's queue directory (POST)
  std::string log_directory;
  std::string base_directory;

  // "Out" below base_directory, or empty when no base directory is set.
  std::string BaseOutDirectory() const;
  // Where a send without SpoolDir puts its files: post_directory, else
  // BaseOutDirectory().
  std::string QueueDirectory() const;
};

// The place of one directory in the store: a key below HKEY_LOCAL_MACHINE
// and the name of its string value.
struct DirectoryPlace {
  const char* key;
  const char* value;
};
inline constexpr DirectoryPlace kPostPlace = {"Software\\Halvex\\CorventMailServer\\POST\\",
                                              "OutDir"};
inline constexpr DirectoryPlace kLogPlace = {"Software\\Halvex\\CorventMailServer\\Common",
                                             "LogDirectory"};
inline constexpr DirectoryPlace kBasePlace = {"Software\\Halvex\\CorventMailServer",
                                              "BaseDirectory"};

// Reads the three directories from HKEY_LOCAL_MACHINE and creates nothing.
// A lookup that goes wrong leaves only its own field empty; when `problems`
// is given, each such failure is added to it as "OutDir: Invalid data type
// for 'OutDir'". A key or value that is missing is no problem.
ServerDirectories ReadServerDirectories(std::vector<std::string>* problems = nullptr);

// ReadServerDirectories, then creates each directory that is missing, with
// its parents, through `env`. Never fails: a directory that cannot be
// created keeps its field as read.
ServerDirectories LoadServerDirectories(Env& env);

}  // namespace orvamail::config

#endif  // ORVAMAIL_CONFIG_SERVER_DIRECTORIES_H_
