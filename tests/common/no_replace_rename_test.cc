// The no-replace rename with each of its steps made to fail as the file
// systems of network shares fail them, on real files.
#include "common/no_replace_rename.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/file_system.h"  // FileNameOf
#include "support/temp_dir.h"

namespace orvamail::internal {
namespace {

using orvamail::testing::ListDirectory;
using orvamail::testing::ReadFileOrFail;
using orvamail::testing::TempDir;

// The lambdas in kInjecting capture nothing, so what they record and what they inject has to live
// in globals. Each case clears this list before it renames.
std::vector<std::string> g_steps;     // the steps taken, in order
// A step without an entry makes the real system call, so a case names just the steps that are to
// fail.
std::map<std::string, int> g_errors;  // a step's injected error number

// Records the step; its injected error, or -1 to make the real call.
int Injected(const std::string& step) {
  // The step is recorded before its error is looked up, so a step made to fail still shows in the
  // list.
  g_steps.emplace_back(step);
  const auto error = g_errors.find(step);
  // Zero means success and error numbers are positive, which leaves -1 free to mean that nothing
  // is injected.
  return error == g_errors.end() ? -1 : error->second;
}

const RenameSteps kInjecting = {
    [](const char* from, const char* to) {
      const int error = Injected("renameat2");
      return error >= 0 ? error : SystemRenameSteps().rename_no_replace(from, to);
    },
    [](const char* from, const char* to) {
      const int error = Injected("link");
      return error >= 0 ? error : SystemRenameSteps().link(from, to);
    },
    [](const char* path) {
      // The file's name is part of this step, since two files may be removed: a case can fail
      // "unlink id" while "unlink id.mbx", which takes the new link back, is carried out for real.
      const int error = Injected("unlink " + std::string(fs::FileNameOf(path)));
      return error >= 0 ? error : SystemRenameSteps().unlink(path);
    },
    [](const char* path) {
      const int error = Injected("exists");
      return error >= 0 ? error : SystemRenameSteps().exists(path);
    },
    [](const char* from, const char* to) {
      const int error = Injected("rename");
      return error >= 0 ? error : SystemRenameSteps().rename(from, to);
    },
};

using Steps = std::vector<std::string>;

// EINVAL, ENOSYS and EOPNOTSUPP from renameat2 lead on to a hard link; EPERM, EOPNOTSUPP and
// ENOSYS from the link lead on to a check and a plain rename. EIO at any step and EEXIST end the
// attempt and are returned as they are.
TEST(NoReplaceRenameTest, FallsBackOnlyWhereAStepIsUnsupported) {
  const Steps kLink = {"renameat2", "link", "unlink id"};
  // A plain rename replaces a file that has the new name, so the check has to come before it.
  const Steps kChecked = {"renameat2", "link", "exists", "rename"};
  const struct {
    const char* name;
    std::map<std::string, int> errors;
    bool taken;  // whether a file already has the new name
    int error;
    Steps steps;
  } kCases[] = {
      {"renameat2", {}, false, 0, {"renameat2"}},
      {"renameat2 refuses a taken name", {}, true, EEXIST, {"renameat2"}},
      {"renameat2 fails", {{"renameat2", EIO}}, false, EIO, {"renameat2"}},
      {"flags unsupported: EINVAL", {{"renameat2", EINVAL}}, false, 0, kLink},
      {"flags unsupported: ENOSYS", {{"renameat2", ENOSYS}}, false, 0, kLink},
      {"flags unsupported: EOPNOTSUPP", {{"renameat2", EOPNOTSUPP}}, false, 0, kLink},
      {"the link refuses a taken name",
       {{"renameat2", EINVAL}},
       true,
       EEXIST,
       {"renameat2", "link"}},
      {"the link fails", {{"renameat2", EINVAL}, {"link", EIO}}, false, EIO, {"renameat2", "link"}},
      {"the old name cannot go",
       {{"renameat2", EINVAL}, {"unlink id", EIO}},
       false,
       EIO,
       {"renameat2", "link", "unlink id", "unlink id.mbx"}},
      {"no hard links: EPERM", {{"renameat2", EINVAL}, {"link", EPERM}}, false, 0, kChecked},
      {"no hard links: EOPNOTSUPP",
       {{"renameat2", EINVAL}, {"link", EOPNOTSUPP}},
       false,
       0,
       kChecked},
      {"no hard links: ENOSYS", {{"renameat2", EINVAL}, {"link", ENOSYS}}, false, 0, kChecked},
      {"the check finds a taken name",
       {{"renameat2", EINVAL}, {"link", EPERM}},
       true,
       EEXIST,
       {"renameat2", "link", "exists"}},
      {"the check fails",
       {{"renameat2", EINVAL}, {"link", EPERM}, {"exists", EACCES}},
       false,
       EACCES,
       {"renameat2", "link", "exists"}},
      {"the checked rename fails",
       {{"renameat2", EINVAL}, {"link", EPERM}, {"rename", EIO}},
       false,
       EIO,
       kChecked},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string from = dir.Write("id", "message");
    if (c.taken) dir.Write("id.mbx", "queued earlier");
    g_steps.clear();
    // The assignment replaces the whole map, so no error of the case before stays in force.
    g_errors = c.errors;
    const int error = RenameNoReplace(kInjecting, from.c_str(), dir.Path("id.mbx").c_str());
    EXPECT_EQ(error, c.error) << std::strerror(error);
    EXPECT_EQ(g_steps, c.steps);
    if (error == 0) {
      EXPECT_EQ(ListDirectory(dir.path()), Steps{"id.mbx"});
      EXPECT_EQ(ReadFileOrFail(dir.Path("id.mbx")), "message");
    } else {
      // A failure must leave the message under its old name. In "the old name cannot go" the link
      // has already made id.mbx, so the directory holds "id" alone just because that link was
      // removed again.
      EXPECT_EQ(ReadFileOrFail(from), "message");
      const Steps left = c.taken ? Steps{"id", "id.mbx"} : Steps{"id"};
      EXPECT_EQ(ListDirectory(dir.path()), left);
      // Here the new name belonged to another file, whose contents must not have been touched.
      if (c.taken) {
        EXPECT_EQ(ReadFileOrFail(dir.Path("id.mbx")), "queued earlier");
      }
    }
  }
}

}  // namespace
}  // namespace orvamail::internal
