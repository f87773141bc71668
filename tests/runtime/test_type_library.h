// A small type library of the tests' own and an object that implements its
// dual interface, for the type-information, Invoke and registration tests.
//
// ITestObject (dual, DISPIDs in brackets): Text [1] BSTR, Count [2] int,
// Flag [3] VARIANT_BOOL, Join(First, Second) [4], read-only Size [5] long,
// Fail() [6] (fails with error information), put-only Limit [7] long,
// Mix(six integers of different widths) [8], Bump([in, out] long*) [9] and
// Scale(double) [10], which Invoke cannot call.
#ifndef ORVAMAIL_TESTS_RUNTIME_TEST_TYPE_LIBRARY_H_
#define ORVAMAIL_TESTS_RUNTIME_TEST_TYPE_LIBRARY_H_

#include <atomic>
#include <string>

#include "orvamail/olert.h"
#include "orvamail/olert/typeinfo.h"

namespace orvamail::testing {

inline constexpr GUID kTestLibraryId = {
    0x6A1C33F0, 0x2B7D, 0x4E51, {0x9C, 0x1E, 0x51, 0x7A, 0x30, 0x88, 0x12, 0x01}};
inline constexpr IID kTestObjectIid = {
    0x6A1C33F1, 0x2B7D, 0x4E51, {0x9C, 0x1E, 0x51, 0x7A, 0x30, 0x88, 0x12, 0x01}};
inline constexpr IID kTestEventsIid = {
    0x6A1C33F2, 0x2B7D, 0x4E51, {0x9C, 0x1E, 0x51, 0x7A, 0x30, 0x88, 0x12, 0x01}};
inline constexpr CLSID kTestClassId = {
    0x6A1C33F3, 0x2B7D, 0x4E51, {0x9C, 0x1E, 0x51, 0x7A, 0x30, 0x88, 0x12, 0x01}};

enum TestDispId : DISPID {
  kTextId = 1,
  kCountId,
  kFlagId,
  kJoinId,
  kSizeId,
  kFailId,
  kLimitId,
  kMixId,
  kBumpId,
  kScaleId,
};
inline constexpr WORD kTestObjectSlots = 20;
inline constexpr WORD kTestObjectMembers = 13;
inline constexpr HRESULT kFailResult = E_ACCESSDENIED;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct ITestObject : IDispatch {
  virtual HRESULT get_Text(BSTR* value) = 0;
  virtual HRESULT put_Text(BSTR value) = 0;
  virtual HRESULT get_Count(INT* value) = 0;
  virtual HRESULT put_Count(INT value) = 0;
  virtual HRESULT get_Flag(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_Flag(VARIANT_BOOL value) = 0;
  virtual HRESULT Join(BSTR first, BSTR second) = 0;
  virtual HRESULT get_Size(LONG* value) = 0;
  virtual HRESULT Fail() = 0;
  virtual HRESULT put_Limit(LONG value) = 0;
  virtual HRESULT Mix(CHAR a, BYTE b, SHORT c, ULONG d, LONGLONG e, VARIANT_BOOL f) = 0;
  virtual HRESULT Bump(LONG* value) = 0;
  virtual HRESULT Scale(DOUBLE factor) = 0;
};
#pragma GCC diagnostic pop

// The library's tables: ITestObject, the dispinterface ITestEvents (one
// method, Ping [1]) and the class TestObject implementing both.
const olert::TypeLibraryDescription& TestLibraryDescription();

// A new reference to a library over the tables; fails the test when none.
ITypeLib* NewTestLibrary();

// The object keeps what its members were given where the tests can see it.
// IDispatch goes through the type information of ITestObject.
class TestObject final : public ITestObject {
 public:
  explicit TestObject(ITypeInfo* info);  // the dispatch view of ITestObject
  ~TestObject();

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                        DISPID* dispids) override;
  HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_err) override;

  HRESULT get_Text(BSTR* value) override;
  HRESULT put_Text(BSTR value) override;
  HRESULT get_Count(INT* value) override;
  HRESULT put_Count(INT value) override;
  HRESULT get_Flag(VARIANT_BOOL* value) override;
  HRESULT put_Flag(VARIANT_BOOL value) override;
  HRESULT Join(BSTR first, BSTR second) override;
  HRESULT get_Size(LONG* value) override;
  HRESULT Fail() override;
  HRESULT put_Limit(LONG value) override;
  HRESULT Mix(CHAR a, BYTE b, SHORT c, ULONG d, LONGLONG e, VARIANT_BOOL f) override;
  HRESULT Bump(LONG* value) override;
  HRESULT Scale(DOUBLE factor) override;

  std::atomic<ULONG> references{1};
  std::u16string text;
  INT count = 0;
  VARIANT_BOOL flag = VARIANT_FALSE;
  LONG limit = 0;
  struct {
    CHAR a = 0;
    BYTE b = 0;
    SHORT c = 0;
    ULONG d = 0;
    LONGLONG e = 0;
    VARIANT_BOOL f = 0;
  } mixed;
  DISPID last_dispatched = DISPID_UNKNOWN;  // what IDispatch::Invoke was last asked for

 private:
  ITypeInfo* info_;
};

}  // namespace orvamail::testing

#endif  // ORVAMAIL_TESTS_RUNTIME_TEST_TYPE_LIBRARY_H_
