/*
 * Makes a uniquely named folder, fills it through Write and deletes it in the destructor, so the
 * paths Write returns are good only while the object lives.
 */
#include "tools/temp_folder.h"

#include <fcntl.h>
#include <sysexits.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tools/exit_status.h"
#include "tools/input_files.h"

namespace orvamail::cli {

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/orvamail.XXXXXX";
  // mkdtemp replaces the X's in place, so on success pattern holds the real folder name.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw CommandError(EX_CANTCREAT,
                       "cannot make a temporary folder like " + pattern + ": " + ErrnoText());
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Write(const std::string& name, const std::string& content) const {
  const std::string path = path_ + "/" + name;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool written = fd >= 0;
  // write may take only part of the data: if 4 of 10 bytes go out, the next pass starts at offset
  // 4.
  for (size_t done = 0; written && done < content.size();) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  // Saved now because close may overwrite errno.
  const std::string why = written ? "" : ErrnoText();
  if (fd >= 0 && close(fd) != 0 && written) {
    throw CommandError(EX_CANTCREAT, "cannot write " + path + ": " + ErrnoText());
  }
  if (!written) throw CommandError(EX_CANTCREAT, "cannot write " + path + ": " + why);
  return path;
}

}  // namespace orvamail::cli
