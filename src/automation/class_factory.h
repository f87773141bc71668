// The class object of SendMail: IUnknown and IClassFactory. One instance
// serves every CreateInstance call and lives as long as the library; its
// references only count towards whether the library may be unloaded.
#ifndef ORVAMAIL_AUTOMATION_CLASS_FACTORY_H_
#define ORVAMAIL_AUTOMATION_CLASS_FACTORY_H_

#include <string>

#include "automation/server_types.h"
#include "orvamail/olert/unknwn.h"

namespace orvamail::automation {

class SendMailClassFactory final : public IClassFactory {
 public:
  // `types` outlives the class object and every object it makes.
  explicit SendMailClassFactory(const ClassTypes& types) : types_(types) {}
  SendMailClassFactory(const SendMailClassFactory&) = delete;
  SendMailClassFactory& operator=(const SendMailClassFactory&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // A new object, or E_UNEXPECTED when it cannot be made, after showing why
  // to the user.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  // An external lock on the class object through the runtime, counted with
  // the live objects.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  const ClassTypes& types_;
};

// The message shown when an object cannot be made: the failure's message,
// with a "." added when its last character is above "." (0x2E).
std::string CreationFailureMessage(std::string message);

}  // namespace orvamail::automation

#endif  // ORVAMAIL_AUTOMATION_CLASS_FACTORY_H_
