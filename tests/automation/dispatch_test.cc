// IDispatch on the SendMail object as late-binding clients use it: names to
// DISPIDs, Invoke by DISPID with the argument types script engines send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/dispatch_call.h"
#include "support/server.h"
#include "support/temp_dir.h"

namespace orvamail::automation {
namespace {

using orvamail::testing::Bstr;
using orvamail::testing::CallSlot;
using orvamail::testing::InvokeGet;
using orvamail::testing::InvokeMethod;
using orvamail::testing::InvokePut;
using orvamail::testing::LoadedServer;
using orvamail::testing::TempDir;
using orvamail::testing::Variant;

// Picks the branch of EveryPropertyReachesItsAccessors and with it the VARIANT type written and
// expected back. kInt and kLong both travel as VT_I4 and differ in the value expected after a put.
enum class Kind { kText, kFlag, kInt, kLong };

struct Property {
  const char16_t* name;
  DISPID dispid;
  Kind kind;
  // Vtable position of the getter, with which CallSlot reads the property directly, without
  // Invoke.
  int get_slot;
  // False where a put has to be answered with DISP_E_MEMBERNOTFOUND.
  bool writable;
};

// Together with kMethods this covers DISPIDs 1 to 32 except 13 and 29, which
// UnassignedDispidsReachNoMember relies on. A new member taking one of those numbers has to be
// dropped from that test.
constexpr Property kProperties[] = {
    {u"SMTPFROM", 7, Kind::kText, VTABLE_SLOT(get_SMTPFROM), true},
    {u"SMTPTO", 8, Kind::kText, VTABLE_SLOT(get_SMTPTO), true},
    {u"EmailFile", 1, Kind::kText, VTABLE_SLOT(get_EmailFile), true},
    {u"CreateMailFileOnly", 2, Kind::kFlag, VTABLE_SLOT(get_CreateMailFileOnly), true},
    {u"Log", 3, Kind::kFlag, VTABLE_SLOT(get_Log), true},
    {u"Priority", 4, Kind::kInt, VTABLE_SLOT(get_Priority), true},
    {u"AuthUser", 5, Kind::kText, VTABLE_SLOT(get_AuthUser), true},
    {u"AuthPass", 6, Kind::kText, VTABLE_SLOT(get_AuthPass), true},
    {u"HostName", 9, Kind::kText, VTABLE_SLOT(get_HostName), true},
    {u"DeleteMailFile", 10, Kind::kFlag, VTABLE_SLOT(get_DeleteMailFile), true},
    {u"SpoolDir", 12, Kind::kText, VTABLE_SLOT(get_SpoolDir), true},
    {u"RFC822Attachment", 14, Kind::kText, VTABLE_SLOT(get_RFC822Attachment), true},
    {u"Body", 15, Kind::kText, VTABLE_SLOT(get_Body), true},
    {u"HTML", 16, Kind::kText, VTABLE_SLOT(get_HTML), true},
    {u"WordWrap", 17, Kind::kLong, VTABLE_SLOT(get_WordWrap), true},
    {u"MX", 18, Kind::kText, VTABLE_SLOT(get_MX), true},
    {u"FailTo", 19, Kind::kText, VTABLE_SLOT(get_FailTo), true},
    {u"WarnTo", 20, Kind::kText, VTABLE_SLOT(get_WarnTo), true},
    {u"SaveCopy", 21, Kind::kFlag, VTABLE_SLOT(get_SaveCopy), true},
    {u"SaveDir", 22, Kind::kText, VTABLE_SLOT(get_SaveDir), true},
    {u"Result", 26, Kind::kLong, VTABLE_SLOT(get_Result), false},
    {u"ResultString", 27, Kind::kText, VTABLE_SLOT(get_ResultString), false},
    {u"StoredFileName", 30, Kind::kText, VTABLE_SLOT(get_StoredFileName), false},
    {u"StoredMessageSize", 31, Kind::kLong, VTABLE_SLOT(get_StoredMessageSize), false},
    {u"SavedFileName", 32, Kind::kText, VTABLE_SLOT(get_SavedFileName), false},
};

struct MethodName {
  const char16_t* name;
  DISPID dispid;
};
constexpr MethodName kMethods[] = {{u"AddRecipients", 11},
                                   {u"SetToken", 23},
                                   {u"SetHeader", 24},
                                   {u"SendMail", 25},
                                   {u"AddAttachment", 28}};

// Gives each test a fresh object with two references, one through ISendMail and one through
// IDispatch, so property values do not carry over between tests.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    object_ = server_.CreateSendMail();
    ASSERT_NE(object_, nullptr);
    ASSERT_EQ(object_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch_)), S_OK);
  }
  void TearDown() override {
    // Goes first because it holds a reference of its own; otherwise the count of the release below
    // could not be 0. That 0 also shows that no call in the test leaked a reference.
    if (dispatch_ != nullptr) dispatch_->Release();
    if (object_ != nullptr) {
      EXPECT_EQ(object_->Release(), 0u);
    }
    // With the object gone, nothing may keep the library loaded.
    EXPECT_EQ(server_.CanUnloadNow(), S_OK);
  }

  // Takes the name by value because GetIDsOfNames wants pointers to non-const text. A failed
  // lookup is recorded and does not stop the test.
  DISPID IdOf(std::u16string name) {
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    EXPECT_EQ(dispatch_->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    return id;
  }
  void Put(DISPID dispid, const Variant& value, WORD flags = DISPATCH_PROPERTYPUT) {
    EXPECT_EQ(InvokePut(dispatch_, dispid, *value, flags), S_OK) << dispid;
  }
  // The property's value through Invoke, checked to come back as `vt`.
  Variant GetAs(DISPID dispid, VARTYPE vt, WORD flags = DISPATCH_PROPERTYGET) {
    // A wrong type is recorded and the value still returned; text() then yields its "<not a
    // string>" marker instead of reading a pointer that is not there.
    Variant result;
    EXPECT_EQ(InvokeGet(dispatch_, dispid, result.get(), flags), S_OK) << dispid;
    EXPECT_EQ(result->vt, vt) << dispid;
    return result;
  }

  LoadedServer server_;
  ISendMail* object_ = nullptr;
  IDispatch* dispatch_ = nullptr;
};

