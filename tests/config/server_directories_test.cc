/*
 * Writes small registry text files into temporary directories and checks which POST, log and base
 * directories LoadServerDirectories derives from them. A table-driven test covers parsing and
 * defaults; the other tests cover a missing store, a directory that cannot be created, and file
 * permissions. Expand turns placeholders in both stores and expected values into real text, so the
 * two sides agree on the temporary path. The loader is given no store path, so the store or the
 * environment variable naming it must be in place before the call.
 */
#include "config/server_directories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "common/file_system.h"
#include "support/registry_file.h"
#include "support/temp_dir.h"
#include "support/without_root.h"

namespace orvamail::config {
namespace {

using orvamail::testing::HoldsWithoutRoot;
using orvamail::testing::RegistryFile;
using orvamail::testing::TempDir;
using namespace std::string_literals;

// Section header lines as they stand in the store: the doubled backslashes are single in the text,
// and the CRLF is included so a value line can follow directly.
const std::string kPostKey = "[HKEY_LOCAL_MACHINE\\Software\\Halvex\\CorventMailServer\\POST]\r\n";
const std::string kCommonKey =
    "[HKEY_LOCAL_MACHINE\\Software\\Halvex\\CorventMailServer\\Common]\r\n";
const std::string kBaseKey = "[HKEY_LOCAL_MACHINE\\Software\\Halvex\\CorventMailServer]\r\n";

// "{T}" becomes the test's directory; "{UTF16:text}" becomes the hex bytes of
// the text in UTF-16LE with a terminating NUL, as hex(2) values are stored.
std::string Expand(std::string text, const std::string& dir) {
  // {T} goes first, because its closing brace inside {UTF16:{T}out} would otherwise end the outer
  // placeholder, and the path itself must be encoded too. Each search restarts at the beginning,
  // so a dir containing "{T}" would loop forever.
  for (size_t at; (at = text.find("{T}")) != std::string::npos;) text.replace(at, 3, dir);
  for (size_t at; (at = text.find("{UTF16:")) != std::string::npos;) {
    const size_t end = text.find('}', at);
    std::string bytes;
    // The 7 skips "{UTF16:". For "{UTF16:ab}", at is 0 and end is 9, so two characters are taken,
    // and with the added NUL the result is 61,00,62,00,00,00. Giving each byte a zero high byte is
    // right for ASCII text only.
    for (const char c : text.substr(at + 7, end - at - 7) + '\0') {
      char hex[8];
      // Six characters and the NUL fit into hex. Without the cast, a negative char would be
      // sign-extended and print more than two digits.
      std::snprintf(hex, sizeof hex, "%02x,00,", static_cast<unsigned char>(c));
      bytes += hex;
    }
    // Drops the comma after the last byte; bytes cannot be empty here, since the terminating NUL
    // is always encoded.
    bytes.pop_back();
    text.replace(at, end + 1 - at, bytes);
  }
  return text;
}

// Each case gives a store and the three values expected from it, where "" means no directory. A
// base of {T}base yields {T}base/ and, with no LogDirectory stored, {T}base/Logs/; a bad value in
// one key must leave the others as they are.
TEST(ServerDirectoriesTest, ReadsEachLookupOnItsOwn) {
  const struct {
    const char* name;
    // A std::string rather than a pointer, because one case carries a NUL inside its text, kept by
    // the s suffix on that literal.
    std::string store;
    const char* post;
    const char* log;
    const char* base;
  } kCases[] = {
      {"nothing configured", "", "", "", ""},
      {"base only: slash added, logs below it", kBaseKey + "\"BaseDirectory\"=\"{T}base\"\r\n", "",
       "{T}base/Logs/", "{T}base/"},
      {"stored log directory wins over the default",
       kCommonKey + "\"LogDirectory\"=\"{T}logs\"\r\n" + kBaseKey +
           "\"BaseDirectory\"=\"{T}base\"\r\n",
       "", "{T}logs/", "{T}base/"},
      {"OutDir as a DWORD empties only POST",
       kPostKey + "\"OutDir\"=dword:00000001\r\n" + kCommonKey +
           "\"LogDirectory\"=\"{T}logs\"\r\n" + kBaseKey + "\"BaseDirectory\"=\"{T}base\"\r\n",
       "", "{T}logs/", "{T}base/"},
      {"base of the wrong type gives no log default either",
       kPostKey + "\"OutDir\"=\"{T}out\"\r\n" + kBaseKey + "\"BaseDirectory\"=hex:2f,74,00\r\n",
       "{T}out/", "", ""},
      {"multi-string is the wrong type", kPostKey + "\"OutDir\"=hex(7):{UTF16:{T}out}\r\n", "", "",
       ""},
      {"a trailing slash is not doubled", kPostKey + "\"OutDir\"=\"{T}out/\"\r\n", "{T}out/", "",
       ""},
      {"missing parents are created", kPostKey + "\"OutDir\"=\"{T}a/b/c\"\r\n", "{T}a/b/c/", "",
       ""},
      {"expandable text is taken literally",
       kPostKey + "\"OutDir\"=hex(2):{UTF16:{T}$HOME/%TEMP%}\r\n", "{T}$HOME/%TEMP%/", "", ""},
      {"text ends at the first NUL", kPostKey + "\"OutDir\"=hex(2):{UTF16:{T}q\0junk}\r\n"s,
       "{T}q/", "", ""},
      {"an empty value is not configured", kPostKey + "\"OutDir\"=\"\"\r\n", "", "", ""},
      {"an empty binary value reads empty, no type error",
       kPostKey + "\"OutDir\"=hex:\r\n" + kBaseKey + "\"BaseDirectory\"=\"{T}base\"\r\n", "",
       "{T}base/Logs/", "{T}base/"},
      {"a store cut off mid-line is no store",
       kPostKey + "\"OutDir\"=\"{T}out\"\r\n" + kBaseKey + "\"BaseDirectory\"=\"{T}base\"\r\n" +
           kPostKey + "\"OutDir\"=\"{T}ou",
       "", "", ""},
      {"a store cut off in a hex continuation is no store",
       kBaseKey + "\"BaseDirectory\"=\"{T}base\"\r\n" + kPostKey + "\"OutDir\"=hex(2):2f,00,\\\r\n",
       "", "", ""},
      {"names match without regard to case",
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\HALVEX\\CORVENTMAILSERVER]\r\n"
       "\"basedirectory\"=\"{T}base\"\r\n",
       "", "{T}base/Logs/", "{T}base/"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case, so that one created by an earlier case cannot satisfy the
    // existence check below.
    const TempDir dir;
    const RegistryFile store(dir.Path("store.reg"), Expand(c.store, dir.path()));
    const ServerDirectories directories = LoadServerDirectories(Env::Default());
    EXPECT_EQ(directories.post_directory, Expand(c.post, dir.path()));
    EXPECT_EQ(directories.log_directory, Expand(c.log, dir.path()));
    EXPECT_EQ(directories.base_directory, Expand(c.base, dir.path()));
    // Loading also creates what it returns, so each configured directory must exist by now; empty
    // results have nothing to check.
    for (const std::string& path :
         {directories.post_directory, directories.log_directory, directories.base_directory}) {
      if (!path.empty()) {
        EXPECT_TRUE(fs::IsDirectory(Env::Default(), path)) << path;
      }
    }
  }
}

TEST(ServerDirectoriesTest, MissingStoreFileLeavesEverythingEmpty) {
  const TempDir dir;
  // The final 1 replaces a value already set, so a store named earlier in the process is not read
  // instead.
  setenv("ORVAMAIL_REGISTRY", dir.Path("absent.reg").c_str(), 1);
  const ServerDirectories directories = LoadServerDirectories(Env::Default());
  EXPECT_EQ(directories.post_directory, "");
  EXPECT_EQ(directories.log_directory, "");
  EXPECT_EQ(directories.base_directory, "");
  // The listing must stay empty: loading creates neither a directory nor the absent store.
  EXPECT_EQ(orvamail::testing::ListDirectory(dir.path()), std::vector<std::string>{});
}

TEST(ServerDirectoriesTest, DirectoryThatCannotBeCreatedKeepsItsValue) {
  const TempDir dir;
  // A regular file as the parent makes creating file/out fail whatever the user's rights, root
  // included.
  dir.Write("file", "not a directory");
  const RegistryFile store(dir.Path("store.reg"),
                           Expand(kPostKey + "\"OutDir\"=\"{T}file/out\"\r\n" + kBaseKey +
                                      "\"BaseDirectory\"=\"{T}base\"\r\n",
                                  dir.path()));
  const ServerDirectories directories = LoadServerDirectories(Env::Default());
  EXPECT_EQ(directories.post_directory, dir.Path("file/out/"));
  EXPECT_FALSE(fs::IsDirectory(Env::Default(), directories.post_directory));
  // The failure for POST does not stop the base directory and its default log directory from being
  // created.
  EXPECT_TRUE(fs::IsDirectory(Env::Default(), dir.Path("base/Logs/")));
}

// Reading needs only read access: a store the process may not write still
// gives its directories.
TEST(ServerDirectoriesTest, ReadOnlyStoreIsRead) {
  const TempDir dir;
  const RegistryFile store(dir.Path("store.reg"),
                           Expand(kBaseKey + "\"BaseDirectory\"=\"{T}base\"\r\n", dir.path()));
  ASSERT_EQ(chmod(store.path().c_str(), 0444), 0);
  // The directory stays searchable but not writable, so base cannot be created in it; only the
  // returned value is compared.
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  // Root bypasses permission bits, so the modes set above count only when the check runs without
  // root.
  EXPECT_TRUE(HoldsWithoutRoot(
      [&] { return LoadServerDirectories(Env::Default()).base_directory == dir.Path("base/"); }));
}

TEST(ServerDirectoriesTest, UnreadableStoreLeavesEverythingEmpty) {
  const TempDir dir;
  const RegistryFile store(dir.Path("store.reg"),
                           Expand(kBaseKey + "\"BaseDirectory\"=\"{T}base\"\r\n", dir.path()));
  ASSERT_EQ(chmod(store.path().c_str(), 0), 0);
  // Open to everyone, so directory permissions cannot be the reason that base is missing at the
  // end.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  EXPECT_TRUE(HoldsWithoutRoot(
      [] { return LoadServerDirectories(Env::Default()).base_directory.empty(); }));
  // Had the store been read, its base directory would have been created here.
  EXPECT_FALSE(fs::IsDirectory(Env::Default(), dir.Path("base")));
}

}  // namespace
}  // namespace orvamail::config
