#include "automation/send_mail_object.h"

#include <new>
#include <string>
#include <string_view>

#include "common/error.h"
#include "orvamail/olert/utf.h"

namespace orvamail::automation {
namespace {

// Runs a member's body at the interface boundary: an Error carrying a failure
// HRESULT of a platform call yields that code, anything else E_UNEXPECTED.
template <typename Body>
HRESULT Guarded(Body&& body) noexcept {
  try {
    body();
    return S_OK;
  } catch (const Error& error) {
    return error.code() < 0 ? error.code() : E_UNEXPECTED;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

std::string Text(BSTR value) { return olert::BstrToUtf8(value); }

bool Flag(VARIANT_BOOL value) { return value != 0; }

HRESULT ReadText(BSTR* out, std::string_view text) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return Guarded([&] {
    *out = olert::Utf8ToBstr(text);
    if (*out == nullptr) throw std::bad_alloc();
  });
}

HRESULT ReadFlag(VARIANT_BOOL* out, bool value) {
  if (out == nullptr) return E_POINTER;
  *out = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

template <typename Number>
HRESULT ReadNumber(Number* out, Number value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace

SendMailObject::SendMailObject(IUnknown* outer)
    : controller_(outer != nullptr ? outer : &identity_) {}

HRESULT SendMailObject::OwnUnknown::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown) {
    *ppv = static_cast<IUnknown*>(this);
  } else if (riid == IID_ISendMail) {
    *ppv = static_cast<ISendMail*>(&object_);
  } else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Through the interface handed out, so that inside an aggregate the
  // reference counts on the controlling object.
  static_cast<IUnknown*>(*ppv)->AddRef();
  return S_OK;
}

ULONG SendMailObject::OwnUnknown::AddRef() { return ++object_.references_; }

ULONG SendMailObject::OwnUnknown::Release() {
  const ULONG left = --object_.references_;
  if (left == 0) delete &object_;
  return left;
}

HRESULT SendMailObject::QueryInterface(REFIID riid, void** ppv) {
  return controller_->QueryInterface(riid, ppv);
}
ULONG SendMailObject::AddRef() { return controller_->AddRef(); }
ULONG SendMailObject::Release() { return controller_->Release(); }

HRESULT SendMailObject::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT SendMailObject::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT SendMailObject::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT SendMailObject::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                               UINT*) {
  return E_NOTIMPL;
}

HRESULT SendMailObject::get_SMTPFROM(BSTR* Value) { return ReadText(Value, mail_.SMTPFROM()); }
HRESULT SendMailObject::put_SMTPFROM(BSTR Value) {
  return Guarded([&] { mail_.SetSMTPFROM(Text(Value)); });
}
HRESULT SendMailObject::get_SMTPTO(BSTR* Value) { return ReadText(Value, mail_.SMTPTO()); }
HRESULT SendMailObject::put_SMTPTO(BSTR Value) {
  return Guarded([&] { mail_.SetSMTPTO(Text(Value)); });
}
HRESULT SendMailObject::get_EmailFile(BSTR* Value) { return ReadText(Value, mail_.EmailFile()); }
HRESULT SendMailObject::put_EmailFile(BSTR Value) {
  return Guarded([&] { mail_.SetEmailFile(Text(Value)); });
}
HRESULT SendMailObject::get_CreateMailFileOnly(VARIANT_BOOL* Value) {
  return ReadFlag(Value, mail_.CreateMailFileOnly());
}
HRESULT SendMailObject::put_CreateMailFileOnly(VARIANT_BOOL Value) {
  mail_.SetCreateMailFileOnly(Flag(Value));
  return S_OK;
}
HRESULT SendMailObject::get_Log(VARIANT_BOOL* Value) { return ReadFlag(Value, mail_.Log()); }
HRESULT SendMailObject::put_Log(VARIANT_BOOL Value) {
  mail_.SetLog(Flag(Value));
  return S_OK;
}
HRESULT SendMailObject::get_Priority(INT* Value) { return ReadNumber(Value, mail_.Priority()); }
HRESULT SendMailObject::put_Priority(INT Value) {
  mail_.SetPriority(Value);
  return S_OK;
}
HRESULT SendMailObject::get_AuthUser(BSTR* Value) { return ReadText(Value, mail_.AuthUser()); }
HRESULT SendMailObject::put_AuthUser(BSTR Value) {
  return Guarded([&] { mail_.SetAuthUser(Text(Value)); });
}
HRESULT SendMailObject::get_AuthPass(BSTR* Value) { return ReadText(Value, mail_.AuthPass()); }
HRESULT SendMailObject::put_AuthPass(BSTR Value) {
  return Guarded([&] { mail_.SetAuthPass(Text(Value)); });
}
HRESULT SendMailObject::get_HostName(BSTR* Value) { return ReadText(Value, mail_.HostName()); }
HRESULT SendMailObject::put_HostName(BSTR Value) {
  return Guarded([&] { mail_.SetHostName(Text(Value)); });
}
HRESULT SendMailObject::get_DeleteMailFile(VARIANT_BOOL* Value) {
  return ReadFlag(Value, mail_.DeleteMailFile());
}
HRESULT SendMailObject::put_DeleteMailFile(VARIANT_BOOL Value) {
  mail_.SetDeleteMailFile(Flag(Value));
  return S_OK;
}
HRESULT SendMailObject::AddRecipients(BSTR Recipient) {
  return Guarded([&] { mail_.AddRecipients(Text(Recipient)); });
}
HRESULT SendMailObject::get_SpoolDir(BSTR* Value) { return ReadText(Value, mail_.SpoolDir()); }
HRESULT SendMailObject::put_SpoolDir(BSTR Value) {
  return Guarded([&] { mail_.SetSpoolDir(Text(Value)); });
}
HRESULT SendMailObject::get_RFC822Attachment(BSTR* Value) {
  return ReadText(Value, mail_.RFC822Attachment());
}
HRESULT SendMailObject::put_RFC822Attachment(BSTR Value) {
  return Guarded([&] { mail_.SetRFC822Attachment(Text(Value)); });
}
HRESULT SendMailObject::get_Body(BSTR* Value) { return ReadText(Value, mail_.Body()); }
HRESULT SendMailObject::put_Body(BSTR Value) {
  return Guarded([&] { mail_.SetBody(Text(Value)); });
}
HRESULT SendMailObject::get_HTML(BSTR* Value) { return ReadText(Value, mail_.HTML()); }
HRESULT SendMailObject::put_HTML(BSTR Value) {
  return Guarded([&] { mail_.SetHTML(Text(Value)); });
}
HRESULT SendMailObject::get_WordWrap(LONG* Value) { return ReadNumber(Value, mail_.WordWrap()); }
HRESULT SendMailObject::put_WordWrap(LONG Value) {
  mail_.SetWordWrap(Value);
  return S_OK;
}
HRESULT SendMailObject::get_MX(BSTR* Value) { return ReadText(Value, mail_.MX()); }
HRESULT SendMailObject::put_MX(BSTR Value) {
  return Guarded([&] { mail_.SetMX(Text(Value)); });
}
HRESULT SendMailObject::get_FailTo(BSTR* Value) { return ReadText(Value, mail_.FailTo()); }
HRESULT SendMailObject::put_FailTo(BSTR Value) {
  return Guarded([&] { mail_.SetFailTo(Text(Value)); });
}
HRESULT SendMailObject::get_WarnTo(BSTR* Value) { return ReadText(Value, mail_.WarnTo()); }
HRESULT SendMailObject::put_WarnTo(BSTR Value) {
  return Guarded([&] { mail_.SetWarnTo(Text(Value)); });
}
HRESULT SendMailObject::get_SaveCopy(VARIANT_BOOL* Value) {
  return ReadFlag(Value, mail_.SaveCopy());
}
HRESULT SendMailObject::put_SaveCopy(VARIANT_BOOL Value) {
  mail_.SetSaveCopy(Flag(Value));
  return S_OK;
}
HRESULT SendMailObject::get_SaveDir(BSTR* Value) { return ReadText(Value, mail_.SaveDir()); }
HRESULT SendMailObject::put_SaveDir(BSTR Value) {
  return Guarded([&] { mail_.SetSaveDir(Text(Value)); });
}
HRESULT SendMailObject::SetToken(BSTR Token, BSTR Value) {
  return Guarded([&] { mail_.SetToken(Text(Token), Text(Value)); });
}
HRESULT SendMailObject::SetHeader(BSTR Header, BSTR Value) {
  return Guarded([&] { mail_.SetHeader(Text(Header), Text(Value)); });
}
HRESULT SendMailObject::SendMail() {
  return Guarded([&] { mail_.SendMail(); });
}
HRESULT SendMailObject::get_Result(LONG* Value) { return ReadNumber(Value, mail_.Result()); }
HRESULT SendMailObject::get_ResultString(BSTR* Value) {
  return ReadText(Value, mail_.ResultString());
}
HRESULT SendMailObject::AddAttachment(BSTR FileName, BSTR ContentType) {
  return Guarded([&] { mail_.AddAttachment(Text(FileName), Text(ContentType)); });
}
HRESULT SendMailObject::get_StoredFileName(BSTR* Value) {
  return ReadText(Value, mail_.StoredFileName());
}
HRESULT SendMailObject::get_StoredMessageSize(LONG* Value) {
  return ReadNumber(Value, mail_.StoredMessageSize());
}
HRESULT SendMailObject::get_SavedFileName(BSTR* Value) {
  return ReadText(Value, mail_.SavedFileName());
}

}  // namespace orvamail::automation
