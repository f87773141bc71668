/*
 * Loads the type library and checks that its class names the interface the implementation offers.
 * The first call to LoadedServerTypes runs LoadTypes, which obtains the library, lets
 * CheckClassTypes gather the type informations, names and events identifier, and wraps the result
 * in a ServerTypes. A mismatch travels as an Error up to LoadTypes, which turns it into a message
 * and a null result. The reference count recorded at construction is the baseline for
 * HeldByClients.
 */
#include "automation/server_types.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "automation/com_ref.h"
#include "automation/type_library_source.h"
#include "common/error.h"
#include "orvamail/olert/api.h"
#include "orvamail/orvamail.h"
#include "platform/system_text.h"

namespace orvamail::automation {
namespace {

constexpr std::string_view kTypeInfoMissing = "Type information missing for class ";
constexpr std::string_view kIncorrectTypeInfo = "Incorrect type information for class ";
constexpr std::string_view kDispatchMissing = "Dispatch interface missing from class ";

[[noreturn]] void Fail(std::string_view text, std::string_view class_name) {
  throw Error(std::string(text) + std::string(class_name));
}

struct TypeFacts {
  TYPEKIND kind;
  GUID guid;
  WORD implemented_count;
  WORD flags;
};

std::optional<TypeFacts> FactsOf(ITypeInfo* info) {
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return std::nullopt;
  // The TYPEATTR belongs to the type information and is invalid after ReleaseTypeAttr, so the
  // needed fields are copied out first.
  const TypeFacts facts{attr->typekind, attr->guid, attr->cImplTypes, attr->wTypeFlags};
  info->ReleaseTypeAttr(attr);
  return facts;
}

// The type the class implements under exactly the flags `wanted` (default,
// or default and source), or null when it names none.
ComRef<ITypeInfo> ImplementedWith(ITypeInfo* class_info, WORD count, INT wanted) {
  constexpr INT kRole = IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE;
  for (UINT i = 0; i < count; ++i) {
    INT flags = 0;
    HREFTYPE reference = 0;
    ComRef<ITypeInfo> info;
    // Flags outside kRole are ignored, but both role bits must agree: a default source interface
    // has 1 | 2 = 3 and so does not match a `wanted` of 1, which keeps the events interface from
    // passing for the default one.
    if (FAILED(class_info->GetImplTypeFlags(i, &flags)) || (flags & kRole) != wanted) continue;
    if (SUCCEEDED(class_info->GetRefTypeOfImplType(i, &reference)) &&
        SUCCEEDED(class_info->GetRefTypeInfo(reference, info.out()))) {
      return info;
    }
  }
  return {};
}

// The interface half of a dual dispatch interface: the platform's
// invocation calls members through the vtable only from there.
ComRef<ITypeInfo> VtableHalf(ITypeInfo* dispatch, const TypeFacts& facts) {
  ComRef<ITypeInfo> half;
  HREFTYPE reference = 0;
  // Index -1 asks a dual dispatch interface for its vtable counterpart; if either lookup fails,
  // the dispatch view serves instead.
  if (facts.kind == TKIND_DISPATCH && (facts.flags & TYPEFLAG_FDUAL) != 0 &&
      SUCCEEDED(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &reference)) &&
      SUCCEEDED(dispatch->GetRefTypeInfo(reference, half.out()))) {
    return half;
  }
  // The returned ComRef releases what it holds, so the borrowed pointer needs a reference of its
  // own.
  dispatch->AddRef();
  return ComRef<ITypeInfo>(dispatch);
}

// The text of a BSTR the callee handed over, which is freed.
std::string TakeText(BSTR text) {
  std::string converted = platform::SystemTextOf(text);
  SysFreeString(text);
  return converted;
}

std::unique_ptr<ServerTypes> LoadTypes() {
  try {
    ComRef<ITypeLib> library;
    if (FAILED(LoadServerTypeLibrary(library.out()))) {
      Fail(kTypeInfoMissing, kImplementationClass);
    }
    ClassTypes send_mail =
        CheckClassTypes(library.get(), CLSID_SendMail, IID_ISendMail, kImplementationClass);
    return std::make_unique<ServerTypes>(library.release(), std::move(send_mail));
  } catch (const std::exception& error) {
    // Returning null instead of rethrowing completes the static's initialization in
    // LoadedServerTypes, so a failed load is neither retried nor reported again.
    std::fprintf(stderr, "%s\n", error.what());
    return nullptr;
  }
}

}  // namespace

