/*
 * Constant tables describe a library of three types, and olert::CreateTypeLibrary turns them into
 * an ITypeLib. TestObject implements the dual interface described there: its IDispatch methods
 * pass names and calls to the ITypeInfo it holds, which calls back into the vtable methods of the
 * same object. Those methods keep their arguments in public fields. The slot numbers in the tables
 * must follow the order of ITestObject's virtual methods, since they alone link a DISPID to the
 * method that runs.
 */
#include "runtime/test_type_library.h"

#include <gtest/gtest.h>

#include <iterator>

namespace orvamail::testing {
namespace {

using olert::FunctionDescription;
using olert::ImplementedType;
using olert::ParamDescription;
using olert::TypeDescription;
using olert::TypeLibraryDescription;

constexpr USHORT kIn = PARAMFLAG_FIN;
constexpr USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;

// The third field says that the parameter is a pointer: a get writes its BSTR through a BSTR*,
// while the put below takes the BSTR itself.
constexpr ParamDescription kBstrGet[] = {{u"Value", VT_BSTR, true, kRetval}};
// A put's value has no name, so GetNames on a put-only member gives the member's name alone.
constexpr ParamDescription kBstrPut[] = {{nullptr, VT_BSTR, false, kIn}};
constexpr ParamDescription kIntGet[] = {{u"Value", VT_INT, true, kRetval}};
constexpr ParamDescription kIntPut[] = {{nullptr, VT_INT, false, kIn}};
constexpr ParamDescription kBoolGet[] = {{u"Value", VT_BOOL, true, kRetval}};
constexpr ParamDescription kBoolPut[] = {{nullptr, VT_BOOL, false, kIn}};
constexpr ParamDescription kLongGet[] = {{u"Value", VT_I4, true, kRetval}};
constexpr ParamDescription kLongPut[] = {{nullptr, VT_I4, false, kIn}};
constexpr ParamDescription kJoinParams[] = {{u"First", VT_BSTR, false, kIn},
                                            {u"Second", VT_BSTR, false, kIn}};
constexpr ParamDescription kMixParams[] = {{u"A", VT_I1, false, kIn}, {u"B", VT_UI1, false, kIn},
                                           {u"C", VT_I2, false, kIn}, {u"D", VT_UI4, false, kIn},
                                           {u"E", VT_I8, false, kIn}, {u"F", VT_BOOL, false, kIn}};
constexpr ParamDescription kBumpParams[] = {
    {u"Value", VT_I4, true, PARAMFLAG_FIN | PARAMFLAG_FOUT}};
constexpr ParamDescription kScaleParams[] = {{u"Factor", VT_R8, false, kIn}};

// One row for each virtual method, in declaration order; the fourth column is the vtable slot.
// IUnknown takes slots 0 to 2 and IDispatch 3 to 6, so get_Text is 7 and Scale is 19, which makes
// kTestObjectSlots 20. A get and its put share a DISPID but have slots of their own.
constexpr FunctionDescription kTestObjectFunctions[] = {
    {kTextId, INVOKE_PROPERTYGET, u"Text", 7, kBstrGet, 1},
    {kTextId, INVOKE_PROPERTYPUT, u"Text", 8, kBstrPut, 1},
    {kCountId, INVOKE_PROPERTYGET, u"Count", 9, kIntGet, 1},
    {kCountId, INVOKE_PROPERTYPUT, u"Count", 10, kIntPut, 1},
    {kFlagId, INVOKE_PROPERTYGET, u"Flag", 11, kBoolGet, 1},
    {kFlagId, INVOKE_PROPERTYPUT, u"Flag", 12, kBoolPut, 1},
    {kJoinId, INVOKE_FUNC, u"Join", 13, kJoinParams, 2},
    {kSizeId, INVOKE_PROPERTYGET, u"Size", 14, kLongGet, 1},
    {kFailId, INVOKE_FUNC, u"Fail", 15, nullptr, 0},
    {kLimitId, INVOKE_PROPERTYPUT, u"Limit", 16, kLongPut, 1},
    {kMixId, INVOKE_FUNC, u"Mix", 17, kMixParams, 6},
    {kBumpId, INVOKE_FUNC, u"Bump", 18, kBumpParams, 1},
    {kScaleId, INVOKE_FUNC, u"Scale", 19, kScaleParams, 1},
};
static_assert(std::size(kTestObjectFunctions) == kTestObjectMembers);

// The slot is 0 because calls to a dispinterface go through IDispatch::Invoke, not through a
// vtable method of its own.
constexpr FunctionDescription kTestEventsFunctions[] = {
    {1, INVOKE_FUNC, u"Ping", 0, nullptr, 0},
};

// The base is a special value for the standard IDispatch; the class's entries below are indexes
// into kTypes.
constexpr ImplementedType kDispatchBase[] = {{olert::kIDispatchType, 0}};
constexpr ImplementedType kClassInterfaces[] = {{0, IMPLTYPEFLAG_FDEFAULT},
                                                {1, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};

// The order is fixed: kClassInterfaces refers to entries 0 and 1, and the tests ask for types by
// index.
constexpr TypeDescription kTypes[] = {
    {u"ITestObject", u"Test object interface", kTestObjectIid, TKIND_DISPATCH,
     TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE, 1, 0, kTestObjectFunctions,
     kTestObjectMembers, kDispatchBase, 1, kTestObjectSlots},
    {u"ITestEvents", u"Test events", kTestEventsIid, TKIND_DISPATCH, TYPEFLAG_FDISPATCHABLE, 1, 0,
     kTestEventsFunctions, 1, kDispatchBase, 1, 7},
    {u"TestObject", u"Test object", kTestClassId, TKIND_COCLASS, TYPEFLAG_FCANCREATE, 1, 0, nullptr,
     0, kClassInterfaces, 2, 0},
};

constexpr TypeLibraryDescription kLibrary = {
    u"TestLib", u"Test Library", kTestLibraryId, 0x409, SYS_WIN32, 1, 0, 0, kTypes, 3};

}  // namespace

const TypeLibraryDescription& TestLibraryDescription() { return kLibrary; }

ITypeLib* NewTestLibrary() {
  ITypeLib* library = nullptr;
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. A failure
  // can return null, so callers check for it.
  EXPECT_EQ(olert::CreateTypeLibrary(kLibrary, &library), S_OK);
  return library;
}

// Takes a reference of its own, which the destructor releases, so the caller keeps and releases
// its own.
TestObject::TestObject(ITypeInfo* info) : info_(info) { info_->AddRef(); }

TestObject::~TestObject() { info_->Release(); }

HRESULT TestObject::QueryInterface(REFIID riid, void** ppv) {
  // All three ids give the same pointer, as COM identity requires for IUnknown.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kTestObjectIid) {
    *ppv = static_cast<ITestObject*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT TestObject::GetTypeInfoCount(UINT* count) {
  *count = 1;
  return S_OK;
}

HRESULT TestObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  info_->AddRef();
  *info = info_;
  return S_OK;
}

HRESULT TestObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* dispids) {
  return DispGetIDsOfNames(info_, names, count, dispids);
}

HRESULT TestObject::Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_err) {
  // Recorded before the call is forwarded, so a refused DISPID can still be seen here.
  last_dispatched = dispid;
  // The instance goes through an untyped pointer, so it must be the ITestObject whose vtable the
  // slots count.
  return info_->Invoke(static_cast<ITestObject*>(this), dispid, flags, params, result, excepinfo,
                       arg_err);
}

