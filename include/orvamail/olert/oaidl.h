// Automation interfaces beyond the base ones: type information, error
// information, class information and connection points, with the
// descriptions they hand out, in the platform's slot order and LP64 layout.
#ifndef ORVAMAIL_OLERT_OAIDL_H_
#define ORVAMAIL_OLERT_OAIDL_H_

#ifdef _WIN32
#include "orvamail/olert/types.h"
#else

#include "orvamail/olert/types.h"
#include "orvamail/olert/unknwn.h"

// Declares the binary contract through which a client reads type libraries, errors and event
// connections. From an ITypeLib a caller gets an ITypeInfo by index or GUID, reads its TYPEATTR
// for the member counts, then fetches one FUNCDESC or VARDESC per index; nested ELEMDESC and
// TYPEDESC records describe parameters and types. Descriptions go back through the matching
// Release method of the object that gave them. Enum values, field order and method order are all
// part of the contract, so none can be rearranged.
OLERT_EXTERN_C_BEGIN

typedef enum tagTYPEKIND {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
  TKIND_MAX = 8
} TYPEKIND;

typedef enum tagFUNCKIND {
  FUNC_VIRTUAL = 0,
  FUNC_PUREVIRTUAL = 1,
  FUNC_NONVIRTUAL = 2,
  FUNC_STATIC = 3,
  FUNC_DISPATCH = 4
} FUNCKIND;

// The values are single bits, so they can be combined in a mask: a call that may be a method or a
// property read passes 1 | 2 = 3. A property's get and put share one member id, and this kind
// tells them apart.
typedef enum tagINVOKEKIND {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8
} INVOKEKIND;

typedef enum tagCALLCONV {
  CC_FASTCALL = 0,
  CC_CDECL = 1,
  // Two names for the value 2, so a switch that lists both does not compile.
  CC_MSCPASCAL = 2,
  CC_PASCAL = 2,
  CC_MACPASCAL = 3,
  CC_STDCALL = 4,
  CC_FPFASTCALL = 5,
  CC_SYSCALL = 6,
  CC_MPWCDECL = 7,
  CC_MPWPASCAL = 8,
  CC_MAX = 9
} CALLCONV;

typedef enum tagSYSKIND { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 } SYSKIND;

typedef enum tagVARKIND {
  VAR_PERINSTANCE = 0,
  VAR_STATIC = 1,
  VAR_CONST = 2,
  VAR_DISPATCH = 3
} VARKIND;

// Says which BINDPTR member ITypeComp::Bind filled; read the kind before touching the union.
typedef enum tagDESCKIND {
  DESCKIND_NONE = 0,
  DESCKIND_FUNCDESC = 1,
  DESCKIND_VARDESC = 2,
  DESCKIND_TYPECOMP = 3,
  DESCKIND_IMPLICITAPPOBJ = 4,
  DESCKIND_MAX = 5
} DESCKIND;

// Bits for PARAMDESC::wParamFlags. An out parameter that is also the return value carries 0x02 |
// 0x08 = 0x0A.
#define PARAMFLAG_NONE 0x00
#define PARAMFLAG_FIN 0x01
#define PARAMFLAG_FOUT 0x02
#define PARAMFLAG_FLCID 0x04
#define PARAMFLAG_FRETVAL 0x08
#define PARAMFLAG_FOPT 0x10
// With this bit set, pparamdescex points to the default value; test the bit before following the
// pointer.
#define PARAMFLAG_FHASDEFAULT 0x20

#define TYPEFLAG_FAPPOBJECT 0x0001
#define TYPEFLAG_FCANCREATE 0x0002
#define TYPEFLAG_FLICENSED 0x0004
#define TYPEFLAG_FPREDECLID 0x0008
#define TYPEFLAG_FHIDDEN 0x0010
#define TYPEFLAG_FCONTROL 0x0020
#define TYPEFLAG_FDUAL 0x0040
#define TYPEFLAG_FNONEXTENSIBLE 0x0080
#define TYPEFLAG_FOLEAUTOMATION 0x0100
#define TYPEFLAG_FRESTRICTED 0x0200
#define TYPEFLAG_FAGGREGATABLE 0x0400
#define TYPEFLAG_FREPLACEABLE 0x0800
#define TYPEFLAG_FDISPATCHABLE 0x1000

#define IMPLTYPEFLAG_FDEFAULT 0x1
#define IMPLTYPEFLAG_FSOURCE 0x2
#define IMPLTYPEFLAG_FRESTRICTED 0x4
#define IMPLTYPEFLAG_FDEFAULTVTABLE 0x8

#define FUNCFLAG_FRESTRICTED 0x0001
#define FUNCFLAG_FSOURCE 0x0002
#define FUNCFLAG_FBINDABLE 0x0004
// The value jumps from 0x0004 to 0x0020, so these flags cannot be renumbered as a run.
#define FUNCFLAG_FDEFAULTBIND 0x0020
#define FUNCFLAG_FHIDDEN 0x0040

