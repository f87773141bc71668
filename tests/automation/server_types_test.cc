// The checks that match the type library against TSendMail before any class
// object is handed out, on the real tables and on broken ones.
#include "automation/server_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/orvamail_tlb.h"
#include "common/error.h"
#include "orvamail/olert/api.h"

namespace orvamail::automation {
namespace {

using olert::ImplementedType;
using olert::TypeDescription;
using olert::TypeLibraryDescription;

// The attribute block belongs to the type information and has to be handed back, so the GUID is
// copied out first.
GUID GuidOf(ITypeInfo* info) {
  TYPEATTR* attr = nullptr;
  EXPECT_EQ(info->GetTypeAttr(&attr), S_OK);
  const GUID guid = attr->guid;
  info->ReleaseTypeAttr(attr);
  return guid;
}

// The library's tables with the class's implemented interfaces replaced, or
// with the class left out when `implemented` is null.
class AlteredLibrary final {
 public:
  AlteredLibrary(const ImplementedType* implemented, WORD count) {
    const TypeLibraryDescription& real = OrvaMailTypeLibrary();
    // The entries are copied so that a change for one case does not reach the real tables, which
    // the other tests use as well.
    types_.assign(real.types, real.types + real.type_count);
    if (implemented == nullptr) {
      // Leaving out the class this way relies on its being the last entry of the tables; the
      // indexes of the two interfaces before it stay valid.
      types_.pop_back();
    } else {
      types_[kSendMailClassType].implemented = implemented;
      types_[kSendMailClassType].implemented_count = count;
    }
    // Everything but the type list is taken from the real description. types_ must not grow after
    // this, or the pointer stored in description_ would dangle.
    description_ = real;
    description_.types = types_.data();
    description_.type_count = static_cast<UINT>(types_.size());
    EXPECT_EQ(olert::CreateTypeLibrary(description_, &library_), S_OK);
  }
  // A copy would release library_ twice, and its description_ would still point into the first
  // object's vector.
  AlteredLibrary(const AlteredLibrary&) = delete;
  AlteredLibrary& operator=(const AlteredLibrary&) = delete;
  ~AlteredLibrary() {
    if (library_ != nullptr) library_->Release();
  }

  ITypeLib* get() const { return library_; }

 private:
  // The destructor body releases library_ before these members go, so the tables outlive the
  // test's reference to it. The implemented arrays are only pointed to and must be kept alive by
  // the caller.
  std::vector<TypeDescription> types_;
  TypeLibraryDescription description_{};
  ITypeLib* library_ = nullptr;
};

// Turns the outcome into text that a table can compare. "passed" equals none of the expected
// messages, so a broken library that gets through fails its case.
std::string CheckMessage(ITypeLib* library, const CLSID& clsid = CLSID_SendMail) {
  try {
    CheckClassTypes(library, clsid, IID_ISendMail, "TSendMail");
    return "passed";
  } catch (const Error& error) {
    return error.what();
  }
}

TEST(ServerTypesTest, RealTablesDescribeTSendMail) {
  ITypeLib* library = nullptr;
  ASSERT_EQ(olert::CreateTypeLibrary(OrvaMailTypeLibrary(), &library), S_OK);
  {
    // The inner block ends the life of types before the library is released below.
    const ClassTypes types = CheckClassTypes(library, CLSID_SendMail, IID_ISendMail, "TSendMail");
    EXPECT_EQ(GuidOf(types.class_info()), CLSID_SendMail);
    EXPECT_EQ(GuidOf(types.default_interface()), IID_ISendMail);
    EXPECT_EQ(types.events_iid(), DIID_ISendMailEvents);
    EXPECT_EQ(types.prog_id(), ORVAMAIL_PROGID);
    EXPECT_EQ(types.description(), "SendMail Object");
  }
  library->Release();
}

TEST(ServerTypesTest, EachCheckHasItsMessage) {
  // ISendMail is present and the events interface is a source, but neither carries the default
  // flag.
  constexpr ImplementedType kNoDefault[] = {{kISendMailType, 0},
                                            {kISendMailEventsType, IMPLTYPEFLAG_FSOURCE}};
  // The default flag alone is not enough: an interface that is also a source does not count as the
  // class's default interface.
  constexpr ImplementedType kOnlySource[] = {
      {kISendMailEventsType, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
  // Here a default interface is found, but its id is that of the events interface and not the
  // IID_ISendMail that the check was asked for. The case gets past the earlier checks and reaches
  // the last message.
  constexpr ImplementedType kEventsAsDefault[] = {{kISendMailEventsType, IMPLTYPEFLAG_FDEFAULT}};
  const struct {
    const char* name;
    const ImplementedType* implemented;
    WORD count;
    // Varies so that "not a class" can look up the id of an interface. That id is found in the
    // library, so the message is "Incorrect" and not "missing".
    CLSID clsid;
    std::string message;
  } kCases[] = {
      {"class not described", nullptr, 0, CLSID_SendMail,
       "Type information missing for class TSendMail"},
      {"no default interface", kNoDefault, 2, CLSID_SendMail,
       "Incorrect type information for class TSendMail"},
      {"only a source interface", kOnlySource, 1, CLSID_SendMail,
       "Incorrect type information for class TSendMail"},
      {"not a class", kOnlySource, 1, IID_ISendMail,
       "Incorrect type information for class TSendMail"},
      {"default interface not implemented", kEventsAsDefault, 1, CLSID_SendMail,
       "Dispatch interface missing from class TSendMail"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const AlteredLibrary library(c.implemented, c.count);
    ASSERT_NE(library.get(), nullptr);
    EXPECT_EQ(CheckMessage(library.get(), c.clsid), c.message);
  }
}

// A class without events is valid; the check passes and GUID_NULL marks the absence.
TEST(ServerTypesTest, ClassWithoutSourceInterfaceHasNoEventsInterface) {
  constexpr ImplementedType kDefaultOnly[] = {{kISendMailType, IMPLTYPEFLAG_FDEFAULT}};
  const AlteredLibrary library(kDefaultOnly, 1);
  const ClassTypes types =
      CheckClassTypes(library.get(), CLSID_SendMail, IID_ISendMail, "TSendMail");
  EXPECT_EQ(types.events_iid(), GUID_NULL);
}

TEST(ServerTypesTest, TypeInformationHeldByClientsIsNoticed) {
  const ServerTypes* types = LoadedServerTypes();
  ASSERT_NE(types, nullptr);
  // A second call has to hand out the same object, as holders are noticed by the references on one
  // shared set of types.
  EXPECT_EQ(LoadedServerTypes(), types);
  EXPECT_FALSE(types->HeldByClients());
  ITypeInfo* info = nullptr;
  // One reference to any type of the library is enough to count as held, even to the events
  // interface, and releasing it ends that state.
  ASSERT_EQ(types->library()->GetTypeInfo(kISendMailEventsType, &info), S_OK);
  EXPECT_TRUE(types->HeldByClients());
  info->Release();
  EXPECT_FALSE(types->HeldByClients());
}

}  // namespace
}  // namespace orvamail::automation
