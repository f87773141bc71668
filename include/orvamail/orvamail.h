/* The OrvaMail automation contract: identifiers, DISPIDs, the outcome codes
 * of a send and the ISendMail interface, for C and C++ clients.
 *
 * Conventions:
 * (1) ISendMail is a dual interface. Its vtable holds IUnknown's three
 *     methods, IDispatch's four, then the members below in the order of
 *     ISendMailVtbl (slot 7 get_SMTPFROM to slot 56 get_SavedFileName). C
 *     calls them as ISendMail_Member(This, ...) through This->lpVtbl, C++ as
 *     virtual functions of ISendMail; scripts reach them by name or DISPID
 *     through IDispatch.
 * (2) Every member returns an HRESULT: S_OK when it completes; E_POINTER
 *     for a null out pointer; otherwise the error's own failure code, or
 *     E_UNEXPECTED, together with error information for the calling thread
 *     (GetErrorInfo): source "OrvaMail.SendMail", the error's text as
 *     description. A member that succeeds clears the thread's error
 *     information.
 * (3) SendMail handles its own failures and always returns S_OK: the
 *     outcome of a send is Result, one of the SendMailResult codes, and
 *     ResultString, its text. Both keep their values until the next send.
 * (4) Texts are BSTRs of UTF-16; a null BSTR is an empty text. The object
 *     copies what it is given, and an out BSTR belongs to the caller, who
 *     frees it with SysFreeString. Booleans: writing any non-zero value
 *     stores true; reading gives VARIANT_TRUE or VARIANT_FALSE.
 * (5) After SendMail returns, every member reads its default again except
 *     Result, ResultString and StoredMessageSize: each request starts clean.
 * (6) Objects share nothing, and may be used on different threads at once.
 *     The calls on one object take turns (a recursive lock per object): an
 *     object shared by threads stays whole, but their requests interleave. */
#ifndef ORVAMAIL_ORVAMAIL_H_
#define ORVAMAIL_ORVAMAIL_H_

#include "orvamail/olert.h"

#define ORVAMAIL_PROGID "OrvaMail.SendMail"
#if defined(__GNUC__)
#define ORVAMAIL_UNUSED __attribute__((unused))
#else
#define ORVAMAIL_UNUSED
#endif

static const GUID LIBID_OrvaMail ORVAMAIL_UNUSED = {
    0xD2B7245D, 0xD2C9, 0x46C2, {0x9A, 0x75, 0xE2, 0x95, 0xFE, 0x13, 0x23, 0x63}};
static const IID IID_ISendMail ORVAMAIL_UNUSED = {
    0x2E9835B3, 0xF804, 0x4CF8, {0x95, 0x72, 0xE1, 0xB3, 0xCA, 0xA8, 0x17, 0x6F}};
static const IID DIID_ISendMailEvents ORVAMAIL_UNUSED = {
    0xA0451125, 0xBC1E, 0x4559, {0x98, 0x0B, 0xBD, 0xD2, 0x0B, 0x9E, 0xA7, 0x21}};
static const CLSID CLSID_SendMail ORVAMAIL_UNUSED = {
    0x2F20C83D, 0x99E6, 0x481C, {0x80, 0x01, 0xAC, 0x71, 0x44, 0x0A, 0x1F, 0x33}};

/* DISPIDs of the ISendMail members; 13 and 29 are not assigned. */
enum SendMailDispId {
  DISPID_SendMail_EmailFile = 1,
  DISPID_SendMail_CreateMailFileOnly = 2,
  DISPID_SendMail_Log = 3,
  DISPID_SendMail_Priority = 4,
  DISPID_SendMail_AuthUser = 5,
  DISPID_SendMail_AuthPass = 6,
  DISPID_SendMail_SMTPFROM = 7,
  DISPID_SendMail_SMTPTO = 8,
  DISPID_SendMail_HostName = 9,
  DISPID_SendMail_DeleteMailFile = 10,
  DISPID_SendMail_AddRecipients = 11,
  DISPID_SendMail_SpoolDir = 12,
  DISPID_SendMail_RFC822Attachment = 14,
  DISPID_SendMail_Body = 15,
  DISPID_SendMail_HTML = 16,
  DISPID_SendMail_WordWrap = 17,
  DISPID_SendMail_MX = 18,
  DISPID_SendMail_FailTo = 19,
  DISPID_SendMail_WarnTo = 20,
  DISPID_SendMail_SaveCopy = 21,
  DISPID_SendMail_SaveDir = 22,
  DISPID_SendMail_SetToken = 23,
  DISPID_SendMail_SetHeader = 24,
  DISPID_SendMail_SendMail = 25,
  DISPID_SendMail_Result = 26,
  DISPID_SendMail_ResultString = 27,
  DISPID_SendMail_AddAttachment = 28,
  DISPID_SendMail_StoredFileName = 30,
  DISPID_SendMail_StoredMessageSize = 31,
  DISPID_SendMail_SavedFileName = 32
};

