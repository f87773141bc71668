// The rename that never replaces, on every POSIX file system a queue folder
// may live on, network shares included, and which failed directory flushes
// mean that the file system has none; used by the POSIX environment only.
#ifndef ORVAMAIL_COMMON_NO_REPLACE_RENAME_H_
#define ORVAMAIL_COMMON_NO_REPLACE_RENAME_H_

namespace orvamail::internal {

// The calls the rename may make, each returning 0 or the system's error
// number; tests replace them to fail a chosen step.
struct RenameSteps {
  int (*rename_no_replace)(const char* from, const char* to);  // renameat2, RENAME_NOREPLACE
  int (*link)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*exists)(const char* path);  // 0 when a name is there (lstat), ENOENT when none
  int (*rename)(const char* from, const char* to);
};

// The real system calls.
const RenameSteps& SystemRenameSteps();

// Gives `from` the name `to` unless something has that name: the strongest
// way the file system allows, falling back only when a way is unsupported,
// never on a failure such as EIO. Meant for names made of a fresh random
// GUID, which no other writer can choose. Returns 0, or the error number of
// the step that failed; `from` keeps its name then and `to` is as it was.
int RenameNoReplace(const RenameSteps& steps, const char* from, const char* to);

// Whether a directory flush failed only because the file system cannot flush
// directories.
bool DirectoryFlushUnsupported(int error);

}  // namespace orvamail::internal

#endif  // ORVAMAIL_COMMON_NO_REPLACE_RENAME_H_
