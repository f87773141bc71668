/*
 * Presents a TSendMail request to COM clients as ISendMail, through the vtable or by name through
 * IDispatch. A late-bound call goes from GetIDsOfNames to Invoke, which uses the type information
 * to call the same accessors a vtable client calls. Those accessors go through the Get and Call
 * templates, which take the object's lock, convert between automation and request types, and turn
 * exceptions into HRESULTs. Reference counting is split in two so that the object can be
 * aggregated: OwnUnknown holds the real count and interface lookup, while the object's own
 * IUnknown methods forward to whichever object is in control.
 */
#include "automation/send_mail_object.h"

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "automation/interface_boundary.h"
#include "orvamail/olert/api.h"
#include "platform/system_text.h"

namespace orvamail::automation {
namespace {

using request::TSendMail;

// INT and LONG: both 32 bits, though distinct types on Windows.
template <typename T>
concept Int32 = std::is_integral_v<T> && sizeof(T) == 4;

std::string FromAutomation(BSTR value) { return platform::SystemTextOf(value); }
// Any nonzero value counts as true, so a client passing 1 instead of VARIANT_TRUE (-1) is
// understood.
bool FromAutomation(VARIANT_BOOL value) { return value != 0; }
int32_t FromAutomation(Int32 auto value) { return static_cast<int32_t>(value); }

// The caller of the accessor owns the new string. An allocation failure is thrown, so at the
// interface boundary it becomes E_UNEXPECTED with error information.
void ToAutomation(std::string_view text, BSTR* out) {
  *out = platform::NewBstr(text);
  if (*out == nullptr) throw std::bad_alloc();
}
// VARIANT_TRUE is -1, so a bool cannot simply be assigned: it would arrive as 1.
void ToAutomation(bool value, VARIANT_BOOL* out) { *out = value ? VARIANT_TRUE : VARIANT_FALSE; }
void ToAutomation(int32_t value, Int32 auto* out) { *out = value; }

// A get accessor: the out value is cleared before anything else, so a
// failing getter leaves a null string.
template <typename Value, typename Out>
HRESULT Get(std::recursive_mutex& lock, const TSendMail& mail, Value (TSendMail::*getter)() const,
            Out* out) {
  // The lock is outermost, so the thread's error information is set or cleared while the lock is
  // still held. Exceptions from the getter are caught by the inner boundary; the outer handler is
  // left with a failure to take the lock.
  return Serialized(lock, [&] {
    return AtInterfaceBoundary([&] {
      if (out == nullptr) return E_POINTER;
      *out = Out{};
      // A getter that returns a string by value is covered too: the temporary lives to the end of
      // this statement, past the copy into the BSTR.
      ToAutomation((mail.*getter)(), out);
      return S_OK;
    });
  });
}

// A put accessor or a method, its arguments converted to the request's types.
template <typename... Params, typename... Args>
HRESULT Call(std::recursive_mutex& lock, TSendMail& mail, void (TSendMail::*member)(Params...),
             Args... args) {
  // The lambdas capture by reference, which is sound because they run before Call returns. The
  // arguments are converted inside both wrappers, so a conversion that throws also ends as a
  // failure HRESULT. The members return void, so an exception is their one way to report failure
  // here.
  return Serialized(lock, [&] {
    return AtInterfaceBoundary([&] {
      (mail.*member)(FromAutomation(args)...);
      return S_OK;
    });
  });
}

// Counts through the very interface it hands out, which decides whose count rises: OwnUnknown's
// for the object's own identity, the controller's for the object's other interfaces. `handed` and
// `ppv` must not be null.
template <typename Interface>
HRESULT HandOut(Interface* handed, void** ppv) {
  handed->AddRef();
  *ppv = handed;
  return S_OK;
}

// True if either put bit is set, whatever other bits come along. Invoke then replaces the whole
// word, so flags of 4, 8 or 12 all become 12, and method or get bits are dropped.
bool IsPut(WORD flags) { return (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0; }

}  // namespace

// Without an outer object the object controls itself through identity_. The outer pointer is
// stored without AddRef: the outer object holds the inner one, and a counted reference back would
// keep both alive for good.
SendMailObject::SendMailObject(IUnknown* outer, const ClassTypes& types)
    : controller_(outer != nullptr ? outer : &identity_),
      types_(types),
      events_point_(*this, types.events_iid()) {}

// Drops the reference to a sink that is still connected when the object goes.
SendMailObject::~SendMailObject() { SetEventSink(nullptr); }

// Takes over a reference the caller already holds, as no AddRef is made here; null just
// disconnects.
void SendMailObject::SetEventSink(IDispatch* sink) {
  // The new sink is stored before the old one is released, so code that Release calls back into
  // finds the new state, and the old sink cannot be released twice.
  if (IDispatch* old = std::exchange(event_sink_, sink); old != nullptr) old->Release();
}

// The lookup that decides which interfaces the object has. An outer object reaches it through the
// pointer it got at creation; other callers arrive through SendMailObject::QueryInterface when the
// object stands alone.
HRESULT STDMETHODCALLTYPE SendMailObject::OwnUnknown::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // Through the interface handed out, so that inside an aggregate the
  // reference counts on the controlling object.
  if (riid == IID_IUnknown) return HandOut(static_cast<IUnknown*>(this), ppv);
  // ISendMail derives from IDispatch, so one pointer serves both.
  if (riid == IID_ISendMail || riid == IID_IDispatch) {
    return HandOut(static_cast<ISendMail*>(&object_), ppv);
  }
  if (riid == IID_IConnectionPointContainer) {
    return HandOut(static_cast<IConnectionPointContainer*>(&object_), ppv);
  }
  if (riid == IID_IProvideClassInfo) return HandOut(static_cast<IProvideClassInfo*>(&object_), ppv);
  if (riid == IID_ISupportErrorInfo) return HandOut(static_cast<ISupportErrorInfo*>(&object_), ppv);
  *ppv = nullptr;
  // The out pointer has been cleared, as COM requires when an interface is refused.
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE SendMailObject::OwnUnknown::AddRef() { return ++object_.references_; }

ULONG STDMETHODCALLTYPE SendMailObject::OwnUnknown::Release() {
  // The new count is kept in a local because the delete below destroys the object along with this
  // identity. No member may be touched after it.
  const ULONG left = --object_.references_;
  if (left == 0) delete &object_;
  return left;
}

// This and the two methods below serve every interface but the own IUnknown. Standing alone, they
// end in OwnUnknown; in an aggregate they reach the outer object, so a client asking any of these
// interfaces for IUnknown gets the outer identity, as COM's identity rule demands.
HRESULT STDMETHODCALLTYPE SendMailObject::QueryInterface(REFIID riid, void** ppv) {
  return controller_->QueryInterface(riid, ppv);
}
ULONG STDMETHODCALLTYPE SendMailObject::AddRef() { return controller_->AddRef(); }
ULONG STDMETHODCALLTYPE SendMailObject::Release() { return controller_->Release(); }

// One type information is available, the one GetTypeInfo returns for index 0.
HRESULT STDMETHODCALLTYPE SendMailObject::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo == nullptr) return E_POINTER;
  *pctinfo = 1;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SendMailObject::GetTypeInfo(UINT index, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_POINTER;
  *ppTInfo = nullptr;
  // The out pointer is already null here, so a bad index leaves nothing for the caller to release.
  if (index != 0) return DISP_E_BADINDEX;
  return HandOut(types_.default_interface(), reinterpret_cast<void**>(ppTInfo));
}

// Names are looked up in the type information, so the function table of the type library decides
// what a script can call. The interface ID and locale are not used.
HRESULT STDMETHODCALLTYPE SendMailObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                                        DISPID* dispids) {
  return DispGetIDsOfNames(types_.default_interface(), names, count, dispids);
}

