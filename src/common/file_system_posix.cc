/*
 * Carries out file and directory operations with POSIX system calls, most of them reached through
 * one replaceable table of function pointers. Atomic writes share one path: content goes into a
 * new temporary file, is flushed and closed, and only then gets its final name. Durable writes go
 * straight to the target name, also ending in a flush. Small owner objects close descriptors and
 * unlink unfinished files when an error is thrown, so a writer must release the name once its file
 * is complete. None of the writers flushes the folder itself; a caller that needs the new name to
 * survive a power cut calls SyncDirectory afterwards.
 */
#include "common/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/error.h"
#include "common/file_system_internal.h"

namespace orvamail::fs {
namespace {

using internal::HoldsNul;
using internal::TemporaryPathFor;

// ::open is variadic, so this wrapper gives it the fixed three-argument signature that a plain
// function pointer needs.
int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const SystemCalls kRealCalls = {
    RealOpen, ::read, ::write, ::fdatasync, ::fsync, ::close, ::rename, ::link, ::unlink, ::mkdir,
};

// A mutable copy of the real table: changing an entry through Calls() redirects that operation for
// the whole layer, while kRealCalls keeps the originals. stat, fstat and getpid are called
// directly and are not affected.
SystemCalls g_calls = kRealCalls;

constexpr size_t kCopyChunk = 1 << 20;

std::string Reason(int error) { return std::strerror(error); }

// `info` is meaningful only when this returns true, so callers test the result before looking at
// the mode or size.
bool StatOf(const std::string& path, struct stat& info) {
  return !path.empty() && !HoldsNul(path) && stat(path.c_str(), &info) == 0;
}

// Closes a descriptor once, whatever path the caller leaves by.
class Descriptor final {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  // The source is left at -1, so only the new owner closes the descriptor.
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) Calls().close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded.
  bool Close() {
    const int fd = fd_;
    // Cleared before closing, so the destructor does not close the same number again even when
    // close fails; by then the number could belong to another file.
    fd_ = -1;
    return Calls().close(fd) == 0;
  }

