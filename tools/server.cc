/*
 * Obtains a SendMail object in one of two ways: through its COM registration, or by loading a
 * server library and calling its class factory directly. CreateSendMail picks the way; for the
 * direct one, ChosenLibrary settles the path and ServerLibrary loads it and resolves its entry
 * points. HresultText and FailureText word COM failures for the CommandErrors thrown here and for
 * other callers.
 */
#include "tools/server.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sysexits.h>

#include <cstdio>
#include <filesystem>

#include "orvamail/olert/api.h"
#include "orvamail/olert/oaidl.h"
#include "orvamail/olert/utf.h"
#include "runtime/store_location.h"
#include "tools/exit_status.h"

namespace orvamail::cli {
namespace {

// stat follows symbolic links, so a link to a regular file counts; a directory or a path that
// cannot be examined does not.
bool IsRegularFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string ExecutableFolder() {
  std::error_code error;
  // The link names the running executable itself, so the result depends neither on the current
  // directory nor on how the program was started.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    throw CommandError(EX_OSERR, "cannot find this program's own path: " + error.message());
  return self.parent_path().string();
}

// The cast is unchecked: the caller must name a Function type that matches the exported signature.
template <typename Function>
Function EntryPoint(void* library, const std::string& path, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    throw CommandError(EX_UNAVAILABLE, path + " is no OrvaMail server: it exports no " + name);
  }
  return reinterpret_cast<Function>(symbol);
}

const char* HresultName(HRESULT result) {
  switch (result) {
    case S_OK:
      return "S_OK";
    case S_FALSE:
      return "S_FALSE";
    case E_NOTIMPL:
      return "E_NOTIMPL";
    case E_NOINTERFACE:
      return "E_NOINTERFACE";
    case E_POINTER:
      return "E_POINTER";
    case E_FAIL:
      return "E_FAIL";
    case E_UNEXPECTED:
      return "E_UNEXPECTED";
    case E_OUTOFMEMORY:
      return "E_OUTOFMEMORY";
    case E_INVALIDARG:
      return "E_INVALIDARG";
    case CLASS_E_CLASSNOTAVAILABLE:
      return "CLASS_E_CLASSNOTAVAILABLE";
    case REGDB_E_CLASSNOTREG:
      return "REGDB_E_CLASSNOTREG";
    case CO_E_CLASSSTRING:
      return "CO_E_CLASSSTRING";
    case CO_E_DLLNOTFOUND:
      return "CO_E_DLLNOTFOUND";
    case DISP_E_EXCEPTION:
      return "DISP_E_EXCEPTION";
    default:
      // Null tells HresultText to print the number alone.
      return nullptr;
  }
}

// Activation by ProgID, as a script engine does it.
ComRef<ISendMail> CreateRegisteredSendMail() {
  // Used only in the error messages below.
  const std::string store = olert::reg::StorePath();
  CLSID clsid{};
  // The empty u"" literal joins with the narrow macro into one UTF-16 literal, so the same macro
  // also serves the narrow messages.
  const HRESULT found = CLSIDFromProgID(u"" ORVAMAIL_PROGID, &clsid);
  if (FAILED(found)) {
    throw CommandError(EX_UNAVAILABLE,
                       std::string(ORVAMAIL_PROGID) + " is not registered in the registry store " +
                           store + " (" + HresultText(found) + "); run 'orvamail register' first");
  }
  ComRef<ISendMail> mail;
  const HRESULT created =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISendMail, mail.out_void());
  if (FAILED(created)) {
    std::string why = FailureText("creating " ORVAMAIL_PROGID, created);
    // Here the ProgID did lead to a CLSID, but no class is registered under it.
    if (created == REGDB_E_CLASSNOTREG) why += "; run 'orvamail register' first";
    if (created == CO_E_DLLNOTFOUND) {
      why += "; the library registered in " + store + " cannot be loaded";
    }
    throw CommandError(EX_UNAVAILABLE, why);
  }
  return mail;
}

}  // namespace

