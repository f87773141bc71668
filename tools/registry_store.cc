/*
 * Writes one directory value into the runtime's registry store and turns registry result codes
 * into short texts. WriteStoredDirectory opens or creates the key, then sets the value, and throws
 * at the first step that fails. Its errors pass the code through RegistryErrorText, so they name
 * the value, the store and the reason.
 */
#include "tools/registry_store.h"

#include <sysexits.h>

#include <memory>
#include <type_traits>

#include "orvamail/olert/api.h"
#include "runtime/store_location.h"
#include "tools/exit_status.h"

namespace orvamail::cli {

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
    // A code without a text of its own is still shown as its number: 5000 gives "error 5000".
    default:
      return "error " + std::to_string(result);
  }
}

void WriteStoredDirectory(const config::DirectoryPlace& place, const std::string& path) {
  const auto fail = [&](LONG result) {
    return CommandError(EX_CANTCREAT, "cannot write " + std::string(place.value) +
                                          " into the registry store " + olert::reg::StorePath() +
                                          ": " + RegistryErrorText(result));
  };
  // The owning pointer takes this handle only after the result check, so a failed open leaves
  // nothing to close.
  HKEY created = nullptr;
  if (const LONG result =
          RegCreateKeyExA(HKEY_LOCAL_MACHINE, place.key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_WRITE, nullptr, &created, nullptr);
      result != ERROR_SUCCESS) {
    throw fail(result);
  }
  // Closes the key on both ways out, including the throw when the value cannot be set.
  const std::unique_ptr<std::remove_pointer_t<HKEY>, decltype(&RegCloseKey)> key(created,
                                                                                 RegCloseKey);
  // The terminating NUL is part of a REG_SZ value's data.
  if (const LONG set = RegSetValueExA(key.get(), place.value, 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(path.c_str()),
                                      static_cast<DWORD>(path.size() + 1));
      set != ERROR_SUCCESS) {
    throw fail(set);
  }
}

}  // namespace orvamail::cli
