/*
 * Reads whole inputs through raw POSIX descriptors and turns failures into EX_NOINPUT errors. A
 * named file is opened, checked to be a regular one and closed by Descriptor on every way out,
 * while standard input is read directly and left open. Reasons come from errno, so ErrnoText has
 * to run before another call can change it.
 */
#include "tools/input_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/exit_status.h"

namespace orvamail::cli {
namespace {

// Closes the descriptor when it goes out of scope.
class Descriptor final {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    // The three standard descriptors are never closed here, even if one is handed in.
    if (fd_ > STDERR_FILENO) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

CommandError CannotRead(const std::string& what, const std::string& path, const std::string& why) {
  return CommandError(EX_NOINPUT, "cannot read " + what + " '" + path + "': " + why);
}

// Opens a regular file for reading; a directory or a device is refused
// before anything waits on it.
int OpenRegularFile(const std::string& path, const std::string& what) {
  // O_NONBLOCK keeps open from waiting for a writer when the path is a FIFO; the type check below
  // then refuses it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw CannotRead(what, path, ErrnoText());
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    // No Descriptor owns fd yet, so it is closed by hand before the throw.
    close(fd);
    throw CannotRead(what, path, "not a regular file");
  }
  return fd;
}

std::string ReadAll(int fd, const std::string& what, const std::string& path) {
  std::string content;
  if (!ReadToEnd(fd, content)) throw CannotRead(what, path, ErrnoText());
  return content;
}

}  // namespace

void StandardInputClaim::Claim(const std::string& option) {
  // An empty owner means unclaimed, so the option name passed in must not be empty. A second claim
  // by the same option is refused too.
  if (!owner_.empty()) {
    throw UsageError("standard input can feed only one option, and " + owner_ + " reads it");
  }
  owner_ = option;
}

std::string ReadInput(const std::string& path, const std::string& what) {
  if (path == "-") return ReadAll(STDIN_FILENO, what, "standard input");
  const Descriptor file(OpenRegularFile(path, what));
  return ReadAll(file.get(), what, path);
}

void RequireReadableFile(const std::string& path, const std::string& what) {
  const Descriptor file(OpenRegularFile(path, what));
}

bool ReadToEnd(int fd, std::string& content) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      // A signal that interrupts the read is no failure; the read is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // Content already in the string is kept, and after a failed read it holds whatever arrived
    // before.
    content.append(buffer, static_cast<size_t>(got));
  }
}

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace orvamail::cli
