// How the command reaches the OrvaMail server: the library it finds beside
// itself (or one named with --server), loaded directly, or the server
// registered for OrvaMail.SendMail, activated through the runtime.
#ifndef ORVAMAIL_TOOLS_SERVER_H_
#define ORVAMAIL_TOOLS_SERVER_H_

#include <string>

#include "automation/com_ref.h"
#include "orvamail/orvamail.h"

namespace orvamail::cli {

using automation::ComRef;

// What --server and --registered chose.
struct ServerChoice {
  std::string library;  // empty: the bundled library
  bool registered = false;
};

// The OrvaMail.so beside this executable (a build tree), else the one in
// the library folder of the installation it belongs to. Throws a
// CommandError (EX_UNAVAILABLE) naming both places when neither exists.
std::string FindBundledServer();

// An OrvaMail.so loaded with dlopen. It stays loaded until the process ends,
// so no object can outlive its code.
class ServerLibrary final {
 public:
  // Throws a CommandError (EX_UNAVAILABLE) when the library cannot be
  // loaded or lacks one of its entry points.
  explicit ServerLibrary(const std::string& path);

  const std::string& path() const { return path_; }
  HRESULT RegisterServer() const { return register_server_(); }
  HRESULT UnregisterServer() const { return unregister_server_(); }
  // A new SendMail object through the library's class object.
  ComRef<ISendMail> CreateSendMail() const;

 private:
  std::string path_;
  PFN_DllGetClassObject get_class_object_ = nullptr;
  PFN_DllRegisterServer register_server_ = nullptr;
  PFN_DllUnregisterServer unregister_server_ = nullptr;
};

// The library that `choice` names, or the bundled one.
std::string ChosenLibrary(const ServerChoice& choice);

// A new SendMail object as `choice` says. Throws a CommandError
// (EX_UNAVAILABLE) when it cannot be made.
ComRef<ISendMail> CreateSendMail(const ServerChoice& choice);

// "0x80004005 (E_FAIL)" and the like.
std::string HresultText(HRESULT result);

// The description of the error information the failing call left on this
// thread, and its HRESULT: "member failed: description (0x8000FFFF ...)".
std::string FailureText(const std::string& call, HRESULT result);

}  // namespace orvamail::cli

#endif  // ORVAMAIL_TOOLS_SERVER_H_
