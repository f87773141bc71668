/*
 * Builds VARIANT values and makes Invoke calls for the dispatch tests. The Variant factories fill
 * a value that its destructor clears, and the callers hand the plain VARIANT inside it to the
 * Invoke helpers. These copy the struct but not the string behind it, so the owning Variant has to
 * outlive the call. The HRESULT of Invoke goes back to the test unchanged.
 */
#include "automation/dispatch_call.h"

#include <vector>

namespace orvamail::testing {

Variant Variant::Text(std::u16string_view text) {
  Variant v;
  v.value_.vt = VT_BSTR;
  v.value_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return v;
}

Variant Variant::Int(VARTYPE vt, LONGLONG number) {
  Variant v;
  v.value_.vt = vt;
  // Zeroes eight bytes first, so that a narrower member written below leaves no stray upper bytes.
  v.value_.llVal = 0;
  switch (vt) {
    case VT_I2:
      v.value_.iVal = static_cast<SHORT>(number);
      break;
    case VT_BOOL:
      // Stored as given: 1 stays 1 and does not become VARIANT_TRUE, which is -1.
      v.value_.boolVal = static_cast<VARIANT_BOOL>(number);
      break;
    case VT_I8:
      v.value_.llVal = number;
      break;
    default:
      v.value_.lVal = static_cast<LONG>(number);
      break;
  }
  return v;
}

Variant Variant::RefTo(VARIANT* target) {
  Variant v;
  v.value_.vt = VT_BYREF | VT_VARIANT;
  v.value_.pvarVal = target;
  return v;
}

std::u16string Variant::text() const {
  if (value_.vt != VT_BSTR) return u"<not a string>";
  return std::u16string(value_.bstrVal, SysStringLen(value_.bstrVal));
}

HRESULT InvokeGet(IDispatch* object, DISPID dispid, VARIANT* result, WORD flags,
                  EXCEPINFO* excepinfo) {
  DISPPARAMS params{nullptr, nullptr, 0, 0};
  UINT arg_err = 0;
  return object->Invoke(dispid, GUID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, excepinfo,
                        &arg_err);
}

HRESULT InvokePut(IDispatch* object, DISPID dispid, const VARIANT& value, WORD flags, UINT* arg_err,
                  EXCEPINFO* excepinfo) {
  // A bitwise copy, since DISPPARAMS wants a non-const pointer. The caller still owns the string,
  // so nothing is cleared here.
  VARIANT argument = value;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&argument, &named, 1, 1};
  UINT ignored = 0;
  return object->Invoke(dispid, GUID_NULL, LOCALE_USER_DEFAULT, flags, &params, nullptr, excepinfo,
                        arg_err != nullptr ? arg_err : &ignored);
}

HRESULT InvokeMethod(IDispatch* object, DISPID dispid, std::initializer_list<VARIANT> args,
                     EXCEPINFO* excepinfo) {
  std::vector<VARIANT> reversed(args.begin(), args.end());
  // DISPPARAMS takes the last argument first: {header, subject} is sent as {subject, header}.
  std::vector<VARIANT>(reversed.rbegin(), reversed.rend()).swap(reversed);
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  UINT arg_err = 0;
  return object->Invoke(dispid, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                        excepinfo, &arg_err);
}

void ClearExcepInfo(EXCEPINFO* excepinfo) {
  SysFreeString(excepinfo->bstrSource);
  SysFreeString(excepinfo->bstrDescription);
  SysFreeString(excepinfo->bstrHelpFile);
  *excepinfo = EXCEPINFO{};
}

}  // namespace orvamail::testing
