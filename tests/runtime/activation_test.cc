/*
 * Checks that class activation finds a server library through a registry text file, and which code
 * each kind of failure gives. The fixture puts kStore in place before each test; CLSIDFromProgID,
 * CoCreateInstance and CoGetClassObject then look their classes up in it. The library named there
 * exports a count of its live objects, which LiveObjects reads to show that every reference was
 * given back.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "orvamail/olert.h"
#include "runtime/test_server.h"
#include "support/registry_file.h"
#include "support/temp_dir.h"

namespace {

using namespace orvamail::testing;

// Has no section in kStore, so the lookup itself fails. The ids differ only in the last digit of
// the first field.
constexpr CLSID kUnregistered = {
    0x6A1C33F5, 0x2B7D, 0x4E51, {0x9C, 0x1E, 0x51, 0x7A, 0x30, 0x88, 0x12, 0x01}};
constexpr CLSID kMissingLibrary = {
    0x6A1C33F6, 0x2B7D, 0x4E51, {0x9C, 0x1E, 0x51, 0x7A, 0x30, 0x88, 0x12, 0x01}};
constexpr CLSID kNoEntryPoint = {
    0x6A1C33F7, 0x2B7D, 0x4E51, {0x9C, 0x1E, 0x51, 0x7A, 0x30, 0x88, 0x12, 0x01}};

// Makes the key line and its default value, written as "@". The path goes between the quotes
// unescaped, so it must not contain a quote itself.
std::string Server(const std::string& clsid, const std::string& path) {
  return "[HKEY_CLASSES_ROOT\\CLSID\\" + clsid + "\\InprocServer32]\n@=\"" + path + "\"\n";
}

// The ids are the text forms of the constants above and must be kept in step with them by hand.
// Test.Broken has a Clsid key whose text is no class id.
const std::string kStore =
    Server("{6A1C33F4-2B7D-4E51-9C1E-517A30881201}", OLERT_TEST_SERVER_PATH) +
    Server("{6A1C33F6-2B7D-4E51-9C1E-517A30881201}", "/nonexistent/libnothing.so") +
    // The runtime itself is a library without DllGetClassObject.
    Server("{6A1C33F7-2B7D-4E51-9C1E-517A30881201}", OLERT_RUNTIME_PATH) +
    "[HKEY_CLASSES_ROOT\\Test.Server]\n@=\"Test server\"\n"
    "[HKEY_CLASSES_ROOT\\Test.Server\\Clsid]\n@=\"{6A1C33F4-2B7D-4E51-9C1E-517A30881201}\"\n"
    "[HKEY_CLASSES_ROOT\\Test.Broken\\Clsid]\n@=\"not a class\"\n";

// RTLD_NOLOAD gives a handle only if the library is already in the process, so asking for the
// count never loads it. A result of -1 means the library or its function was not found, which
// keeps that case apart from zero live objects.
long LiveObjects() {
  void* handle = dlopen(OLERT_TEST_SERVER_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return -1;
  const auto count =
      reinterpret_cast<TestServerLiveObjects>(dlsym(handle, "TestServerLiveObjects"));
  const long live = count != nullptr ? count() : -1;
  // Even with RTLD_NOLOAD a successful dlopen adds a reference to the library. It is dropped only
  // after count() has run, since that code lives in the library.
  dlclose(handle);
  return live;
}

class ActivationTest : public ::testing::Test {
 protected:
  // Must be declared before store_, whose initializer asks it for a path. Destruction runs the
  // other way, so the registry file goes before its directory.
  TempDir dir_;
  RegistryFile store_{dir_.Path("registry.reg"), kStore};
};

TEST_F(ActivationTest, ProgIdNamesTheClass) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"Test.Server", &clsid), S_OK);
  EXPECT_EQ(clsid, kTestServerClassId);
  ASSERT_EQ(CLSIDFromProgID(u"test.SERVER", &clsid), S_OK);
  EXPECT_EQ(clsid, kTestServerClassId);
  // In turn: a name with no key, a Clsid that does not parse, a name containing a backslash, and
  // an empty name.
  for (const char16_t* progid : {u"Missing.Name", u"Test.Broken", u"Test.Server\\Clsid", u""}) {
    // Preset to a real id, so a failing call that left the output untouched would be noticed.
    clsid = kTestServerClassId;
    EXPECT_EQ(CLSIDFromProgID(progid, &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(clsid, GUID_NULL);
  }
  EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
}

TEST_F(ActivationTest, CreatesObjectsOfARegisteredServer) {
  IUnknown* object = nullptr;
  ASSERT_EQ(CoCreateInstance(kTestServerClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            S_OK);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(LiveObjects(), 1);
  object->Release();
  EXPECT_EQ(LiveObjects(), 0);

  // Starts as a non-null pointer to show that the refused call clears it. The live count must
  // still be zero: an object made before the interface was refused has to be freed again.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kTestServerClassId, nullptr, CLSCTX_ALL, IID_IDispatch, &other),
            E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(LiveObjects(), 0);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(kTestServerClassId, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  factory->Release();
}

TEST_F(ActivationTest, Failures) {
  // Each row runs through both activation functions, which must agree on the code. In the last row
  // the class is registered, but the context asks only for a local server, so the in-process entry
  // does not count and the answer is "not registered".
  const struct {
    const char* name;
    CLSID clsid;
    DWORD context;
    HRESULT hr;
  } kCases[] = {
      {"not registered", kUnregistered, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {"library missing", kMissingLibrary, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
      {"no entry point", kNoEntryPoint, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
      {"no in-process context", kTestServerClassId, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, c.context, IID_IUnknown, &object), c.hr);
    EXPECT_EQ(object, nullptr);
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoGetClassObject(c.clsid, c.context, nullptr, IID_IClassFactory, &object), c.hr);
    EXPECT_EQ(object, nullptr);
  }
  // With nowhere to put the result the two functions differ: CoCreateInstance answers E_POINTER,
  // CoGetClassObject E_INVALIDARG.
  EXPECT_EQ(CoCreateInstance(kTestServerClassId, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr),
            E_POINTER);
  EXPECT_EQ(CoGetClassObject(kTestServerClassId, CLSCTX_ALL, nullptr, IID_IUnknown, nullptr),
            E_INVALIDARG);
}

TEST_F(ActivationTest, RegistrationIsReadAtEachCall) {
  IUnknown* object = nullptr;
  ASSERT_EQ(CoCreateInstance(kTestServerClassId, nullptr, CLSCTX_ALL, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            S_OK);
  object->Release();
  // While this second file is in scope it takes the place of store_. The class that was just
  // created must now be unknown, so an earlier success may not be remembered.
  RegistryFile empty(dir_.Path("empty.reg"), "");
  EXPECT_EQ(CoCreateInstance(kTestServerClassId, nullptr, CLSCTX_ALL, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            REGDB_E_CLASSNOTREG);
}

TEST_F(ActivationTest, ThreadsActivateAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Eight threads create fifty objects each, 400 in all. Nothing is created beforehand, so the
  // first calls can meet while the library is being loaded.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        IUnknown* object = nullptr;
        if (CoCreateInstance(kTestServerClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)) != S_OK) {
          ++failures;
          // A failed call leaves object null, so there is nothing to release.
          continue;
        }
        object->Release();
      }
    });
  }
  // Both checks need the threads to be finished, as objects may be alive until then.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(LiveObjects(), 0);
}

}  // namespace
