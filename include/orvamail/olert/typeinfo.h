// Type libraries described by static tables: a server lists its types and
// members once, and the runtime serves ITypeLib/ITypeInfo over the tables and
// drives Invoke from them. C++ only.
#ifndef ORVAMAIL_OLERT_TYPEINFO_H_
#define ORVAMAIL_OLERT_TYPEINFO_H_

#include "orvamail/olert/oaidl.h"

namespace olert {

struct ParamDescription {
  const char16_t* name;  // nullptr for a parameter without a name
  VARTYPE vt;            // the parameter's type, e.g. VT_BSTR, VT_BOOL, VT_INT, VT_I4
  bool pointer;          // passed as a pointer to `vt` (VT_PTR in the description)
  USHORT flags;          // PARAMFLAG_*
};

struct FunctionDescription {
  MEMBERID memid;
  INVOKEKIND invkind;
  const char16_t* name;
  SHORT vtable_slot;  // slot of the accessor in the dual interface's vtable
  const ParamDescription* params;
  SHORT param_count;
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
  const char16_t* doc;
  GUID guid;
  TYPEKIND kind;  // TKIND_DISPATCH (dual when flags hold TYPEFLAG_FDUAL) or TKIND_COCLASS
  WORD flags;     // TYPEFLAG_*
  WORD major_version;
  WORD minor_version;
  const FunctionDescription* functions;
  WORD function_count;
  const ImplementedType* implemented;
  WORD implemented_count;
  WORD vtable_slots;  // slots of the interface's vtable, IUnknown's and IDispatch's included
};

struct TypeLibraryDescription {
  const char16_t* name;
  const char16_t* doc;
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
// new reference in *library, or a failure HRESULT and null.
OLERT_API HRESULT CreateTypeLibrary(const TypeLibraryDescription& description, ITypeLib** library);

}  // namespace olert

#endif  // ORVAMAIL_OLERT_TYPEINFO_H_
