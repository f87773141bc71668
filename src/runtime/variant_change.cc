// VariantChangeType for the numbers, booleans and texts that automation
// clients exchange, with the platform's rules: script engines send integers
// as I2 or I4, numbers as R8 and everything as text, and a server's members
// take what they declare. Text is read and written with "." as the decimal
// point in every locale, so a host program's setlocale cannot change a value.
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "orvamail/olert/api.h"
#include "runtime/variant_type.h"

namespace {

using olert::Int128;
using olert::IntegerOf;
using olert::IsIntegerType;

// What a source value means as a number: an integer when it was one (or was
// text without fraction or exponent), else a real.
struct Number {
  bool real = false;
  Int128 integer = 0;
  double value = 0;
};

// INT and UINT are I4 and UI4 under other names.
VARTYPE Canonical(VARTYPE vt) {
  if (vt == VT_INT) return VT_I4;
  if (vt == VT_UINT) return VT_UI4;
  return vt;
}

struct Range {
  Int128 min;
  Int128 max;
};

Range RangeOf(VARTYPE vt) {
  switch (Canonical(vt)) {
    case VT_I1:
      return {INT8_MIN, INT8_MAX};
    case VT_UI1:
      return {0, UINT8_MAX};
    case VT_I2:
      return {INT16_MIN, INT16_MAX};
    case VT_UI2:
      return {0, UINT16_MAX};
    case VT_I4:
      return {INT32_MIN, INT32_MAX};
    case VT_UI4:
      return {0, UINT32_MAX};
    case VT_I8:
      return {INT64_MIN, INT64_MAX};
    default:
      return {0, UINT64_MAX};
  }
}

// Stores the value's low bits as `vt` (conversion to a narrower type is
// modular in C++20); callers check the range where the platform does.
void StoreInteger(Int128 value, VARTYPE vt, VARIANT* out) {
  out->vt = vt;
  switch (Canonical(vt)) {
    case VT_I1:
      out->cVal = static_cast<CHAR>(value);
      break;
    case VT_UI1:
      out->bVal = static_cast<BYTE>(value);
      break;
    case VT_I2:
      out->iVal = static_cast<SHORT>(value);
      break;
    case VT_UI2:
      out->uiVal = static_cast<USHORT>(value);
      break;
    case VT_I4:
      out->lVal = static_cast<LONG>(value);
      break;
    case VT_UI4:
      out->ulVal = static_cast<ULONG>(value);
      break;
    case VT_I8:
      out->llVal = static_cast<LONGLONG>(value);
      break;
    default:
      out->ullVal = static_cast<ULONGLONG>(value);
      break;
  }
}

HRESULT FitInteger(Int128 value, VARTYPE vt, VARIANT* out) {
  const Range range = RangeOf(vt);
  if (value < range.min || value > range.max) return DISP_E_OVERFLOW;
  StoreInteger(value, vt, out);
  return S_OK;
}

// Banker's rounding, as the platform rounds reals to integers; computed
// without the floating-point environment, which the host may have changed.
double RoundHalfEven(double x) {
  double rounded = std::floor(x);
  const double fraction = x - rounded;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0)) rounded += 1;
  return rounded;
}

HRESULT IntegerFromReal(double x, Int128* out) {
  constexpr double kTwoTo64 = 18446744073709551616.0;
  if (!std::isfinite(x)) return DISP_E_OVERFLOW;
  const double rounded = RoundHalfEven(x);
  if (rounded <= -kTwoTo64 || rounded >= kTwoTo64) return DISP_E_OVERFLOW;
  *out = static_cast<Int128>(rounded);
  return S_OK;
}

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int DigitValue(char16_t c, int base) {
  int digit = -1;
  if (IsDigit(c)) digit = c - u'0';
  if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
  if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
  return digit < base ? digit : -1;
}

std::u16string_view Trimmed(BSTR text) {
  std::u16string_view s(text, SysStringLen(text));
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A value no integer type holds; digits beyond it change nothing.
constexpr Int128 kBeyondAll = static_cast<Int128>(1) << 70;

Int128 AddDigit(Int128 value, int digit, int base) {
  if (value >= kBeyondAll) return kBeyondAll;
  return value * base + digit;
}

// "&H1F" and "&O17": unsigned hexadecimal and octal integers.
HRESULT ParseRadix(std::u16string_view digits, int base, bool negative, Number* number) {
  if (digits.empty()) return DISP_E_TYPEMISMATCH;
  Int128 value = 0;
  for (char16_t c : digits) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return DISP_E_TYPEMISMATCH;
    value = AddDigit(value, digit, base);
  }
  number->integer = negative ? -value : value;
  return S_OK;
}

