// Type libraries over static tables, the standard library "stdole" that
// holds the IUnknown and IDispatch every dispatch interface derives from,
// and the checks that make a server's tables safe to serve.
#include "runtime/type_library.h"

#include <new>

#include "orvamail/olert/api.h"

namespace olert::typelib {
namespace {

// The standard library's two interfaces, as generic clients walk them.
// Pointers to structures (GUID, DISPPARAMS, EXCEPINFO) and pointers to
// pointers are described as pointers to VT_VOID, which is all a caller of
// these restricted members could use.
constexpr ParamDescription kQueryInterfaceParams[] = {
    {u"riid", VT_VOID, true, PARAMFLAG_FIN},
    {u"ppvObj", VT_VOID, true, PARAMFLAG_FOUT},
};
constexpr ParamDescription kGetTypeInfoCountParams[] = {
    {u"pctinfo", VT_UINT, true, PARAMFLAG_FOUT},
};
constexpr ParamDescription kGetTypeInfoParams[] = {
    {u"itinfo", VT_UINT, false, PARAMFLAG_FIN},
    {u"lcid", VT_UI4, false, PARAMFLAG_FIN},
    {u"pptinfo", VT_VOID, true, PARAMFLAG_FOUT},
};
// The vtable slots given below count the three IUnknown methods first, so this member, the third
// that IDispatch adds, sits in slot 5.
constexpr ParamDescription kGetIDsOfNamesParams[] = {
    {u"riid", VT_VOID, true, PARAMFLAG_FIN},    {u"rgszNames", VT_VOID, true, PARAMFLAG_FIN},
    {u"cNames", VT_UINT, false, PARAMFLAG_FIN}, {u"lcid", VT_UI4, false, PARAMFLAG_FIN},
    {u"rgdispid", VT_I4, true, PARAMFLAG_FOUT},
};
constexpr ParamDescription kInvokeParams[] = {
    {u"dispidMember", VT_I4, false, PARAMFLAG_FIN},
    {u"riid", VT_VOID, true, PARAMFLAG_FIN},
    {u"lcid", VT_UI4, false, PARAMFLAG_FIN},
    {u"wFlags", VT_UI2, false, PARAMFLAG_FIN},
    {u"pdispparams", VT_VOID, true, PARAMFLAG_FIN},
    {u"pvarResult", VT_VARIANT, true, PARAMFLAG_FOUT},
    {u"pexcepinfo", VT_VOID, true, PARAMFLAG_FOUT},
    {u"puArgErr", VT_UINT, true, PARAMFLAG_FOUT},
};

// Slots 0 to 2 are fixed by the COM binary layout. AddRef and Release name VT_UI4 because they
// return a count instead of an HRESULT.
constexpr FunctionDescription kUnknownFunctions[] = {
    {0x60000000, INVOKE_FUNC, u"QueryInterface", 0, kQueryInterfaceParams, 2, FUNCFLAG_FRESTRICTED},
    {0x60000001, INVOKE_FUNC, u"AddRef", 1, nullptr, 0, FUNCFLAG_FRESTRICTED, VT_UI4},
    {0x60000002, INVOKE_FUNC, u"Release", 2, nullptr, 0, FUNCFLAG_FRESTRICTED, VT_UI4},
};
// Slots continue after the three of IUnknown: 3 + 4 functions gives the 7 vtable slots declared
// for IDispatch below. The function counts in kStandardTypes and the parameter counts here are
// written by hand, so a change to a table must change its count too.
constexpr FunctionDescription kDispatchFunctions[] = {
    {0x60010000, INVOKE_FUNC, u"GetTypeInfoCount", 3, kGetTypeInfoCountParams, 1,
     FUNCFLAG_FRESTRICTED},
    {0x60010001, INVOKE_FUNC, u"GetTypeInfo", 4, kGetTypeInfoParams, 3, FUNCFLAG_FRESTRICTED},
    {0x60010002, INVOKE_FUNC, u"GetIDsOfNames", 5, kGetIDsOfNamesParams, 5, FUNCFLAG_FRESTRICTED},
    {0x60010003, INVOKE_FUNC, u"Invoke", 6, kInvokeParams, 8, FUNCFLAG_FRESTRICTED},
};
// Index 0 is IUnknown's place in kStandardTypes, so the order of that table matters here.
constexpr ImplementedType kDispatchBase[] = {{0, 0}};

// The standard interfaces share everything but the first field: 0x00020400 gives
// {00020400-0000-0000-C000-000000000046}.
constexpr GUID StandardGuid(uint32_t data1) {
  return {data1, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
}

constexpr TypeDescription kStandardTypes[] = {
    {u"IUnknown", nullptr, StandardGuid(0x00000000), TKIND_INTERFACE, TYPEFLAG_FHIDDEN, 0, 0,
     kUnknownFunctions, 3, nullptr, 0, 3},
    {u"IDispatch", nullptr, StandardGuid(0x00020400), TKIND_INTERFACE, TYPEFLAG_FRESTRICTED, 0, 0,
     kDispatchFunctions, 4, kDispatchBase, 1, 7},
};
// Ties the index constant to the table order. IUnknown has 3 slots and IDispatch 7, so swapping
// the two entries stops the build.
static_assert(kStandardTypes[kStandardDispatchIndex].vtable_slots == 7);

constexpr TypeLibraryDescription kStandardLibrary = {
    u"stdole", u"OLE Automation", StandardGuid(0x00020430), 0, SYS_WIN32, 2, 0, 0, kStandardTypes,
    2};

// True for types whose members are reached through a vtable. A dispatch interface without
// TYPEFLAG_FDUAL has none of its own to call, which spares its functions the slot check in
// IsConsistentFunction.
bool IsInvokableKind(const TypeDescription& type) {
  return type.kind == TKIND_INTERFACE ||
         (type.kind == TKIND_DISPATCH && (type.flags & TYPEFLAG_FDUAL) != 0);
}

bool IsConsistentFunction(const TypeDescription& type, const FunctionDescription& function) {
  if (function.name == nullptr || function.param_count < 0) return false;
  if (function.param_count > 0 && function.params == nullptr) return false;
  for (SHORT i = 0; i < function.param_count; ++i) {
    const ParamDescription& param = function.params[i];
    const bool last = i == function.param_count - 1;
    // A [retval] must be the last parameter and a pointer, since the result is written through it.
    // With three parameters only params[2] may carry the flag; HasRetval can then look at the last
    // one alone.
    if ((param.flags & PARAMFLAG_FRETVAL) != 0 && (!last || !param.pointer)) return false;
  }
  if (!IsInvokableKind(type)) return true;
  // Slots count from 0, so with 7 vtable slots 6 passes and 7 fails. An unchecked slot would make
  // a call read past the end of the object's vtable.
  return function.vtable_slot >= 0 && function.vtable_slot < type.vtable_slots;
}

bool IsConsistentType(const TypeDescription& type, UINT type_count) {
  if (type.name == nullptr) return false;
  if (type.kind != TKIND_DISPATCH && type.kind != TKIND_INTERFACE && type.kind != TKIND_COCLASS) {
    return false;
  }
  // A coclass only lists the interfaces it implements and has no members itself.
  if (type.kind == TKIND_COCLASS && type.function_count != 0) return false;
  if (type.function_count > 0 && type.functions == nullptr) return false;
  if (type.implemented_count > 0 && type.implemented == nullptr) return false;
  // Interfaces have at most one base, while a coclass may list several interfaces.
  if (type.kind != TKIND_COCLASS && type.implemented_count > 1) return false;
  for (WORD i = 0; i < type.implemented_count; ++i) {
    const int target = type.implemented[i].type_index;
    // kIDispatchType passes without a range check. Other targets must index this library's own
    // table: with two types, 0 and 1 pass and 2 fails. A type may name itself or a later one, as
    // order is not checked.
    if (target != kIDispatchType && (target < 0 || static_cast<UINT>(target) >= type_count)) {
      return false;
    }
  }
  for (WORD i = 0; i < type.function_count; ++i) {
    if (!IsConsistentFunction(type, type.functions[i])) return false;
  }
  return true;
}

}  // namespace

// Looks at the structure only: null names, null tables with a nonzero count, and indexes out of
// range. A library with no types passes even when its table pointer is null. Names, GUIDs and
// member ids may repeat without being refused.
bool IsConsistent(const TypeLibraryDescription& description) {
  if (description.name == nullptr) return false;
  if (description.type_count > 0 && description.types == nullptr) return false;
  for (UINT i = 0; i < description.type_count; ++i) {
    if (!IsConsistentType(description.types[i], description.type_count)) return false;
  }
  return true;
}

HRESULT Document(const char16_t* name, const char16_t* doc, BSTR* name_out, BSTR* doc_out,
                 DWORD* help_context, BSTR* help_file) {
  // A fresh copy, null for no text; false when memory ran out.
  const auto copy = [](const char16_t* text, BSTR* out) {
    *out = SysAllocString(text);
    // SysAllocString returns null both for null text and when memory runs out, so only null from
    // real text counts as a failure.
    return *out != nullptr || text == nullptr;
  };
  BSTR name_text = nullptr, doc_text = nullptr;
  // Evaluation stops at the first failed copy, leaving doc_text null, which SysFreeString accepts.
  // Outputs the caller did not ask for are never allocated.
  const bool copied = (name_out == nullptr || copy(name, &name_text)) &&
                      (doc_out == nullptr || copy(doc, &doc_text));
  if (!copied) {
    SysFreeString(name_text);
    SysFreeString(doc_text);
    name_text = doc_text = nullptr;
  }
  // Outputs are written on failure too, as null, so the caller never sees one string without the
  // other.
  if (name_out != nullptr) *name_out = name_text;
  if (doc_out != nullptr) *doc_out = doc_text;
  if (help_context != nullptr) *help_context = 0;
  if (help_file != nullptr) *help_file = nullptr;
  return copied ? S_OK : E_OUTOFMEMORY;
}

TypeLibrary& StandardLibrary() {
  // Never destroyed, so that a reference released by another library's
  // static destructor at exit still finds it.
  static TypeLibrary& library = *new TypeLibrary(kStandardLibrary, true);
  return library;
}

// Copies the description but not the arrays it points to, so a server's tables must outlive the
// library. The count starts at 1, which belongs to whoever created the object.
TypeLibrary::TypeLibrary(const TypeLibraryDescription& description, bool permanent)
    : description_(description), permanent_(permanent) {
  // The count is widened before doubling, so the product cannot wrap in 32 bits.
  views_.reserve(2 * static_cast<size_t>(description.type_count));
  for (UINT i = 0; i < description.type_count; ++i) {
    const TypeDescription& type = description.types[i];
    const bool dual = type.kind == TKIND_DISPATCH && (type.flags & TYPEFLAG_FDUAL) != 0;
    views_.push_back(std::make_unique<TypeInfo>(this, i, false));
    // A type with a single view still takes two places, the second null, which keeps the position
    // of a view computable from its index alone.
    views_.push_back(dual ? std::make_unique<TypeInfo>(this, i, true) : nullptr);
  }
}

TypeInfo* TypeLibrary::View(UINT index, bool vtable_half) const {
  if (index >= description_.type_count) return nullptr;
  // Type 3 has its own view at position 6 and its vtable half at 7. The result is null for the
  // half of a type that is not dual, so callers must test for it even with a valid index.
  return views_[2 * static_cast<size_t>(index) + (vtable_half ? 1 : 0)].get();
}

HRESULT TypeLibrary::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid != IID_IUnknown && riid != IID_ITypeLib) {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  *ppv = static_cast<ITypeLib*>(this);
  AddRef();
  return S_OK;
}

ULONG TypeLibrary::AddRef() { return ++references_; }

ULONG TypeLibrary::Release() {
  // The decremented value is kept because only one thread can see it reach 0; reading the counter
  // again could race with another release.
  const ULONG left = --references_;
  if (left == 0 && !permanent_) delete this;
  return left;
}

UINT TypeLibrary::GetTypeInfoCount() { return description_.type_count; }

HRESULT TypeLibrary::GetTypeInfo(UINT index, ITypeInfo** tinfo) {
  // For a dual interface this gives the dispatch view. The index is checked by View, and *tinfo is
  // already null when the lookup fails.
  if (tinfo == nullptr) return E_INVALIDARG;
  *tinfo = View(index, false);
  if (*tinfo == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  (*tinfo)->AddRef();
  return S_OK;
}

HRESULT TypeLibrary::GetTypeInfoType(UINT index, TYPEKIND* kind) {
  if (kind == nullptr) return E_INVALIDARG;
  // The kind is taken from the table, so a dual interface is reported as TKIND_DISPATCH.
  if (index >= description_.type_count) return TYPE_E_ELEMENTNOTFOUND;
  *kind = description_.types[index].kind;
  return S_OK;
}

HRESULT TypeLibrary::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** tinfo) {
  if (tinfo == nullptr) return E_INVALIDARG;
  for (UINT i = 0; i < description_.type_count; ++i) {
    // The first match wins when types share a GUID, and GetTypeInfo adds the caller's reference.
    if (description_.types[i].guid == guid) return GetTypeInfo(i, tinfo);
  }
  *tinfo = nullptr;
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeLibrary::GetLibAttr(TLIBATTR** attr) {
  // The caller owns the structure and must return it through ReleaseTLibAttr, whose delete matches
  // this new. The nothrow form turns exhausted memory into a result code instead of an exception
  // crossing the COM interface.
  if (attr == nullptr) return E_INVALIDARG;
  *attr = new (std::nothrow)
      TLIBATTR{description_.guid,          description_.lcid,          description_.syskind,
               description_.major_version, description_.minor_version, description_.flags};
  return *attr != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT TypeLibrary::GetTypeComp(ITypeComp** tcomp) {
  if (tcomp != nullptr) *tcomp = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeLibrary::GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* help_context,
                                      BSTR* help_file) {
  // Index -1 asks for the library's own texts, as in the platform's GetDocumentation. Other
  // negative values are refused below, before the cast to UINT.
  if (index == -1) {
    return Document(description_.name, description_.doc, name, doc, help_context, help_file);
  }
  if (index < 0 || static_cast<UINT>(index) >= description_.type_count) {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  const TypeDescription& type = description_.types[index];
  return Document(type.name, type.doc, name, doc, help_context, help_file);
}

HRESULT TypeLibrary::IsName(LPOLESTR, ULONG, BOOL*) { return E_NOTIMPL; }

HRESULT TypeLibrary::FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT*) {
  return E_NOTIMPL;
}

void TypeLibrary::ReleaseTLibAttr(TLIBATTR* attr) { delete attr; }

}  // namespace olert::typelib

namespace olert {

HRESULT CreateTypeLibrary(const TypeLibraryDescription& description, ITypeLib** library) {
  if (library == nullptr) return E_INVALIDARG;
  *library = nullptr;
  if (!typelib::IsConsistent(description)) return E_INVALIDARG;
  // Building the views may throw, and *library is then still null. On success the caller owns the
  // single initial reference and frees the library by releasing it.
  try {
    *library = new typelib::TypeLibrary(description, false);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace olert

OLERT_EXTERN_C HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count,
                                         DISPID* dispids) {
  if (info == nullptr) return E_INVALIDARG;
  return info->GetIDsOfNames(names, count, dispids);
}
