/*
 * Reads and writes three directory settings under HKEY_LOCAL_MACHINE, each found through a fixed
 * pair of key and value name. A read sends each pair through LookUp, which opens its own key,
 * notes unusable values in the result's problems list and returns text that a folder name can be
 * appended to. Fallbacks built on the base directory come after the lookups. A write picks its
 * pair with PlaceOf and turns a failing registry call into a CommandError.
 */
#include "tools/server_directories.h"

#include <sysexits.h>

#include <cstring>

#include "orvamail/olert/api.h"
#include "tools/exit_status.h"
#include "tools/registry_store.h"

namespace orvamail::cli {
namespace {

// The keys and value names the server reads under HKEY_LOCAL_MACHINE.
struct Place {
  const char* key;
  const char* value;
};

constexpr Place kPost = {"Software\\Halvex\\CorventMailServer\\POST\\", "OutDir"};
constexpr Place kLog = {"Software\\Halvex\\CorventMailServer\\Common", "LogDirectory"};
constexpr Place kBase = {"Software\\Halvex\\CorventMailServer", "BaseDirectory"};

Place PlaceOf(DirectoryValue which) {
  switch (which) {
    case DirectoryValue::kPost:
      return kPost;
    case DirectoryValue::kLog:
      return kLog;
    case DirectoryValue::kBase:
      break;
  }
  return kBase;
}

// Owns one registry handle and closes it at scope end; copying is barred because two owners would
// close it twice. Call out() only while the Key is empty, since a new handle would overwrite the
// old one unclosed.
class Key final {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// One lookup as the server makes it: a key that cannot be opened or a value
// that is missing or holds no data reads as empty; a string is taken up to
// its first NUL; any other type is an error that empties the directory.
std::string LookUp(const Place& place, std::vector<std::string>& problems) {
  Key key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, place.key, 0, KEY_READ, key.out()) != ERROR_SUCCESS) {
    return {};
  }
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExA(key.get(), place.value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      size == 0) {
    return {};
  }
  const std::string name = place.value;
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    problems.push_back(name + ": Invalid data type for '" + name + "'");
    return {};
  }
  // The size is in bytes and includes a stored NUL: "/srv/q" with its NUL has size 7, strnlen cuts
  // it to 6, and the slash added below gives "/srv/q/".
  std::string data(size, '\0');
  if (RegQueryValueExA(key.get(), place.value, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                       &size) != ERROR_SUCCESS) {
    problems.push_back(name + ": Failed to get data for '" + name + "'");
    return {};
  }
  std::string text(data.c_str(), strnlen(data.c_str(), size));
  // Empty text must stay empty: a lone "/" would name the root and pass the emptiness tests that
  // choose the fallbacks.
  if (!text.empty() && text.back() != '/') text += '/';
  return text;
}

}  // namespace

std::string StoredDirectories::QueueDirectory() const {
  if (!POSTDirectory.empty()) return POSTDirectory;
  if (!BaseDirectory.empty()) return BaseDirectory + "Out/";
  return {};
}

StoredDirectories ReadStoredDirectories() {
  StoredDirectories d;
  d.POSTDirectory = LookUp(kPost, d.problems);
  d.LogDirectory = LookUp(kLog, d.problems);
  d.BaseDirectory = LookUp(kBase, d.problems);
  // Needs the base already read. A log value of the wrong type also falls back here, while its
  // entry in problems remains.
  if (!d.BaseDirectory.empty() && d.LogDirectory.empty())
    d.LogDirectory = d.BaseDirectory + "Logs/";
  return d;
}

void WriteStoredDirectory(DirectoryValue which, const std::string& path) {
  const Place place = PlaceOf(which);
  const auto fail = [&](LONG result) {
    return CommandError(EX_CANTCREAT, "cannot write " + std::string(place.value) +
                                          " into the registry store " + CurrentStore().path + ": " +
                                          RegistryErrorText(result));
  };
  Key key;
  if (const LONG created =
          RegCreateKeyExA(HKEY_LOCAL_MACHINE, place.key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_WRITE, nullptr, key.out(), nullptr);
      created != ERROR_SUCCESS) {
    throw fail(created);
  }
  // The terminating NUL is part of a REG_SZ value's data.
  if (const LONG set = RegSetValueExA(key.get(), place.value, 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(path.c_str()),
                                      static_cast<DWORD>(path.size() + 1));
      set != ERROR_SUCCESS) {
    throw fail(set);
  }
}

}  // namespace orvamail::cli
