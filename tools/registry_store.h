// What the command writes into the runtime's registry store itself (the
// server directories of `config set`), and the text of the runtime's
// registry result codes. Where the store is comes from runtime/store_location.h.
#ifndef ORVAMAIL_TOOLS_REGISTRY_STORE_H_
#define ORVAMAIL_TOOLS_REGISTRY_STORE_H_

#include <string>

#include "config/server_directories.h"
#include "orvamail/olert/types.h"

namespace orvamail::cli {

// A short text for a Reg* result, e.g. "access denied".
std::string RegistryErrorText(LONG result);

// Writes one directory value into the store at the place the server reads
// it from, creating its key when missing. Throws a CommandError
// (EX_CANTCREAT) naming the store and the reason on failure.
void WriteStoredDirectory(const config::DirectoryPlace& place, const std::string& path);

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_REGISTRY_STORE_H_
