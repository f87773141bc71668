/* Fixed-width types, GUIDs, result codes and value layouts of the automation
 * runtime, under their Windows names and with their Windows memory layout on
 * LP64. Usable from C and C++. */
#ifndef ORVAMAIL_OLERT_TYPES_H_
#define ORVAMAIL_OLERT_TYPES_H_

#ifdef __cplusplus
/* Without C linkage a C++ compiler would mangle the names, and C and C++ objects would not link to
   the same symbols. In C the three macros expand to nothing. */
#define OLERT_EXTERN_C extern "C"
#define OLERT_EXTERN_C_BEGIN extern "C" {
#define OLERT_EXTERN_C_END }
#else
#define OLERT_EXTERN_C
#define OLERT_EXTERN_C_BEGIN
#define OLERT_EXTERN_C_END
#endif

#ifdef _WIN32
#include "orvamail/olert/windows.h"
#else

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(OLERT_BUILDING)
/* Keeps the entry points exported even if the runtime is compiled with hidden symbol visibility.
   Clients see an empty macro. */
#define OLERT_API __attribute__((visibility("default")))
#else
#define OLERT_API
#endif

/* The calling convention of interface methods and entry points: __stdcall on
 * 32-bit Windows, where the system headers define it; the POSIX ABIs have one
 * convention only. */
#define STDMETHODCALLTYPE

/* Fixed-width types stand in for long, which is 64 bits on LP64 but 32 on Windows. Using long here
   would change the layouts below. */
typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef int32_t DISPID;
typedef int32_t MEMBERID;
typedef int32_t LONG;
typedef int32_t INT;
typedef int16_t SHORT;
typedef int8_t CHAR;
typedef int64_t LONGLONG;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef uint32_t LCID;
typedef uint16_t WORD;
typedef uint16_t USHORT;
typedef uint16_t VARTYPE;
typedef uint8_t BYTE;
typedef uint64_t ULONGLONG;
typedef float FLOAT;
typedef double DOUBLE;
typedef double DATE;
/* BOOL takes 32 bits and VARIANT_BOOL 16, so a pointer to one must not be passed as a pointer to
   the other. */
typedef int32_t BOOL;
typedef int16_t VARIANT_BOOL;
typedef uint32_t REGSAM;
typedef uint32_t HREFTYPE;

/* UTF-16 code units, written as u"..." literals. wchar_t is usually 32 bits on POSIX systems and
   would not match. */
typedef char16_t OLECHAR;
/* To the compiler this is the same type as LPOLESTR, so it does not notice a plain string passed
   where an allocated, length-prefixed BSTR is needed. */
typedef OLECHAR* BSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

/* True is -1, all 16 bits set, so a comparison with 1 fails. Test against VARIANT_FALSE instead. */
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

/* 16 bytes without padding: 4 + 2 + 2 + 8. The first three fields are native integers, so on a
   little-endian machine their bytes in memory run opposite to the printed text. */
typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;

#ifdef __cplusplus
/* A C++ reference and the C pointer below are both passed as an address, so one compiled function
   serves callers in either language. C callers write &IID_IUnknown where C++ callers write
   IID_IUnknown. */
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
inline bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         __builtin_memcmp(a.Data4, b.Data4, 8) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
#else
typedef const GUID* REFGUID;
typedef const IID* REFIID;
typedef const CLSID* REFCLSID;
#endif

/* Result codes. */
#define S_OK ((HRESULT)0)
/* A success code: SUCCEEDED(S_FALSE) is true because 1 >= 0. Compare with S_OK where the
   difference matters. */
#define S_FALSE ((HRESULT)1)
/* The literal is unsigned, and the cast turns it negative: 0x80004001 becomes -2147467263. FAILED
   relies on that sign. */
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_ABORT ((HRESULT)0x80004004)
#define E_FAIL ((HRESULT)0x80004005)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
/* 0x8007 in the upper half marks a wrapped Win32 error, with its number in the lower half: 5 here
   is ERROR_ACCESS_DENIED, and 0x57 in E_INVALIDARG is 87, ERROR_INVALID_PARAMETER. */
#define E_ACCESSDENIED ((HRESULT)0x80070005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define REGDB_E_WRITEREGDB ((HRESULT)0x80040151)
#define REGDB_E_READREGDB ((HRESULT)0x80040150)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9)
#define CONNECT_E_NOCONNECTION ((HRESULT)0x80040200)
#define CONNECT_E_ADVISELIMIT ((HRESULT)0x80040201)
/* The single-sink point's answer to a second Advise, as the contract gives it. */
#define CONNECT_E_CANNOTCONNECT ((HRESULT)0x80040202)
#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000A)
#define DISP_E_BADINDEX ((HRESULT)0x8002000B)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000E)
#define DISP_E_PARAMNOTOPTIONAL ((HRESULT)0x8002000F)
#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802B)
#define TYPE_E_LIBNOTREGISTERED ((HRESULT)0x8002801D)
#define TYPE_E_REGISTRYACCESS ((HRESULT)0x8002801C)

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

