/*
 * Checks the basic VARIANT operations: init, clear, copy, and copy through a reference. The tests
 * are about ownership: a VARIANT owns its BSTR or interface reference, but a VT_BYREF one merely
 * points at a value of somebody else. CountedUnknown makes reference changes visible, and
 * different or equal pointers show whether a string was duplicated or a reference kept.
 */
#include <gtest/gtest.h>

#include "orvamail/olert.h"

namespace {

// Counts references so that tests can see AddRef and Release.
class CountedUnknown final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++count; }
  // Does not delete: the tests keep the object on the stack and read count after it has reached
  // zero.
  ULONG Release() override { return --count; }
  // Starts with the one reference that the creator holds.
  ULONG count = 1;
};

TEST(VariantTest, InitSetsOnlyTheType) {
  VARIANT v;
  v.lVal = 42;
  v.vt = VT_I4;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(v.lVal, 42);
}

TEST(VariantTest, ClearFreesOwnedValuesOnly) {
  CountedUnknown unknown;
  VARIANT v;
  v.vt = VT_UNKNOWN;
  v.punkVal = &unknown;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  // The VARIANT took over the first reference without an AddRef, so clearing it brings the count
  // from 1 to 0.
  EXPECT_EQ(unknown.count, 0u);

  IUnknown* referenced = &unknown;
  // Clearing a reference must not release what it points to. The count is already 0, so a stray
  // Release would wrap it to the largest ULONG.
  v.vt = VT_BYREF | VT_UNKNOWN;
  v.ppunkVal = &referenced;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(unknown.count, 0u);

  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"freed by the clear");
  EXPECT_EQ(VariantClear(&v), S_OK);
  v.vt = VT_BSTR;
  v.bstrVal = nullptr;
  EXPECT_EQ(VariantClear(&v), S_OK);
}

TEST(VariantTest, ClearRefusesBadTypes) {
  for (VARTYPE vt : {VARTYPE{15}, VARTYPE{VT_VOID}, VARTYPE{VT_BYREF | VT_EMPTY},
                     VARTYPE{VT_BYREF | VT_NULL}, VARTYPE{0x1000 | VT_I4}, VARTYPE{0x7F}}) {
    SCOPED_TRACE(vt);
    // The value is left unset, so the type has to be refused before the value is looked at.
    VARIANT v;
    v.vt = vt;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    EXPECT_EQ(v.vt, vt);
  }
}

TEST(VariantTest, CopyDeepCopiesStringsByByteLength) {
  VARIANT src, dest;
  src.vt = VT_BSTR;
  // Three bytes are one and a half UTF-16 units. A copy that counted whole units would keep two
  // bytes and lose the b.
  src.bstrVal = SysAllocStringByteLen("a\0b", 3);
  dest.vt = VT_BSTR;
  dest.bstrVal = SysAllocString(u"old");
  ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
  ASSERT_EQ(dest.vt, VT_BSTR);
  EXPECT_NE(dest.bstrVal, src.bstrVal);
  EXPECT_EQ(SysStringByteLen(dest.bstrVal), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dest.bstrVal), 3), std::string("a\0b", 3));
  VariantClear(&src);
  VariantClear(&dest);
}

TEST(VariantTest, CopyAddRefsInterfacesAndKeepsReferences) {
  CountedUnknown unknown;
  VARIANT src, dest;
  VariantInit(&dest);
  src.vt = VT_UNKNOWN;
  src.punkVal = &unknown;
  // The copy adds a reference of its own, which the clear of dest gives back. The remaining one is
  // the test's, so src can be overwritten below without a clear.
  ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
  EXPECT_EQ(unknown.count, 2u);
  VariantClear(&dest);
  EXPECT_EQ(unknown.count, 1u);

  LONG number = 7;
  src.vt = VT_BYREF | VT_I4;
  src.plVal = &number;
  ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
  EXPECT_EQ(dest.vt, VT_BYREF | VT_I4);
  // The same address shows that the reference itself was copied, not the number behind it.
  EXPECT_EQ(dest.plVal, &number);
}

TEST(VariantTest, CopyIndDereferencesOneLevel) {
  VARIANT inner, src, dest;
  inner.vt = VT_BSTR;
  inner.bstrVal = SysAllocString(u"text");
  src.vt = VT_BYREF | VT_VARIANT;
  src.pvarVal = &inner;
  VariantInit(&dest);
  ASSERT_EQ(VariantCopyInd(&dest, &src), S_OK);
  ASSERT_EQ(dest.vt, VT_BSTR);
  EXPECT_NE(dest.bstrVal, inner.bstrVal);
  EXPECT_EQ(std::u16string(dest.bstrVal), u"text");
  VariantClear(&dest);

  SHORT number = -5;
  src.vt = VT_BYREF | VT_I2;
  src.piVal = &number;
  // Source and destination are one object, so the pointer must be read before the type and value
  // are overwritten.
  ASSERT_EQ(VariantCopyInd(&src, &src), S_OK);
  EXPECT_EQ(src.vt, VT_I2);
  EXPECT_EQ(src.iVal, -5);

  src.vt = VT_BYREF | VT_I4;
  src.plVal = nullptr;
  dest.vt = VT_I4;
  dest.lVal = 3;
  // A null reference fails before dest is changed, which the next two checks confirm.
  EXPECT_EQ(VariantCopyInd(&dest, &src), E_INVALIDARG);
  EXPECT_EQ(dest.vt, VT_I4);
  EXPECT_EQ(dest.lVal, 3);
  VariantClear(&inner);
}

}  // namespace
