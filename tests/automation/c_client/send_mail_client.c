/* A foreign client in plain C: it knows OrvaMail.so only by its file, its
 * exported names and the public header, whose vtable structs it calls
 * through the ISendMail_ and IDispatch_ macros. It registers the
 * server in a registry store of its own, creates SendMail by its ProgID,
 * sends a mail into a queue folder of its own, checks what was queued and
 * unregisters again.
 *
 *   send_mail_client path/to/OrvaMail.so
 *
 * Exits 0 when every check passed. */
#define _POSIX_C_SOURCE 200809L

#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "orvamail/orvamail.h"

/* The runtime's own IIDs are not linked in: the client loads only the server. */
static const IID kIDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
/* Stands in both IDispatch calls for their reserved riid argument, which COM requires to be
   IID_NULL. */
static const IID kNoInterface = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

/* dlsym returns an untyped pointer, so these types restate the signatures of the exports by hand.
   The compiler can't check them against the library, and a wrong parameter list would show up only
   when the call runs. */
typedef HRESULT (*EntryPoint)(void);
typedef HRESULT (*ClsidFromProgIdFunction)(const OLECHAR*, CLSID*);
typedef HRESULT (*CreateInstanceFunction)(const CLSID*, IUnknown*, DWORD, const IID*, void**);
typedef BSTR (*AllocStringFunction)(const OLECHAR*);
typedef void (*FreeStringFunction)(BSTR);
typedef UINT (*StringLengthFunction)(BSTR);
typedef HRESULT (*VariantClearFunction)(VARIANT*);

/* Filled in by main before a helper runs. The helpers call through it without null tests, which
   holds because main goes on to them only when no symbol was missing. */
static struct {
  EntryPoint register_server, unregister_server, can_unload_now;
  ClsidFromProgIdFunction clsid_from_progid;
  CreateInstanceFunction create_instance;
  AllocStringFunction alloc_string;
  FreeStringFunction free_string;
  StringLengthFunction string_length;
  VariantClearFunction variant_clear;
} api;

/* Counts missing symbols as well as failed checks; main reads it first to decide whether to start
   and at the end for the exit status. */
static int failures = 0;

/* A failed check is counted and the function carries on, so code that needs the checked result has
   to test it again itself. The condition is evaluated exactly once, and many conditions here
   contain the very call being tested. */
#define CHECK(condition)                                                            \
  do {                                                                              \
    if (!(condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                                   \
    }                                                                               \
  } while (0)

/* Returns NULL after counting the failure instead of stopping, so one run reports every missing
   export. */
static void* Symbol(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == NULL) {
    fprintf(stderr, "missing symbol %s\n", name);
    ++failures;
  }
  return symbol;
}

/* The length comes from the BSTR itself, not from a terminator. For "Success" the loop ends with i
   at 7, equal to the length, and expected[7] is the terminator. A shorter text such as "Succ" also
   ends at its length, 4, but expected[4] is still a letter, so the result is 0. */
static int SameText(BSTR text, const OLECHAR* expected) {
  const UINT length = api.string_length(text);
  UINT i = 0;
  for (; i < length && expected[i] != 0; ++i) {
    if (text[i] != expected[i]) return 0;
  }
  return i == length && expected[i] == 0;
}

/* The UTF-16 form of an ASCII text, for paths. */
static BSTR AsciiBstr(const char* text) {
  OLECHAR wide[512];
  size_t i = 0;
  /* Leaves room for the terminator: the last character goes to index 510 at most and the zero to
     511. Longer text is cut; the queue path passed here comes from a 300-byte buffer and fits. */
  for (; text[i] != 0 && i + 1 < sizeof wide / sizeof wide[0]; ++i) wide[i] = (OLECHAR)text[i];
  wide[i] = 0;
  return api.alloc_string(wide);
}

/* The shape of a text property's put slot in ISendMailVtbl, so that one helper can serve several
   properties. */
typedef HRESULT (*PutTextMember)(ISendMail*, BSTR);

/* A BSTR carries its length in front of the text, so a plain literal can't be passed to a put
   slot. The caller keeps ownership of the string it passes in, which is why it is freed here
   whatever the call returned. */
static HRESULT PutLiteral(ISendMail* mail, PutTextMember put, const OLECHAR* text) {
  BSTR value = api.alloc_string(text);
  const HRESULT hr = put(mail, value);
  api.free_string(value);
  return hr;
}

static int IsHex(const char* text, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    /* strchr also finds the terminator of the digit list, so a zero character needs its own test
       or it would pass as a digit. Lower-case digits are refused. */
    if (strchr("0123456789ABCDEF", text[i]) == NULL || text[i] == 0) return 0;
  }
  return 1;
}

