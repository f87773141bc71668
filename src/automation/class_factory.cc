/*
 * Makes SendMail objects for COM clients and tells the user when one cannot be made.
 * CreateInstance keeps the new object in a unique_ptr until QueryInterface has given the caller a
 * reference. AddRef and Release pass to the server's counts and free nothing here, while
 * LockServer adjusts the lock count only after the runtime has accepted the call.
 */
#include "automation/class_factory.h"

#include <exception>
#include <memory>
#include <string>

#include "automation/send_mail_object.h"
#include "automation/server_counts.h"
#include "orvamail/olert/api.h"
#include "platform/server_module.h"

namespace orvamail::automation {
namespace {

// Unlocking the class object's last external lock releases it.
constexpr BOOL kLastUnlockReleases = 1;

void ReportCreationFailure(const char* message) noexcept {
  try {
    // Building the text allocates and may throw; the raw message is shown then, without the added
    // ".".
    platform::ShowCreationFailure(CreationFailureMessage(message).c_str());
  } catch (...) {
    platform::ShowCreationFailure(message);
  }
}

}  // namespace

std::string CreationFailureMessage(std::string message) {
  // The cast makes bytes from 0x80 up compare as above "." where char is signed. "Disk full"
  // becomes "Disk full.", while "Failed!" stays as it is, "!" being 0x21.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

HRESULT STDMETHODCALLTYPE SendMailClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid != IID_IUnknown && riid != IID_IClassFactory) {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  *ppv = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE SendMailClassFactory::AddRef() { return AddClassObjectReference(); }

ULONG STDMETHODCALLTYPE SendMailClassFactory::Release() { return ReleaseClassObjectReference(); }

HRESULT STDMETHODCALLTYPE SendMailClassFactory::CreateInstance(IUnknown* outer, REFIID riid,
                                                               void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // An aggregating outer object must receive the inner object's own IUnknown, so a request for
  // another interface is refused.
  if (outer != nullptr && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  std::unique_ptr<SendMailObject> object;
  try {
    object = std::make_unique<SendMailObject>(outer, types_);
  } catch (const std::exception& error) {
    ReportCreationFailure(error.what());
    return E_UNEXPECTED;
  } catch (...) {
    ReportCreationFailure("");
    return E_UNEXPECTED;
  }
  // A failed QueryInterface leaves the new object without references, and
  // it goes with `object`.
  const HRESULT result = object->Identity()->QueryInterface(riid, ppv);
  // From here the caller's reference keeps the object alive.
  if (SUCCEEDED(result)) object.release();
  return result;
}

HRESULT STDMETHODCALLTYPE SendMailClassFactory::LockServer(BOOL lock) {
  const HRESULT result =
      CoLockObjectExternal(static_cast<IClassFactory*>(this), lock, kLastUnlockReleases);
  if (SUCCEEDED(result)) {
    if (lock) {
      TakeServerLock();
    } else {
      DropServerLock();
    }
  }
  return result;
}

}  // namespace orvamail::automation