/* The Result of a send, each with its ResultString. Every code but 0 means
 * the send stopped at that point. */
typedef enum SendMailResult {
  /* "Exception occurred while processing request: " and the error's text. */
  SendMailResult_Exception = -1,
  /* "Success". */
  SendMailResult_Success = 0,
  /* "Mail BODY or HTML not set (required for dynamic mail)." */
  SendMailResult_NoBody = 1,
  /* "Specified EMAILFILE (" EmailFile ") not found." */
  SendMailResult_EmailFileNotFound = 2,
  /* "No recipients specified." */
  SendMailResult_NoRecipients = 3,
  /* "Error - output directory (" folder ") does not exist or is not accessible" */
  SendMailResult_NoOutputDirectory = 4,
  /* "Error copying raw file to spool." */
  SendMailResult_RawFileCopyFailed = 5,
  /* "Error creating copy of mail file." */
  SendMailResult_SaveCopyFailed = 6
} SendMailResult;

OLERT_EXTERN_C_BEGIN
/* Entry points of OrvaMail.so. */
typedef HRESULT(STDMETHODCALLTYPE* PFN_DllGetClassObject)(REFCLSID clsid, REFIID iid, void** ppv);
typedef HRESULT(STDMETHODCALLTYPE* PFN_DllCanUnloadNow)(void);
typedef HRESULT(STDMETHODCALLTYPE* PFN_DllRegisterServer)(void);
typedef HRESULT(STDMETHODCALLTYPE* PFN_DllUnregisterServer)(void);

#ifdef __cplusplus
struct ISendMail;
#else
typedef struct ISendMail ISendMail;
#endif

/* The vtable of ISendMail, slot by slot, as C clients reach it through
 * lpVtbl; C++ code uses it to name a slot (offsetof). */
