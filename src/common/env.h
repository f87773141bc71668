// The environment a send runs in: the few primitives the system asks of the
// operating system (files, directories, the clock, new GUIDs), behind one
// interface with a POSIX and a Windows implementation. The algorithms built
// on them (file_system.h) are written once; a test hands a send its own
// environment, usually an EnvWrapper over the real one, to fix the clock and
// the GUIDs or to make chosen calls fail.
#ifndef ORVAMAIL_COMMON_ENV_H_
#define ORVAMAIL_COMMON_ENV_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "orvamail/olert/types.h"

namespace orvamail {

// A moment as local wall-clock time: in the time zone of the process (TZ) on
// POSIX, in the system's time zone on Windows.
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;   // 0 to 23
  int minute = 0;
  int second = 0;
  int weekday = 4;  // 0 is Sunday
  long nanosecond = 0;
  // Seconds east of UTC: tm_gmtoff on POSIX; on Windows the negated bias in
  // force that the system's time-zone information gives.
  long utc_offset = 0;
  int64_t unix_seconds = 0;
};

// The primitives. Each call that can fail returns the system's error number
// (errno on POSIX, GetLastError() on Windows), 0 on success; none throws
// unless it says so. A path that holds a NUL byte names no file: nothing
// exists under it and nothing can be made there.
class Env {
 public:
  // An open file; what the number means is the environment's own.
  using File = intptr_t;
  static constexpr File kNoFile = -1;

  enum class Kind { kMissing, kDirectory, kRegularFile, kOther };
  // Who besides the owner may read a new file: on POSIX kEveryone leaves the
  // mode to the umask, kOwnerAndGroup never gives "other" any bit.
  enum class Readers { kEveryone, kOwnerAndGroup };

  Env() = default;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  virtual ~Env() = default;

  // The real system's environment. It belongs to the system and must never
  // be deleted; it may be used from several threads at once.
  static Env& Default();

  // What the path names after following symbolic links. On POSIX FIFOs,
  // sockets and devices are kOther; on Windows anything that is neither a
  // directory nor a file on a disk is.
  virtual Kind KindOf(const std::string& path) = 0;
  // The size in bytes of the file the path names.
  virtual int FileSize(const std::string& path, uint64_t& size) = 0;

  // Creates a new file for writing, open for no other process where the
  // system can refuse others. Fails when anything exists under the name: a
  // file, a symbolic link (never followed), a FIFO or a device (never
  // opened).
  virtual int Create(const std::string& path, Readers readers, File& file) = 0;
  // Opens a regular file for reading without blocking on FIFOs or devices;
  // other processes may read it meanwhile but not write it.
  virtual int OpenForReading(const std::string& path, File& file) = 0;
  virtual int SizeOf(File file, uint64_t& size) = 0;
  // Reads or writes some bytes: `done` is 0 after a read at the end of the
  // file; a write of 0 bytes fails.
  virtual int Read(File file, char* data, size_t size, size_t& done) = 0;
  virtual int Write(File file, const char* data, size_t size, size_t& done) = 0;
  // Flushes the file's content to disk.
  virtual int Sync(File file) = 0;
  // Calls work(i) once for each i below `count`, returning when all calls
  // have: `work` throws nothing. This one calls them in turn; the POSIX
  // environment from several threads at once, so that the file system can
  // join the commits of the files they write and flush.
  virtual void RunEach(size_t count, const std::function<void(size_t)>& work);
  // How many files one caller may hold open at once: this many here; the
  // POSIX environment grants a share of the process's open-file limit.
  static constexpr size_t kFilesAtOnce = 256;
  virtual size_t FilesAtOnce();
  // Releases the file whatever the outcome.
  virtual int Close(File file) = 0;

