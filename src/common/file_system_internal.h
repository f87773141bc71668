// What the POSIX and the Windows halves of the file-system layer share; used
// by file_system*.cc only.
#ifndef ORVAMAIL_COMMON_FILE_SYSTEM_INTERNAL_H_
#define ORVAMAIL_COMMON_FILE_SYSTEM_INTERNAL_H_

#include <string>

namespace orvamail::fs::internal {

// The system calls read a path up to its first NUL, so "a.eml\0.txt" would
// reach a.eml. A path that holds one names no file at all.
inline bool HoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// The id of the running process, which keeps temporary names of two
// processes apart.
unsigned long CurrentProcessId();

// ".<name>.<unique>.tmp" in the folder of `path`: unique per process and call.
std::string TemporaryPathFor(const std::string& path);

}  // namespace orvamail::fs::internal

#endif  // ORVAMAIL_COMMON_FILE_SYSTEM_INTERNAL_H_
