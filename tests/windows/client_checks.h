// Checks shared by the MinGW clients of the Windows tests: a failed check
// prints where it stands and what it saw, and Failures() becomes the
// program's exit status.
#ifndef ORVAMAIL_TESTS_WINDOWS_CLIENT_CHECKS_H_
#define ORVAMAIL_TESTS_WINDOWS_CLIENT_CHECKS_H_

#include <windows.h>

#include <cstdio>
#include <source_location>
#include <string>

namespace client_checks {

inline int& Failures() {
  static int failures = 0;
  return failures;
}

inline bool Check(bool ok, const std::string& what,
                  std::source_location where = std::source_location::current()) {
  if (!ok) {
    ++Failures();
    std::printf("FAIL line %u: %s\n", static_cast<unsigned>(where.line()), what.c_str());
  }
  return ok;
}

inline std::string Hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

inline bool CheckResult(HRESULT actual, HRESULT expected, const std::string& what,
                        std::source_location where = std::source_location::current()) {
  return Check(actual == expected, what + ": " + Hex(actual) + ", expected " + Hex(expected),
               where);
}

template <typename T>
bool CheckEqual(const T& actual, const T& expected, const std::string& what,
                std::source_location where = std::source_location::current()) {
  if constexpr (std::is_convertible_v<T, std::string>) {
    return Check(actual == expected,
                 what + ": [" + std::string(actual) + "], expected [" + std::string(expected) + "]",
                 where);
  } else {
    return Check(actual == expected,
                 what + ": " + std::to_string(actual) + ", expected " + std::to_string(expected),
                 where);
  }
}

// A BSTR as ANSI text; a null BSTR reads as an empty text.
inline std::string Narrow(BSTR text) {
  if (text == nullptr) return {};
  const int length = static_cast<int>(SysStringLen(text));
  const int size = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, length, narrow.data(), size, nullptr, nullptr);
  return narrow;
}

// Owns a BSTR made from ANSI text.
class Text final {
 public:
  explicit Text(const std::string& text) {
    const int size =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    bstr_ = SysAllocStringLen(nullptr, static_cast<UINT>(size));
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bstr_, size);
  }
  ~Text() { SysFreeString(bstr_); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  BSTR get() const { return bstr_; }

 private:
  BSTR bstr_;
};

// The text a BSTR getter returns, freed again.
template <typename Getter>
std::string Read(Getter getter) {
  BSTR value = nullptr;
  const HRESULT result = getter(&value);
  Check(result == S_OK, "getter failed: " + Hex(result));
  std::string text = Narrow(value);
  SysFreeString(value);
  return text;
}

// The files in a folder whose names match a wildcard pattern.
inline int CountFiles(const std::string& folder, const std::string& pattern) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return count;
}

// The name and size of the first file in a folder that matches a pattern.
inline bool FindFile(const std::string& folder, const std::string& pattern, std::string& name,
                     long long& size) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  name = found.cFileName;
  size = (static_cast<long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  return true;
}

// A new folder name below the temporary folder, ending in "\".
inline std::string NewQueueFolder(const char* prefix) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  GUID guid;
  CoCreateGuid(&guid);
  char name[64];
  std::snprintf(name, sizeof name, "%s-%08lX\\", prefix, guid.Data1);
  return std::string(temp) + name;
}

inline void RemoveFolder(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        DeleteFileA((folder + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

}  // namespace client_checks

#endif  // ORVAMAIL_TESTS_WINDOWS_CLIENT_CHECKS_H_
