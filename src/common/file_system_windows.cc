#include "common/file_system.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "common/error.h"
#include "common/file_system_internal.h"

namespace orvamail::fs {
namespace {

using internal::HoldsNul;
using internal::TemporaryPathFor;

constexpr DWORD kCopyChunk = 1 << 20;

// The system's own text for an error number, without its line end and full
// stop, so that it reads like the rest of a one-line message.
std::string Reason(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
  LocalFree(text);
  while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason;
}

std::string RenameError(const std::string& from, const std::string& to, DWORD error) {
  return "Cannot rename file " + from + " to " + to + ": " + Reason(error);
}

HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition,
            DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  if (HoldsNul(path)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

std::optional<DWORD> AttributesOf(const std::string& path) {
  if (path.empty() || HoldsNul(path)) return std::nullopt;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return attributes;
}

// Closes a handle once, whatever path the caller leaves by.
class Handle final {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// A file that this call has made. Whichever way the call is left, the file
// is closed first (an open file cannot be deleted) and then removed unless it
// was released, so that no partial or temporary file stays behind.
class MadeFile final {
 public:
  MadeFile(std::string path, HANDLE handle) : path_(std::move(path)), handle_(handle) {}
  MadeFile(MadeFile&& other) noexcept
      : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {
    other.path_.clear();
  }
  MadeFile(const MadeFile&) = delete;
  MadeFile& operator=(const MadeFile&) = delete;
  ~MadeFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (!path_.empty()) DeleteFileA(path_.c_str());
  }
  const std::string& path() const { return path_; }
  HANDLE handle() const { return handle_; }
  void Adopt(HANDLE handle) { handle_ = handle; }
  // Flushes the content to disk and closes the file.
  void FlushAndClose() {
    const bool flushed = FlushFileBuffers(handle_) != 0;
    const bool closed = CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
    if (!flushed || !closed) throw Error("Stream write error");
  }
  void Release() { path_.clear(); }

 private:
  std::string path_;
  HANDLE handle_;
};

// Creates `path` open for no other process: CREATE_NEW fails when the file
// exists, CREATE_ALWAYS replaces it. The error names `shown`, the file the
// caller asked for.
MadeFile Create(const std::string& path, DWORD disposition, const std::string& shown) {
  const HANDLE handle = Open(path, GENERIC_WRITE, 0, disposition);
  if (handle == INVALID_HANDLE_VALUE) throw Error("Cannot create file " + shown);
  return MadeFile(path, handle);
}

// Opens a file on disk for reading; other processes may read it meanwhile
// but not write it. Devices, pipes and consoles do not count as files.
Handle OpenForReading(const std::string& path) {
  Handle file(Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
  if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) {
    throw Error("Cannot open file " + path);
  }
  return file;
}

void WriteAll(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), kCopyChunk));
    DWORD written = 0;
    if (!WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0) {
      throw Error("Stream write error");
    }
    data.remove_prefix(written);
  }
}

