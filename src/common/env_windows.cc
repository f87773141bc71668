#include "common/env.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/env_internal.h"

namespace orvamail {
namespace {

// FILETIME counts 100-nanosecond ticks from 1601-01-01 00:00:00 UTC.
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;

// Minutes to add to local time to get UTC, for the state the system reports
// as in force: standard or daylight time, a zone without daylight-saving
// rules, or 0 when the information cannot be read.
long BiasInForce() {
  TIME_ZONE_INFORMATION zone{};
  switch (GetTimeZoneInformation(&zone)) {
    case TIME_ZONE_ID_STANDARD:
      return zone.Bias + zone.StandardBias;
    case TIME_ZONE_ID_DAYLIGHT:
      return zone.Bias + zone.DaylightBias;
    case TIME_ZONE_ID_UNKNOWN:
      return zone.Bias;
    default:
      return 0;
  }
}

FILETIME AsFileTime(int64_t ticks) {
  const auto bits = static_cast<uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(bits), static_cast<DWORD>(bits >> 32)};
}

using internal::HoldsNul;

constexpr DWORD kLargestCall = 1 << 20;

int LastError() { return static_cast<int>(GetLastError()); }

int ErrorUnless(BOOL done) { return done ? 0 : LastError(); }

HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition,
            DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  if (HoldsNul(path)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

HANDLE HandleOf(Env::File file) { return reinterpret_cast<HANDLE>(file); }

Env::File FileOf(HANDLE handle) { return reinterpret_cast<Env::File>(handle); }

class WindowsEnv final : public Env {
 public:
  // Device names such as NUL or COM1 report attributes as well: only a file
  // on a disk counts. The handle asks for no access, so it opens whoever
  // holds the file and whatever it shares.
  Kind KindOf(const std::string& path) override {
    if (path.empty() || HoldsNul(path)) return Kind::kMissing;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::kMissing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::kDirectory;
    const HANDLE file =
        Open(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return Kind::kOther;
    const bool on_disk = GetFileType(file) == FILE_TYPE_DISK;
    CloseHandle(file);
    return on_disk ? Kind::kRegularFile : Kind::kOther;
  }

  // Read-only, and letting other processes read and write the file meanwhile.
  int FileSize(const std::string& path, uint64_t& size) override {
    if (path.empty()) return ERROR_FILE_NOT_FOUND;
    const HANDLE file = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    const int error = SizeOf(FileOf(file), size);
    CloseHandle(file);
    return error;
  }

  // CREATE_NEW fails when anything has the name, a reparse point included,
  // which is then not followed. Who may read is left to the folder's ACL.
  int Create(const std::string& path, Readers, File& file) override {
    const HANDLE handle = Open(path, GENERIC_WRITE, 0, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    file = FileOf(handle);
    return 0;
  }

  // Devices, pipes and consoles do not count as files.
  int OpenForReading(const std::string& path, File& file) override {
    const HANDLE handle =
        Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    if (GetFileType(handle) != FILE_TYPE_DISK) {
      CloseHandle(handle);
      return ERROR_INVALID_FUNCTION;
    }
    file = FileOf(handle);
    return 0;
  }

  int SizeOf(File file, uint64_t& size) override {
    LARGE_INTEGER bytes{};
    if (!GetFileSizeEx(HandleOf(file), &bytes)) return LastError();
    size = static_cast<uint64_t>(bytes.QuadPart);
    return 0;
  }

  int Read(File file, char* data, size_t size, size_t& done) override {
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, kLargestCall));
    if (!::ReadFile(HandleOf(file), data, chunk, &got, nullptr)) return LastError();
    done = got;
    return 0;
  }

  int Write(File file, const char* data, size_t size, size_t& done) override {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, kLargestCall));
    if (!WriteFile(HandleOf(file), data, chunk, &written, nullptr)) return LastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    done = written;
    return 0;
  }

  int Sync(File file) override { return ErrorUnless(FlushFileBuffers(HandleOf(file))); }
  int Close(File file) override { return ErrorUnless(CloseHandle(HandleOf(file))); }

  int Rename(const std::string& from, const std::string& to) override {
    if (HoldsNul(from) || HoldsNul(to)) return ERROR_FILE_NOT_FOUND;
    return ErrorUnless(
        MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  }

  // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists,
  // and without MOVEFILE_COPY_ALLOWED it is never a copy and a delete, which
  // another process could see half done.
  int RenameNoReplace(const std::string& from, const std::string& to) override {
    if (HoldsNul(from) || HoldsNul(to)) return ERROR_FILE_NOT_FOUND;
    return ErrorUnless(MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH));
  }

  int Remove(const std::string& path) override {
    if (HoldsNul(path) || DeleteFileA(path.c_str())) return 0;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : LastError();
  }

  int MakeDirectory(const std::string& path) override {
    if (HoldsNul(path)) return ERROR_PATH_NOT_FOUND;
    return ErrorUnless(CreateDirectoryA(path.c_str(), nullptr));
  }

  // Windows offers no counterpart of fsync on a directory: NTFS records new
  // and renamed entries in its own journal, and the renames above already ask
  // for MOVEFILE_WRITE_THROUGH. There is nothing left to flush here.
  int SyncDirectory(const std::string&) override { return 0; }

  timespec Now() override {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const int64_t ticks =
        static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    timespec instant{};
    instant.tv_sec = static_cast<time_t>(ticks / kTicksPerSecond - kSecondsFrom1601To1970);
    instant.tv_nsec = static_cast<long>(ticks % kTicksPerSecond * 100);
    return instant;
  }

  GUID NewGuid() override { return internal::SystemGuid(); }
};

}  // namespace

Env& Env::Default() { return internal::NeverDestroyed<WindowsEnv>(); }

// The system's own text for an error number, without its line end and full
// stop, so that it reads like the rest of a one-line message.
std::string Env::ErrorText(int error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
  LocalFree(text);
  while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason;
}

bool Env::MeansNameTaken(int error) {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

unsigned long internal::CurrentProcessId() { return GetCurrentProcessId(); }

// The wall clock is UTC less the bias that the zone text reports, so the
// Date line's time, its zone and the boundary's count always agree, as the
// system's own local clock does with the bias in force.
LocalTime ToLocalTime(const timespec& instant) {
  const long bias = BiasInForce();
  const int64_t local_since_1601 =
      static_cast<int64_t>(instant.tv_sec) + kSecondsFrom1601To1970 - int64_t{bias} * 60;
  const FILETIME local_ticks = AsFileTime(local_since_1601 * kTicksPerSecond);
  SYSTEMTIME parts{};
  LocalTime local;
  if (FileTimeToSystemTime(&local_ticks, &parts)) {
    local.year = parts.wYear;
    local.month = parts.wMonth;
    local.day = parts.wDay;
    local.hour = parts.wHour;
    local.minute = parts.wMinute;
    local.second = parts.wSecond;
    local.weekday = parts.wDayOfWeek;
  }
  local.nanosecond = instant.tv_nsec;
  local.utc_offset = -bias * 60;
  local.unix_seconds = instant.tv_sec;
  return local;
}

}  // namespace orvamail