// Digits, an optional "." with more digits, and an optional exponent. The
// ASCII copy goes to from_chars, which reads it the same in every locale.
HRESULT ParseDecimal(std::u16string_view s, bool negative, Number* number) {
  std::string ascii;
  size_t i = 0;
  int integer_digits = 0, significant_integer_digits = 0, leading_fraction_zeros = 0;
  bool nonzero_seen = false;
  for (; i < s.size() && IsDigit(s[i]); ++i, ++integer_digits) {
    nonzero_seen = nonzero_seen || s[i] != u'0';
    if (nonzero_seen) ++significant_integer_digits;
    ascii += static_cast<char>(s[i]);
  }
  bool has_fraction = false, has_exponent = false;
  int fraction_digits = 0;
  if (i < s.size() && s[i] == u'.') {
    has_fraction = true;
    ascii += '.';
    for (++i; i < s.size() && IsDigit(s[i]); ++i, ++fraction_digits) {
      if (!nonzero_seen && s[i] == u'0') ++leading_fraction_zeros;
      nonzero_seen = nonzero_seen || s[i] != u'0';
      ascii += static_cast<char>(s[i]);
    }
  }
  if (integer_digits + fraction_digits == 0) return DISP_E_TYPEMISMATCH;
  long exponent = 0;
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    has_exponent = true;
    ascii += 'e';
    ++i;
    bool negative_exponent = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
      negative_exponent = s[i] == u'-';
      ascii += static_cast<char>(s[i]);
      ++i;
    }
    if (i == s.size() || !IsDigit(s[i])) return DISP_E_TYPEMISMATCH;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - u'0');
      ascii += static_cast<char>(s[i]);
    }
    if (negative_exponent) exponent = -exponent;
  }
  if (i != s.size()) return DISP_E_TYPEMISMATCH;

  // Integers are read exactly, so that 64-bit values survive; a longer run
  // of digits is read as a real (and overflows every integer type).
  if (!has_fraction && !has_exponent && significant_integer_digits <= 30) {
    Int128 value = 0;
    for (char c : ascii) value = value * 10 + (c - '0');
    number->integer = negative ? -value : value;
    return S_OK;
  }
  number->real = true;
  double value = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (error == std::errc::result_out_of_range) {
    const long magnitude = exponent + (significant_integer_digits > 0 ? significant_integer_digits
                                                                      : -leading_fraction_zeros);
    if (magnitude > 0) return DISP_E_OVERFLOW;
    value = 0;
  } else if (error != std::errc() || end != ascii.data() + ascii.size()) {
    return DISP_E_TYPEMISMATCH;
  }
  number->value = negative ? -value : value;
  return S_OK;
}

// Text as a number: surrounding blanks, a sign, then a decimal number or
// "&H"/"&O" digits. Null, empty and other text: DISP_E_TYPEMISMATCH.
HRESULT ParseNumber(BSTR text, Number* number) {
  std::u16string_view s = Trimmed(text);
  bool negative = false;
  if (!s.empty() && (s.front() == u'+' || s.front() == u'-')) {
    negative = s.front() == u'-';
    s.remove_prefix(1);
  }
  if (s.size() >= 2 && s[0] == u'&') {
    const char16_t radix = s[1];
    if (radix == u'H' || radix == u'h') return ParseRadix(s.substr(2), 16, negative, number);
    if (radix == u'O' || radix == u'o') return ParseRadix(s.substr(2), 8, negative, number);
  }
  return ParseDecimal(s, negative, number);
}

// The source's meaning as a number; VT_BOOL and VT_EMPTY count as integers.
HRESULT NumberOf(const VARIANT& value, Number* number) {
  if (value.vt == VT_EMPTY) return S_OK;
  if (value.vt == VT_BOOL) {
    number->integer = value.boolVal;
    return S_OK;
  }
  if (IsIntegerType(value.vt)) {
    number->integer = IntegerOf(value);
    return S_OK;
  }
  if (value.vt == VT_R4 || value.vt == VT_R8) {
    number->real = true;
    number->value = value.vt == VT_R4 ? value.fltVal : value.dblVal;
    return S_OK;
  }
  if (value.vt == VT_BSTR) return ParseNumber(value.bstrVal, number);
  return DISP_E_TYPEMISMATCH;
}

HRESULT ToInteger(const VARIANT& value, VARTYPE target, VARIANT* out) {
  const VARTYPE from = Canonical(value.vt), to = Canonical(target);
  // A boolean converts bit for bit (true is all ones), and so do I4 and UI4
  // into each other, as on the platform.
  if (from == VT_BOOL || (from == VT_I4 && to == VT_UI4) || (from == VT_UI4 && to == VT_I4)) {
    StoreInteger(from == VT_BOOL ? value.boolVal : IntegerOf(value), target, out);
    return S_OK;
  }
  Number number;
  if (const HRESULT hr = NumberOf(value, &number); FAILED(hr)) return hr;
  Int128 integer = number.integer;
  if (number.real) {
    if (const HRESULT hr = IntegerFromReal(number.value, &integer); FAILED(hr)) return hr;
  }
  return FitInteger(integer, target, out);
}