#define LIBFLAG_FRESTRICTED 0x1
#define LIBFLAG_FCONTROL 0x2
#define LIBFLAG_FHIDDEN 0x4
#define LIBFLAG_FHASDISKIMAGE 0x8

// Declared ahead because TYPEDESC points to it; a pointer needs no complete type.
typedef struct tagARRAYDESC ARRAYDESC;

// `vt` selects the union member: lptdesc for VT_PTR and VT_SAFEARRAY, lpadesc for VT_CARRAY,
// hreftype for VT_USERDEFINED. A pointer to a long is thus two records, VT_PTR leading to VT_I4.
// Other types use no member.
typedef struct tagTYPEDESC {
  union {
    struct tagTYPEDESC* lptdesc;
    ARRAYDESC* lpadesc;
    // A handle with meaning only to the ITypeInfo it came from; GetRefTypeInfo turns it into an
    // interface.
    HREFTYPE hreftype;
  };
  VARTYPE vt;
} TYPEDESC;

typedef struct tagIDLDESC {
  // Pointer-sized, which puts wIDLFlags at offset 8, the same place as wParamFlags in PARAMDESC,
  // its partner in the ELEMDESC union.
  uintptr_t dwReserved;
  USHORT wIDLFlags;
} IDLDESC;

typedef struct tagPARAMDESCEX {
  ULONG cBytes;
  VARIANT varDefaultValue;
} PARAMDESCEX;

typedef struct tagPARAMDESC {
  PARAMDESCEX* pparamdescex;
  USHORT wParamFlags;
} PARAMDESC;

typedef struct tagELEMDESC {
  TYPEDESC tdesc;
  union {
    IDLDESC idldesc;
    PARAMDESC paramdesc;
  };
} ELEMDESC;

/* 96 bytes on LP64. */
typedef struct tagTYPEATTR {
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  // The three counts bound the indexes for GetFuncDesc, GetVarDesc and GetRefTypeOfImplType: with
  // cFuncs 5, valid function indexes are 0 to 4.
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  TYPEDESC tdescAlias;
  IDLDESC idldescType;
} TYPEATTR;

/* 88 bytes on LP64. */
typedef struct tagFUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  // An array of cParams entries; the return type is not among them but in elemdescFunc.
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  SHORT cParams;
  SHORT cParamsOpt;
  // A byte offset into the method table, not a slot number: with 8-byte pointers, slot 7, the
  // first after IDispatch, is 56.
  SHORT oVft;
  SHORT cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
} FUNCDESC;

typedef struct tagVARDESC {
  MEMBERID memid;
  LPOLESTR lpstrSchema;
  // varkind decides: lpvarValue for VAR_CONST, oInst, the offset within an instance, for
  // VAR_PERINSTANCE.
  union {
    ULONG oInst;
    VARIANT* lpvarValue;
  };
  ELEMDESC elemdescVar;
  WORD wVarFlags;
  VARKIND varkind;
} VARDESC;

/* 32 bytes on LP64. */
typedef struct tagTLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
} TLIBATTR;

typedef struct tagCONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
} CONNECTDATA;

#ifndef __cplusplus
// C sees these interfaces as incomplete types here: it can hold and pass pointers to them, but the
// methods are declared for C++ alone.
typedef struct ITypeInfo ITypeInfo;
typedef struct ITypeLib ITypeLib;
typedef struct ITypeComp ITypeComp;
typedef struct IErrorInfo IErrorInfo;
typedef struct ICreateErrorInfo ICreateErrorInfo;
typedef struct ISupportErrorInfo ISupportErrorInfo;
typedef struct IProvideClassInfo IProvideClassInfo;
typedef struct IConnectionPoint IConnectionPoint;
typedef struct IConnectionPointContainer IConnectionPointContainer;
typedef struct IEnumConnectionPoints IEnumConnectionPoints;
typedef struct IEnumConnections IEnumConnections;
#endif

OLERT_EXTERN_C_END

#ifdef __cplusplus

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

struct ITypeLib;
// The interfaces name each other before they are defined. ITypeInfo is missing from this list, yet
// ITypeComp uses it first, so the included headers must already declare it.
struct ITypeComp;
struct IConnectionPoint;
struct IConnectionPointContainer;

typedef union tagBINDPTR {
  FUNCDESC* lpfuncdesc;
  VARDESC* lpvardesc;
  ITypeComp* lptcomp;
} BINDPTR;

// Each interface below continues the method table after IUnknown's slots 0 to 2. A virtual
// destructor would add entries and shift later slots, hence the silenced warning.
struct ITypeComp : IUnknown {
  virtual HRESULT Bind(LPOLESTR name, ULONG hash, WORD flags, ITypeInfo** tinfo, DESCKIND* kind,
                       BINDPTR* bindptr) = 0;
  virtual HRESULT BindType(LPOLESTR name, ULONG hash, ITypeInfo** tinfo, ITypeComp** tcomp) = 0;
};

