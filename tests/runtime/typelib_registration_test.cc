/*
 * Registers and unregisters a test type library and checks the registry file that results. The
 * fixture starts that file with keys of other owners, each test calls the API through Register()
 * and Unregister(), and Stored() reads the file back. Two kinds of comparison are used: parsed
 * content, for what the keys say, and raw text, where a call must not change a byte. Expected
 * content is joined from .reg fragments and goes through the same parser as the file.
 */
#include <gtest/gtest.h>

#include <string>

#include "orvamail/olert.h"
#include "runtime/reg_document.h"
#include "runtime/test_type_library.h"
#include "support/registry_file.h"
#include "support/temp_dir.h"

namespace {

using namespace orvamail::testing;

const std::string kLib = "HKEY_CLASSES_ROOT\\TypeLib\\{6A1C33F0-2B7D-4E51-9C1E-517A30881201}";
// Strings at namespace scope are built in the order written, so kLib must stay above this line and
// kRegistered below the strings it joins.
const std::string kVersion = kLib + "\\1.0";
const std::string kObject = "HKEY_CLASSES_ROOT\\Interface\\{6A1C33F1-2B7D-4E51-9C1E-517A30881201}";
const std::string kEvents = "HKEY_CLASSES_ROOT\\Interface\\{6A1C33F2-2B7D-4E51-9C1E-517A30881201}";
const std::string kMarshaler = "@=\"{00020424-0000-0000-C000-000000000046}\"\n";

// Gives four keys for one interface: its name, the two proxy keys and a TypeLib key that points
// back to the library. The library id is spelled out again here and must change together with
// kLib.
std::string InterfaceKeys(const std::string& key, const std::string& name) {
  return "[" + key + "]\n@=\"" + name + "\"\n[" + key + "\\ProxyStubClsid]\n" + kMarshaler + "[" +
         key + "\\ProxyStubClsid32]\n" + kMarshaler + "[" + key +
         "\\TypeLib]\n@=\"{6A1C33F0-2B7D-4E51-9C1E-517A30881201}\"\n\"Version\"=\"1.0\"\n";
}

// What one registration adds. The 409 key is the locale in hexadecimal, the same 0x409 that
// Unregister() passes.
const std::string kRegistered =
    "[" + kVersion + "]\n@=\"Test Library\"\n[" + kVersion +
    "\\409\\win32]\n@=\"/opt/test lib/TestLib.so\"\n[" + kVersion + "\\FLAGS]\n@=\"0\"\n[" +
    kVersion + "\\HELPDIR]\n@=\"/opt/test lib/\"\n" + InterfaceKeys(kObject, "ITestObject") +
    InterfaceKeys(kEvents, "ITestEvents");

// What is not the library's and must survive its registration.
const std::string kOthers =
    "[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"Kept\"=\"yes\"\n"
    "[HKEY_CLASSES_ROOT\\Interface\\{11111111-2222-3333-4444-555555555555}]\n@=\"Other\"\n"
    "[HKEY_CLASSES_ROOT\\Interface\\{11111111-2222-3333-4444-555555555555}\\TypeLib]\n"
    "@=\"{22222222-2222-3333-4444-555555555555}\"\n\"Version\"=\"1.0\"\n";

olert::reg::Content Meaning(const std::string& body) {
  return olert::reg::Parse("Windows Registry Editor Version 5.00\n\n" + body).document.Meaning();
}

class TypeLibRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = NewTestLibrary();
    ASSERT_NE(library_, nullptr);
  }
  void TearDown() override { library_->Release(); }

  // The default help folder is also the folder of the library path, so the test that passes
  // nullptr can expect the very same content.
  HRESULT Register(const char16_t* help_dir = u"/opt/test lib/") {
    return RegisterTypeLib(library_, u"/opt/test lib/TestLib.so", help_dir);
  }
  HRESULT Unregister() { return UnRegisterTypeLib(kTestLibraryId, 1, 0, 0x409, SYS_WIN32); }
  olert::reg::Content Stored() const {
    return olert::reg::Parse(ReadFileOrFail(store_.path())).document.Meaning();
  }

  // Must be declared before store_, whose initializer asks it for a path.
  TempDir dir_;
  RegistryFile store_{dir_.Path("registry.reg"), kOthers};
  ITypeLib* library_ = nullptr;
};

TEST_F(TypeLibRegistrationTest, RegisterTwiceThenUnregister) {
  ASSERT_EQ(Register(), S_OK);
  EXPECT_TRUE(Stored() == Meaning(kOthers + kRegistered));
  // Text is compared here, not content: a repeated registration has to reproduce the file exactly.
  const std::string once = ReadFileOrFail(store_.path());
  ASSERT_EQ(Register(), S_OK);
  EXPECT_EQ(ReadFileOrFail(store_.path()), once);

  // Only the TypeLib container the registration made stays.
  ASSERT_EQ(Unregister(), S_OK);
  EXPECT_TRUE(Stored() == Meaning(kOthers + "[HKEY_CLASSES_ROOT\\TypeLib]\n"));
  const std::string after = ReadFileOrFail(store_.path());
  EXPECT_EQ(Unregister(), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(ReadFileOrFail(store_.path()), after);
}

TEST_F(TypeLibRegistrationTest, AnotherLocaleKeepsTheVersion) {
  const std::string other_locale = "[" + kVersion + "\\0\\win32]\n@=\"/other/TestLib.so\"\n";
  RegistryFile store(store_.path(), kOthers + other_locale);
  ASSERT_EQ(Register(), S_OK);
  ASSERT_EQ(Unregister(), S_OK);
  // Only the 409 branch goes. FLAGS, HELPDIR and both Interface keys stay, because locale 0 still
  // uses version 1.0.
  olert::reg::Content expected = Meaning(kOthers + kRegistered + other_locale);
  expected.DeleteTree(olert::reg::Hive::kClassesRoot,
                      "TypeLib\\{6A1C33F0-2B7D-4E51-9C1E-517A30881201}\\1.0\\409");
  EXPECT_TRUE(Stored() == expected);
}

TEST_F(TypeLibRegistrationTest, HelpFolderDefaultsToTheLibrarysFolder) {
  ASSERT_EQ(Register(nullptr), S_OK);
  EXPECT_TRUE(Stored() == Meaning(kOthers + kRegistered));
}

TEST_F(TypeLibRegistrationTest, FailuresWriteNothing) {
  // A store with a line that cannot be read is never rewritten.
  const std::string broken =
      "Windows Registry Editor Version 5.00\n\n" + kRegistered + "not a value\n";
  dir_.Write("registry.reg", broken);
  EXPECT_EQ(Register(), TYPE_E_REGISTRYACCESS);
  // The broken file contains a full registration, so this error comes from the unreadable last
  // line and not from missing keys.
  EXPECT_EQ(Unregister(), TYPE_E_REGISTRYACCESS);
  EXPECT_EQ(ReadFileOrFail(store_.path()), broken);
  EXPECT_EQ(RegisterTypeLib(nullptr, u"/x.so", nullptr), E_INVALIDARG);
  EXPECT_EQ(RegisterTypeLib(library_, nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