HRESULT ToReal(const VARIANT& value, VARTYPE target, VARIANT* out) {
  Number number;
  if (const HRESULT hr = NumberOf(value, &number); FAILED(hr)) return hr;
  const double real = number.real ? number.value : static_cast<double>(number.integer);
  out->vt = target;
  if (target == VT_R8) {
    out->dblVal = real;
    return S_OK;
  }
  if (std::isfinite(real) && std::fabs(real) > std::numeric_limits<float>::max()) {
    return DISP_E_OVERFLOW;
  }
  out->fltVal = static_cast<float>(real);
  return S_OK;
}

bool SameWord(std::u16string_view text, std::u16string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
    if (c != word[i]) return false;
  }
  return true;
}

HRESULT ToBool(const VARIANT& value, VARIANT* out) {
  out->vt = VT_BOOL;
  if (value.vt == VT_BSTR && value.bstrVal != nullptr) {
    const std::u16string_view text(value.bstrVal, SysStringLen(value.bstrVal));
    if (SameWord(text, u"true") || SameWord(text, u"#true#")) {
      out->boolVal = VARIANT_TRUE;
      return S_OK;
    }
    if (SameWord(text, u"false") || SameWord(text, u"#false#")) {
      out->boolVal = VARIANT_FALSE;
      return S_OK;
    }
  }
  Number number;
  if (const HRESULT hr = NumberOf(value, &number); FAILED(hr)) return hr;
  const bool truth = number.real ? number.value != 0 : number.integer != 0;
  out->boolVal = truth ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT AsciiToBstr(std::string_view ascii, VARIANT* out) {
  std::u16string text(ascii.begin(), ascii.end());
  BSTR bstr = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (bstr == nullptr) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  out->bstrVal = bstr;
  return S_OK;
}

std::string IntegerText(Int128 value) {
  char buffer[24];
  const auto result =
      value < 0 ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(value))
                : std::to_chars(buffer, buffer + sizeof buffer, static_cast<uint64_t>(value));
  return std::string(buffer, result.ptr);
}

// printf's "%.<precision>G", which to_chars writes in lower case.
std::string RealText(double value, int precision) {
  char buffer[48];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
  std::string text(buffer, result.ptr);
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return text;
}

HRESULT ToBstr(const VARIANT& value, USHORT flags, VARIANT* out) {
  switch (value.vt) {
    case VT_EMPTY:
      return AsciiToBstr("", out);
    case VT_BOOL:
      if (flags & VARIANT_ALPHABOOL) return AsciiToBstr(value.boolVal ? "True" : "False", out);
      return AsciiToBstr(value.boolVal ? "-1" : "0", out);
    case VT_R4:
      return AsciiToBstr(RealText(value.fltVal, 7), out);
    case VT_R8:
      return AsciiToBstr(RealText(value.dblVal, 15), out);
    default:
      if (!IsIntegerType(value.vt)) return DISP_E_TYPEMISMATCH;
      return AsciiToBstr(IntegerText(IntegerOf(value)), out);
  }
}

// Converts a by-value source into `out`, which holds nothing.
HRESULT Convert(const VARIANT& value, VARTYPE target, USHORT flags, VARIANT* out) {
  if (target == VT_EMPTY) return S_OK;
  if (value.vt == target) return VariantCopy(out, &value);
  if (IsIntegerType(target)) return ToInteger(value, target, out);
  switch (target) {
    case VT_R4:
    case VT_R8:
      return ToReal(value, target, out);
    case VT_BOOL:
      return ToBool(value, out);
    case VT_BSTR:
      return ToBstr(value, flags, out);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

}  // namespace

OLERT_EXTERN_C HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags,
                                         VARTYPE vt) {
  if (dest == nullptr || src == nullptr) return E_INVALIDARG;
  if (!olert::IsValidVarType(src->vt) || !olert::IsValidVarType(vt)) return DISP_E_BADVARTYPE;

  VARIANT result{};
  VariantInit(&result);
  HRESULT hr;
  if ((vt & (VT_BYREF | VT_ARRAY)) != 0) {
    if (vt != src->vt) return DISP_E_TYPEMISMATCH;
    hr = VariantCopy(&result, src);
  } else {
    // An owned copy of the value, dereferenced when the source is by
    // reference, so that `dest` may be the source itself.
    VARIANT value;
    VariantInit(&value);
    hr = VariantCopyInd(&value, src);
    if (hr == E_INVALIDARG) hr = DISP_E_TYPEMISMATCH;  // a null or doubly indirect reference
    if (SUCCEEDED(hr)) hr = Convert(value, vt, flags, &result);
    VariantClear(&value);
  }
  if (SUCCEEDED(hr)) hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *dest = result;
  return S_OK;
}
