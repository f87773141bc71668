// Binding follows IDispatch::Invoke: rgvarg holds the positional arguments
// last to first after the named ones, a put takes its value from the
// DISPID_PROPERTYPUT named argument into its last parameter, and each
// argument is coerced to its parameter's type by VariantChangeType, so that
// script engines' I2 literals, by-reference variables and numbers written as
// text reach a member as the types it declares.
#include "runtime/type_invoke.h"

#include <array>

#include "orvamail/olert/api.h"
#include "runtime/variant_type.h"
#include "runtime/vtable_call.h"

namespace olert::typelib {
namespace {

constexpr UINT kUnbound = UINT32_MAX;
using Sources = std::array<UINT, kMaxVtableArguments>;

bool IsPut(const FunctionDescription& function) {
  return (function.invkind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) != 0;
}

void ReportArgument(UINT* arg_err, UINT index) {
  if (arg_err != nullptr) *arg_err = index;
}

// Types passed by value in one integer register or stack word.
bool IsWordType(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
    case VT_I8:
    case VT_UI8:
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return true;
    default:
      return false;
  }
}

// Types a pointer parameter may point at: a value that fits a VARIANT's
// 16-byte value field, or a whole VARIANT.
bool IsReferenceType(VARTYPE vt) {
  return IsWordType(vt) || vt == VT_R4 || vt == VT_R8 || vt == VT_CY || vt == VT_DATE ||
         vt == VT_VARIANT;
}

HRESULT CheckCallable(const FunctionDescription& function) {
  if (static_cast<size_t>(function.param_count) > kMaxVtableArguments) return E_NOTIMPL;
  if (function.result_vt != VT_HRESULT && function.result_vt != VT_VOID) {
    return DISP_E_BADVARTYPE;
  }
  for (SHORT i = 0; i < function.param_count; ++i) {
    const ParamDescription& param = function.params[i];
    if (param.pointer ? !IsReferenceType(param.vt) : !IsWordType(param.vt)) {
      return DISP_E_BADVARTYPE;
    }
  }
  return S_OK;
}

// Which rgvarg entry feeds each of the first `inputs` parameters.
HRESULT Bind(const FunctionDescription& function, UINT inputs, const DISPPARAMS& params,
             Sources* sources, UINT* arg_err) {
  sources->fill(kUnbound);
  bool value_named = false;
  for (UINT j = 0; j < params.cNamedArgs; ++j) {
    const DISPID name = params.rgdispidNamedArgs[j];
    UINT target = kUnbound;
    if (name == DISPID_PROPERTYPUT && IsPut(function) && inputs > 0) {
      target = inputs - 1;
      value_named = true;
    } else if (name >= 0 && static_cast<UINT>(name) < inputs) {
      target = static_cast<UINT>(name);
    }
    if (target == kUnbound || (*sources)[target] != kUnbound) {
      ReportArgument(arg_err, j);
      return DISP_E_PARAMNOTFOUND;
    }
    (*sources)[target] = j;
  }
  if (IsPut(function) && !value_named) {
    if (params.cArgs > 0) ReportArgument(arg_err, 0);
    return DISP_E_PARAMNOTFOUND;
  }
  const UINT positional = params.cArgs - params.cNamedArgs;
  UINT taken = 0;
  for (UINT i = 0; i < inputs && taken < positional; ++i) {
    if ((*sources)[i] == kUnbound) (*sources)[i] = params.cArgs - 1 - taken++;
  }
  if (taken < positional) return DISP_E_BADPARAMCOUNT;
  for (UINT i = 0; i < inputs; ++i) {
    if ((*sources)[i] == kUnbound) return DISP_E_BADPARAMCOUNT;
  }
  return S_OK;
}

intptr_t WordOf(const VARIANT& v) {
  if (IsIntegerType(v.vt)) return static_cast<intptr_t>(IntegerOf(v));
  switch (v.vt) {
    case VT_BOOL:
      return v.boolVal;
    case VT_ERROR:
      return v.scode;
    case VT_BSTR:
      return reinterpret_cast<intptr_t>(v.bstrVal);
    default:
      return reinterpret_cast<intptr_t>(v.punkVal);
  }
}

// The words of one call and the values they stand for: coerced copies of
// the arguments and the [retval] slot, all freed with the frame unless the
// result is taken out.
class CallFrame final {
 public:
  CallFrame() = default;
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;
  ~CallFrame() {
    for (VARIANT& value : values_) VariantClear(&value);
  }

  const intptr_t* words() const { return words_.data(); }
  size_t count() const { return count_; }

  HRESULT AddValue(const VARIANT& argument, VARTYPE vt) {
    VARIANT& value = values_[count_];
    if (const HRESULT hr = VariantChangeType(&value, &argument, 0, vt); FAILED(hr)) return hr;
    words_[count_++] = WordOf(value);
    return S_OK;
  }

