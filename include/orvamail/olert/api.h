/* The runtime's exported functions, under their Windows names and meanings.
 * Strings are UTF-16 (OLECHAR) where the platform uses wide text and UTF-8
 * where it uses 8-bit text (the registry "A" functions). */
#ifndef ORVAMAIL_OLERT_API_H_
#define ORVAMAIL_OLERT_API_H_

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
OLERT_API HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

/* GUIDs. */
OLERT_API HRESULT CoCreateGuid(GUID* guid);
/* Writes the 38-character braced form and a NUL; returns the count written
 * including the NUL, or 0 when max is below 39. */
OLERT_API int StringFromGUID2(REFGUID guid, LPOLESTR out, int max);
OLERT_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);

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

#endif /* ORVAMAIL_OLERT_API_H_ */
