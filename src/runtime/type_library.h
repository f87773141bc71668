// The objects behind CreateTypeLibrary: a library over a server's tables and
// the ITypeInfo views of its types. A dual interface has two views, the
// dispatch view and the vtable half; every other type has one. Views count
// their references with their library, which lives while any of them is held.
#ifndef ORVAMAIL_RUNTIME_TYPE_LIBRARY_H_
#define ORVAMAIL_RUNTIME_TYPE_LIBRARY_H_

#include <atomic>
#include <memory>
#include <vector>

#include "orvamail/olert/typeinfo.h"

namespace olert::typelib {

class TypeLibrary;

// Type references as GetRefTypeOfImplType hands them out: a type of the same
// library by its index, the standard library's types with kStandardReference
// added, and the two views of a dual interface by the platform's -2 (the
// vtable half, from the dispatch view) and -1 (the dispatch view, from the
// vtable half).
inline constexpr HREFTYPE kStandardReference = 0x80000000u;
inline constexpr HREFTYPE kVtableHalfReference = 0xFFFFFFFEu;
inline constexpr HREFTYPE kDispatchViewReference = 0xFFFFFFFFu;

class TypeInfo final : public ITypeInfo {
 public:
  TypeInfo(TypeLibrary* library, UINT index, bool vtable_half);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetTypeAttr(TYPEATTR** attr) override;
  HRESULT GetTypeComp(ITypeComp** tcomp) override;
  HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override;
  HRESULT GetVarDesc(UINT index, VARDESC** desc) override;
  HRESULT GetNames(MEMBERID memid, BSTR* names, UINT max_names, UINT* count) override;
  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* reftype) override;
  HRESULT GetImplTypeFlags(UINT index, INT* flags) override;
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* memids) override;
  HRESULT Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepinfo, UINT* arg_err) override;
  HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* help_context,
                           BSTR* help_file) override;
  HRESULT GetDllEntry(MEMBERID memid, INVOKEKIND kind, BSTR* dll, BSTR* name,
                      WORD* ordinal) override;
  HRESULT GetRefTypeInfo(HREFTYPE reftype, ITypeInfo** tinfo) override;
  HRESULT AddressOfMember(MEMBERID memid, INVOKEKIND kind, void** address) override;
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  HRESULT GetMops(MEMBERID memid, BSTR* mops) override;
  HRESULT GetContainingTypeLib(ITypeLib** tlib, UINT* index) override;
  void ReleaseTypeAttr(TYPEATTR* attr) override;
  void ReleaseFuncDesc(FUNCDESC* desc) override;
  void ReleaseVarDesc(VARDESC* desc) override;

 private:
  const TypeDescription& type() const;
  bool IsDual() const;
  // The view's kind: the vtable half of a dual interface is TKIND_INTERFACE.
  TYPEKIND Kind() const;
  // Whether members are seen as dispatch members (FUNC_DISPATCH, the
  // [retval] parameter as the result) rather than as vtable methods.
  bool IsDispatchView() const;
  const FunctionDescription* FindMember(MEMBERID memid) const;

  TypeLibrary* library_;
  UINT index_;
  bool vtable_half_;
};

class TypeLibrary final : public ITypeLib {
 public:
  // A permanent library lives as long as the process: its count never frees it.
  TypeLibrary(const TypeLibraryDescription& description, bool permanent);

  const TypeLibraryDescription& description() const { return description_; }
  // The view of type `index`, or null when there is none; no reference is added.
  TypeInfo* View(UINT index, bool vtable_half) const;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  UINT GetTypeInfoCount() override;
  HRESULT GetTypeInfo(UINT index, ITypeInfo** tinfo) override;
  HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override;
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** tinfo) override;
  HRESULT GetLibAttr(TLIBATTR** attr) override;
  HRESULT GetTypeComp(ITypeComp** tcomp) override;
  HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* help_context,
                           BSTR* help_file) override;
  HRESULT IsName(LPOLESTR name, ULONG hash, BOOL* found) override;
  HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** tinfo, MEMBERID* memids,
                   USHORT* found) override;
  void ReleaseTLibAttr(TLIBATTR* attr) override;

 private:
  const TypeLibraryDescription description_;
  std::vector<std::unique_ptr<TypeInfo>> views_;  // two per type: own view, vtable half
  std::atomic<ULONG> references_{1};
  const bool permanent_;
};

// The standard OLE automation library "stdole" with IUnknown and IDispatch,
// the base of every dispatch interface.
TypeLibrary& StandardLibrary();
// The index of IDispatch in it.
inline constexpr UINT kStandardDispatchIndex = 1;

// Whether the tables can be served (see CreateTypeLibrary).
bool IsConsistent(const TypeLibraryDescription& description);

// Fills the documentation outputs, each of which may be null; no help
// context and no help file. S_OK, or E_OUTOFMEMORY with every output null.
HRESULT Document(const char16_t* name, const char16_t* doc, BSTR* name_out, BSTR* doc_out,
                 DWORD* help_context, BSTR* help_file);

}  // namespace olert::typelib

#endif  // ORVAMAIL_RUNTIME_TYPE_LIBRARY_H_