/* The whole file, NUL-terminated; the caller frees it. */
static char* ReadWhole(const char* path, long* size) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return NULL;
  fseek(file, 0, SEEK_END);
  *size = ftell(file);
  rewind(file);
  char* data = malloc((size_t)*size + 1);
  /* A short read counts as a failure, so a caller gets either the complete file or NULL. */
  if (data != NULL && fread(data, 1, (size_t)*size, file) != (size_t)*size) {
    free(data);
    data = NULL;
  }
  if (data != NULL) data[*size] = 0;
  fclose(file);
  return data;
}

/* The queue must hold one message, <id>.mbx, and one control file,
 * <32 digits>_<id>.mail, unlocked and naming the recipient. */
static void CheckQueue(const char* queue, LONG stored_size) {
  /* The zeroed 33rd byte terminates the id, since only 32 bytes are copied in later. */
  char message_id[33] = "", message_path[600] = "", control_path[600] = "";
  int messages = 0, control_files = 0;
  DIR* dir = opendir(queue);
  CHECK(dir != NULL);
  if (dir == NULL) return;
  for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
    const char* name = entry->d_name;
    const size_t length = strlen(name);
    /* The lengths follow from the name forms: 32 + 4 is 36 for a message, and 32 + 1 + 32 + 5 is
       70 for a control file. Testing the length first keeps the fixed offsets 32, 33 and 65 inside
       the name. */
    if (length == 36 && strcmp(name + 32, ".mbx") == 0 && IsHex(name, 32)) {
      ++messages;
      memcpy(message_id, name, 32);
      snprintf(message_path, sizeof message_path, "%s%s", queue, name);
    } else if (length == 70 && name[32] == '_' && strcmp(name + 65, ".mail") == 0 &&
               IsHex(name, 32) && IsHex(name + 33, 32)) {
      ++control_files;
      snprintf(control_path, sizeof control_path, "%s%s", queue, name);
    } else if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0) {
      fprintf(stderr, "unexpected file in the queue: %s\n", name);
      ++failures;
    }
  }
  closedir(dir);
  CHECK(messages == 1);
  CHECK(control_files == 1);
  /* The two paths are meaningful only when exactly one file of either kind was seen. */
  if (messages != 1 || control_files != 1) return;
  /* Hex ids contain no underscore, so the last one in the path is the separator and the message id
     starts right after it. */
  CHECK(strncmp(strrchr(control_path, '_') + 1, message_id, 32) == 0);

  long size = 0;
  char* control = ReadWhole(control_path, &size);
  CHECK(control != NULL);
  if (control != NULL) {
    CHECK(strstr(control, "[Control]\r\nStatus=UNLOCKED\r\n") != NULL);
    CHECK(strstr(control, "SMTPFrom=sender@example.org\r\n") != NULL);
    CHECK(strstr(control, "[Recipients]\r\nann@example.net=Pending\r\n") != NULL);
    free(control);
  }
  char* message = ReadWhole(message_path, &size);
  CHECK(message != NULL);
  if (message != NULL) {
    CHECK(strstr(message, "\r\nHello from a C client.\r\n") != NULL);
    /* The size test keeps the pointer from starting before the buffer. strcmp stops at the zero
       ReadWhole appended, so this matches only at the very end of the file. */
    CHECK(size >= 5 && strcmp(message + size - 5, "\r\n.\r\n") == 0);
    CHECK(size == stored_size);
    free(message);
  }
}

/* ResultString once more, by name through IDispatch as a script would. */
static void CheckLateBound(ISendMail* mail) {
  IDispatch* dispatch = NULL;
  CHECK(ISendMail_QueryInterface(mail, &kIDispatch, (void**)&dispatch) == S_OK);
  if (dispatch == NULL) return;
  /* Written in lower case on purpose: names must be found without regard to case. */
  OLECHAR name[] = u"resultstring";
  OLECHAR* names[] = {name};
  DISPID dispid = 0;
  CHECK(IDispatch_GetIDsOfNames(dispatch, &kNoInterface, names, 1, LOCALE_USER_DEFAULT, &dispid) ==
        S_OK);
  CHECK(dispid == DISPID_SendMail_ResultString);
  DISPPARAMS none = {NULL, NULL, 0, 0};
  VARIANT result;
  /* All zero bytes make a VARIANT of type VT_EMPTY, so clearing it below is valid even if Invoke
     wrote nothing. */
  memset(&result, 0, sizeof result);
  /* Both flags together are what a script engine passes when its syntax doesn't tell a method call
     from a property read. */
  CHECK(IDispatch_Invoke(dispatch, dispid, &kNoInterface, LOCALE_USER_DEFAULT,
                         DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result, NULL,
                         NULL) == S_OK);
  /* The type is tested first because bstrVal is meaningful only for VT_BSTR. */
  CHECK(result.vt == VT_BSTR && SameText(result.bstrVal, u"Success"));
  api.variant_clear(&result);
  IDispatch_Release(dispatch);
}

