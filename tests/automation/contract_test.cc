// ISendMail is stated once, in the client header; this test holds the other
// statements to it slot by slot: the C++ class against the C vtable struct,
// the type library OrvaMail.so serves against both, and the IDL the Windows
// build compiles against that type library.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "support/server.h"

namespace orvamail::automation {
namespace {

using orvamail::testing::Bstr;
using orvamail::testing::LoadedServer;

// The common form in which the header, the type library and the IDL are compared: a base type and
// whether one pointer level sits on top of it.
struct Param {
  VARTYPE vt;
  bool pointer;
  bool operator==(const Param&) const = default;
};

// Lets gtest print readable differences: a BSTR shows as 8 and a BSTR* as 8*.
std::ostream& operator<<(std::ostream& out, const Param& p) {
  return out << p.vt << (p.pointer ? "*" : "");
}

// INT and LONG are one C type, so the header says VT_I4 for both; the IDL
// tells them apart.
template <typename T>
VARTYPE VarTypeOf() {
  if constexpr (std::is_same_v<T, BSTR>) return VT_BSTR;
  if constexpr (std::is_same_v<T, VARIANT_BOOL>) return VT_BOOL;
  if constexpr (std::is_same_v<T, LONG>) return VT_I4;
  // Marks a type this test has no mapping for; a new parameter type in the header needs a line
  // above.
  return VT_EMPTY;
}
template <typename T>
Param ParamOf() {
  // BSTR is itself a pointer type, so it must be tested first, or it would be taken for a pointer
  // to a character. BSTR* fails this test, loses one level in the next and becomes VT_BSTR with
  // pointer set.
  if constexpr (std::is_same_v<T, BSTR>) return {VT_BSTR, false};
  if constexpr (std::is_pointer_v<T>) return {VarTypeOf<std::remove_pointer_t<T>>(), true};
  return {VarTypeOf<T>(), false};
}

// Only the type of the argument is used: the parameter pack is deduced from the member pointer, so
// get_ResultString(BSTR*) yields a single entry, VT_BSTR with pointer set.
template <typename... P>
std::vector<Param> ParamsOf(HRESULT (STDMETHODCALLTYPE ISendMail::*)(P...)) {
  return {ParamOf<P>()...};
}

// The slot a virtual member function occupies, read from its member pointer
// as the Itanium C++ ABI lays it out: one more than the vtable offset in
// bytes. gcc and clang follow that ABI on the systems the tests run on.
template <typename Member>
int VirtualSlotOf(Member member) {
  // A member function pointer is two words under that ABI; the assertion below stops the build
  // where the size differs.
  struct {
    std::uintptr_t pointer;
    std::ptrdiff_t adjustment;
  } raw;
  static_assert(sizeof(member) == sizeof(raw));
  std::memcpy(&raw, &member, sizeof raw);
  // With 8-byte pointers, slot 6 lies at byte offset 48 and is stored as 49, so (49 - 1) / 8 gives
  // 6 again.
  return static_cast<int>((raw.pointer - 1) / sizeof(void*));
}

// The C vtable field has the C++ member's signature with `This` in front.
template <typename Field, typename Member>
struct SameSignature : std::false_type {};
// This specialization matches only if one pack P fits both signatures. A difference in one
// parameter falls back to the false case above.
template <typename... P>
struct SameSignature<HRESULT(STDMETHODCALLTYPE*)(ISendMail*, P...),
                     HRESULT (STDMETHODCALLTYPE ISendMail::*)(P...)> : std::true_type {};

// Every member of ISendMailVtbl after IDispatch's, in the header's order.
#define ISENDMAIL_MEMBERS(X) \
  X(get_SMTPFROM)            \
  X(put_SMTPFROM)            \
  X(get_SMTPTO)              \
  X(put_SMTPTO)              \
  X(get_EmailFile)           \
  X(put_EmailFile)           \
  X(get_CreateMailFileOnly)  \
  X(put_CreateMailFileOnly)  \
  X(get_Log)                 \
  X(put_Log)                 \
  X(get_Priority)            \
  X(put_Priority)            \
  X(get_AuthUser)            \
  X(put_AuthUser)            \
  X(get_AuthPass)            \
  X(put_AuthPass)            \
  X(get_HostName)            \
  X(put_HostName)            \
  X(get_DeleteMailFile)      \
  X(put_DeleteMailFile)      \
  X(AddRecipients)           \
  X(get_SpoolDir)            \
  X(put_SpoolDir)            \
  X(get_RFC822Attachment)    \
  X(put_RFC822Attachment)    \
  X(get_Body)                \
  X(put_Body)                \
  X(get_HTML)                \
  X(put_HTML)                \
  X(get_WordWrap)            \
  X(put_WordWrap)            \
  X(get_MX)                  \
  X(put_MX)                  \
  X(get_FailTo)              \
  X(put_FailTo)              \
  X(get_WarnTo)              \
  X(put_WarnTo)              \
  X(get_SaveCopy)            \
  X(put_SaveCopy)            \
  X(get_SaveDir)             \
  X(put_SaveDir)             \
  X(SetToken)                \
  X(SetHeader)               \
  X(SendMail)                \
  X(get_Result)              \
  X(get_ResultString)        \
  X(AddAttachment)           \
  X(get_StoredFileName)      \
  X(get_StoredMessageSize)   \
  X(get_SavedFileName)

// Checked while compiling, with the member's name as the error text, so a mismatch stops the build
// before a test can run.
#define CHECK_SIGNATURE(name)                                                                    \
  static_assert(SameSignature<decltype(ISendMailVtbl::name), decltype(&ISendMail::name)>::value, \
                #name);
ISENDMAIL_MEMBERS(CHECK_SIGNATURE)

struct HeaderMember {
  std::string name;  // get_X, put_X or the method's name
  // The two slots come from independent sources, the field's place in the C struct and the C++
  // member pointer, which is what makes comparing them worthwhile.
  int c_slot, cxx_slot;
  std::vector<Param> params;
};

// The trailing comma lets the expansions of the member list stand side by side as one initializer
// list.
#define HEADER_MEMBER(name)                                               \
  HeaderMember{#name, VTABLE_SLOT(name), VirtualSlotOf(&ISendMail::name), \
               ParamsOf(&ISendMail::name)},

const std::vector<HeaderMember>& HeaderMembers() {
  static const std::vector<HeaderMember> members = {ISENDMAIL_MEMBERS(HEADER_MEMBER)};
  return members;
}

// Counts all slots, including the seven inherited ones: three of IUnknown and four of IDispatch.
constexpr size_t kSlots = sizeof(ISendMailVtbl) / sizeof(void*);

TEST(HeaderTest, CxxClassAndCVtableAgreeSlotBySlot) {
  EXPECT_EQ(VTABLE_SLOT(QueryInterface), 0);
  EXPECT_EQ(VTABLE_SLOT(Release), 2);
  EXPECT_EQ(VTABLE_SLOT(Invoke), 6);
  EXPECT_EQ(VirtualSlotOf(&ISendMail::Invoke), 6);
  const auto& members = HeaderMembers();
  // Guards the hand-written list: a member added to the struct but not to ISENDMAIL_MEMBERS makes
  // the sizes differ.
  ASSERT_EQ(members.size(), kSlots - 7);
  for (size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(members[i].name);
    // The first own member follows Invoke at slot 6, so entry 0 must be at slot 7, entry 1 at 8
    // and so on.
    EXPECT_EQ(members[i].c_slot, static_cast<int>(7 + i));
    EXPECT_EQ(members[i].cxx_slot, members[i].c_slot);
  }
}

// Keeps only the low byte of a character, which is enough for identifiers and GUID text in ASCII.
std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

// The type library describes BSTR* as VT_PTR pointing to VT_BSTR; this folds the pair into the
// same form the header side produces.
Param ParamOf(const TYPEDESC& type) {
  return type.vt == VT_PTR ? Param{type.lptdesc->vt, true} : Param{type.vt, false};
}

class TypeLibraryContractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    object_ = server_.CreateSendMail();
    ASSERT_NE(object_, nullptr);
    ASSERT_EQ(object_->GetTypeInfo(0, LOCALE_USER_DEFAULT, &dispatch_view_), S_OK);
    HREFTYPE half = 0;
    // For a dual interface, index -1 asks the dispatch view for its vtable counterpart. The tests
    // need that view because it keeps the real parameter lists and vtable offsets.
    ASSERT_EQ(dispatch_view_->GetRefTypeOfImplType(static_cast<UINT>(-1), &half), S_OK);
    ASSERT_EQ(dispatch_view_->GetRefTypeInfo(half, &vtable_view_), S_OK);
  }
  void TearDown() override {
    // The null tests matter because a failed ASSERT leaves SetUp early, and TearDown still runs.
    if (vtable_view_ != nullptr) vtable_view_->Release();
    if (dispatch_view_ != nullptr) dispatch_view_->Release();
    if (object_ != nullptr) object_->Release();
  }

