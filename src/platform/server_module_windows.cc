/*
 * Finds the file path of the module that contains this code, gives a form without spaces where
 * Windows has one, and shows an error box. ServerModulePath reads the path through the handle from
 * ServerModule; RegisteredServerPath shortens a path through ShortPathOf. A failed lookup comes
 * back as an empty optional.
 */
#include <windows.h>

#include <vector>

#include "platform/server_module.h"

namespace orvamail::platform {
namespace {

HMODULE ServerModule() {
  HMODULE module = nullptr;
  // The function's own address selects the module, be it DLL or program. The reference count stays
  // unchanged, so the handle must not be freed.
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&ServerModule), &module);
  return module;
}

std::optional<std::string> ShortPathOf(const std::string& path) {
  const DWORD size = GetShortPathNameA(path.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::vector<char> buffer(size);
  const DWORD length = GetShortPathNameA(path.c_str(), buffer.data(), size);
  // Success returns the length without the NUL, hence below size; size or more means the short
  // path outgrew the buffer between the calls.
  if (length == 0 || length >= size) return std::nullopt;
  return std::string(buffer.data(), length);
}

}  // namespace

std::optional<std::string> ServerModulePath() {
  const HMODULE module = ServerModule();
  if (module == nullptr) return std::nullopt;
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // A completely filled buffer means a truncated path, so the size doubles and the call repeats:
    // 260, 520, 1040.
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

std::string RegisteredServerPath(const std::string& full_path) {
  if (full_path.find(' ') == std::string::npos) return full_path;
  // Without short names on the volume the full path is still the file.
  return ShortPathOf(full_path).value_or(full_path);
}

void ShowCreationFailure(const char* message) noexcept {
  MessageBoxA(nullptr, message, "RIZ Error",
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
}

}  // namespace orvamail::platform
