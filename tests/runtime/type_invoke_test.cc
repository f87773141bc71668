/*
 * Exercises ITypeInfo::Invoke and DispGetIDsOfNames on a TestObject. The fixture builds a fresh
 * library, type information and object for each test; its Call helper packs arguments into
 * DISPPARAMS, invokes through the type information and leaves the outcome in result_, excepinfo_
 * and arg_err_. The tests then compare these with the fields the object's methods filled in. The
 * last two tests involve the object's own IDispatch, which forwards to the same type information.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvamail/olert.h"
#include "orvamail/olert/typeinfo.h"
#include "runtime/test_type_library.h"

namespace {

using namespace orvamail::testing;

VARIANT I2(SHORT v) {
  VARIANT r{};
  r.vt = VT_I2;
  r.iVal = v;
  return r;
}
VARIANT I4(LONG v) {
  VARIANT r{};
  r.vt = VT_I4;
  r.lVal = v;
  return r;
}
VARIANT R8(double v) {
  VARIANT r{};
  r.vt = VT_R8;
  r.dblVal = v;
  return r;
}
// The VARIANT owns the new BSTR, so someone must clear it; Call does that for its arguments.
VARIANT Str(const char16_t* text) {
  VARIANT r{};
  r.vt = VT_BSTR;
  r.bstrVal = SysAllocString(text);
  return r;
}
VARIANT Of(VARTYPE vt) {
  VARIANT r{};
  r.vt = vt;
  return r;
}
// Only borrows the target: clearing this VARIANT leaves the target's contents alone, so the test
// clears those itself.
VARIANT Ref(VARIANT* target) {
  VARIANT r{};
  r.vt = VT_BYREF | VT_VARIANT;
  r.pvarVal = target;
  return r;
}

// Frees the BSTR after copying it, so each string may be passed here once. A null BSTR becomes
// "<null>", which keeps it apart from an empty string.
std::u16string TakeText(BSTR text) {
  std::u16string result = text != nullptr ? std::u16string(text, SysStringLen(text)) : u"<null>";
  SysFreeString(text);
  return result;
}

class InvokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = NewTestLibrary();
    ASSERT_NE(library_, nullptr);
    ASSERT_EQ(library_->GetTypeInfo(0, &info_), S_OK);
    object_ = new TestObject(info_);
    // Drops any error object left on this thread, so that a test reads only the errors it caused.
    SetErrorInfo(0, nullptr);
  }
  void TearDown() override {
    // The object is deleted directly because its Release only counts. It goes before info_ and the
    // library since it holds a type information reference; the library's count must then fall to
    // zero, which exposes a leaked reference.
    delete object_;
    info_->Release();
    EXPECT_EQ(library_->Release(), 0u);
  }

  // Calls the member as a client does: the arguments in their natural order
  // (rgvarg gets them last to first), a put's value named DISPID_PROPERTYPUT.
  // The arguments are cleared afterwards.
  HRESULT Call(DISPID id, WORD flags, std::vector<VARIANT> args, bool named_put = false) {
    // Reversed as Invoke expects: for Join(First, Second), rgvarg[0] is Second and rgvarg[1] is
    // First. The copies share their BSTRs with args, so only rgvarg is cleared.
    std::vector<VARIANT> rgvarg(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{rgvarg.data(), named_put ? &named : nullptr, static_cast<UINT>(rgvarg.size()),
                      named_put ? 1u : 0u};
    VariantInit(&result_);
    // A marker outside the argument indexes used here, so an index that Invoke reports can be told
    // from one it left alone.
    arg_err_ = 99;
    const HRESULT hr = info_->Invoke(static_cast<ITestObject*>(object_), id, flags, &params,
                                     &result_, &excepinfo_, &arg_err_);
    for (VARIANT& v : rgvarg) VariantClear(&v);
    return hr;
  }
  // A put names its single value DISPID_PROPERTYPUT, without which Invoke refuses it.
  HRESULT Put(DISPID id, VARIANT value) { return Call(id, DISPATCH_PROPERTYPUT, {value}, true); }

  ITypeLib* library_ = nullptr;
  ITypeInfo* info_ = nullptr;
  TestObject* object_ = nullptr;
  VARIANT result_{};
  EXCEPINFO excepinfo_{};
  UINT arg_err_ = 0;
};

// The first name is the member and the rest are its parameters, which resolve to their positions:
// "join", "SECOND", "first" gives 4, 1, 0. An unknown parameter does not stop the others from
// resolving, but an unknown member leaves every id DISPID_UNKNOWN.
TEST_F(InvokeTest, NamesCompareWithoutCase) {
  const struct {
    std::vector<const char16_t*> names;
    HRESULT hr;
    std::vector<DISPID> ids;
  } kCases[] = {
      {{u"text"}, S_OK, {kTextId}},
      {{u"TEXT"}, S_OK, {kTextId}},
      {{u"join", u"SECOND", u"first"}, S_OK, {kJoinId, 1, 0}},
      {{u"Join", u"Third", u"First"}, DISP_E_UNKNOWNNAME, {kJoinId, DISPID_UNKNOWN, 0}},
      {{u"Nothing", u"First"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, DISPID_UNKNOWN}},
      {{u"Tex"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
  };
  for (const auto& c : kCases) {
    std::vector<LPOLESTR> names;
    for (const char16_t* name : c.names) names.push_back(const_cast<LPOLESTR>(name));
    // Filled with a value no case expects, so each entry must have been written, even on failure.
    std::vector<DISPID> ids(names.size(), 1234);
    EXPECT_EQ(DispGetIDsOfNames(info_, names.data(), static_cast<UINT>(names.size()), ids.data()),
              c.hr);
    EXPECT_EQ(ids, c.ids);
  }
  EXPECT_EQ(DispGetIDsOfNames(nullptr, nullptr, 0, nullptr), E_INVALIDARG);
}

TEST_F(InvokeTest, GetReachedByMethodAndGetTogether) {
  object_->text = u"hello";
  // Script engines that cannot tell a property read from a call without arguments set both flags,
  // and the get must still be found.
  ASSERT_EQ(Call(kTextId, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}), S_OK);
  ASSERT_EQ(result_.vt, VT_BSTR);
  EXPECT_EQ(TakeText(result_.bstrVal), u"hello");
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(info_->Invoke(static_cast<ITestObject*>(object_), kTextId, DISPATCH_PROPERTYGET, &none,
                          nullptr, nullptr, nullptr),
            S_OK);  // the value is freed, not lost
  EXPECT_EQ(Call(kTextId, DISPATCH_METHOD, {}), DISP_E_MEMBERNOTFOUND);
  // DISPIDs end at 10; 13 is the number of functions, not a member.
  EXPECT_EQ(Call(13, DISPATCH_PROPERTYGET, {}), DISP_E_MEMBERNOTFOUND);
}

// The table declares Count as VT_INT, but the result is VT_I4, the type Automation clients handle.
// VT_BOOL stays as it is.
TEST_F(InvokeTest, IntResultComesBackAsI4) {
  object_->count = -12;
  ASSERT_EQ(Call(kCountId, DISPATCH_PROPERTYGET, {}), S_OK);
  EXPECT_EQ(result_.vt, VT_I4);
  EXPECT_EQ(result_.lVal, -12);
  object_->flag = VARIANT_TRUE;
  ASSERT_EQ(Call(kFlagId, DISPATCH_PROPERTYGET, {}), S_OK);
  EXPECT_EQ(result_.vt, VT_BOOL);
  EXPECT_EQ(result_.boolVal, VARIANT_TRUE);
}

TEST_F(InvokeTest, PutNeedsItsNamedArgument) {
  // An unnamed value is not taken as the put's value, even when it is the only argument, and the
  // property keeps its old text.
  EXPECT_EQ(Call(kTextId, DISPATCH_PROPERTYPUT, {Str(u"x")}), DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(arg_err_, 0u);
  EXPECT_EQ(object_->text, u"");
  ASSERT_EQ(Put(kTextId, Str(u"x")), S_OK);
  EXPECT_EQ(object_->text, u"x");
  // Put and put-by-reference together, as OrvaMail's Invoke passes them.
  ASSERT_EQ(Call(kTextId, DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF, {Str(u"y")}, true), S_OK);
  EXPECT_EQ(object_->text, u"y");
  EXPECT_EQ(Call(kTextId, DISPATCH_PROPERTYPUT, {}), DISP_E_PARAMNOTFOUND);
}

TEST_F(InvokeTest, MembersMatchOnTheirKind) {
  EXPECT_EQ(Put(kSizeId, I4(1)), DISP_E_MEMBERNOTFOUND);  // read-only
  // The table has only a plain put for Limit, so a put by reference alone does not match it. With
  // both flags set, as for Text above, the plain put is found.
  EXPECT_EQ(Call(kLimitId, DISPATCH_PROPERTYPUTREF, {I4(1)}, true), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Call(kLimitId, DISPATCH_PROPERTYGET, {}), DISP_E_MEMBERNOTFOUND);  // put-only
  ASSERT_EQ(Put(kLimitId, I4(9)), S_OK);
  EXPECT_EQ(object_->limit, 9);
}

TEST_F(InvokeTest, ArgumentsAreCoercedToTheirParameters) {
  ASSERT_EQ(Put(kCountId, Str(u" 42 ")), S_OK);
  EXPECT_EQ(object_->count, 42);
  // Rounds half to even, so 2.5 becomes 2 and not 3.
  ASSERT_EQ(Put(kCountId, R8(2.5)), S_OK);
  EXPECT_EQ(object_->count, 2);
  ASSERT_EQ(Put(kCountId, I2(-7)), S_OK);  // how VBScript sends a literal
  EXPECT_EQ(object_->count, -7);
  // Any nonzero number becomes VARIANT_TRUE, which is -1, not 1.
  ASSERT_EQ(Put(kFlagId, I4(1)), S_OK);
  EXPECT_EQ(object_->flag, VARIANT_TRUE);
  ASSERT_EQ(Put(kTextId, R8(1.25)), S_OK);
  EXPECT_EQ(object_->text, u"1.25");
  ASSERT_EQ(Put(kTextId, Of(VT_EMPTY)), S_OK);  // JScript's undefined
  EXPECT_EQ(object_->text, u"");

  // What a script's variable looks like: a reference to a VARIANT.
  VARIANT first = Str(u"ab"), second = I2(5);
  // Both references are followed and the 5 is converted to text, giving "ab5". Join has no
  // [retval], so the result stays empty.
  ASSERT_EQ(Call(kJoinId, DISPATCH_METHOD, {Ref(&first), Ref(&second)}), S_OK);
  EXPECT_EQ(object_->text, u"ab5");
  EXPECT_EQ(result_.vt, VT_EMPTY);
  // Call cleared only the reference, so the string is still owned here; second holds a number and
  // needs no clearing.
  VariantClear(&first);
  LONG number = 11;
  VARIANT by_ref{};
  by_ref.vt = VT_BYREF | VT_I4;
  by_ref.plVal = &number;
  ASSERT_EQ(Put(kCountId, by_ref), S_OK);
  EXPECT_EQ(object_->count, 11);
}

TEST_F(InvokeTest, CoercionFailuresNameTheArgument) {
  object_->count = 3;
  EXPECT_EQ(Put(kCountId, Str(u"abc")), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_err_, 0u);
  // This text is a valid number, but 10000000000 is above the LONG maximum of 2147483647, so the
  // error is overflow and not a type mismatch.
  EXPECT_EQ(Put(kCountId, Str(u"1e10")), DISP_E_OVERFLOW);
  // VT_NULL is refused, while VT_EMPTY converts to an empty string. After the three failures Count
  // must still be 3.
  EXPECT_EQ(Put(kCountId, Of(VT_NULL)), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(object_->count, 3);
  // The second argument is rgvarg[0], the first rgvarg[1].
  EXPECT_EQ(Call(kJoinId, DISPATCH_METHOD, {Str(u"a"), Of(VT_NULL)}), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_err_, 0u);
  EXPECT_EQ(Call(kJoinId, DISPATCH_METHOD, {Of(VT_NULL), Str(u"a")}), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_err_, 1u);
  // The reference's pointer is null, so the call must fail cleanly instead of following it.
  VARIANT null_ref{};
  null_ref.vt = VT_BYREF | VT_VARIANT;
  EXPECT_EQ(Call(kJoinId, DISPATCH_METHOD, {Str(u"a"), null_ref}), DISP_E_TYPEMISMATCH);
}

TEST_F(InvokeTest, ArgumentCountMustMatch) {
  EXPECT_EQ(Call(kJoinId, DISPATCH_METHOD, {Str(u"a")}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(kJoinId, DISPATCH_METHOD, {Str(u"a"), Str(u"b"), Str(u"c")}),
            DISP_E_BADPARAMCOUNT);
  // The table gives the get one parameter, but it is the [retval], so a caller passes none and
  // even a single argument is too many.
  EXPECT_EQ(Call(kTextId, DISPATCH_PROPERTYGET, {Str(u"in the result's place")}),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(object_->text, u"");
}

// Names pair rgvarg[i] with names[i], so the reversed order no longer matters: entry 0 is First
// and entry 1 is Second, giving "1st2nd". By position the same array would give "2nd1st".
TEST_F(InvokeTest, NamedArgumentsBindByPosition) {
  VARIANT rgvarg[2] = {Str(u"1st"), Str(u"2nd")};
  DISPID names[2] = {0, 1};
  DISPPARAMS params{rgvarg, names, 2, 2};
  ASSERT_EQ(info_->Invoke(static_cast<ITestObject*>(object_), kJoinId, DISPATCH_METHOD, &params,
                          nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(object_->text, u"1st2nd");
  // Join has positions 0 and 1 only. The error index is the entry's place in rgvarg, 1, not the
  // bad name.
  names[1] = 5;
  UINT arg_err = 99;
  EXPECT_EQ(info_->Invoke(static_cast<ITestObject*>(object_), kJoinId, DISPATCH_METHOD, &params,
                          nullptr, nullptr, &arg_err),
            DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(arg_err, 1u);
  names[1] = DISPID_PROPERTYPUT;  // a method has no put value
  EXPECT_EQ(info_->Invoke(static_cast<ITestObject*>(object_), kJoinId, DISPATCH_METHOD, &params,
                          nullptr, nullptr, &arg_err),
            DISP_E_PARAMNOTFOUND);
  // These calls bypass Call, and Invoke leaves the arguments to the caller, so the strings are
  // freed here.
  VariantClear(&rgvarg[0]);
  VariantClear(&rgvarg[1]);
}

TEST_F(InvokeTest, RefusesBadParameters) {
  void* instance = static_cast<ITestObject*>(object_);
  EXPECT_EQ(
      info_->Invoke(instance, kTextId, DISPATCH_PROPERTYGET, nullptr, nullptr, nullptr, nullptr),
      E_INVALIDARG);
  VARIANT arg = I4(1);
  // Two names for one argument: the counts contradict each other, so the call is refused as
  // malformed.
  DISPID named[2] = {DISPID_PROPERTYPUT, 0};
  DISPPARAMS too_many_names{&arg, named, 1, 2};
  EXPECT_EQ(info_->Invoke(instance, kLimitId, DISPATCH_PROPERTYPUT, &too_many_names, nullptr,
                          nullptr, nullptr),
            E_INVALIDARG);
  // The argument matches its parameter exactly; it is the VT_R8 parameter type that Invoke does
  // not support.
  EXPECT_EQ(Call(kScaleId, DISPATCH_METHOD, {R8(2)}), DISP_E_BADVARTYPE);
}

TEST_F(InvokeTest, FailureBecomesAnException) {
  // The method's own failure code is not returned directly: Invoke gives DISP_E_EXCEPTION and puts
  // the code in scode, with the text from the error object that Fail set. The strings now belong
  // to the caller, and TakeText frees them.
  ASSERT_EQ(Call(kFailId, DISPATCH_METHOD, {}), DISP_E_EXCEPTION);
  EXPECT_EQ(excepinfo_.scode, kFailResult);
  EXPECT_EQ(excepinfo_.wCode, 0);
  EXPECT_EQ(TakeText(excepinfo_.bstrSource), u"Test.Object");
  EXPECT_EQ(TakeText(excepinfo_.bstrDescription), u"It failed");
  EXPECT_EQ(TakeText(excepinfo_.bstrHelpFile), u"/help/test.txt");
  EXPECT_EQ(excepinfo_.dwHelpContext, 7u);
  IErrorInfo* left = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);  // consumed

  // Without a place for the exception the error stays for the caller.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(info_->Invoke(static_cast<ITestObject*>(object_), kFailId, DISPATCH_METHOD, &none,
                          nullptr, nullptr, nullptr),
            DISP_E_EXCEPTION);
  ASSERT_EQ(GetErrorInfo(0, &left), S_OK);
  left->Release();
}

TEST_F(InvokeTest, IntegersOfEveryWidthArriveIntact) {
  // The values sit near the limits of their types: 200 fits a BYTE but not a CHAR, -1 keeps its
  // bits as 0xFFFFFFFF in a ULONG, and the LONGLONG travels as text because it is too large for an
  // I4.
  ASSERT_EQ(Call(kMixId, DISPATCH_METHOD,
                 {I4(-100), I4(200), I2(-300), I4(-1), Str(u"-5000000000000"), I4(1)}),
            S_OK);
  EXPECT_EQ(object_->mixed.a, -100);
  EXPECT_EQ(object_->mixed.b, 200);
  EXPECT_EQ(object_->mixed.c, -300);
  EXPECT_EQ(object_->mixed.d, 0xFFFFFFFFu);
  EXPECT_EQ(object_->mixed.e, -5000000000000);
  EXPECT_EQ(object_->mixed.f, VARIANT_TRUE);
  // One more than the CHAR maximum of 127, so it is refused rather than wrapped to -128.
  EXPECT_EQ(Call(kMixId, DISPATCH_METHOD, {I4(128), I4(0), I2(0), I4(0), I4(0), I4(0)}),
            DISP_E_OVERFLOW);
}

TEST_F(InvokeTest, ReferenceParameters) {
  LONG number = 41;
  VARIANT by_ref{};
  by_ref.vt = VT_BYREF | VT_I4;
  by_ref.plVal = &number;
  // The reference has the parameter's exact type, so Bump works on number itself and 41 becomes
  // 42.
  ASSERT_EQ(Call(kBumpId, DISPATCH_METHOD, {by_ref}), S_OK);
  EXPECT_EQ(number, 42);
  // A value where a reference is expected goes through a copy.
  ASSERT_EQ(Call(kBumpId, DISPATCH_METHOD, {Str(u"5")}), S_OK);
}

// A dual interface has a dispatch view and a vtable view. Index -1 asks for the partner, and
// invoking through it must reach the same method.
TEST_F(InvokeTest, VtableHalfInvokesToo) {
  ITypeInfo* half = nullptr;
  HREFTYPE reference = 0;
  ASSERT_EQ(info_->GetRefTypeOfImplType(static_cast<UINT>(-1), &reference), S_OK);
  ASSERT_EQ(info_->GetRefTypeInfo(reference, &half), S_OK);
  // Last argument first: "c" is First and "d" is Second, so Join yields "cd".
  VARIANT rgvarg[2] = {Str(u"d"), Str(u"c")};
  DISPPARAMS params{rgvarg, nullptr, 2, 0};
  EXPECT_EQ(half->Invoke(static_cast<ITestObject*>(object_), kJoinId, DISPATCH_METHOD, &params,
                         nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(object_->text, u"cd");
  VariantClear(&rgvarg[0]);
  VariantClear(&rgvarg[1]);
  half->Release();
}

TEST_F(InvokeTest, ThroughTheObjectsIDispatch) {
  LPOLESTR name = const_cast<LPOLESTR>(u"count");
  DISPID id = 0;
  ASSERT_EQ(object_->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, kCountId);
  VARIANT value = I4(8);
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &put, 1, 1};
  // The id found by name goes to the object's IDispatch, which forwards to info_ and so ends in
  // put_Count.
  ASSERT_EQ(
      object_->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
      S_OK);
  EXPECT_EQ(object_->count, 8);
}

TEST_F(InvokeTest, DispinterfaceCallsGoToIDispatch) {
  ITypeInfo* events = nullptr;
  ASSERT_EQ(library_->GetTypeInfoOfGuid(kTestEventsIid, &events), S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The object's own dispatch knows no member 1 for a method call.
  EXPECT_EQ(events->Invoke(static_cast<ITestObject*>(object_), 1, DISPATCH_METHOD, &none, nullptr,
                           nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  // Both calls return the same code, so this field tells them apart: member 1, Ping, was passed on
  // to the object, while member 2, unknown to ITestEvents, was refused before reaching it.
  EXPECT_EQ(object_->last_dispatched, 1);
  object_->last_dispatched = DISPID_UNKNOWN;
  EXPECT_EQ(events->Invoke(static_cast<ITestObject*>(object_), 2, DISPATCH_METHOD, &none, nullptr,
                           nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(object_->last_dispatched, DISPID_UNKNOWN);
  events->Release();
}

}  // namespace
