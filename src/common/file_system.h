// The thin file-system layer: every file and directory operation of the
// system goes through here, so that durability and atomicity are decided in
// one place and tests can inject faults into the underlying system calls.
//
// Functions that write throw Error with the system's own texts:
//   "Cannot create file <path>"  the file could not be created
//   "Stream write error"         writing or flushing it failed
//   "Cannot open file <path>"    a file to read could not be opened
//   "Stream read error"          reading it failed
// and for a failed rename or directory flush a text naming the paths and the
// reason. No function leaves a temporary file behind, whatever the outcome.
// A path that holds a NUL byte names no file: nothing exists under it and
// nothing can be made there.
#ifndef ORVAMAIL_COMMON_FILE_SYSTEM_H_
#define ORVAMAIL_COMMON_FILE_SYSTEM_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvamail::fs {

// The system calls the layer makes; tests replace entries to inject faults.
struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* data, size_t size);
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*fdatasync)(int fd);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*mkdir)(const char* path, mode_t mode);
};

// The calls in use. Tests may change them while no other thread uses the layer.
SystemCalls& Calls();
// The real calls, for restoring them or forwarding to them.
const SystemCalls& RealCalls();

// Whether the path names a directory, or a regular file, after following
// symbolic links. FIFOs, sockets and devices are neither.
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);

// Creates the directory with any missing parents. Never throws; a trailing
// "/" is ignored. Returns whether the path names a directory afterwards.
bool ForceDirectories(const std::string& path);

// The whole content of a regular file.
std::string ReadFile(const std::string& path);

// Size in bytes of the file the path names, if it can be read.
std::optional<uint64_t> FileSize(const std::string& path);

enum class Publish { kReplace, kNoReplace };

// Writes `data` under a temporary name beside `path` (".<name>.<unique>.tmp"),
// flushes it to disk and then gives it its name. With kNoReplace an existing
// file of that name makes the call fail with "Cannot create file <path>".
void WriteFileAtomic(const std::string& path, std::string_view data,
                     Publish publish = Publish::kReplace);
// The same with the bytes of the regular file `from`.
void CopyFileAtomic(const std::string& from, const std::string& to,
                    Publish publish = Publish::kReplace);

// Creates `path` (replacing a file of that name), writes `data`, flushes and
// closes it: for files whose name the mail server does not act on. A file
// that cannot be completely written and flushed is removed again.
void WriteFileDurable(const std::string& path, std::string_view data);
// Copies the regular file `from` to `to`, failing when `to` exists; flushed.
void CopyFileDurable(const std::string& from, const std::string& to);

// Renames `from` to `to`, failing when `to` exists.
void RenameNoReplace(const std::string& from, const std::string& to);

// Deletes the file; reports whether it is gone.
bool RemoveFile(const std::string& path);

// Flushes a directory's entries to disk, so created and renamed names survive
// a power cut.
void SyncDirectory(const std::string& path);

// The directory part of a path, up to and including its last "/"; empty when
// the path holds none.
std::string DirectoryOf(const std::string& path);

}  // namespace orvamail::fs

#endif  // ORVAMAIL_COMMON_FILE_SYSTEM_H_
