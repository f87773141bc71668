// The SendMail object as clients see it: ISendMail (with IDispatch in slots 3
// to 6, driven by the type information), IConnectionPointContainer with the
// one point for ISendMailEvents, IProvideClassInfo and ISupportErrorInfo,
// over one TSendMail. Every member converts BSTR and VARIANT_BOOL values to
// the request's UTF-8 texts and bools and back, and runs at the interface
// boundary, so that no exception crosses the binary interface.
#ifndef ORVAMAIL_AUTOMATION_SEND_MAIL_OBJECT_H_
#define ORVAMAIL_AUTOMATION_SEND_MAIL_OBJECT_H_

#include <atomic>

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
  void SetEventSink(IDispatch* sink);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                        DISPID* dispids) override;
  HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_err) override;

  HRESULT get_SMTPFROM(BSTR* Value) override;
  HRESULT put_SMTPFROM(BSTR Value) override;
  HRESULT get_SMTPTO(BSTR* Value) override;
  HRESULT put_SMTPTO(BSTR Value) override;
  HRESULT get_EmailFile(BSTR* Value) override;
  HRESULT put_EmailFile(BSTR Value) override;
  HRESULT get_CreateMailFileOnly(VARIANT_BOOL* Value) override;
  HRESULT put_CreateMailFileOnly(VARIANT_BOOL Value) override;
  HRESULT get_Log(VARIANT_BOOL* Value) override;
  HRESULT put_Log(VARIANT_BOOL Value) override;
  HRESULT get_Priority(INT* Value) override;
  HRESULT put_Priority(INT Value) override;
  HRESULT get_AuthUser(BSTR* Value) override;
  HRESULT put_AuthUser(BSTR Value) override;
  HRESULT get_AuthPass(BSTR* Value) override;
  HRESULT put_AuthPass(BSTR Value) override;
  HRESULT get_HostName(BSTR* Value) override;
  HRESULT put_HostName(BSTR Value) override;
  HRESULT get_DeleteMailFile(VARIANT_BOOL* Value) override;
  HRESULT put_DeleteMailFile(VARIANT_BOOL Value) override;
  HRESULT AddRecipients(BSTR Recipient) override;
  HRESULT get_SpoolDir(BSTR* Value) override;
  HRESULT put_SpoolDir(BSTR Value) override;
  HRESULT get_RFC822Attachment(BSTR* Value) override;
  HRESULT put_RFC822Attachment(BSTR Value) override;
  HRESULT get_Body(BSTR* Value) override;
  HRESULT put_Body(BSTR Value) override;
  HRESULT get_HTML(BSTR* Value) override;
  HRESULT put_HTML(BSTR Value) override;
  HRESULT get_WordWrap(LONG* Value) override;
  HRESULT put_WordWrap(LONG Value) override;
  HRESULT get_MX(BSTR* Value) override;
  HRESULT put_MX(BSTR Value) override;
  HRESULT get_FailTo(BSTR* Value) override;
  HRESULT put_FailTo(BSTR Value) override;
  HRESULT get_WarnTo(BSTR* Value) override;
  HRESULT put_WarnTo(BSTR Value) override;
  HRESULT get_SaveCopy(VARIANT_BOOL* Value) override;
  HRESULT put_SaveCopy(VARIANT_BOOL Value) override;
  HRESULT get_SaveDir(BSTR* Value) override;
  HRESULT put_SaveDir(BSTR Value) override;
  HRESULT SetToken(BSTR Token, BSTR Value) override;
  HRESULT SetHeader(BSTR Header, BSTR Value) override;
  HRESULT SendMail() override;
  HRESULT get_Result(LONG* Value) override;
  HRESULT get_ResultString(BSTR* Value) override;
  HRESULT AddAttachment(BSTR FileName, BSTR ContentType) override;
  HRESULT get_StoredFileName(BSTR* Value) override;
  HRESULT get_StoredMessageSize(LONG* Value) override;
  HRESULT get_SavedFileName(BSTR* Value) override;

  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

  HRESULT GetClassInfo(ITypeInfo** tinfo) override;

  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

 private:
  class OwnUnknown final : public IUnknown {
   public:
    explicit OwnUnknown(SendMailObject& object) : object_(object) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

   private:
    SendMailObject& object_;
  };

  // First, so that the object counts until its last member is gone.
  ObjectCountHold counted_;
  OwnUnknown identity_{*this};
  IUnknown* controller_;
  std::atomic<ULONG> references_{0};
  const ClassTypes& types_;
  IDispatch* event_sink_ = nullptr;
  EventsConnectionPoint events_point_;
  request::TSendMail mail_;
};

}  // namespace orvamail::automation

#endif  // ORVAMAIL_AUTOMATION_SEND_MAIL_OBJECT_H_
