/*
 * Runs the file helpers on real temporary directories and checks both the outcome and what the
 * directory lists afterwards, since a leftover temporary is as much a failure here as wrong
 * content. Errors that a disk does not give on demand come from a TestEnv, whose fault hook sees a
 * primitive call and its path and returns 0 to let it pass or an errno to fail it. Where an
 * exception is expected in a try block, ADD_FAILURE follows the call, so that a silent success is
 * reported too. Tests that create files do so in a TempDir of their own and share only the default
 * environment.
 */
#include "common/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/error.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace orvamail::fs {
namespace {

using orvamail::testing::ListDirectory;
using orvamail::testing::ReadFileOrFail;
using orvamail::testing::TempDir;

Env& env = Env::Default();

// A FIFO, a device and an empty path are neither an error nor a regular file: the question is
// simply answered with false.
TEST(FileSystemTest, ClassifiesPaths) {
  TempDir dir;
  const std::string file = dir.Write("f", "x");
  mkfifo(dir.Path("fifo").c_str(), 0600);
  EXPECT_TRUE(IsRegularFile(env, file));
  EXPECT_FALSE(IsDirectory(env, file));
  EXPECT_TRUE(IsDirectory(env, dir.path()));
  EXPECT_FALSE(IsRegularFile(env, dir.path()));
  EXPECT_FALSE(IsRegularFile(env, dir.Path("fifo")));
  EXPECT_FALSE(IsRegularFile(env, "/dev/null"));
  EXPECT_FALSE(IsRegularFile(env, ""));
}

// The process id in a temporary name is remembered, and a forked child
// names its temporaries by its own id, not its parent's.
TEST(FileSystemTest, TemporaryNamesCarryTheIdOfTheProcessThatMakesThem) {
  // Passes Create on to the wrapped environment and keeps the path it was given, which for an
  // atomic write is the temporary name rather than the final one. The caller of WriteFileAtomic
  // has no other way to see that name, as it is gone once the write returns.
  struct Recording final : EnvWrapper {
    using EnvWrapper::EnvWrapper;
    int Create(const std::string& path, Readers readers, File& file) override {
      created = path;
      return EnvWrapper::Create(path, readers, file);
    }
    std::string created;
  };
  TempDir dir;
  const auto named_by_own_id = [&](const std::string& name) {
    Recording recording(env);
    WriteFileAtomic(recording, dir.Path(name), "x");
    char id[32];
    // The id is looked for in lower-case hex between two dots, so process 4660 must show as
    // ".1234.". The dots keep it from matching inside a longer number. Sixteen digits, two dots
    // and the ending null fit easily in 32 bytes.
    std::snprintf(id, sizeof id, ".%lx.", static_cast<unsigned long>(getpid()));
    return recording.created.find(id) != std::string::npos;
  };
  // Both calls must come before the fork: the first makes the process remember its id and the
  // second uses what was remembered, so the child starts out with its parent's id in memory.
  EXPECT_TRUE(named_by_own_id("first"));
  EXPECT_TRUE(named_by_own_id("second"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit status, because a failed expectation in its copy of the
  // test would not reach the parent. _exit skips destructors and exit handlers, so the child
  // neither unwinds this test nor goes on with the rest of the run.
  if (child == 0) _exit(named_by_own_id("child") ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Only "/" separates. Backslashes and colons are ordinary characters of a name, so
// "/var/mail/a:b\c.txt" gives "a:b\c.txt", and a path without a slash is returned whole.
TEST(FileSystemTest, FileNameIsTheTextAfterTheLastSlash) {
  const struct {
    const char* path;
    const char* name;
  } kCases[] = {
      {"/var/mail/files/report.pdf", "report.pdf"},
      {"report.pdf", "report.pdf"},
      {"files/report.pdf", "report.pdf"},
      {"C:\\docs\\report.pdf", "C:\\docs\\report.pdf"},
      {"C:report.pdf", "C:report.pdf"},
      {"/var/mail/a:b\\c.txt", "a:b\\c.txt"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.name, FileNameOf(c.path));
  }
}

TEST(FileSystemTest, ForceDirectoriesMakesParents) {
  TempDir dir;
  EXPECT_TRUE(ForceDirectories(env, dir.Path("a/b/c/")));
  EXPECT_TRUE(IsDirectory(env, dir.Path("a/b/c")));
  // Directories that already exist count as success, with or without a slash at the end. An empty
  // path, or a regular file where a parent folder is needed, gives false instead of an exception.
  EXPECT_TRUE(ForceDirectories(env, dir.Path("a/b/c")));
  EXPECT_FALSE(ForceDirectories(env, ""));
  EXPECT_FALSE(ForceDirectories(env, dir.Write("file", "") + "/sub"));
}

TEST(FileSystemTest, ReadFileRefusesWhatIsNotARegularFile) {
  TempDir dir;
  // The length is passed because a plain literal would end at the null; the byte after it must
  // come back as well.
  EXPECT_EQ(ReadFile(env, dir.Write("f", std::string("a\0b", 3))), std::string("a\0b", 3));
  mkfifo(dir.Path("fifo").c_str(), 0600);
  // Opening a FIFO that has no writer normally blocks, and /dev/zero never ends, so a ReadFile
  // that did not turn these down would hang the test instead of failing it.
  const struct {
    std::string path;
    const char* reason;
  } kCases[] = {
      {dir.Path("missing"), "No such file or directory"},
      {dir.Path("fifo"), "Invalid argument"},
      {"/dev/zero", "Invalid argument"},
      {dir.path(), "Is a directory"},
  };
  for (const auto& c : kCases) {
    try {
      ReadFile(env, c.path);
      ADD_FAILURE() << c.path;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file " + c.path + ": " + c.reason);
    }
  }
}

TEST(FileSystemTest, AtomicWriteLeavesOnlyTheFinalName) {
  TempDir dir;
  WriteFileAtomic(env, dir.Path("a.mail"), "one");
  WriteFileAtomic(env, dir.Path("a.mail"), "two");
  EXPECT_EQ(ReadFileOrFail(dir.Path("a.mail")), "two");
  // The default mode has just replaced "one" with "two"; kNoReplace must throw on the same name
  // and leave "two" in place.
  EXPECT_THROW(WriteFileAtomic(env, dir.Path("a.mail"), "three", Publish::kNoReplace), Error);
  EXPECT_EQ(ReadFileOrFail(dir.Path("a.mail")), "two");
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"a.mail"});
  // A replacement that cannot be renamed into place leaves no temporary.
  dir.Write("b.mail/inside", "");
  // b.mail is a folder with a file in it, so the temporary can be written and only the last step,
  // the rename, fails. The message starts with the temporary's own path, which is the final name
  // between two dots: ".b.mail.".
  try {
    WriteFileAtomic(env, dir.Path("b.mail"), "four");
    ADD_FAILURE() << "replaced a folder";
  } catch (const FileError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Cannot rename file " + dir.Path(".b.mail.")))
        << e.what();
  }
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"a.mail", "b.mail"}));
}

