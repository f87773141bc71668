// DllRegisterServer and DllUnregisterServer on a registry store of the
// test's own, compared key by key and value by value with what they must
// write and leave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/reg_document.h"
#include "support/registry_file.h"
#include "support/server.h"
#include "support/temp_dir.h"

namespace orvamail::automation {
namespace {

using orvamail::testing::LoadedServer;
using orvamail::testing::ReadFileOrFail;
using orvamail::testing::RegistryFile;
using orvamail::testing::TempDir;

// Both prefixes stop before the closing bracket, so a caller can finish the key itself with "]" or
// go on to a subkey with "\\ProgID]".
constexpr const char* kClsidKey =
    "[HKEY_CLASSES_ROOT\\CLSID\\{2F20C83D-99E6-481C-8001-AC71440A1F33}";
constexpr const char* kLibraryKey =
    "[HKEY_CLASSES_ROOT\\TypeLib\\{D2B7245D-D2C9-46C2-9A75-E295FE132363}\\1.0";

// Keys and values of other programs, which registration must keep.
constexpr const char* kForeignEntries =
    "[HKEY_LOCAL_MACHINE\\Software\\Halvex\\CorventMailServer]\r\n"
    "\"BaseDirectory\"=\"/srv/orva/\"\r\n\r\n"
    "[HKEY_CLASSES_ROOT\\CLSID]\r\n\r\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{00000000-1111-2222-3333-444444444444}]\r\n"
    "@=\"Other Object\"\r\n\r\n"
    "[HKEY_CLASSES_ROOT\\Other.Thing]\r\n@=\"Other\"\r\n\r\n"
    "[HKEY_CLASSES_ROOT\\TypeLib]\r\n\r\n"
    "[HKEY_CLASSES_ROOT\\Interface]\r\n\r\n";

// What one registration of the server at `path` writes.
std::string RegistrationEntries(const std::string& path) {
  // The slash stays in the folder: "/opt/x/OrvaMail.so" gives "/opt/x/", which is the form HELPDIR
  // is expected to hold. A path without a slash would give an empty folder, because npos + 1 wraps
  // to 0.
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  const std::string k = kClsidKey;
  const std::string l = kLibraryKey;
  std::string text = k + "]\r\n@=\"SendMail Object\"\r\n" +  //
                     k + "\\InprocServer32]\r\n@=\"" + path +
                     "\"\r\n\"ThreadingModel\"=\"Apartment\"\r\n" +
                     "[HKEY_CLASSES_ROOT\\OrvaMail.SendMail]\r\n@=\"SendMail Object\"\r\n" +
                     "[HKEY_CLASSES_ROOT\\OrvaMail.SendMail\\Clsid]\r\n"
                     "@=\"{2F20C83D-99E6-481C-8001-AC71440A1F33}\"\r\n" +
                     k + "\\ProgID]\r\n@=\"OrvaMail.SendMail\"\r\n" +  //
                     k + "\\Version]\r\n@=\"1.0\"\r\n" +               //
                     k + "\\TypeLib]\r\n@=\"{D2B7245D-D2C9-46C2-9A75-E295FE132363}\"\r\n" + l +
                     "]\r\n@=\"OrvaMail Library\"\r\n" +              //
                     l + "\\409\\win32]\r\n@=\"" + path + "\"\r\n" +  //
                     l + "\\FLAGS]\r\n@=\"0\"\r\n" +                  //
                     l + "\\HELPDIR]\r\n@=\"" + folder + "\"\r\n";
  // Each literal carries the interface id, the closing bracket and the default value together, so
  // appending it to the Interface prefix yields a complete key section.
  for (const char* iid : {"{2E9835B3-F804-4CF8-9572-E1B3CAA8176F}]\r\n@=\"ISendMail\"",
                          "{A0451125-BC1E-4559-980B-BDD20B9EA721}]\r\n@=\"ISendMailEvents\""}) {
    const std::string key = std::string("[HKEY_CLASSES_ROOT\\Interface\\") + iid;
    // Cutting at the first "]" takes the default value off again and leaves
    // "[HKEY_CLASSES_ROOT\\Interface\\{2E98...", open for the three subkeys that follow.
    const std::string base = key.substr(0, key.find(']'));
    text += key + "\r\n" + base +
            "\\ProxyStubClsid]\r\n@=\"{00020424-0000-0000-C000-000000000046}\"\r\n" + base +
            "\\ProxyStubClsid32]\r\n@=\"{00020424-0000-0000-C000-000000000046}\"\r\n" + base +
            "\\TypeLib]\r\n@=\"{D2B7245D-D2C9-46C2-9A75-E295FE132363}\"\r\n" +
            "\"Version\"=\"1.0\"\r\n";
  }
  return text;
}

// An incomplete parse is reported with the text but does not stop the test, since a function that
// returns a value cannot use ASSERT_. The comparison that follows then runs on whatever was
// parsed.
olert::reg::Content Meaning(const std::string& text) {
  const olert::reg::ParseResult parsed = olert::reg::Parse(text);
  EXPECT_TRUE(parsed.complete()) << text;
  return parsed.document.Meaning();
}

olert::reg::Content StoreMeaning(const std::string& path) { return Meaning(ReadFileOrFail(path)); }

// The bodies built in these tests are bare key sections. The signature line turns them into whole
// documents, so the expected side goes through the same parser as the store file.
olert::reg::Content Expected(const std::string& body) {
  return Meaning("Windows Registry Editor Version 5.00\r\n\r\n" + body);
}

class RegistrationTest : public ::testing::Test {
 protected:
  // The order of the members matters: store_ takes its path from dir_, so dir_ must be built
  // first. Destruction runs the other way, with the server going before the store and the
  // directory last.
  TempDir dir_;
  RegistryFile store_{dir_.Path("registry.reg"), kForeignEntries};
  LoadedServer server_;
};

TEST_F(RegistrationTest, WritesTheEntriesOnceHoweverOftenRegistered) {
  // The foreign entries are part of the expectation, so a registration that drops or changes
  // another program's key fails just as one that forgets a key of its own.
  const olert::reg::Content expected =
      Expected(std::string(kForeignEntries) + RegistrationEntries(LoadedServer::BuiltPath()));
  ASSERT_EQ(server_.RegisterServer(), S_OK);
  EXPECT_TRUE(StoreMeaning(store_.path()) == expected) << ReadFileOrFail(store_.path());
  // The second call meets its own entries from the first and has to leave the same content, with
  // nothing added or doubled.
  ASSERT_EQ(server_.RegisterServer(), S_OK);
  EXPECT_TRUE(StoreMeaning(store_.path()) == expected) << ReadFileOrFail(store_.path());

  // Strings are stored with their terminating NUL counted.
  HKEY key = nullptr;
  // This part reads through the registry API instead of the parsed file, because the byte count of
  // a value is what the API reports to clients.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT,
                          "CLSID\\{2F20C83D-99E6-481C-8001-AC71440A1F33}\\InprocServer32", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // The null value name selects the key's default value, and the null data pointer asks for type
  // and size without copying the string.
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, LoadedServer::BuiltPath().size() + 1);
  RegCloseKey(key);
}

TEST_F(RegistrationTest, UnregisteringLeavesTheStoreAsItWas) {
  // The snapshot includes the TypeLib and Interface keys, which hold nothing once the server's
  // subkeys are gone. Unregistering has to leave them in place even though they are then empty.
  const olert::reg::Content before = StoreMeaning(store_.path());
  ASSERT_EQ(server_.RegisterServer(), S_OK);
  EXPECT_EQ(server_.UnregisterServer(), S_OK);
  EXPECT_TRUE(StoreMeaning(store_.path()) == before) << ReadFileOrFail(store_.path());
  // Nothing of the server is left to remove at this point; the call still has to succeed and leave
  // the store alone.
  EXPECT_EQ(server_.UnregisterServer(), S_OK);
  EXPECT_TRUE(StoreMeaning(store_.path()) == before) << ReadFileOrFail(store_.path());
}

TEST_F(RegistrationTest, UnregisteringKeepsKeysThatHoldOthersEntries) {
  const std::string foreign = std::string(kClsidKey) + "\\InprocServer32\\Extra]\r\n@=\"x\"\r\n";
  ASSERT_EQ(server_.RegisterServer(), S_OK);
  // The subkey is put straight into the file, as another program's entry would be. Binary mode
  // keeps the CRLF line ends as written, and the temporary stream closes at the end of the
  // statement, so the text is on disk before UnregisterServer runs.
  std::ofstream(store_.path(), std::ios::binary | std::ios::app) << foreign;
  EXPECT_EQ(server_.UnregisterServer(), S_OK);
  // A key that still has a subkey is not deleted, and neither are its parents.
  EXPECT_TRUE(StoreMeaning(store_.path()) ==
              Expected(std::string(kForeignEntries) + kClsidKey + "]\r\n@=\"SendMail Object\"\r\n" +
                       kClsidKey + "\\InprocServer32]\r\n\"ThreadingModel\"=\"Apartment\"\r\n@=\"" +
                       LoadedServer::BuiltPath() + "\"\r\n" + foreign))
      << ReadFileOrFail(store_.path());
}

TEST(RegistrationStoreTest, UnregisteringWhenNothingIsRegisteredChangesNothing) {
  const TempDir dir;
  const RegistryFile store(dir.Path("registry.reg"), "");
  // Only the file goes; store.path() still names the place where it was. The last check then shows
  // that unregistering does not create a store just to find it empty.
  std::filesystem::remove(store.path());
  const LoadedServer server;
  EXPECT_EQ(server.UnregisterServer(), S_OK);
  EXPECT_FALSE(std::filesystem::exists(store.path()));
}

TEST(RegistrationStoreTest, StoreThatCannotBeWrittenFailsRegistration) {
  const TempDir dir;
  const RegistryFile store(dir.Path("registry.reg"), "");
  // The path leads through a regular file, so it cannot be opened whatever rights the test runs
  // with; a read-only directory would not stop root.
  setenv("ORVAMAIL_REGISTRY", (dir.Write("file", "") + "/registry.reg").c_str(), 1);
  const LoadedServer server;
  EXPECT_EQ(server.RegisterServer(), E_FAIL);
}

// The library is registered under the full path it was loaded from, spaces
// kept, even when the client loaded it by a relative name and has changed its
// working directory since.
TEST(RegistrationStoreTest, PathWithSpacesLoadedByRelativeName) {
  const TempDir dir;
  const RegistryFile store(dir.Path("registry.reg"), kForeignEntries);
  std::filesystem::create_directories(dir.Path("with space"));
  std::filesystem::copy_file(LoadedServer::BuiltPath(), dir.Path("with space/OrvaMail.so"));
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // The directory is read back from the system after the change into it, because that name can
  // differ from dir.path() when the temporary directory is reached through a symbolic link.
  const std::string loaded_from =
      std::filesystem::current_path().string() + "/with space/OrvaMail.so";
  {
    const LoadedServer copy("./with space/OrvaMail.so");
    // Going back before registering makes the relative name useless for finding the file, so the
    // full path must not be worked out from the current directory at this moment. It also restores
    // the process-wide directory for later tests.
    std::filesystem::current_path(previous);
    EXPECT_EQ(copy.RegisterServer(), S_OK);
  }
  EXPECT_TRUE(StoreMeaning(store.path()) ==
              Expected(std::string(kForeignEntries) + RegistrationEntries(loaded_from)))
      << ReadFileOrFail(store.path());
}

}  // namespace
}  // namespace orvamail::automation
