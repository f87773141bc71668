// Type libraries described by static tables: a server lists its types and
// members once, and the runtime serves ITypeLib/ITypeInfo over the tables and
// drives Invoke from them. C++ only, for servers built in this tree: it is
// not installed.
#ifndef ORVAMAIL_OLERT_TYPEINFO_H_
#define ORVAMAIL_OLERT_TYPEINFO_H_

#include "orvamail/olert/oaidl.h"

namespace olert {

struct ParamDescription {
  const char16_t* name;  // nullptr for a parameter without a name
  VARTYPE vt;            // the parameter's type, e.g. VT_BSTR, VT_BOOL, VT_INT, VT_I4
  bool pointer;          // passed as a pointer to `vt` (VT_PTR in the description)
  USHORT flags;          // PARAMFLAG_*; a [retval] parameter is a pointer and comes last
};

struct FunctionDescription {
  MEMBERID memid;
  INVOKEKIND invkind;
  const char16_t* name;
  SHORT vtable_slot;  // slot of the accessor in the interface's vtable (QueryInterface is 0)
  const ParamDescription* params;
  SHORT param_count;
  WORD flags = 0;                  // FUNCFLAG_*; Invoke never reaches a restricted member
  VARTYPE result_vt = VT_HRESULT;  // what the vtable method returns: VT_HRESULT or VT_VOID
};

// A type that another one implements or derives from.
struct ImplementedType {
  int type_index;  // index into the library's types, or kIDispatchType
  INT flags;       // IMPLTYPEFLAG_* for a class; 0 for a base interface
};
// The standard IDispatch of the OLE automation library, as a base type.
inline constexpr int kIDispatchType = -1;

struct TypeDescription {
  const char16_t* name;
  const char16_t* doc;  // the help string; nullptr for none
  GUID guid;
  // TKIND_DISPATCH (dual when flags hold TYPEFLAG_FDUAL, a pure dispinterface
  // otherwise), TKIND_INTERFACE or TKIND_COCLASS.
  TYPEKIND kind;
  WORD flags;  // TYPEFLAG_*
  WORD major_version;
  WORD minor_version;
  const FunctionDescription* functions;
  WORD function_count;
  // Base interface first for an interface (at most one); the implemented
  // interfaces for a class.
  const ImplementedType* implemented;
  WORD implemented_count;
  WORD vtable_slots;  // slots of the interface's vtable, IUnknown's and IDispatch's included
};

struct TypeLibraryDescription {
  const char16_t* name;
  const char16_t* doc;  // the help string; nullptr for none
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD major_version;
  WORD minor_version;
  WORD flags;  // LIBFLAG_*
  const TypeDescription* types;
  UINT type_count;
};

// Creates a type library over the tables, which must outlive it. S_OK and a
// new reference in *library; E_INVALIDARG and null when the tables are not
// consistent (a missing name, a base or class member index out of range, a
// [retval] parameter that is not the last or not a pointer, a vtable slot
// past vtable_slots, a kind other than the three above); E_OUTOFMEMORY.
//
// What the library serves:
// - GetTypeInfo(i) and GetTypeInfoOfGuid give each type's own view: for a
//   dual interface the dispatch view (TKIND_DISPATCH, members FUNC_DISPATCH
//   with the [retval] parameter as their result). Its GetRefTypeOfImplType(-1)
//   and GetRefTypeInfo give the vtable half (TKIND_INTERFACE, members
//   FUNC_PUREVIRTUAL returning HRESULT); GetRefTypeOfImplType(0) gives IDispatch
//   of the standard library "stdole" {00020430-0000-0000-C000-000000000046}.
// - ITypeInfo::Invoke on either view of a dual interface, or on an interface,
//   calls the member through the instance's vtable: `instance` is the
//   interface pointer whose vtable the description lists. On a pure
//   dispinterface it passes the call to the instance's IDispatch::Invoke.
// - A class's GetRefTypeInfo gives the views GetTypeInfo gives.
OLERT_API HRESULT CreateTypeLibrary(const TypeLibraryDescription& description, ITypeLib** library);

}  // namespace olert

#endif  // ORVAMAIL_OLERT_TYPEINFO_H_
