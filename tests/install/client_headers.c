/* Every call macro of the public header with the argument types it takes,
 * compiled as C11 and as C++17 with -pedantic -Werror against the installed
 * headers (install_test.sh): one text that works in both languages. */
#include "orvamail/orvamail.h"

#ifdef __cplusplus
/* Interface and GUID parameters are references in C++ and pointers in C, so the same call needs
   the bare name in one language and its address in the other. */
#define REF(id) (id)
#else
#define REF(id) (&(id))
#endif

HRESULT CallEveryMember(ISendMail* mail);

/* Serves as a compile check: nothing here calls it, and the order of calls is not a usage example.
   A wrong argument type or count in a macro breaks the build. */
HRESULT CallEveryMember(ISendMail* mail) {
  BSTR text = NULL;
  VARIANT_BOOL flag = VARIANT_FALSE;
  INT number = 0;
  LONG wide = 0;
  UINT count = 0;
  ITypeInfo* info = NULL;
  /* A writable array, since LPOLESTR points to non-const characters. Plain character constants
     convert to OLECHAR in both languages, and the final 0 ends the name. */
  OLECHAR name[] = {'B', 'o', 'd', 'y', 0};
  LPOLESTR names[] = {name};
  DISPID dispid = DISPID_SendMail_Body;
  /* A property read passes no arguments, so both arrays are NULL and both counts 0. */
  DISPPARAMS none = {NULL, NULL, 0, 0};
  VARIANT result;
  void* other = NULL;
  HRESULT hr = S_OK;
  /* Sets the type to VT_EMPTY, so result is a valid VARIANT before Invoke receives it. */
  VariantInit(&result);
  hr |= ISendMail_QueryInterface(mail, REF(IID_ISendMail), &other);
  /* AddRef and Release return an unsigned reference count, not a status, hence the casts before it
     is combined with the signed hr. */
  hr |= (HRESULT)ISendMail_AddRef(mail);
  hr |= (HRESULT)ISendMail_Release(mail);
  hr |= ISendMail_GetTypeInfoCount(mail, &count);
  hr |= ISendMail_GetTypeInfo(mail, 0, LOCALE_USER_DEFAULT, &info);
  hr |= ISendMail_GetIDsOfNames(mail, REF(GUID_NULL), names, 1, LOCALE_USER_DEFAULT, &dispid);
  /* The last two NULLs decline the exception details and the index of a bad argument, which are
     optional outputs. */
  hr |= ISendMail_Invoke(mail, dispid, REF(GUID_NULL), LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                         &none, &result, NULL, NULL);
  /* Getters take the address of a variable and setters its value, so each pair checks both BSTR*
     and BSTR. */
  hr |= ISendMail_get_SMTPFROM(mail, &text);
  hr |= ISendMail_put_SMTPFROM(mail, text);
  hr |= ISendMail_get_SMTPTO(mail, &text);
  hr |= ISendMail_put_SMTPTO(mail, text);
  hr |= ISendMail_get_EmailFile(mail, &text);
  hr |= ISendMail_put_EmailFile(mail, text);
  hr |= ISendMail_get_CreateMailFileOnly(mail, &flag);
  hr |= ISendMail_put_CreateMailFileOnly(mail, flag);
  hr |= ISendMail_get_Log(mail, &flag);
  hr |= ISendMail_put_Log(mail, flag);
  /* Priority uses INT while WordWrap below uses LONG; separate variables keep each pointer type
     exact. */
  hr |= ISendMail_get_Priority(mail, &number);
  hr |= ISendMail_put_Priority(mail, number);
  hr |= ISendMail_get_AuthUser(mail, &text);
  hr |= ISendMail_put_AuthUser(mail, text);
  hr |= ISendMail_get_AuthPass(mail, &text);
  hr |= ISendMail_put_AuthPass(mail, text);
  hr |= ISendMail_get_HostName(mail, &text);
  hr |= ISendMail_put_HostName(mail, text);
  hr |= ISendMail_get_DeleteMailFile(mail, &flag);
  hr |= ISendMail_put_DeleteMailFile(mail, flag);
  hr |= ISendMail_AddRecipients(mail, text);
  hr |= ISendMail_get_SpoolDir(mail, &text);
  hr |= ISendMail_put_SpoolDir(mail, text);
  hr |= ISendMail_get_RFC822Attachment(mail, &text);
  hr |= ISendMail_put_RFC822Attachment(mail, text);
  hr |= ISendMail_get_Body(mail, &text);
  hr |= ISendMail_put_Body(mail, text);
  hr |= ISendMail_get_HTML(mail, &text);
  hr |= ISendMail_put_HTML(mail, text);
  hr |= ISendMail_get_WordWrap(mail, &wide);
  hr |= ISendMail_put_WordWrap(mail, wide);
  hr |= ISendMail_get_MX(mail, &text);
  hr |= ISendMail_put_MX(mail, text);
  hr |= ISendMail_get_FailTo(mail, &text);
  hr |= ISendMail_put_FailTo(mail, text);
  hr |= ISendMail_get_WarnTo(mail, &text);
  hr |= ISendMail_put_WarnTo(mail, text);
  hr |= ISendMail_get_SaveCopy(mail, &flag);
  hr |= ISendMail_put_SaveCopy(mail, flag);
  hr |= ISendMail_get_SaveDir(mail, &text);
  hr |= ISendMail_put_SaveDir(mail, text);
  hr |= ISendMail_SetToken(mail, text, text);
  hr |= ISendMail_SetHeader(mail, text, text);
  hr |= ISendMail_SendMail(mail);
  hr |= ISendMail_get_Result(mail, &wide);
  hr |= ISendMail_get_ResultString(mail, &text);
  hr |= ISendMail_AddAttachment(mail, text, text);
  hr |= ISendMail_get_StoredFileName(mail, &text);
  hr |= ISendMail_get_StoredMessageSize(mail, &wide);
  hr |= ISendMail_get_SavedFileName(mail, &text);
  /* Also puts the SendMailResult_Success enumerator through both compilers, compared with a LONG. */
  return wide == SendMailResult_Success ? hr : E_FAIL;
}
