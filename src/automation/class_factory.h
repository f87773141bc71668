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

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // A new object, or E_UNEXPECTED when it cannot be made, after reporting why
  // on standard error.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  // An external lock on the class object through the runtime, counted with
  // the live objects.
  HRESULT LockServer(BOOL lock) override;

 private:
  const ClassTypes& types_;
};

// The line reported when an object cannot be made: the caption, ": " and the
// message, which gains a "." when its last character is above "." (0x2E).
std::string CreationFailureLine(std::string message);

}  // namespace orvamail::automation

#endif  // ORVAMAIL_AUTOMATION_CLASS_FACTORY_H_
