// ITypeInfo over one described type. The descriptions handed out
// (TYPEATTR, FUNCDESC) are fresh blocks the caller gives back through the
// matching Release call, as generic clients expect.
#include <memory>
#include <new>

#include "orvamail/olert/api.h"
#include "runtime/type_invoke.h"
#include "runtime/type_library.h"

namespace olert::typelib {
namespace {

// Compares names without regard to ASCII case; other letters must match exactly. A null matches
// nothing, not even another null, so the nameless value parameter of a put is never found by name.
bool SameName(const char16_t* a, const char16_t* b) {
  if (a == nullptr || b == nullptr) return false;
  const auto fold = [](char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
  };
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (fold(*a) != fold(*b)) return false;
  }
  // The loop stops at the first terminator, so the names are equal only if both ended there:
  // "Item" and "Items" stop at 0 against 's' and differ.
  return *a == *b;
}

// One block: the FUNCDESC, its parameters' ELEMDESCs and the TYPEDESCs the
// pointer parameters point at, so that ReleaseFuncDesc frees it at once.
FUNCDESC* NewFuncDesc(const FunctionDescription& function, bool dispatch_view) {
  // A dispatch view hides a trailing [retval] parameter and reports its type as the function's
  // result. With two parameters, the second being [retval], the dispatch view shows one and the
  // vtable view shows both.
  const bool retval_as_result = dispatch_view && HasRetval(function);
  const size_t shown = static_cast<size_t>(function.param_count) - (retval_as_result ? 1 : 0);
  // One TYPEDESC slot is set aside for each parameter, pointer or not, so that a parameter's own
  // index also finds its pointee. Slots of parameters that are not pointers stay unused.
  const size_t pointees = static_cast<size_t>(function.param_count);
  void* block = ::operator new(
      sizeof(FUNCDESC) + shown * sizeof(ELEMDESC) + pointees * sizeof(TYPEDESC), std::nothrow);
  if (block == nullptr) return nullptr;
  FUNCDESC* desc = new (block) FUNCDESC{};
  // The ELEMDESCs start right behind the FUNCDESC and the TYPEDESCs right behind those. The sizes
  // in the allocation above must follow the same order and counts, or these arrays would run past
  // the block.
  ELEMDESC* params = reinterpret_cast<ELEMDESC*>(desc + 1);
  std::uninitialized_value_construct_n(params, shown);
  TYPEDESC* pointed = reinterpret_cast<TYPEDESC*>(params + shown);
  std::uninitialized_value_construct_n(pointed, pointees);

  desc->memid = function.memid;
  desc->lprgelemdescParam = shown > 0 ? params : nullptr;
  desc->funckind = dispatch_view ? FUNC_DISPATCH : FUNC_PUREVIRTUAL;
  desc->invkind = function.invkind;
  desc->callconv = CC_STDCALL;
  desc->cParams = static_cast<SHORT>(shown);
  // The offset is in bytes, not slots: slot 7 gives 56 where pointers take 8 bytes.
  desc->oVft = static_cast<SHORT>(function.vtable_slot * sizeof(void*));
  desc->wFuncFlags = function.flags;
  for (size_t i = 0; i < shown; ++i) {
    const ParamDescription& param = function.params[i];
    params[i].paramdesc.wParamFlags = param.flags;
    // A pointer parameter is described in two steps, VT_PTR here and the type pointed at in the
    // slot of the same block, so the description holds only as long as the FUNCDESC does.
    if (param.pointer) {
      pointed[i].vt = param.vt;
      params[i].tdesc.vt = VT_PTR;
      params[i].tdesc.lptdesc = &pointed[i];
    } else {
      params[i].tdesc.vt = param.vt;
    }
  }
  // Only a dispatch view gets here with a hidden [retval], and since that parameter is the last
  // one, its index equals the number shown.
  if (retval_as_result) {
    desc->elemdescFunc.tdesc.vt = function.params[shown].vt;
  } else {
    desc->elemdescFunc.tdesc.vt = dispatch_view ? VARTYPE{VT_VOID} : function.result_vt;
  }
  return desc;
}

// The caller's IDispatch gets the call of a pure dispinterface's member.
HRESULT ForwardToDispatch(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
                          VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_err) {
  // QueryInterface adds a reference that is given back after the call, whether or not Invoke
  // succeeded; its result is passed on unchanged.
  IDispatch* dispatch = nullptr;
  const HRESULT hr = static_cast<IUnknown*>(instance)->QueryInterface(
      IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  if (FAILED(hr)) return hr;
  const HRESULT invoked = dispatch->Invoke(memid, GUID_NULL, LOCALE_USER_DEFAULT, flags, params,
                                           result, excepinfo, arg_err);
  dispatch->Release();
  return invoked;
}

}  // namespace

// The library pointer is stored without taking a reference, as this object's own AddRef and
// Release already count on the library.
TypeInfo::TypeInfo(TypeLibrary* library, UINT index, bool vtable_half)
    : library_(library), index_(index), vtable_half_(vtable_half) {}

const TypeDescription& TypeInfo::type() const { return library_->description().types[index_]; }

bool TypeInfo::IsDual() const {
  return type().kind == TKIND_DISPATCH && (type().flags & TYPEFLAG_FDUAL) != 0;
}

// A dual interface has one description but two views: the vtable half reports TKIND_INTERFACE, the
// other the described kind. What depends on the view must ask Kind(), not type().kind.
TYPEKIND TypeInfo::Kind() const { return vtable_half_ ? TKIND_INTERFACE : type().kind; }

bool TypeInfo::IsDispatchView() const { return Kind() == TKIND_DISPATCH; }

// Accessors of one property share a memid, and the first in the table is returned. That is enough
// for names and documentation; Invoke does its own search because it must also match the kind of
// call.
const FunctionDescription* TypeInfo::FindMember(MEMBERID memid) const {
  for (WORD i = 0; i < type().function_count; ++i) {
    if (type().functions[i].memid == memid) return &type().functions[i];
  }
  return nullptr;
}

HRESULT TypeInfo::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid != IID_IUnknown && riid != IID_ITypeInfo) {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  *ppv = static_cast<ITypeInfo*>(this);
  AddRef();
  return S_OK;
}

