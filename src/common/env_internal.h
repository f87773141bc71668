// What the POSIX and the Windows environments and the file layer share; used
// by env*.cc and file_system.cc only.
#ifndef ORVAMAIL_COMMON_ENV_INTERNAL_H_
#define ORVAMAIL_COMMON_ENV_INTERNAL_H_

#include <new>
#include <string>

#include "orvamail/olert/types.h"

namespace orvamail::internal {

// The system calls read a path up to its first NUL, so "a.eml\0.txt" would
// reach a.eml. A path that holds one names no file at all.
inline bool HoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// The id of the running process, which keeps temporary names of two
// processes apart.
unsigned long CurrentProcessId();

// A new GUID from the automation runtime; throws Error when it has none.
GUID SystemGuid();

// The one object of type T, built in static storage on first use and never
// destroyed, so it serves until the process ends, also from other objects'
// destructors, and leaves no heap block behind when the library is unloaded.
template <class T>
T& NeverDestroyed() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* const object = new (storage) T;
  return *object;
}

}  // namespace orvamail::internal

#endif  // ORVAMAIL_COMMON_ENV_INTERNAL_H_
