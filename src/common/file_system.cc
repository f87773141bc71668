#include "common/file_system.h"

#include <atomic>
#include <cstdio>

#include "common/file_system_internal.h"

namespace orvamail::fs {
namespace {

#ifdef _WIN32
// The system takes both slashes as separators; a drive letter's colon ends
// the directory part of "C:name", which names a file in C:'s current folder.
size_t EndOfDirectoryPart(const std::string& path) {
  const size_t separator = path.find_last_of("\\/");
  if (separator != std::string::npos) return separator + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

constexpr const char* kNameSeparators = "\\:";
#else
size_t EndOfDirectoryPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

constexpr const char* kNameSeparators = "/";
#endif

}  // namespace

namespace internal {

std::string TemporaryPathFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const std::string directory = DirectoryOf(path);
  char unique[32];
  std::snprintf(unique, sizeof unique, "%lx.%x", CurrentProcessId(),
                counter.fetch_add(1, std::memory_order_relaxed));
  return directory + "." + path.substr(directory.size()) + "." + unique + ".tmp";
}

}  // namespace internal

std::string DirectoryOf(const std::string& path) {
  return path.substr(0, EndOfDirectoryPart(path));
}

std::string_view FileNameOf(std::string_view path) {
  const size_t separator = path.find_last_of(kNameSeparators);
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace orvamail::fs
