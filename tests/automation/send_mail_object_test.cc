// Member behaviour as a client sees it: OrvaMail.so loaded with dlopen, the
// class object from DllGetClassObject, members called by vtable slot.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/file_system.h"
#include "support/registry_file.h"
#include "support/server.h"
#include "support/temp_dir.h"

namespace orvamail::automation {
namespace {

using orvamail::testing::Bstr;
using orvamail::testing::CallSlot;
using orvamail::testing::LoadedServer;
using orvamail::testing::RegistryFile;
using orvamail::testing::TempDir;
using namespace std::string_literals;

// Gives each test a fresh object on which the test holds one reference. Because TearDown wants the
// last Release to return 0 and the server to be unloadable, a test that leaks a reference fails
// there even if its own checks pass.
class SendMailObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    object_ = server_.CreateSendMail();
    ASSERT_NE(object_, nullptr);
  }
  // Runs even when the assertion in SetUp has failed, hence the null check. The object goes before
  // server_ is destroyed, since its code lives in the loaded library.
  void TearDown() override {
    if (object_ != nullptr) {
      EXPECT_EQ(object_->Release(), 0u);
    }
    EXPECT_EQ(server_.CanUnloadNow(), S_OK);
  }

  // Reads a text property through its vtable slot. A failure is reported with the slot number and
  // the test goes on, so one bad accessor in a table does not hide the others.
  std::u16string ReadText(int slot) {
    Bstr value;
    EXPECT_EQ(CallSlot(object_, slot, value.out()), S_OK) << "slot " << slot;
    return value.text();
  }
  void WriteText(int slot, std::u16string_view text) {
    const Bstr value(text);
    EXPECT_EQ(CallSlot(object_, slot, value.get()), S_OK) << "slot " << slot;
  }
  // The slot is a bare number, so T has to be named by the caller and must match what that
  // accessor writes: VARIANT_BOOL for the booleans, INT for Priority, LONG for WordWrap and
  // Result. The value starts at zero, so a getter that writes nothing reads as 0.
  template <typename T>
  T Read(int slot) {
    T value{};
    EXPECT_EQ(CallSlot(object_, slot, &value), S_OK) << "slot " << slot;
    return value;
  }
  // T decides how the argument is passed, which is why numeric callers spell it out, as in
  // Write<LONG>(kWordWrapPut, 40).
  template <typename T>
  void Write(int slot, T value) {
    EXPECT_EQ(CallSlot(object_, slot, value), S_OK) << "slot " << slot;
  }

  LoadedServer server_;
  ISendMail* object_ = nullptr;
};

struct TextProperty {
  const char* name;
  int get;
  int put;
};
// The text properties that give back exactly what was written. SpoolDir and SaveDir are kept out
// because they do not: one gains a slash and the other reads empty, and both have a test of their
// own.
constexpr TextProperty kTextProperties[] = {
    {"SMTPFROM", VTABLE_SLOT(get_SMTPFROM), VTABLE_SLOT(put_SMTPFROM)},
    {"SMTPTO", VTABLE_SLOT(get_SMTPTO), VTABLE_SLOT(put_SMTPTO)},
    {"EmailFile", VTABLE_SLOT(get_EmailFile), VTABLE_SLOT(put_EmailFile)},
    {"AuthUser", VTABLE_SLOT(get_AuthUser), VTABLE_SLOT(put_AuthUser)},
    {"AuthPass", VTABLE_SLOT(get_AuthPass), VTABLE_SLOT(put_AuthPass)},
    {"HostName", VTABLE_SLOT(get_HostName), VTABLE_SLOT(put_HostName)},
    {"RFC822Attachment", VTABLE_SLOT(get_RFC822Attachment), VTABLE_SLOT(put_RFC822Attachment)},
    {"Body", VTABLE_SLOT(get_Body), VTABLE_SLOT(put_Body)},
    {"HTML", VTABLE_SLOT(get_HTML), VTABLE_SLOT(put_HTML)},
    {"MX", VTABLE_SLOT(get_MX), VTABLE_SLOT(put_MX)},
    {"FailTo", VTABLE_SLOT(get_FailTo), VTABLE_SLOT(put_FailTo)},
    {"WarnTo", VTABLE_SLOT(get_WarnTo), VTABLE_SLOT(put_WarnTo)},
};
struct BoolProperty {
  const char* name;
  int get;
  int put;
};
// The table drives both the conversion test and the reset test, so a boolean property added here
// is covered by the two.
constexpr BoolProperty kBoolProperties[] = {
    {"CreateMailFileOnly", VTABLE_SLOT(get_CreateMailFileOnly),
     VTABLE_SLOT(put_CreateMailFileOnly)},
    {"Log", VTABLE_SLOT(get_Log), VTABLE_SLOT(put_Log)},
    {"DeleteMailFile", VTABLE_SLOT(get_DeleteMailFile), VTABLE_SLOT(put_DeleteMailFile)},
    {"SaveCopy", VTABLE_SLOT(get_SaveCopy), VTABLE_SLOT(put_SaveCopy)}};

