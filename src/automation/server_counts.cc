/*
 * Keeps three atomic counters with static storage that are changed without a lock; CanUnload
 * compares them with zero one after another.
 */
#include "automation/server_counts.h"

#include <atomic>

namespace orvamail::automation {
namespace {

std::atomic<LONG> object_count{0};
std::atomic<LONG> server_locks{0};
std::atomic<ULONG> class_object_references{0};

}  // namespace

void IncrementObjectCount() { ++object_count; }
void DecrementObjectCount() { --object_count; }

void TakeServerLock() { ++server_locks; }

void DropServerLock() {
  // A failed exchange reloads `held`, so zero is tested again: two threads dropping one last lock
  // go from 1 to 0, not to -1.
  LONG held = server_locks.load();
  while (held > 0 && !server_locks.compare_exchange_weak(held, held - 1)) {
  }
}

ULONG AddClassObjectReference() { return ++class_object_references; }
ULONG ReleaseClassObjectReference() { return --class_object_references; }

bool CanUnload() { return object_count == 0 && server_locks == 0 && class_object_references == 0; }

}  // namespace orvamail::automation
