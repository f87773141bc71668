// The list of the library's class objects, made on first use once the type
// library has passed its checks: one entry, the class object of SendMail.
// Lookups share a readers-writer lock; registration walks the list under
// the writer's side, so no lookup sees the list while it is being changed or
// registered.
#ifndef ORVAMAIL_AUTOMATION_CLASS_OBJECTS_H_
#define ORVAMAIL_AUTOMATION_CLASS_OBJECTS_H_

#include <functional>

#include "automation/server_types.h"
#include "orvamail/olert/unknwn.h"

namespace orvamail::automation {

struct ClassObjectEntry {
  CLSID clsid;
  IClassFactory* class_object;
  const ClassTypes* types;
};

// DllGetClassObject: the class object of `clsid` through `riid`. A null out
// pointer gives E_POINTER; an unknown class, or no class at all when the type
// library failed its checks, CLASS_E_CLASSNOTAVAILABLE with a null result.
HRESULT GetClassObject(const CLSID& clsid, const IID& riid, void** ppv);

// Calls `visit` for every class object under the writer's lock; an exception
// from `visit` ends the walk and propagates.
void ForEachClassObject(const std::function<void(const ClassObjectEntry&)>& visit);

}  // namespace orvamail::automation

#endif  // ORVAMAIL_AUTOMATION_CLASS_OBJECTS_H_