static void SendThroughTheServer(const char* queue) {
  CLSID clsid;
  CHECK(api.clsid_from_progid(u"OrvaMail.SendMail", &clsid) == S_OK);
  CHECK(memcmp(&clsid, &CLSID_SendMail, sizeof clsid) == 0);
  ISendMail* mail = NULL;
  CHECK(api.create_instance(&clsid, NULL, CLSCTX_INPROC_SERVER, &IID_ISendMail, (void**)&mail) ==
        S_OK);
  if (mail == NULL) return;

  CHECK(PutLiteral(mail, mail->lpVtbl->put_SMTPFROM, u"sender@example.org") == S_OK);
  CHECK(PutLiteral(mail, mail->lpVtbl->put_SMTPTO, u"ann@example.net") == S_OK);
  CHECK(PutLiteral(mail, mail->lpVtbl->put_Body, u"Hello from a C client.") == S_OK);
  BSTR spool = AsciiBstr(queue);
  CHECK(ISendMail_put_SpoolDir(mail, spool) == S_OK);
  api.free_string(spool);
  CHECK(ISendMail_SendMail(mail) == S_OK);

  /* No file has size -1, so an accessor that reports success without writing the size is caught in
     CheckQueue. */
  LONG result = -99, stored_size = -1;
  BSTR result_string = NULL;
  CHECK(ISendMail_get_Result(mail, &result) == S_OK);
  CHECK(result == SendMailResult_Success);
  CHECK(ISendMail_get_ResultString(mail, &result_string) == S_OK);
  CHECK(SameText(result_string, u"Success"));
  api.free_string(result_string);
  CHECK(ISendMail_get_StoredMessageSize(mail, &stored_size) == S_OK);
  CheckLateBound(mail);
  /* Zero means this was the last reference, so CheckLateBound must have given back the one it
     took. The queue is then inspected with the object already gone. */
  CHECK(ISendMail_Release(mail) == 0);
  CheckQueue(queue, stored_size);
}

static void RemoveFolder(const char* folder) {
  DIR* dir = opendir(folder);
  if (dir == NULL) return;
  char path[600];
  for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
    /* Without this the recursion would enter the same folder again or climb to its parent. */
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
    struct stat info;
    /* lstat looks at a symbolic link itself, so a link to a folder is unlinked rather than
       followed and emptied. */
    if (lstat(path, &info) == 0 && S_ISDIR(info.st_mode)) {
      RemoveFolder(path);
    } else {
      unlink(path);
    }
  }
  closedir(dir);
  /* rmdir removes only an empty folder, so it has to come after the loop. */
  rmdir(folder);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s path/to/OrvaMail.so\n", argv[0]);
    return 2;
  }
  /* An array and not a pointer to a literal, because mkdtemp writes the generated name over the X
     characters. */
  char folder[] = "/tmp/orvamail-c-client-XXXXXX";
  if (mkdtemp(folder) == NULL) return 2;
  char registry[300], queue[300];
  snprintf(registry, sizeof registry, "%s/registry.reg", folder);
  /* The trailing slash is needed: CheckQueue joins this path and a file name without adding one. */
  snprintf(queue, sizeof queue, "%s/queue/", folder);
  mkdir(queue, 0700);
  /* Set before the library is loaded, so the variable is in place however early the server reads
     it. */
  setenv("ORVAMAIL_REGISTRY", registry, 1);

  /* RTLD_NOW makes an unresolved function fail here rather than in the middle of a check.
     RTLD_LOCAL keeps the library's names out of the global scope, so they are reached through
     dlsym alone. */
  void* server = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (server == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    RemoveFolder(folder);
    return 1;
  }
  /* The runtime comes with the server. */
  api.register_server = (EntryPoint)Symbol(server, "DllRegisterServer");
  api.unregister_server = (EntryPoint)Symbol(server, "DllUnregisterServer");
  api.can_unload_now = (EntryPoint)Symbol(server, "DllCanUnloadNow");
  api.clsid_from_progid = (ClsidFromProgIdFunction)Symbol(server, "CLSIDFromProgID");
  api.create_instance = (CreateInstanceFunction)Symbol(server, "CoCreateInstance");
  api.alloc_string = (AllocStringFunction)Symbol(server, "SysAllocString");
  api.free_string = (FreeStringFunction)Symbol(server, "SysFreeString");
  api.string_length = (StringLengthFunction)Symbol(server, "SysStringLen");
  api.variant_clear = (VariantClearFunction)Symbol(server, "VariantClear");

  /* The order matters: the ProgID resolves only after registration, the unload check needs the
     mail object released, and the last lookup must fail because the registration has been removed. */
  if (failures == 0) {
    CHECK(api.register_server() == S_OK);
    SendThroughTheServer(queue);
    CHECK(api.can_unload_now() == S_OK);
    CHECK(api.unregister_server() == S_OK);
    CLSID clsid;
    CHECK(api.clsid_from_progid(u"OrvaMail.SendMail", &clsid) == CO_E_CLASSSTRING);
  }
  dlclose(server);
  RemoveFolder(folder);
  if (failures == 0) printf("all checks passed\n");
  return failures == 0 ? 0 : 1;
}
