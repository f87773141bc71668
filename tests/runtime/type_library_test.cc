/*
 * Checks the metadata side of the type library: what ITypeLib and ITypeInfo report about the
 * tables in the test library, and which tables CreateTypeLibrary refuses. The fixture holds a
 * fresh library and the dispatch view of ITestObject for each test. Tests start from these and
 * follow references to the vtable view, the standard IDispatch and IUnknown, the class and the
 * events interface, releasing each as they go so that the library's count reaches zero at the end.
 * Small helpers free the returned strings and turn an implemented-type index into a type.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "orvamail/olert.h"
#include "orvamail/olert/typeinfo.h"
#include "runtime/test_type_library.h"

namespace {

using namespace orvamail::testing;

// The layouts generic clients read, as the platform lays them out on LP64.
static_assert(offsetof(TYPEATTR, lcid) == 16 && offsetof(TYPEATTR, memidConstructor) == 24 &&
              offsetof(TYPEATTR, lpstrSchema) == 32 && offsetof(TYPEATTR, cbSizeInstance) == 40 &&
              offsetof(TYPEATTR, typekind) == 44 && offsetof(TYPEATTR, cFuncs) == 48 &&
              offsetof(TYPEATTR, cImplTypes) == 52 && offsetof(TYPEATTR, cbSizeVft) == 54 &&
              offsetof(TYPEATTR, wTypeFlags) == 58 && offsetof(TYPEATTR, wMajorVerNum) == 60 &&
              offsetof(TYPEATTR, tdescAlias) == 64 && offsetof(TYPEATTR, idldescType) == 80);
// elemdescFunc is 32 bytes, a 16-byte type and a 16-byte parameter description, so wFuncFlags
// follows at 48 + 32 = 80.
static_assert(offsetof(FUNCDESC, lprgelemdescParam) == 16 && offsetof(FUNCDESC, funckind) == 24 &&
              offsetof(FUNCDESC, invkind) == 28 && offsetof(FUNCDESC, callconv) == 32 &&
              offsetof(FUNCDESC, cParams) == 36 && offsetof(FUNCDESC, oVft) == 40 &&
              offsetof(FUNCDESC, elemdescFunc) == 48 && offsetof(FUNCDESC, wFuncFlags) == 80);
// A 16-byte GUID, then two 4-byte fields, so the version numbers begin at 24 without padding.
static_assert(offsetof(TLIBATTR, syskind) == 20 && offsetof(TLIBATTR, wMajorVerNum) == 24 &&
              offsetof(TLIBATTR, wLibFlags) == 28);
// Two 16-bit fields come first, then 4 bytes of padding so that the first pointer is aligned at 8.
static_assert(offsetof(EXCEPINFO, bstrSource) == 8 && offsetof(EXCEPINFO, dwHelpContext) == 32 &&
              offsetof(EXCEPINFO, scode) == 56);

// Takes ownership: the BSTR is freed once copied. Null reads as "<null>", so a string that was not
// returned never passes for an empty one.
std::u16string TakeText(BSTR text) {
  std::u16string result = text != nullptr ? std::u16string(text, SysStringLen(text)) : u"<null>";
  SysFreeString(text);
  return result;
}

// With the default id it gives the name of the type itself, otherwise that of the member.
std::u16string NameOf(ITypeInfo* info, MEMBERID memid = MEMBERID_NIL) {
  BSTR name = nullptr;
  EXPECT_EQ(info->GetDocumentation(memid, &name, nullptr, nullptr, nullptr), S_OK);
  return TakeText(name);
}

// max must not exceed 8, the size of the array. Only the count entries reported as filled are read
// and freed.
std::vector<std::u16string> NamesOf(ITypeInfo* info, MEMBERID memid, UINT max = 8) {
  BSTR names[8] = {};
  UINT count = 99;
  EXPECT_EQ(info->GetNames(memid, names, max, &count), S_OK);
  std::vector<std::u16string> result;
  for (UINT i = 0; i < count; ++i) result.push_back(TakeText(names[i]));
  return result;
}

// Two steps: an index becomes a reference handle, and the handle a type. The caller owns the
// result and must release it; a failed lookup returns null.
ITypeInfo* RefType(ITypeInfo* info, UINT index) {
  HREFTYPE reference = 0;
  EXPECT_EQ(info->GetRefTypeOfImplType(index, &reference), S_OK);
  ITypeInfo* target = nullptr;
  EXPECT_EQ(info->GetRefTypeInfo(reference, &target), S_OK);
  return target;
}

class TypeLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = NewTestLibrary();
    ASSERT_NE(library_, nullptr);
    ASSERT_EQ(library_->GetTypeInfo(0, &dual_), S_OK);
  }
  void TearDown() override {
    // SetUp can stop before dual_ is set, and TearDown still runs then. Any reference a test
    // forgets shows up in the library's count below.
    if (dual_ != nullptr) dual_->Release();
    EXPECT_EQ(library_->Release(), 0u);
  }

  ITypeLib* library_ = nullptr;
  ITypeInfo* dual_ = nullptr;
};

TEST_F(TypeLibraryTest, LibraryAnswersForItsTypes) {
  EXPECT_EQ(library_->GetTypeInfoCount(), 3u);
  TYPEKIND kind{};
  EXPECT_EQ(library_->GetTypeInfoType(0, &kind), S_OK);
  EXPECT_EQ(kind, TKIND_DISPATCH);
  EXPECT_EQ(library_->GetTypeInfoType(2, &kind), S_OK);
  EXPECT_EQ(kind, TKIND_COCLASS);
  // The indexes run from 0 to 2, so 3 is the first one past the end.
  EXPECT_EQ(library_->GetTypeInfoType(3, &kind), TYPE_E_ELEMENTNOTFOUND);

  // A non-null start value shows that a failed lookup clears the pointer instead of leaving it
  // alone.
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(library_->GetTypeInfo(3, &info), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(info, nullptr);
  ASSERT_EQ(library_->GetTypeInfoOfGuid(kTestObjectIid, &info), S_OK);
  // A lookup by GUID gives the same object as one by index, with a further reference to release.
  EXPECT_EQ(info, dual_);
  info->Release();
  // IDispatch is only a base here, not one of the library's own types, so its id is not found.
  EXPECT_EQ(library_->GetTypeInfoOfGuid(IID_IDispatch, &info), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(info, nullptr);

  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library_->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, kTestLibraryId);
  EXPECT_EQ(attr->lcid, 0x409u);
  EXPECT_EQ(attr->syskind, SYS_WIN32);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->wLibFlags, 0);
  library_->ReleaseTLibAttr(attr);

  BSTR name = nullptr, doc = nullptr, file = reinterpret_cast<BSTR>(1);
  DWORD context = 99;
  // Index -1 means the library itself. It has no help file, so the marker in file must be replaced
  // with null.
  ASSERT_EQ(library_->GetDocumentation(-1, &name, &doc, &context, &file), S_OK);
  EXPECT_EQ(TakeText(name), u"TestLib");
  EXPECT_EQ(TakeText(doc), u"Test Library");
  EXPECT_EQ(context, 0u);
  EXPECT_EQ(file, nullptr);
  // Outputs the caller does not want may be null.
  ASSERT_EQ(library_->GetDocumentation(2, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(TakeText(name), u"TestObject");
  EXPECT_EQ(library_->GetDocumentation(3, &name, nullptr, nullptr, nullptr),
            TYPE_E_ELEMENTNOTFOUND);

  ITypeComp* comp = nullptr;
  BOOL found = 0;
  EXPECT_EQ(library_->GetTypeComp(&comp), E_NOTIMPL);
  EXPECT_EQ(library_->IsName(const_cast<LPOLESTR>(u"Text"), 0, &found), E_NOTIMPL);
}

// The walk a generic late-binding client makes over a dual interface.
TEST_F(TypeLibraryTest, DualInterfaceWalk) {
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(dual_->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, kTestObjectIid);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_EQ(attr->cFuncs, kTestObjectMembers);
  EXPECT_EQ(attr->cVars, 0);
  EXPECT_EQ(attr->cImplTypes, 1);
  // In bytes: 20 slots of 8-byte pointers, 160 in all, including the 7 that IDispatch takes.
  EXPECT_EQ(attr->cbSizeVft, kTestObjectSlots * 8);
  // The sum of the three flags in the table: dual 0x40, OLE automation 0x100 and dispatchable
  // 0x1000.
  EXPECT_EQ(attr->wTypeFlags, 0x1140);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  // The types have no locale in the tables; they report the library's.
  EXPECT_EQ(attr->lcid, 0x409u);
  EXPECT_EQ(attr->memidConstructor, MEMBERID_NIL);
  dual_->ReleaseTypeAttr(attr);

  // Dispatch view: a get's [retval] is the member's result.
  FUNCDESC* desc = nullptr;
  ASSERT_EQ(dual_->GetFuncDesc(0, &desc), S_OK);
  EXPECT_EQ(desc->memid, kTextId);
  EXPECT_EQ(desc->funckind, FUNC_DISPATCH);
  EXPECT_EQ(desc->invkind, INVOKE_PROPERTYGET);
  EXPECT_EQ(desc->callconv, CC_STDCALL);
  // The row has one parameter, but it is the [retval]: this view moves it into elemdescFunc as a
  // plain BSTR, leaving none to pass.
  EXPECT_EQ(desc->cParams, 0);
  EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_BSTR);
  dual_->ReleaseFuncDesc(desc);
  ASSERT_EQ(dual_->GetFuncDesc(1, &desc), S_OK);
  EXPECT_EQ(desc->invkind, INVOKE_PROPERTYPUT);
  ASSERT_EQ(desc->cParams, 1);
  EXPECT_EQ(desc->lprgelemdescParam[0].tdesc.vt, VT_BSTR);
  EXPECT_EQ(desc->lprgelemdescParam[0].paramdesc.wParamFlags, PARAMFLAG_FIN);
  // A put has no [retval], so its parameter stays and the result is void.
  EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_VOID);
  dual_->ReleaseFuncDesc(desc);
  EXPECT_EQ(dual_->GetFuncDesc(kTestObjectMembers, &desc), TYPE_E_ELEMENTNOTFOUND);

  // The vtable half: every parameter, HRESULT results, pure virtual slots.
  ITypeInfo* half = RefType(dual_, static_cast<UINT>(-1));
  ASSERT_NE(half, nullptr);
  ASSERT_EQ(half->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  EXPECT_EQ(attr->cFuncs, kTestObjectMembers);
  EXPECT_EQ(attr->cbSizeVft, kTestObjectSlots * 8);
  half->ReleaseTypeAttr(attr);
  ASSERT_EQ(half->GetFuncDesc(0, &desc), S_OK);
  EXPECT_EQ(desc->funckind, FUNC_PUREVIRTUAL);
  // Slot 7, the first after IDispatch's, as a byte offset: 56.
  EXPECT_EQ(desc->oVft, 7 * 8);
  EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_HRESULT);
  ASSERT_EQ(desc->cParams, 1);
  // Here the [retval] stays a parameter, described as a pointer whose target type is BSTR, because
  // this view shows the real C++ signature.
  EXPECT_EQ(desc->lprgelemdescParam[0].tdesc.vt, VT_PTR);
  EXPECT_EQ(desc->lprgelemdescParam[0].tdesc.lptdesc->vt, VT_BSTR);
  EXPECT_EQ(desc->lprgelemdescParam[0].paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
  half->ReleaseFuncDesc(desc);
  // Functions are indexed by table row, not DISPID: row 6 is Join, whose DISPID is 4 and whose
  // slot is 13, so its offset is 104.
  ASSERT_EQ(half->GetFuncDesc(6, &desc), S_OK);
  EXPECT_EQ(desc->memid, kJoinId);
  EXPECT_EQ(desc->cParams, 2);
  EXPECT_EQ(desc->oVft, 13 * 8);
  half->ReleaseFuncDesc(desc);
  HREFTYPE reference = 0;
  // The step between the views is not symmetric: the vtable view has no implemented type at -1,
  // but reference handle -1 leads back to the dispatch view.
  EXPECT_EQ(half->GetRefTypeOfImplType(static_cast<UINT>(-1), &reference), TYPE_E_ELEMENTNOTFOUND);
  ITypeInfo* back = nullptr;
  ASSERT_EQ(half->GetRefTypeInfo(static_cast<HREFTYPE>(-1), &back), S_OK);
  EXPECT_EQ(back, dual_);
  back->Release();
  EXPECT_EQ(NameOf(half), u"ITestObject");

  // Both views derive from the standard IDispatch.
  for (ITypeInfo* view : {dual_, half}) {
    ITypeInfo* base = RefType(view, 0);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(NameOf(base), u"IDispatch");
    base->Release();
  }
  half->Release();

  // The get and put of Text share a DISPID; the names come from the get, whose [retval] is called
  // Value. Limit has only a put, whose value has no name.
  EXPECT_EQ(NamesOf(dual_, kTextId), (std::vector<std::u16string>{u"Text", u"Value"}));
  EXPECT_EQ(NamesOf(dual_, kLimitId), (std::vector<std::u16string>{u"Limit"}));
  EXPECT_EQ(NamesOf(dual_, kJoinId), (std::vector<std::u16string>{u"Join", u"First", u"Second"}));
  // Join has three names, but a limit of 2 cuts the list short without an error.
  EXPECT_EQ(NamesOf(dual_, kJoinId, 2), (std::vector<std::u16string>{u"Join", u"First"}));
  BSTR names[2];
  UINT count = 0;
  EXPECT_EQ(dual_->GetNames(13, names, 2, &count), TYPE_E_ELEMENTNOTFOUND);

  BSTR name = nullptr, doc = nullptr;
  ASSERT_EQ(dual_->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(TakeText(name), u"ITestObject");
  EXPECT_EQ(TakeText(doc), u"Test object interface");
  EXPECT_EQ(dual_->GetDocumentation(MEMBERID_NIL, nullptr, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(NameOf(dual_, kJoinId), u"Join");
  EXPECT_EQ(dual_->GetDocumentation(13, &name, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);

  INT flags = -1;
  EXPECT_EQ(dual_->GetImplTypeFlags(0, &flags), S_OK);
  EXPECT_EQ(flags, 0);
  // A dual interface has one ordinary base, at index 0; the partner at -1 is not counted in
  // cImplTypes.
  EXPECT_EQ(dual_->GetRefTypeOfImplType(1, &reference), TYPE_E_ELEMENTNOTFOUND);

  ITypeLib* containing = nullptr;
  UINT index = 99;
  ASSERT_EQ(dual_->GetContainingTypeLib(&containing, &index), S_OK);
  // The same library object comes back with a reference added, so it must be released for TearDown
  // to see zero.
  EXPECT_EQ(containing, library_);
  EXPECT_EQ(index, 0u);
  containing->Release();
  EXPECT_EQ(dual_->GetContainingTypeLib(nullptr, nullptr), S_OK);
}

TEST_F(TypeLibraryTest, StandardDispatchBase) {
  ITypeInfo* dispatch = RefType(dual_, 0);
  ASSERT_NE(dispatch, nullptr);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(dispatch->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, IID_IDispatch);
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  EXPECT_EQ(attr->cFuncs, 4);
  // cFuncs counts only IDispatch's own 4 methods, while the vtable size also covers the 3
  // inherited from IUnknown: 7 * 8 = 56.
  EXPECT_EQ(attr->cbSizeVft, 7 * 8);
  EXPECT_EQ(attr->cImplTypes, 1);
  dispatch->ReleaseTypeAttr(attr);
  FUNCDESC* desc = nullptr;
  ASSERT_EQ(dispatch->GetFuncDesc(3, &desc), S_OK);
  // Function 3 is Invoke, the last of the seven slots, at offset 48.
  EXPECT_EQ(desc->oVft, 6 * 8);
  EXPECT_EQ(desc->cParams, 8);
  EXPECT_EQ(desc->wFuncFlags, FUNCFLAG_FRESTRICTED);
  dispatch->ReleaseFuncDesc(desc);
  EXPECT_EQ(NamesOf(dispatch, 0x60010000),
            (std::vector<std::u16string>{u"GetTypeInfoCount", u"pctinfo"}));

  ITypeInfo* unknown = RefType(dispatch, 0);
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(NameOf(unknown), u"IUnknown");
  ASSERT_EQ(unknown->GetFuncDesc(1, &desc), S_OK);
  // AddRef returns the count, a ULONG, so its result is VT_UI4 and not an HRESULT.
  EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_UI4);  // AddRef
  unknown->ReleaseFuncDesc(desc);
  unknown->Release();

  ITypeLib* standard = nullptr;
  // The base belongs to a library of its own, stdole, and not to the test library; the reference
  // obtained here is separate from library_ and is released below.
  ASSERT_EQ(dispatch->GetContainingTypeLib(&standard, nullptr), S_OK);
  TLIBATTR* lib = nullptr;
  ASSERT_EQ(standard->GetLibAttr(&lib), S_OK);
  EXPECT_EQ(lib->guid, (GUID{0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}));
  EXPECT_EQ(lib->wMajorVerNum, 2);
  standard->ReleaseTLibAttr(lib);
  BSTR name = nullptr;
  standard->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
  EXPECT_EQ(TakeText(name), u"stdole");
  standard->Release();
  dispatch->Release();
}

TEST_F(TypeLibraryTest, ClassAndDispinterface) {
  ITypeInfo* klass = nullptr;
  ASSERT_EQ(library_->GetTypeInfoOfGuid(kTestClassId, &klass), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(klass->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  EXPECT_EQ(attr->cImplTypes, 2);
  // A class lists interfaces and has no functions of its own.
  EXPECT_EQ(attr->cFuncs, 0);
  EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FCANCREATE);
  klass->ReleaseTypeAttr(attr);
  INT flags = 0;
  EXPECT_EQ(klass->GetImplTypeFlags(0, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
  EXPECT_EQ(klass->GetImplTypeFlags(1, &flags), S_OK);
  // FSOURCE marks the events interface as one the class calls rather than implements. Both entries
  // are defaults, one for each direction.
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
  EXPECT_EQ(klass->GetImplTypeFlags(2, &flags), TYPE_E_ELEMENTNOTFOUND);

  ITypeInfo* interface = RefType(klass, 0);
  EXPECT_EQ(interface, dual_);  // the dispatch view, as GetTypeInfo gives it
  interface->Release();

  ITypeInfo* events = RefType(klass, 1);
  ASSERT_NE(events, nullptr);
  ASSERT_EQ(events->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FDISPATCHABLE);
  events->ReleaseTypeAttr(attr);
  HREFTYPE reference = 0;
  // ITestEvents is a plain dispinterface without the dual flag, so it has no vtable view for -1 to
  // reach.
  EXPECT_EQ(events->GetRefTypeOfImplType(static_cast<UINT>(-1), &reference),
            TYPE_E_ELEMENTNOTFOUND);
  ITypeInfo* none = reinterpret_cast<ITypeInfo*>(1);
  // A handle that names no type fails and clears the marker pointer.
  EXPECT_EQ(events->GetRefTypeInfo(static_cast<HREFTYPE>(-2), &none), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(none, nullptr);
  events->Release();
  klass->Release();
}

TEST_F(TypeLibraryTest, OtherSlotsAreNotImplemented) {
  ITypeComp* comp = nullptr;
  VARDESC* var = nullptr;
  void* pointer = nullptr;
  BSTR text = nullptr;
  EXPECT_EQ(dual_->GetTypeComp(&comp), E_NOTIMPL);
  EXPECT_EQ(dual_->GetVarDesc(0, &var), E_NOTIMPL);
  EXPECT_EQ(dual_->GetDllEntry(kTextId, INVOKE_FUNC, &text, &text, nullptr), E_NOTIMPL);
  EXPECT_EQ(dual_->AddressOfMember(kTextId, INVOKE_FUNC, &pointer), E_NOTIMPL);
  EXPECT_EQ(dual_->CreateInstance(nullptr, IID_IUnknown, &pointer), E_NOTIMPL);
  EXPECT_EQ(dual_->GetMops(kTextId, &text), E_NOTIMPL);
  void* other = reinterpret_cast<void*>(1);
  // Type information describes IDispatch but does not offer it: the query is refused and the
  // output set to null.
  EXPECT_EQ(dual_->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

// Each case has a single flaw in an otherwise valid one-type library, so a refusal can only come
// from that flaw.
TEST(CreateTypeLibraryTest, RefusesInconsistentTables) {
  using olert::FunctionDescription;
  using olert::ParamDescription;
  using olert::TypeDescription;
  // The [retval] must be the last parameter, but another follows it.
  static constexpr ParamDescription kRetvalFirst[] = {
      {u"Value", VT_BSTR, true, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL},
      {u"Other", VT_BSTR, false, PARAMFLAG_FIN}};
  // The [retval] is not a pointer, so the method would have nowhere to write its result.
  static constexpr ParamDescription kRetvalByValue[] = {
      {u"Value", VT_BSTR, false, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL}};
  static constexpr FunctionDescription kBadRetval[] = {{1, INVOKE_FUNC, u"F", 7, kRetvalFirst, 2}};
  static constexpr FunctionDescription kByValue[] = {{1, INVOKE_FUNC, u"F", 7, kRetvalByValue, 1}};
  // The interface declares 8 slots, numbered 0 to 7, so slot 8 lies past the end of the vtable;
  // kFine uses 7, the last valid one.
  static constexpr FunctionDescription kPastVtable[] = {{1, INVOKE_FUNC, u"F", 8, nullptr, 0}};
  static constexpr FunctionDescription kFine[] = {{1, INVOKE_FUNC, u"F", 7, nullptr, 0}};
  // The library has one type, at index 0, so a base at index 5 does not exist.
  static constexpr olert::ImplementedType kMissingBase[] = {{5, 0}};
  // Always declares one function and one base, so passing null for functions makes the count
  // contradict the table.
  const auto dual = [](const FunctionDescription* functions,
                       const olert::ImplementedType* implemented) {
    return TypeDescription{u"I",
                           nullptr,
                           kTestObjectIid,
                           TKIND_DISPATCH,
                           TYPEFLAG_FDUAL,
                           1,
                           0,
                           functions,
                           1,
                           implemented,
                           1,
                           8};
  };
  static constexpr olert::ImplementedType kBase[] = {{olert::kIDispatchType, 0}};
  const TypeDescription kCases[] = {dual(kBadRetval, kBase), dual(kByValue, kBase),
                                    dual(kPastVtable, kBase), dual(nullptr, kBase),
                                    dual(kFine, kMissingBase)};
  for (const TypeDescription& type : kCases) {
    const olert::TypeLibraryDescription library{u"L", nullptr, kTestLibraryId, 0, SYS_WIN32, 1,
                                                0,    0,       &type,          1};
    // Starts non-null so the check below proves that a refusal clears the output.
    ITypeLib* created = reinterpret_cast<ITypeLib*>(1);
    EXPECT_EQ(olert::CreateTypeLibrary(library, &created), E_INVALIDARG);
    EXPECT_EQ(created, nullptr);
  }
}

}  // namespace
