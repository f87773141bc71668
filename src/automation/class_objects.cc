/*
 * Holds the library's class objects in a function-local static built by the first lookup or walk.
 * Each entry borrows a pointer to a factory that the list owns. When the server's types are not
 * available at that first call, the list stays empty from then on, as the constructor does not run
 * again.
 */
#include "automation/class_objects.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "automation/class_factory.h"
#include "orvamail/orvamail.h"

namespace orvamail::automation {
namespace {

class ClassObjectList final {
 public:
  ClassObjectList() {
    const ServerTypes* types = LoadedServerTypes();
    if (types == nullptr) return;
    std::unique_lock lock(mutex_);
    send_mail_ = std::make_unique<SendMailClassFactory>(types->send_mail());
    entries_.push_back({CLSID_SendMail, send_mail_.get(), &types->send_mail()});
  }
  ClassObjectList(const ClassObjectList&) = delete;
  ClassObjectList& operator=(const ClassObjectList&) = delete;

  HRESULT Get(const CLSID& clsid, const IID& riid, void** ppv) {
    std::shared_lock lock(mutex_);
    for (const ClassObjectEntry& entry : entries_) {
      if (entry.clsid == clsid) return entry.class_object->QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
  }

  void ForEach(const std::function<void(const ClassObjectEntry&)>& visit) {
    // The mutex is not recursive, so `visit` must not call GetClassObject or ForEachClassObject on
    // this thread.
    std::unique_lock lock(mutex_);
    for (const ClassObjectEntry& entry : entries_) visit(entry);
  }

 private:
  std::shared_mutex mutex_;
  std::unique_ptr<SendMailClassFactory> send_mail_;
  std::vector<ClassObjectEntry> entries_;
};

ClassObjectList& ClassObjects() {
  // Initialisation is thread-safe, and if the constructor throws, the next call tries again.
  static ClassObjectList list;
  return list;
}

}  // namespace

HRESULT GetClassObject(const CLSID& clsid, const IID& riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  return ClassObjects().Get(clsid, riid, ppv);
}

void ForEachClassObject(const std::function<void(const ClassObjectEntry&)>& visit) {
  ClassObjects().ForEach(visit);
}

}  // namespace orvamail::automation
