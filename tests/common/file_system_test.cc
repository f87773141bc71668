#include "common/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/error.h"
#include "support/temp_dir.h"

namespace orvamail::fs {
namespace {

using orvamail::testing::ListDirectory;
using orvamail::testing::ReadFileOrFail;
using orvamail::testing::TempDir;

// Makes every write fail, as a full disk would.
class FailingWrites final {
 public:
  FailingWrites() {
    Calls().write = [](int, const void*, size_t) -> ssize_t {
      errno = ENOSPC;
      return -1;
    };
  }
  ~FailingWrites() { Calls() = RealCalls(); }
};

TEST(FileSystemTest, ClassifiesPaths) {
  TempDir dir;
  const std::string file = dir.Write("f", "x");
  mkfifo(dir.Path("fifo").c_str(), 0600);
  EXPECT_TRUE(IsRegularFile(file));
  EXPECT_FALSE(IsDirectory(file));
  EXPECT_TRUE(IsDirectory(dir.path()));
  EXPECT_FALSE(IsRegularFile(dir.path()));
  EXPECT_FALSE(IsRegularFile(dir.Path("fifo")));
  EXPECT_FALSE(IsRegularFile("/dev/null"));
  EXPECT_FALSE(IsRegularFile(""));
}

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
  EXPECT_TRUE(ForceDirectories(dir.Path("a/b/c/")));
  EXPECT_TRUE(IsDirectory(dir.Path("a/b/c")));
  EXPECT_TRUE(ForceDirectories(dir.Path("a/b/c")));
  EXPECT_FALSE(ForceDirectories(""));
  EXPECT_FALSE(ForceDirectories(dir.Write("file", "") + "/sub"));
}

TEST(FileSystemTest, ReadFileRefusesWhatIsNotARegularFile) {
  TempDir dir;
  EXPECT_EQ(ReadFile(dir.Write("f", std::string("a\0b", 3))), std::string("a\0b", 3));
  mkfifo(dir.Path("fifo").c_str(), 0600);
  for (const std::string& path :
       {dir.Path("missing"), dir.Path("fifo"), std::string("/dev/zero")}) {
    try {
      ReadFile(path);
      ADD_FAILURE() << path;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
    }
  }
}

TEST(FileSystemTest, AtomicWriteLeavesOnlyTheFinalName) {
  TempDir dir;
  WriteFileAtomic(dir.Path("a.mail"), "one");
  WriteFileAtomic(dir.Path("a.mail"), "two");
  EXPECT_EQ(ReadFileOrFail(dir.Path("a.mail")), "two");
  EXPECT_THROW(WriteFileAtomic(dir.Path("a.mail"), "three", Publish::kNoReplace), Error);
  EXPECT_EQ(ReadFileOrFail(dir.Path("a.mail")), "two");
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"a.mail"});
}

TEST(FileSystemTest, FailedWritesLeaveNothingBehind) {
  TempDir dir;
  const std::string source = dir.Write("src/raw", "data");
  ForceDirectories(dir.Path("out"));
  {
    FailingWrites full_disk;
    for (auto write :
         {+[](const std::string&d, const std::string&) { WriteFileAtomic(d + "out/a", "x"); },
          +[](const std::string&d, const std::string&s) { CopyFileAtomic(s, d + "out/b"); },
          +[](const std::string&d, const std::string&s) { CopyFileDurable(s, d + "out/c"); },
          +[](const std::string&d, const std::string&) { WriteFileDurable(d + "out/d", "x"); }}) {
      try {
        write(dir.path(), source);
        ADD_FAILURE() << "write succeeded";
      } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Stream write error");
      }
    }
  }
  EXPECT_EQ(ListDirectory(dir.Path("out")), std::vector<std::string>{});
}

TEST(FileSystemTest, CreateFailureNamesTheFile) {
  TempDir dir;
  try {
    WriteFileAtomic(dir.Path("missing/x"), "x");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + dir.Path("missing/x"));
  }
}

TEST(FileSystemTest, CopyAndRenameNeverReplace) {
  TempDir dir;
  const std::string source = dir.Write("raw", "payload");
  CopyFileDurable(source, dir.Path("id"));
  EXPECT_THROW(CopyFileDurable(source, dir.Path("id")), Error);
  dir.Write("id.mbx", "older");
  EXPECT_THROW(RenameNoReplace(dir.Path("id"), dir.Path("id.mbx")), Error);
  EXPECT_EQ(ReadFileOrFail(dir.Path("id.mbx")), "older");
  RenameNoReplace(dir.Path("id"), dir.Path("id2.mbx"));
  EXPECT_EQ(ReadFileOrFail(dir.Path("id2.mbx")), "payload");
  EXPECT_FALSE(IsRegularFile(dir.Path("id")));
  EXPECT_EQ(FileSize(dir.Path("id2.mbx")), 7u);
}

}  // namespace
}  // namespace orvamail::fs
