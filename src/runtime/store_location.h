// Where the runtime keeps its registry store. Header-only, so that the
// orvamail command, which names the store in its messages, follows the very
// rule the runtime reads and writes by.
#ifndef ORVAMAIL_RUNTIME_STORE_LOCATION_H_
#define ORVAMAIL_RUNTIME_STORE_LOCATION_H_

#include <cstdlib>
#include <string>

namespace olert::reg {

inline constexpr const char* kStoreVariable = "ORVAMAIL_REGISTRY";
inline constexpr const char* kDefaultStorePath = "/etc/orvamail/registry.reg";

// Whether $ORVAMAIL_REGISTRY is set and not empty, and so names the store.
inline bool StoreFromEnvironment() {
  const char* path = std::getenv(kStoreVariable);
  return path != nullptr && *path != '\0';
}

// $ORVAMAIL_REGISTRY when it is set and not empty, else the default path;
// looked up afresh at every call.
inline std::string StorePath() {
  return StoreFromEnvironment() ? std::getenv(kStoreVariable) : kDefaultStorePath;
}

}  // namespace olert::reg

#endif  // ORVAMAIL_RUNTIME_STORE_LOCATION_H_
