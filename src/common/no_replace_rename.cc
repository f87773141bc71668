#include "common/no_replace_rename.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace orvamail::internal {
namespace {

int ErrorOf(int result) { return result == 0 ? 0 : errno; }

// Linux answers EINVAL for flags a file system does not take (network
// shares through FUSE, NFS, SMB), ENOSYS before renameat2 existed.
bool RenameFlagsUnsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// EPERM is link(2)'s word for a file system without hard links (SMB through
// FUSE); EIO and the like are real failures and are reported as such.
bool HardLinksUnsupported(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

const RenameSteps kSystemSteps = {
    [](const char* from, const char* to) {
      return ErrorOf(::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
    },
    [](const char* from, const char* to) { return ErrorOf(::link(from, to)); },
    [](const char* path) { return ErrorOf(::unlink(path)); },
    [](const char* path) {
      struct stat info {};
      return ErrorOf(::lstat(path, &info));
    },
    [](const char* from, const char* to) { return ErrorOf(::rename(from, to)); },
};

}  // namespace

const RenameSteps& SystemRenameSteps() { return kSystemSteps; }

int RenameNoReplace(const RenameSteps& steps, const char* from, const char* to) {
  // The file system checks and renames in one step.
  int error = steps.rename_no_replace(from, to);
  if (error == 0 || !RenameFlagsUnsupported(error)) return error;

  // A hard link appears whole or not at all and is refused when the name is
  // taken; until the unlink the file merely has two names, the old one a
  // name the mail server ignores. A file that cannot lose its old name
  // loses the new one again, so it keeps exactly one.
  error = steps.link(from, to);
  if (error == 0) {
    error = steps.unlink(from);
    if (error != 0) steps.unlink(to);
    return error;
  }
  if (!HardLinksUnsupported(error)) return error;

  // Without hard links the check and the rename are two steps, and a name
  // made between them would be replaced. That cannot happen to the names
  // given here: each holds a fresh random GUID, which no other writer can
  // choose, and whatever is already in the way (a planted file, an earlier
  // message) is there before the check and found by it.
  error = steps.exists(to);
  if (error == 0) return EEXIST;
  if (error != ENOENT) return error;
  return steps.rename(from, to);
}

bool DirectoryFlushUnsupported(int error) {
  // EINVAL is fsync(2)'s word for a file that cannot be flushed; network
  // file systems whose server applies directory changes itself answer so.
  return error == EINVAL || error == EOPNOTSUPP || error == ENOTSUP;
}

}  // namespace orvamail::internal