constexpr int kSMTPFROMGet = VTABLE_SLOT(get_SMTPFROM), kSMTPFROMPut = VTABLE_SLOT(put_SMTPFROM),
              kSMTPTOGet = VTABLE_SLOT(get_SMTPTO), kSMTPTOPut = VTABLE_SLOT(put_SMTPTO);
constexpr int kSpoolDirGet = VTABLE_SLOT(get_SpoolDir), kSpoolDirPut = VTABLE_SLOT(put_SpoolDir);
constexpr int kSaveDirGet = VTABLE_SLOT(get_SaveDir), kSaveDirPut = VTABLE_SLOT(put_SaveDir);
constexpr int kPriorityGet = VTABLE_SLOT(get_Priority), kPriorityPut = VTABLE_SLOT(put_Priority);
constexpr int kWordWrapGet = VTABLE_SLOT(get_WordWrap), kWordWrapPut = VTABLE_SLOT(put_WordWrap);
constexpr int kAddRecipients = VTABLE_SLOT(AddRecipients), kSetToken = VTABLE_SLOT(SetToken),
              kSetHeader = VTABLE_SLOT(SetHeader), kSendMail = VTABLE_SLOT(SendMail);
constexpr int kResult = VTABLE_SLOT(get_Result), kResultString = VTABLE_SLOT(get_ResultString),
              kAddAttachment = VTABLE_SLOT(AddAttachment);
constexpr int kStoredFileName = VTABLE_SLOT(get_StoredFileName),
              kStoredMessageSize = VTABLE_SLOT(get_StoredMessageSize),
              kSavedFileName = VTABLE_SLOT(get_SavedFileName);

// Every property goes through the same round: empty at first, then written, then cleared. The s
// suffix on the literal is needed, because a string built from a plain pointer would end at the
// embedded NUL, after the "a".
TEST_F(SendMailObjectTest, TextPropertiesStoreWhatIsWritten) {
  // Non-ASCII, a character outside the BMP and an embedded NUL survive the
  // way to UTF-8 and back.
  const std::u16string text = u"Gr\u00fc\u00dfe \U0001F600 a\0b x@y.org"s;
  for (const TextProperty& p : kTextProperties) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(ReadText(p.get), u"");
    WriteText(p.put, text);
    EXPECT_EQ(ReadText(p.get), text);
    // A null BSTR stands for an empty string in COM, so it has to clear the text just stored and
    // not be refused or ignored.
    EXPECT_EQ(CallSlot(object_, p.put, BSTR{nullptr}), S_OK);
    EXPECT_EQ(ReadText(p.get), u"");
  }
}

TEST_F(SendMailObjectTest, UnpairedSurrogateReadsAsReplacementCharacter) {
  WriteText(kSMTPFROMPut, std::u16string(u"a") + char16_t{0xD800} + u"b");
  EXPECT_EQ(ReadText(kSMTPFROMGet), u"a\uFFFDb");
}

TEST_F(SendMailObjectTest, BooleansReadMinusOneOrZero) {
  for (const BoolProperty& p : kBoolProperties) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(Read<VARIANT_BOOL>(p.get), 0);
    // Any nonzero value counts as true and reads back as -1. 0x100 is there for its zero low byte:
    // a conversion that looked at one byte only would take it for false.
    for (const VARIANT_BOOL written : {VARIANT_BOOL{1}, VARIANT_BOOL{-1}, VARIANT_BOOL{0x100}}) {
      // Going back to false before each write keeps the true value of the previous round from
      // hiding a write that had no effect.
      Write(p.put, VARIANT_FALSE);
      Write(p.put, written);
      EXPECT_EQ(Read<VARIANT_BOOL>(p.get), VARIANT_TRUE) << written;
    }
    Write(p.put, VARIANT_FALSE);
    EXPECT_EQ(Read<VARIANT_BOOL>(p.get), 0);
  }
}

