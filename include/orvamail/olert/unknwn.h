// The base interfaces every object speaks: IUnknown, IClassFactory and
// IDispatch, as C++ classes whose k-th method is slot k of the vtable, and
// for C as structs holding lpVtbl with Interface_Method(This, ...) macros.
#ifndef ORVAMAIL_OLERT_UNKNWN_H_
#define ORVAMAIL_OLERT_UNKNWN_H_

#ifdef _WIN32
#include "orvamail/olert/types.h"
#else

#include "orvamail/olert/types.h"

// The identifiers are only declared here and need the runtime at link time. C linkage gives C and
// C++ clients the same symbols.
OLERT_EXTERN_C_BEGIN
OLERT_API extern const IID IID_IUnknown;
OLERT_API extern const IID IID_IClassFactory;
OLERT_API extern const IID IID_IDispatch;
OLERT_API extern const IID IID_ITypeInfo;
OLERT_API extern const IID IID_ITypeLib;
OLERT_API extern const IID IID_ITypeComp;
OLERT_API extern const IID IID_IErrorInfo;
OLERT_API extern const IID IID_ICreateErrorInfo;
OLERT_API extern const IID IID_ISupportErrorInfo;
OLERT_API extern const IID IID_IProvideClassInfo;
OLERT_API extern const IID IID_IConnectionPoint;
OLERT_API extern const IID IID_IConnectionPointContainer;
OLERT_API extern const IID IID_IEnumConnectionPoints;
OLERT_API extern const IID IID_IEnumConnections;
OLERT_API extern const GUID GUID_NULL;
OLERT_EXTERN_C_END

#ifdef __cplusplus

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

struct ITypeInfo;

// Declaration order is the binary contract: inserting or moving a method shifts the slots after it
// and breaks compiled clients. A virtual destructor would add slots too, which is why there is
// none and its warning is silenced. Objects are let go through Release, not delete.
struct IUnknown {
  // On success *ppv carries a new reference that the caller must release. An unsupported riid
  // gives E_NOINTERFACE and a null *ppv.
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  // The object may be destroyed before this returns, so the caller must not use the pointer
  // afterwards. The returned count is fit for diagnostics only.
  virtual ULONG Release() = 0;
};

struct IClassFactory : IUnknown {
  // A non-null outer asks for aggregation, in which case riid must be IID_IUnknown. A class that
  // does not support it answers CLASS_E_NOAGGREGATION.
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  // Calls must balance: each non-zero lock needs a later call with zero, or the server stays
  // loaded.
  virtual HRESULT LockServer(BOOL lock) = 0;
};

// Adds slots 3 to 6 after IUnknown's 0 to 2, so the first member of a dual interface lands in slot
// 7.
struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** ppTInfo) = 0;
  // names[0] is the member and the rest are its parameter names. dispids needs room for count
  // entries; names that are not found get DISPID_UNKNOWN and the call returns DISP_E_UNKNOWNNAME.
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                DISPID* dispids) = 0;
  // result may be null when the caller wants no value. excepinfo is meaningful with
  // DISP_E_EXCEPTION. arg_err receives an index into rgvarg, so it counts from the last argument:
  // 0 for f(a, b) means b.
  virtual HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_err) = 0;
};

#pragma GCC diagnostic pop

#else  // C: each interface is a pointer to its vtable, in slot order.

// Declared at file scope because a struct tag first seen inside a parameter list would be a
// separate type local to that prototype.
struct ITypeInfo;
typedef struct IClassFactory IClassFactory;

// The slots must keep the order of the C++ class. The explicit This takes the place of the hidden
// this argument, so C can call an object implemented in C++ and the reverse.
typedef struct IUnknownVtbl {
  HRESULT (*QueryInterface)(IUnknown* This, REFIID riid, void** ppvObject);
  ULONG (*AddRef)(IUnknown* This);
  ULONG (*Release)(IUnknown* This);
} IUnknownVtbl;
struct IUnknown {
  // Must stay the first member: a C++ object with virtual functions keeps its vtable pointer at
  // offset 0 as well, and both languages read it there.
  const IUnknownVtbl* lpVtbl;
};
// This is evaluated twice, once to find the vtable and once as the argument, so pass an expression
// without side effects. The other macros here work alike.
#define IUnknown_QueryInterface(This, riid, ppvObject) \
  (This)->lpVtbl->QueryInterface(This, riid, ppvObject)