TEST(FileSystemTest, FailedWritesLeaveNothingBehind) {
  TempDir dir;
  const std::string source = dir.Write("src/raw", "data");
  const std::string out = dir.Path("out/");
  ForceDirectories(env, out);
  // A full share whose server, as an SMB server does, refuses to delete a
  // file while it is open.
  std::map<std::string, int> open;
  testing::TestEnv full_disk;
  // The map counts the handles open on a path, and removal answers EBUSY while the count is above
  // 0. A helper that removes its temporary before closing it therefore leaves it behind: create
  // makes the count 1, the write fails with ENOSPC, and only a close that brings the count back to
  // 0 lets the removal through.
  full_disk.fault = [&open](const testing::EnvCall& call) {
    switch (call.primitive) {
      case testing::Primitive::kCreate:
      case testing::Primitive::kOpenForReading:
        ++open[call.path];
        return 0;
      case testing::Primitive::kClose:
        --open[call.path];
        return 0;
      case testing::Primitive::kRemove:
        return open[call.path] > 0 ? EBUSY : 0;
      case testing::Primitive::kWrite:
        return ENOSPC;
      default:
        return 0;
    }
  };
  // Each way of writing gets names of its own in the same folder, so that one listing after the
  // loop finds what any of them left.
  const std::function<void()> kWrites[] = {
      [&] { WriteFileAtomic(full_disk, out + "a", "x"); },
      [&] { CopyFileAtomic(full_disk, source, out + "b"); },
      [&] { RenamedLater(full_disk, out + "c", out + "c.mbx", false).Copy(source); },
      [&] { WriteFileDurable(full_disk, out + "d", "x"); },
      [&] {
        WriteFilesAtomic(full_disk, {{out + "e", "x"}, {out + "f", "y"}}, Publish::kReplace,
                         [](size_t) {});
      },
  };
  for (const auto& write : kWrites) {
    try {
      write();
      ADD_FAILURE() << "write succeeded";
    } catch (const FileError& e) {
      EXPECT_STREQ(e.what(), "Stream write error: No space left on device");
      EXPECT_EQ(e.system_error(), ENOSPC);
    }
  }
  EXPECT_EQ(ListDirectory(out), std::vector<std::string>{});
}