TEST_F(SendMailObjectTest, PriorityIsClampedAndWordWrapRaised) {
  EXPECT_EQ(Read<INT>(kPriorityGet), 5);
  EXPECT_EQ(Read<LONG>(kWordWrapGet), 9999);
  // One written number serves both properties. Priority is held within 0 to 9, while WordWrap has
  // a lower bound of 20 and no upper one: 12 gives 9 and 20, 100000 gives 9 and 100000. The two
  // INT32 limits check that the bounds hold without overflow.
  const struct {
    int32_t written, priority, word_wrap;
  } kCases[] = {{-3, 0, 20},         {0, 0, 20},         {7, 7, 20},
                {9, 9, 20},          {12, 9, 20},        {20, 9, 20},
                {100000, 9, 100000}, {INT32_MIN, 0, 20}, {INT32_MAX, 9, INT32_MAX}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.written);
    Write<INT>(kPriorityPut, c.written);
    EXPECT_EQ(Read<INT>(kPriorityGet), c.priority);
    Write<LONG>(kWordWrapPut, c.written);
    EXPECT_EQ(Read<LONG>(kWordWrapGet), c.word_wrap);
  }
}

// A slash is added only where one is missing, and an empty SpoolDir stays empty; adding a slash
// there would turn it into the root directory. SaveDir accepts the write, yet its getter returns
// empty text.
TEST_F(SendMailObjectTest, SpoolDirGainsSlashAndSaveDirReadsEmpty) {
  EXPECT_EQ(ReadText(kSpoolDirGet), u"");
  WriteText(kSpoolDirPut, u"/var/spool/orva");
  EXPECT_EQ(ReadText(kSpoolDirGet), u"/var/spool/orva/");
  WriteText(kSpoolDirPut, u"/var/spool/");
  EXPECT_EQ(ReadText(kSpoolDirGet), u"/var/spool/");
  WriteText(kSpoolDirPut, u"");
  EXPECT_EQ(ReadText(kSpoolDirGet), u"");
  WriteText(kSaveDirPut, u"/var/saved");
  EXPECT_EQ(ReadText(kSaveDirGet), u"");
}

TEST_F(SendMailObjectTest, ReadOnlyPropertiesBeforeAnySend) {
  EXPECT_EQ(Read<LONG>(kResult), 0);
  EXPECT_EQ(ReadText(kResultString), u"");
  EXPECT_EQ(ReadText(kStoredFileName), u"");
  EXPECT_EQ(Read<LONG>(kStoredMessageSize), 0);
  EXPECT_EQ(ReadText(kSavedFileName), u"");
}

// AddRecipients takes a list of addresses in one string, but its recipients do not show in the
// property. A client that reads SMTPTO therefore does not see the whole recipient list.
TEST_F(SendMailObjectTest, SMTPTOReadsOnlyTheTextLastWritten) {
  WriteText(kSMTPTOPut, u"a@x.org");
  const Bstr more(u"b@y.org, c@z.org");
  EXPECT_EQ(CallSlot(object_, kAddRecipients, more.get()), S_OK);
  EXPECT_EQ(ReadText(kSMTPTOGet), u"a@x.org");
}

TEST_F(SendMailObjectTest, MethodsSucceedWithNullStrings) {
  EXPECT_EQ(CallSlot(object_, kAddRecipients, BSTR{nullptr}), S_OK);
  EXPECT_EQ(CallSlot(object_, kSetToken, BSTR{nullptr}, BSTR{nullptr}), S_OK);
  EXPECT_EQ(CallSlot(object_, kSetHeader, BSTR{nullptr}, BSTR{nullptr}), S_OK);
  EXPECT_EQ(CallSlot(object_, kAddAttachment, BSTR{nullptr}, BSTR{nullptr}), S_OK);
}

// Both calls return S_OK and leave Result and ResultString as they were, so a client cannot tell
// from any of these that the attachment was unusable.
TEST_F(SendMailObjectTest, AddAttachmentOfMissingFileOrDirectoryChangesNoResult) {
  const TempDir dir;
  const Bstr missing(u"/nonexistent/file.pdf"), directory(u"/tmp"), type(u"");
  EXPECT_EQ(CallSlot(object_, kAddAttachment, missing.get(), type.get()), S_OK);
  EXPECT_EQ(CallSlot(object_, kAddAttachment, directory.get(), type.get()), S_OK);
  EXPECT_EQ(Read<LONG>(kResult), 0);
  EXPECT_EQ(ReadText(kResultString), u"");
}

