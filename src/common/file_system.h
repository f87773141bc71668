// The thin file-system layer: every file and directory operation of the
// system goes through here, over the primitives of an Env, so that
// durability and atomicity are decided in one place for both systems.
//
// Functions that write throw FileError with the system's own texts, each
// followed by ": " and the system's reason, and the system's error number:
//   "Cannot create file <path>"  the file could not be created
//   "Stream write error"         writing or flushing it failed
//   "Cannot open file <path>"    a file to read could not be opened
//   "Stream read error"          reading it failed
// and for a failed rename or directory flush a text naming the paths and the
// reason. Every file is created new: whatever is in the way (a file, a
// symbolic link, a FIFO) fails the call and is left alone. No function leaves a temporary file
// behind, whatever the outcome. A path that holds a NUL byte names no file: nothing exists under it
// and nothing can be made there.
#ifndef ORVAMAIL_COMMON_FILE_SYSTEM_H_
#define ORVAMAIL_COMMON_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/env.h"

namespace orvamail::fs {

// The character that joins a directory and a name in every path the system
// makes: directory values end in it.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Whether the path names a directory, or a regular file, after following
// symbolic links. FIFOs, sockets and devices are neither; on Windows only a
// file on a disk counts as a file.
bool IsDirectory(Env& env, const std::string& path);
bool IsRegularFile(Env& env, const std::string& path);

// Creates the directory with any missing parents. Never throws; a trailing
// separator is ignored (on Windows "/" separates as well as "\", and a
// drive root is never created). Returns whether the path names a directory
// afterwards.
bool ForceDirectories(Env& env, const std::string& path);

// The whole content of a regular file. Other processes may read the file
// meanwhile but not write it.
std::string ReadFile(Env& env, const std::string& path);

// A file open for reading in blocks, closed when it goes. Opening throws
// "Cannot open file <path>", reading "Stream read error".
class FileReader final {
 public:
  FileReader(Env& env, const std::string& path);
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

  // Fills `data` with up to `size` bytes; fewer only at the end of the file.
  size_t Read(char* data, size_t size);

 private:
  Env& env_;
  Env::File file_;
};

// Size in bytes of the file the path names, if it can be read.
std::optional<uint64_t> FileSize(Env& env, const std::string& path);

enum class Publish { kReplace, kNoReplace };

// Writes `data` open for no other process, flushes it to disk and then gives
// it its name: where the folder makes files without a name (Env::
// CreateUnnamed) the file has none until then, else it is written under a
// temporary name beside `path` (".<name>.<unique>.tmp"). A file that replaces
// another goes through that temporary name in either case.
// With kNoReplace the call fails when a file of that name exists, and leaves
// that file as it was. `readers` decides who may read the file, its
// temporary included.
void WriteFileAtomic(Env& env, const std::string& path, std::string_view data,
                     Publish publish = Publish::kReplace,
                     Env::Readers readers = Env::Readers::kEveryone);
// One file of WriteFilesAtomic.
struct AtomicFile {
  std::string path;
  std::string_view data;
  Env::Readers readers = Env::Readers::kEveryone;
};
// At most this many files of WriteFilesAtomic are open at once, or more
// where the environment grants more (Env::FilesAtOnce).
inline constexpr size_t kFilesAtOnce = Env::kFilesAtOnce;
// WriteFileAtomic for each file, with the same guarantees and errors, the
// files taken in batches of that many: a batch is written under temporary
// names and flushed together (Env::RunEach), then each file given its name
// in order, `published(i)` called as files[i] gets it. The first file that
// fails stops the call: the files before it keep their names (none of its
// batch when it cannot be created or written), no temporary stays, and its
// error is thrown.
void WriteFilesAtomic(Env& env, const std::vector<AtomicFile>& files, Publish publish,
                      const std::function<void(size_t)>& published);
// The same with the bytes of the regular file `from`.
void CopyFileAtomic(Env& env, const std::string& from, const std::string& to,
                    Publish publish = Publish::kReplace);

// Creates `path`, failing when anything is in the way, writes `data`, flushes
// and closes it: for files whose name the mail server does not act on. A file
// that cannot be completely written and flushed is removed again.
void WriteFileDurable(Env& env, const std::string& path, std::string_view data);

// The bytes of a file made as they are produced: `produce` calls `write`
// with them in order, so the file's content need not be held at once.
using ByteWriter = std::function<void(std::string_view)>;
using Producer = std::function<void(const ByteWriter& write)>;
// WriteFileAtomic with produced bytes: whatever `produce` throws removes the
// partial file and is thrown on.
void StreamFileAtomic(Env& env, const std::string& path, const Producer& produce,
                      Publish publish = Publish::kReplace);

// Renames `from` to `to`, failing when `to` exists.
void RenameNoReplace(Env& env, const std::string& from, const std::string& to);

// A file made whole and durable under `path`, as WriteFileDurable makes it,
// that takes the name `to` later without replacing anything, as
// RenameNoReplace gives it, with the errors of both. Where the folder makes
// files without a name and the file need not be read meanwhile, it is made
// unnamed and held open until Rename links it straight to `to`: `path` never
// appears, the folder gains one name instead of two, and a file that is never
// renamed leaves nothing. A file made under `path` stays there when Rename is
// not called or fails; the caller removes it.
class RenamedLater final {
 public:
  RenamedLater(Env& env, std::string path, std::string to, bool read_meanwhile);
  RenamedLater(const RenamedLater&) = delete;
  RenamedLater& operator=(const RenamedLater&) = delete;
  ~RenamedLater();

  // Makes the file once: from produced bytes, with StreamFileAtomic's
  // errors, or as a copy of the regular file `from`, with CopyFileAtomic's.
  void Stream(const Producer& produce);
  void Copy(const std::string& from);
  void Rename();

 private:
  template <typename WriteContent>
  void Make(WriteContent write_content);

  Env& env_;
  const std::string path_;
  const std::string to_;
  const bool read_meanwhile_;
  Env::File unnamed_ = Env::kNoFile;
};

// Deletes the file; reports whether it is gone.
bool RemoveFile(Env& env, const std::string& path);

// Flushes a directory's entries to disk, so created and renamed names survive
// a power cut.
void SyncDirectory(Env& env, const std::string& path);

// A folder flushed as SyncDirectory flushes it, more than once: where the
// environment can hold it open (Env::OpenDirectory), it is opened at the
// first flush and closed when this goes, so each later flush is one call.
class FolderFlusher final {
 public:
  FolderFlusher(Env& env, std::string path);
  FolderFlusher(const FolderFlusher&) = delete;
  FolderFlusher& operator=(const FolderFlusher&) = delete;
  ~FolderFlusher();

  void Flush();

 private:
  Env& env_;
  const std::string path_;
  bool opened_ = false;
  Env::File directory_ = Env::kNoFile;
};

// The directory part of a path, up to and including its last separator;
// empty when the path holds none. On Windows "/" separates too, and the
// colon of a drive letter ends the directory part of "C:name".
std::string DirectoryOf(const std::string& path);

// The name a file is known by outside its folder, as an attachment's name:
// the text after the path's last "/" on POSIX; on Windows after its last "\"
// or ":", where a "/" separates nothing. A path without one is its own name.
std::string_view FileNameOf(std::string_view path);

}  // namespace orvamail::fs

#endif  // ORVAMAIL_COMMON_FILE_SYSTEM_H_
