/*
 * Describes the OrvaMail type library in constant tables that OrvaMailTypeLibrary hands out by
 * reference. The tables nest: parameter arrays are pointed to by the function rows, these by the
 * type descriptions, and these by the library description. Slots and DISPIDs are taken from the
 * client header through macros, and static assertions compare the function table with
 * ISendMailVtbl, so a member added to the vtable without a row here stops the build. Types refer
 * to one another by their index in kTypes, whose order must therefore match the index constants in
 * the header.
 */
#include "automation/orvamail_tlb.h"

#include <cstddef>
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
// The third field is true for the get accessors, whose vtable functions take a pointer to the type
// (BSTR* for VT_BSTR), and false where the value itself is passed.
constexpr ParamDescription kGetText[] = {{u"Value", VT_BSTR, true, kRetval}};
constexpr ParamDescription kPutText[] = {{nullptr, VT_BSTR, false, PARAMFLAG_FIN}};
constexpr ParamDescription kGetFlag[] = {{u"Value", VT_BOOL, true, kRetval}};
constexpr ParamDescription kPutFlag[] = {{nullptr, VT_BOOL, false, PARAMFLAG_FIN}};
// VT_INT goes with members declared INT, such as Priority, and VT_I4 with those declared LONG,
// such as WordWrap. The two are kept apart even though both are 32 bits wide.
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

// The closing 1 is the parameter count, so `value` must point to an array of one element; the
// pointer itself carries no length to check.
constexpr FunctionDescription Get(DISPID id, const char16_t* name, SHORT slot,
                                  const ParamDescription* value) {
  return {id, INVOKE_PROPERTYGET, name, slot, value, 1};
}
constexpr FunctionDescription Put(DISPID id, const char16_t* name, SHORT slot,
                                  const ParamDescription* value) {
  return {id, INVOKE_PROPERTYPUT, name, slot, value, 1};
}
// The count N is deduced from the array, so it cannot drift from the parameters listed. An array
// cannot have zero elements, which is why the row for SendMail, without parameters, is written out
// by hand.
template <size_t N>
constexpr FunctionDescription Method(DISPID id, const char16_t* name, SHORT slot,
                                     const ParamDescription (&params)[N]) {
  return {id, INVOKE_FUNC, name, slot, params, static_cast<SHORT>(N)};
}

// Each member's DISPID, name and slot come from the client header.
#define SLOT(member) static_cast<SHORT>(offsetof(ISendMailVtbl, member) / sizeof(void*))
// GET(SMTPFROM, kGetText) takes DISPID_SendMail_SMTPFROM, the name SMTPFROM and the slot of
// get_SMTPFROM. The PUT row for the same property shares its DISPID and name and differs in the
// invoke kind and slot. A slot is a byte offset divided by the pointer size: with 8-byte pointers,
// offset 56 is slot 7.
#define GET(name, value) Get(DISPID_SendMail_##name, u## #name, SLOT(get_##name), value)
#define PUT(name, value) Put(DISPID_SendMail_##name, u## #name, SLOT(put_##name), value)
#define METHOD(name, params) Method(DISPID_SendMail_##name, u## #name, SLOT(name), params)

// Rows follow the vtable, not the alphabet or the DISPIDs. Result, ResultString, StoredFileName,
// StoredMessageSize and SavedFileName have no PUT row, so they are read-only to clients.
constexpr FunctionDescription kISendMailFunctions[] = {
    GET(SMTPFROM, kGetText),
    PUT(SMTPFROM, kPutText),
    GET(SMTPTO, kGetText),
    PUT(SMTPTO, kPutText),
    GET(EmailFile, kGetText),
    PUT(EmailFile, kPutText),
    GET(CreateMailFileOnly, kGetFlag),
    PUT(CreateMailFileOnly, kPutFlag),
    GET(Log, kGetFlag),
    PUT(Log, kPutFlag),
    GET(Priority, kGetInt),
    PUT(Priority, kPutInt),
    GET(AuthUser, kGetText),
    PUT(AuthUser, kPutText),
    GET(AuthPass, kGetText),
    PUT(AuthPass, kPutText),
    GET(HostName, kGetText),
    PUT(HostName, kPutText),
    GET(DeleteMailFile, kGetFlag),
    PUT(DeleteMailFile, kPutFlag),
    METHOD(AddRecipients, kAddRecipientsParams),
    GET(SpoolDir, kGetText),
    PUT(SpoolDir, kPutText),
    GET(RFC822Attachment, kGetText),
    PUT(RFC822Attachment, kPutText),
    GET(Body, kGetText),
    PUT(Body, kPutText),
    GET(HTML, kGetText),
    PUT(HTML, kPutText),
    GET(WordWrap, kGetLong),
    PUT(WordWrap, kPutLong),
    GET(MX, kGetText),
    PUT(MX, kPutText),
    GET(FailTo, kGetText),
    PUT(FailTo, kPutText),
    GET(WarnTo, kGetText),
    PUT(WarnTo, kPutText),
    GET(SaveCopy, kGetFlag),
    PUT(SaveCopy, kPutFlag),
    GET(SaveDir, kGetText),
    PUT(SaveDir, kPutText),
    METHOD(SetToken, kSetTokenParams),
    METHOD(SetHeader, kSetHeaderParams),
    {DISPID_SendMail_SendMail, INVOKE_FUNC, u"SendMail", SLOT(SendMail), nullptr, 0},
    GET(Result, kGetLong),
    GET(ResultString, kGetText),
    METHOD(AddAttachment, kAddAttachmentParams),
    GET(StoredFileName, kGetText),
    GET(StoredMessageSize, kGetLong),
    GET(SavedFileName, kGetText),
};
static_assert(std::size(kISendMailFunctions) == kISendMailMemberCount);

// The table lists the members in vtable order, each in the slot after the one before.
constexpr bool InVtableOrder() {
  for (size_t i = 0; i < std::size(kISendMailFunctions); ++i) {
    // Slots 0 to 6 belong to IUnknown (three) and IDispatch (four), so row 0 must be slot 7, row 1
    // slot 8, and so on.
    if (kISendMailFunctions[i].vtable_slot != static_cast<SHORT>(7 + i)) return false;
  }
  // The last row must also fill the last slot: 50 rows take slots 7 to 56, and 56 + 1 is the
  // vtable's 57.
  return kISendMailFunctions[std::size(kISendMailFunctions) - 1].vtable_slot + 1 ==
         kISendMailVtableSlots;
}
static_assert(InVtableOrder());

constexpr ImplementedType kDispatchBase[] = {{olert::kIDispatchType, 0}};
// The events interface is marked as a source: the object calls it on a connected sink rather than
// implementing it. Both entries are defaults, one for each direction.
constexpr ImplementedType kSendMailInterfaces[] = {
    {kISendMailType, IMPLTYPEFLAG_FDEFAULT},
    {kISendMailEventsType, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};

// The events interface declares no functions of its own, so its size is that of IDispatch alone.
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

// The type count is taken from kTypes, so a type added there is counted without a change here.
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
