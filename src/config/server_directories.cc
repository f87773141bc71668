#include "config/server_directories.h"

#include <cstring>
#include <vector>

#include "common/error.h"
#include "common/file_system.h"
#include "common/text.h"
#include "orvamail/olert/api.h"

namespace orvamail::config {
namespace {

// An open key of the store, closed when it goes out of scope.
class OpenKey final {
 public:
  // Reading is all this unit does, so it asks for read access only: a process
  // that may read the store but not change it still gets its directories.
  explicit OpenKey(const char* path) {
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
    }
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  ~OpenKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }

  bool is_open() const { return key_ != nullptr; }

  // The text of a string value up to its first NUL, taken literally; empty
  // when the value is missing or holds no data. Throws Error for a value of
  // another type or data that cannot be fetched.
  std::string ReadString(const char* value_name) const {
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(key_, value_name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        size == 0) {
      return {};
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
      throw Error("Invalid data type for '" + std::string(value_name) + "'");
    }
    std::vector<BYTE> data(size);
    if (RegQueryValueExA(key_, value_name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
      throw Error("Failed to get data for '" + std::string(value_name) + "'");
    }
    const char* text = reinterpret_cast<const char*>(data.data());
    return std::string(text, strnlen(text, size));
  }

 private:
  HKEY key_ = nullptr;
};

// One lookup: any error in it makes the directory empty and stops nothing else.
std::string LookUpDirectory(const DirectoryPlace& place, std::vector<std::string>* problems) {
  try {
    const OpenKey key(place.key);
    if (!key.is_open()) return {};
    return WithTrailing(key.ReadString(place.value), fs::kPathSeparator);
  } catch (const Error& error) {
    if (problems != nullptr) problems->push_back(std::string(place.value) + ": " + error.what());
    return {};
  } catch (...) {
    return {};
  }
}

}  // namespace

std::string ServerDirectories::BaseOutDirectory() const {
  if (base_directory.empty()) return {};
  return base_directory + "Out" + fs::kPathSeparator;
}

std::string ServerDirectories::QueueDirectory() const {
  return post_directory.empty() ? BaseOutDirectory() : post_directory;
}

ServerDirectories ReadServerDirectories(std::vector<std::string>* problems) {
  ServerDirectories directories;
  directories.post_directory = LookUpDirectory(kPostPlace, problems);
  directories.log_directory = LookUpDirectory(kLogPlace, problems);
  directories.base_directory = LookUpDirectory(kBasePlace, problems);
  if (!directories.base_directory.empty() && directories.log_directory.empty()) {
    directories.log_directory = directories.base_directory + "Logs" + fs::kPathSeparator;
  }
  return directories;
}

ServerDirectories LoadServerDirectories(Env& env) {
  ServerDirectories directories = ReadServerDirectories();
  // Whether creation worked shows later, when a send looks for its directory.
  for (const std::string* path :
       {&directories.log_directory, &directories.base_directory, &directories.post_directory}) {
    if (!path->empty()) fs::ForceDirectories(env, *path);
  }
  return directories;
}

}  // namespace orvamail::config
