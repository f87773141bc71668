#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "common/env.h"
#include "common/env_internal.h"
#include "common/no_replace_rename.h"

namespace orvamail {
namespace {

using internal::HoldsNul;

int ErrorOf(int result) { return result == 0 ? 0 : errno; }

int OpenRetrying(const std::string& path, int flags, mode_t mode, Env::File& file) {
  if (HoldsNul(path)) return ENOENT;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  file = fd;
  return fd < 0 ? errno : 0;
}

bool StatOf(const std::string& path, struct stat& info) {
  return !path.empty() && !HoldsNul(path) && stat(path.c_str(), &info) == 0;
}

class PosixEnv final : public Env {
 public:
  // Files flushed at once join the file system's commits: on ext4 on a
  // virtual disk 128 at once queue 10,000 files a quarter faster than 32.
  static constexpr size_t kWorkThreads = 128;
  static constexpr size_t kMostFilesAtOnce = 16384;

  Kind KindOf(const std::string& path) override {
    struct stat info {};
    if (!StatOf(path, info)) return Kind::kMissing;
    if (S_ISDIR(info.st_mode)) return Kind::kDirectory;
    return S_ISREG(info.st_mode) ? Kind::kRegularFile : Kind::kOther;
  }

  int FileSize(const std::string& path, uint64_t& size) override {
    struct stat info {};
    if (!StatOf(path, info)) return path.empty() || HoldsNul(path) ? ENOENT : errno;
    size = static_cast<uint64_t>(info.st_size);
    return 0;
  }

  // O_EXCL fails on a symbolic link as on any other name in the way, so
  // nothing someone else put there is followed or opened; O_NONBLOCK keeps
  // the open from ever waiting.
  int Create(const std::string& path, Readers readers, File& file) override {
    const mode_t mode = readers == Readers::kEveryone ? 0644 : 0640;
    return OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, mode, file);
  }

  // O_TMPFILE, named by LinkUnnamed. A folder whose file system refuses it is
  // remembered, so it is asked once.
  int CreateUnnamed(const std::string& directory, Readers readers, File& file) override {
    if (HoldsNul(directory) || !ProcessFilesVisible() || !MayHoldUnnamedFiles(directory)) {
      return kNoUnnamedFiles;
    }
    const mode_t mode = readers == Readers::kEveryone ? 0644 : 0640;
    const int error = OpenRetrying(directory, O_WRONLY | O_TMPFILE, mode, file);
    if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
      const std::lock_guard<std::mutex> lock(folders_mutex_);
      folders_without_unnamed_files_.insert(directory);
      return kNoUnnamedFiles;
    }
    return error;
  }

