// The base interfaces every object speaks: IUnknown, IClassFactory and
// IDispatch, declared so that slot k of the vtable is the k-th method, as a C
// client counting slots expects.
#ifndef ORVAMAIL_OLERT_UNKNWN_H_
#define ORVAMAIL_OLERT_UNKNWN_H_

#ifdef _WIN32
#include "orvamail/olert/types.h"
#else

#include "orvamail/olert/types.h"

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

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                DISPID* dispids) = 0;
  virtual HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_err) = 0;
};

#pragma GCC diagnostic pop

#endif  // __cplusplus

#endif /* _WIN32 */

#endif  // ORVAMAIL_OLERT_UNKNWN_H_
