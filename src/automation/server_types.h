// The type library as the server uses it: loaded once per process from the
// OrvaMail_TLB tables and matched against the implementation class TSendMail
// before any class object is handed out.
#ifndef ORVAMAIL_AUTOMATION_SERVER_TYPES_H_
#define ORVAMAIL_AUTOMATION_SERVER_TYPES_H_

#include <string>
#include <string_view>
#include <utility>

#include "automation/com_ref.h"
#include "orvamail/olert/oaidl.h"

namespace orvamail::automation {

// The name the library-load checks report.
inline constexpr std::string_view kImplementationClass = "TSendMail";

// What a class's type information gives its implementation and its
// registration.
class ClassTypes final {
 public:
  ClassTypes(ComRef<ITypeInfo> class_info, ComRef<ITypeInfo> default_interface,
             ComRef<ITypeInfo> vtable_interface, const IID& events_iid, std::string prog_id,
             std::string description)
      : class_info_(std::move(class_info)),
        default_interface_(std::move(default_interface)),
        vtable_interface_(std::move(vtable_interface)),
        events_iid_(events_iid),
        prog_id_(std::move(prog_id)),
        description_(std::move(description)) {}

  ITypeInfo* class_info() const { return class_info_.get(); }
  // The dispatch view of the class's default interface.
  ITypeInfo* default_interface() const { return default_interface_.get(); }
  // The vtable half of that dual interface, which type-driven invocation
  // calls through; the dispatch view itself when the interface is not dual.
  ITypeInfo* vtable_interface() const { return vtable_interface_.get(); }
  // The class's default source interface; GUID_NULL when it names none.
  const IID& events_iid() const { return events_iid_; }
  // The library's name, "." and the class's name.
  const std::string& prog_id() const { return prog_id_; }
  // The class's help string.
  const std::string& description() const { return description_; }

 private:
  ComRef<ITypeInfo> class_info_;
  ComRef<ITypeInfo> default_interface_;
  ComRef<ITypeInfo> vtable_interface_;
  IID events_iid_;
  std::string prog_id_;
  std::string description_;
};

// Matches the class `clsid` of `library` against an implementation class
// named `class_name` that implements the interface `implemented`. Throws
// Error with "Type information missing for class <name>" when the library
// does not describe the class, "Incorrect type information for class <name>"
// when the class has no default interface or its names cannot be read, and
// "Dispatch interface missing
// from class <name>" when the default interface is not `implemented`.
ClassTypes CheckClassTypes(ITypeLib* library, const CLSID& clsid, const IID& implemented,
                           std::string_view class_name);

class ServerTypes final {
 public:
  // Takes over the reference to `library`.
  ServerTypes(ITypeLib* library, ClassTypes send_mail);
  ServerTypes(const ServerTypes&) = delete;
  ServerTypes& operator=(const ServerTypes&) = delete;

  ITypeLib* library() const { return library_.get(); }
  const ClassTypes& send_mail() const { return send_mail_; }

  // Whether a client still holds the library or one of its type
  // informations. They are served over tables inside this library, so the
  // library must stay loaded while any is held.
  bool HeldByClients() const;

 private:
  ULONG CurrentReferences() const;

  ComRef<ITypeLib> library_;
  ClassTypes send_mail_;
  ULONG own_references_;
};

// The server's types, loaded and checked on first use by any thread; null
// when they could not be loaded or do not match TSendMail, in which case the
// check's message has gone to standard error (once).
const ServerTypes* LoadedServerTypes();

}  // namespace orvamail::automation

#endif  // ORVAMAIL_AUTOMATION_SERVER_TYPES_H_
