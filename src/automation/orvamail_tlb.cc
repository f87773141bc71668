#include "automation/orvamail_tlb.h"

#include <iterator>

namespace orvamail::automation {
namespace {

using olert::FunctionDescription;
using olert::ImplementedType;
using olert::ParamDescription;
using olert::TypeDescription;
using olert::TypeLibraryDescription;

// A get accessor's only parameter is the out and return value `Value`; a
// put accessor's value has no name.
constexpr USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
constexpr ParamDescription kGetText[] = {{u"Value", VT_BSTR, true, kRetval}};
constexpr ParamDescription kPutText[] = {{nullptr, VT_BSTR, false, PARAMFLAG_FIN}};
constexpr ParamDescription kGetFlag[] = {{u"Value", VT_BOOL, true, kRetval}};
constexpr ParamDescription kPutFlag[] = {{nullptr, VT_BOOL, false, PARAMFLAG_FIN}};
constexpr ParamDescription kGetInt[] = {{u"Value", VT_INT, true, kRetval}};
constexpr ParamDescription kPutInt[] = {{nullptr, VT_INT, false, PARAMFLAG_FIN}};
constexpr ParamDescription kGetLong[] = {{u"Value", VT_I4, true, kRetval}};
constexpr ParamDescription kPutLong[] = {{nullptr, VT_I4, false, PARAMFLAG_FIN}};

constexpr ParamDescription kAddRecipientsParams[] = {{u"Recipient", VT_BSTR, false, PARAMFLAG_FIN}};
constexpr ParamDescription kSetTokenParams[] = {{u"Token", VT_BSTR, false, PARAMFLAG_FIN},
                                                {u"Value", VT_BSTR, false, PARAMFLAG_FIN}};
constexpr ParamDescription kSetHeaderParams[] = {{u"Header", VT_BSTR, false, PARAMFLAG_FIN},
                                                 {u"Value", VT_BSTR, false, PARAMFLAG_FIN}};
constexpr ParamDescription kAddAttachmentParams[] = {
    {u"FileName", VT_BSTR, false, PARAMFLAG_FIN}, {u"ContentType", VT_BSTR, false, PARAMFLAG_FIN}};

constexpr FunctionDescription Get(DISPID id, const char16_t* name, SHORT slot,
                                  const ParamDescription* value) {
  return {id, INVOKE_PROPERTYGET, name, slot, value, 1};
}
constexpr FunctionDescription Put(DISPID id, const char16_t* name, SHORT slot,
                                  const ParamDescription* value) {
  return {id, INVOKE_PROPERTYPUT, name, slot, value, 1};
}
template <size_t N>
constexpr FunctionDescription Method(DISPID id, const char16_t* name, SHORT slot,
                                     const ParamDescription (&params)[N]) {
  return {id, INVOKE_FUNC, name, slot, params, static_cast<SHORT>(N)};
}

constexpr FunctionDescription kISendMailFunctions[] = {
    Get(DISPID_SendMail_SMTPFROM, u"SMTPFROM", 7, kGetText),
    Put(DISPID_SendMail_SMTPFROM, u"SMTPFROM", 8, kPutText),
    Get(DISPID_SendMail_SMTPTO, u"SMTPTO", 9, kGetText),
    Put(DISPID_SendMail_SMTPTO, u"SMTPTO", 10, kPutText),
    Get(DISPID_SendMail_EmailFile, u"EmailFile", 11, kGetText),
    Put(DISPID_SendMail_EmailFile, u"EmailFile", 12, kPutText),
    Get(DISPID_SendMail_CreateMailFileOnly, u"CreateMailFileOnly", 13, kGetFlag),
    Put(DISPID_SendMail_CreateMailFileOnly, u"CreateMailFileOnly", 14, kPutFlag),
    Get(DISPID_SendMail_Log, u"Log", 15, kGetFlag),
    Put(DISPID_SendMail_Log, u"Log", 16, kPutFlag),
    Get(DISPID_SendMail_Priority, u"Priority", 17, kGetInt),
    Put(DISPID_SendMail_Priority, u"Priority", 18, kPutInt),
    Get(DISPID_SendMail_AuthUser, u"AuthUser", 19, kGetText),
    Put(DISPID_SendMail_AuthUser, u"AuthUser", 20, kPutText),
    Get(DISPID_SendMail_AuthPass, u"AuthPass", 21, kGetText),
    Put(DISPID_SendMail_AuthPass, u"AuthPass", 22, kPutText),
    Get(DISPID_SendMail_HostName, u"HostName", 23, kGetText),
    Put(DISPID_SendMail_HostName, u"HostName", 24, kPutText),
    Get(DISPID_SendMail_DeleteMailFile, u"DeleteMailFile", 25, kGetFlag),
    Put(DISPID_SendMail_DeleteMailFile, u"DeleteMailFile", 26, kPutFlag),
    Method(DISPID_SendMail_AddRecipients, u"AddRecipients", 27, kAddRecipientsParams),
    Get(DISPID_SendMail_SpoolDir, u"SpoolDir", 28, kGetText),
    Put(DISPID_SendMail_SpoolDir, u"SpoolDir", 29, kPutText),
    Get(DISPID_SendMail_RFC822Attachment, u"RFC822Attachment", 30, kGetText),
    Put(DISPID_SendMail_RFC822Attachment, u"RFC822Attachment", 31, kPutText),
    Get(DISPID_SendMail_Body, u"Body", 32, kGetText),
    Put(DISPID_SendMail_Body, u"Body", 33, kPutText),
    Get(DISPID_SendMail_HTML, u"HTML", 34, kGetText),
    Put(DISPID_SendMail_HTML, u"HTML", 35, kPutText),
    Get(DISPID_SendMail_WordWrap, u"WordWrap", 36, kGetLong),
    Put(DISPID_SendMail_WordWrap, u"WordWrap", 37, kPutLong),
    Get(DISPID_SendMail_MX, u"MX", 38, kGetText),
    Put(DISPID_SendMail_MX, u"MX", 39, kPutText),
    Get(DISPID_SendMail_FailTo, u"FailTo", 40, kGetText),
    Put(DISPID_SendMail_FailTo, u"FailTo", 41, kPutText),
    Get(DISPID_SendMail_WarnTo, u"WarnTo", 42, kGetText),
    Put(DISPID_SendMail_WarnTo, u"WarnTo", 43, kPutText),
    Get(DISPID_SendMail_SaveCopy, u"SaveCopy", 44, kGetFlag),
    Put(DISPID_SendMail_SaveCopy, u"SaveCopy", 45, kPutFlag),
    Get(DISPID_SendMail_SaveDir, u"SaveDir", 46, kGetText),
    Put(DISPID_SendMail_SaveDir, u"SaveDir", 47, kPutText),
    Method(DISPID_SendMail_SetToken, u"SetToken", 48, kSetTokenParams),
    Method(DISPID_SendMail_SetHeader, u"SetHeader", 49, kSetHeaderParams),
    {DISPID_SendMail_SendMail, INVOKE_FUNC, u"SendMail", 50, nullptr, 0},
    Get(DISPID_SendMail_Result, u"Result", 51, kGetLong),
    Get(DISPID_SendMail_ResultString, u"ResultString", 52, kGetText),
    Method(DISPID_SendMail_AddAttachment, u"AddAttachment", 53, kAddAttachmentParams),
    Get(DISPID_SendMail_StoredFileName, u"StoredFileName", 54, kGetText),
    Get(DISPID_SendMail_StoredMessageSize, u"StoredMessageSize", 55, kGetLong),
    Get(DISPID_SendMail_SavedFileName, u"SavedFileName", 56, kGetText),
};
static_assert(std::size(kISendMailFunctions) == kISendMailMemberCount);

// The table lists the members in vtable order, each in the slot after the one before.
constexpr bool InVtableOrder() {
  for (size_t i = 0; i < std::size(kISendMailFunctions); ++i) {
    if (kISendMailFunctions[i].vtable_slot != static_cast<SHORT>(7 + i)) return false;
  }
  return kISendMailFunctions[std::size(kISendMailFunctions) - 1].vtable_slot + 1 ==
         kISendMailVtableSlots;
}
static_assert(InVtableOrder());

constexpr ImplementedType kDispatchBase[] = {{olert::kIDispatchType, 0}};
constexpr ImplementedType kSendMailInterfaces[] = {
    {kISendMailType, IMPLTYPEFLAG_FDEFAULT},
    {kISendMailEventsType, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};

constexpr WORD kDispatchSlots = 7;

// Not constexpr: the GUIDs come from the client header, where C needs them
// as plain constants.
const TypeDescription kTypes[] = {
    {u"ISendMail", u"Dispatch interface for SendMail Object", IID_ISendMail, TKIND_DISPATCH,
     TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE, 1, 0, kISendMailFunctions,
     kISendMailMemberCount, kDispatchBase, 1, kISendMailVtableSlots},
    {u"ISendMailEvents", u"Events interface for SendMail Object", DIID_ISendMailEvents,
     TKIND_DISPATCH, TYPEFLAG_FDISPATCHABLE, 1, 0, nullptr, 0, kDispatchBase, 1, kDispatchSlots},
    {u"SendMail", u"SendMail Object", CLSID_SendMail, TKIND_COCLASS, TYPEFLAG_FCANCREATE, 1, 0,
     nullptr, 0, kSendMailInterfaces, 2, 0},
};

const TypeLibraryDescription kLibrary = {u"OrvaMail",
                                         u"OrvaMail Library",
                                         LIBID_OrvaMail,
                                         0x409,
                                         SYS_WIN32,
                                         1,
                                         0,
                                         0,
                                         kTypes,
                                         static_cast<UINT>(std::size(kTypes))};

}  // namespace

const olert::TypeLibraryDescription& OrvaMailTypeLibrary() { return kLibrary; }

}  // namespace orvamail::automation