typedef struct ISendMailVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ISendMail* This, REFIID riid, void** ppvObject);
  ULONG(STDMETHODCALLTYPE* AddRef)(ISendMail* This);
  ULONG(STDMETHODCALLTYPE* Release)(ISendMail* This);
  HRESULT(STDMETHODCALLTYPE* GetTypeInfoCount)(ISendMail* This, UINT* pctinfo);
  HRESULT(STDMETHODCALLTYPE* GetTypeInfo)
  (ISendMail* This, UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo);
  HRESULT(STDMETHODCALLTYPE* GetIDsOfNames)
  (ISendMail* This, REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId);
  HRESULT(STDMETHODCALLTYPE* Invoke)
  (ISendMail* This, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr);
  /* The sender (control file SMTPFrom); stored unchanged, reads back as written. */
  HRESULT(STDMETHODCALLTYPE* get_SMTPFROM)(ISendMail* This, BSTR* Value);
  HRESULT(STDMETHODCALLTYPE* put_SMTPFROM)(ISendMail* This, BSTR Value);
  /* Recipients, comma-separated: writing replaces the list; reads the text last written. */
  HRESULT(STDMETHODCALLTYPE* get_SMTPTO)(ISendMail* This, BSTR* Value);
  HRESULT(STDMETHODCALLTYPE* put_SMTPTO)(ISendMail* This, BSTR Value);
  /* A finished mail file to queue as it is instead of composing one; reads back as written. */
  HRESULT(STDMETHODCALLTYPE* get_EmailFile)(ISendMail* This, BSTR* Value);
  HRESULT(STDMETHODCALLTYPE* put_EmailFile)(ISendMail* This, BSTR Value);
  /* Write only the message file, no control files; reads back as written. */
  HRESULT(STDMETHODCALLTYPE* get_CreateMailFileOnly)(ISendMail* This, VARIANT_BOOL* Value);
  HRESULT(STDMETHODCALLTYPE* put_CreateMailFileOnly)(ISendMail* This, VARIANT_BOOL Value);
  /* Stored and read back; it has no other effect. */
  HRESULT(STDMETHODCALLTYPE* get_Log)(ISendMail* This, VARIANT_BOOL* Value);
  HRESULT(STDMETHODCALLTYPE* put_Log)(ISendMail* This, VARIANT_BOOL Value);
  /* Delivery priority (control file Priority): clamped to 0..9 when written; default 5. */
  HRESULT(STDMETHODCALLTYPE* get_Priority)(ISendMail* This, INT* Value);
  HRESULT(STDMETHODCALLTYPE* put_Priority)(ISendMail* This, INT Value);
  /* SMTP user name (control file AuthUser); reads back as written. */
  HRESULT(STDMETHODCALLTYPE* get_AuthUser)(ISendMail* This, BSTR* Value);
  HRESULT(STDMETHODCALLTYPE* put_AuthUser)(ISendMail* This, BSTR Value);
  /* SMTP password (control file AuthPassword); reads back as written. */
  HRESULT(STDMETHODCALLTYPE* get_AuthPass)(ISendMail* This, BSTR* Value);
  HRESULT(STDMETHODCALLTYPE* put_AuthPass)(ISendMail* This, BSTR Value);
  /* Host name for the mail server (control file HostName); reads back as written. */
  HRESULT(STDMETHODCALLTYPE* get_HostName)(ISendMail* This, BSTR* Value);
  HRESULT(STDMETHODCALLTYPE* put_HostName)(ISendMail* This, BSTR Value);
  /* Delete EmailFile once it is queued; reads back as written. */
  HRESULT(STDMETHODCALLTYPE* get_DeleteMailFile)(ISendMail* This, VARIANT_BOOL* Value);
  HRESULT(STDMETHODCALLTYPE* put_DeleteMailFile)(ISendMail* This, VARIANT_BOOL Value);
  /* Adds comma-separated recipients to the list; SMTPTO reads as before. */
  HRESULT(STDMETHODCALLTYPE* AddRecipients)(ISendMail* This, BSTR Recipient);
  /* Queue folder for the next send, not the configured one; gains a final "/" ("\" on Windows). */
  HRESULT(STDMETHODCALLTYPE* get_SpoolDir)(ISendMail* This, BSTR* Value);
  HRESULT(STDMETHODCALLTYPE* put_SpoolDir)(ISendMail* This, BSTR Value);
  /* A message file to embed as a message/rfc822 part; reads back as written. */
  HRESULT(STDMETHODCALLTYPE* get_RFC822Attachment)(ISendMail* This, BSTR* Value);
  HRESULT(STDMETHODCALLTYPE* put_RFC822Attachment)(ISendMail* This, BSTR Value);
  /* The plain-text body (composing needs Body or HTML); reads back as written. */
  HRESULT(STDMETHODCALLTYPE* get_Body)(ISendMail* This, BSTR* Value);
  HRESULT(STDMETHODCALLTYPE* put_Body)(ISendMail* This, BSTR Value);
  /* The HTML body; reads back as written. */
  HRESULT(STDMETHODCALLTYPE* get_HTML)(ISendMail* This, BSTR* Value);
  HRESULT(STDMETHODCALLTYPE* put_HTML)(ISendMail* This, BSTR Value);
  /* Body line width: a written value below 20 becomes 20, with no upper limit; default 9999. */
  HRESULT(STDMETHODCALLTYPE* get_WordWrap)(ISendMail* This, LONG* Value);
  HRESULT(STDMETHODCALLTYPE* put_WordWrap)(ISendMail* This, LONG Value);
  /* The mail exchanger to deliver through (control file MX); reads back as written. */
  HRESULT(STDMETHODCALLTYPE* get_MX)(ISendMail* This, BSTR* Value);
  HRESULT(STDMETHODCALLTYPE* put_MX)(ISendMail* This, BSTR Value);
  /* Address for failure reports (control file FailTo); reads back as written. */
  HRESULT(STDMETHODCALLTYPE* get_FailTo)(ISendMail* This, BSTR* Value);
  HRESULT(STDMETHODCALLTYPE* put_FailTo)(ISendMail* This, BSTR Value);
  /* Address for warning reports (control file WarnTo); reads back as written. */
  HRESULT(STDMETHODCALLTYPE* get_WarnTo)(ISendMail* This, BSTR* Value);
  HRESULT(STDMETHODCALLTYPE* put_WarnTo)(ISendMail* This, BSTR Value);
  /* Keep a copy of the message in SaveDir; reads back as written. */
  HRESULT(STDMETHODCALLTYPE* get_SaveCopy)(ISendMail* This, VARIANT_BOOL* Value);
  HRESULT(STDMETHODCALLTYPE* put_SaveCopy)(ISendMail* This, VARIANT_BOOL Value);
  /* The folder for the saved copy; stored, but always reads back empty. */
  HRESULT(STDMETHODCALLTYPE* get_SaveDir)(ISendMail* This, BSTR* Value);
  HRESULT(STDMETHODCALLTYPE* put_SaveDir)(ISendMail* This, BSTR Value);
  /* Appends Token=Value to the tokens of every control file, unchanged and unchecked. */
  HRESULT(STDMETHODCALLTYPE* SetToken)(ISendMail* This, BSTR Token, BSTR Value);
  /* Appends "Header: Value" to the head; a Date header (any case) replaces the generated one. */
  HRESULT(STDMETHODCALLTYPE* SetHeader)(ISendMail* This, BSTR Header, BSTR Value);
  /* Queues the request, sets Result and ResultString and resets every other member; always S_OK. */
  HRESULT(STDMETHODCALLTYPE* SendMail)(ISendMail* This);
  /* The SendMailResult code of the last send; 0 before any. */
  HRESULT(STDMETHODCALLTYPE* get_Result)(ISendMail* This, LONG* Value);
  /* The text of the last send's outcome; empty before any. */
  HRESULT(STDMETHODCALLTYPE* get_ResultString)(ISendMail* This, BSTR* Value);
  /* Attaches an existing file as ContentType (empty: application/octet-stream); else nothing. */
  HRESULT(STDMETHODCALLTYPE* AddAttachment)(ISendMail* This, BSTR FileName, BSTR ContentType);
  /* Always reads empty: every send clears it before it returns. */
  HRESULT(STDMETHODCALLTYPE* get_StoredFileName)(ISendMail* This, BSTR* Value);
  /* Size in bytes of the last composed message a send stored; 0 before any. */
  HRESULT(STDMETHODCALLTYPE* get_StoredMessageSize)(ISendMail* This, LONG* Value);
  /* Always reads empty, as StoredFileName does. */
  HRESULT(STDMETHODCALLTYPE* get_SavedFileName)(ISendMail* This, BSTR* Value);
} ISendMailVtbl;
OLERT_EXTERN_C_END

