#include "automation/class_factory.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "automation/send_mail_object.h"
#include "automation/server_counts.h"

namespace orvamail::automation {
namespace {

// There is no interactive user to show a message box to: the failure goes to
// standard error as one line.
void ReportCreationFailure(std::string message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  std::fprintf(stderr, "RIZ Error: %s\n", message.c_str());
}

class SendMailClassFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }

  ULONG AddRef() override { return AddClassObjectReference(); }
  ULONG Release() override { return ReleaseClassObjectReference(); }

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    std::unique_ptr<SendMailObject> object;
    try {
      object = std::make_unique<SendMailObject>(outer);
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
    if (SUCCEEDED(result)) object.release();
    return result;
  }

  HRESULT LockServer(BOOL lock) override {
    if (lock) {
      IncrementObjectCount();
    } else {
      DecrementObjectCount();
    }
    return S_OK;
  }
};

}  // namespace

IClassFactory& SendMailClassObject() {
  static SendMailClassFactory class_object;
  return class_object;
}

}  // namespace orvamail::automation
