// Library and object lifetime calls. There are no apartments: any thread may
// use the runtime at any time, so initialisation has nothing to do. External
// locks are counted per object identity, so that an unlock never drops a
// reference that no lock took.
#include <mutex>
#include <new>
#include <unordered_map>

#include "orvamail/olert/api.h"

namespace {

class ExternalLocks final {
 public:
  void Lock(IUnknown* identity) {
    std::lock_guard lock(mutex_);
    ++counts_[identity];
  }
  // Whether a lock was held and has been dropped.
  bool Unlock(IUnknown* identity) {
    std::lock_guard lock(mutex_);
    const auto it = counts_.find(identity);
    if (it == counts_.end()) return false;
    if (--it->second == 0) counts_.erase(it);
    return true;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<IUnknown*, ULONG> counts_;
};

// Never destroyed: a server's static destructors may still unlock.
ExternalLocks& Locks() {
  static ExternalLocks& locks = *new ExternalLocks;
  return locks;
}

}  // namespace

OLERT_EXTERN_C HRESULT CoInitialize(void*) { return S_OK; }

OLERT_EXTERN_C void CoUninitialize(void) {}

OLERT_EXTERN_C HRESULT CoLockObjectExternal(IUnknown* object, BOOL lock, BOOL) {
  if (object == nullptr) return E_INVALIDARG;
  IUnknown* identity = nullptr;
  if (const HRESULT hr = object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
      FAILED(hr)) {
    return hr;
  }
  // The reference taken for the lookup is the lock's own reference; the
  // object is touched outside the table's lock, since a last Release may
  // come back here from its destructor.
  try {
    if (lock) {
      Locks().Lock(identity);
      return S_OK;
    }
    const bool held = Locks().Unlock(identity);
    identity->Release();
    if (held) identity->Release();
    return S_OK;
  } catch (const std::bad_alloc&) {
    identity->Release();
    return E_OUTOFMEMORY;
  }
}