// There is no count per type: a reference to this object is a reference to its library, which
// therefore lives as long as a client holds one of its types.
ULONG TypeInfo::AddRef() { return library_->AddRef(); }

ULONG TypeInfo::Release() { return library_->Release(); }

HRESULT TypeInfo::GetTypeAttr(TYPEATTR** attr) {
  if (attr == nullptr) return E_INVALIDARG;
  *attr = new (std::nothrow) TYPEATTR{};
  if (*attr == nullptr) return E_OUTOFMEMORY;
  const TypeDescription& t = type();
  TYPEATTR& a = **attr;
  a.guid = t.guid;
  a.lcid = library_->description().lcid;
  a.memidConstructor = MEMBERID_NIL;
  a.memidDestructor = MEMBERID_NIL;
  a.cbSizeInstance = sizeof(void*);
  a.typekind = Kind();
  a.cFuncs = t.function_count;
  a.cImplTypes = t.implemented_count;
  // A coclass has no vtable of its own, so its size is 0; for other kinds it is the slot count in
  // bytes.
  a.cbSizeVft = t.kind == TKIND_COCLASS ? 0 : static_cast<WORD>(t.vtable_slots * sizeof(void*));
  a.cbAlignment = alignof(void*);
  a.wTypeFlags = t.flags;
  a.wMajorVerNum = t.major_version;
  a.wMinorVerNum = t.minor_version;
  a.tdescAlias.vt = VT_EMPTY;
  return S_OK;
}

