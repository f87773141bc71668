// The type information walked the way a generic late-binding client walks
// it: from the object's IDispatch and IProvideClassInfo to every member, the
// vtable half of the dual interface and the containing library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/server.h"

namespace orvamail::automation {
namespace {

using orvamail::testing::Bstr;
using orvamail::testing::LoadedServer;

// Decides how many vtable slots a member takes: two for kReadWrite, one for the others.
enum class Shape { kReadWrite, kReadOnly, kMethod };

struct Member {
  const char16_t* name;
  // Not in step with the vtable: SMTPFROM comes first with 7 and EmailFile third with 1. Rows must
  // therefore be ordered by slot, never sorted by this number.
  DISPID dispid;
  Shape shape;
  VARTYPE vt;                                   // a property's type
  std::vector<std::u16string> parameters = {};  // a method's BSTR parameters
};

// ISendMail as clients see it, in vtable order.
const Member kMembers[] = {
    {u"SMTPFROM", 7, Shape::kReadWrite, VT_BSTR},
    {u"SMTPTO", 8, Shape::kReadWrite, VT_BSTR},
    {u"EmailFile", 1, Shape::kReadWrite, VT_BSTR},
    {u"CreateMailFileOnly", 2, Shape::kReadWrite, VT_BOOL},
    {u"Log", 3, Shape::kReadWrite, VT_BOOL},
    {u"Priority", 4, Shape::kReadWrite, VT_INT},
    {u"AuthUser", 5, Shape::kReadWrite, VT_BSTR},
    {u"AuthPass", 6, Shape::kReadWrite, VT_BSTR},
    {u"HostName", 9, Shape::kReadWrite, VT_BSTR},
    {u"DeleteMailFile", 10, Shape::kReadWrite, VT_BOOL},
    {u"AddRecipients", 11, Shape::kMethod, VT_EMPTY, {u"Recipient"}},
    {u"SpoolDir", 12, Shape::kReadWrite, VT_BSTR},
    {u"RFC822Attachment", 14, Shape::kReadWrite, VT_BSTR},
    {u"Body", 15, Shape::kReadWrite, VT_BSTR},
    {u"HTML", 16, Shape::kReadWrite, VT_BSTR},
    {u"WordWrap", 17, Shape::kReadWrite, VT_I4},
    {u"MX", 18, Shape::kReadWrite, VT_BSTR},
    {u"FailTo", 19, Shape::kReadWrite, VT_BSTR},
    {u"WarnTo", 20, Shape::kReadWrite, VT_BSTR},
    {u"SaveCopy", 21, Shape::kReadWrite, VT_BOOL},
    {u"SaveDir", 22, Shape::kReadWrite, VT_BSTR},
    {u"SetToken", 23, Shape::kMethod, VT_EMPTY, {u"Token", u"Value"}},
    {u"SetHeader", 24, Shape::kMethod, VT_EMPTY, {u"Header", u"Value"}},
    {u"SendMail", 25, Shape::kMethod, VT_EMPTY},
    {u"Result", 26, Shape::kReadOnly, VT_I4},
    {u"ResultString", 27, Shape::kReadOnly, VT_BSTR},
    {u"AddAttachment", 28, Shape::kMethod, VT_EMPTY, {u"FileName", u"ContentType"}},
    {u"StoredFileName", 30, Shape::kReadOnly, VT_BSTR},
    {u"StoredMessageSize", 31, Shape::kReadOnly, VT_I4},
    {u"SavedFileName", 32, Shape::kReadOnly, VT_BSTR},
};

// One accessor as its FUNCDESC describes it.
struct Accessor {
  // Points into kMembers, which lives as long as the program, so the list can be returned freely.
  const Member* member;
  INVOKEKIND kind;
  SHORT slot;
};

// Unfolds the members into one entry per function, a property's get directly before its put. The
// 20 read-write properties give 40 entries, the 5 read-only ones and the 5 methods give 10, so
// there are 50.
std::vector<Accessor> Accessors() {
  std::vector<Accessor> accessors;
  // The first seven slots, 0 to 6, belong to IUnknown (three) and IDispatch (four). SMTPFROM thus
  // gets 7 and 8, SMTPTO 9 and 10, and AddRecipients, after ten read-write properties, 27.
  SHORT slot = 7;
  for (const Member& m : kMembers) {
    if (m.shape == Shape::kMethod) {
      accessors.push_back({&m, INVOKE_FUNC, slot++});
      continue;
    }
    accessors.push_back({&m, INVOKE_PROPERTYGET, slot++});
    if (m.shape == Shape::kReadWrite) accessors.push_back({&m, INVOKE_PROPERTYPUT, slot++});
  }
  return accessors;
}

// Cuts each UTF-16 unit down to one char, which is right for the plain ASCII member names it is
// used on in trace messages.
std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

// The starting values are ones that no test expects, so a help context of 0 and an absent help
// file show that the call really wrote its results.
struct Documentation {
  std::u16string name, doc;
  DWORD help_context = 99;
  bool help_file = true;
};

Documentation DocumentationOf(ITypeInfo* info, MEMBERID memid) {
  Bstr name, doc, help_file;
  Documentation d;
  EXPECT_EQ(info->GetDocumentation(memid, name.out(), doc.out(), &d.help_context, help_file.out()),
            S_OK);
  d.name = name.text();
  d.doc = doc.text();
  // Compares the pointer and not the text, because an absent help file has to be a null BSTR and
  // not an empty string.
  d.help_file = help_file.get() != nullptr;
  return d;
}

class TypeInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    object_ = server_.CreateSendMail();
    ASSERT_NE(object_, nullptr);
    ASSERT_EQ(object_->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info_), S_OK);
  }
  // Both references have to go before the unload check, since type information that is still held
  // keeps the server loaded. Either pointer may be null, after a failed SetUp or in a test that
  // released it itself.
  void TearDown() override {
    if (info_ != nullptr) info_->Release();
    if (object_ != nullptr) object_->Release();
    EXPECT_EQ(server_.CanUnloadNow(), S_OK);
  }

  LoadedServer server_;
  ISendMail* object_ = nullptr;
  ITypeInfo* info_ = nullptr;
};

