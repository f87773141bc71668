#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include "platform/server_module.h"

namespace orvamail::platform {
namespace {

// A library loaded by a relative name is reported by that name, which only
// means something in the working directory of the moment it was loaded.
std::optional<std::string> PathAtLoad() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&PathAtLoad), &info) == 0 || info.dli_fname == nullptr) {
    return std::nullopt;
  }
  try {
    return std::filesystem::absolute(info.dli_fname).lexically_normal().string();
  } catch (...) {
    return std::nullopt;
  }
}

// Taken while the library is being loaded, before its client can change the
// working directory.
const std::optional<std::string> loaded_path = PathAtLoad();

}  // namespace

std::optional<std::string> ServerModulePath() { return loaded_path; }

// POSIX has no short path names: a path with spaces is registered as it is.
std::string RegisteredServerPath(const std::string& full_path) { return full_path; }

void ShowCreationFailure(const char* message) noexcept {
  std::fprintf(stderr, "RIZ Error: %s\n", message);
}

}  // namespace orvamail::platform
