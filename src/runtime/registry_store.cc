#include "runtime/registry_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <new>
#include <optional>
#include <string_view>
#include <thread>

namespace olert::reg {
namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kNewFolderMode = 0755;
// How long a writer waits for the writers' lock, and how often it looks.
constexpr std::chrono::seconds kLockWait(10);
constexpr std::chrono::milliseconds kLockPoll(50);
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr size_t kTemporaryRandom = 6;     // the characters mkostemps fills in
constexpr time_t kStaleTemporaryAge = 60;  // seconds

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

// The lock file grants read and write to exactly the classes (owner, group,
// others) that may write the store: flock needs no more than a descriptor
// opened for reading, so whoever may open the lock file may hold up every
// writer.
mode_t LockModeFor(const struct stat* store) {
  const mode_t store_mode = store != nullptr ? store->st_mode : kNewFileMode;
  mode_t mode = 0;
  if ((store_mode & S_IWUSR) != 0) mode |= S_IRUSR | S_IWUSR;
  if ((store_mode & S_IWGRP) != 0) mode |= S_IRGRP | S_IWGRP;
  if ((store_mode & S_IWOTH) != 0) mode |= S_IROTH | S_IWOTH;
  return mode;
}

// Brings a lock file this process may change to the store's owner, group and
// write access, so that a lock file left by an earlier version, or made
// under another umask, stops letting others take it. Returns whether it has
// them; one that cannot be tightened still serves, as every wait is bounded.
bool TightenLockFile(int fd, const struct stat& lock, const struct stat* store) {
  const uid_t me = geteuid();
  if (me != 0 && lock.st_uid != me) return false;
  bool tight = true;
  if (store != nullptr &&
      (lock.st_gid != store->st_gid || (me == 0 && lock.st_uid != store->st_uid))) {
    // Only root may give the file away; its owner may hand it to a group of theirs.
    const uid_t owner = me == 0 ? store->st_uid : static_cast<uid_t>(-1);
    tight = fchown(fd, owner, store->st_gid) == 0;
  }
  const mode_t mode = LockModeFor(store);
  return ((lock.st_mode & 07777) == mode || fchmod(fd, mode) == 0) && tight;
}

// Opens the lock file, creating it when missing, and never through a
// symbolic link nor as a FIFO or device: something else in its place fails
// the change and is left alone. Only a writer of the folder could swap the
// checked file for a FIFO before the open, and O_NONBLOCK keeps even that open
// from waiting.
LONG OpenLockFile(const std::string& path, const struct stat* store, FileDescriptor& lock) {
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  lock.Reset(open(path.c_str(), kFlags | O_CREAT | O_EXCL, LockModeFor(store)));
  if (lock.get() < 0 && errno == EEXIST) {
    struct stat existing;
    if (lstat(path.c_str(), &existing) != 0) return AccessErrorOr(ERROR_LOCK_FAILED);
    if (!S_ISREG(existing.st_mode)) return ERROR_LOCK_FAILED;
    lock.Reset(open(path.c_str(), kFlags));
  }
  if (lock.get() < 0) return AccessErrorOr(ERROR_LOCK_FAILED);
  struct stat info;
  if (fstat(lock.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ERROR_LOCK_FAILED;
  TightenLockFile(lock.get(), info, store);
  return ERROR_SUCCESS;
}

// Every writer locks the same file beside the store. The store file itself
// would not do: a writer that waited for it would hold a lock on the file
// that the writer before it has just replaced. The wait is bounded, so a
// holder that never lets go fails the change instead of blocking it for ever.
LONG LockStore(const StoreLocation& at, FileDescriptor& lock) {
  struct stat store;
  const bool has_store = stat(at.file.c_str(), &store) == 0;
  const std::string path = at.folder + "/." + at.name + ".lock";
  if (const LONG result = OpenLockFile(path, has_store ? &store : nullptr, lock);
      result != ERROR_SUCCESS) {
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  auto pause = std::chrono::milliseconds(1);
  while (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return ERROR_LOCK_FAILED;
    if (std::chrono::steady_clock::now() >= deadline) return ERROR_LOCK_FAILED;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLockPoll);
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

// A temporary of the store is named "." + the store's name + "." + six
// random characters + ".tmp".
std::string TemporaryPrefix(const StoreLocation& at) { return "." + at.name + "."; }

bool IsTemporaryName(const StoreLocation& at, std::string_view name) {
  const std::string prefix = TemporaryPrefix(at);
  return name.size() == prefix.size() + kTemporaryRandom + kTemporarySuffix.size() &&
         name.starts_with(prefix) && name.ends_with(kTemporarySuffix);
}

// Removes the temporaries that a writer killed while it held the lock left
// behind. It runs under the lock, when no writer is writing one; the minute
// spares a temporary of a writer that, against the rules, does not lock.
// Only regular files go: a link or FIFO under such a name is not ours.
void RemoveStaleTemporaries(const StoreLocation& at) {
  DIR* folder = opendir(at.folder.c_str());
  if (folder == nullptr) return;
  const int fd = dirfd(folder);
  const time_t stale_before = time(nullptr) - kStaleTemporaryAge;
  while (const struct dirent* entry = readdir(folder)) {
    if (!IsTemporaryName(at, entry->d_name)) continue;
    struct stat info;
    if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_mtime < stale_before) {
      unlinkat(fd, entry->d_name, 0);
    }
  }
  closedir(folder);
}

// Writes the text beside the store, flushes it and renames it over the
// store. The new file keeps the old one's permissions (and owner, when root
// rewrites it), so a rewrite changes nobody's access.
LONG ReplaceFile(const StoreLocation& at, std::string_view text) {
  struct stat old;
  const bool had_file = stat(at.file.c_str(), &old) == 0;
  std::string temporary = at.folder + "/" + TemporaryPrefix(at) +
                          std::string(kTemporaryRandom, 'X') + std::string(kTemporarySuffix);
  // mkostemps adds O_CREAT | O_EXCL: a name already taken, by whatever, is
  // passed over and left alone.
  FileDescriptor file(mkostemps(temporary.data(), static_cast<int>(kTemporarySuffix.size()),
                                O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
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
    if (!bytes) {
      *content = Content();
      return ERROR_SUCCESS;
    }
    // A store cut off, or with lines that mean nothing, may have lost just the
    // value that mattered; what is left of it must not pass for the settings.
    const ParseResult parsed = Parse(*bytes);
    if (!parsed.complete()) return ERROR_BADDB;
    *content = parsed.document.Meaning();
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
    RemoveStaleTemporaries(at);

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