TEST_F(TypeInfoTest, DispatchViewOfISendMail) {
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info_->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, IID_ISendMail);
  EXPECT_EQ(attr->lcid, 0x409u);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  // Counts accessors and not members: a read-write property adds two functions.
  EXPECT_EQ(attr->cFuncs, 50);
  EXPECT_EQ(attr->cVars, 0);
  EXPECT_EQ(attr->cImplTypes, 1);
  // The 50 functions of the interface plus the seven slots inherited from IUnknown and IDispatch.
  EXPECT_EQ(attr->cbSizeVft, 57 * sizeof(void*));
  EXPECT_EQ(attr->wTypeFlags, 0x1140);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  info_->ReleaseTypeAttr(attr);

  const Documentation d = DocumentationOf(info_, MEMBERID_NIL);
  EXPECT_EQ(d.name, u"ISendMail");
  EXPECT_EQ(d.doc, u"Dispatch interface for SendMail Object");
  EXPECT_EQ(d.help_context, 0u);
  EXPECT_FALSE(d.help_file);

  // The single implemented type is the base interface. It is reached in two steps: the index gives
  // a reference handle, and the handle gives the type information.
  HREFTYPE base = 0;
  ITypeInfo* dispatch = nullptr;
  ASSERT_EQ(info_->GetRefTypeOfImplType(0, &base), S_OK);
  ASSERT_EQ(info_->GetRefTypeInfo(base, &dispatch), S_OK);
  EXPECT_EQ(DocumentationOf(dispatch, MEMBERID_NIL).name, u"IDispatch");
  dispatch->Release();
}

