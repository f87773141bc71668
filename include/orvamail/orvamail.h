/* The OrvaMail automation contract: identifiers, DISPIDs and the ISendMail
 * interface in vtable order (slot 0 is QueryInterface, slot 7 get_SMTPFROM,
 * slot 56 get_SavedFileName). */
#ifndef ORVAMAIL_ORVAMAIL_H_
#define ORVAMAIL_ORVAMAIL_H_

#include "orvamail/olert.h"

#define ORVAMAIL_PROGID "OrvaMail.SendMail"
#define ORVAMAIL_UNUSED __attribute__((unused))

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

OLERT_EXTERN_C_BEGIN
/* Entry points of OrvaMail.so. */
typedef HRESULT(STDMETHODCALLTYPE* PFN_DllGetClassObject)(REFCLSID clsid, REFIID iid, void** ppv);
typedef HRESULT(STDMETHODCALLTYPE* PFN_DllCanUnloadNow)(void);
typedef HRESULT(STDMETHODCALLTYPE* PFN_DllRegisterServer)(void);
typedef HRESULT(STDMETHODCALLTYPE* PFN_DllUnregisterServer)(void);
OLERT_EXTERN_C_END

#ifdef __cplusplus

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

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

#endif /* __cplusplus */

#endif /* ORVAMAIL_ORVAMAIL_H_ */