// Reads up to `size` bytes; fewer only at the end of the file.
size_t ReadSome(HANDLE file, char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, kCopyChunk));
    DWORD got = 0;
    if (!::ReadFile(file, data + done, chunk, &got, nullptr)) throw Error("Stream read error");
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Copies the file `from` to `to`, failing when `to` exists, and returns the
// copy open for no other process, ready to be flushed. The caller holds
// `from` open for reading, so that nobody writes it meanwhile.
MadeFile CopyToNewFile(const std::string& from, const std::string& to, const std::string& shown) {
  if (HoldsNul(to) || !CopyFileA(from.c_str(), to.c_str(), TRUE)) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
        error == ERROR_PATH_NOT_FOUND || error == ERROR_ACCESS_DENIED) {
      throw Error("Cannot create file " + shown);
    }
    // Any other failure came while copying, and may have left part of a copy.
    DeleteFileA(to.c_str());
    throw Error("Stream write error");
  }
  MadeFile copy(to, INVALID_HANDLE_VALUE);
  // The copy takes the source's attributes; a read-only one could be neither
  // flushed here nor removed by the mail server once delivered.
  if (const std::optional<DWORD> attributes = AttributesOf(to);
      attributes && (*attributes & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesA(to.c_str(), *attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  copy.Adopt(Open(to, GENERIC_WRITE, 0, OPEN_EXISTING));
  if (copy.handle() == INVALID_HANDLE_VALUE) throw Error("Stream write error");
  return copy;
}

void GiveFinalName(const std::string& temporary, const std::string& path, Publish publish) {
  if (publish == Publish::kNoReplace) {
    RenameNoReplace(temporary, path);
    return;
  }
  if (!MoveFileExA(temporary.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw Error(RenameError(temporary, path, GetLastError()));
  }
}

// `make_file` makes the flushed file under the temporary name it is given;
// the temporary goes whatever the outcome.
template <typename MakeFile>
void WriteThroughTemporary(const std::string& path, Publish publish, MakeFile make_file) {
  MadeFile temporary = make_file(TemporaryPathFor(path));
  temporary.FlushAndClose();
  GiveFinalName(temporary.path(), path, publish);
  temporary.Release();
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A root ("\", "C:\") or a drive's current folder ("C:"), which exists or
// not but is never created.
bool IsRoot(const std::string& directory) {
  if (directory.size() < 2) return directory.size() == 1 && IsSeparator(directory[0]);
  return directory[1] == ':' &&
         (directory.size() == 2 || (directory.size() == 3 && IsSeparator(directory[2])));
}

// The directory above `directory` (which ends in no separator), or empty
// when it has none that could be missing.
std::string ParentOf(const std::string& directory) {
  size_t end = directory.find_last_of("\\/");
  if (end == std::string::npos) return {};
  while (end > 0 && IsSeparator(directory[end - 1])) --end;
  if (end == 0) return {};
  // "C:\name": the parent is the drive root.
  if (end == 2 && directory[1] == ':') return directory.substr(0, 3);
  return directory.substr(0, end);
}

}  // namespace

unsigned long internal::CurrentProcessId() { return GetCurrentProcessId(); }

bool IsDirectory(const std::string& path) {
  const std::optional<DWORD> attributes = AttributesOf(path);
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Device names such as NUL or COM1 report attributes as well: only a file on
// a disk counts. The handle asks for no access, so it opens whoever holds the
// file and whatever it shares.
bool IsRegularFile(const std::string& path) {
  const std::optional<DWORD> attributes = AttributesOf(path);
  if (!attributes || (*attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  const Handle file(
      Open(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING));
  return file.valid() && GetFileType(file.get()) == FILE_TYPE_DISK;
}

bool ForceDirectories(const std::string& path) {
  std::string directory = path;
  while (directory.size() > 1 && IsSeparator(directory.back()) && !IsRoot(directory)) {
    directory.pop_back();
  }
  if (directory.empty() || HoldsNul(directory)) return false;
  if (IsDirectory(directory)) return true;
  if (IsRoot(directory)) return false;
  const std::string parent = ParentOf(directory);
  if (!parent.empty()) ForceDirectories(parent);
  CreateDirectoryA(directory.c_str(), nullptr);
  return IsDirectory(directory);
}

std::string ReadFile(const std::string& path) {
  const Handle file = OpenForReading(path);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) throw Error("Stream read error");
  std::string content;
  content.resize(static_cast<size_t>(size.QuadPart));
  size_t got = ReadSome(file.get(), content.data(), content.size());
  content.resize(got);
  // The file may have grown since its size was taken: take the rest too.
  if (got == static_cast<size_t>(size.QuadPart)) {
    char more[4096];
    while (size_t extra = ReadSome(file.get(), more, sizeof more)) content.append(more, extra);
  }
  return content;
}

std::optional<uint64_t> FileSize(const std::string& path) {
  // Read-only, and letting other processes read and write the file meanwhile.
  const Handle file(Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
  LARGE_INTEGER size{};
  if (!file.valid() || !GetFileSizeEx(file.get(), &size)) return std::nullopt;
  return static_cast<uint64_t>(size.QuadPart);
}

void WriteFileAtomic(const std::string& path, std::string_view data, Publish publish) {
  WriteThroughTemporary(path, publish, [&](const std::string& temporary) {
    MadeFile file = Create(temporary, CREATE_NEW, path);
    WriteAll(file.handle(), data);
    return file;
  });
}

void CopyFileAtomic(const std::string& from, const std::string& to, Publish publish) {
  const Handle source = OpenForReading(from);
  WriteThroughTemporary(to, publish, [&](const std::string& temporary) {
    return CopyToNewFile(from, temporary, to);
  });
}

void WriteFileDurable(const std::string& path, std::string_view data) {
  MadeFile file = Create(path, CREATE_ALWAYS, path);
  WriteAll(file.handle(), data);
  file.FlushAndClose();
  file.Release();
}

void CopyFileDurable(const std::string& from, const std::string& to) {
  const Handle source = OpenForReading(from);
  MadeFile copy = CopyToNewFile(from, to, to);
  copy.FlushAndClose();
  copy.Release();
}

void RenameNoReplace(const std::string& from, const std::string& to) {
  if (HoldsNul(from) || HoldsNul(to)) throw Error(RenameError(from, to, ERROR_FILE_NOT_FOUND));
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists,
  // and without MOVEFILE_COPY_ALLOWED it is never a copy and a delete, which
  // another process could see half done.
  if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    throw Error(RenameError(from, to, GetLastError()));
  }
}

bool RemoveFile(const std::string& path) {
  if (HoldsNul(path)) return true;
  if (DeleteFileA(path.c_str())) return true;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Windows offers no counterpart of fsync on a directory: NTFS records new and
// renamed entries in its own journal, and the renames above already ask for
// MOVEFILE_WRITE_THROUGH. There is nothing left to flush here.
void SyncDirectory(const std::string&) {}

}  // namespace orvamail::fs