/* Registry result codes (Win32 error numbers). */
#define ERROR_SUCCESS 0L
/* These numbers are positive, so SUCCEEDED would accept them as success. Compare registry results
   with ERROR_SUCCESS. */
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_MORE_DATA 234L
#define ERROR_BADDB 1009L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_KEY_DELETED 1018L
#define ERROR_LOCK_FAILED 167L

/* Dispatch. */
#define DISPATCH_METHOD 0x1
/* The four kinds are separate bits and can be combined: a caller that cannot tell a method from a
   property read passes 0x1 | 0x2 = 0x3. */
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8
#define DISPID_UNKNOWN ((DISPID)-1)
#define DISPID_VALUE ((DISPID)0)
/* Names the new value in a property put: it is the entry in rgdispidNamedArgs that goes with that
   argument. */
#define DISPID_PROPERTYPUT ((DISPID)-3)
#define MEMBERID_NIL DISPID_UNKNOWN
#define LOCALE_USER_DEFAULT 0x400
#define LOCALE_SYSTEM_DEFAULT 0x800

/* Variant types. */
enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_CARRAY = 28,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_RECORD = 36,
  /* Modifier bits lie above the base type and are combined with it: VT_BYREF | VT_BSTR is 0x4008,
     and masking with VT_TYPEMASK gives back 8, VT_BSTR. */
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_RESERVED = 0x8000,
  VT_TYPEMASK = 0x0FFF
};

#ifdef __cplusplus
struct IUnknown;
struct IDispatch;
#else
typedef struct IUnknown IUnknown;
typedef struct IDispatch IDispatch;
#endif

/* A currency amount held as an integer scaled by 10,000, so 1.5 is stored as 15000. Lo comes
   before Hi so that the pair overlays int64 on a little-endian machine. */
typedef union tagCY {
  struct {
    uint32_t Lo;
    int32_t Hi;
  } s;
  LONGLONG int64;
} CY;

/* A 96-bit integer, Hi32 above Lo64, divided by ten to the power of scale: 12.5 is Lo64 = 125 with
   scale = 1. The sign is kept apart from the magnitude. */
typedef struct tagDEC {
  USHORT wReserved;
  BYTE scale;
  BYTE sign;
  ULONG Hi32;
  ULONGLONG Lo64;
} DECIMAL;

/* Left incomplete, so code using this header can hold pointers to an array but cannot read its
   fields. */
typedef struct tagSAFEARRAY SAFEARRAY;

/* A VT_RECORD value: declared outside the variant's anonymous union, which
 * cannot declare types in C++. */
struct tagBRECORD {
  /* Two pointers take 16 bytes on LP64. This is the largest member of the variant's union and the
     reason a VARIANT has 24 bytes and not 16. */
  void* pvRecord;
  void* pRecInfo;
};

/* Declared ahead of the struct because the struct holds a VARIANT pointer to itself. */
typedef struct tagVARIANT VARIANT;
typedef VARIANT VARIANTARG;

/* 24 bytes: vt at 0, three reserved words, the value at offset 8. */
struct tagVARIANT {
  /* Selects the union member that holds the value, so set both together. With the three reserved
     words it fills exactly 8 bytes, which puts the union at offset 8 without padding. */
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    /* The pointer members from here to byref go with VT_BYREF types, pbstrVal with VT_BYREF |
       VT_BSTR for example. They refer to storage that belongs to someone else, so clearing the
       variant must not free it. */
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    LONGLONG* pllVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    CY* pcyVal;
    DATE* pdate;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    DECIMAL* pdecVal;
    CHAR* pcVal;
    USHORT* puiVal;
    ULONG* pulVal;
    ULONGLONG* pullVal;
    INT* pintVal;
    UINT* puintVal;
    struct tagBRECORD brecVal;
  };
};

typedef struct tagDISPPARAMS {
  /* Arguments are stored last to first: for f(a, b, c), rgvarg[0] is c and rgvarg[2] is a. Named
     arguments come before the positional ones. */
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  /* Counts named and positional arguments together. A simple property put has cArgs = 1 and
     cNamedArgs = 1. */
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

typedef struct tagEXCEPINFO EXCEPINFO;
struct tagEXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  /* When not null, the caller runs this before reading the texts, which the server may have left
     unfilled until then. The caller also frees the three BSTRs. */
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

/* Registry handles and constants. */
typedef struct olert_hkey* HKEY;
/* The root keys are fixed numbers in a pointer type, not addresses, so they have to be recognised
   by value before a handle is dereferenced. */
#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define REG_OPTION_NON_VOLATILE 0
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
/* A union of rights: 0x20000 plus query 0x1, enumerate 0x8 and notify 0x10. KEY_WRITE likewise
   adds set 0x2 and create 0x4 to 0x20000. */
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

/* Activation. */
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
/* Covers the three contexts above, 0x1 | 0x2 | 0x4 = 0x7, plus the bit 0x10. */
#define CLSCTX_ALL 0x17

#endif /* _WIN32 */

#endif /* ORVAMAIL_OLERT_TYPES_H_ */
