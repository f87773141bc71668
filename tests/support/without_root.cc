/*
 * Runs the check in place for an ordinary user, or in a forked child that drops root and returns
 * the verdict as its exit status.
 */
#include "support/without_root.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvamail::testing {

bool HoldsWithoutRoot(const std::function<bool()>& check) {
  if (geteuid() != 0) return check();
  const pid_t child = fork();
  if (child == 0) {
    // Groups change before the user, since setuid takes away the right to change them. _exit skips
    // the exit handlers inherited from the parent.
    _exit(setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0 && check() ? 0
                                                                                            : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace orvamail::testing
