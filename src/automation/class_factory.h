// The class object of SendMail: IUnknown and IClassFactory. One instance
// serves every CreateInstance call and lives as long as the library; its
// references only count towards whether the library may be unloaded.
#ifndef ORVAMAIL_AUTOMATION_CLASS_FACTORY_H_
#define ORVAMAIL_AUTOMATION_CLASS_FACTORY_H_

#include "orvamail/olert/unknwn.h"

namespace orvamail::automation {

IClassFactory& SendMailClassObject();

}  // namespace orvamail::automation

#endif  // ORVAMAIL_AUTOMATION_CLASS_FACTORY_H_
