/*
 * Checks VariantChangeType, the conversion of a VARIANT from one type to another. Most conversions
 * are rows of a table: Make() turns the source of a row into a real VARIANT, the API converts it,
 * and ExpectHolds() compares the type and value of the result. The separate tests cover what a row
 * cannot express: flags, references, a destination that already owns a string, source and
 * destination being the same object, and the process locale. Whoever calls Make() has to clear a
 * VARIANT that holds text.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

#include "orvamail/olert.h"

namespace {

// A value as a test writes it: its type, and the field that type reads.
struct Value {
  VARTYPE vt = VT_EMPTY;
  // Serves the integer types, VT_BOOL and VT_CY. A VT_UI8 value above INT64_MAX is written as the
  // negative number with the same bits, so -1 means 18446744073709551615.
  int64_t integer = 0;
  // Read for VT_R4, after narrowing to float, and for VT_R8.
  double real = 0;
  const char16_t* text = nullptr;  // VT_BSTR; nullptr is a null BSTR
};

Value Int(VARTYPE vt, int64_t v) { return {vt, v, 0, nullptr}; }
Value Real(VARTYPE vt, double v) { return {vt, 0, v, nullptr}; }
Value Text(const char16_t* v) { return {VT_BSTR, 0, 0, v}; }
// True is -1 in a VARIANT_BOOL, with all sixteen bits set. This is why the table expects -1 from
// true to I4 and 255 from true to UI1.
Value Bool(bool v) { return {VT_BOOL, v ? -1 : 0, 0, nullptr}; }
Value Of(VARTYPE vt) { return {vt, 0, 0, nullptr}; }

// Fills a VARIANT that owns its BSTR.
VARIANT Make(const Value& value) {
  // Zeroed first, so that types without a branch below, such as VT_EMPTY, VT_NULL and VT_VOID, do
  // not carry random bytes into the call.
  VARIANT v{};
  v.vt = value.vt;
  switch (value.vt) {
    case VT_I1:
      v.cVal = static_cast<CHAR>(value.integer);
      break;
    case VT_UI1:
      v.bVal = static_cast<BYTE>(value.integer);
      break;
    case VT_I2:
      v.iVal = static_cast<SHORT>(value.integer);
      break;
    case VT_UI2:
      v.uiVal = static_cast<USHORT>(value.integer);
      break;
    case VT_BOOL:
      v.boolVal = static_cast<VARIANT_BOOL>(value.integer);
      break;
    case VT_I4:
      v.lVal = static_cast<LONG>(value.integer);
      break;
    case VT_UI4:
      v.ulVal = static_cast<ULONG>(value.integer);
      break;
    case VT_INT:
      v.intVal = static_cast<INT>(value.integer);
      break;
    case VT_UINT:
      v.uintVal = static_cast<UINT>(value.integer);
      break;
    case VT_I8:
      v.llVal = value.integer;
      break;
    case VT_UI8:
      v.ullVal = static_cast<ULONGLONG>(value.integer);
      break;
    case VT_R4:
      v.fltVal = static_cast<float>(value.real);
      break;
    case VT_R8:
      v.dblVal = value.real;
      break;
    case VT_CY:
      v.cyVal.int64 = value.integer;
      break;
    case VT_BSTR:
      // Null text stays a null BSTR, because SysAllocString returns null for null. The table
      // relies on this to tell a null BSTR from an empty one.
      v.bstrVal = SysAllocString(value.text);
      break;
    default:
      break;
  }
  return v;
}

// The type is asserted first so that the switch does not read a union field that was not set. A
// failed ASSERT returns from this helper only, and the calling test goes on to its cleanup.
void ExpectHolds(const VARIANT& v, const Value& expected) {
  ASSERT_EQ(v.vt, expected.vt);
  switch (v.vt) {
    case VT_I1:
      EXPECT_EQ(v.cVal, expected.integer);
      break;
    case VT_UI1:
      EXPECT_EQ(v.bVal, expected.integer);
      break;
    case VT_I2:
      EXPECT_EQ(v.iVal, expected.integer);
      break;
    case VT_UI2:
      EXPECT_EQ(v.uiVal, expected.integer);
      break;
    case VT_BOOL:
      EXPECT_EQ(v.boolVal, expected.integer);
      break;
    case VT_I4:
      EXPECT_EQ(v.lVal, expected.integer);
      break;
    case VT_UI4:
      EXPECT_EQ(v.ulVal, static_cast<ULONG>(expected.integer));
      break;
    case VT_INT:
      EXPECT_EQ(v.intVal, expected.integer);
      break;
    case VT_I8:
      EXPECT_EQ(v.llVal, expected.integer);
      break;
    case VT_UI8:
      // The cast restores the unsigned value that Value stores as negative: -1 becomes
      // 18446744073709551615.
      EXPECT_EQ(v.ullVal, static_cast<ULONGLONG>(expected.integer));
      break;
    case VT_R4:
      EXPECT_FLOAT_EQ(v.fltVal, static_cast<float>(expected.real));
      break;
    case VT_R8:
      EXPECT_DOUBLE_EQ(v.dblVal, expected.real);
      break;
    case VT_BSTR:
      // A conversion to text must give an allocated string even when it is empty, as in the row
      // that turns VT_EMPTY into text.
      ASSERT_NE(v.bstrVal, nullptr);
      // The stored length is used instead of stopping at the first NUL, so extra units at the end
      // would show up as a difference.
      EXPECT_EQ(std::u16string(v.bstrVal, SysStringLen(v.bstrVal)), expected.text);
      break;
    // The remaining types, such as VT_EMPTY and VT_CY, are compared by type alone.
    default:
      break;
  }
}

// Expected where the source has no meaning in the target type: VT_NULL, a null BSTR, text that is
// not entirely a number, or a type pair without a conversion.
constexpr HRESULT kMismatch = DISP_E_TYPEMISMATCH;
// Expected where the source is a number that the target cannot hold, such as 256 for UI1 or the
// text 1e400 for R8. NaN to I4 belongs here too. Text too small for R8, such as 1e-400, is no
// error and gives 0.
constexpr HRESULT kOverflow = DISP_E_OVERFLOW;
// Held as the positive number 4294967295. The same 32 bits read as signed are -1, which the rows
// that keep the bits depend on.
constexpr int64_t kAllOnes32 = 0xFFFFFFFF;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One conversion and its outcome. Failing rows leave expected as {}, and the test does not look at
// it then.
struct Case {
  const char* name;
  Value from;
  VARTYPE to;
  HRESULT hr;
  Value expected;  // when hr is S_OK
};

// Integers are range-checked, except between signed and unsigned types of 32 bits, which keep
// their bits: I4 -1 becomes UI4 4294967295, while I2 -1 to UI2 and I8 -1 to UI8 overflow.
// Fractions round to nearest with halves going to the even neighbour, so 2.5 gives 2 and 3.5 gives
// 4. The range check follows the rounding: 2147483647.5 becomes 2147483648, one past I4. Integer
// text must be read exactly, since a double cannot hold 9223372036854775807. Output text has at
// most fifteen significant digits for R8 and seven for R4.
const Case kCases[] = {
    {"empty to I4", Of(VT_EMPTY), VT_I4, S_OK, Int(VT_I4, 0)},
    {"empty to BOOL", Of(VT_EMPTY), VT_BOOL, S_OK, Bool(false)},
    {"empty to BSTR", Of(VT_EMPTY), VT_BSTR, S_OK, Text(u"")},
    {"null to I4", Of(VT_NULL), VT_I4, kMismatch, {}},
    {"null to BOOL", Of(VT_NULL), VT_BOOL, kMismatch, {}},
    {"null to BSTR", Of(VT_NULL), VT_BSTR, kMismatch, {}},
    {"anything to empty", Text(u"x"), VT_EMPTY, S_OK, Of(VT_EMPTY)},

    {"I4 fits UI1", Int(VT_I4, 255), VT_UI1, S_OK, Int(VT_UI1, 255)},
    {"I4 above UI1", Int(VT_I4, 256), VT_UI1, kOverflow, {}},
    {"negative to UI1", Int(VT_I4, -1), VT_UI1, kOverflow, {}},
    {"I2 negative to UI2", Int(VT_I2, -1), VT_UI2, kOverflow, {}},
    {"I4 to I1 below", Int(VT_I4, -129), VT_I1, kOverflow, {}},
    {"I8 above I4", Int(VT_I8, int64_t{1} << 40), VT_I4, kOverflow, {}},
    {"UI8 above I8", Int(VT_UI8, -1), VT_I8, kOverflow, {}},
    {"I8 negative to UI8", Int(VT_I8, -1), VT_UI8, kOverflow, {}},
    {"I4 to UI4 keeps the bits", Int(VT_I4, -1), VT_UI4, S_OK, Int(VT_UI4, kAllOnes32)},
    {"UI4 to I4 keeps the bits", Int(VT_UI4, kAllOnes32), VT_I4, S_OK, Int(VT_I4, -1)},
    {"UINT to INT keeps the bits", Int(VT_UINT, kAllOnes32), VT_INT, S_OK, Int(VT_INT, -1)},
    {"INT to I4", Int(VT_INT, -7), VT_I4, S_OK, Int(VT_I4, -7)},
    {"I2 to INT", Int(VT_I2, 7), VT_INT, S_OK, Int(VT_INT, 7)},

    {"0.5 rounds to even 0", Real(VT_R8, 0.5), VT_I4, S_OK, Int(VT_I4, 0)},
    {"1.5 rounds to even 2", Real(VT_R8, 1.5), VT_I4, S_OK, Int(VT_I4, 2)},
    {"2.5 rounds to even 2", Real(VT_R8, 2.5), VT_I4, S_OK, Int(VT_I4, 2)},
    {"-1.5 rounds to even -2", Real(VT_R8, -1.5), VT_I4, S_OK, Int(VT_I4, -2)},
    {"-2.5 rounds to even -2", Real(VT_R8, -2.5), VT_I4, S_OK, Int(VT_I4, -2)},
    {"2.6 rounds up", Real(VT_R8, 2.6), VT_I4, S_OK, Int(VT_I4, 3)},
    {"R4 3.5 to I2", Real(VT_R4, 3.5), VT_I2, S_OK, Int(VT_I2, 4)},
    {"rounding past I4", Real(VT_R8, 2147483647.5), VT_I4, kOverflow, {}},
    {"NaN to I4", Real(VT_R8, kNaN), VT_I4, kOverflow, {}},
    {"R8 above R4", Real(VT_R8, 1e39), VT_R4, kOverflow, {}},
    {"I8 to R8", Int(VT_I8, -123456789), VT_R8, S_OK, Real(VT_R8, -123456789.0)},

    {"true to I4", Bool(true), VT_I4, S_OK, Int(VT_I4, -1)},
    {"true to UI1 is all ones", Bool(true), VT_UI1, S_OK, Int(VT_UI1, 255)},
    {"false to R8", Bool(false), VT_R8, S_OK, Real(VT_R8, 0)},
    {"non-zero to BOOL", Int(VT_I4, 5), VT_BOOL, S_OK, Bool(true)},
    {"zero R8 to BOOL", Real(VT_R8, 0), VT_BOOL, S_OK, Bool(false)},
    {"true to BSTR", Bool(true), VT_BSTR, S_OK, Text(u"-1")},
    {"false to BSTR", Bool(false), VT_BSTR, S_OK, Text(u"0")},

    {"True any case", Text(u"tRUE"), VT_BOOL, S_OK, Bool(true)},
    {"False", Text(u"False"), VT_BOOL, S_OK, Bool(false)},
    {"#TRUE#", Text(u"#TRUE#"), VT_BOOL, S_OK, Bool(true)},
    {"#false#", Text(u"#false#"), VT_BOOL, S_OK, Bool(false)},
    {"number text to BOOL", Text(u" 2 "), VT_BOOL, S_OK, Bool(true)},
    {"zero text to BOOL", Text(u"0"), VT_BOOL, S_OK, Bool(false)},
    {"other text to BOOL", Text(u"yes"), VT_BOOL, kMismatch, {}},
    {"null BSTR to BOOL", Text(nullptr), VT_BOOL, kMismatch, {}},

    {"blanks around", Text(u" \t42 "), VT_I4, S_OK, Int(VT_I4, 42)},
    {"minus sign", Text(u"-17"), VT_I4, S_OK, Int(VT_I4, -17)},
    {"plus sign", Text(u"+3"), VT_I2, S_OK, Int(VT_I2, 3)},
    {"fraction rounds to even", Text(u"-1.5"), VT_I4, S_OK, Int(VT_I4, -2)},
    {"exponent", Text(u"1e3"), VT_I4, S_OK, Int(VT_I4, 1000)},
    {"leading point", Text(u".5e1"), VT_I4, S_OK, Int(VT_I4, 5)},
    {"I4 limit", Text(u"-2147483648"), VT_I4, S_OK, Int(VT_I4, INT32_MIN)},
    {"past I4", Text(u"2147483648"), VT_I4, kOverflow, {}},
    {"I8 limit exact", Text(u"9223372036854775807"), VT_I8, S_OK, Int(VT_I8, INT64_MAX)},
    {"UI8 limit exact", Text(u"18446744073709551615"), VT_UI8, S_OK, Int(VT_UI8, -1)},
    {"many digits", Text(u"123456789012345678901234567890123"), VT_I8, kOverflow, {}},
    {"hexadecimal", Text(u"&H1F"), VT_I4, S_OK, Int(VT_I4, 31)},
    {"octal", Text(u"&o17"), VT_I4, S_OK, Int(VT_I4, 15)},
    {"bad hex digit", Text(u"&H1G"), VT_I4, kMismatch, {}},
    {"empty text", Text(u""), VT_I4, kMismatch, {}},
    {"only blanks", Text(u"  "), VT_I4, kMismatch, {}},
    {"letters", Text(u"abc"), VT_I4, kMismatch, {}},
    {"trailing letters", Text(u"12abc"), VT_I4, kMismatch, {}},
    {"lone point", Text(u"."), VT_R8, kMismatch, {}},
    {"exponent without digits", Text(u"1e"), VT_R8, kMismatch, {}},
    {"not a number word", Text(u"inf"), VT_R8, kMismatch, {}},
    {"null BSTR to I4", Text(nullptr), VT_I4, kMismatch, {}},
    {"text to R8", Text(u"2.5e-3"), VT_R8, S_OK, Real(VT_R8, 0.0025)},
    {"text beyond R8", Text(u"1e400"), VT_R8, kOverflow, {}},
    {"text below R8", Text(u"1e-400"), VT_R8, S_OK, Real(VT_R8, 0)},

    {"I4 to BSTR", Int(VT_I4, -42), VT_BSTR, S_OK, Text(u"-42")},
    {"UI8 to BSTR", Int(VT_UI8, -1), VT_BSTR, S_OK, Text(u"18446744073709551615")},
    {"R8 to BSTR", Real(VT_R8, 0.1), VT_BSTR, S_OK, Text(u"0.1")},
    {"R8 fifteen digits", Real(VT_R8, 1.0 / 3), VT_BSTR, S_OK, Text(u"0.333333333333333")},
    {"R8 exponent form", Real(VT_R8, 1e20), VT_BSTR, S_OK, Text(u"1E+20")},
    {"R8 rounded", Real(VT_R8, 123456789012345680.0), VT_BSTR, S_OK, Text(u"1.23456789012346E+17")},
    {"R8 negative", Real(VT_R8, -2.5), VT_BSTR, S_OK, Text(u"-2.5")},
    {"R4 seven digits", Real(VT_R4, 1.0 / 3), VT_BSTR, S_OK, Text(u"0.3333333")},

    {"currency has no conversion", Int(VT_CY, 5), VT_I4, kMismatch, {}},
    {"to a date has none", Int(VT_I4, 5), VT_DATE, kMismatch, {}},
    {"currency to itself", Int(VT_CY, 5), VT_CY, S_OK, Of(VT_CY)},
    {"invalid target", Int(VT_I4, 5), 15, DISP_E_BADVARTYPE, {}},
    {"invalid source", Of(VT_VOID), VT_I4, DISP_E_BADVARTYPE, {}},
};

TEST(VariantChangeTypeTest, Conversions) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    VARIANT from = Make(c.from);
    VARIANT to;
    // Needed before the call, because the failure branch expects the type to be VT_EMPTY still.
    VariantInit(&to);
    EXPECT_EQ(VariantChangeType(&to, &from, 0, c.to), c.hr);
    if (c.hr == S_OK) {
      ExpectHolds(to, c.expected);
    } else {
      EXPECT_EQ(to.vt, VT_EMPTY);
    }
    VariantClear(&to);
    // The result is ignored on purpose: the row with a VT_VOID source makes VariantClear return an
    // error, and there is nothing to free in it.
    VariantClear(&from);
  }
}

// Without the flag the same source gives -1, as the table shows. The source is a boolean and owns
// nothing, so just the result is cleared.
TEST(VariantChangeTypeTest, AlphaBoolGivesWords) {
  VARIANT from = Make(Bool(true)), to;
  VariantInit(&to);
  ASSERT_EQ(VariantChangeType(&to, &from, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  ExpectHolds(to, Text(u"True"));
  VariantClear(&to);
}

TEST(VariantChangeTypeTest, ReadsThroughReferences) {
  LONG number = 7;
  VARIANT by_ref{};
  // The VARIANT holds a pointer to a variable of the test and owns nothing, so it needs no clear.
  by_ref.vt = VT_BYREF | VT_I4;
  by_ref.plVal = &number;
  VARIANT to;
  VariantInit(&to);
  ASSERT_EQ(VariantChangeType(&to, &by_ref, 0, VT_BSTR), S_OK);
  ExpectHolds(to, Text(u"7"));

  // What VBScript passes for a variable: a reference to a VARIANT.
  VARIANT variable = Make(Text(u"9"));
  VARIANT by_variant{};
  by_variant.vt = VT_BYREF | VT_VARIANT;
  by_variant.pvarVal = &variable;
  // The destination still owns the string 7 from the step before, so this call also covers
  // replacing a value that holds memory.
  ASSERT_EQ(VariantChangeType(&to, &by_variant, 0, VT_I4), S_OK);
  ExpectHolds(to, Int(VT_I4, 9));
  // The conversion reads through the reference, and the variable behind it must keep its own type
  // and text.
  ExpectHolds(variable, Text(u"9"));
  VariantClear(&variable);

  // A null pointer inside a reference counts as a type mismatch here, whereas VariantCopyInd
  // answers E_INVALIDARG. The 9 from the previous step must survive the failure.
  by_ref.plVal = nullptr;
  EXPECT_EQ(VariantChangeType(&to, &by_ref, 0, VT_I4), DISP_E_TYPEMISMATCH);
  ExpectHolds(to, Int(VT_I4, 9));
}

// The destination owns a string before the call. A failed conversion must neither free nor alter
// it, so the result has to be known before the destination is touched.
TEST(VariantChangeTypeTest, FailureLeavesTheDestination) {
  VARIANT to = Make(Text(u"kept"));
  VARIANT from = Make(Text(u"abc"));
  EXPECT_EQ(VariantChangeType(&to, &from, 0, VT_I4), DISP_E_TYPEMISMATCH);
  ExpectHolds(to, Text(u"kept"));
  EXPECT_EQ(VariantChangeType(nullptr, &from, 0, VT_I4), E_INVALIDARG);
  VariantClear(&from);
  VariantClear(&to);
}

// With one object as source and destination, the new value has to be complete before the old one
// is freed. Clearing the destination first would destroy the text 5 before it is read.
TEST(VariantChangeTypeTest, ConvertsInPlace) {
  VARIANT v = Make(Text(u"5"));
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  ExpectHolds(v, Int(VT_I4, 5));
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  ExpectHolds(v, Text(u"5"));
  VariantClear(&v);
}

TEST(VariantChangeTypeTest, TextIsReadTheSameInEveryLocale) {
  // A host that sets a locale with a decimal comma changes nothing.
  const char* old = setlocale(LC_NUMERIC, nullptr);
  // Copied because the string that setlocale returns may be overwritten by the next call to it.
  const std::string saved = old != nullptr ? old : "C";
  // A failed setlocale leaves the locale as it was, and no VARIANT exists yet, so skipping here
  // leaves nothing to undo.
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale";
  VARIANT from = Make(Text(u"1.5")), to;
  VariantInit(&to);
  EXPECT_EQ(VariantChangeType(&to, &from, 0, VT_R8), S_OK);
  ExpectHolds(to, Real(VT_R8, 1.5));
  // Make() returns a new VARIANT and the assignment does not free the old string, so it is cleared
  // beforehand.
  VariantClear(&from);
  from = Make(Real(VT_R8, 2.25));
  EXPECT_EQ(VariantChangeType(&to, &from, 0, VT_BSTR), S_OK);
  ExpectHolds(to, Text(u"2.25"));
  VariantClear(&to);
  // The locale belongs to the whole process and would affect later tests. The checks above do not
  // leave the test when they fail, so this line is still reached.
  setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