  // Creates a file without a name in `directory`, for writing, which
  // LinkUnnamed names once it is written and flushed: no other process can
  // see it before, and a file that never gets its name leaves nothing.
  // Returns kNoUnnamedFiles where the environment or the folder's file
  // system makes none (this one, wrappers, shares, old kernels); the caller
  // then writes under a temporary name.
  virtual int CreateUnnamed(const std::string& directory, Readers readers, File& file);
  // Gives a file from CreateUnnamed the name `path`, failing when the name
  // exists (whatever it names: a symbolic link is never followed).
  virtual int LinkUnnamed(File file, const std::string& path);
  static constexpr int kNoUnnamedFiles = -1;

  // Renames, replacing a file of the new name.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Renames, failing when the new name exists; the old name stays then.
  // Where a file system has no such rename nor hard links (an SMB share),
  // POSIX checks the name first: `to` must hold a fresh random GUID.
  virtual int RenameNoReplace(const std::string& from, const std::string& to) = 0;
  // Deletes the file; 0 also when nothing had that name.
  virtual int Remove(const std::string& path) = 0;
  // Makes one directory, whose parent exists.
  virtual int MakeDirectory(const std::string& path) = 0;
  // Flushes a directory's entries to disk; 0 also where the file system
  // cannot flush directories and says so.
  virtual int SyncDirectory(const std::string& path) = 0;
  // Opens a directory to be flushed by SyncOpenDirectory as often as needed,
  // at one call each, and released by Close. This one opens nothing and
  // leaves `directory` kNoFile: the caller flushes by path (SyncDirectory).
  virtual int OpenDirectory(const std::string& path, File& directory);
  virtual int SyncOpenDirectory(File directory);

  // The current moment from the real-time clock.
  virtual timespec Now() = 0;
  // A new random (version 4) GUID. Throws Error when the system has none.
  virtual GUID NewGuid() = 0;

  // The system's text for one of its error numbers, in one line without a
  // full stop.
  static std::string ErrorText(int error);
  // Whether the error number says that something already has the name.
  static bool MeansNameTaken(int error);
};

// Forwards every call to another environment: a test overrides the calls it
// wants to fix or fail.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}

  Env& target() const { return target_; }

  Kind KindOf(const std::string& path) override { return target_.KindOf(path); }
  int FileSize(const std::string& path, uint64_t& size) override {
    return target_.FileSize(path, size);
  }
  int Create(const std::string& path, Readers readers, File& file) override {
    return target_.Create(path, readers, file);
  }
  int OpenForReading(const std::string& path, File& file) override {
    return target_.OpenForReading(path, file);
  }
  int SizeOf(File file, uint64_t& size) override { return target_.SizeOf(file, size); }
  int Read(File file, char* data, size_t size, size_t& done) override {
    return target_.Read(file, data, size, done);
  }
  int Write(File file, const char* data, size_t size, size_t& done) override {
    return target_.Write(file, data, size, done);
  }
  int Sync(File file) override { return target_.Sync(file); }
  int Close(File file) override { return target_.Close(file); }
  int Rename(const std::string& from, const std::string& to) override {
    return target_.Rename(from, to);
  }
  int RenameNoReplace(const std::string& from, const std::string& to) override {
    return target_.RenameNoReplace(from, to);
  }
  int Remove(const std::string& path) override { return target_.Remove(path); }
  int MakeDirectory(const std::string& path) override { return target_.MakeDirectory(path); }
  int SyncDirectory(const std::string& path) override { return target_.SyncDirectory(path); }
  int OpenDirectory(const std::string& path, File& directory) override {
    return target_.OpenDirectory(path, directory);
  }
  int SyncOpenDirectory(File directory) override { return target_.SyncOpenDirectory(directory); }
  timespec Now() override { return target_.Now(); }
  GUID NewGuid() override { return target_.NewGuid(); }

 private:
  Env& target_;
};

// The environment's current moment, broken down in local time.
LocalTime CurrentLocalTime(Env& env);
// `instant` in local time. On Windows the bias in force now applies to every
// instant, as it does to the system's own local clock.
LocalTime ToLocalTime(const timespec& instant);

}  // namespace orvamail

#endif  // ORVAMAIL_COMMON_ENV_H_
