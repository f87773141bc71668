// The mail server's directories as the configuration store names them: read
// once when a request object is created, and made to exist on disk.
#ifndef ORVAMAIL_CONFIG_SERVER_DIRECTORIES_H_
#define ORVAMAIL_CONFIG_SERVER_DIRECTORIES_H_

#include <string>

#include "common/env.h"

namespace orvamail::config {

// Each field is empty (not configured) or a directory path ending in
// fs::kPathSeparator.
struct ServerDirectories {
  std::string POSTDirectory;  // the mail server's queue directory
  std::string LogDirectory;
  std::string BaseDirectory;
};

// Reads the three directories from HKEY_LOCAL_MACHINE and creates each one
// that is missing, with its parents. Never fails: a lookup that goes wrong
// leaves only its own field empty, and a directory that cannot be created
// keeps its field as read.
ServerDirectories LoadServerDirectories(Env& env);

}  // namespace orvamail::config

#endif  // ORVAMAIL_CONFIG_SERVER_DIRECTORIES_H_