// More files than one batch holds, flushed at once by the system's
// environment: each whole under its name, named in order, no temporary left.
TEST(FileSystemTest, WritesManyFilesInBatches) {
  TempDir dir;
  std::vector<AtomicFile> files;
  std::vector<std::string> contents;
  // File i holds i bytes, so the first is empty and content that lands under a wrong name shows up
  // in the comparison.
  for (size_t i = 0; i < kFilesAtOnce + 3; ++i) contents.push_back(std::string(i, 'x'));
  for (size_t i = 0; i < contents.size(); ++i) {
    files.push_back({dir.Path("f" + std::to_string(i)), contents[i]});
  }
  std::vector<size_t> published;
  WriteFilesAtomic(env, files, Publish::kNoReplace, [&](size_t i) { published.push_back(i); });
  // This has to stop the test when it fails, since the loop below indexes published up to the
  // number of files.
  ASSERT_EQ(published.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(published[i], i);
    EXPECT_EQ(ReadFileOrFail(files[i].path), contents[i]);
  }
  EXPECT_EQ(ListDirectory(dir.path()).size(), files.size());
}

// The first file that fails stops the call with its own error: those named
// before it keep their names (none when it fails while the batch is being
// written), no other file or temporary stays.
TEST(FileSystemTest, ManyFilesStopAtTheFirstThatFails) {
  // The fault hits "c", which has index 2. The whole batch is created and written before the first
  // name is given, so a failure there publishes nothing; a failed flush, close or rename comes
  // when "a" and "b", indexes 0 and 1, already have their names.
  const std::vector<size_t> kNone, kFirstTwo = {0, 1};
  const struct {
    testing::Primitive primitive;
    const char* text;
    const std::vector<size_t>& published;
  } kCases[] = {
      {testing::Primitive::kCreate, "Cannot create file ", kNone},
      {testing::Primitive::kWrite, "Stream write error", kNone},
      {testing::Primitive::kSync, "Stream write error", kFirstTwo},
      {testing::Primitive::kClose, "Stream write error", kFirstTwo},
      {testing::Primitive::kRenameNoReplace, "Cannot rename file ", kFirstTwo},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::kPrimitiveNames[static_cast<size_t>(c.primitive)]);
    TempDir dir;
    testing::TestEnv failing;
    // Calls are told apart by the temporary name, which has the final name between dots, so "/.c."
    // picks the third file alone. A rename is matched by the temporary it starts from.
    failing.fault = [&](const testing::EnvCall& call) {
      return call.primitive == c.primitive && call.path.find("/.c.") != std::string::npos ? EIO : 0;
    };
    const std::vector<AtomicFile> files = {
        {dir.Path("a"), "1"}, {dir.Path("b"), "2"}, {dir.Path("c"), "3"}, {dir.Path("d"), "4"}};
    std::vector<size_t> published;
    try {
      WriteFilesAtomic(failing, files, Publish::kNoReplace,
                       [&](size_t i) { published.push_back(i); });
      ADD_FAILURE() << "write succeeded";
    } catch (const FileError& e) {
      // rfind from position 0 can match only at the start, which makes it a prefix test. The rest
      // of the message may hold a temporary name that the test cannot know beforehand.
      EXPECT_EQ(std::string(e.what()).rfind(c.text, 0), 0u) << e.what();
      EXPECT_EQ(e.system_error(), EIO);
    }
    EXPECT_EQ(published, c.published);
    // Two entries, or none, leave no room for "d" or for a temporary of "c".
    EXPECT_EQ(ListDirectory(dir.path()).size(), c.published.size());
  }
}

