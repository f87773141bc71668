// Members and object creation failing for real, through OrvaMail.so: this
// program replaces operator new, which the server's allocations reach too,
// and makes it fail on demand.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "automation/dispatch_call.h"
#include "support/server.h"

namespace {

// Allocations of at least this many bytes fail while `fail_large` is set;
// the allocation that brings `fail_after` to zero fails once.
constexpr size_t kLarge = size_t{1} << 20;
std::atomic<bool> fail_large{false};
// A value n lets n allocations pass and fails the next; -1 turns the countdown off. With 2, the
// third allocation finds 0, fails and leaves -1.
std::atomic<long> fail_after{-1};

bool ShouldFail(size_t size) {
  if (fail_large && size >= kLarge) return true;
  long left = fail_after.load();
  // A failed exchange reloads `left`, so concurrent allocations take different numbers and just
  // one of them sees 0.
  while (left >= 0 && !fail_after.compare_exchange_weak(left, left - 1)) {
  }
  return left == 0;
}

void* TryAllocate(size_t size) noexcept {
  // malloc(0) may return null, which would look like a failure, so one byte is asked for instead.
  return ShouldFail(size) ? nullptr : std::malloc(size != 0 ? size : 1);
}

void* Allocate(size_t size) {
  if (void* block = TryAllocate(size)) return block;
  throw std::bad_alloc();
}

}  // namespace

// The replacements have to stay a complete set: blocks from all four forms of new come from
// malloc, and each delete below hands them to free.
void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return TryAllocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return TryAllocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }

namespace orvamail::automation {
namespace {

using orvamail::testing::Bstr;
using orvamail::testing::ClearExcepInfo;
using orvamail::testing::InvokeGet;
using orvamail::testing::InvokePut;
using orvamail::testing::LoadedServer;
using orvamail::testing::Variant;

// Large allocations fail while the value lives.
class NoLargeAllocations final {
 public:
  // Does not nest: the end of an inner value would lift the failure for the outer one too.
  NoLargeAllocations() { fail_large = true; }
  ~NoLargeAllocations() { fail_large = false; }
};

// Copies without freeing; the BSTR stays with its owner, here an EXCEPINFO.
std::u16string Text(BSTR text) { return std::u16string(text, SysStringLen(text)); }

// A text too long to convert while large allocations fail.
std::u16string LongText() { return std::u16string(kLarge, u'x'); }

// Reading removes the information from the thread, so this works once per failure.
void ExpectMemberError() {
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  GUID guid = GUID_NULL;
  Bstr source, description, help_file;
  EXPECT_EQ(info->GetGUID(&guid), S_OK);
  EXPECT_EQ(guid, IID_ISendMail);
  info->GetSource(source.out());
  info->GetDescription(description.out());
  info->GetHelpFile(help_file.out());
  EXPECT_EQ(source.text(), u"OrvaMail.SendMail");
  EXPECT_EQ(description.text(), u"std::bad_alloc");
  EXPECT_EQ(help_file.get(), nullptr);
  info->Release();
}

class OutOfMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    object_ = server_.CreateSendMail();
    ASSERT_NE(object_, nullptr);
  }
  void TearDown() override {
    if (object_ != nullptr) {
      EXPECT_EQ(object_->Release(), 0u);
    }
    EXPECT_EQ(server_.CanUnloadNow(), S_OK);
  }

  LoadedServer server_;
  ISendMail* object_ = nullptr;
};

TEST_F(OutOfMemoryTest, FailingPutReportsErrorInformation) {
  // Made before memory is cut off, as the text itself is a large allocation. Even at one byte per
  // character a converted copy reaches kLarge.
  const Bstr text(LongText());
  {
    const NoLargeAllocations no_memory;
    EXPECT_EQ(object_->put_Body(text.get()), E_UNEXPECTED);
  }
  ExpectMemberError();
  const Bstr body(u"short");
  EXPECT_EQ(object_->put_Body(body.get()), S_OK);
  // ExpectMemberError has taken the earlier information, and the successful put must not leave
  // any.
  IErrorInfo* info = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
}

