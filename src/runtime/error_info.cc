// Error information: the object a failing member describes its error with,
// and the slot of each thread that holds the last one published. The slot is
// released when its thread ends.
#include <atomic>
#include <new>
#include <optional>
#include <string>

#include "orvamail/olert/api.h"

namespace {

// Starts with one reference, which belongs to its creator, and deletes itself when the last one is
// released. Each text may be unset, so a reader can tell a text that was not given (a null BSTR)
// from an empty one.
class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    // The class inherits IUnknown twice, once through each interface. COM compares objects by
    // their IUnknown pointer, so that request has to give the same base each time, here the
    // IErrorInfo one.
    if (riid == IID_IUnknown || riid == IID_IErrorInfo) {
      *ppv = static_cast<IErrorInfo*>(this);
    } else if (riid == IID_ICreateErrorInfo) {
      *ppv = static_cast<ICreateErrorInfo*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The new count is kept in a local, since no member may be read once the object is deleted,
    // here or by another thread's Release.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetGUID(GUID* guid) override {
    if (guid == nullptr) return E_INVALIDARG;
    *guid = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return Get(source_, source); }
  HRESULT GetDescription(BSTR* description) override { return Get(description_, description); }
  HRESULT GetHelpFile(BSTR* help_file) override { return Get(help_file_, help_file); }
  HRESULT GetHelpContext(DWORD* help_context) override {
    if (help_context == nullptr) return E_INVALIDARG;
    *help_context = help_context_;
    return S_OK;
  }

  HRESULT SetGUID(REFGUID guid) override {
    guid_ = guid;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR source) override { return Set(source, &source_); }
  HRESULT SetDescription(LPOLESTR description) override { return Set(description, &description_); }
  HRESULT SetHelpFile(LPOLESTR help_file) override { return Set(help_file, &help_file_); }
  HRESULT SetHelpContext(DWORD help_context) override {
    help_context_ = help_context;
    return S_OK;
  }

 private:
  using Text = std::optional<std::u16string>;

  // A fresh copy for the caller, or null when the text was never set.
  static HRESULT Get(const Text& text, BSTR* out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    // An unset text is a success with a null BSTR; one set to "" gives an allocated BSTR of length
    // 0.
    if (!text) return S_OK;
    *out = SysAllocStringLen(text->data(), static_cast<UINT>(text->size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT Set(LPOLESTR value, Text* text) {
    // Assigning the string may allocate and throw, and an exception must not leave a COM method.
    try {
      if (value == nullptr) {
        text->reset();
      } else {
        *text = value;
      }
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  std::atomic<ULONG> references_{1};
  GUID guid_ = GUID_NULL;
  Text source_, description_, help_file_;
  DWORD help_context_ = 0;
};

// The thread's error object; the holder gives up its reference when the
// thread ends.
class ErrorSlot final {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() { Put(nullptr); }

  // Moves the slot's reference to the caller, so a second Take gives null until the next Put.
  IErrorInfo* Take() {
    IErrorInfo* info = info_;
    info_ = nullptr;
    return info;
  }
  // Takes over the caller's reference.
  void Put(IErrorInfo* info) {
    IErrorInfo* old = info_;
    info_ = info;
    // Released last, when info_ already holds the new pointer: a destructor run from here may set
    // or fetch this thread's error and must not meet the old object.
    if (old != nullptr) old->Release();
  }

 private:
  IErrorInfo* info_ = nullptr;
};

thread_local ErrorSlot error_slot;

}  // namespace

OLERT_EXTERN_C HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (info == nullptr) return E_INVALIDARG;
  *info = new (std::nothrow) ErrorInfo;
  return *info != nullptr ? S_OK : E_OUTOFMEMORY;
}

OLERT_EXTERN_C HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  // The slot needs a reference of its own. It is taken before Put releases the old object, so that
  // publishing the object already held cannot bring its count to zero.
  if (info != nullptr) info->AddRef();
  error_slot.Put(info);
  return S_OK;
}

OLERT_EXTERN_C HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
  if (reserved != 0 || info == nullptr) return E_INVALIDARG;
  *info = error_slot.Take();
  // S_FALSE comes with a null pointer when nothing was published since the last fetch. Otherwise
  // the caller owns the reference and must release it.
  return *info != nullptr ? S_OK : S_FALSE;
}
