// Where the runtime keeps its registry store, and the text of the runtime's
// registry result codes.
#ifndef ORVAMAIL_TOOLS_REGISTRY_STORE_H_
#define ORVAMAIL_TOOLS_REGISTRY_STORE_H_

#include <string>

#include "orvamail/olert/types.h"

namespace orvamail::cli {

struct StoreLocation {
  std::string path;
  bool from_environment = false;  // ORVAMAIL_REGISTRY named it
};

// The store the runtime uses now: ORVAMAIL_REGISTRY when it is set and not
// empty, else the machine-wide default.
StoreLocation CurrentStore();

// A short text for a Reg* result, e.g. "access denied".
std::string RegistryErrorText(LONG result);

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_REGISTRY_STORE_H_
