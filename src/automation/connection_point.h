// The SendMail object's one connection point, for its events interface. It
// accepts one sink at a time, always under cookie 1, and counts its
// references with the object, so a reference to the point keeps the object
// alive. No event is ever sent.
#ifndef ORVAMAIL_AUTOMATION_CONNECTION_POINT_H_
#define ORVAMAIL_AUTOMATION_CONNECTION_POINT_H_

#include "orvamail/olert/oaidl.h"

namespace orvamail::automation {

class SendMailObject;

class EventsConnectionPoint final : public IConnectionPoint {
 public:
  // `owner` outlives the point; `events_iid` is the interface sinks must answer.
  EventsConnectionPoint(SendMailObject& owner, const IID& events_iid);
  EventsConnectionPoint(const EventsConnectionPoint&) = delete;
  EventsConnectionPoint& operator=(const EventsConnectionPoint&) = delete;
  ~EventsConnectionPoint();

  const IID& events_iid() const { return events_iid_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
  HRESULT STDMETHODCALLTYPE
  GetConnectionPointContainer(IConnectionPointContainer** container) override;
  // CONNECT_E_CANNOTCONNECT while a sink is connected; the failure of the
  // sink's QueryInterface for the events interface; otherwise S_OK, cookie 1.
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override;

 private:
  SendMailObject& owner_;
  const IID events_iid_;
  IUnknown* sink_ = nullptr;  // the one slot of the sink list
};

// A new enumerator over the one point, which it holds; S_OK, or E_OUTOFMEMORY.
HRESULT EnumerateConnectionPoint(IConnectionPoint* point, IEnumConnectionPoints** points);

}  // namespace orvamail::automation

#endif  // ORVAMAIL_AUTOMATION_CONNECTION_POINT_H_