// The type information finds the member by DISPID and calls its vtable slot on the pointer passed,
// so that pointer must be the ISendMail part of the object. Invoke takes no lock itself; the
// accessor it reaches does.
HRESULT STDMETHODCALLTYPE SendMailObject::Invoke(DISPID dispid, REFIID, LCID, WORD flags,
                                                 DISPPARAMS* params, VARIANT* result,
                                                 EXCEPINFO* excepinfo, UINT* arg_err) {
  // A put by value and a put by reference reach the same accessor.
  if (IsPut(flags)) flags = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
  return types_.vtable_interface()->Invoke(static_cast<ISendMail*>(this), dispid, flags, params,
                                           result, excepinfo, arg_err);
}

// The accessors from here on differ just in the TSendMail member they name; its signature and the
// type of Value select the conversion. Here a null Value gives E_POINTER, otherwise the text comes
// back as a new BSTR.
HRESULT STDMETHODCALLTYPE SendMailObject::get_SMTPFROM(BSTR* Value) {
  return Get(calls_, mail_, &TSendMail::SMTPFROM, Value);
}
// The text is converted for the setter and the BSTR stays the caller's. If the setter throws an
// Error with a negative code, that code is what the client gets.
HRESULT STDMETHODCALLTYPE SendMailObject::put_SMTPFROM(BSTR Value) {
  return Call(calls_, mail_, &TSendMail::SetSMTPFROM, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_SMTPTO(BSTR* Value) {
  return Get(calls_, mail_, &TSendMail::SMTPTO, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::put_SMTPTO(BSTR Value) {
  return Call(calls_, mail_, &TSendMail::SetSMTPTO, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_EmailFile(BSTR* Value) {
  return Get(calls_, mail_, &TSendMail::EmailFile, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::put_EmailFile(BSTR Value) {
  return Call(calls_, mail_, &TSendMail::SetEmailFile, Value);
}
// The out value is first cleared to 0, which is VARIANT_FALSE, so a getter that throws leaves
// false.
HRESULT STDMETHODCALLTYPE SendMailObject::get_CreateMailFileOnly(VARIANT_BOOL* Value) {
  return Get(calls_, mail_, &TSendMail::CreateMailFileOnly, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::put_CreateMailFileOnly(VARIANT_BOOL Value) {
  return Call(calls_, mail_, &TSendMail::SetCreateMailFileOnly, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_Log(VARIANT_BOOL* Value) {
  return Get(calls_, mail_, &TSendMail::Log, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::put_Log(VARIANT_BOOL Value) {
  return Call(calls_, mail_, &TSendMail::SetLog, Value);
}
// INT here and LONG in get_WordWrap both satisfy Int32, so they share one conversion even where
// they are distinct types.
HRESULT STDMETHODCALLTYPE SendMailObject::get_Priority(INT* Value) {
  return Get(calls_, mail_, &TSendMail::Priority, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::put_Priority(INT Value) {
  return Call(calls_, mail_, &TSendMail::SetPriority, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_AuthUser(BSTR* Value) {
  return Get(calls_, mail_, &TSendMail::AuthUser, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::put_AuthUser(BSTR Value) {
  return Call(calls_, mail_, &TSendMail::SetAuthUser, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_AuthPass(BSTR* Value) {
  return Get(calls_, mail_, &TSendMail::AuthPass, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::put_AuthPass(BSTR Value) {
  return Call(calls_, mail_, &TSendMail::SetAuthPass, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_HostName(BSTR* Value) {
  return Get(calls_, mail_, &TSendMail::HostName, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::put_HostName(BSTR Value) {
  return Call(calls_, mail_, &TSendMail::SetHostName, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_DeleteMailFile(VARIANT_BOOL* Value) {
  return Get(calls_, mail_, &TSendMail::DeleteMailFile, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::put_DeleteMailFile(VARIANT_BOOL Value) {
  return Call(calls_, mail_, &TSendMail::SetDeleteMailFile, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::AddRecipients(BSTR Recipient) {
  return Call(calls_, mail_, &TSendMail::AddRecipients, Recipient);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_SpoolDir(BSTR* Value) {
  return Get(calls_, mail_, &TSendMail::SpoolDir, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::put_SpoolDir(BSTR Value) {
  return Call(calls_, mail_, &TSendMail::SetSpoolDir, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_RFC822Attachment(BSTR* Value) {
  return Get(calls_, mail_, &TSendMail::RFC822Attachment, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::put_RFC822Attachment(BSTR Value) {
  return Call(calls_, mail_, &TSendMail::SetRFC822Attachment, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_Body(BSTR* Value) {
  return Get(calls_, mail_, &TSendMail::Body, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::put_Body(BSTR Value) {
  return Call(calls_, mail_, &TSendMail::SetBody, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_HTML(BSTR* Value) {
  return Get(calls_, mail_, &TSendMail::HTML, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::put_HTML(BSTR Value) {
  return Call(calls_, mail_, &TSendMail::SetHTML, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_WordWrap(LONG* Value) {
  return Get(calls_, mail_, &TSendMail::WordWrap, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::put_WordWrap(LONG Value) {
  return Call(calls_, mail_, &TSendMail::SetWordWrap, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_MX(BSTR* Value) {
  return Get(calls_, mail_, &TSendMail::MX, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::put_MX(BSTR Value) {
  return Call(calls_, mail_, &TSendMail::SetMX, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_FailTo(BSTR* Value) {
  return Get(calls_, mail_, &TSendMail::FailTo, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::put_FailTo(BSTR Value) {
  return Call(calls_, mail_, &TSendMail::SetFailTo, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_WarnTo(BSTR* Value) {
  return Get(calls_, mail_, &TSendMail::WarnTo, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::put_WarnTo(BSTR Value) {
  return Call(calls_, mail_, &TSendMail::SetWarnTo, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_SaveCopy(VARIANT_BOOL* Value) {
  return Get(calls_, mail_, &TSendMail::SaveCopy, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::put_SaveCopy(VARIANT_BOOL Value) {
  return Call(calls_, mail_, &TSendMail::SetSaveCopy, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_SaveDir(BSTR* Value) {
  return Get(calls_, mail_, &TSendMail::SaveDir, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::put_SaveDir(BSTR Value) {
  return Call(calls_, mail_, &TSendMail::SetSaveDir, Value);
}
// Token and value keep their order in the call, but either may be converted first, so the
// conversions must not depend on each other.
HRESULT STDMETHODCALLTYPE SendMailObject::SetToken(BSTR Token, BSTR Value) {
  return Call(calls_, mail_, &TSendMail::SetToken, Token, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::SetHeader(BSTR Header, BSTR Value) {
  return Call(calls_, mail_, &TSendMail::SetHeader, Header, Value);
}
// The lock is held until the request's SendMail returns, so other threads calling this object's
// accessors wait that long. S_OK says that no exception escaped; the request's own outcome is read
// through get_Result and get_ResultString.
HRESULT STDMETHODCALLTYPE SendMailObject::SendMail() {
  return Call(calls_, mail_, &TSendMail::SendMail);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_Result(LONG* Value) {
  return Get(calls_, mail_, &TSendMail::Result, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_ResultString(BSTR* Value) {
  return Get(calls_, mail_, &TSendMail::ResultString, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::AddAttachment(BSTR FileName, BSTR ContentType) {
  return Call(calls_, mail_, &TSendMail::AddAttachment, FileName, ContentType);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_StoredFileName(BSTR* Value) {
  return Get(calls_, mail_, &TSendMail::StoredFileName, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_StoredMessageSize(LONG* Value) {
  return Get(calls_, mail_, &TSendMail::StoredMessageSize, Value);
}
HRESULT STDMETHODCALLTYPE SendMailObject::get_SavedFileName(BSTR* Value) {
  return Get(calls_, mail_, &TSendMail::SavedFileName, Value);
}

HRESULT STDMETHODCALLTYPE SendMailObject::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (points == nullptr) return E_POINTER;
  const HRESULT hr = EnumerateConnectionPoint(&events_point_, points);
  // The enumerator's E_OUTOFMEMORY is reported to the client as E_UNEXPECTED.
  return SUCCEEDED(hr) ? hr : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE SendMailObject::FindConnectionPoint(REFIID riid,
                                                              IConnectionPoint** point) {
  if (point == nullptr) return E_POINTER;
  *point = nullptr;
  // There is one connection point, so any other interface ID, even one the object itself supports,
  // finds none.
  if (riid != events_point_.events_iid()) return CONNECT_E_NOCONNECTION;
  // The point counts its references with the object, so the AddRef in HandOut keeps the whole
  // object alive while the client holds the point.
  return HandOut(static_cast<IConnectionPoint*>(&events_point_), reinterpret_cast<void**>(point));
}

// Hands out the description of the class, where GetTypeInfo gives that of its default interface.
// The client releases it.
HRESULT STDMETHODCALLTYPE SendMailObject::GetClassInfo(ITypeInfo** tinfo) {
  if (tinfo == nullptr) return E_POINTER;
  return HandOut(types_.class_info(), reinterpret_cast<void**>(tinfo));
}

// The list repeats the interfaces OwnUnknown::QueryInterface answers, so an interface added there
// needs an entry here, or clients will not ask for its error information.
HRESULT STDMETHODCALLTYPE SendMailObject::InterfaceSupportsErrorInfo(REFIID riid) {
  for (const IID* supported :
       {&IID_IUnknown, &IID_ISendMail, &IID_IDispatch, &IID_IConnectionPointContainer,
        &IID_IProvideClassInfo, &IID_ISupportErrorInfo}) {
    if (riid == *supported) return S_OK;
  }
  return S_FALSE;
}

}  // namespace orvamail::automation
