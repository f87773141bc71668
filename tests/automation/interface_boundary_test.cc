// The conversion of an error escaping an ISendMail member into its result
// and the thread's error information.
#include "automation/interface_boundary.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "common/error.h"
#include "orvamail/orvamail.h"

namespace orvamail::automation {
namespace {

// The defaults for the help file and help context are values no case expects, so a getter that
// leaves its output alone makes the test fail.
struct Published {
  GUID guid = GUID_NULL;
  std::u16string source, description;
  bool has_help_file = true;
  DWORD help_context = 99;
};

// Takes over the BSTR and frees it. A null one has length 0 and gives an empty string.
std::u16string Take(BSTR text) {
  std::u16string taken(text, SysStringLen(text));
  SysFreeString(text);
  return taken;
}

// The thread's error information, which reading removes.
Published TakeErrorInfo() {
  Published p;
  IErrorInfo* info = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &info), S_OK);
  // The failed expectation above does not leave the function. The defaults returned here then fail
  // the caller's checks instead of a null pointer being followed.
  if (info == nullptr) return p;
  BSTR source = nullptr, description = nullptr, help_file = nullptr;
  info->GetGUID(&p.guid);
  info->GetSource(&source);
  info->GetDescription(&description);
  info->GetHelpFile(&help_file);
  info->GetHelpContext(&p.help_context);
  p.source = Take(source);
  p.description = Take(description);
  p.has_help_file = help_file != nullptr;
  SysFreeString(help_file);
  info->Release();
  return p;
}

// Plants an error object on the thread, so that a later S_FALSE from GetErrorInfo shows it was
// removed and not merely absent.
void PublishStaleErrorInfo() {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  IErrorInfo* info = nullptr;
  create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
  SetErrorInfo(0, info);
  // SetErrorInfo holds its own reference, so both local ones can go.
  info->Release();
  create->Release();
}

TEST(InterfaceBoundaryTest, EscapingErrorBecomesResultAndErrorInformation) {
  const struct {
    const char* name;
    std::function<void()> fail;
    HRESULT result;
    std::u16string description;
    DWORD help_context;
  } kCases[] = {
      {"message only", [] { throw Error("Cannot open file /x"); }, E_UNEXPECTED,
       u"Cannot open file /x", 0},
      {"platform failure", [] { throw Error("Denied", E_ACCESSDENIED, 17); }, E_ACCESSDENIED,
       u"Denied", 17},
      {"code that is no failure", [] { throw Error("Odd", 5); }, E_UNEXPECTED, u"Odd", 0},
      {"UTF-8 message",
       [] {
         // The literal is split because a hex escape runs on over hex digits: "\x9Fe" would be
         // read as one escape.
         throw Error(
             "Gr\xC3\xBC\xC3\x9F"
             "e");
       },
       E_UNEXPECTED, u"Gr\u00fc\u00dfe", 0},
      {"standard exception", [] { throw std::runtime_error("plain"); }, E_UNEXPECTED, u"plain", 0},
      {"memory", [] { throw std::bad_alloc(); }, E_UNEXPECTED, u"std::bad_alloc", 0},
      {"anything else", [] { throw 42; }, E_UNEXPECTED, u"", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AtInterfaceBoundary([&] {
                // Each `fail` throws, so the return is not reached; it gives the lambda its result
                // type.
                c.fail();
                return S_OK;
              }),
              c.result);
    const Published p = TakeErrorInfo();
    EXPECT_EQ(p.guid, IID_ISendMail);
    EXPECT_EQ(p.source, u"OrvaMail.SendMail");
    EXPECT_EQ(p.description, c.description);
    EXPECT_EQ(p.help_context, c.help_context);
    EXPECT_FALSE(p.has_help_file);
  }
}

TEST(InterfaceBoundaryTest, ReturningBodyLeavesNoErrorInformation) {
  // A failure code that is returned and not thrown passes through like S_OK, and in both cases the
  // stale error information has to be gone.
  for (const HRESULT returned : {S_OK, E_POINTER}) {
    PublishStaleErrorInfo();
    EXPECT_EQ(AtInterfaceBoundary([&] { return returned; }), returned);
    IErrorInfo* info = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
  }
}

}  // namespace
}  // namespace orvamail::automation
