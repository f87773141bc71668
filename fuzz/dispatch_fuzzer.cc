// IDispatch::Invoke on a real SendMail object with any DISPID, flags and
// arguments: whatever arrives, the object neither crashes, nor frees or
// keeps what the caller owns, nor leaks. Every value handed in is valid in
// itself (strings this program allocates, interfaces it implements, by-ref
// pointers into its own storage); only their types and contents are wild.
// Sends go to a scratch folder: the members that name files to write or
// delete are never set from the input, and those that name files to read
// get only names without a folder, which stay in the working folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "automation/class_objects.h"
#include "fuzz_support.h"
#include "orvamail/orvamail.h"

using orvamail::fuzz::FuzzInput;
using orvamail::fuzz::Require;

namespace {

constexpr int kMostCalls = 12;
constexpr UINT kMostArguments = 4;

// An events-free dispatch object of the caller's own, passed where a member
// might receive an interface; its count shows whether the object took or
// dropped references it should not have.
class CallerObject final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      AddRef();
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    Require(references_ > 0, "the caller's object is never released more than it was held");
    return --references_;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count != nullptr) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  ULONG references() const { return references_; }

 private:
  ULONG references_ = 0;
};

struct Folders {
  std::string scratch;
  std::string queue;
  std::string saved;
};

const Folders& ScratchFolders() {
  static const Folders folders = [] {
    Folders made{orvamail::fuzz::ScratchPath(""), "", ""};
    made.queue = made.scratch + "queue/";
    made.saved = made.scratch + "saved/";
    // No configured folders: a send goes to the scratch queue or nowhere.
    setenv("ORVAMAIL_REGISTRY", (made.scratch + "no-registry.reg").c_str(), 1);
    return made;
  }();
  return folders;
}

BSTR NewBstr(const std::u16string& text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// UTF-16 units from pairs of input bytes: any unit, surrogates and NUL included.
std::u16string Units(FuzzInput& input) {
  const std::string bytes = input.Text(64);
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) << 8 |
                                   static_cast<uint8_t>(bytes[i + 1]));
  }
  return units;
}

// Storage that a by-reference argument points into, and what it holds.
struct Argument {
  VARIANT value;
  VARIANT inner;  // VT_BYREF | VT_VARIANT points here
  BSTR text = nullptr;
  IUnknown* object = nullptr;
  SAFEARRAY* array = nullptr;
  alignas(16) unsigned char bits[16] = {};
};

// A value for a VARIANT of type `type`, a text or interface reference
// belonging to it. Types with flag bits get none: VariantClear would refuse
// to free what they held.
void FillValue(FuzzInput& input, VARTYPE type, CallerObject& caller, VARIANT& v) {
  v.llVal = 0;
  switch (type) {
    case VT_BSTR:
      v.bstrVal = (input.Byte() & 7) == 0 ? nullptr : NewBstr(Units(input));
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if ((input.Byte() & 1) != 0) {
        caller.AddRef();
        v.pdispVal = &caller;
      }
      break;
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_ERROR:
    case VT_BOOL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_HRESULT:
      v.ullVal = uint64_t{input.Word()} << 32 | input.Word();
      break;
    default:  // types that carry pointers or mean nothing in a VARIANT
      break;
  }
}

constexpr VARTYPE kCommonTypes[] = {
    VT_EMPTY,   VT_NULL, VT_I2,       VT_I4,      VT_R4,   VT_R8,        VT_CY,
    VT_DATE,    VT_BSTR, VT_DISPATCH, VT_ERROR,   VT_BOOL, VT_VARIANT,   VT_UNKNOWN,
    VT_DECIMAL, VT_I1,   VT_UI1,      VT_UI2,     VT_UI4,  VT_I8,        VT_UI8,
    VT_INT,     VT_UINT, VT_VOID,     VT_HRESULT, VT_PTR,  VT_SAFEARRAY, VT_RECORD};

VARTYPE PickType(FuzzInput& input) {
  const uint8_t pick = input.Byte();
  if (pick < 200) return kCommonTypes[pick % std::size(kCommonTypes)];
  return static_cast<VARTYPE>(input.Word() & 0xFFFF);
}

void MakeArgument(FuzzInput& input, CallerObject& caller, Argument& arg) {
  VariantInit(&arg.value);
  VariantInit(&arg.inner);
  const uint8_t shape = input.Byte();
  VARTYPE type = PickType(input);
  if ((shape & 3) != 0) {  // by value
    type &= static_cast<VARTYPE>(~VT_BYREF);
    arg.value.vt = type;
    FillValue(input, type, caller, arg.value);
    return;
  }
  const VARTYPE base = type & VT_TYPEMASK;
  arg.value.vt = static_cast<VARTYPE>(VT_BYREF | (type & ~VT_BYREF));
  if ((shape & 4) != 0) {  // a null reference, which the object must refuse
    arg.value.byref = nullptr;
    return;
  }
  if ((type & VT_ARRAY) != 0) {
    arg.value.pparray = &arg.array;
  } else if (base == VT_BSTR) {
    arg.text = (input.Byte() & 7) == 0 ? nullptr : NewBstr(Units(input));
    arg.value.pbstrVal = &arg.text;
  } else if (base == VT_DISPATCH || base == VT_UNKNOWN) {
    if ((input.Byte() & 1) != 0) {
      caller.AddRef();
      arg.object = &caller;
    }
    arg.value.ppunkVal = &arg.object;
  } else if (base == VT_VARIANT) {
    const VARTYPE inner = PickType(input) & static_cast<VARTYPE>(~(VT_BYREF | VT_ARRAY));
    arg.inner.vt = inner;
    FillValue(input, inner, caller, arg.inner);
    arg.value.pvarVal = &arg.inner;
  } else {
    for (unsigned char& bit : arg.bits) bit = input.Byte();
    arg.value.byref = arg.bits;
  }
}