TEST_F(OutOfMemoryTest, FailingGetterLeavesANullString) {
  const Bstr text(LongText());
  ASSERT_EQ(object_->put_HTML(text.get()), S_OK);
  // Non-null at first, so the check below shows that the failing getter set it to null.
  BSTR value = reinterpret_cast<BSTR>(&value);
  {
    const NoLargeAllocations no_memory;
    EXPECT_EQ(object_->get_HTML(&value), E_UNEXPECTED);
  }
  EXPECT_EQ(value, nullptr);
  ExpectMemberError();
}

TEST_F(OutOfMemoryTest, InvokeOfAFailingMemberFillsTheExceptionInformation) {
  const Variant text = Variant::Text(LongText());
  // Stored while memory is available, so that the get in the second round has a long text to fail
  // on.
  ASSERT_EQ(InvokePut(object_, DISPID_SendMail_HTML, *text), S_OK);
  for (const bool put : {true, false}) {
    SCOPED_TRACE(put ? "put" : "get");
    EXCEPINFO excepinfo{};
    // Stays empty in the put round, where it is not passed; in the get round it shows that a
    // failed Invoke returns no value.
    Variant result;
    HRESULT hr;
    {
      const NoLargeAllocations no_memory;
      hr = put ? InvokePut(object_, DISPID_SendMail_SMTPFROM, *text, DISPATCH_PROPERTYPUT, nullptr,
                           &excepinfo)
               : InvokeGet(object_, DISPID_SendMail_HTML, result.get(), DISPATCH_PROPERTYGET,
                           &excepinfo);
    }
    EXPECT_EQ(hr, DISP_E_EXCEPTION);
    EXPECT_EQ(result->vt, VT_EMPTY);
    EXPECT_EQ(excepinfo.scode, E_UNEXPECTED);
    EXPECT_EQ(excepinfo.wCode, 0);
    EXPECT_EQ(Text(excepinfo.bstrSource), u"OrvaMail.SendMail");
    EXPECT_EQ(Text(excepinfo.bstrDescription), u"std::bad_alloc");
    EXPECT_EQ(excepinfo.bstrHelpFile, nullptr);
    EXPECT_EQ(excepinfo.dwHelpContext, 0u);
    ClearExcepInfo(&excepinfo);
    // Invoke has taken the thread's error information into the caller's.
    IErrorInfo* info = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
  }
}

TEST(OutOfMemoryCreationTest, ObjectThatCannotBeMadeIsReportedAndLeavesNothing) {
  const LoadedServer server;
  IClassFactory* factory = nullptr;
  ASSERT_EQ(
      server.GetClassObject(CLSID_SendMail, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
      S_OK);
  // Fail each allocation of a creation in turn. A creation either fails as a
  // whole, reported, or makes a working object.
  int failures = 0;
  for (long n = 0;; ++n) {
    ::testing::internal::CaptureStderr();
    ISendMail* object = reinterpret_cast<ISendMail*>(&object);
    // Set after the capture has started and `object` is in place, so the countdown is spent on the
    // creation and not on the test's own preparations.
    fail_after = n;
    const HRESULT hr =
        factory->CreateInstance(nullptr, IID_ISendMail, reinterpret_cast<void**>(&object));
    // Switches the countdown off before the test allocates again. What is left tells whether n was
    // large enough: if a creation made 5 allocations, n = 0 to 4 would fail, 5 would succeed
    // leaving 0, and 6 would leave 1 and end the loop.
    const bool every_allocation_made = fail_after.exchange(-1) > 0;
    const std::string reported = ::testing::internal::GetCapturedStderr();
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(reported, "");
      EXPECT_EQ(object->Release(), 0u);
    } else {
      ++failures;
      EXPECT_EQ(hr, E_UNEXPECTED) << n;
      // It pointed at itself before the call, so null here was written by CreateInstance.
      EXPECT_EQ(object, nullptr);
      EXPECT_EQ(reported, "RIZ Error: std::bad_alloc.\n") << n;
    }
    if (every_allocation_made) break;
  }
  // Without this the test would pass even if the server's allocations did not reach the replaced
  // operator new.
  EXPECT_GT(failures, 0);
  factory->Release();
  EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace orvamail::automation
