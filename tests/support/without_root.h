// Checks that must hold for a user who is not root, who may not read or
// write every file.
#ifndef ORVAMAIL_TESTS_SUPPORT_WITHOUT_ROOT_H_
#define ORVAMAIL_TESTS_SUPPORT_WITHOUT_ROOT_H_

#include <functional>

namespace orvamail::testing {

// Runs `check` without the rights of root: directly for another user, and
// as root in a child process that has become user and group 65534 (the
// folders it needs must let that user in).
bool HoldsWithoutRoot(const std::function<bool()>& check);

}  // namespace orvamail::testing

#endif  // ORVAMAIL_TESTS_SUPPORT_WITHOUT_ROOT_H_