void FreeArgument(Argument& arg) {
  if ((arg.value.vt & VT_BYREF) == 0) {
    VariantClear(&arg.value);
    return;
  }
  SysFreeString(arg.text);
  if (arg.object != nullptr) arg.object->Release();
  VariantClear(&arg.inner);
}

bool AnyPathLike(const std::vector<Argument>& args) {
  for (const Argument& arg : args) {
    for (BSTR text : {arg.text, arg.value.vt == VT_BSTR ? arg.value.bstrVal : nullptr,
                      arg.inner.vt == VT_BSTR ? arg.inner.bstrVal : nullptr}) {
      if (text == nullptr) continue;
      for (UINT i = 0; i < SysStringLen(text); ++i) {
        if (text[i] == u'/' || text[i] == u'\\') return true;
      }
    }
  }
  return false;
}

// Whether the call may run: it neither points the send at a folder nor names
// a client's file that a send could delete, and reads files only below the
// working folder.
bool IsSafe(DISPID dispid, WORD flags, const std::vector<Argument>& args) {
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  if (put && (dispid == DISPID_SendMail_EmailFile || dispid == DISPID_SendMail_SpoolDir ||
              dispid == DISPID_SendMail_SaveDir)) {
    return false;
  }
  if (dispid == DISPID_SendMail_AddAttachment || dispid == DISPID_SendMail_RFC822Attachment) {
    return !AnyPathLike(args);
  }
  return true;
}

void PointSendAtScratch(ISendMail* mail, const Folders& folders) {
  for (const auto& [put, folder] : {std::pair{&ISendMail::put_SpoolDir, folders.queue},
                                    std::pair{&ISendMail::put_SaveDir, folders.saved}}) {
    const std::u16string units(folder.begin(), folder.end());
    BSTR text = NewBstr(units);
    (mail->*put)(text);
    SysFreeString(text);
  }
}

void ClearCallOutputs(VARIANT& result, EXCEPINFO& exception) {
  VariantClear(&result);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  IErrorInfo* error = nullptr;
  if (GetErrorInfo(0, &error) == S_OK && error != nullptr) error->Release();
}

DISPID PickDispid(FuzzInput& input) {
  const uint8_t pick = input.Byte();
  if (pick < 220) return static_cast<DISPID>(pick % 38) - 4;
  return static_cast<DISPID>(input.Word());
}

void CallOnce(FuzzInput& input, ISendMail* mail, CallerObject& caller, const Folders& folders) {
  const DISPID dispid = PickDispid(input);
  const WORD flags = static_cast<WORD>(input.Byte() | ((input.Byte() & 0x80) != 0 ? 0x100 : 0));
  const uint8_t counts = input.Byte();
  const UINT argument_count = (counts & 0x0F) % (kMostArguments + 1);
  const UINT named_count = (counts >> 4) % (kMostArguments + 2);
  const uint8_t nulls = input.Byte();

  std::vector<Argument> args(argument_count);
  for (Argument& arg : args) MakeArgument(input, caller, arg);
  // Exactly as many as announced, so that reading past either list shows.
  std::unique_ptr<VARIANT[]> values(argument_count > 0 ? new VARIANT[argument_count] : nullptr);
  for (UINT i = 0; i < argument_count; ++i) values[i] = args[i].value;
  std::unique_ptr<DISPID[]> named(named_count > 0 ? new DISPID[named_count] : nullptr);
  for (UINT i = 0; i < named_count; ++i) {
    const uint8_t pick = input.Byte();
    named[i] = pick < 128 ? DISPID_PROPERTYPUT : static_cast<DISPID>(pick % 8) - 2;
  }
  DISPPARAMS params{values.get(), named.get(), argument_count, named_count};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception{};
  UINT argument_error = 0;

  if (IsSafe(dispid, flags, args)) {
    if (dispid == DISPID_SendMail_SendMail) PointSendAtScratch(mail, folders);
    mail->Invoke(dispid, GUID_NULL, 0, flags, (nulls & 1) != 0 ? nullptr : &params,
                 (nulls & 2) != 0 ? nullptr : &result, (nulls & 4) != 0 ? nullptr : &exception,
                 (nulls & 8) != 0 ? nullptr : &argument_error);
  }
  ClearCallOutputs(result, exception);
  for (UINT i = 0; i < argument_count; ++i) {
    Require(values[i].vt == args[i].value.vt && values[i].llVal == args[i].value.llVal,
            "Invoke leaves the caller's arguments as they were");
    FreeArgument(args[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Folders& folders = ScratchFolders();
  FuzzInput input(data, size);
  CallerObject caller;

  IClassFactory* factory = nullptr;
  Require(orvamail::automation::GetClassObject(CLSID_SendMail, IID_IClassFactory,
                                               reinterpret_cast<void**>(&factory)) == S_OK,
          "the class object is there");
  ISendMail* mail = nullptr;
  Require(factory->CreateInstance(nullptr, IID_ISendMail, reinterpret_cast<void**>(&mail)) == S_OK,
          "an object can be made");
  factory->Release();

  for (int call = 0; call < kMostCalls && !input.Rest().empty(); ++call) {
    CallOnce(input, mail, caller, folders);
  }
  mail->Release();
  Require(caller.references() == 0, "the object keeps no reference to the caller's objects");
  std::error_code ignored;
  std::filesystem::remove_all(folders.queue, ignored);
  std::filesystem::remove_all(folders.saved, ignored);
  return 0;
}