#define IUnknown_AddRef(This) (This)->lpVtbl->AddRef(This)
#define IUnknown_Release(This) (This)->lpVtbl->Release(This)

// C has no inheritance, so IUnknown's three slots are repeated with this interface's own This
// type. As they come first, a pointer cast to IUnknown* still reaches the right functions.
typedef struct IClassFactoryVtbl {
  HRESULT (*QueryInterface)(IClassFactory* This, REFIID riid, void** ppvObject);
  ULONG (*AddRef)(IClassFactory* This);
  ULONG (*Release)(IClassFactory* This);
  HRESULT(*CreateInstance)
  (IClassFactory* This, IUnknown* pUnkOuter, REFIID riid, void** ppvObject);
  HRESULT (*LockServer)(IClassFactory* This, BOOL fLock);
} IClassFactoryVtbl;
struct IClassFactory {
  const IClassFactoryVtbl* lpVtbl;
};
#define IClassFactory_QueryInterface(This, riid, ppvObject) \
  (This)->lpVtbl->QueryInterface(This, riid, ppvObject)
#define IClassFactory_AddRef(This) (This)->lpVtbl->AddRef(This)
#define IClassFactory_Release(This) (This)->lpVtbl->Release(This)
#define IClassFactory_CreateInstance(This, pUnkOuter, riid, ppvObject) \
  (This)->lpVtbl->CreateInstance(This, pUnkOuter, riid, ppvObject)
#define IClassFactory_LockServer(This, fLock) (This)->lpVtbl->LockServer(This, fLock)

// Seven pointers, 56 bytes on LP64: Invoke is slot 6, at offset 48. The vtable of a derived
// interface has to begin with these same seven.
typedef struct IDispatchVtbl {
  HRESULT (*QueryInterface)(IDispatch* This, REFIID riid, void** ppvObject);
  ULONG (*AddRef)(IDispatch* This);
  ULONG (*Release)(IDispatch* This);
  HRESULT (*GetTypeInfoCount)(IDispatch* This, UINT* pctinfo);
  HRESULT (*GetTypeInfo)(IDispatch* This, UINT iTInfo, LCID lcid, struct ITypeInfo** ppTInfo);
  HRESULT(*GetIDsOfNames)
  (IDispatch* This, REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId);
  HRESULT(*Invoke)
  (IDispatch* This, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr);
} IDispatchVtbl;
struct IDispatch {
  const IDispatchVtbl* lpVtbl;
};
#define IDispatch_QueryInterface(This, riid, ppvObject) \
  (This)->lpVtbl->QueryInterface(This, riid, ppvObject)
#define IDispatch_AddRef(This) (This)->lpVtbl->AddRef(This)
#define IDispatch_Release(This) (This)->lpVtbl->Release(This)
#define IDispatch_GetTypeInfoCount(This, pctinfo) (This)->lpVtbl->GetTypeInfoCount(This, pctinfo)
#define IDispatch_GetTypeInfo(This, iTInfo, lcid, ppTInfo) \
  (This)->lpVtbl->GetTypeInfo(This, iTInfo, lcid, ppTInfo)
#define IDispatch_GetIDsOfNames(This, riid, rgszNames, cNames, lcid, rgDispId) \
  (This)->lpVtbl->GetIDsOfNames(This, riid, rgszNames, cNames, lcid, rgDispId)
#define IDispatch_Invoke(This, dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, \
                         pExcepInfo, puArgErr)                                            \
  (This)->lpVtbl->Invoke(This, dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, \
                         pExcepInfo, puArgErr)

#endif  // __cplusplus

#endif /* _WIN32 */

#endif  // ORVAMAIL_OLERT_UNKNWN_H_