ClassTypes CheckClassTypes(ITypeLib* library, const CLSID& clsid, const IID& implemented,
                           std::string_view class_name) {
  ComRef<ITypeInfo> class_info;
  if (FAILED(library->GetTypeInfoOfGuid(clsid, class_info.out()))) {
    Fail(kTypeInfoMissing, class_name);
  }
  const std::optional<TypeFacts> facts = FactsOf(class_info.get());
  if (!facts || facts->kind != TKIND_COCLASS) Fail(kIncorrectTypeInfo, class_name);

  ComRef<ITypeInfo> default_interface =
      ImplementedWith(class_info.get(), facts->implemented_count, IMPLTYPEFLAG_FDEFAULT);
  if (!default_interface) Fail(kIncorrectTypeInfo, class_name);
  const std::optional<TypeFacts> interface_facts = FactsOf(default_interface.get());
  if (!interface_facts) Fail(kIncorrectTypeInfo, class_name);
  if (interface_facts->guid != implemented) Fail(kDispatchMissing, class_name);
  ComRef<ITypeInfo> vtable_interface = VtableHalf(default_interface.get(), *interface_facts);

  // These start null because the error path may free a name that was never filled in, and
  // SysFreeString accepts null.
  BSTR library_name = nullptr, class_name_text = nullptr, class_doc = nullptr;
  if (FAILED(library->GetDocumentation(-1, &library_name, nullptr, nullptr, nullptr)) ||
      FAILED(class_info->GetDocumentation(MEMBERID_NIL, &class_name_text, &class_doc, nullptr,
                                          nullptr))) {
    SysFreeString(library_name);
    Fail(kIncorrectTypeInfo, class_name);
  }
  std::string prog_id = TakeText(library_name) + "." + TakeText(class_name_text);
  std::string description = TakeText(class_doc);

  // A class without a default source interface is accepted and keeps GUID_NULL.
  IID events_iid = GUID_NULL;
  const ComRef<ITypeInfo> events = ImplementedWith(class_info.get(), facts->implemented_count,
                                                   IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
  if (events) {
    if (const std::optional<TypeFacts> events_facts = FactsOf(events.get())) {
      events_iid = events_facts->guid;
    }
  }
  return ClassTypes(std::move(class_info), std::move(default_interface),
                    std::move(vtable_interface), events_iid, std::move(prog_id),
                    std::move(description));
}

// The member order matters: own_references_ is computed through library_, and after send_mail_ has
// taken its type informations, so the server's own references are part of the baseline.
ServerTypes::ServerTypes(ITypeLib* library, ClassTypes send_mail)
    : library_(library), send_mail_(std::move(send_mail)), own_references_(CurrentReferences()) {}

// Release returns the count left after undoing the AddRef: 5 rises to 6, falls back and 5 is
// returned.
ULONG ServerTypes::CurrentReferences() const {
  // Type informations count their references with their library.
  library_->AddRef();
  return library_->Release();
}

// With a baseline of 5, one type information held by a client makes the count 6 and the answer
// true.
bool ServerTypes::HeldByClients() const { return CurrentReferences() > own_references_; }

const ServerTypes* LoadedServerTypes() {
  // Threads that arrive during the first call wait for its initialization to finish and then share
  // the same result.
  static const std::unique_ptr<ServerTypes> types = LoadTypes();
  return types.get();
}

}  // namespace orvamail::automation