// A library beside the executable wins over the installed one.
std::string FindBundledServer() {
  const std::string folder = ExecutableFolder();
  const std::string beside = folder + "/OrvaMail.so";
  if (IsRegularFile(beside)) return beside;
  const std::string installed =
      std::filesystem::path(folder + "/" ORVAMAIL_INSTALLED_SERVER).lexically_normal().string();
  // The path was normalized as text only, so a ".." in it is folded without consulting the disk;
  // this check is what shows that the file exists.
  if (IsRegularFile(installed)) return installed;
  throw CommandError(EX_UNAVAILABLE, "cannot find OrvaMail.so: neither " + beside + " nor " +
                                         installed + " exists; name one with --server");
}

// RTLD_NOW makes unresolved functions fail here rather than during a later call, and RTLD_LOCAL
// keeps the server's symbols out of later symbol lookups.
ServerLibrary::ServerLibrary(const std::string& path) : path_(path) {
  // Kept loaded on purpose: dlclose would run the server's exit code while
  // the runtime may still hold its type library.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    throw CommandError(EX_UNAVAILABLE, "cannot load the server " + path + ": " + dlerror());
  }
  // All three exports are required up front, so a library lacking only the registration functions
  // is refused even for sending.
  get_class_object_ = EntryPoint<PFN_DllGetClassObject>(library, path, "DllGetClassObject");
  register_server_ = EntryPoint<PFN_DllRegisterServer>(library, path, "DllRegisterServer");
  unregister_server_ = EntryPoint<PFN_DllUnregisterServer>(library, path, "DllUnregisterServer");
}

// Asks the library's own class object, so the server need not be registered.
ComRef<ISendMail> ServerLibrary::CreateSendMail() const {
  ComRef<IClassFactory> factory;
  const HRESULT got = get_class_object_(CLSID_SendMail, IID_IClassFactory, factory.out_void());
  if (FAILED(got)) {
    throw CommandError(EX_UNAVAILABLE,
                       path_ + " has no SendMail class object (" + HresultText(got) + ")");
  }
  ComRef<ISendMail> mail;
  const HRESULT created = factory->CreateInstance(nullptr, IID_ISendMail, mail.out_void());
  if (FAILED(created)) {
    throw CommandError(EX_UNAVAILABLE, FailureText("creating a SendMail object", created));
  }
  return mail;
}

// A name without a slash would make dlopen search the library path, and a
// relative one would be registered relative to nothing.
std::string ChosenLibrary(const ServerChoice& choice) {
  if (choice.library.empty()) return FindBundledServer();
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(choice.library, error);
  // Making a path absolute does not require the file to exist; a missing one fails later in
  // dlopen. From /srv/mail, "lib/../OrvaMail.so" becomes "/srv/mail/OrvaMail.so".
  if (error)
    throw CommandError(EX_NOINPUT, "cannot resolve " + choice.library + ": " + error.message());
  return path.lexically_normal().string();
}

// `registered` takes precedence, and `library` is then ignored.
ComRef<ISendMail> CreateSendMail(const ServerChoice& choice) {
  if (choice.registered) return CreateRegisteredSendMail();
  // The ServerLibrary is a temporary, but the code it loaded stays mapped, so the returned object
  // outlives it.
  return ServerLibrary(ChosenLibrary(choice)).CreateSendMail();
}

std::string HresultText(HRESULT result) {
  char hex[16];
  // HRESULT is signed while %X takes an unsigned value. E_FAIL gives "0x80004005 E_FAIL"; the ten
  // characters of the number and the terminator fit in 16.
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(result));
  const char* name = HresultName(result);
  return name == nullptr ? std::string(hex) : std::string(hex) + " " + name;
}

std::string FailureText(const std::string& call, HRESULT result) {
  std::string text = call + " failed";
  IErrorInfo* info = nullptr;
  // GetErrorInfo also clears the thread's error object, so call this once per failure and before
  // further COM calls. S_FALSE means there was none, and the text then holds only the call and the
  // code.
  if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
    BSTR description = nullptr;
    if (SUCCEEDED(info->GetDescription(&description))) {
      const std::string said = olert::BstrToUtf8(description);
      if (!said.empty()) text += ": " + said;
    }
    // Freed on both paths; SysFreeString accepts the null left when no description was returned.
    SysFreeString(description);
    info->Release();
  }
  return text + " (" + HresultText(result) + ")";
}

}  // namespace orvamail::cli
