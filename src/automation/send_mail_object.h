// The SendMail object as clients see it: ISendMail (with IDispatch in slots 3
// to 6, driven by the type information), IConnectionPointContainer with the
// one point for ISendMailEvents, IProvideClassInfo and ISupportErrorInfo,
// over one TSendMail. Every member converts BSTR and VARIANT_BOOL values to
// the request's 8-bit texts and bools and back, and runs at the interface
// boundary, so that no exception crosses the binary interface.
#ifndef ORVAMAIL_AUTOMATION_SEND_MAIL_OBJECT_H_
#define ORVAMAIL_AUTOMATION_SEND_MAIL_OBJECT_H_

#include <atomic>
#include <mutex>

#include "automation/connection_point.h"
#include "automation/server_counts.h"
#include "automation/server_types.h"
#include "orvamail/olert/oaidl.h"
#include "orvamail/orvamail.h"
#include "request/send_mail.h"

namespace orvamail::automation {

class SendMailObject final : public ISendMail,
                             public IConnectionPointContainer,
                             public IProvideClassInfo,
                             public ISupportErrorInfo {
 public:
  // Makes the connection point, then the request (reading the server
  // directories), and counts the object. `outer` is the controlling object
  // of an aggregate, or null; `types` outlives the object. The reference
  // count starts at 0: the creator asks Identity() for the interface it
  // hands out, and deletes the object when that fails.
  SendMailObject(IUnknown* outer, const ClassTypes& types);
  SendMailObject(const SendMailObject&) = delete;
  SendMailObject& operator=(const SendMailObject&) = delete;
  ~SendMailObject();

  // The object's own IUnknown. Inside an aggregate it answers for this
  // object alone while every other interface passes IUnknown calls on to
  // the controlling object.
  IUnknown* Identity() { return &identity_; }

  // The connection point's notice: `sink` (a reference the object takes
  // over) is the connected events sink, or null once it has disconnected.
  // Called while the caller holds call_lock().
  void SetEventSink(IDispatch* sink);

  // The lock every member of the object runs under (Serialized), the
  // connection point's included.
  std::recursive_mutex& call_lock() { return calls_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* dispids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepinfo,
                                   UINT* arg_err) override;

  HRESULT STDMETHODCALLTYPE get_SMTPFROM(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_SMTPFROM(BSTR Value) override;
  HRESULT STDMETHODCALLTYPE get_SMTPTO(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_SMTPTO(BSTR Value) override;
  HRESULT STDMETHODCALLTYPE get_EmailFile(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_EmailFile(BSTR Value) override;
  HRESULT STDMETHODCALLTYPE get_CreateMailFileOnly(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE put_CreateMailFileOnly(VARIANT_BOOL Value) override;
  HRESULT STDMETHODCALLTYPE get_Log(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE put_Log(VARIANT_BOOL Value) override;
  HRESULT STDMETHODCALLTYPE get_Priority(INT* Value) override;
  HRESULT STDMETHODCALLTYPE put_Priority(INT Value) override;
  HRESULT STDMETHODCALLTYPE get_AuthUser(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_AuthUser(BSTR Value) override;
  HRESULT STDMETHODCALLTYPE get_AuthPass(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_AuthPass(BSTR Value) override;
  HRESULT STDMETHODCALLTYPE get_HostName(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_HostName(BSTR Value) override;
  HRESULT STDMETHODCALLTYPE get_DeleteMailFile(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE put_DeleteMailFile(VARIANT_BOOL Value) override;
  HRESULT STDMETHODCALLTYPE AddRecipients(BSTR Recipient) override;
  HRESULT STDMETHODCALLTYPE get_SpoolDir(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_SpoolDir(BSTR Value) override;
  HRESULT STDMETHODCALLTYPE get_RFC822Attachment(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_RFC822Attachment(BSTR Value) override;
  HRESULT STDMETHODCALLTYPE get_Body(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_Body(BSTR Value) override;
  HRESULT STDMETHODCALLTYPE get_HTML(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_HTML(BSTR Value) override;
  HRESULT STDMETHODCALLTYPE get_WordWrap(LONG* Value) override;
  HRESULT STDMETHODCALLTYPE put_WordWrap(LONG Value) override;
  HRESULT STDMETHODCALLTYPE get_MX(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_MX(BSTR Value) override;
  HRESULT STDMETHODCALLTYPE get_FailTo(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_FailTo(BSTR Value) override;
  HRESULT STDMETHODCALLTYPE get_WarnTo(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_WarnTo(BSTR Value) override;
  HRESULT STDMETHODCALLTYPE get_SaveCopy(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE put_SaveCopy(VARIANT_BOOL Value) override;
  HRESULT STDMETHODCALLTYPE get_SaveDir(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_SaveDir(BSTR Value) override;
  HRESULT STDMETHODCALLTYPE SetToken(BSTR Token, BSTR Value) override;
  HRESULT STDMETHODCALLTYPE SetHeader(BSTR Header, BSTR Value) override;
  HRESULT STDMETHODCALLTYPE SendMail() override;
  HRESULT STDMETHODCALLTYPE get_Result(LONG* Value) override;
  HRESULT STDMETHODCALLTYPE get_ResultString(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE AddAttachment(BSTR FileName, BSTR ContentType) override;
  HRESULT STDMETHODCALLTYPE get_StoredFileName(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE get_StoredMessageSize(LONG* Value) override;
  HRESULT STDMETHODCALLTYPE get_SavedFileName(BSTR* Value) override;

  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** tinfo) override;

  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

 private:
  class OwnUnknown final : public IUnknown {
   public:
    explicit OwnUnknown(SendMailObject& object) : object_(object) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

   private:
    SendMailObject& object_;
  };

  // First, so that the object counts until its last member is gone.
  ObjectCountHold counted_;
  OwnUnknown identity_{*this};
  IUnknown* controller_;
  std::atomic<ULONG> references_{0};
  const ClassTypes& types_;
  std::recursive_mutex calls_;
  IDispatch* event_sink_ = nullptr;
  EventsConnectionPoint events_point_;
  request::TSendMail mail_;
};

}  // namespace orvamail::automation

#endif  // ORVAMAIL_AUTOMATION_SEND_MAIL_OBJECT_H_