#ifdef __cplusplus

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

/* The members of ISendMailVtbl, in its order and with its contracts. */
struct ISendMail : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_SMTPFROM(BSTR* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_SMTPFROM(BSTR Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SMTPTO(BSTR* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_SMTPTO(BSTR Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_EmailFile(BSTR* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_EmailFile(BSTR Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CreateMailFileOnly(VARIANT_BOOL* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_CreateMailFileOnly(VARIANT_BOOL Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Log(VARIANT_BOOL* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Log(VARIANT_BOOL Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Priority(INT* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Priority(INT Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AuthUser(BSTR* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AuthUser(BSTR Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AuthPass(BSTR* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AuthPass(BSTR Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HostName(BSTR* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_HostName(BSTR Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DeleteMailFile(VARIANT_BOOL* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DeleteMailFile(VARIANT_BOOL Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddRecipients(BSTR Recipient) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SpoolDir(BSTR* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_SpoolDir(BSTR Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RFC822Attachment(BSTR* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RFC822Attachment(BSTR Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Body(BSTR* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Body(BSTR Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HTML(BSTR* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_HTML(BSTR Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WordWrap(LONG* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_WordWrap(LONG Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MX(BSTR* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MX(BSTR Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FailTo(BSTR* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_FailTo(BSTR Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WarnTo(BSTR* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_WarnTo(BSTR Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SaveCopy(VARIANT_BOOL* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_SaveCopy(VARIANT_BOOL Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SaveDir(BSTR* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_SaveDir(BSTR Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetToken(BSTR Token, BSTR Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHeader(BSTR Header, BSTR Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendMail() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Result(LONG* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResultString(BSTR* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddAttachment(BSTR FileName, BSTR ContentType) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StoredFileName(BSTR* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StoredMessageSize(LONG* Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SavedFileName(BSTR* Value) = 0;
};

#pragma GCC diagnostic pop

/* The C names of the members, so that one text compiles as C and C++. */
#define ISendMail_QueryInterface(This, riid, ppvObject) (This)->QueryInterface(riid, ppvObject)
#define ISendMail_AddRef(This) (This)->AddRef()
#define ISendMail_Release(This) (This)->Release()
#define ISendMail_GetTypeInfoCount(This, pctinfo) (This)->GetTypeInfoCount(pctinfo)
#define ISendMail_GetTypeInfo(This, iTInfo, lcid, ppTInfo) \
  (This)->GetTypeInfo(iTInfo, lcid, ppTInfo)
#define ISendMail_GetIDsOfNames(This, riid, rgszNames, cNames, lcid, rgDispId) \
  (This)->GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId)
#define ISendMail_Invoke(This, dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, \
                         pExcepInfo, puArgErr)                                            \
  (This)->Invoke(dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr)
#define ISendMail_get_SMTPFROM(This, Value) (This)->get_SMTPFROM(Value)
#define ISendMail_put_SMTPFROM(This, Value) (This)->put_SMTPFROM(Value)
#define ISendMail_get_SMTPTO(This, Value) (This)->get_SMTPTO(Value)
#define ISendMail_put_SMTPTO(This, Value) (This)->put_SMTPTO(Value)
#define ISendMail_get_EmailFile(This, Value) (This)->get_EmailFile(Value)
#define ISendMail_put_EmailFile(This, Value) (This)->put_EmailFile(Value)
#define ISendMail_get_CreateMailFileOnly(This, Value) (This)->get_CreateMailFileOnly(Value)
#define ISendMail_put_CreateMailFileOnly(This, Value) (This)->put_CreateMailFileOnly(Value)
#define ISendMail_get_Log(This, Value) (This)->get_Log(Value)
#define ISendMail_put_Log(This, Value) (This)->put_Log(Value)
#define ISendMail_get_Priority(This, Value) (This)->get_Priority(Value)
#define ISendMail_put_Priority(This, Value) (This)->put_Priority(Value)
#define ISendMail_get_AuthUser(This, Value) (This)->get_AuthUser(Value)
#define ISendMail_put_AuthUser(This, Value) (This)->put_AuthUser(Value)
#define ISendMail_get_AuthPass(This, Value) (This)->get_AuthPass(Value)
#define ISendMail_put_AuthPass(This, Value) (This)->put_AuthPass(Value)
#define ISendMail_get_HostName(This, Value) (This)->get_HostName(Value)
#define ISendMail_put_HostName(This, Value) (This)->put_HostName(Value)
#define ISendMail_get_DeleteMailFile(This, Value) (This)->get_DeleteMailFile(Value)
#define ISendMail_put_DeleteMailFile(This, Value) (This)->put_DeleteMailFile(Value)
#define ISendMail_AddRecipients(This, Recipient) (This)->AddRecipients(Recipient)
#define ISendMail_get_SpoolDir(This, Value) (This)->get_SpoolDir(Value)
#define ISendMail_put_SpoolDir(This, Value) (This)->put_SpoolDir(Value)
#define ISendMail_get_RFC822Attachment(This, Value) (This)->get_RFC822Attachment(Value)
#define ISendMail_put_RFC822Attachment(This, Value) (This)->put_RFC822Attachment(Value)
#define ISendMail_get_Body(This, Value) (This)->get_Body(Value)
#define ISendMail_put_Body(This, Value) (This)->put_Body(Value)
#define ISendMail_get_HTML(This, Value) (This)->get_HTML(Value)
#define ISendMail_put_HTML(This, Value) (This)->put_HTML(Value)
#define ISendMail_get_WordWrap(This, Value) (This)->get_WordWrap(Value)
#define ISendMail_put_WordWrap(This, Value) (This)->put_WordWrap(Value)
#define ISendMail_get_MX(This, Value) (This)->get_MX(Value)
#define ISendMail_put_MX(This, Value) (This)->put_MX(Value)
#define ISendMail_get_FailTo(This, Value) (This)->get_FailTo(Value)
#define ISendMail_put_FailTo(This, Value) (This)->put_FailTo(Value)
#define ISendMail_get_WarnTo(This, Value) (This)->get_WarnTo(Value)
#define ISendMail_put_WarnTo(This, Value) (This)->put_WarnTo(Value)
#define ISendMail_get_SaveCopy(This, Value) (This)->get_SaveCopy(Value)
#define ISendMail_put_SaveCopy(This, Value) (This)->put_SaveCopy(Value)
#define ISendMail_get_SaveDir(This, Value) (This)->get_SaveDir(Value)
#define ISendMail_put_SaveDir(This, Value) (This)->put_SaveDir(Value)
#define ISendMail_SetToken(This, Token, Value) (This)->SetToken(Token, Value)
#define ISendMail_SetHeader(This, Header, Value) (This)->SetHeader(Header, Value)
#define ISendMail_SendMail(This) (This)->SendMail()
#define ISendMail_get_Result(This, Value) (This)->get_Result(Value)
#define ISendMail_get_ResultString(This, Value) (This)->get_ResultString(Value)
#define ISendMail_AddAttachment(This, FileName, ContentType) \
  (This)->AddAttachment(FileName, ContentType)
#define ISendMail_get_StoredFileName(This, Value) (This)->get_StoredFileName(Value)
#define ISendMail_get_StoredMessageSize(This, Value) (This)->get_StoredMessageSize(Value)
#define ISendMail_get_SavedFileName(This, Value) (This)->get_SavedFileName(Value)

#else /* C */

struct ISendMail {
  const ISendMailVtbl* lpVtbl;
};

#define ISendMail_QueryInterface(This, riid, ppvObject) \
  (This)->lpVtbl->QueryInterface(This, riid, ppvObject)
#define ISendMail_AddRef(This) (This)->lpVtbl->AddRef(This)
#define ISendMail_Release(This) (This)->lpVtbl->Release(This)
#define ISendMail_GetTypeInfoCount(This, pctinfo) (This)->lpVtbl->GetTypeInfoCount(This, pctinfo)
#define ISendMail_GetTypeInfo(This, iTInfo, lcid, ppTInfo) \
  (This)->lpVtbl->GetTypeInfo(This, iTInfo, lcid, ppTInfo)
#define ISendMail_GetIDsOfNames(This, riid, rgszNames, cNames, lcid, rgDispId) \
  (This)->lpVtbl->GetIDsOfNames(This, riid, rgszNames, cNames, lcid, rgDispId)
#define ISendMail_Invoke(This, dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, \
                         pExcepInfo, puArgErr)                                            \
  (This)->lpVtbl->Invoke(This, dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, \
                         pExcepInfo, puArgErr)
#define ISendMail_get_SMTPFROM(This, Value) (This)->lpVtbl->get_SMTPFROM(This, Value)
#define ISendMail_put_SMTPFROM(This, Value) (This)->lpVtbl->put_SMTPFROM(This, Value)
#define ISendMail_get_SMTPTO(This, Value) (This)->lpVtbl->get_SMTPTO(This, Value)
#define ISendMail_put_SMTPTO(This, Value) (This)->lpVtbl->put_SMTPTO(This, Value)
#define ISendMail_get_EmailFile(This, Value) (This)->lpVtbl->get_EmailFile(This, Value)
#define ISendMail_put_EmailFile(This, Value) (This)->lpVtbl->put_EmailFile(This, Value)
#define ISendMail_get_CreateMailFileOnly(This, Value) \
  (This)->lpVtbl->get_CreateMailFileOnly(This, Value)
#define ISendMail_put_CreateMailFileOnly(This, Value) \
  (This)->lpVtbl->put_CreateMailFileOnly(This, Value)
#define ISendMail_get_Log(This, Value) (This)->lpVtbl->get_Log(This, Value)
#define ISendMail_put_Log(This, Value) (This)->lpVtbl->put_Log(This, Value)
#define ISendMail_get_Priority(This, Value) (This)->lpVtbl->get_Priority(This, Value)
#define ISendMail_put_Priority(This, Value) (This)->lpVtbl->put_Priority(This, Value)
#define ISendMail_get_AuthUser(This, Value) (This)->lpVtbl->get_AuthUser(This, Value)
#define ISendMail_put_AuthUser(This, Value) (This)->lpVtbl->put_AuthUser(This, Value)
#define ISendMail_get_AuthPass(This, Value) (This)->lpVtbl->get_AuthPass(This, Value)
#define ISendMail_put_AuthPass(This, Value) (This)->lpVtbl->put_AuthPass(This, Value)
#define ISendMail_get_HostName(This, Value) (This)->lpVtbl->get_HostName(This, Value)
#define ISendMail_put_HostName(This, Value) (This)->lpVtbl->put_HostName(This, Value)
#define ISendMail_get_DeleteMailFile(This, Value) (This)->lpVtbl->get_DeleteMailFile(This, Value)
#define ISendMail_put_DeleteMailFile(This, Value) (This)->lpVtbl->put_DeleteMailFile(This, Value)
#define ISendMail_AddRecipients(This, Recipient) (This)->lpVtbl->AddRecipients(This, Recipient)
#define ISendMail_get_SpoolDir(This, Value) (This)->lpVtbl->get_SpoolDir(This, Value)
#define ISendMail_put_SpoolDir(This, Value) (This)->lpVtbl->put_SpoolDir(This, Value)
#define ISendMail_get_RFC822Attachment(This, Value) \
  (This)->lpVtbl->get_RFC822Attachment(This, Value)
#define ISendMail_put_RFC822Attachment(This, Value) \
  (This)->lpVtbl->put_RFC822Attachment(This, Value)
#define ISendMail_get_Body(This, Value) (This)->lpVtbl->get_Body(This, Value)
#define ISendMail_put_Body(This, Value) (This)->lpVtbl->put_Body(This, Value)
#define ISendMail_get_HTML(This, Value) (This)->lpVtbl->get_HTML(This, Value)
#define ISendMail_put_HTML(This, Value) (This)->lpVtbl->put_HTML(This, Value)
#define ISendMail_get_WordWrap(This, Value) (This)->lpVtbl->get_WordWrap(This, Value)
#define ISendMail_put_WordWrap(This, Value) (This)->lpVtbl->put_WordWrap(This, Value)
#define ISendMail_get_MX(This, Value) (This)->lpVtbl->get_MX(This, Value)
#define ISendMail_put_MX(This, Value) (This)->lpVtbl->put_MX(This, Value)
#define ISendMail_get_FailTo(This, Value) (This)->lpVtbl->get_FailTo(This, Value)
#define ISendMail_put_FailTo(This, Value) (This)->lpVtbl->put_FailTo(This, Value)
#define ISendMail_get_WarnTo(This, Value) (This)->lpVtbl->get_WarnTo(This, Value)
#define ISendMail_put_WarnTo(This, Value) (This)->lpVtbl->put_WarnTo(This, Value)
#define ISendMail_get_SaveCopy(This, Value) (This)->lpVtbl->get_SaveCopy(This, Value)
#define ISendMail_put_SaveCopy(This, Value) (This)->lpVtbl->put_SaveCopy(This, Value)
#define ISendMail_get_SaveDir(This, Value) (This)->lpVtbl->get_SaveDir(This, Value)
#define ISendMail_put_SaveDir(This, Value) (This)->lpVtbl->put_SaveDir(This, Value)
#define ISendMail_SetToken(This, Token, Value) (This)->lpVtbl->SetToken(This, Token, Value)
#define ISendMail_SetHeader(This, Header, Value) (This)->lpVtbl->SetHeader(This, Header, Value)
#define ISendMail_SendMail(This) (This)->lpVtbl->SendMail(This)
#define ISendMail_get_Result(This, Value) (This)->lpVtbl->get_Result(This, Value)
#define ISendMail_get_ResultString(This, Value) (This)->lpVtbl->get_ResultString(This, Value)
#define ISendMail_AddAttachment(This, FileName, ContentType) \
  (This)->lpVtbl->AddAttachment(This, FileName, ContentType)
#define ISendMail_get_StoredFileName(This, Value) (This)->lpVtbl->get_StoredFileName(This, Value)
#define ISendMail_get_StoredMessageSize(This, Value) \
  (This)->lpVtbl->get_StoredMessageSize(This, Value)
#define ISendMail_get_SavedFileName(This, Value) (This)->lpVtbl->get_SavedFileName(This, Value)

#endif /* __cplusplus */

#endif /* ORVAMAIL_ORVAMAIL_H_ */
