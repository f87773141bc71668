#include "automation/server_counts.h"

#include <atomic>

namespace orvamail::automation {
namespace {

std::atomic<LONG> object_count{0};
std::atomic<ULONG> class_object_references{0};

}  // namespace

void IncrementObjectCount() { ++object_count; }
void DecrementObjectCount() { --object_count; }

ULONG AddClassObjectReference() { return ++class_object_references; }
ULONG ReleaseClassObjectReference() { return --class_object_references; }

bool CanUnload() { return object_count == 0 && class_object_references == 0; }

}  // namespace orvamail::automation