  // Through the descriptor itself where the kernel lets whoever opened the
  // file name it so (Linux 6.10 on, or a privilege), which spares a walk
  // through /proc; the first refusal, an ENOENT where the /proc name then
  // works, is remembered.
  int LinkUnnamed(File file, const std::string& path) override {
    if (HoldsNul(path)) return ENOENT;
    if (links_by_descriptor_.load(std::memory_order_relaxed)) {
      if (linkat(static_cast<int>(file), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
      if (errno != ENOENT) return errno;
      const int error = LinkThroughProcessFiles(file, path);
      if (error == 0) links_by_descriptor_.store(false, std::memory_order_relaxed);
      return error;
    }
    return LinkThroughProcessFiles(file, path);
  }

  int OpenForReading(const std::string& path, File& file) override {
    if (const int error = OpenRetrying(path, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0, file)) {
      return error;
    }
    struct stat info {};
    if (fstat(static_cast<int>(file), &info) == 0 && S_ISREG(info.st_mode)) return 0;
    Close(file);
    file = kNoFile;
    return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  }

  int SizeOf(File file, uint64_t& size) override {
    struct stat info {};
    if (fstat(static_cast<int>(file), &info) != 0) return errno;
    size = static_cast<uint64_t>(info.st_size);
    return 0;
  }

  int Read(File file, char* data, size_t size, size_t& done) override {
    ssize_t got;
    do {
      got = ::read(static_cast<int>(file), data, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return errno;
    done = static_cast<size_t>(got);
    return 0;
  }

  int Write(File file, const char* data, size_t size, size_t& done) override {
    ssize_t written;
    do {
      written = ::write(static_cast<int>(file), data, size);
    } while (written < 0 && errno == EINTR);
    if (written < 0) return errno;
    if (written == 0) return EIO;
    done = static_cast<size_t>(written);
    return 0;
  }

  int Sync(File file) override { return ErrorOf(fdatasync(static_cast<int>(file))); }
  // The calling thread works too, so one call takes no thread; a thread
  // that cannot be started leaves its share to those that run.
  void RunEach(size_t count, const std::function<void(size_t)>& work) override {
    std::atomic<size_t> next{0};
    const auto run = [&] {
      for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i);
    };
    std::vector<std::thread> helpers;
    try {
      while (helpers.size() + 1 < std::min(count, kWorkThreads)) helpers.emplace_back(run);
    } catch (const std::system_error&) {
    }
    run();
    for (std::thread& helper : helpers) helper.join();
  }
  // A sixteenth of the soft open-file limit, never raised here, so that
  // several sends of the process hold their files at once beside the rest.
  size_t FilesAtOnce() override {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) return kFilesAtOnce;
    const rlim_t share = files.rlim_cur == RLIM_INFINITY ? kMostFilesAtOnce : files.rlim_cur / 16;
    return static_cast<size_t>(std::clamp<rlim_t>(share, kFilesAtOnce, kMostFilesAtOnce));
  }
  int Close(File file) override { return ErrorOf(::close(static_cast<int>(file))); }

  int Rename(const std::string& from, const std::string& to) override {
    if (HoldsNul(from) || HoldsNul(to)) return ENOENT;
    return ErrorOf(::rename(from.c_str(), to.c_str()));
  }

  int RenameNoReplace(const std::string& from, const std::string& to) override {
    if (HoldsNul(from) || HoldsNul(to)) return ENOENT;
    return internal::RenameNoReplace(internal::SystemRenameSteps(), from.c_str(), to.c_str());
  }

  int Remove(const std::string& path) override {
    if (HoldsNul(path) || ::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
    return errno;
  }

  int MakeDirectory(const std::string& path) override {
    if (HoldsNul(path)) return ENOENT;
    return ErrorOf(::mkdir(path.c_str(), 0777));
  }

  int SyncDirectory(const std::string& path) override {
    File directory = kNoFile;
    if (const int error = OpenDirectory(path, directory)) return error;
    const int error = SyncOpenDirectory(directory);
    ::close(static_cast<int>(directory));
    return error;
  }

  int OpenDirectory(const std::string& path, File& directory) override {
    return OpenRetrying(path.empty() ? "." : path, O_RDONLY | O_DIRECTORY, 0, directory);
  }

  int SyncOpenDirectory(File directory) override {
    const int error = ErrorOf(fsync(static_cast<int>(directory)));
    // Nothing more can be asked of a file system that cannot flush a
    // directory; over a network share its server applies the change itself.
    return internal::DirectoryFlushUnsupported(error) ? 0 : error;
  }

  timespec Now() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
  }

  GUID NewGuid() override { return internal::SystemGuid(); }

 private:
  // Without /proc an unnamed file could never be given its name.
  static bool ProcessFilesVisible() {
    static const bool visible = ::access("/proc/self/fd", X_OK) == 0;
    return visible;
  }

  static int LinkThroughProcessFiles(File file, const std::string& path) {
    char name[48];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", static_cast<int>(file));
    return ErrorOf(linkat(AT_FDCWD, name, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW));
  }

  bool MayHoldUnnamedFiles(const std::string& directory) {
    const std::lock_guard<std::mutex> lock(folders_mutex_);
    return folders_without_unnamed_files_.count(directory) == 0;
  }

  std::atomic<bool> links_by_descriptor_{true};
  std::mutex folders_mutex_;
  std::set<std::string> folders_without_unnamed_files_;
};

}  // namespace

Env& Env::Default() { return internal::NeverDestroyed<PosixEnv>(); }

std::string Env::ErrorText(int error) { return std::strerror(error); }

bool Env::MeansNameTaken(int error) { return error == EEXIST; }

namespace {

// The id is asked for on every temporary name; it changes only in the child
// of a fork, which forgets it.
std::atomic<pid_t> g_process_id{0};

void ForgetProcessId() { g_process_id.store(0, std::memory_order_relaxed); }

}  // namespace

unsigned long internal::CurrentProcessId() {
  static const bool forgotten_on_fork = pthread_atfork(nullptr, nullptr, ForgetProcessId) == 0;
  pid_t id = g_process_id.load(std::memory_order_relaxed);
  if (id == 0 || !forgotten_on_fork) {
    id = getpid();
    if (forgotten_on_fork) g_process_id.store(id, std::memory_order_relaxed);
  }
  return static_cast<unsigned long>(id);
}

LocalTime ToLocalTime(const timespec& instant) {
  const time_t seconds = instant.tv_sec;
  tm parts{};
  localtime_r(&seconds, &parts);
  LocalTime local;
  local.year = parts.tm_year + 1900;
  local.month = parts.tm_mon + 1;
  local.day = parts.tm_mday;
  local.hour = parts.tm_hour;
  local.minute = parts.tm_min;
  local.second = parts.tm_sec;
  local.weekday = parts.tm_wday;
  local.nanosecond = instant.tv_nsec;
  local.utc_offset = parts.tm_gmtoff;
  local.unix_seconds = instant.tv_sec;
  return local;
}

}  // namespace orvamail
