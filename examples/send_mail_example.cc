// A small OrvaMail client: loads OrvaMail.so with dlopen, makes a SendMail
// object through DllGetClassObject, writes every property and prints what the
// object reads back.
//
//   send_mail_example [path/to/OrvaMail.so]
//
// Without an argument the server is looked for beside this program.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "orvamail/orvamail.h"

namespace {

// One row pairs a property's setter and getter as member pointers, so a single loop can write and
// read back properties that share a signature.
struct TextProperty {
  const char* name;
  HRESULT (ISendMail::*put)(BSTR);
  HRESULT (ISendMail::*get)(BSTR*);
  const char* value;
};

// Rows are written and printed in this order, each read back before the next one is written.
const TextProperty kTextProperties[] = {
    {"SMTPFROM", &ISendMail::put_SMTPFROM, &ISendMail::get_SMTPFROM, "sender@example.org"},
    {"SMTPTO", &ISendMail::put_SMTPTO, &ISendMail::get_SMTPTO, "ann@example.org, bob@example.net"},
    {"EmailFile", &ISendMail::put_EmailFile, &ISendMail::get_EmailFile, ""},
    {"AuthUser", &ISendMail::put_AuthUser, &ISendMail::get_AuthUser, "mailer"},
    {"AuthPass", &ISendMail::put_AuthPass, &ISendMail::get_AuthPass, "secret"},
    {"HostName", &ISendMail::put_HostName, &ISendMail::get_HostName, "client.example.org"},
    {"SpoolDir", &ISendMail::put_SpoolDir, &ISendMail::get_SpoolDir, "/var/spool/orvamail"},
    {"RFC822Attachment", &ISendMail::put_RFC822Attachment, &ISendMail::get_RFC822Attachment, ""},
    {"Body", &ISendMail::put_Body, &ISendMail::get_Body, "Hello from OrvaMail."},
    {"HTML", &ISendMail::put_HTML, &ISendMail::get_HTML, "<p>Hello from OrvaMail.</p>"},
    {"MX", &ISendMail::put_MX, &ISendMail::get_MX, "mx.example.org"},
    {"FailTo", &ISendMail::put_FailTo, &ISendMail::get_FailTo, "bounces@example.org"},
    {"WarnTo", &ISendMail::put_WarnTo, &ISendMail::get_WarnTo, "postmaster@example.org"},
    {"SaveDir", &ISendMail::put_SaveDir, &ISendMail::get_SaveDir, "/var/mail/saved"},
};

struct BoolProperty {
  const char* name;
  HRESULT (ISendMail::*put)(VARIANT_BOOL);
  HRESULT (ISendMail::*get)(VARIANT_BOOL*);
};

const BoolProperty kBoolProperties[] = {
    {"CreateMailFileOnly", &ISendMail::put_CreateMailFileOnly, &ISendMail::get_CreateMailFileOnly},
    {"Log", &ISendMail::put_Log, &ISendMail::get_Log},
    {"DeleteMailFile", &ISendMail::put_DeleteMailFile, &ISendMail::get_DeleteMailFile},
    {"SaveCopy", &ISendMail::put_SaveCopy, &ISendMail::get_SaveCopy},
};

// Prints a failure and passes the verdict on. main stops on false, while the text helpers ignore
// it and carry on with the next property.
bool Succeeded(HRESULT result, const char* what) {
  if (SUCCEEDED(result)) return true;
  std::fprintf(stderr, "%s failed: 0x%08X\n", what, static_cast<unsigned>(result));
  return false;
}

// The texts here are ASCII, where each byte is one UTF-16 code unit.
BSTR AsciiBstr(const char* text) {
  const std::u16string wide(text, text + std::strlen(text));
  // The length is passed explicitly, and the caller owns the new string and must free it with
  // SysFreeString.
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}
// A null BSTR counts as an empty string: SysStringLen gives 0 for it, so nothing is read. Each
// unit is narrowed to one char, which keeps ASCII intact.
std::string AsciiText(BSTR text) { return std::string(text, text + SysStringLen(text)); }

std::string DefaultServerPath() {
  std::error_code error;
  // The link names the running program on Linux. If it cannot be read, `self` is empty and the
  // result is plain "OrvaMail.so", which dlopen then looks for on the library search path.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (self.parent_path() / "OrvaMail.so").string();
}

std::string ReadText(ISendMail* mail, HRESULT (ISendMail::*get)(BSTR*)) {
  // Starting from null means that a getter which fails without storing anything yields an empty
  // text, and the SysFreeString below does nothing.
  BSTR value = nullptr;
  Succeeded((mail->*get)(&value), "reading a text");
  std::string text = AsciiText(value);
  // A BSTR returned through an out parameter belongs to the caller, so it is freed once its text
  // has been copied.
  SysFreeString(value);
  return text;
}

void WriteText(ISendMail* mail, HRESULT (ISendMail::*put)(BSTR), const char* text) {
  BSTR value = AsciiBstr(text);
  Succeeded((mail->*put)(value), "writing a text");
  // An input BSTR stays the caller's under COM rules, so it is freed here whether or not the
  // setter succeeded.
  SysFreeString(value);
}

void SetAndPrintEveryProperty(ISendMail* mail) {
  for (const TextProperty& p : kTextProperties) {
    WriteText(mail, p.put, p.value);
    std::printf("%-18s = \"%s\"\n", p.name, ReadText(mail, p.get).c_str());
  }
  for (const BoolProperty& p : kBoolProperties) {
    // The value written next is 1, while VARIANT_TRUE is -1, so the printed number shows what the
    // object gives back for another nonzero value.
    VARIANT_BOOL value = VARIANT_FALSE;
    (mail->*p.put)(1);
    (mail->*p.get)(&value);
    std::printf("%-18s = %d\n", p.name, value);
  }
  INT priority = 0;
  // The value read back is printed beside the 12 that was written, so any adjustment by the object
  // shows; WordWrap below gets the same treatment with 5.
  mail->put_Priority(12);
  mail->get_Priority(&priority);
  std::printf("%-18s = %d (12 written)\n", "Priority", priority);
  LONG word_wrap = 0;
  mail->put_WordWrap(5);
  mail->get_WordWrap(&word_wrap);
  std::printf("%-18s = %d (5 written)\n", "WordWrap", word_wrap);

  // This program never calls SendMail, so the result and the stored file details below are what
  // the object reports without a send.
  LONG result = 0;
  LONG size = 0;
  mail->get_Result(&result);
  mail->get_StoredMessageSize(&size);
  std::printf("%-18s = %d\n", "Result", result);
  std::printf("%-18s = \"%s\"\n", "ResultString",
              ReadText(mail, &ISendMail::get_ResultString).c_str());
  std::printf("%-18s = \"%s\"\n", "StoredFileName",
              ReadText(mail, &ISendMail::get_StoredFileName).c_str());
  std::printf("%-18s = %d\n", "StoredMessageSize", size);
  std::printf("%-18s = \"%s\"\n", "SavedFileName",
              ReadText(mail, &ISendMail::get_SavedFileName).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : DefaultServerPath();
  // RTLD_NOW resolves the library's functions at load time, so a missing one is reported here and
  // not in the middle of a later call. RTLD_LOCAL keeps its symbols out of the lookup for
  // libraries loaded afterwards.
  void* server = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (server == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
    return 1;
  }
  // The entry point is looked up by name, so the program needs no link-time dependency on the
  // server.
  const auto get_class_object =
      reinterpret_cast<PFN_DllGetClassObject>(dlsym(server, "DllGetClassObject"));
  if (get_class_object == nullptr) {
    std::fprintf(stderr, "%s exports no DllGetClassObject\n", path.c_str());
    return 1;
  }

  IClassFactory* factory = nullptr;
  if (!Succeeded(
          get_class_object(CLSID_SendMail, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
          "DllGetClassObject")) {
    return 1;
  }
  ISendMail* mail = nullptr;
  const HRESULT created =
      factory->CreateInstance(nullptr, IID_ISendMail, reinterpret_cast<void**>(&mail));
  // The factory is released before the result is checked, so both the success and the failure path
  // give it up. The mail object has a reference of its own.
  factory->Release();
  if (!Succeeded(created, "CreateInstance")) return 1;

  std::printf("SendMail object from %s\n", path.c_str());
  SetAndPrintEveryProperty(mail);
  // The object must go while the library is still loaded, because its Release code lives there.
  // The library is left open until the process ends.
  mail->Release();
  return 0;
}
