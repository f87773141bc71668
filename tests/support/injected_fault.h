// The fault of an injected-fault sweep: it counts every call of a TestEnv by
// kind, and makes one chosen call fail with a chosen error number, recording
// what it struck. The Linux and the Windows sweeps share it.
#ifndef ORVAMAIL_TESTS_SUPPORT_INJECTED_FAULT_H_
#define ORVAMAIL_TESTS_SUPPORT_INJECTED_FAULT_H_

#include <array>
#include <cstddef>

#include "support/test_env.h"

namespace orvamail::testing {

inline constexpr size_t kPrimitiveKinds = kPrimitiveNames.size();
using CallCounts = std::array<int, kPrimitiveKinds>;

struct InjectedFault {
  CallCounts calls{};
  int failing_kind = -1;  // none
  int failing_call = 0;   // counted from 1
  int error = 0;
  bool fired = false;
  int folder_flushes_before_fault = 0;
  EnvCall struck{};

  // Ready for a send with the fault at `kind`'s `call`-th call.
  void Arm(int kind, int call, int error_number) {
    *this = InjectedFault{};
    failing_kind = kind;
    failing_call = call;
    error = error_number;
  }

  // Counts the call; the error number when it is the one to fail, else 0.
  int Count(const EnvCall& call) {
    const auto kind = static_cast<int>(call.primitive);
    const int count = ++calls[kind];
    if (kind != failing_kind || count != failing_call) return 0;
    fired = true;
    folder_flushes_before_fault = calls[static_cast<int>(Primitive::kSyncDirectory)] -
                                  (call.primitive == Primitive::kSyncDirectory ? 1 : 0);
    struck = call;
    return error;
  }

  // Whether the fault struck after the last folder flush of a clean send
  // that made `clean_calls`, or closed a file that was only read: faults a
  // send rightly survives.
  bool StruckAfterSuccess(const CallCounts& clean_calls) const {
    const int folder_flushes = clean_calls[static_cast<int>(Primitive::kSyncDirectory)];
    if (folder_flushes_before_fault == folder_flushes) return true;
    return struck.primitive == Primitive::kClose && struck.read_only;
  }
};

}  // namespace orvamail::testing

#endif  // ORVAMAIL_TESTS_SUPPORT_INJECTED_FAULT_H_