// A file without a name is seen by no one until it takes its name, which
// it never takes from anything in the way; one that never gets it leaves
// nothing.
TEST(FileSystemTest, UnnamedFilesTakeOnlyFreeNames) {
  TempDir dir;
  Env::File file = Env::kNoFile;
  const int created = env.CreateUnnamed(dir.path(), Env::Readers::kEveryone, file);
  // This answer means that the folder's file system lacks the feature, so the test is skipped;
  // another nonzero result is a real failure.
  if (created == Env::kNoUnnamedFiles) GTEST_SKIP() << "no unnamed files on this file system";
  ASSERT_EQ(created, 0);
  size_t done = 0;
  ASSERT_EQ(env.Write(file, "data", 4, done), 0);
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{});
  // The link points to a name that does not exist. Linking must stop at the link itself with
  // EEXIST and not follow it, which would create "elsewhere"; the listing below shows that it did
  // not.
  ASSERT_EQ(symlink(dir.Path("elsewhere").c_str(), dir.Path("link").c_str()), 0);
  dir.Write("taken", "theirs");
  EXPECT_EQ(env.LinkUnnamed(file, dir.Path("taken")), EEXIST);
  EXPECT_EQ(env.LinkUnnamed(file, dir.Path("link")), EEXIST);
  // The two refusals leave the handle and its content usable, so the same file can still take a
  // free name.
  EXPECT_EQ(env.LinkUnnamed(file, dir.Path("mine")), 0);
  EXPECT_EQ(env.Close(file), 0);
  EXPECT_EQ(ReadFileOrFail(dir.Path("mine")), "data");
  EXPECT_EQ(ReadFileOrFail(dir.Path("taken")), "theirs");
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"link", "mine", "taken"}));

  // This one is closed without ever being linked, so the folder still has the three entries from
  // before.
  ASSERT_EQ(env.CreateUnnamed(dir.path(), Env::Readers::kEveryone, file), 0);
  EXPECT_EQ(env.Close(file), 0);
  EXPECT_EQ(ListDirectory(dir.path()).size(), 3u);
  EXPECT_NE(env.CreateUnnamed(dir.Path("missing"), Env::Readers::kEveryone, file), 0);
}

// The error gives the path the caller asked for, although the file that could not be created is
// the temporary beside it.
TEST(FileSystemTest, CreateFailureNamesTheFile) {
  TempDir dir;
  try {
    WriteFileAtomic(env, dir.Path("missing/x"), "x");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file " + dir.Path("missing/x") + ": No such file or directory");
  }
}

TEST(FileSystemTest, CopyAndRenameNeverReplace) {
  TempDir dir;
  const std::string source = dir.Write("raw", "payload");
  WriteFileDurable(env, dir.Path("id"), "first");
  EXPECT_THROW(WriteFileDurable(env, dir.Path("id"), "second"), Error);
  dir.Write("id.mbx", "older");
  // A refused rename leaves both files as they were: "older" stays in the target, and the source
  // is still there for the next rename, with the "first" that the second durable write could not
  // replace.
  EXPECT_THROW(RenameNoReplace(env, dir.Path("id"), dir.Path("id.mbx")), Error);
  EXPECT_EQ(ReadFileOrFail(dir.Path("id.mbx")), "older");
  RenameNoReplace(env, dir.Path("id"), dir.Path("id2.mbx"));
  EXPECT_EQ(ReadFileOrFail(dir.Path("id2.mbx")), "first");
  EXPECT_FALSE(IsRegularFile(env, dir.Path("id")));
  EXPECT_EQ(FileSize(env, dir.Path("id2.mbx")), 5u);
}

