// VARIANT lifetime: initialising, clearing and copying values. The runtime
// has no arrays or records, so a VT_ARRAY or VT_RECORD held by value cannot be
// freed or copied here and is refused as a bad type.
#include <cstring>

#include "orvamail/olert/api.h"
#include "runtime/variant_type.h"

namespace olert {

bool IsValidVarType(VARTYPE vt) {
  constexpr VARTYPE kVector = 0x1000;
  if (vt & (kVector | VT_RESERVED)) return false;
  const VARTYPE base = vt & VT_TYPEMASK;
  const bool byref_or_array = (vt & (VT_BYREF | VT_ARRAY)) != 0;
  if (byref_or_array && base <= VT_NULL) return false;
  return (base < VT_VOID && base != 15) || base == VT_RECORD;
}

bool IsIntegerType(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
      return true;
    default:
      return false;
  }
}

Int128 IntegerOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_I1:
      return v.cVal;
    case VT_UI1:
      return v.bVal;
    case VT_I2:
      return v.iVal;
    case VT_UI2:
      return v.uiVal;
    case VT_I4:
      return v.lVal;
    case VT_UI4:
      return v.ulVal;
    case VT_INT:
      return v.intVal;
    case VT_UINT:
      return v.uintVal;
    case VT_I8:
      return v.llVal;
    default:
      return v.ullVal;
  }
}

}  // namespace olert

namespace {

using olert::IsValidVarType;

bool IsHeldByValueUnsupported(VARTYPE vt) {
  return (vt & VT_BYREF) == 0 && ((vt & VT_ARRAY) != 0 || (vt & VT_TYPEMASK) == VT_RECORD);
}

// The byte size of a plain (non-owning) value of the base type, or 0 for the
// types that own memory or are not plain values.
size_t PlainSize(VARTYPE base) {
  switch (base) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_ERROR:
    case VT_INT:
    case VT_UINT:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    default:
      return 0;
  }
}

// Copies a by-value variant whose type is valid into `dest`, which holds
// nothing that needs freeing.
HRESULT CopyValue(VARIANT* dest, const VARIANT* src) {
  if (IsHeldByValueUnsupported(src->vt)) return DISP_E_BADVARTYPE;
  if (src->vt == VT_BSTR && src->bstrVal != nullptr) {
    BSTR copy = SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal),
                                      SysStringByteLen(src->bstrVal));
    if (copy == nullptr) return E_OUTOFMEMORY;
    *dest = *src;
    dest->bstrVal = copy;
    return S_OK;
  }
  *dest = *src;
  if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal != nullptr) {
    src->punkVal->AddRef();
  }
  return S_OK;
}

// Copies the value a by-reference variant points at into `dest` as a value.
HRESULT CopyReferencedValue(VARIANT* dest, const VARIANT* src) {
  const VARTYPE base = src->vt & VT_TYPEMASK;
  if (src->byref == nullptr) return E_INVALIDARG;
  if (src->vt & VT_ARRAY) return DISP_E_BADVARTYPE;
  if (base == VT_VARIANT) {
    const VARIANT* inner = src->pvarVal;
    if (inner->vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
    if (!IsValidVarType(inner->vt)) return DISP_E_BADVARTYPE;
    return (inner->vt & VT_BYREF) ? CopyReferencedValue(dest, inner) : CopyValue(dest, inner);
  }
  VARIANT value;
  VariantInit(&value);
  value.vt = base;
  if (base == VT_DECIMAL) {
    // A DECIMAL fills the whole 16 bytes of the variant; its first word is vt.
    std::memcpy(&value, src->pdecVal, sizeof(DECIMAL));
    value.vt = VT_DECIMAL;
    *dest = value;
    return S_OK;
  }
  if (base == VT_BSTR) {
    value.bstrVal = *src->pbstrVal;
  } else if (base == VT_UNKNOWN || base == VT_DISPATCH) {
    value.punkVal = *src->ppunkVal;
  } else if (const size_t size = PlainSize(base); size != 0) {
    std::memcpy(&value.llVal, src->byref, size);
  } else {
    return DISP_E_BADVARTYPE;
  }
  return CopyValue(dest, &value);
}

// Clears `dest` and moves `value` into it. The copy is made before the clear,
// so that a failed copy leaves the destination as it was and `dest` may be
// the source itself.
HRESULT Replace(VARIANT* dest, VARIANT& value) {
  if (const HRESULT hr = VariantClear(dest); FAILED(hr)) {
    VariantClear(&value);
    return hr;
  }
  *dest = value;
  return S_OK;
}

}  // namespace

OLERT_EXTERN_C void VariantInit(VARIANT* v) { v->vt = VT_EMPTY; }

OLERT_EXTERN_C HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_INVALIDARG;
  if (!IsValidVarType(v->vt)) return DISP_E_BADVARTYPE;
  if (IsHeldByValueUnsupported(v->vt)) return DISP_E_BADVARTYPE;
  if (v->vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
  } else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal != nullptr) {
    v->punkVal->Release();
  }
  v->vt = VT_EMPTY;
  return S_OK;
}

OLERT_EXTERN_C HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (dest == nullptr || src == nullptr) return E_INVALIDARG;
  if (!IsValidVarType(src->vt)) return DISP_E_BADVARTYPE;
  if (dest == src) return S_OK;
  VARIANT value;
  VariantInit(&value);
  if (src->vt & VT_BYREF) {
    value = *src;
  } else if (const HRESULT hr = CopyValue(&value, src); FAILED(hr)) {
    return hr;
  }
  return Replace(dest, value);
}

OLERT_EXTERN_C HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (dest == nullptr || src == nullptr) return E_INVALIDARG;
  if (!IsValidVarType(src->vt)) return DISP_E_BADVARTYPE;
  if ((src->vt & VT_BYREF) == 0) return VariantCopy(dest, src);
  VARIANT value;
  VariantInit(&value);
  if (const HRESULT hr = CopyReferencedValue(&value, src); FAILED(hr)) return hr;
  return Replace(dest, value);
}