TEST_F(DispatchTest, NamesResolveWithoutRegardToCase) {
  for (const Property& p : kProperties) {
    std::u16string name = p.name, lower, upper;
    for (char16_t c : name) {
      // Shifts ASCII letters by 32, so 'A' (65) becomes 'a' (97); digits, as in RFC822Attachment,
      // stay as they are.
      lower += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
      upper += (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    }
    EXPECT_EQ(IdOf(name), p.dispid);
    EXPECT_EQ(IdOf(lower), p.dispid);
    EXPECT_EQ(IdOf(upper), p.dispid);
  }
  for (const MethodName& m : kMethods) EXPECT_EQ(IdOf(m.name), m.dispid);
}

TEST_F(DispatchTest, ParameterNamesAndUnknownNames) {
  std::u16string set_token = u"SetToken", value = u"value", token = u"TOKEN";
  LPOLESTR names[] = {set_token.data(), value.data(), token.data()};
  DISPID ids[3] = {};
  EXPECT_EQ(dispatch_->GetIDsOfNames(GUID_NULL, names, 3, LOCALE_USER_DEFAULT, ids), S_OK);
  // The first name is the member and the others are its parameters, numbered by declared position
  // and not by place in the query: value is 1 and token is 0, although value was asked for first.
  EXPECT_EQ(std::vector<DISPID>(ids, ids + 3), (std::vector<DISPID>{23, 1, 0}));

  std::u16string attach = u"addattachment", type = u"ContentType", bogus = u"Bogus";
  LPOLESTR partly[] = {attach.data(), type.data(), bogus.data()};
  EXPECT_EQ(dispatch_->GetIDsOfNames(GUID_NULL, partly, 3, LOCALE_USER_DEFAULT, ids),
            DISP_E_UNKNOWNNAME);
  // One unknown name fails the call, yet the names that were found keep their ids and just the
  // unknown one is set to DISPID_UNKNOWN.
  EXPECT_EQ(std::vector<DISPID>(ids, ids + 3), (std::vector<DISPID>{28, 1, DISPID_UNKNOWN}));

  // One letter longer than SMTPFROM, so a lookup that compares only the beginning would wrongly
  // succeed.
  std::u16string missing = u"SMTPFROMX";
  LPOLESTR unknown[] = {missing.data()};
  EXPECT_EQ(dispatch_->GetIDsOfNames(GUID_NULL, unknown, 1, LOCALE_USER_DEFAULT, ids),
            DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
}

TEST_F(DispatchTest, EveryPropertyReachesItsAccessors) {
  for (const Property& p : kProperties) {
    SCOPED_TRACE(std::string(p.name, p.name + std::char_traits<char16_t>::length(p.name)));
    switch (p.kind) {
      case Kind::kText: {
        if (p.writable) Put(p.dispid, Variant::Text(u"/text/"));
        // SaveDir keeps what is written for the send and reads empty.
        const bool reads_back = p.writable && p.dispid != 22;
        // Read-only texts are expected empty because nothing has been sent from this object yet.
        const std::u16string expected = reads_back ? u"/text/" : u"";
        Bstr direct;
        EXPECT_EQ(CallSlot(object_, p.get_slot, direct.out()), S_OK);
        EXPECT_EQ(direct.text(), expected);
        EXPECT_EQ(GetAs(p.dispid, VT_BSTR).text(), expected);
        break;
      }
      case Kind::kFlag: {
        // Written without a look at `writable`, as the kFlag rows of the table are all writable. A
        // read-only flag would need a check here.
        Put(p.dispid, Variant::Int(VT_BOOL, VARIANT_TRUE));
        VARIANT_BOOL direct = 0;
        EXPECT_EQ(CallSlot(object_, p.get_slot, &direct), S_OK);
        EXPECT_EQ(direct, VARIANT_TRUE);
        EXPECT_EQ(GetAs(p.dispid, VT_BOOL)->boolVal, VARIANT_TRUE);
        break;
      }
      case Kind::kInt:
      case Kind::kLong: {
        if (p.writable) Put(p.dispid, Variant::Int(VT_I4, 7));
        // Read-only numbers are 0 before a send. Priority gives back the 7. WordWrap, the one
        // writable kLong, turns 7 into 20, while the 40 in ScriptArgumentTypesAreCoerced comes
        // back unchanged.
        const LONG expected = !p.writable ? 0 : p.kind == Kind::kInt ? 7 : 20;
        // Starts at a value that no row expects, so a getter that writes nothing is noticed.
        LONG direct = -5;
        EXPECT_EQ(CallSlot(object_, p.get_slot, &direct), S_OK);
        EXPECT_EQ(direct, expected);
        // An int property comes back as VT_I4, as the platform returns it.
        EXPECT_EQ(GetAs(p.dispid, VT_I4)->lVal, expected);
        break;
      }
    }
    if (!p.writable) {
      const Variant value = Variant::Int(VT_I4, 1);
      EXPECT_EQ(InvokePut(dispatch_, p.dispid, *value), DISP_E_MEMBERNOTFOUND);
    }
  }
}

TEST_F(DispatchTest, UnassignedDispidsReachNoMember) {
  // 13 and 29 are gaps among the assigned numbers, 0 and 33 lie just outside them, and -5 is
  // negative.
  for (const DISPID dispid : {13, 29, 0, 33, -5}) {
    SCOPED_TRACE(dispid);
    Variant result;
    EXPECT_EQ(InvokeGet(dispatch_, dispid, result.get()), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(InvokeGet(dispatch_, dispid, result.get(), DISPATCH_METHOD), DISP_E_MEMBERNOTFOUND);
    const Variant value = Variant::Int(VT_I4, 1);
    for (const WORD flags : {DISPATCH_PROPERTYPUT, DISPATCH_PROPERTYPUTREF}) {
      EXPECT_EQ(InvokePut(dispatch_, dispid, *value, flags), DISP_E_MEMBERNOTFOUND);
    }
  }
}

TEST_F(DispatchTest, PutByReferenceWorksLikeAPut) {
  Put(DISPID_SendMail_Priority, Variant::Int(VT_I4, 7), DISPATCH_PROPERTYPUTREF);
  EXPECT_EQ(GetAs(DISPID_SendMail_Priority, VT_I4)->lVal, 7);
  // Sends both put flags at once, with a value other than 7 so that the first put cannot satisfy
  // the second check.
  Put(DISPID_SendMail_Priority, Variant::Int(VT_I4, 2),
      DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  EXPECT_EQ(GetAs(DISPID_SendMail_Priority, VT_I4)->lVal, 2);
  Put(DISPID_SendMail_SMTPFROM, Variant::Text(u"a@x.org"), DISPATCH_PROPERTYPUTREF);
  EXPECT_EQ(GetAs(DISPID_SendMail_SMTPFROM, VT_BSTR).text(), u"a@x.org");
}

TEST_F(DispatchTest, SaveCopyWrittenAsOneReadsMinusOne) {
  for (const VARTYPE vt : {VT_BOOL, VT_I4, VT_I2}) {
    SCOPED_TRACE(vt);
    // Back to false first, or the value left by the previous type would let the check pass.
    Put(DISPID_SendMail_SaveCopy, Variant::Int(VT_BOOL, 0));
    // For VT_BOOL this sends a raw 1, which is neither of the two proper VARIANT_BOOL values;
    // reading still has to give -1.
    Put(DISPID_SendMail_SaveCopy, Variant::Int(vt, 1));
    EXPECT_EQ(GetAs(DISPID_SendMail_SaveCopy, VT_BOOL)->boolVal, VARIANT_TRUE);
  }
}

TEST_F(DispatchTest, MethodAndGetTogetherReads) {
  Put(DISPID_SendMail_SMTPFROM, Variant::Text(u"a@x.org"));
  // Script engines send both flags when the syntax does not tell a read from a call. A property
  // answers the pair as a get, whereas DISPATCH_METHOD alone finds no member.
  EXPECT_EQ(GetAs(DISPID_SendMail_SMTPFROM, VT_BSTR, DISPATCH_METHOD | DISPATCH_PROPERTYGET).text(),
            u"a@x.org");
  Variant result;
  EXPECT_EQ(InvokeGet(dispatch_, DISPID_SendMail_SMTPFROM, result.get(), DISPATCH_METHOD),
            DISP_E_MEMBERNOTFOUND);
}

TEST_F(DispatchTest, ScriptArgumentTypesAreCoerced) {
  Put(DISPID_SendMail_Priority, Variant::Int(VT_I2, 3));
  EXPECT_EQ(GetAs(DISPID_SendMail_Priority, VT_I4)->lVal, 3);

  // Needs no VariantInit or VariantClear, as both fields used are set here and a VT_I2 owns
  // nothing. Clearing the VT_BYREF Variant does not touch its target either.
  VARIANT variable;
  variable.vt = VT_I2;
  variable.iVal = 6;
  Put(DISPID_SendMail_Priority, Variant::RefTo(&variable));
  EXPECT_EQ(GetAs(DISPID_SendMail_Priority, VT_I4)->lVal, 6);

  // The text is converted to a number with the blanks around it ignored.
  Put(DISPID_SendMail_WordWrap, Variant::Text(u" 40 "));
  EXPECT_EQ(GetAs(DISPID_SendMail_WordWrap, VT_I4)->lVal, 40);
  Put(DISPID_SendMail_SMTPFROM, Variant::Int(VT_I4, 42));
  EXPECT_EQ(GetAs(DISPID_SendMail_SMTPFROM, VT_BSTR).text(), u"42");
  Put(DISPID_SendMail_Log, Variant::Text(u"True"));
  EXPECT_EQ(GetAs(DISPID_SendMail_Log, VT_BOOL)->boolVal, VARIANT_TRUE);

  // Starts at 99 so that the 0 checked below must have been written by Invoke. It is the index of
  // the offending argument, here the only one.
  UINT arg_err = 99;
  const Variant text = Variant::Text(u"abc");
  EXPECT_EQ(InvokePut(dispatch_, DISPID_SendMail_Priority, *text, DISPATCH_PROPERTYPUT, &arg_err),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_err, 0u);
  // 2 to the power of 40 does not fit in 32 bits, so the put has to fail and not store a truncated
  // number.
  const Variant huge = Variant::Int(VT_I8, 1LL << 40);
  EXPECT_EQ(InvokePut(dispatch_, DISPID_SendMail_Priority, *huge), DISP_E_OVERFLOW);
  // Still the 6 put through the reference above: neither failed put changed the property.
  EXPECT_EQ(GetAs(DISPID_SendMail_Priority, VT_I4)->lVal, 6);
}

TEST_F(DispatchTest, MethodsSendAMailThroughInvoke) {
  const TempDir queue;
  Put(DISPID_SendMail_SMTPFROM, Variant::Text(u"sender@x.org"));
  Put(DISPID_SendMail_SMTPTO, Variant::Text(u"ann@a.org"));
  // Held in a named Variant because the braces in the call copy the VARIANT without its string.
  Variant second = Variant::Text(u"bob@b.org");
  EXPECT_EQ(InvokeMethod(dispatch_, DISPID_SendMail_AddRecipients, {*second}), S_OK);
  Variant header = Variant::Text(u"Subject"), subject = Variant::Text(u"Hello there");
  EXPECT_EQ(InvokeMethod(dispatch_, DISPID_SendMail_SetHeader, {*header, *subject}), S_OK);
  // SetHeader needs both arguments. The rejected call leaves the subject set before it in place,
  // as the message read below shows.
  EXPECT_EQ(InvokeMethod(dispatch_, DISPID_SendMail_SetHeader, {*header}), DISP_E_BADPARAMCOUNT);
  Put(DISPID_SendMail_Body, Variant::Text(u"Body text"));
  // Widens the path unit by unit without decoding, which is right for an ASCII path.
  Put(DISPID_SendMail_SpoolDir,
      Variant::Text(std::u16string(queue.path().begin(), queue.path().end())));
  EXPECT_EQ(InvokeMethod(dispatch_, DISPID_SendMail_SendMail, {}), S_OK);

  EXPECT_EQ(GetAs(DISPID_SendMail_Result, VT_I4)->lVal, 0);
  EXPECT_EQ(GetAs(DISPID_SendMail_ResultString, VT_BSTR).text(), u"Success");
  int messages = 0, control_files = 0;
  // The two recipients share one message file, while a.org and b.org get a control file each.
  // Names with other endings are not counted.
  for (const std::string& name : testing::ListDirectory(queue.path())) {
    if (name.ends_with(".mbx")) {
      ++messages;
      EXPECT_NE(testing::ReadFileOrFail(queue.Path(name)).find("Subject: Hello there\r\n"),
                std::string::npos);
    } else if (name.ends_with(".mail")) {
      ++control_files;
    }
  }
  EXPECT_EQ(messages, 1);
  EXPECT_EQ(control_files, 2);  // one per recipient domain
}

TEST_F(DispatchTest, TypeInformationOfISendMail) {
  UINT count = 0;
  EXPECT_EQ(dispatch_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  // A non-null pointer that is never followed: the null check after the failed call proves that
  // GetTypeInfo reset it.
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&count);
  EXPECT_EQ(dispatch_->GetTypeInfo(1, LOCALE_USER_DEFAULT, &info), DISP_E_BADINDEX);
  EXPECT_EQ(info, nullptr);
  // Index 0 is the only valid one with a count of 1. The locale differs from the one above and the
  // type information is still found.
  ASSERT_EQ(dispatch_->GetTypeInfo(0, 0x407, &info), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, IID_ISendMail);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  // The attributes belong to the type information and have to be given back before it is released.
  info->ReleaseTypeAttr(attr);
  info->Release();
}

}  // namespace
}  // namespace orvamail::automation
