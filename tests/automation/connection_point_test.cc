// The events connection point: one sink at a time under cookie 1, the
// enumerators, and the references that keep the object alive.
#include <gtest/gtest.h>

#include "support/server.h"

namespace orvamail::automation {
namespace {

using orvamail::testing::Bstr;
using orvamail::testing::LoadedServer;

// An events sink that counts its references; `has_events` decides whether it
// answers ISendMailEvents.
struct Sink final : IDispatch {
  // Sinks live on the test's stack and don't delete themselves. The count starts at 1 for the
  // test, so a sink that has been fully let go reads 1 again.
  explicit Sink(bool has_events = true) : has_events(has_events) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    CallBack();
    // The events interface is a dispinterface, called through IDispatch, so the same pointer
    // answers all three ids. Without has_events only IUnknown remains.
    if (riid == IID_IUnknown ||
        (has_events && (riid == DIID_ISendMailEvents || riid == IID_IDispatch))) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override {
    CallBack();
    return --references;
  }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    // Only counted, so that a test can show no event was fired.
    ++invoked;
    return E_NOTIMPL;
  }

  // A sink may call the object while the object calls it.
  void CallBack() {
    // Counts only calls that succeed, so a call refused because the object is busy would not be
    // mistaken for one that went through.
    LONG result = -1;
    if (object != nullptr && object->get_Result(&result) == S_OK) ++called_back;
  }

  bool has_events;
  ULONG references = 1;
  int invoked = 0;
  // A plain pointer with no reference of its own; the test must keep the object alive while it is
  // set.
  ISendMail* object = nullptr;  // called back from QueryInterface and Release when set
  int called_back = 0;
};

// The fixture holds three references: the object, its container and its point. TearDown releases
// them in reverse order, so the final Release gives 0 only if the test returned every reference it
// took. Tests that release one early set the member to null.
class ConnectionPointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    object_ = server_.CreateSendMail();
    ASSERT_NE(object_, nullptr);
    ASSERT_EQ(object_->QueryInterface(IID_IConnectionPointContainer,
                                      reinterpret_cast<void**>(&container_)),
              S_OK);
    ASSERT_EQ(container_->FindConnectionPoint(DIID_ISendMailEvents, &point_), S_OK);
    ASSERT_NE(point_, nullptr);
  }
  void TearDown() override {
    if (point_ != nullptr) point_->Release();
    if (container_ != nullptr) container_->Release();
    if (object_ != nullptr) {
      EXPECT_EQ(object_->Release(), 0u);
    }
    EXPECT_EQ(server_.CanUnloadNow(), S_OK);
  }

  LoadedServer server_;
  ISendMail* object_ = nullptr;
  IConnectionPointContainer* container_ = nullptr;
  IConnectionPoint* point_ = nullptr;
};

