#include "runtime/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <optional>

namespace olert::reg {
namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kNewFolderMode = 0755;

class FileDescriptor final {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Close(); }

  int get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || close(fd) == 0;
  }

 private:
  int fd_;
};

LONG AccessErrorOr(LONG otherwise) {
  return (errno == EACCES || errno == EPERM || errno == EROFS) ? ERROR_ACCESS_DENIED : otherwise;
}

struct StoreLocation {
  std::string file;
  std::string folder;
  std::string name;
};

// The file a write replaces: when the store path is a symbolic link, the
// file it leads to, so that the link survives the rename.
StoreLocation Locate() {
  StoreLocation at{StorePath(), "", ""};
  struct stat info;
  if (lstat(at.file.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* real = realpath(at.file.c_str(), nullptr); real != nullptr) {
      at.file = real;
      std::free(real);
    }
  }
  const size_t slash = at.file.rfind('/');
  const bool bare = slash == std::string::npos;
  at.folder = bare ? std::string(".") : slash == 0 ? std::string("/") : at.file.substr(0, slash);
  at.name = at.file.substr(bare ? 0 : slash + 1);
  return at;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool MayChange(const std::string& path, int mode) {
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// The folder, or the nearest of its parents that exists.
std::string NearestExistingFolder(std::string folder) {
  while (!Exists(folder)) {
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return ".";
    folder = slash == 0 ? "/" : folder.substr(0, slash);
  }
  return folder;
}

LONG CheckWritable(const StoreLocation& at) {
  if (Exists(at.file) && !MayChange(at.file, W_OK)) return ERROR_ACCESS_DENIED;
  if (!MayChange(NearestExistingFolder(at.folder), W_OK | X_OK)) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

LONG EnsureFolder(const std::string& folder) {
  if (Exists(folder)) return ERROR_SUCCESS;
  const size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (const LONG result = EnsureFolder(folder.substr(0, slash)); result != ERROR_SUCCESS) {
      return result;
    }
  }
  if (mkdir(folder.c_str(), kNewFolderMode) != 0 && errno != EEXIST) {
    return AccessErrorOr(ERROR_PATH_NOT_FOUND);
  }
  return ERROR_SUCCESS;
}

// The file's bytes, or nullopt in `bytes` when it does not exist.
LONG ReadBytes(const std::string& path, std::optional<std::string>* bytes) {
  // O_NONBLOCK keeps a FIFO put in the store's place from blocking the open.
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      bytes->reset();
      return ERROR_SUCCESS;
    }
    return AccessErrorOr(ERROR_CANTREAD);
  }
  struct stat info;
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ERROR_CANTREAD;
  std::string data;
  char buffer[65536];
  while (true) {
    const ssize_t n = read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ERROR_CANTREAD;
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  *bytes = std::move(data);
  return ERROR_SUCCESS;
}

// Every writer locks the same file beside the store. The store file itself
// would not do: a writer that waited for it would hold a lock on the file
// that the writer before it has just replaced.
LONG LockStore(const StoreLocation& at, FileDescriptor& lock) {
  const std::string path = at.folder + "/." + at.name + ".lock";
  lock.Reset(open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, kNewFileMode));
  if (lock.get() < 0) return AccessErrorOr(ERROR_LOCK_FAILED);
  while (flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return ERROR_LOCK_FAILED;
  }
  return ERROR_SUCCESS;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Writes the text beside the store, flushes it and renames it over the
// store. The new file keeps the old one's permissions (and owner, when root
// rewrites it), so a rewrite changes nobody's access.
LONG ReplaceFile(const StoreLocation& at, std::string_view text) {
  struct stat old;
  const bool had_file = stat(at.file.c_str(), &old) == 0;
  std::string temporary = at.folder + "/." + at.name + ".XXXXXX.tmp";
  FileDescriptor file(mkostemps(temporary.data(), 4, O_CLOEXEC));
  if (file.get() < 0) return AccessErrorOr(ERROR_CANTWRITE);
  const int fd = file.get();
  bool ok = fchmod(fd, had_file ? (old.st_mode & 07777) : kNewFileMode) == 0;
  ok = ok && (!had_file || geteuid() != 0 || fchown(fd, old.st_uid, old.st_gid) == 0);
  ok = ok && WriteAll(fd, text) && fdatasync(fd) == 0;
  ok = file.Close() && ok;
  ok = ok && rename(temporary.c_str(), at.file.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return ERROR_CANTWRITE;
  }
  // The rename is durable once the folder is flushed; the new file is in
  // place whether or not that succeeds.
  if (FileDescriptor folder(open(at.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      folder.get() >= 0) {
    fsync(folder.get());
  }
  return ERROR_SUCCESS;
}

}  // namespace

LONG ReadStore(Content* content) {
  try {
    std::optional<std::string> bytes;
    if (const LONG result = ReadBytes(StorePath(), &bytes); result != ERROR_SUCCESS) return result;
    *content = bytes ? Parse(*bytes).document.Meaning() : Content();
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

LONG CheckStoreWritable() { return CheckWritable(Locate()); }

LONG UpdateStore(const Change& change) {
  try {
    const StoreLocation at = Locate();
    if (const LONG result = CheckWritable(at); result != ERROR_SUCCESS) return result;
    if (const LONG result = EnsureFolder(at.folder); result != ERROR_SUCCESS) return result;
    FileDescriptor lock;
    if (const LONG result = LockStore(at, lock); result != ERROR_SUCCESS) return result;

    std::optional<std::string> bytes;
    if (const LONG result = ReadBytes(at.file, &bytes); result != ERROR_SUCCESS) return result;
    ParseResult parsed = bytes ? Parse(*bytes) : ParseResult{};
    // Rewriting a file that was not understood completely could drop what the
    // administrator meant by the lines that were not.
    if (!parsed.complete()) return ERROR_BADDB;

    Document& document = parsed.document;
    Content expected = document.Meaning();
    const ChangeOutcome outcome = change(document, expected);
    if (outcome.result != ERROR_SUCCESS || !outcome.write) return outcome.result;

    const std::string text = Write(document);
    const ParseResult check = Parse(text);
    if (!check.complete() || !(check.document.Meaning() == expected)) return ERROR_CANTWRITE;
    return ReplaceFile(at, text);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace olert::reg