 private:
  int fd_;
};

// Deletes a temporary file unless it has been given its final name.
class TemporaryName final {
 public:
  explicit TemporaryName(std::string path) : path_(std::move(path)) {}
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName() {
    if (!path_.empty()) Calls().unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  // An empty path means nothing to delete. Call this once the file has its final name or is
  // complete, or when it was never created.
  void Release() { path_.clear(); }

 private:
  std::string path_;
};

// Retries an open interrupted by a signal and sets O_CLOEXEC, so programs started later do not
// inherit the descriptor. A path with a NUL fails with ENOENT, as a missing file would, which lets
// callers report errno in both cases.
int OpenRetrying(const std::string& path, int flags, mode_t mode) {
  if (HoldsNul(path)) {
    errno = ENOENT;
    return -1;
  }
  int fd;
  do {
    fd = Calls().open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

Descriptor CreateFile(const std::string& path, int flags) {
  Descriptor file(OpenRetrying(path, O_WRONLY | O_CREAT | flags, 0644));
  if (!file.valid()) throw Error("Cannot create file " + path);
  return file;
}

// Opens a regular file for reading without blocking on FIFOs or devices.
Descriptor OpenForReading(const std::string& path) {
  Descriptor file(OpenRetrying(path, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0));
  struct stat info {};
  // The type is checked on the open descriptor rather than on the path, so the file examined is
  // the very one that will be read, even if the name is changed in between.
  if (!file.valid() || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw Error("Cannot open file " + path);
  }
  return file;
}

// write may accept only part of the data: with 10 bytes and a return of 4, the remaining 6 go into
// the next round. A return of 0 is treated as an error, since retrying it could loop forever.
void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = Calls().write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw Error("Stream write error");
    data.remove_prefix(static_cast<size_t>(written));
  }
}

// Reads up to `size` bytes; fewer only at the end of the file.
size_t ReadSome(int fd, char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = Calls().read(fd, data + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error("Stream read error");
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

// Holds at most one chunk in memory. A file of 1.5 MiB is copied as 1048576 bytes, then 524288,
// and the next read returns 0 and ends the loop.
void CopyContent(int from, int to) {
  std::unique_ptr<char[]> buffer(new char[kCopyChunk]);
  for (;;) {
    const size_t got = ReadSome(from, buffer.get(), kCopyChunk);
    if (got == 0) return;
    WriteAll(to, std::string_view(buffer.get(), got));
  }
}

// Must come before the file gets its final name; otherwise a power cut could leave that name on
// incomplete content. A failed close counts as a failed write.
void FlushAndClose(Descriptor& file) {
  if (Calls().fdatasync(file.get()) != 0) throw Error("Stream write error");
  if (!file.Close()) throw Error("Stream write error");
}

void GiveFinalName(const TemporaryName& temporary, const std::string& path, Publish publish) {
  if (publish == Publish::kNoReplace) {
    RenameNoReplace(temporary.path(), path);
    return;
  }
  if (Calls().rename(temporary.path().c_str(), path.c_str()) != 0) {
    throw Error("Cannot rename file " + temporary.path() + " to " + path + ": " + Reason(errno));
  }
}

// `write_content` receives the open descriptor and must throw on failure, because a normal return
// leads to publishing the file.
template <typename WriteContent>
void WriteThroughTemporary(const std::string& path, Publish publish, WriteContent write_content) {
  // Declared before `file`, so when an exception leaves this function the descriptor is closed
  // first and the name unlinked after it.
  TemporaryName temporary(TemporaryPathFor(path));
  Descriptor file(OpenRetrying(temporary.path(), O_WRONLY | O_CREAT | O_EXCL, 0644));
  if (!file.valid()) {
    temporary.Release();  // nothing was created
    throw Error("Cannot create file " + path);
  }
  write_content(file.get());
  FlushAndClose(file);
  GiveFinalName(temporary, path, publish);
  temporary.Release();
}

}  // namespace

unsigned long internal::CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

SystemCalls& Calls() { return g_calls; }
const SystemCalls& RealCalls() { return kRealCalls; }

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return StatOf(path, info) && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return StatOf(path, info) && S_ISREG(info.st_mode);
}

// Works from the deepest folder upwards: for "/a/b/c" with only "/a" present, it recurses to
// "/a/b", creates that, then creates "/a/b/c". The recursion stops at an existing folder or at a
// path with no parent left to make.
bool ForceDirectories(const std::string& path) {
  std::string directory = path;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  if (directory.empty() || HoldsNul(directory)) return false;
  if (IsDirectory(directory)) return true;
  const size_t slash = directory.find_last_of('/');
  if (slash != std::string::npos && slash > 0) ForceDirectories(directory.substr(0, slash));
  // The result is ignored on purpose of the check below: if another process made the folder first,
  // mkdir fails but the folder is there, which is success.
  Calls().mkdir(directory.c_str(), 0777);
  return IsDirectory(directory);
}

std::string ReadFile(const std::string& path) {
  Descriptor file = OpenForReading(path);
  struct stat info {};
  fstat(file.get(), &info);
  std::string content;
  content.resize(static_cast<size_t>(info.st_size));
  size_t got = ReadSome(file.get(), content.data(), content.size());
  // Fewer bytes than fstat reported means the file shrank, so the unused tail is cut off. If it
  // grew from 10 bytes to 12, the first read yields 10 and the loop below adds the other 2.
  content.resize(got);
  // The file may have grown since fstat: take the rest too.
  if (got == static_cast<size_t>(info.st_size)) {
    char more[4096];
    while (size_t extra = ReadSome(file.get(), more, sizeof more)) content.append(more, extra);
  }
  return content;
}

std::optional<uint64_t> FileSize(const std::string& path) {
  struct stat info {};
  if (!StatOf(path, info)) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

void WriteFileAtomic(const std::string& path, std::string_view data, Publish publish) {
  WriteThroughTemporary(path, publish, [&](int fd) { WriteAll(fd, data); });
}

void CopyFileAtomic(const std::string& from, const std::string& to, Publish publish) {
  // The source is opened before any temporary is made, so a missing source throws without touching
  // the target's folder.
  Descriptor source = OpenForReading(from);
  WriteThroughTemporary(to, publish, [&](int fd) { CopyContent(source.get(), fd); });
}

void WriteFileDurable(const std::string& path, std::string_view data) {
  Descriptor file = CreateFile(path, O_TRUNC);
  TemporaryName partial(path);  // a file that is not complete on disk is removed again
  WriteAll(file.get(), data);
  FlushAndClose(file);
  partial.Release();
}

void CopyFileDurable(const std::string& from, const std::string& to) {
  Descriptor source = OpenForReading(from);
  // O_EXCL makes an existing target fail here, before `partial` exists, so the cleanup cannot
  // delete a file this call did not create.
  Descriptor target = CreateFile(to, O_EXCL);
  TemporaryName partial(to);  // a copy that fails half-way is removed again
  CopyContent(source.get(), target.get());
  FlushAndClose(target);
  partial.Release();
}

// Works in two steps, so for a moment both names refer to the same file. Both must lie on one file
// system, since a hard link cannot cross to another.
void RenameNoReplace(const std::string& from, const std::string& to) {
  if (HoldsNul(from) || HoldsNul(to)) {
    throw Error("Cannot rename file " + from + " to " + to + ": " + Reason(ENOENT));
  }
  // A hard link fails when the target exists, which rename(2) would replace.
  if (Calls().link(from.c_str(), to.c_str()) != 0) {
    throw Error("Cannot rename file " + from + " to " + to + ": " + Reason(errno));
  }
  if (Calls().unlink(from.c_str()) != 0) {
    // Saved because the unlink that takes back the new name may overwrite errno, and the message
    // should give the reason for the first failure.
    const int error = errno;
    Calls().unlink(to.c_str());
    throw Error("Cannot rename file " + from + " to " + to + ": " + Reason(error));
  }
}

bool RemoveFile(const std::string& path) {
  if (HoldsNul(path)) return true;
  // A file that was already missing counts as gone, so removing it twice succeeds both times.
  return Calls().unlink(path.c_str()) == 0 || errno == ENOENT;
}

void SyncDirectory(const std::string& path) {
  // An empty path stands for the current folder, which matches the empty directory part of a bare
  // file name.
  Descriptor directory(OpenRetrying(path.empty() ? "." : path, O_RDONLY | O_DIRECTORY, 0));
  if (!directory.valid() || Calls().fsync(directory.get()) != 0) {
    throw Error("Cannot flush directory " + path + ": " + Reason(errno));
  }
}

}  // namespace orvamail::fs