TEST_F(ConnectionPointTest, OneSinkAtATimeUnderCookieOne) {
  Sink first, second;
  // Neither 0 nor 1, so the value read afterwards must have been written by Advise.
  DWORD cookie = 7;
  ASSERT_EQ(point_->Advise(&first, &cookie), S_OK);
  EXPECT_EQ(cookie, 1u);
  // The point holds the sink, the object holds it as its events sink.
  EXPECT_EQ(first.references, 3u);

  cookie = 7;
  EXPECT_EQ(point_->Advise(&second, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(CONNECT_E_CANNOTCONNECT, static_cast<HRESULT>(0x80040202));
  EXPECT_EQ(cookie, 0u);
  // Whatever the refused call took on the second sink has been given back.
  EXPECT_EQ(second.references, 1u);

  // Only 1 is a valid cookie. The wrong ones must leave the connection standing, which the
  // successful Unadvise(1) after them shows.
  EXPECT_EQ(point_->Unadvise(0), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point_->Unadvise(2), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point_->Unadvise(1), S_OK);
  EXPECT_EQ(first.references, 1u);
  EXPECT_EQ(point_->Unadvise(1), CONNECT_E_NOCONNECTION);

  // Disconnecting frees the place, and the next sink gets cookie 1 again, not 2.
  ASSERT_EQ(point_->Advise(&second, &cookie), S_OK);
  EXPECT_EQ(cookie, 1u);
  EXPECT_EQ(second.references, 3u);

  // Destroying the object lets go of a sink still connected; no event is sent.
  point_->Release();
  point_ = nullptr;
  container_->Release();
  container_ = nullptr;
  EXPECT_EQ(object_->Release(), 0u);
  object_ = nullptr;
  EXPECT_EQ(second.references, 1u);
  EXPECT_EQ(second.invoked, 0);
}

// A sink that answers IUnknown but not the events interface must leave no trace: cookie 0, its
// count back at 1, and the place still free for the next sink.
TEST_F(ConnectionPointTest, SinkWithoutTheEventsInterfaceIsRefused) {
  Sink plain(false), events;
  DWORD cookie = 7;
  EXPECT_EQ(point_->Advise(&plain, &cookie), E_NOINTERFACE);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(plain.references, 1u);
  EXPECT_EQ(point_->Unadvise(1), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point_->Advise(&events, &cookie), S_OK);
  EXPECT_EQ(point_->Unadvise(cookie), S_OK);
  EXPECT_EQ(point_->Advise(nullptr, &cookie), E_POINTER);
  EXPECT_EQ(point_->Advise(&events, nullptr), E_POINTER);
}

TEST_F(ConnectionPointTest, PointDescribesItselfAndItsContainer) {
  IID iid = GUID_NULL;
  EXPECT_EQ(point_->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, DIID_ISendMailEvents);

  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(point_->GetConnectionPointContainer(&container), S_OK);
  EXPECT_EQ(container, container_);
  container->Release();

  // A non-null value that is never dereferenced; it shows that each failed lookup clears the out
  // pointer.
  IConnectionPoint* other = reinterpret_cast<IConnectionPoint*>(&iid);
  // IDispatch is refused although the events are delivered through it: the point is found by the
  // events interface's own id alone.
  for (const IID* wrong : {&IID_ISendMail, &IID_IDispatch, &GUID_NULL}) {
    EXPECT_EQ(container_->FindConnectionPoint(*wrong, &other), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(other, nullptr);
  }

  void* out = &out;
  // The point is a COM object with its own identity. It doesn't hand out the mail object's
  // interfaces, and its IUnknown is the point itself.
  EXPECT_EQ(point_->QueryInterface(IID_ISendMail, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  IUnknown* point_identity = nullptr;
  ASSERT_EQ(point_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&point_identity)), S_OK);
  EXPECT_EQ(point_identity, static_cast<IUnknown*>(point_));
  point_identity->Release();
}

TEST_F(ConnectionPointTest, ConnectionPointEnumerator) {
  IEnumConnectionPoints* points = nullptr;
  ASSERT_EQ(container_->EnumConnectionPoints(&points), S_OK);
  IConnectionPoint* got[2] = {};
  ULONG fetched = 9;
  // Two were asked for and one exists, so the result is S_FALSE with a count of 1. The caller must
  // go by the count and release what it got.
  EXPECT_EQ(points->Next(2, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(got[0], point_);
  got[0]->Release();
  EXPECT_EQ(points->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  EXPECT_EQ(points->Reset(), S_OK);
  EXPECT_EQ(points->Skip(1), S_OK);
  // The first Skip passed the single entry, so nothing is left for this one.
  EXPECT_EQ(points->Skip(1), S_FALSE);
  EXPECT_EQ(points->Reset(), S_OK);
  IEnumConnectionPoints* copy = nullptr;
  ASSERT_EQ(points->Clone(&copy), S_OK);
  points->Release();
  // The copy works after the original is released. A null count is accepted here because exactly
  // one item is requested.
  EXPECT_EQ(copy->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(got[0], point_);
  got[0]->Release();
  // With more than one item requested, the caller could not learn how many arrived, so the count
  // pointer is required.
  EXPECT_EQ(copy->Next(2, got, nullptr), E_POINTER);
  copy->Release();
}

TEST_F(ConnectionPointTest, ConnectionEnumeratorListsTheSink) {
  // Having no sink is not an error: the enumerator is created and is simply empty.
  IEnumConnections* empty = nullptr;
  ASSERT_EQ(point_->EnumConnections(&empty), S_OK);
  CONNECTDATA data[2] = {};
  ULONG fetched = 9;
  EXPECT_EQ(empty->Next(1, data, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  empty->Release();

  Sink sink;
  DWORD cookie = 0;
  ASSERT_EQ(point_->Advise(&sink, &cookie), S_OK);
  IEnumConnections* connections = nullptr;
  ASSERT_EQ(point_->EnumConnections(&connections), S_OK);
  EXPECT_EQ(sink.references, 4u);  // the enumerator holds the sink too
  IEnumConnections* at_end = nullptr;
  EXPECT_EQ(connections->Skip(1), S_OK);
  // A clone takes over the current position, so this one starts at the end, while Reset on the
  // original doesn't move it.
  ASSERT_EQ(connections->Clone(&at_end), S_OK);
  EXPECT_EQ(at_end->Next(1, data, &fetched), S_FALSE);
  at_end->Release();
  EXPECT_EQ(connections->Reset(), S_OK);
  EXPECT_EQ(connections->Next(2, data, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(data[0].pUnk, static_cast<IUnknown*>(&sink));
  EXPECT_EQ(data[0].dwCookie, 1u);
  // Four from before plus the reference Next handed out, so the released clone has kept nothing.
  EXPECT_EQ(sink.references, 5u);
  data[0].pUnk->Release();

  // What the enumerator took lasts as long as it does.
  EXPECT_EQ(point_->Unadvise(1), S_OK);
  // Giving back that item left 4, and Unadvise drops the connection's two. What remains is the
  // test's reference and the enumerator's.
  EXPECT_EQ(sink.references, 2u);
  connections->Release();
  EXPECT_EQ(sink.references, 1u);
}

TEST_F(ConnectionPointTest, ReferencesToThePointKeepTheObjectAlive) {
  // The container goes first so that the point is the only other holder when the object's
  // reference is released.
  container_->Release();
  container_ = nullptr;
  EXPECT_EQ(object_->Release(), 1u);  // the point's reference
  object_ = nullptr;
  EXPECT_EQ(server_.CanUnloadNow(), S_FALSE);

  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(point_->GetConnectionPointContainer(&container), S_OK);
  ISendMail* mail = nullptr;
  // From the point alone a client can get back to the container and then to the mail object, which
  // must still work and not merely be allocated.
  ASSERT_EQ(container->QueryInterface(IID_ISendMail, reinterpret_cast<void**>(&mail)), S_OK);
  container->Release();
  const Bstr from(u"a@x.org");
  EXPECT_EQ(mail->put_SMTPFROM(from.get()), S_OK);
  mail->Release();

  IEnumConnections* connections = nullptr;
  ASSERT_EQ(point_->EnumConnections(&connections), S_OK);
  // Zero shows that the connection enumerator holds no reference to the object, only to the
  // library.
  EXPECT_EQ(point_->Release(), 0u);
  point_ = nullptr;
  // The enumerator runs this library's code, so it keeps the library loaded.
  EXPECT_EQ(server_.CanUnloadNow(), S_FALSE);
  connections->Release();
}

// The object's calls take turns under a lock; a sink that calls back on the
// same thread while the connection point calls it finds the lock its own.
TEST_F(ConnectionPointTest, SinkCallingBackWhileConnectedAndDisconnectedGoesThrough) {
  Sink sink;
  // Set before Advise so that the sink calls back during both connecting and disconnecting.
  sink.object = object_;
  DWORD cookie = 0;
  ASSERT_EQ(point_->Advise(&sink, &cookie), S_OK);
  EXPECT_EQ(point_->Unadvise(cookie), S_OK);
  // At least one call comes from QueryInterface in Advise and one from Release in Unadvise. The
  // exact number depends on how often the point queries and releases, so only the minimum is
  // checked.
  EXPECT_GE(sink.called_back, 2);
  EXPECT_EQ(sink.references, 1u);
}

}  // namespace
}  // namespace orvamail::automation
