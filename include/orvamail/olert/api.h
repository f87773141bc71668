/* The runtime's exported functions, under their Windows names and meanings.
 * Strings are UTF-16 (OLECHAR) where the platform uses wide text and UTF-8
 * where it uses 8-bit text (the registry "A" functions). */
#ifndef ORVAMAIL_OLERT_API_H_
#define ORVAMAIL_OLERT_API_H_

#ifdef _WIN32
#include "orvamail/olert/types.h"
#else

#include "orvamail/olert/oaidl.h"
#include "orvamail/olert/types.h"
#include "orvamail/olert/unknwn.h"

OLERT_EXTERN_C_BEGIN

/* BSTR: a length-prefixed UTF-16 string owned by this runtime's allocator. */
OLERT_API BSTR SysAllocString(const OLECHAR* text);
OLERT_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
OLERT_API BSTR SysAllocStringByteLen(const char* bytes, UINT length);
OLERT_API void SysFreeString(BSTR text);
OLERT_API UINT SysStringLen(BSTR text);
OLERT_API UINT SysStringByteLen(BSTR text);

/* VARIANT. */
OLERT_API void VariantInit(VARIANT* v);
OLERT_API HRESULT VariantClear(VARIANT* v);
OLERT_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
OLERT_API HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
/* Converts `src` (dereferenced once when it is VT_BYREF) to type `vt` into
 * `dest`, which is cleared first; on failure `dest` is left as it was.
 * Converts between EMPTY, NULL, I1, UI1, I2, UI2, I4, UI4, INT, UINT, I8, UI8,
 * R4, R8, BOOL and BSTR; any type to itself or to EMPTY. DISP_E_OVERFLOW when
 * the value does not fit, DISP_E_TYPEMISMATCH when it cannot be read as the
 * type, DISP_E_BADVARTYPE for an invalid type. Text is read and written with
 * "." as decimal point whatever the locale. */
OLERT_API HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02 /* BOOL to BSTR gives "True"/"False" instead of "-1"/"0" */

/* GUIDs. */
OLERT_API HRESULT CoCreateGuid(GUID* guid);
/* Writes the 38-character braced form and a NUL; returns the count written
 * including the NUL, or 0 when max is below 39. */
OLERT_API int StringFromGUID2(REFGUID guid, LPOLESTR out, int max);
OLERT_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);

/* Error information: one slot per thread. GetErrorInfo hands the slot's
 * reference to the caller and empties the slot (S_FALSE and null when it is
 * empty); SetErrorInfo replaces it (null empties it). Reserved values other
 * than 0 and null out pointers give E_INVALIDARG. The object CreateErrorInfo
 * makes answers both ICreateErrorInfo and IErrorInfo. */
OLERT_API HRESULT CreateErrorInfo(ICreateErrorInfo** info);
OLERT_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
OLERT_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

/* Type information. DispGetIDsOfNames is the type information's own
 * GetIDsOfNames: names compare without regard to case; unknown names give
 * DISPID_UNKNOWN and DISP_E_UNKNOWNNAME while known ones are still filled. */
OLERT_API HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* dispids);
/* Records the library under HKEY_CLASSES_ROOT\TypeLib\{LIBID} and each of
 * its dispatch and dual interfaces under Interface\{IID}, in one change of the
 * registry store; registering again gives the same entries. With a null
 * help_dir a help folder already recorded stays, else the folder of full_path
 * is recorded. TYPE_E_REGISTRYACCESS when the store cannot be changed (nothing
 * is then written), E_INVALIDARG for null arguments. */
OLERT_API HRESULT RegisterTypeLib(ITypeLib* library, LPCOLESTR full_path, LPCOLESTR help_dir);
/* Removes what RegisterTypeLib wrote for that version, locale and system
 * kind; the library's interfaces and its version key go with the last locale,
 * TypeLib\{LIBID} when nothing else is left in it. TYPE_E_LIBNOTREGISTERED
 * when that version is not registered, TYPE_E_REGISTRYACCESS when the store
 * cannot be changed. */
OLERT_API HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid,
                                    SYSKIND syskind);

/* Activation of in-process servers registered under HKEY_CLASSES_ROOT.
 * CLSIDFromProgID reads <ProgID>\Clsid: CO_E_CLASSSTRING when it is missing or
 * not a GUID. CoGetClassObject (CLSCTX_INPROC_SERVER only) loads the library
 * named by CLSID\{clsid}\InprocServer32 once per process and returns what its
 * DllGetClassObject returns: REGDB_E_CLASSNOTREG when the class is not
 * registered in process, CO_E_DLLNOTFOUND when the library cannot be loaded
 * or lacks DllGetClassObject. CoCreateInstance asks the class object's
 * IClassFactory for a new object. */
OLERT_API HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid);
OLERT_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* server_info, REFIID iid,
                                   void** object);
OLERT_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                                   void** object);
/* Lock takes a reference to the object and counts it as an external lock;
 * unlock drops one such lock and its reference (an unlock without a lock does
 * nothing). There is no marshalling, so last_unlock_releases changes nothing. */
OLERT_API HRESULT CoLockObjectExternal(IUnknown* object, BOOL lock, BOOL last_unlock_releases);

/* Library lifetime; there are no apartments, so these do nothing. */
OLERT_API HRESULT CoInitialize(void* reserved);
OLERT_API void CoUninitialize(void);

/* The registry store (8-bit names and data are UTF-8). */
OLERT_API LONG RegOpenKeyExA(HKEY key, const char* sub_key, DWORD options, REGSAM sam,
                             HKEY* result);
OLERT_API LONG RegCreateKeyExA(HKEY key, const char* sub_key, DWORD reserved, char* klass,
                               DWORD options, REGSAM sam, void* security, HKEY* result,
                               DWORD* disposition);
OLERT_API LONG RegQueryValueExA(HKEY key, const char* value_name, DWORD* reserved, DWORD* type,
                                BYTE* data, DWORD* data_size);
OLERT_API LONG RegSetValueExA(HKEY key, const char* value_name, DWORD reserved, DWORD type,
                              const BYTE* data, DWORD data_size);
OLERT_API LONG RegDeleteKeyA(HKEY key, const char* sub_key);
OLERT_API LONG RegCloseKey(HKEY key);

OLERT_EXTERN_C_END

#endif /* _WIN32 */

#endif /* ORVAMAIL_OLERT_API_H_ */
