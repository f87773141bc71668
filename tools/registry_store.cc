#include "tools/registry_store.h"

#include <cstdlib>

namespace orvamail::cli {

StoreLocation CurrentStore() {
  const char* path = std::getenv("ORVAMAIL_REGISTRY");
  if (path != nullptr && *path != '\0') return {path, true};
  return {"/etc/orvamail/registry.reg", false};
}

std::string RegistryErrorText(LONG result) {
  switch (result) {
    case ERROR_ACCESS_DENIED:
      return "access denied";
    case ERROR_CANTWRITE:
      return "the store file cannot be written";
    case ERROR_CANTREAD:
    case ERROR_READ_FAULT:
      return "the store file cannot be read";
    case ERROR_BADDB:
      return "the store holds lines that cannot be read, so it is left as it is";
    case ERROR_LOCK_FAILED:
      return "the store file cannot be locked";
    case ERROR_NOT_ENOUGH_MEMORY:
      return "out of memory";
    case ERROR_PATH_NOT_FOUND:
      return "its folder cannot be created";
    default:
      return "error " + std::to_string(result);
  }
}

}  // namespace orvamail::cli