  UINT FunctionCount() {
    TYPEATTR* attr = nullptr;
    EXPECT_EQ(vtable_view_->GetTypeAttr(&attr), S_OK);
    // EXPECT doesn't stop the function, so the null case is handled here; the 0 then fails the
    // caller's count comparison.
    if (attr == nullptr) return 0;
    EXPECT_EQ(attr->cbSizeVft, sizeof(ISendMailVtbl));
    // Copied out first, because attr may not be read after ReleaseTypeAttr.
    const UINT count = attr->cFuncs;
    vtable_view_->ReleaseTypeAttr(attr);
    return count;
  }
  // The function's name and the names of its parameters, as GetNames gives
  // them for its DISPID (a property's get accessor answers for both).
  std::vector<std::string> Names(MEMBERID memid) {
    // Room for the function's name and three parameter names. The strings returned belong to the
    // caller and are freed once copied.
    BSTR names[4] = {};
    UINT count = 0;
    EXPECT_EQ(vtable_view_->GetNames(memid, names, 4, &count), S_OK);
    std::vector<std::string> result;
    for (UINT i = 0; i < count; ++i) {
      result.push_back(Narrow(std::u16string_view(names[i], SysStringLen(names[i]))));
      SysFreeString(names[i]);
    }
    return result;
  }