TEST_F(TypeInfoTest, EveryMemberAsTheDispatchViewDescribesIt) {
  const std::vector<Accessor> accessors = Accessors();
  // Checks the test's own table first; with a wrong row count every index below would be compared
  // with the wrong function.
  ASSERT_EQ(accessors.size(), 50u);
  for (UINT i = 0; i < accessors.size(); ++i) {
    // The function index follows vtable order, so index 0 is the get of SMTPFROM and index 1 its
    // put, although both share dispid 7.
    const Accessor& a = accessors[i];
    SCOPED_TRACE(Narrow(a.member->name) + " " + std::to_string(a.kind));
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(info_->GetFuncDesc(i, &desc), S_OK);
    EXPECT_EQ(desc->memid, a.member->dispid);
    EXPECT_EQ(desc->invkind, a.kind);
    EXPECT_EQ(desc->funckind, FUNC_DISPATCH);
    EXPECT_EQ(desc->wFuncFlags, 0);
    switch (a.kind) {
      case INVOKE_PROPERTYGET:  // the [retval] parameter is the result
        EXPECT_EQ(desc->cParams, 0);
        EXPECT_EQ(desc->elemdescFunc.tdesc.vt, a.member->vt);
        break;
      case INVOKE_PROPERTYPUT:
        // Has to be fatal, since the next lines read the first parameter.
        ASSERT_EQ(desc->cParams, 1);
        EXPECT_EQ(desc->lprgelemdescParam[0].tdesc.vt, a.member->vt);
        EXPECT_EQ(desc->lprgelemdescParam[0].paramdesc.wParamFlags, PARAMFLAG_FIN);
        break;
      default:
        ASSERT_EQ(desc->cParams, static_cast<SHORT>(a.member->parameters.size()));
        for (SHORT p = 0; p < desc->cParams; ++p) {
          EXPECT_EQ(desc->lprgelemdescParam[p].tdesc.vt, VT_BSTR);
          EXPECT_EQ(desc->lprgelemdescParam[p].paramdesc.wParamFlags, PARAMFLAG_FIN);
        }
        break;
    }
    info_->ReleaseFuncDesc(desc);
  }
  FUNCDESC* none = nullptr;
  // Indexes run from 0 to 49, so 50 is the first one past the end.
  EXPECT_EQ(info_->GetFuncDesc(50, &none), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(TypeInfoTest, NamesAndDocumentationOfEveryMember) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(Narrow(m.name));
    BSTR names[4] = {};
    UINT count = 0;
    // The member's name comes first and its parameters follow. Four places are enough, as the
    // longest answer is three names: SetToken, Token, Value.
    ASSERT_EQ(info_->GetNames(m.dispid, names, 4, &count), S_OK);
    std::vector<std::u16string> got;
    for (UINT i = 0; i < count; ++i) {
      // The length comes from the BSTR itself and not from a terminator. The caller owns each
      // returned string, so it is freed as soon as it has been copied.
      got.emplace_back(names[i], SysStringLen(names[i]));
      SysFreeString(names[i]);
    }
    std::vector<std::u16string> expected = {m.name};
    if (m.shape == Shape::kMethod) {
      expected.insert(expected.end(), m.parameters.begin(), m.parameters.end());
    } else {
      expected.push_back(u"Value");  // the get accessor's only parameter
    }
    EXPECT_EQ(got, expected);

    const Documentation d = DocumentationOf(info_, m.dispid);
    EXPECT_EQ(d.name, m.name);
    EXPECT_EQ(d.doc, u"");
    EXPECT_EQ(d.help_context, 0u);
  }
  BSTR name = nullptr;
  // Starts at a value other than 0, so the check below shows that a failed call resets the count.
  UINT count = 5;
  // The two gaps in the numbering: 13 lies between SpoolDir and RFC822Attachment, 29 between
  // AddAttachment and StoredFileName.
  for (const DISPID unassigned : {13, 29}) {
    EXPECT_EQ(info_->GetNames(unassigned, &name, 1, &count), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(count, 0u);
  }
}

TEST_F(TypeInfoTest, VtableHalfListsTheSlots) {
  HREFTYPE half = 0;
  // Index -1 is not a base interface: on a dual interface it asks for the other half, here the
  // vtable view behind the dispatch view. Both halves carry the same GUID and the same function
  // count.
  ASSERT_EQ(info_->GetRefTypeOfImplType(static_cast<UINT>(-1), &half), S_OK);
  ITypeInfo* vtable = nullptr;
  ASSERT_EQ(info_->GetRefTypeInfo(half, &vtable), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(vtable->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  EXPECT_EQ(attr->guid, IID_ISendMail);
  EXPECT_EQ(attr->cFuncs, 50);
  EXPECT_EQ(attr->cbSizeVft, 57 * sizeof(void*));
  vtable->ReleaseTypeAttr(attr);

  const std::vector<Accessor> accessors = Accessors();
  for (UINT i = 0; i < accessors.size(); ++i) {
    const Accessor& a = accessors[i];
    SCOPED_TRACE(Narrow(a.member->name) + " " + std::to_string(a.kind));
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(vtable->GetFuncDesc(i, &desc), S_OK);
    EXPECT_EQ(desc->funckind, FUNC_PUREVIRTUAL);
    EXPECT_EQ(desc->callconv, CC_STDCALL);
    // The offset is in bytes: with pointers of 8 bytes, slot 7 lies at 56.
    EXPECT_EQ(desc->oVft, a.slot * static_cast<SHORT>(sizeof(void*)));
    EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_HRESULT);
    // This half shows the real signature. The function returns an HRESULT and the value goes out
    // through a pointer, so Priority's get has one parameter, a pointer to VT_INT, where the
    // dispatch view shows no parameter and a VT_INT result.
    if (a.kind == INVOKE_PROPERTYGET) {
      ASSERT_EQ(desc->cParams, 1);
      const ELEMDESC& value = desc->lprgelemdescParam[0];
      EXPECT_EQ(value.tdesc.vt, VT_PTR);
      EXPECT_EQ(value.tdesc.lptdesc->vt, a.member->vt);
      EXPECT_EQ(value.paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
    }
    vtable->ReleaseFuncDesc(desc);
  }
  HREFTYPE none = 0;
  // The way leads in one direction only: the vtable half does not offer the dispatch half under
  // -1.
  EXPECT_EQ(vtable->GetRefTypeOfImplType(static_cast<UINT>(-1), &none), TYPE_E_ELEMENTNOTFOUND);
  vtable->Release();
}

TEST_F(TypeInfoTest, ContainingLibrary) {
  ITypeLib* library = nullptr;
  // Starts at a number that is no valid index, so the 0 below must have been written by the call.
  UINT index = 9;
  ASSERT_EQ(info_->GetContainingTypeLib(&library, &index), S_OK);
  EXPECT_EQ(index, 0u);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, LIBID_OrvaMail);
  EXPECT_EQ(attr->lcid, 0x409u);
  EXPECT_EQ(attr->syskind, SYS_WIN32);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->wLibFlags, 0);
  library->ReleaseTLibAttr(attr);

  Bstr name, doc;
  DWORD help_context = 9;
  // Index -1 asks for the library's own documentation and not that of one of its types. The help
  // file is not wanted, so its pointer is null.
  EXPECT_EQ(library->GetDocumentation(-1, name.out(), doc.out(), &help_context, nullptr), S_OK);
  EXPECT_EQ(name.text(), u"OrvaMail");
  EXPECT_EQ(doc.text(), u"OrvaMail Library");
  EXPECT_EQ(help_context, 0u);

  // The rows stand in the library's index order, with the index used for kind and documentation.
  const struct {
    const char16_t* name;
    const char16_t* doc;
    TYPEKIND kind;
    const GUID* guid;
    WORD flags;
  } kTypes[] = {
      {u"ISendMail", u"Dispatch interface for SendMail Object", TKIND_DISPATCH, &IID_ISendMail,
       0x1140},
      {u"ISendMailEvents", u"Events interface for SendMail Object", TKIND_DISPATCH,
       &DIID_ISendMailEvents, 0x1000},
      {u"SendMail", u"SendMail Object", TKIND_COCLASS, &CLSID_SendMail, 0x2},
  };
  ASSERT_EQ(library->GetTypeInfoCount(), 3u);
  for (UINT i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // TKIND_MAX is the end marker of the enumeration and no real kind, so a call that wrote
    // nothing would not match a row.
    TYPEKIND kind = TKIND_MAX;
    EXPECT_EQ(library->GetTypeInfoType(i, &kind), S_OK);
    EXPECT_EQ(kind, kTypes[i].kind);
    EXPECT_EQ(
        library->GetDocumentation(static_cast<INT>(i), name.out(), doc.out(), nullptr, nullptr),
        S_OK);
    EXPECT_EQ(name.text(), kTypes[i].name);
    EXPECT_EQ(doc.text(), kTypes[i].doc);
    ITypeInfo* type = nullptr;
    // The type is fetched by GUID here and by index above. Comparing both with the same row shows
    // that the two ways lead to the same type.
    ASSERT_EQ(library->GetTypeInfoOfGuid(*kTypes[i].guid, &type), S_OK);
    TYPEATTR* type_attr = nullptr;
    ASSERT_EQ(type->GetTypeAttr(&type_attr), S_OK);
    EXPECT_EQ(type_attr->wTypeFlags, kTypes[i].flags);
    EXPECT_EQ(type_attr->typekind, kTypes[i].kind);
    type->ReleaseTypeAttr(type_attr);
    type->Release();
  }
  library->Release();
}

TEST_F(TypeInfoTest, EventsInterfaceHasNoMembers) {
  ITypeLib* library = nullptr;
  ASSERT_EQ(info_->GetContainingTypeLib(&library, nullptr), S_OK);
  ITypeInfo* events = nullptr;
  ASSERT_EQ(library->GetTypeInfoOfGuid(DIID_ISendMailEvents, &events), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(events->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->cFuncs, 0);
  EXPECT_EQ(attr->cImplTypes, 1);
  events->ReleaseTypeAttr(attr);
  HREFTYPE half = 0;
  // The events interface is not dual, so there is no vtable half to find under -1. Its one
  // implemented type counted above is its base.
  EXPECT_EQ(events->GetRefTypeOfImplType(static_cast<UINT>(-1), &half), TYPE_E_ELEMENTNOTFOUND);
  events->Release();
  library->Release();
}

TEST_F(TypeInfoTest, ClassInformationNamesBothInterfaces) {
  IProvideClassInfo* provide = nullptr;
  ASSERT_EQ(object_->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&provide)),
            S_OK);
  ITypeInfo* class_info = nullptr;
  ASSERT_EQ(provide->GetClassInfo(&class_info), S_OK);
  // class_info holds a reference of its own, so the interface that supplied it can go at once.
  provide->Release();
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(class_info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, CLSID_SendMail);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FCANCREATE);
  EXPECT_EQ(attr->cImplTypes, 2);
  class_info->ReleaseTypeAttr(attr);
  EXPECT_EQ(DocumentationOf(class_info, MEMBERID_NIL).doc, u"SendMail Object");

  // Both entries carry the default flag without conflict: ISendMail is the default among the
  // interfaces the object implements, and ISendMailEvents the default among those it calls, which
  // the source flag marks.
  const struct {
    INT flags;
    const IID* iid;
  } kImplemented[] = {{IMPLTYPEFLAG_FDEFAULT, &IID_ISendMail},
                      {IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE, &DIID_ISendMailEvents}};
  for (UINT i = 0; i < 2; ++i) {
    INT flags = 0;
    EXPECT_EQ(class_info->GetImplTypeFlags(i, &flags), S_OK);
    EXPECT_EQ(flags, kImplemented[i].flags);
    HREFTYPE reference = 0;
    ITypeInfo* implemented = nullptr;
    ASSERT_EQ(class_info->GetRefTypeOfImplType(i, &reference), S_OK);
    ASSERT_EQ(class_info->GetRefTypeInfo(reference, &implemented), S_OK);
    TYPEATTR* implemented_attr = nullptr;
    ASSERT_EQ(implemented->GetTypeAttr(&implemented_attr), S_OK);
    EXPECT_EQ(implemented_attr->guid, *kImplemented[i].iid);
    implemented->ReleaseTypeAttr(implemented_attr);
    implemented->Release();
  }
  class_info->Release();
}

TEST_F(TypeInfoTest, HeldTypeInformationKeepsTheLibraryLoaded) {
  object_->Release();
  // Set to null so that TearDown does not release it again; the same goes for info_ below.
  object_ = nullptr;
  // No object exists any more, yet the client's type information still points into the library, so
  // unloading has to be refused.
  EXPECT_EQ(server_.CanUnloadNow(), S_FALSE);
  ITypeLib* library = nullptr;
  // The library is fetched before info_ is given up, since info_ is the only way left to reach it.
  ASSERT_EQ(info_->GetContainingTypeLib(&library, nullptr), S_OK);
  info_->Release();
  info_ = nullptr;
  // Now the type library alone is held, and it counts just as its types do. After its release
  // TearDown expects S_OK, which shows that the refusal ends with the last reference.
  EXPECT_EQ(server_.CanUnloadNow(), S_FALSE);
  library->Release();
}

}  // namespace
}  // namespace orvamail::automation