HRESULT TypeInfo::GetTypeComp(ITypeComp** tcomp) {
  if (tcomp != nullptr) *tcomp = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInfo::GetFuncDesc(UINT index, FUNCDESC** desc) {
  if (desc == nullptr) return E_INVALIDARG;
  *desc = nullptr;
  // The index is a position in the function table, not a memid, and is the same in both views of a
  // dual interface.
  if (index >= type().function_count) return TYPE_E_ELEMENTNOTFOUND;
  *desc = NewFuncDesc(type().functions[index], IsDispatchView());
  return *desc != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT TypeInfo::GetVarDesc(UINT, VARDESC** desc) {
  if (desc != nullptr) *desc = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInfo::GetNames(MEMBERID memid, BSTR* names, UINT max_names, UINT* count) {
  if (names == nullptr || count == nullptr) return E_INVALIDARG;
  *count = 0;
  const FunctionDescription* function = FindMember(memid);
  if (function == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  // The member's name, then its parameters' names up to the first one
  // without a name (a put's value parameter has none).
  UINT wanted = 1;
  // For a put with a named index and a nameless value, the count goes from 1 to 2 and stops at the
  // second parameter, giving the member's name and the index's name.
  while (wanted <= static_cast<UINT>(function->param_count) &&
         function->params[wanted - 1].name != nullptr) {
    ++wanted;
  }
  if (wanted > max_names) wanted = max_names;
  for (UINT i = 0; i < wanted; ++i) {
    names[i] = SysAllocString(i == 0 ? function->name : function->params[i - 1].name);
    // When an allocation fails, the strings made so far are freed and the count stays 0, so the
    // caller has nothing to free.
    if (names[i] == nullptr) {
      while (i > 0) SysFreeString(names[--i]);
      return E_OUTOFMEMORY;
    }
  }
  *count = wanted;
  return S_OK;
}

HRESULT TypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* reftype) {
  if (reftype == nullptr) return E_INVALIDARG;
  // Index -1 is the request for the vtable half of a dual interface; only the dispatch view
  // answers it.
  if (index == static_cast<UINT>(-1)) {
    if (!IsDual() || vtable_half_) return TYPE_E_ELEMENTNOTFOUND;
    *reftype = kVtableHalfReference;
    return S_OK;
  }
  if (index >= type().implemented_count) return TYPE_E_ELEMENTNOTFOUND;
  // The marker kIDispatchType stands for a base held in the standard library, so its reference is
  // offset by kStandardReference; other targets are indexes into this library, and GetRefTypeInfo
  // undoes both.
  const int target = type().implemented[index].type_index;
  *reftype = target == kIDispatchType ? kStandardReference + kStandardDispatchIndex
                                      : static_cast<HREFTYPE>(target);
  return S_OK;
}

HRESULT TypeInfo::GetImplTypeFlags(UINT index, INT* flags) {
  if (flags == nullptr) return E_INVALIDARG;
  if (index >= type().implemented_count) return TYPE_E_ELEMENTNOTFOUND;
  *flags = type().implemented[index].flags;
  return S_OK;
}

HRESULT TypeInfo::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* memids) {
  if (names == nullptr || memids == nullptr) return E_INVALIDARG;
  // MEMBERID_NIL also marks a name as not yet found, which the loops below rely on to stop
  // searching and to detect failure.
  for (UINT i = 0; i < count; ++i) memids[i] = MEMBERID_NIL;
  if (count == 0) return S_OK;
  const TypeDescription& t = type();
  const FunctionDescription* member = nullptr;
  for (WORD f = 0; f < t.function_count && member == nullptr; ++f) {
    if (SameName(t.functions[f].name, names[0])) member = &t.functions[f];
  }
  if (member == nullptr) return DISP_E_UNKNOWNNAME;
  memids[0] = member->memid;
  // Parameter names are looked up in every accessor of the member.
  HRESULT result = S_OK;
  // A parameter's id is its position, so the names "Item" and "index" yield Item's memid and 0 if
  // index comes first. An unknown name does not end the search: the rest are still resolved, and
  // the caller sees which stayed MEMBERID_NIL.
  for (UINT i = 1; i < count; ++i) {
    for (WORD f = 0; f < t.function_count && memids[i] == MEMBERID_NIL; ++f) {
      const FunctionDescription& accessor = t.functions[f];
      if (accessor.memid != member->memid) continue;
      for (SHORT p = 0; p < accessor.param_count; ++p) {
        if (SameName(accessor.params[p].name, names[i])) {
          memids[i] = p;
          break;
        }
      }
    }
    if (memids[i] == MEMBERID_NIL) result = DISP_E_UNKNOWNNAME;
  }
  return result;
}

HRESULT TypeInfo::Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_err) {
  // Binding later computes cArgs - cNamedArgs without a sign, so more named than total arguments
  // would wrap round to a huge positional count.
  if (params == nullptr || params->cNamedArgs > params->cArgs) return E_INVALIDARG;
  if ((params->cArgs > 0 && params->rgvarg == nullptr) ||
      (params->cNamedArgs > 0 && params->rgdispidNamedArgs == nullptr)) {
    return E_INVALIDARG;
  }
  const FunctionDescription* member = nullptr;
  for (WORD i = 0; i < type().function_count && member == nullptr; ++i) {
    const FunctionDescription& function = type().functions[i];
    // The flags pick among accessors sharing a memid: DISPATCH_PROPERTYPUT passes over the getter,
    // while DISPATCH_METHOD | DISPATCH_PROPERTYGET accepts a method or a getter, whichever comes
    // first. Restricted functions are skipped.
    if (function.memid == memid && (flags & function.invkind) != 0 &&
        (function.flags & FUNCFLAG_FRESTRICTED) == 0) {
      member = &function;
    }
  }
  if (member == nullptr) return DISP_E_MEMBERNOTFOUND;
  if (instance == nullptr) return E_INVALIDARG;
  // A pure dispinterface's members are reached through the object's IDispatch; both views of a
  // dual interface go through the vtable slot, so the instance must point at the interface
  // described.
  if (IsDispatchView() && !IsDual()) {
    return ForwardToDispatch(instance, memid, flags, params, result, excepinfo, arg_err);
  }
  return InvokeMember(instance, *member, params, result, excepinfo, arg_err);
}

HRESULT TypeInfo::GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* help_context,
                                   BSTR* help_file) {
  // MEMBERID_NIL asks about the type itself. Members carry no documentation text, hence the null
  // passed for them below.
  if (memid == MEMBERID_NIL) {
    return Document(type().name, type().doc, name, doc, help_context, help_file);
  }
  const FunctionDescription* function = FindMember(memid);
  if (function == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  return Document(function->name, nullptr, name, doc, help_context, help_file);
}

HRESULT TypeInfo::GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) { return E_NOTIMPL; }

HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE reftype, ITypeInfo** tinfo) {
  if (tinfo == nullptr) return E_INVALIDARG;
  *tinfo = nullptr;
  TypeInfo* view = nullptr;
  // The two special references are tested before the ranges, so neither is taken for a type index.
  // Each works only from the opposite half; otherwise the view stays null and the lookup fails.
  if (reftype == kVtableHalfReference) {
    if (IsDual() && !vtable_half_) view = library_->View(index_, true);
  } else if (reftype == kDispatchViewReference) {
    if (vtable_half_) view = library_->View(index_, false);
  } else if (reftype >= kStandardReference) {
    view = StandardLibrary().View(reftype - kStandardReference, false);
  } else {
    view = library_->View(reftype, false);
  }
  if (view == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  // The reference is counted on the view's own library, which for a standard type is not this one.
  view->AddRef();
  *tinfo = view;
  return S_OK;
}

HRESULT TypeInfo::AddressOfMember(MEMBERID, INVOKEKIND, void** address) {
  if (address != nullptr) *address = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInfo::CreateInstance(IUnknown*, REFIID, void** object) {
  if (object != nullptr) *object = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInfo::GetMops(MEMBERID, BSTR* mops) {
  if (mops != nullptr) *mops = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** tlib, UINT* index) {
  if (tlib != nullptr) {
    library_->AddRef();
    *tlib = library_;
  }
  if (index != nullptr) *index = index_;
  return S_OK;
}

void TypeInfo::ReleaseTypeAttr(TYPEATTR* attr) { delete attr; }

// Matches the raw operator new in NewFuncDesc; the parameter arrays lie in the same block and go
// with it.
void TypeInfo::ReleaseFuncDesc(FUNCDESC* desc) { ::operator delete(desc); }

// Nothing to free, because GetVarDesc hands out no descriptions.
void TypeInfo::ReleaseVarDesc(VARDESC*) {}

}  // namespace olert::typelib