  LoadedServer server_;
  ISendMail* object_ = nullptr;
  ITypeInfo* dispatch_view_ = nullptr;
  ITypeInfo* vtable_view_ = nullptr;
};

std::string HeaderName(INVOKEKIND kind, const std::string& name) {
  if (kind == INVOKE_PROPERTYGET) return "get_" + name;
  if (kind == INVOKE_PROPERTYPUT) return "put_" + name;
  return name;
}

TEST_F(TypeLibraryContractTest, TypeLibraryServedMatchesTheHeader) {
  const auto& members = HeaderMembers();
  ASSERT_EQ(FunctionCount(), members.size());
  for (UINT i = 0; i < members.size(); ++i) {
    const HeaderMember& m = members[i];
    SCOPED_TRACE(m.name);
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(vtable_view_->GetFuncDesc(i, &desc), S_OK);
    // Accessors of one property share a name in the type library, so the invoke kind supplies the
    // prefix: Body read as a property get becomes get_Body.
    EXPECT_EQ(HeaderName(desc->invkind, Names(desc->memid).at(0)), m.name);
    // oVft is a byte offset: with 8-byte pointers, slot 7 is expected at 56.
    EXPECT_EQ(desc->oVft, m.c_slot * static_cast<SHORT>(sizeof(void*)));
    std::vector<Param> params;
    for (SHORT p = 0; p < desc->cParams; ++p) {
      Param param = ParamOf(desc->lprgelemdescParam[p].tdesc);
      // The header can't tell INT from LONG, so the distinction is dropped here; the comparison
      // with the IDL keeps it.
      if (param.vt == VT_INT) param.vt = VT_I4;
      params.push_back(param);
    }
    EXPECT_EQ(params, m.params);
    vtable_view_->ReleaseFuncDesc(desc);
  }
}

// One member as the IDL declares it.
struct IdlMember {
  // Kept whole so that a failure can show the declaration it concerns.
  std::string line;
  INVOKEKIND kind = INVOKE_FUNC;
  MEMBERID id = 0;
  std::string name;
  std::vector<Param> params;
  std::vector<USHORT> flags;
  std::vector<std::string> param_names;  // empty names included
};

VARTYPE IdlType(const std::string& type) {
  if (type == "BSTR") return VT_BSTR;
  if (type == "VARIANT_BOOL") return VT_BOOL;
  if (type == "int") return VT_INT;
  if (type == "long") return VT_I4;
  // An unfamiliar type fails the test by name instead of slipping through as VT_EMPTY.
  ADD_FAILURE() << "unknown IDL type " << type;
  return VT_EMPTY;
}

std::string ReadIdl() {
  std::ifstream in(ORVAMAIL_IDL_PATH);
  std::stringstream text;
  text << in.rdbuf();
  // A missing file reads as empty text, so this also reports a wrong path.
  EXPECT_FALSE(text.str().empty()) << ORVAMAIL_IDL_PATH;
  return text.str();
}

std::vector<IdlMember> IdlMembers(const std::string& idl) {
  // Matches a declaration that stands on one line: attributes in brackets, HRESULT, the name and
  // the parameter list. Other lines are skipped, and a declaration split over two lines would show
  // up as a wrong member count in the test.
  const std::regex member(R"(^\s*\[([^\]]*)\]\s*HRESULT\s+(\w+)\(([^)]*)\);)");
  // From "[out, retval] BSTR* value" this takes the attributes, BSTR, the star and the name. The
  // name may be empty, which is how an unnamed parameter is kept in the list.
  const std::regex param(R"(\[([^\]]*)\]\s*(\w+)(\*?)\s*(\w*))");
  std::vector<IdlMember> members;
  std::istringstream lines(idl);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, member)) continue;
    IdlMember parsed;
    parsed.line = line;
    const std::string attributes = m[1];
    // With neither word present the kind stays INVOKE_FUNC, an ordinary method.
    if (attributes.find("propget") != std::string::npos) parsed.kind = INVOKE_PROPERTYGET;
    if (attributes.find("propput") != std::string::npos) parsed.kind = INVOKE_PROPERTYPUT;
    std::smatch id;
    if (std::regex_search(attributes, id, std::regex(R"(id\((0x[0-9A-Fa-f]+)\))"))) {
      parsed.id = static_cast<MEMBERID>(std::stol(id[1], nullptr, 16));
    }
    parsed.name = m[2];
    const std::string list = m[3];
    for (auto p = std::sregex_iterator(list.begin(), list.end(), param);
         p != std::sregex_iterator(); ++p) {
      const std::string where = (*p)[1];
      // The flags add up as in the type library: "out, retval" gives 2 + 8, which is 10.
      USHORT flags = where.find("in") != std::string::npos ? PARAMFLAG_FIN : 0;
      if (where.find("out") != std::string::npos) flags |= PARAMFLAG_FOUT;
      if (where.find("retval") != std::string::npos) flags |= PARAMFLAG_FRETVAL;
      parsed.params.push_back({IdlType((*p)[2]), (*p)[3] == "*"});
      parsed.flags.push_back(flags);
      parsed.param_names.push_back((*p)[4]);
    }
    members.push_back(parsed);
  }
  return members;
}

