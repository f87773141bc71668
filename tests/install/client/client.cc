// A client built against an installed OrvaMail: it loads the installed
// OrvaMail.so, queues one message into the folder it is given and prints
// the outcome. Built with find_package and with pkg-config.
//
//   client QUEUE_FOLDER
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "orvamail/orvamail.h"

namespace {

// The texts here are ASCII, where each byte is one UTF-16 code unit.
BSTR AsciiBstr(const char* text) {
  const std::u16string wide(text, text + std::strlen(text));
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}
std::string AsciiText(BSTR text) { return std::string(text, text + SysStringLen(text)); }

void Put(ISendMail* mail, HRESULT (ISendMail::*put)(BSTR), const char* text) {
  BSTR value = AsciiBstr(text);
  (mail->*put)(value);
  SysFreeString(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
#ifdef ORVAMAIL_SERVER_VARIABLE
  // The package's variable and its imported target name the same file.
  if (std::strcmp(ORVAMAIL_SERVER, ORVAMAIL_SERVER_VARIABLE) != 0) {
    std::fprintf(stderr, "OrvaMail_SERVER is %s\n", ORVAMAIL_SERVER_VARIABLE);
    return 1;
  }
#endif
  void* server = dlopen(ORVAMAIL_SERVER, RTLD_NOW);
  const auto get_class_object = reinterpret_cast<PFN_DllGetClassObject>(
      server == nullptr ? nullptr : dlsym(server, "DllGetClassObject"));
  IClassFactory* factory = nullptr;
  ISendMail* mail = nullptr;
  if (get_class_object == nullptr ||
      FAILED(get_class_object(CLSID_SendMail, IID_IClassFactory,
                              reinterpret_cast<void**>(&factory))) ||
      FAILED(factory->CreateInstance(nullptr, IID_ISendMail, reinterpret_cast<void**>(&mail)))) {
    std::fprintf(stderr, "cannot create a SendMail object from %s\n", ORVAMAIL_SERVER);
    return 1;
  }
  factory->Release();
  Put(mail, &ISendMail::put_SMTPFROM, "installed@example.org");
  Put(mail, &ISendMail::AddRecipients, "ann@example.org");
  Put(mail, &ISendMail::put_Body, "From an installed OrvaMail.");
  Put(mail, &ISendMail::put_SpoolDir, argv[1]);
  mail->SendMail();
  LONG result = -1;
  BSTR text = nullptr;
  mail->get_Result(&result);
  mail->get_ResultString(&text);
  std::printf("Result %d: %s (server %s)\n", result, AsciiText(text).c_str(), ORVAMAIL_SERVER);
  SysFreeString(text);
  mail->Release();
  return result == 0 ? 0 : 1;
}