// A file renamed later has its first name only where it must be read
// meanwhile (or the folder makes no unnamed files), takes its second name
// without replacing anything, and an unnamed one leaves nothing behind when
// that fails.
TEST(FileSystemTest, FilesRenamedLaterTakeOnlyFreeNames) {
  TempDir dir;
  const std::string source = dir.Write("in/raw", "payload");
  // Asks the folder whether it makes unnamed files, as the expectations below depend on it. The
  // probe is closed only if it was created and leaves no entry.
  Env::File probe = Env::kNoFile;
  const bool unnamed = env.CreateUnnamed(dir.path(), Env::Readers::kEveryone, probe) == 0;
  if (unnamed) env.Close(probe);
  for (const bool read_meanwhile : {false, true}) {
    SCOPED_TRACE(read_meanwhile ? "read meanwhile" : "not read meanwhile");
    const std::string out = dir.Path(read_meanwhile ? "read/" : "unread/");
    ForceDirectories(env, out);
    const bool first_name_shows = read_meanwhile || !unnamed;
    RenamedLater copied(env, out + "id", out + "id.mbx", read_meanwhile);
    copied.Copy(source);
    EXPECT_EQ(ListDirectory(out),
              first_name_shows ? std::vector<std::string>{"id"} : std::vector<std::string>{});
    copied.Rename();
    EXPECT_EQ(ListDirectory(out), std::vector<std::string>{"id.mbx"});
    EXPECT_EQ(ReadFileOrFail(out + "id.mbx"), "payload");

    // The target is the id.mbx made just above, so this rename has to fail. The content arrives in
    // two pieces to show that they are joined in order.
    RenamedLater streamed(env, out + "id2", out + "id.mbx", read_meanwhile);
    streamed.Stream([](const ByteWriter& write) {
      write("new");
      write("er");
    });
    try {
      streamed.Rename();
      ADD_FAILURE() << "renamed over a file";
    } catch (const FileError& e) {
      // The message gives the first name even when the file never appeared under it.
      EXPECT_EQ(std::string(e.what()),
                "Cannot rename file " + out + "id2 to " + out + "id.mbx: File exists");
    }
    EXPECT_EQ(ReadFileOrFail(out + "id.mbx"), "payload");
    if (first_name_shows) {
      EXPECT_EQ(ReadFileOrFail(out + "id2"), "newer");
    }
  }
  // Counted after the loop, when the RenamedLater objects are gone: id.mbx alone if the failed
  // file was unnamed, otherwise id.mbx and the id2 that keeps its first name.
  EXPECT_EQ(ListDirectory(dir.Path("unread/")).size(), unnamed ? 1u : 2u);
}

// procfs answers EINVAL to a directory flush, as the file systems of some
// network shares do.
TEST(FileSystemTest, AnUnsupportedDirectoryFlushCountsAsDone) {
  EXPECT_NO_THROW(SyncDirectory(env, "/proc/"));
  FolderFlusher flusher(env, "/proc/");
  EXPECT_NO_THROW(flusher.Flush());
  // A flusher must go on accepting the answer on the folder it already holds, not just at the
  // first flush.
  EXPECT_NO_THROW(flusher.Flush());
}

// A folder held open for its flushes is the one its path named at the first
// flush; a missing one fails as SyncDirectory fails.
TEST(FileSystemTest, FolderFlushesNameTheFolder) {
  TempDir dir;
  FolderFlusher flusher(env, dir.path());
  flusher.Flush();
  flusher.Flush();
  // Built outside the try block: making a flusher for a missing folder does not throw, and the
  // error comes with the first Flush.
  FolderFlusher missing(env, dir.Path("missing/"));
  try {
    missing.Flush();
    ADD_FAILURE() << "flushed a missing folder";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot flush directory " + dir.Path("missing/") + ": No such file or directory");
    EXPECT_EQ(e.system_error(), ENOENT);
  }
}

}  // namespace
}  // namespace orvamail::fs
