// The library-wide counts that decide whether the server may be unloaded:
// live objects, outstanding server locks, and references handed out to the
// class object. Objects on different threads change them at once, so every
// change is atomic.
#ifndef ORVAMAIL_AUTOMATION_SERVER_COUNTS_H_
#define ORVAMAIL_AUTOMATION_SERVER_COUNTS_H_

#include "orvamail/olert/types.h"

namespace orvamail::automation {

void IncrementObjectCount();
void DecrementObjectCount();

// A lock taken through LockServer counts like a live object. Dropping a lock
// when none is outstanding changes nothing, so that an unbalanced unlock
// cannot let the library go while an object lives.
void TakeServerLock();
void DropServerLock();

// Both return the class object's new reference count.
ULONG AddClassObjectReference();
ULONG ReleaseClassObjectReference();

// True when no object lives, no lock is outstanding and no reference to the
// class object is held.
bool CanUnload();

// Counts one object for as long as it lives.
class ObjectCountHold final {
 public:
  ObjectCountHold() { IncrementObjectCount(); }
  ObjectCountHold(const ObjectCountHold&) = delete;
  ObjectCountHold& operator=(const ObjectCountHold&) = delete;
  ~ObjectCountHold() { DecrementObjectCount(); }
};

}  // namespace orvamail::automation

#endif  // ORVAMAIL_AUTOMATION_SERVER_COUNTS_H_
