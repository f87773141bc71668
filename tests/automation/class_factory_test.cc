// The class object and the library entry points, through dlopen as a client
// reaches them.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/server.h"

namespace orvamail::automation {
namespace {

using orvamail::testing::LoadedServer;

// SetUp takes one reference on the class object and TearDown gives it back, then expects nothing
// to keep the library loaded. A test that releases the factory itself must set factory_ to null,
// or TearDown would release it twice.
class ClassFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(server_.GetClassObject(CLSID_SendMail, IID_IClassFactory,
                                     reinterpret_cast<void**>(&factory_)),
              S_OK);
    ASSERT_NE(factory_, nullptr);
  }
  void TearDown() override {
    if (factory_ != nullptr) factory_->Release();
    EXPECT_EQ(server_.CanUnloadNow(), S_OK);
  }

  LoadedServer server_;
  IClassFactory* factory_ = nullptr;
};

// An outer object that records what an aggregated object passes on to it.
struct FakeOuter final : IUnknown {
  // Refusing every interface makes a forwarded query recognizable: E_NOINTERFACE for something the
  // inner object does support can only have come from here.
  HRESULT QueryInterface(REFIID, void** ppv) override {
    ++queries;
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The counters only record. The object lives on the test's stack and doesn't delete itself; its
  // initial count of 1 stands for the test's own hold.
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  int queries = 0;
  ULONG references = 1;
};

TEST_F(ClassFactoryTest, CreateInstanceRefusesNullOutPointer) {
  EXPECT_EQ(factory_->CreateInstance(nullptr, IID_ISendMail, nullptr), E_POINTER);
}

// Under COM's aggregation rules the outer object must ask for IUnknown at creation, as that is the
// only way to get the inner object's own, non-forwarding IUnknown.
TEST_F(ClassFactoryTest, CreateInstanceRefusesAggregationForOtherThanIUnknown) {
  FakeOuter outer;
  // Pointing the variable at itself is a simple way to start non-null, so the null afterwards
  // shows that the failing call cleared it.
  void* out = &out;
  EXPECT_EQ(factory_->CreateInstance(&outer, IID_ISendMail, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(outer.references, 1u);
}

TEST_F(ClassFactoryTest, AggregatedObjectPassesIUnknownCallsToTheOuterObject) {
  FakeOuter outer;
  IUnknown* inner = nullptr;
  // What comes back is the inner object's own IUnknown, which keeps a count of its own; the other
  // interfaces forward to the outer object.
  ASSERT_EQ(factory_->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(outer.references, 1u);  // the inner object does not hold its controller
  EXPECT_EQ(server_.CanUnloadNow(), S_FALSE);
  for (const IID* iid : {&IID_ISendMail, &IID_IDispatch, &IID_IConnectionPointContainer,
                         &IID_IProvideClassInfo, &IID_ISupportErrorInfo}) {
    IUnknown* face = nullptr;
    ASSERT_EQ(inner->QueryInterface(*iid, reinterpret_cast<void**>(&face)), S_OK);
    EXPECT_EQ(outer.references, 2u);  // the reference handed out counts on the outer object
    const int queries = outer.queries;
    void* out = nullptr;
    // The object does implement ISendMail, yet the answer is the outer object's refusal, which
    // proves the query was forwarded.
    EXPECT_EQ(face->QueryInterface(IID_ISendMail, &out), E_NOINTERFACE);
    EXPECT_EQ(outer.queries, queries + 1);
    face->AddRef();
    EXPECT_EQ(outer.references, 3u);
    // Two releases answer the QueryInterface and the AddRef above, taking the outer count from 3
    // back to 1.
    face->Release();
    face->Release();
    EXPECT_EQ(outer.references, 1u);
  }
  // The connection point counts with the object, and so with the outer object.
  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(
      inner->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
      S_OK);
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(container->FindConnectionPoint(DIID_ISendMailEvents, &point), S_OK);
  container->Release();
  // The container took the count to 2 and the point to 3; releasing the container leaves the
  // point's reference.
  EXPECT_EQ(outer.references, 2u);
  point->Release();
  EXPECT_EQ(outer.references, 1u);

  // The inner count is still 1 at this point, so none of the interface references above touched
  // it. Bringing it to 0 destroys the object and leaves the outer count at 1.
  EXPECT_EQ(inner->AddRef(), 2u);
  EXPECT_EQ(inner->Release(), 1u);
  EXPECT_EQ(inner->Release(), 0u);
  EXPECT_EQ(outer.references, 1u);
}

TEST_F(ClassFactoryTest, FailedQueryDestroysTheNewObject) {
  void* out = &out;
  EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // The class object alone would keep the answer at S_FALSE, so it has to go before a leaked mail
  // object could be noticed.
  factory_->Release();
  factory_ = nullptr;
  EXPECT_EQ(server_.CanUnloadNow(), S_OK);
}

TEST_F(ClassFactoryTest, HeldClassObjectOrLockPreventsUnloading) {
  EXPECT_EQ(server_.CanUnloadNow(), S_FALSE);
  EXPECT_EQ(factory_->LockServer(1), S_OK);
  factory_->Release();
  factory_ = nullptr;
  // With the class object gone, only the lock is left to prevent unloading.
  EXPECT_EQ(server_.CanUnloadNow(), S_FALSE);
  IClassFactory* again = nullptr;
  ASSERT_EQ(
      server_.GetClassObject(CLSID_SendMail, IID_IClassFactory, reinterpret_cast<void**>(&again)),
      S_OK);
  // The lock was taken through the first class object and is dropped through another, so the lock
  // count must belong to the library and not to one factory reference.
  EXPECT_EQ(again->LockServer(0), S_OK);
  EXPECT_EQ(again->Release(), 0u);
}

// If surplus unlocks drove a count below zero, they could cancel out the mail object created next,
// and CanUnloadNow would report S_OK while it is alive.
TEST_F(ClassFactoryTest, UnlockWithoutLockLeavesTheCountsAlone) {
  EXPECT_EQ(factory_->LockServer(0), S_OK);
  EXPECT_EQ(factory_->LockServer(0), S_OK);
  ISendMail* mail = nullptr;
  ASSERT_EQ(factory_->CreateInstance(nullptr, IID_ISendMail, reinterpret_cast<void**>(&mail)),
            S_OK);
  factory_->Release();
  factory_ = nullptr;
  EXPECT_EQ(server_.CanUnloadNow(), S_FALSE);
  EXPECT_EQ(mail->Release(), 0u);
}

TEST_F(ClassFactoryTest, LiveObjectPreventsUnloading) {
  ISendMail* mail = nullptr;
  ASSERT_EQ(factory_->CreateInstance(nullptr, IID_ISendMail, reinterpret_cast<void**>(&mail)),
            S_OK);
  factory_->Release();
  factory_ = nullptr;
  EXPECT_EQ(server_.CanUnloadNow(), S_FALSE);
  EXPECT_EQ(mail->Release(), 0u);
}

// Both interfaces share one count: AddRef gives 2, QueryInterface 3, the release through IUnknown
// 2 and the one through the factory 1. That last reference is left for TearDown.
TEST_F(ClassFactoryTest, ClassObjectCountsItsReferences) {
  EXPECT_EQ(factory_->AddRef(), 2u);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(factory_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown->Release(), 2u);
  EXPECT_EQ(factory_->Release(), 1u);
  void* out = &out;
  EXPECT_EQ(factory_->QueryInterface(IID_ISendMail, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST(DllGetClassObjectTest, RefusesOtherClassesAndInterfaces) {
  const LoadedServer server;
  void* out = &out;
  // The first argument is an interface id, so it names no class the library serves.
  EXPECT_EQ(server.GetClassObject(IID_ISendMail, IID_IClassFactory, &out),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  // Made non-null again, so that the second refusal has to clear it too.
  out = &out;
  EXPECT_EQ(server.GetClassObject(CLSID_SendMail, IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(server.GetClassObject(CLSID_SendMail, IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

// Objects on different threads change the library's counts at once.
TEST(DllGetClassObjectTest, ThreadsCreateAndReleaseAtOnce) {
  const LoadedServer server;
  std::vector<std::thread> threads;
  // Eight threads of 50 rounds make 400 objects, with counts going up and down concurrently.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&server] {
      for (int i = 0; i < 50; ++i) {
        IClassFactory* factory = nullptr;
        // A failed ASSERT returns only from this lambda, so it ends one thread's rounds while the
        // others continue.
        ASSERT_EQ(server.GetClassObject(CLSID_SendMail, IID_IClassFactory,
                                        reinterpret_cast<void**>(&factory)),
                  S_OK);
        ISendMail* mail = nullptr;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISendMail, reinterpret_cast<void**>(&mail)),
                  S_OK);
        // The lock outlives the class object it was taken through and is dropped through a new one
        // at the end of the round.
        factory->LockServer(1);
        factory->Release();
        ITypeInfo* info = nullptr;
        EXPECT_EQ(mail->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
        EXPECT_EQ(mail->put_Priority(i % 10), S_OK);
        info->Release();
        EXPECT_EQ(mail->Release(), 0u);
        ASSERT_EQ(server.GetClassObject(CLSID_SendMail, IID_IClassFactory,
                                        reinterpret_cast<void**>(&factory)),
                  S_OK);
        factory->LockServer(0);
        factory->Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Every round is balanced, so after the joins a count left above zero by a lost update would
  // show as S_FALSE.
  EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace orvamail::automation
