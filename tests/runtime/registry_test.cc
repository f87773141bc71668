/*
 * Exercises Windows-style registry calls whose data lives in a text file of .reg form instead of a
 * system database. The fixture names a store in a temporary directory through ORVAMAIL_REGISTRY,
 * and its helpers open a key, do one operation and close it again. Tests seed the store as text,
 * call the API, and then compare return codes, value bytes or the exact file contents. The later
 * ones also cover file permissions, the lock file beside the store, abandoned temporaries, and
 * writers competing from several processes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "orvamail/olert.h"
#include "support/temp_dir.h"

namespace {

using namespace std::string_literals;
using orvamail::testing::ListDirectory;
using orvamail::testing::ReadFileOrFail;
using orvamail::testing::TempDir;

// Besides seeding stores, this is the exact first line expected in a store that a write creates
// from nothing, as WriteCreatesTheStoreAndItsFolder checks.
const std::string kHeader = "Windows Registry Editor Version 5.00\n";

// Builds the pair that a successful Query returns, so one comparison checks both the status and
// every byte, including the terminating null.
std::pair<LONG, std::string> Found(const std::string& data) { return {ERROR_SUCCESS, data}; }

class RegistryTest : public ::testing::Test {
 protected:
  // Only the path is fixed here; no file exists until WriteStore or a successful registry write
  // makes one. The variable is process-wide, so each new fixture overwrites it, even after a test
  // that pointed it elsewhere.
  RegistryTest() : store_(dir_.Path("registry.reg")) {
    setenv("ORVAMAIL_REGISTRY", store_.c_str(), 1);
  }

  void WriteStore(const std::string& text) { dir_.Write("registry.reg", text); }
  std::string Store() { return ReadFileOrFail(store_); }

  // The value's type and data, or the failure code as the type.
  std::pair<LONG, std::string> Query(HKEY root, const char* path, const char* name,
                                     DWORD* type = nullptr) {
    HKEY key;
    // An open failure is passed on as it is, so a missing key and a missing value look the same to
    // the caller: both give ERROR_FILE_NOT_FOUND.
    if (LONG r = RegOpenKeyExA(root, path, 0, KEY_READ, &key); r != ERROR_SUCCESS) return {r, ""};
    DWORD size = 0;
    // The first query passes no buffer and only learns the size; the second fills a string of just
    // that length.
    LONG r = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
    std::string data(size, '\0');
    if (r == ERROR_SUCCESS) {
      r = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(data.data()), &size);
    }
    RegCloseKey(key);
    return {r, data};
  }

  // Creates the key if needed, along with any missing levels above it. The byte count is
  // data.size(), so a string argument of "1" goes in as one byte with no terminating null; a test
  // that wants the null sent must put it in the data.
  LONG Set(HKEY root, const char* path, const char* name, DWORD type, const std::string& data) {
    HKEY key;
    LONG r = RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (r != ERROR_SUCCESS) return r;
    r = RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    return r;
  }

  // Must stay declared before store_, because members are initialised in declaration order and
  // store_ is built from dir_.Path.
  TempDir dir_;
  std::string store_;
};

TEST_F(RegistryTest, MissingStoreIsEmpty) {
  // Left uninitialised on purpose of the check below: the failing open itself has to set the
  // handle to null.
  HKEY key;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  // An empty path means the root itself, which opens even when there is no store file.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // Closing a predefined root succeeds although no open call returned it.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ServerReadsItsSettings) {
  // In hex(2) under this header, text is UTF-16LE: 25,00 51,00 25,00 00,00 is "%Q%" and a null.
  // The eight stored bytes must come back from the ANSI call as four.
  WriteStore(kHeader +
             "\n[HKEY_LOCAL_MACHINE\\Software\\Halvex\\CorventMailServer]\n"
             "\"BaseDirectory\"=\"/var/mail/\"\n"
             "[HKEY_LOCAL_MACHINE\\Software\\Halvex\\CorventMailServer\\POST]\n"
             "\"OutDir\"=hex(2):25,00,51,00,25,00,00,00\n");
  DWORD type = 0;
  // The path ends in a backslash, which is accepted; an empty part at the front or in the middle
  // is not, as BadPathsAndHandles shows.
  EXPECT_EQ(
      Query(HKEY_LOCAL_MACHINE, "Software\\Halvex\\CorventMailServer\\POST\\", "OutDir", &type),
      Found("%Q%\0"s));
  EXPECT_EQ(type, REG_EXPAND_SZ);
  // Key and value names match whatever their case.
  EXPECT_EQ(
      Query(HKEY_LOCAL_MACHINE, "software\\HALVEX\\CorventMailServer", "basedirectory", &type),
      Found("/var/mail/\0"s));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Halvex\\CorventMailServer\\Common", "LogDirectory")
                .first,
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Halvex\\CorventMailServer", "Missing").first,
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, QueryReportsSizesAndShortBuffers) {
  // The store may use the short root name HKLM; calls through HKEY_LOCAL_MACHINE find it.
  WriteStore(kHeader + "[HKLM\\K]\n\"v\"=\"abcdef\"\n");
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "K", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0;
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  // Six letters and the terminating null.
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(type, REG_SZ);
  BYTE data[8] = {};
  // Too small for the seven bytes, so the call must fail and still report the full size, which
  // lets a caller retry with a larger buffer.
  size = 3;
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 7u);
  size = sizeof data;
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 7u);
  EXPECT_STREQ(reinterpret_cast<char*>(data), "abcdef");
  // With neither buffer nor size the call may still ask for the type alone, but a buffer without a
  // size is refused since its capacity is unknown.
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A closed handle has to be recognised as such by later calls, both here and in the query below.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, EveryTypeRoundTripsThroughTheFile) {
  // `data` is what is written and `stored` is what must be read back. They differ only for
  // "Unterminated", where "abc" gains its missing null. The s suffix keeps embedded nulls in the
  // literal, which would otherwise end at the first one. The entry with an empty name is the key's
  // default value.
  const struct {
    const char* name;
    DWORD type;
    std::string data;
    std::string stored;
  } kCases[] = {
      {"", REG_SZ, "default\0"s, "default\0"s},
      {"Text", REG_SZ, "quote \" and \\ and \xC3\xA9\0"s, "quote \" and \\ and \xC3\xA9\0"s},
      {"Unterminated", REG_SZ, "abc", "abc\0"s},
      {"Lines", REG_SZ, "a\nb\0"s, "a\nb\0"s},
      {"Expand", REG_EXPAND_SZ, "%HOME%\0"s, "%HOME%\0"s},
      {"Multi", REG_MULTI_SZ, "a\0b\0\0"s, "a\0b\0\0"s},
      {"Number", REG_DWORD, "\x01\x02\x03\x04", "\x01\x02\x03\x04"},
      {"Big", REG_QWORD, "\x01\x02\x03\x04\x05\x06\x07\x08", "\x01\x02\x03\x04\x05\x06\x07\x08"},
      {"Binary", REG_BINARY, "\0\xFF\n"s, "\0\xFF\n"s},
      {"Empty", REG_BINARY, "", ""},
  };
  for (const auto& c : kCases) {
    ASSERT_EQ(Set(HKEY_CLASSES_ROOT, "Types", c.name, c.type, c.data), ERROR_SUCCESS) << c.name;
  }
  // Reading starts only after all values are written, so every rewrite of the file also had to
  // preserve the values set before it.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DWORD type = 0;
    EXPECT_EQ(Query(HKEY_CLASSES_ROOT, "Types", c.name, &type), Found(c.stored));
    EXPECT_EQ(type, c.type);
  }
  // The lock file stays behind after a write, but no temporary file may.
  EXPECT_EQ(ListDirectory(dir_.path()),
            (std::vector<std::string>{".registry.reg.lock", "registry.reg"}));
}

TEST_F(RegistryTest, WritesKeepWhatTheyDoNotTouch) {
  // Holds what a plain parse and reprint would lose: comments of both styles, a trailing note, a
  // hex value continued on a second line, and blank lines.
  const std::string before = kHeader +
                             "\n; Mail server settings, written by hand\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\Halvex\\CorventMailServer]\n"
                             "\"BaseDirectory\"=\"/var/mail/\"   ; trailing note\n"
                             "\"Extra\"=hex:01,02,\\\n    03\n"
                             "\n# foreign\n[HKEY_CLASSES_ROOT\\Other.App]\n@=\"x\"\n";
  WriteStore(before);
  ASSERT_EQ(Set(HKEY_CLASSES_ROOT, "OrvaMail.SendMail\\Clsid", "", REG_SZ, "{1}"), ERROR_SUCCESS);
  // The new section is appended after a blank line, and only the leaf gets one; the level above
  // it, OrvaMail.SendMail, exists just by being part of the path.
  EXPECT_EQ(Store(), before + "\n[HKEY_CLASSES_ROOT\\OrvaMail.SendMail\\Clsid]\n@=\"{1}\"\n");
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "OrvaMail.SendMail\\Clsid"), ERROR_SUCCESS);
  // Deleting the leaf left its parent in place, so the parent needs its own delete. After that the
  // file must match the original byte for byte, with the separating blank line gone too.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "OrvaMail.SendMail"), ERROR_SUCCESS);
  EXPECT_EQ(Store(), before);
}

TEST_F(RegistryTest, CreateReportsDispositionAndStoredSpelling) {
  WriteStore(kHeader + "[HKEY_CLASSES_ROOT\\CLSID]\n");
  HKEY key;
  DWORD disposition = 0;
  // Asks for "clsid" where the store has "CLSID". The new section must take the stored spelling
  // for the existing part and the caller's for the new part.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "clsid\\{A}", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  HKEY sub;
  ASSERT_EQ(RegCreateKeyExA(key, "InprocServer32", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub,
                            &disposition),
            ERROR_SUCCESS);
  RegCloseKey(sub);
  // The same subkey in capitals is found, not created, so the expected file below has one section
  // for it, in the spelling first used.
  ASSERT_EQ(
      RegCreateKeyExA(key, "INPROCSERVER32", 0, nullptr, 0, KEY_READ, nullptr, &sub, &disposition),
      ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(sub);
  RegCloseKey(key);
  EXPECT_EQ(Store(), kHeader +
                         "[HKEY_CLASSES_ROOT\\CLSID]\n\n[HKEY_CLASSES_ROOT\\CLSID\\{A}]\n"
                         "\n[HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32]\n");
}

TEST_F(RegistryTest, BadPathsAndHandles) {
  HKEY key;
  // A doubled or leading backslash would mean a key with an empty name. A line break in a name is
  // refused as well, since it would split the section line in the file.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "a\\\\b", 0, KEY_READ, &key),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "\\a", 0, KEY_READ, &key), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "a\nb", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_INVALID_PARAMETER);
  // Only some predefined roots are served; this one is rejected like the arbitrary pointer in the
  // next check.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(&key), "", 0, KEY_READ, &key),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, HandleRightsAreEnforced) {
  WriteStore(kHeader + "[HKLM\\K]\n\"v\"=\"1\"\n");
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "K", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("2"), 2),
            ERROR_ACCESS_DENIED);
  HKEY sub;
  // The right to create is judged by the parent handle, opened with KEY_READ, and not by the
  // access asked for the new key.
  EXPECT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
            ERROR_ACCESS_DENIED);
  RegCloseKey(key);
  // The reverse case: a handle that may only set values cannot read them, not even their size.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "K", 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
}

TEST_F(RegistryTest, DeleteKeyFollowsTheWindowsRules) {
  // Only A\B has a section, so A exists merely as its parent, yet it must behave as a key of its
  // own throughout this test.
  WriteStore(kHeader + "[HKCR\\A\\B]\n");
  // Refused because A still has a subkey; keys are deleted from the bottom up.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "A"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Missing"), ERROR_FILE_NOT_FOUND);
  // An empty path names the root, which cannot be deleted, whereas a null path is a bad argument.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, nullptr), ERROR_INVALID_PARAMETER);
  HKEY b;
  // Keeps a handle open across the delete. Later use must report ERROR_KEY_DELETED, and the write
  // must not bring the key back.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "a\\b", 0, KEY_ALL_ACCESS, &b), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "A\\B"), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(b, "", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueExA(b, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2),
            ERROR_KEY_DELETED);
  RegCloseKey(b);
  HKEY a;
  // A outlives its last subkey although the store never had a section for it.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "A", 0, KEY_READ, &a), ERROR_SUCCESS);
  RegCloseKey(a);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "A"), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "A", 0, KEY_READ, &a), ERROR_FILE_NOT_FOUND);
}

// A store that cannot be read completely, a file cut off by a full disk or
// a crash among them, is read as none at all: what is left of it must not
// pass for the settings. Nor is it ever rewritten.
TEST_F(RegistryTest, IncompleteStoreIsNeitherReadNorRewritten) {
  // A valid beginning with a readable value. Most entries below only add damage after it, so a
  // reader that kept what it had parsed so far would wrongly find "v".
  const std::string good = kHeader + "[HKLM\\Good]\n\"v\"=\"1\"\n";
  // In order: an unclosed section line, a bad number, an unclosed string, a continuation with
  // nothing after it, a hex list cut within a byte, a stray line amid valid ones, an unknown
  // header, and no header at all.
  const std::string kFiles[] = {
      good + "[HKEY_LOCAL_MACHINE\\Bad\n",     good + "\"w\"=dword:xyz\n",
      good + "\"w\"=\"cut off mid-li",         good + "\"w\"=hex(2):2f,00,74,00,\\\n",
      good + "\"w\"=hex:01,\\\n  02,0",        good + "nonsense\n\"w\"=\"2\"\n",
      "REGEDIT5\n[HKLM\\Good]\n\"v\"=\"1\"\n", "garbage that is not a registry file",
  };
  for (const std::string& text : kFiles) {
    SCOPED_TRACE(text);
    WriteStore(text);
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Good", "v").first, ERROR_BADDB);
    HKEY key;
    // Even the root fails to open here, unlike with a missing store, which counts as empty.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(Set(HKEY_LOCAL_MACHINE, "Good", "v", REG_SZ, "2"), ERROR_BADDB);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Good"), ERROR_BADDB);
    EXPECT_EQ(Store(), text);
    // A refused change must not leave a temporary file behind either.
    for (const std::string& name : ListDirectory(dir_.path())) {
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
  }
}

TEST_F(RegistryTest, Utf16StoreIsRewrittenAsUtf8) {
  // The byte order mark of UTF-16LE. Each ASCII character then becomes itself followed by a zero
  // byte.
  std::string text = "\xFF\xFE";
  for (char c : "REGEDIT4\r\n[HKEY_CLASSES_ROOT\\A]\r\n\"v\"=\"x\"\r\n"s) {
    text += c;
    text += '\0';
  }
  // Drops the last two bytes, the final "\n", so the text ends in a lone "\r". The writer has to
  // complete that line ending before it appends the new value.
  text.resize(text.size() - 2);
  WriteStore(text);
  ASSERT_EQ(Set(HKEY_CLASSES_ROOT, "A", "w", REG_EXPAND_SZ, "y"), ERROR_SUCCESS);
  // The file keeps its CRLF endings and its REGEDIT4 header. Under that header hex(2) holds
  // single-byte text, so "y" and its added null are 79,00 and not the four bytes UTF-16 would
  // take.
  EXPECT_EQ(Store(), "REGEDIT4\r\n[HKEY_CLASSES_ROOT\\A]\r\n\"v\"=\"x\"\r\n\"w\"=hex(2):79,00\r\n");
}

TEST_F(RegistryTest, StorePathIsLookedUpAtEveryCall) {
  WriteStore(kHeader + "[HKLM\\K]\n\"v\"=\"first\"\n");
  const std::string second = dir_.Write("second.reg", kHeader + "[HKLM\\K]\n\"v\"=\"second\"\n");
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "K", 0, KEY_READ, &key), ERROR_SUCCESS);
  // The handle was opened while the first store was current. Reading "second" through it shows
  // that a handle stands for a key path and not for loaded contents.
  setenv("ORVAMAIL_REGISTRY", second.c_str(), 1);
  char data[16];
  DWORD size = sizeof data;
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(data, "second");
  RegCloseKey(key);
}

TEST_F(RegistryTest, WriteCreatesTheStoreAndItsFolder) {
  // Neither etc nor orvamail exists yet, so the write has to make both folders.
  const std::string nested = dir_.Path("etc/orvamail/registry.reg");
  setenv("ORVAMAIL_REGISTRY", nested.c_str(), 1);
  ASSERT_EQ(Set(HKEY_CLASSES_ROOT, "A", "v", REG_SZ, "1"), ERROR_SUCCESS);
  EXPECT_EQ(ReadFileOrFail(nested), kHeader + "\n[HKEY_CLASSES_ROOT\\A]\n\"v\"=\"1\"\n");
}

TEST_F(RegistryTest, RewriteKeepsPermissionsAndSymbolicLinks) {
  // WriteStore is not used here, because registry.reg itself must be the link and real.reg the
  // file behind it.
  const std::string target = dir_.Write("real.reg", kHeader);
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink(target.c_str(), store_.c_str()), 0);
  ASSERT_EQ(Set(HKEY_CLASSES_ROOT, "A", "v", REG_SZ, "1"), ERROR_SUCCESS);
  struct stat info;
  // lstat looks at the link and the later stat at its target. Replacing the link with a regular
  // file would fail the first check; a new target with default permissions would fail the second.
  ASSERT_EQ(lstat(store_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFileOrFail(target), kHeader + "\n[HKEY_CLASSES_ROOT\\A]\n\"v\"=\"1\"\n");
}

TEST_F(RegistryTest, ReadOnlyStoreDeniesWrites) {
  if (geteuid() == 0) GTEST_SKIP() << "root bypasses file permissions";
  const std::string before = kHeader + "[HKLM\\K]\n\"v\"=\"1\"\n";
  WriteStore(before);
  ASSERT_EQ(chmod(store_.c_str(), 0444), 0);
  HKEY key;
  // Write access is refused when the key is opened, not at the first change, while a read-only
  // open still works.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "K", 0, KEY_ALL_ACCESS, &key), ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "K", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(Set(HKEY_LOCAL_MACHINE, "New", "v", REG_SZ, "1"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "K"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Store(), before);

  ASSERT_EQ(chmod(store_.c_str(), 0644), 0);
  // Now the file is writable but its folder is not. That denies writes too, since a change needs
  // to create files next to the store.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0555), 0);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "K", 0, KEY_ALL_ACCESS, &key), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Set(HKEY_LOCAL_MACHINE, "K", "v", REG_SZ, "2"), ERROR_ACCESS_DENIED);
  // Entries can be removed from the folder again only once it is writable.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
}

TEST_F(RegistryTest, UnreadableStoreOpensNoKey) {
  if (geteuid() == 0) GTEST_SKIP() << "root bypasses file permissions";
  WriteStore(kHeader + "[HKLM\\K]\n");
  // A store that exists but cannot be read must be reported as such and not taken for an empty
  // one, which would give ERROR_FILE_NOT_FOUND.
  ASSERT_EQ(chmod(store_.c_str(), 0), 0);
  HKEY key;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "K", 0, KEY_READ, &key), ERROR_ACCESS_DENIED);
  EXPECT_EQ(key, nullptr);
}

// Uses lstat, so a symbolic link is reported as itself. A missing path gives 0, which the callers
// rely on to tell that nothing is there.
mode_t ModeOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// Waits until the child has written its one byte to `ready`.
bool ChildIsReady(int ready) {
  char byte = 0;
  return read(ready, &byte, 1) == 1 && byte == 'y';
}

TEST_F(RegistryTest, LockFileGrantsOnlyWhatTheStoreDoes) {
  const std::string lock = dir_.Path(".registry.reg.lock");
  ASSERT_EQ(Set(HKEY_CLASSES_ROOT, "A", "v", REG_SZ, "1"), ERROR_SUCCESS);
  // The lock file's mode follows who may write the store. With 0664 the group can write and so
  // needs the lock, giving 0660; others can only read and get nothing. With 0644 only the owner
  // can write, giving 0600.
  EXPECT_EQ(ModeOf(lock) & 07777, 0600u);
  ASSERT_EQ(chmod(store_.c_str(), 0664), 0);
  ASSERT_EQ(Set(HKEY_CLASSES_ROOT, "A", "v", REG_SZ, "2"), ERROR_SUCCESS);
  EXPECT_EQ(ModeOf(lock) & 07777, 0660u);
  // One left readable by everybody, as earlier versions made it, is tightened.
  ASSERT_EQ(chmod(store_.c_str(), 0644), 0);
  ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
  ASSERT_EQ(Set(HKEY_CLASSES_ROOT, "A", "v", REG_SZ, "3"), ERROR_SUCCESS);
  EXPECT_EQ(ModeOf(lock) & 07777, 0600u);
}

TEST_F(RegistryTest, SomethingElseAtTheLockNameFailsTheChangeAndStays) {
  const std::string lock = dir_.Path(".registry.reg.lock");
  const std::string elsewhere = dir_.Path("elsewhere");
  // Each entry puts one kind of object at the lock file's name. `type` is the file type that must
  // still be there after the refused write.
  const struct {
    const char* name;
    int (*plant)(const std::string& lock, const std::string& elsewhere);
    mode_t type;
  } kPlanted[] = {
      {"link to a missing file",
       [](const std::string& at, const std::string& to) { return symlink(to.c_str(), at.c_str()); },
       S_IFLNK},
      {"FIFO", [](const std::string& at, const std::string&) { return mkfifo(at.c_str(), 0666); },
       S_IFIFO},
      {"folder", [](const std::string& at, const std::string&) { return mkdir(at.c_str(), 0777); },
       S_IFDIR},
  };
  const std::string before = kHeader + "[HKCR\\A]\n";
  for (const auto& planted : kPlanted) {
    SCOPED_TRACE(planted.name);
    WriteStore(before);
    ASSERT_EQ(planted.plant(lock, elsewhere), 0);
    // A FIFO must fail as promptly as the rest, so opening it may not wait for a peer.
    EXPECT_EQ(Set(HKEY_CLASSES_ROOT, "A", "v", REG_SZ, "1"), ERROR_LOCK_FAILED);
    EXPECT_EQ(Store(), before);
    EXPECT_EQ(ModeOf(lock) & S_IFMT, planted.type);
    // Following the dangling link with a creating open would have made this file.
    EXPECT_EQ(ModeOf(elsewhere), 0u);
    // remove works for the link, the FIFO and the empty folder alike, freeing the name for the
    // next entry.
    ASSERT_EQ(remove(lock.c_str()), 0);
  }
}

// A holder that never lets go makes a writer give up after a bounded wait.
// As root, the holder is an unprivileged user who took a lock file that an
// earlier version left readable by everybody; after it is gone, that user
// can no longer open the tightened lock file.
TEST_F(RegistryTest, WriterGivesUpOnALockHeldForEver) {
  const std::string lock = dir_.Path(".registry.reg.lock");
  const std::string before = kHeader + "[HKCR\\A]\n";
  WriteStore(before);
  // Lets the unprivileged child reach the lock file inside the directory.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  const int old = open(lock.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(old, 0);
  // The mode given to open is reduced by the umask, so it is set again explicitly.
  ASSERT_EQ(fchmod(old, 0644), 0);
  close(old);
  const bool as_nobody = geteuid() == 0;
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // The group has to go first: once the user is no longer root, the process may not change it.
    // The child leaves through _exit so that it does not run the parent's test cleanup.
    if (as_nobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(1);
    // Read access is enough for flock, so any user who can open the file can hold writers up.
    const int fd = open(lock.c_str(), O_RDONLY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "y", 1) != 1) _exit(1);
    char byte;
    // Blocks with the lock held until the parent sends its byte; the lock goes when the process
    // ends.
    _exit(read(release[0], &byte, 1) == 1 ? 0 : 1);
  }
  ASSERT_TRUE(ChildIsReady(ready[0]));
  EXPECT_EQ(Set(HKEY_CLASSES_ROOT, "A", "v", REG_SZ, "1"), ERROR_LOCK_FAILED);
  EXPECT_EQ(Store(), before);
  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  // Waiting for the exit ensures that the lock is free before the write below, which must then
  // succeed.
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);

  EXPECT_EQ(Set(HKEY_CLASSES_ROOT, "A", "v", REG_SZ, "1"), ERROR_SUCCESS);
  // Without root the holder ran as the file's owner, whom the tightened mode does not shut out, so
  // there is nothing to probe.
  if (!as_nobody) return;
  const pid_t prober = fork();
  ASSERT_GE(prober, 0);
  if (prober == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    // Exit code 0 means refused for lack of permission; any other outcome, such as a missing file,
    // counts as failure.
    _exit(open(lock.c_str(), O_RDONLY) < 0 && errno == EACCES ? 0 : 1);
  }
  ASSERT_EQ(waitpid(prober, &status, 0), prober);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "nobody may open the lock file";
}

TEST_F(RegistryTest, WriterRemovesTemporariesThatAKilledWriterLeft) {
  const timespec two_minutes_ago[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
  const auto age = [&](const std::string& name) {
    // Ages a symbolic link itself and not the file it points to.
    return utimensat(AT_FDCWD, dir_.Path(name).c_str(), two_minutes_ago, AT_SYMLINK_NOFOLLOW);
  };
  // The only file here that should go: a regular file, old enough, with this store's name and a
  // six-character middle part.
  dir_.Write(".registry.reg.a1B2c3.tmp", "stale");
  ASSERT_EQ(age(".registry.reg.a1B2c3.tmp"), 0);
  // Keeps its fresh time, since a recent temporary may belong to a writer that is still running.
  dir_.Write(".registry.reg.d4E5f6.tmp", "young");
  // Old enough, but its middle part has three characters instead of six.
  dir_.Write(".registry.reg.old.tmp", "not a name of ours");
  ASSERT_EQ(age(".registry.reg.old.tmp"), 0);
  dir_.Write(".other.reg.g7H8i9.tmp", "another store's");
  ASSERT_EQ(age(".other.reg.g7H8i9.tmp"), 0);
  const std::string target = dir_.Write("target", "kept");
  // The link and the FIFO have matching names and are old, yet stay because they are not regular
  // files.
  ASSERT_EQ(symlink(target.c_str(), dir_.Path(".registry.reg.LINK00.tmp").c_str()), 0);
  ASSERT_EQ(age(".registry.reg.LINK00.tmp"), 0);
  ASSERT_EQ(mkfifo(dir_.Path(".registry.reg.FIFO00.tmp").c_str(), 0600), 0);
  ASSERT_EQ(age(".registry.reg.FIFO00.tmp"), 0);

  ASSERT_EQ(Set(HKEY_CLASSES_ROOT, "A", "v", REG_SZ, "1"), ERROR_SUCCESS);
  // Everything planted is still listed except .registry.reg.a1B2c3.tmp; the lock file and the
  // store are new.
  EXPECT_EQ(ListDirectory(dir_.path()),
            (std::vector<std::string>{".other.reg.g7H8i9.tmp", ".registry.reg.FIFO00.tmp",
                                      ".registry.reg.LINK00.tmp", ".registry.reg.d4E5f6.tmp",
                                      ".registry.reg.lock", ".registry.reg.old.tmp", "registry.reg",
                                      "target"}));
  EXPECT_EQ(ReadFileOrFail(target), "kept");
}

// Keys thousands of levels deep work like any other: created in one call,
// found in another spelling, and deleted from the bottom.
TEST_F(RegistryTest, DeepKeysWorkLikeAnyOther) {
  std::string path = "Deep";
  // Adds 3999 levels below "Deep", so the path has 4000 parts and 4 + 3999 * 3 = 12001 characters.
  for (int level = 1; level < 4000; ++level) path += "\\K" + std::to_string(level % 10);
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ASSERT_EQ(Set(HKEY_CLASSES_ROOT, path.c_str(), "v", REG_SZ, "1"), ERROR_SUCCESS);
  EXPECT_EQ(Query(HKEY_CLASSES_ROOT, lower.c_str(), "V"), Found("1\0"s));
  const std::string parent = lower.substr(0, lower.rfind('\\'));
  // The parent has no section of its own but does have a subkey, so its deletion is refused until
  // the leaf is gone.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, parent.c_str()), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, lower.c_str()), ERROR_SUCCESS);
  EXPECT_EQ(Query(HKEY_CLASSES_ROOT, path.c_str(), "v").first, ERROR_FILE_NOT_FOUND);
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, parent.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

// Each child reads, changes and rewrites the whole file. Without a lock around all three steps,
// one child's rewrite would drop keys another had just added.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  WriteStore(kHeader + "\n; keep\n[HKEY_CLASSES_ROOT\\Foreign]\n@=\"x\"\n");
  constexpr int kWriters = 8;
  constexpr int kRounds = 12;
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      for (int round = 0; round < kRounds; ++round) {
        const std::string path =
            "CLSID\\{" + std::to_string(writer) + "-" + std::to_string(round) + "}\\InprocServer32";
        // Once a step fails, ok stays false and the remaining calls are skipped. Giving up on the
        // lock counts as failure, so the bounded wait has to outlast the contention of eight
        // writers.
        ok = ok && Set(HKEY_CLASSES_ROOT, path.c_str(), "", REG_SZ, "/lib/x.so") == ERROR_SUCCESS;
        // Odd rounds delete their key again, so of 8 * 12 = 96 keys created, 48 must remain.
        if (round % 2 == 1) {
          ok = ok && RegDeleteKeyA(HKEY_CLASSES_ROOT, path.c_str()) == ERROR_SUCCESS;
        }
      }
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int round = 0; round < kRounds; ++round) {
      const std::string clsid =
          "CLSID\\{" + std::to_string(writer) + "-" + std::to_string(round) + "}";
      const std::string path = clsid + "\\InprocServer32";
      const LONG expected = round % 2 == 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
      EXPECT_EQ(Query(HKEY_CLASSES_ROOT, path.c_str(), "").first, expected) << path;
      // The level above never had a default value, so it reports not found in both even and odd
      // rounds.
      EXPECT_EQ(Query(HKEY_CLASSES_ROOT, clsid.c_str(), "").first, ERROR_FILE_NOT_FOUND);
    }
  }
  EXPECT_EQ(Query(HKEY_CLASSES_ROOT, "Foreign", ""), Found("x\0"s));
  // The hand-written comment has to survive all 96 creations and 48 deletions.
  EXPECT_NE(Store().find("; keep\n"), std::string::npos);
}

}  // namespace