struct ITypeInfo : IUnknown {
  virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
  virtual HRESULT GetTypeComp(ITypeComp** tcomp) = 0;
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
  virtual HRESULT GetVarDesc(UINT index, VARDESC** desc) = 0;
  // Fills names[0] with the member's name and the rest with its parameters' names, up to
  // max_names; the caller frees each string returned.
  virtual HRESULT GetNames(MEMBERID memid, BSTR* names, UINT max_names, UINT* count) = 0;
  virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* reftype) = 0;
  virtual HRESULT GetImplTypeFlags(UINT index, INT* flags) = 0;
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* memids) = 0;
  virtual HRESULT Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_err) = 0;
  virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* help_context,
                                   BSTR* help_file) = 0;
  virtual HRESULT GetDllEntry(MEMBERID memid, INVOKEKIND kind, BSTR* dll, BSTR* name,
                              WORD* ordinal) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE reftype, ITypeInfo** tinfo) = 0;
  virtual HRESULT AddressOfMember(MEMBERID memid, INVOKEKIND kind, void** address) = 0;
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT GetMops(MEMBERID memid, BSTR* mops) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** tlib, UINT* index) = 0;
  // These return void, as releasing cannot report failure. Use the same ITypeInfo that gave the
  // description, and do not read it afterwards.
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
  virtual void ReleaseVarDesc(VARDESC* desc) = 0;
};

struct ITypeLib : IUnknown {
  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** tinfo) = 0;
  virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** tinfo) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR** attr) = 0;
  virtual HRESULT GetTypeComp(ITypeComp** tcomp) = 0;
  // The index is signed because -1 asks for the library's own documentation rather than that of
  // one of its types.
  virtual HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* help_context,
                                   BSTR* help_file) = 0;
  virtual HRESULT IsName(LPOLESTR name, ULONG hash, BOOL* found) = 0;
  // `found` works both ways: the caller passes the room in tinfo and memids, and gets back the
  // number of matches.
  virtual HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** tinfo, MEMBERID* memids,
                           USHORT* found) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;
};

struct IErrorInfo : IUnknown {
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* help_file) = 0;
  virtual HRESULT GetHelpContext(DWORD* help_context) = 0;
};

struct ICreateErrorInfo : IUnknown {
  virtual HRESULT SetGUID(REFGUID guid) = 0;
  virtual HRESULT SetSource(LPOLESTR source) = 0;
  virtual HRESULT SetDescription(LPOLESTR description) = 0;
  virtual HRESULT SetHelpFile(LPOLESTR help_file) = 0;
  virtual HRESULT SetHelpContext(DWORD help_context) = 0;
};

struct ISupportErrorInfo : IUnknown {
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

struct IProvideClassInfo : IUnknown {
  virtual HRESULT GetClassInfo(ITypeInfo** tinfo) = 0;
};

struct IEnumConnections : IUnknown {
  // Gives S_FALSE when fewer than `count` items were left. The caller releases pUnk in each item
  // fetched.
  virtual HRESULT Next(ULONG count, CONNECTDATA* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnections** copy) = 0;
};

struct IConnectionPoint : IUnknown {
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  // The cookie identifies this connection and is what Unadvise takes to end it; the connection
  // point holds a reference to the sink until then.
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;
};

struct IEnumConnectionPoints : IUnknown {
  virtual HRESULT Next(ULONG count, IConnectionPoint** points, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnectionPoints** copy) = 0;
};

struct IConnectionPointContainer : IUnknown {
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
  virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) = 0;
};

#pragma GCC diagnostic pop

// 48 bytes up to typekind, 16 for the eight WORDs and 16 for each of the two descriptions give 96.
// The check catches a changed type width, but not two equal-sized fields swapped, such as cFuncs
// and cVars.
static_assert(sizeof(TYPEATTR) == 96, "TYPEATTR layout");
// The padding counts: 4 bytes after memid, 4 before elemdescFunc and 6 after wFuncFlags.
static_assert(sizeof(FUNCDESC) == 88, "FUNCDESC layout");
static_assert(sizeof(TLIBATTR) == 32, "TLIBATTR layout");
static_assert(sizeof(ELEMDESC) == 32, "ELEMDESC layout");
static_assert(sizeof(CONNECTDATA) == 16, "CONNECTDATA layout");
static_assert(sizeof(VARIANT) == 24, "VARIANT layout");
static_assert(sizeof(EXCEPINFO) == 64, "EXCEPINFO layout");
static_assert(sizeof(DISPPARAMS) == 24, "DISPPARAMS layout");

#endif  // __cplusplus

#endif /* _WIN32 */

#endif  // ORVAMAIL_OLERT_OAIDL_H_