  // A pointer parameter gets the caller's own reference when the argument
  // is one of the right type, otherwise a pointer to a coerced copy.
  HRESULT AddReference(const VARIANT& argument, VARTYPE vt) {
    const VARIANT* actual = &argument;
    if (actual->vt != (VT_BYREF | vt) && actual->vt == (VT_BYREF | VT_VARIANT)) {
      actual = actual->pvarVal;
      if (actual == nullptr) return DISP_E_TYPEMISMATCH;
    }
    if (actual->vt == (VT_BYREF | vt) && actual->byref != nullptr) {
      words_[count_++] = reinterpret_cast<intptr_t>(actual->byref);
      return S_OK;
    }
    VARIANT& value = values_[count_];
    const HRESULT hr = vt == VT_VARIANT ? VariantCopyInd(&value, actual)
                                        : VariantChangeType(&value, actual, 0, vt);
    if (FAILED(hr)) return hr == E_INVALIDARG ? DISP_E_TYPEMISMATCH : hr;
    words_[count_++] = vt == VT_VARIANT ? reinterpret_cast<intptr_t>(&value)
                                        : reinterpret_cast<intptr_t>(&value.llVal);
    return S_OK;
  }

  // The method writes its result into a zeroed value field (or a whole
  // VARIANT), which takes its type once the call has returned.
  void AddRetval(VARTYPE vt) {
    retval_ = count_;
    retval_vt_ = vt;
    VARIANT& value = values_[count_];
    words_[count_++] = vt == VT_VARIANT ? reinterpret_cast<intptr_t>(&value)
                                        : reinterpret_cast<intptr_t>(&value.llVal);
  }

  void CallReturned() {
    if (retval_ != kUnbound && retval_vt_ != VT_VARIANT) values_[retval_].vt = retval_vt_;
  }

  // The [retval] value, handed over; VT_EMPTY when the member has none. An
  // int comes back as VT_I4, as on the platform.
  VARIANT TakeRetval() {
    VARIANT result{};
    if (retval_ == kUnbound) return result;
    result = values_[retval_];
    VariantInit(&values_[retval_]);
    if (result.vt == VT_INT) result.vt = VT_I4;
    if (result.vt == VT_UINT) result.vt = VT_UI4;
    return result;
  }

 private:
  std::array<VARIANT, kMaxVtableArguments> values_{};
  std::array<intptr_t, kMaxVtableArguments> words_{};
  size_t count_ = 0;
  UINT retval_ = kUnbound;
  VARTYPE retval_vt_ = VT_EMPTY;
};

// The member failed: the caller learns its result and, when the member left
// error information on the thread, what it said.
void DescribeFailure(HRESULT failure, EXCEPINFO* excepinfo) {
  if (excepinfo == nullptr) return;
  *excepinfo = EXCEPINFO{};
  excepinfo->scode = failure;
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK) return;
  // A text the object could not give stays null.
  if (FAILED(info->GetSource(&excepinfo->bstrSource))) excepinfo->bstrSource = nullptr;
  if (FAILED(info->GetDescription(&excepinfo->bstrDescription))) {
    excepinfo->bstrDescription = nullptr;
  }
  if (FAILED(info->GetHelpFile(&excepinfo->bstrHelpFile))) excepinfo->bstrHelpFile = nullptr;
  DWORD help_context = 0;
  if (SUCCEEDED(info->GetHelpContext(&help_context))) excepinfo->dwHelpContext = help_context;
  info->Release();
}

}  // namespace

bool HasRetval(const FunctionDescription& function) {
  return function.param_count > 0 &&
         (function.params[function.param_count - 1].flags & PARAMFLAG_FRETVAL) != 0;
}

HRESULT InvokeMember(void* instance, const FunctionDescription& function, DISPPARAMS* params,
                     VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_err) {
  if (const HRESULT hr = CheckCallable(function); FAILED(hr)) return hr;
  const bool has_retval = HasRetval(function);
  const UINT inputs = static_cast<UINT>(function.param_count) - (has_retval ? 1 : 0);
  Sources sources;
  if (const HRESULT hr = Bind(function, inputs, *params, &sources, arg_err); FAILED(hr)) return hr;

  CallFrame frame;
  for (UINT i = 0; i < inputs; ++i) {
    const ParamDescription& param = function.params[i];
    const VARIANT& argument = params->rgvarg[sources[i]];
    const HRESULT hr =
        param.pointer ? frame.AddReference(argument, param.vt) : frame.AddValue(argument, param.vt);
    if (FAILED(hr)) {
      if (hr == DISP_E_TYPEMISMATCH) ReportArgument(arg_err, sources[i]);
      return hr;
    }
  }
  if (has_retval) frame.AddRetval(function.params[inputs].vt);

  HRESULT hr = CallVtableSlot(instance, function.vtable_slot, frame.words(), frame.count());
  if (function.result_vt == VT_VOID) hr = S_OK;
  frame.CallReturned();
  if (FAILED(hr)) {
    DescribeFailure(hr, excepinfo);
    return DISP_E_EXCEPTION;
  }
  if (result != nullptr) *result = frame.TakeRetval();
  return S_OK;
}

}  // namespace olert::typelib