// Every property first gets a value that differs from its initial one, such as 1 against 5 for
// Priority and 40 against 9999 for WordWrap; otherwise a property that is not reset would go
// unnoticed.
TEST_F(SendMailObjectTest, SendMailResetsEveryPropertyButTheOutcome) {
  for (const TextProperty& p : kTextProperties) WriteText(p.put, u"v@x.org");
  for (const BoolProperty& p : kBoolProperties) Write(p.put, VARIANT_TRUE);
  Write<INT>(kPriorityPut, 1);
  Write<LONG>(kWordWrapPut, 40);
  WriteText(kSpoolDirPut, u"/var/spool");
  // SaveDir reads empty even while it is set, so reading it back after the send would prove
  // nothing; of the two directories only SpoolDir is checked.
  WriteText(kSaveDirPut, u"/var/saved");
  EXPECT_EQ(CallSlot(object_, kSendMail), S_OK);
  for (const TextProperty& p : kTextProperties) EXPECT_EQ(ReadText(p.get), u"") << p.name;
  for (const BoolProperty& p : kBoolProperties) EXPECT_EQ(Read<VARIANT_BOOL>(p.get), 0) << p.name;
  EXPECT_EQ(Read<INT>(kPriorityGet), 5);
  EXPECT_EQ(Read<LONG>(kWordWrapGet), 9999);
  EXPECT_EQ(ReadText(kSpoolDirGet), u"");
  EXPECT_EQ(ReadText(kStoredFileName), u"");
  EXPECT_EQ(ReadText(kSavedFileName), u"");
}

