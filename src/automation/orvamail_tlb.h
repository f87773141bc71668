// OrvaMail_TLB: the type library OrvaMail as the tables the runtime serves
// ITypeLib and ITypeInfo from: ISendMail (dual), ISendMailEvents
// (dispinterface) and the class SendMail, with every member's DISPID,
// accessor kind, parameters and vtable slot.
#ifndef ORVAMAIL_AUTOMATION_ORVAMAIL_TLB_H_
#define ORVAMAIL_AUTOMATION_ORVAMAIL_TLB_H_

#include "orvamail/olert/typeinfo.h"
#include "orvamail/orvamail.h"

namespace orvamail::automation {

// The index of each type in the library.
inline constexpr UINT kISendMailType = 0;
inline constexpr UINT kISendMailEventsType = 1;
inline constexpr UINT kSendMailClassType = 2;

// The members of ISendMail in vtable order (slot 7 first).
inline constexpr WORD kISendMailVtableSlots = sizeof(ISendMailVtbl) / sizeof(void*);
inline constexpr WORD kISendMailMemberCount = kISendMailVtableSlots - 7;

// The tables live as long as the library.
const olert::TypeLibraryDescription& OrvaMailTypeLibrary();

}  // namespace orvamail::automation

#endif  // ORVAMAIL_AUTOMATION_ORVAMAIL_TLB_H_