HRESULT TestObject::get_Text(BSTR* value) {
  *value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return S_OK;
}

HRESULT TestObject::put_Text(BSTR value) {
  // Uses the length the BSTR carries, so embedded nulls survive and a null BSTR, of length 0,
  // stores an empty text.
  text.assign(value, SysStringLen(value));
  return S_OK;
}

HRESULT TestObject::get_Count(INT* value) {
  *value = count;
  return S_OK;
}

HRESULT TestObject::put_Count(INT value) {
  count = value;
  return S_OK;
}

HRESULT TestObject::get_Flag(VARIANT_BOOL* value) {
  *value = flag;
  return S_OK;
}

HRESULT TestObject::put_Flag(VARIANT_BOOL value) {
  flag = value;
  return S_OK;
}

HRESULT TestObject::Join(BSTR first, BSTR second) {
  text.assign(first, SysStringLen(first));
  text.append(second, SysStringLen(second));
  return S_OK;
}

HRESULT TestObject::get_Size(LONG* value) {
  *value = static_cast<LONG>(text.size());
  return S_OK;
}

HRESULT TestObject::Fail() {
  ICreateErrorInfo* create = nullptr;
  if (CreateErrorInfo(&create) != S_OK) return E_UNEXPECTED;
  create->SetSource(const_cast<LPOLESTR>(u"Test.Object"));
  create->SetDescription(const_cast<LPOLESTR>(u"It failed"));
  create->SetHelpFile(const_cast<LPOLESTR>(u"/help/test.txt"));
  create->SetHelpContext(7);
  IErrorInfo* info = nullptr;
  create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
  // SetErrorInfo keeps its own reference for the thread, so both local ones are released before
  // the failure code tells the caller to look for the error.
  SetErrorInfo(0, info);
  info->Release();
  create->Release();
  return kFailResult;
}

HRESULT TestObject::put_Limit(LONG value) {
  limit = value;
  return S_OK;
}

HRESULT TestObject::Mix(CHAR a, BYTE b, SHORT c, ULONG d, LONGLONG e, VARIANT_BOOL f) {
  mixed = {a, b, c, d, e, f};
  return S_OK;
}

HRESULT TestObject::Bump(LONG* value) {
  ++*value;
  return S_OK;
}

HRESULT TestObject::Scale(DOUBLE) { return S_OK; }

}  // namespace orvamail::testing