// One getter for each kind of value, text, boolean, INT and LONG, plus QueryInterface. These calls
// go through the typed interface, so the null has the parameter's real pointer type.
TEST_F(SendMailObjectTest, NullOutPointerIsRefused) {
  EXPECT_EQ(object_->get_SMTPFROM(nullptr), E_POINTER);
  EXPECT_EQ(object_->get_ResultString(nullptr), E_POINTER);
  EXPECT_EQ(object_->get_Log(nullptr), E_POINTER);
  EXPECT_EQ(object_->get_Priority(nullptr), E_POINTER);
  EXPECT_EQ(object_->get_StoredMessageSize(nullptr), E_POINTER);
  EXPECT_EQ(object_->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

// The second object is released here and must reach 0 at once, which shows that the count belongs
// to each object while the fixture still holds the first.
TEST_F(SendMailObjectTest, ObjectsAreIndependent) {
  ISendMail* other = server_.CreateSendMail();
  ASSERT_NE(other, nullptr);
  WriteText(kSMTPFROMPut, u"one@x.org");
  Bstr value;
  EXPECT_EQ(other->get_SMTPFROM(value.out()), S_OK);
  EXPECT_EQ(value.text(), u"");
  EXPECT_EQ(other->Release(), 0u);
}

// Every interface of the object shares one identity and one reference count.
TEST_F(SendMailObjectTest, QueryInterfaceTable) {
  // The counts below start from here: the fixture's reference is the first and identity is the
  // second.
  IUnknown* identity = nullptr;
  ASSERT_EQ(object_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  for (const IID* iid :
       {&IID_IUnknown, &IID_ISendMail, &IID_IDispatch, &IID_IConnectionPointContainer,
        &IID_IProvideClassInfo, &IID_ISupportErrorInfo}) {
    // face brings the count to 3 and again to 4, so the two releases have to return 3 and 2. An
    // interface with a counter of its own would return other numbers.
    IUnknown* face = nullptr;
    ASSERT_EQ(identity->QueryInterface(*iid, reinterpret_cast<void**>(&face)), S_OK);
    IUnknown* again = nullptr;
    ASSERT_EQ(face->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, identity);
    EXPECT_EQ(again->Release(), 3u);
    EXPECT_EQ(face->Release(), 2u);
  }
  // A dual interface: IDispatch is ISendMail itself.
  void* dispatch = nullptr;
  ASSERT_EQ(object_->QueryInterface(IID_IDispatch, &dispatch), S_OK);
  EXPECT_EQ(dispatch, object_);
  // Drops the reference taken through dispatch. It may go through object_ because both are the
  // same pointer, and it brings the count back to 2.
  object_->Release();
  for (const IID* iid :
       {&IID_IClassFactory, &DIID_ISendMailEvents, &IID_IConnectionPoint, &IID_IEnumConnections,
        &IID_ITypeInfo, &IID_IErrorInfo, &CLSID_SendMail, &GUID_NULL}) {
    // The pointer starts out non-null, its own address being a handy value, so the null check
    // below proves that a refused query clears it.
    void* out = &out;
    EXPECT_EQ(object_->QueryInterface(*iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  // Gives up identity and leaves the fixture's single reference. The AddRef and Release pair
  // confirms the number, and TearDown then takes the count to 0.
  EXPECT_EQ(identity->Release(), 1u);
  EXPECT_EQ(object_->AddRef(), 2u);
  EXPECT_EQ(object_->Release(), 1u);
}

TEST_F(SendMailObjectTest, ErrorInformationForTheObjectsOwnInterfaces) {
  ISupportErrorInfo* support = nullptr;
  ASSERT_EQ(object_->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)),
            S_OK);
  // The same six interfaces that QueryInterfaceTable finds on the object; an interface added to
  // one list belongs in the other too.
  for (const IID* iid :
       {&IID_IUnknown, &IID_ISendMail, &IID_IDispatch, &IID_IConnectionPointContainer,
        &IID_IProvideClassInfo, &IID_ISupportErrorInfo}) {
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(*iid), S_OK);
  }
  // S_FALSE is a success code, so SUCCEEDED would accept it as well; the exact value has to be
  // compared.
  for (const IID* iid :
       {&DIID_ISendMailEvents, &IID_IConnectionPoint, &IID_IClassFactory, &CLSID_SendMail}) {
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(*iid), S_FALSE);
  }
  support->Release();
}

TEST_F(SendMailObjectTest, SucceedingMemberClearsEarlierErrorInformation) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  IErrorInfo* stale = nullptr;
  // The error object is built through ICreateErrorInfo, but SetErrorInfo wants IErrorInfo. Once
  // stale holds a reference, create can be released and the object lives on.
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&stale)), S_OK);
  create->Release();
  // One property write and one read, so that both directions are seen to clear the error.
  for (const int slot : {kSMTPFROMPut, kResult}) {
    // The error is set anew in each round, because the member called in the previous round and
    // GetErrorInfo both take it away.
    ASSERT_EQ(SetErrorInfo(0, stale), S_OK);
    LONG number = 0;
    const Bstr text(u"a@x.org");
    EXPECT_EQ(
        slot == kResult ? CallSlot(object_, slot, &number) : CallSlot(object_, slot, text.get()),
        S_OK);
    IErrorInfo* left = nullptr;
    // S_FALSE with a null pointer means that no error object is waiting. A leftover one would make
    // a client report an old failure after a call that succeeded.
    EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE) << slot;
    EXPECT_EQ(left, nullptr);
  }
  stale->Release();
}

TEST(SendMailCreationTest, CreatesServerDirectoriesFromTheStore) {
  const TempDir dir;
  // The store has to exist before the object is created, since creating it is what makes the
  // directories. POST names its OutDir directly, while the log directory is derived from
  // BaseDirectory by adding "Logs".
  const RegistryFile store(
      dir.Path("store.reg"),
      "[HKEY_LOCAL_MACHINE\\Software\\Halvex\\CorventMailServer\\POST]\r\n\"OutDir\"=\"" +
          dir.Path("queue/post") +
          "\"\r\n[HKEY_LOCAL_MACHINE\\Software\\Halvex\\CorventMailServer]\r\n\"BaseDirectory\"="
          "\"" +
          dir.Path("base") + "\"\r\n");
  const LoadedServer server;
  ISendMail* object = server.CreateSendMail();
  ASSERT_NE(object, nullptr);
  // The test never makes "queue" itself, so the missing parent has to be created along with
  // "post".
  EXPECT_TRUE(fs::IsDirectory(Env::Default(), dir.Path("queue/post")));
  EXPECT_TRUE(fs::IsDirectory(Env::Default(), dir.Path("base/Logs")));
  object->Release();
}

// No store is set up here; creation must neither need one nor fail for lack of its values.
TEST(SendMailCreationTest, CreationSucceedsWithoutStore) {
  const LoadedServer server;
  ISendMail* object = server.CreateSendMail();
  ASSERT_NE(object, nullptr);
  object->Release();
}

}  // namespace
}  // namespace orvamail::automation
