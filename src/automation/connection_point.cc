/*
 * Connects one client sink to the events of a SendMail object and lists connections and connection
 * points for callers. Advise asks the sink for the events interface, passes that to the owner and
 * keeps the sink itself; Unadvise undoes both. These two and EnumConnections run through
 * Serialized with the owner's call lock, as they share `sink_`. The enumerators work on a copy of
 * the list, so a later Advise or Unadvise does not change what they return.
 */
#include "automation/connection_point.h"

#include <atomic>
#include <new>
#include <utility>
#include <vector>

#include "automation/interface_boundary.h"
#include "automation/send_mail_object.h"
#include "automation/server_counts.h"

namespace orvamail::automation {
namespace {

// One value is enough because there is at most one connection; it is not 0, which Advise stores
// when it fails.
constexpr DWORD kCookie = 1;

void AddItemReference(IConnectionPoint* point) { point->AddRef(); }
void AddItemReference(const CONNECTDATA& connection) { connection.pUnk->AddRef(); }
void ReleaseItem(IConnectionPoint* point) { point->Release(); }
void ReleaseItem(const CONNECTDATA& connection) { connection.pUnk->Release(); }

// The platform's enumerator contract over the items as they were when the
// enumeration began. It holds a reference to each item and hands the caller
// a new one with every item it returns. It counts as a live object of the
// server, whose code it runs.
template <typename Interface, typename Item>
class Enumerator final : public Interface {
 public:
  // References are taken only once the items are in `items_`, so a failed copy of the vector
  // beforehand has nothing to give back.
  Enumerator(const IID& iid, std::vector<Item> items, size_t position)
      : iid_(iid), items_(std::move(items)), position_(position) {
    for (const Item& item : items_) AddItemReference(item);
  }
  Enumerator(const Enumerator&) = delete;
  Enumerator& operator=(const Enumerator&) = delete;
  ~Enumerator() {
    for (const Item& item : items_) ReleaseItem(item);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid != IID_IUnknown && riid != iid_) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because `this` may be gone by the return.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item* items, ULONG* fetched) override {
    if (fetched != nullptr) *fetched = 0;
    // Without `fetched` a caller could not tell how many of several items it got, so it may be
    // null only for a count of 0 or 1.
    if (items == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG taken = 0;
    // With one item left and a count of 3, one item is stored, `fetched` becomes 1 and the result
    // is S_FALSE.
    for (; taken < count && position_ < items_.size(); ++taken) {
      items[taken] = items_[position_++];
      AddItemReference(items[taken]);
    }
    if (fetched != nullptr) *fetched = taken;
    return taken == count ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    // Comparing with what is left avoids overflow in `position_ + count`, and `position_` never
    // passes the size. At position 0 of one item, Skip(2) moves to 1 and returns S_FALSE.
    if (count > items_.size() - position_) {
      position_ = items_.size();
      return S_FALSE;
    }
    position_ += count;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }

  // The copy starts at the current position, not at the beginning, and takes its own item
  // references.
  HRESULT STDMETHODCALLTYPE Clone(Interface** copy) override {
    if (copy == nullptr) return E_POINTER;
    *copy = nullptr;
    try {
      *copy = new Enumerator(iid_, items_, position_);
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  ObjectCountHold counted_;
  // Kept as a reference, so the IID passed in must outlive the enumerator and its clones.
  const IID& iid_;
  std::vector<Item> items_;
  size_t position_;
  // Starts at 1, the reference handed to whoever asked for the enumerator.
  std::atomic<ULONG> references_{1};
};

template <typename Interface, typename Item>
HRESULT NewEnumerator(const IID& iid, std::vector<Item> items, Interface** enumerator) {
  if (enumerator == nullptr) return E_POINTER;
  *enumerator = nullptr;
  try {
    *enumerator = new Enumerator<Interface, Item>(iid, std::move(items), 0);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace

EventsConnectionPoint::EventsConnectionPoint(SendMailObject& owner, const IID& events_iid)
    : owner_(owner), events_iid_(events_iid) {}

EventsConnectionPoint::~EventsConnectionPoint() {
  // Covers a client that never called Unadvise.
  if (sink_ != nullptr) sink_->Release();
}

HRESULT STDMETHODCALLTYPE EventsConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid != IID_IUnknown && riid != IID_IConnectionPoint) {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  *ppv = static_cast<IConnectionPoint*>(this);
  AddRef();
  return S_OK;
}

// The connection point has no count of its own: a reference to it keeps the whole owner alive.
ULONG STDMETHODCALLTYPE EventsConnectionPoint::AddRef() { return owner_.AddRef(); }

ULONG STDMETHODCALLTYPE EventsConnectionPoint::Release() { return owner_.Release(); }

HRESULT STDMETHODCALLTYPE EventsConnectionPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = events_iid_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
EventsConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (container == nullptr) return E_POINTER;
  *container = &owner_;
  (*container)->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE EventsConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  return Serialized(owner_.call_lock(), [&] {
    if (cookie == nullptr) return E_POINTER;
    *cookie = 0;
    // A second sink is refused until Unadvise has removed the first.
    if (sink_ != nullptr) return CONNECT_E_CANNOTCONNECT;
    if (sink == nullptr) return E_POINTER;
    IDispatch* events = nullptr;
    // If the sink lacks the events interface, its error code is returned and no connection is
    // made.
    if (const HRESULT hr = sink->QueryInterface(events_iid_, reinterpret_cast<void**>(&events));
        FAILED(hr)) {
      return hr;
    }
    // The reference from QueryInterface goes along with `events` and is not released here.
    owner_.SetEventSink(events);
    // This separate reference belongs to `sink_` and is given back by Unadvise or the destructor.
    sink->AddRef();
    sink_ = sink;
    *cookie = kCookie;
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE EventsConnectionPoint::Unadvise(DWORD cookie) {
  return Serialized(owner_.call_lock(), [&] {
    if (cookie != kCookie || sink_ == nullptr) return CONNECT_E_NOCONNECTION;
    owner_.SetEventSink(nullptr);
    // `sink_` is already null when Release runs, so nothing the release sets off can find the old
    // pointer.
    std::exchange(sink_, nullptr)->Release();
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE EventsConnectionPoint::EnumConnections(IEnumConnections** connections) {
  return Serialized(owner_.call_lock(), [&] {
    std::vector<CONNECTDATA> connected;
    try {
      // The entry borrows `sink_` until the enumerator adds its own reference. With no sink the
      // enumerator is empty, and Next(1) returns S_FALSE.
      if (sink_ != nullptr) connected.push_back({sink_, kCookie});
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return NewEnumerator(IID_IEnumConnections, std::move(connected), connections);
  });
}

HRESULT EnumerateConnectionPoint(IConnectionPoint* point, IEnumConnectionPoints** points) {
  // The vector is allocated before NewEnumerator's own try block is entered, so its failure is
  // caught here.
  try {
    return NewEnumerator(IID_IEnumConnectionPoints, std::vector<IConnectionPoint*>{point}, points);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace orvamail::automation