TEST_F(TypeLibraryContractTest, IdlMatchesTheTypeLibrary) {
  const std::vector<IdlMember> idl = IdlMembers(ReadIdl());
  // Members are paired by position below, so the IDL must declare them in the type library's
  // order, not merely contain the same ones.
  ASSERT_EQ(idl.size(), FunctionCount());
  for (UINT i = 0; i < idl.size(); ++i) {
    const IdlMember& m = idl[i];
    SCOPED_TRACE(m.line);
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(vtable_view_->GetFuncDesc(i, &desc), S_OK);
    EXPECT_EQ(desc->memid, m.id);
    EXPECT_EQ(desc->invkind, m.kind);
    const std::vector<std::string> names = Names(desc->memid);
    EXPECT_EQ(names.at(0), m.name);
    std::vector<Param> params;
    std::vector<USHORT> flags;
    for (SHORT p = 0; p < desc->cParams; ++p) {
      // Unlike the header comparison, VT_INT is not folded into VT_I4 here, so int and long must
      // agree exactly.
      params.push_back(ParamOf(desc->lprgelemdescParam[p].tdesc));
      flags.push_back(desc->lprgelemdescParam[p].paramdesc.wParamFlags);
    }
    EXPECT_EQ(params, m.params);
    EXPECT_EQ(flags, m.flags);
    if (m.kind != INVOKE_PROPERTYPUT) {  // a put accessor's value has no name
      // The first name is the function's own and is left out. The at(0) above has already thrown
      // if the list were empty, so begin() + 1 is valid.
      EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()), m.param_names);
    }
    vtable_view_->ReleaseFuncDesc(desc);
  }
}

TEST(HeaderTest, IdlGuidsMatchTheHeader) {
  const std::string idl = ReadIdl();
  const std::regex uuid(R"(uuid\(([0-9A-Fa-f-]{36})\))");
  std::vector<std::string> in_idl;
  for (auto it = std::sregex_iterator(idl.begin(), idl.end(), uuid); it != std::sregex_iterator();
       ++it) {
    in_idl.push_back("{" + (*it)[1].str() + "}");
  }
  std::vector<std::string> in_header;
  for (const GUID* guid :
       {&LIBID_OrvaMail, &IID_ISendMail, &DIID_ISendMailEvents, &CLSID_SendMail}) {
    // A GUID in text form has 32 digits, 4 hyphens and 2 braces, 38 characters, and the terminator
    // makes 39.
    OLECHAR text[39];
    ASSERT_EQ(StringFromGUID2(*guid, text, 39), 39);
    in_header.push_back(Narrow(std::u16string_view(text, 38)));
  }
  // Compares order and number too: the IDL must hold exactly these four ids, in the order library,
  // interface, events, class. StringFromGUID2 writes upper-case digits, so the IDL has to use them
  // as well.
  EXPECT_EQ(in_idl, in_header);
}

}  // namespace
}  // namespace orvamail::automation
