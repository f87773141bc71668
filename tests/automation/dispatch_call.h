// Calls through IDispatch::Invoke the way script engines make them: gets
// and method calls with the arguments in reverse order, puts with the
// DISPID_PROPERTYPUT named argument.
#ifndef ORVAMAIL_TESTS_AUTOMATION_DISPATCH_CALL_H_
#define ORVAMAIL_TESTS_AUTOMATION_DISPATCH_CALL_H_

#include <initializer_list>
#include <string>
#include <string_view>

#include "orvamail/olert.h"

namespace orvamail::testing {

// A VARIANT cleared when it goes.
class Variant final {
 public:
  Variant() { VariantInit(&value_); }
  Variant(Variant&& other) noexcept : value_(other.value_) { VariantInit(&other.value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&value_); }

  static Variant Text(std::u16string_view text);
  static Variant Int(VARTYPE vt, LONGLONG number);  // VT_I2, VT_I4, VT_INT, VT_BOOL, ...
  // VT_BYREF | VT_VARIANT pointing at `target`, as VBScript passes variables.
  static Variant RefTo(VARIANT* target);

  VARIANT* get() { return &value_; }
  const VARIANT& operator*() const { return value_; }
  const VARIANT* operator->() const { return &value_; }
  std::u16string text() const;  // of a VT_BSTR value

 private:
  VARIANT value_;
};

HRESULT InvokeGet(IDispatch* object, DISPID dispid, VARIANT* result,
                  WORD flags = DISPATCH_PROPERTYGET, EXCEPINFO* excepinfo = nullptr);
HRESULT InvokePut(IDispatch* object, DISPID dispid, const VARIANT& value,
                  WORD flags = DISPATCH_PROPERTYPUT, UINT* arg_err = nullptr,
                  EXCEPINFO* excepinfo = nullptr);
// `args` in the order the member declares them.
HRESULT InvokeMethod(IDispatch* object, DISPID dispid, std::initializer_list<VARIANT> args,
                     EXCEPINFO* excepinfo = nullptr);

// Frees the texts an EXCEPINFO holds.
void ClearExcepInfo(EXCEPINFO* excepinfo);

}  // namespace orvamail::testing

#endif  // ORVAMAIL_TESTS_AUTOMATION_DISPATCH_CALL_H_
