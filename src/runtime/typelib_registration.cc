// RegisterTypeLib and UnRegisterTypeLib on the registry store. Each is one
// change of the store under its writers' lock, so a registration is written
// whole or not at all, and a registration that changes nothing leaves the
// file untouched.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "orvamail/olert/api.h"
#include "orvamail/olert/utf.h"
#include "runtime/guid_text.h"
#include "runtime/reg_document.h"
#include "runtime/registry_store.h"

namespace {

using olert::reg::ChangeOutcome;
using olert::reg::Content;
using olert::reg::Document;
using olert::reg::Hive;

constexpr Hive kRoot = Hive::kClassesRoot;
// The proxy and stub of interfaces described by a type library.
constexpr const char* kTypeLibraryMarshaler = "{00020424-0000-0000-C000-000000000046}";
// What a change returns when the version is not registered.
constexpr LONG kNotRegistered = ERROR_FILE_NOT_FOUND;

// Lower-case hexadecimal without padding: version 1.10 becomes "1.a" and locale 1033 becomes
// "409". Registering and unregistering both build their keys with this, so a change here would
// orphan existing entries. Eight digits and the terminator fit easily in the buffer.
std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

std::string VersionText(WORD major, WORD minor) { return Hex(major) + "." + Hex(minor); }

// Null marks a platform with no registry name; both callers turn it into E_INVALIDARG.
const char* PlatformName(SYSKIND syskind) {
  switch (syskind) {
    case SYS_WIN16:
      return "win16";
    case SYS_WIN32:
      return "win32";
    case SYS_WIN64:
      return "win64";
    default:
      return nullptr;
  }
}

// Edits made the same way to the document and to what it must mean, and
// only where they change something.
class Edit final {
 public:
  // Holds references only, so an Edit must not outlive the callback that was given the document
  // and its content.
  Edit(Document& document, Content& expected) : document_(document), expected_(expected) {}

  bool changed() const { return changed_; }
  const Content& content() const { return expected_; }

  void CreateKey(const std::string& path) {
    if (expected_.Find(kRoot, path) != nullptr) return;
    // One spelling of the path is used for both sides, so the document and its expected content
    // receive the same key.
    const std::string spelled = expected_.Spelled(kRoot, path);
    expected_.CreateKey(kRoot, spelled);
    document_.CreateKey(kRoot, spelled);
    changed_ = true;
  }

  void SetString(const std::string& path, const std::string& name, const std::string& text) {
    CreateKey(path);
    // The text is normalized before it is compared, because the stored data is in that form;
    // comparing raw text could report a change where there is none.
    olert::reg::Value value{name, REG_SZ, olert::reg::NormalizeData(REG_SZ, text)};
    const olert::reg::Value* old = expected_.FindValue(kRoot, path, name);
    // Equal type and data leave changed() as it was, which is how registering the same library
    // twice ends without a write. The old value belongs to expected_, so it is compared before
    // SetValue can replace it.
    if (old != nullptr && old->type == value.type && old->data == value.data) return;
    const std::string spelled = expected_.Spelled(kRoot, path);
    expected_.SetValue(kRoot, spelled, value);
    document_.SetValue(kRoot, spelled, value);
    changed_ = true;
  }

  // Deletes the key when it exists and has no subkeys (nor, when asked,
  // values) left.
  void DeleteIfEmpty(const std::string& path, bool values_too = false) {
    const olert::reg::Key* key = expected_.Find(kRoot, path);
    // A missing key is no error, so removal can continue over a partly deleted registration. By
    // default values do not keep a key alive, since the keys removed this way normally hold a
    // default value.
    if (key == nullptr || expected_.HasSubkeys(kRoot, path)) return;
    if (values_too && !key->values.empty()) return;
    // The spelling is looked up while the key still exists. With no subkeys left, deleting the key
    // in the document and the tree in the content have the same effect.
    const std::string spelled = expected_.Spelled(kRoot, path);
    document_.DeleteKey(kRoot, spelled);
    expected_.DeleteTree(kRoot, spelled);
    changed_ = true;
  }

 private:
  Document& document_;
  Content& expected_;
  bool changed_ = false;
};

struct InterfaceEntry {
  std::string iid;
  std::string name;
};

// What RegisterTypeLib writes, read from the library before the store is
// locked.
struct Registration {
  std::string libid;
  std::string version;
  std::optional<std::string> help_string;
  std::string locale;
  std::string platform;
  std::string flags;
  std::string path;
  std::optional<std::string> help_dir;
  std::string folder;  // of the library's file, ending in "/"; empty when the path has none
  std::vector<InterfaceEntry> interfaces;
};

// Dispatch interfaces always qualify. Plain interfaces need the dual or OLE automation flag, since
// the type library marshaler registered for them handles automation types only. Coclasses are left
// out.
bool IsRegisteredInterface(const TYPEATTR& attr) {
  if (attr.typekind == TKIND_DISPATCH) return true;
  return attr.typekind == TKIND_INTERFACE &&
         (attr.wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION)) != 0;
}

HRESULT ReadInterfaces(ITypeLib* library, std::vector<InterfaceEntry>* interfaces) {
  const UINT count = library->GetTypeInfoCount();
  for (UINT i = 0; i < count; ++i) {
    ITypeInfo* info = nullptr;
    if (const HRESULT hr = library->GetTypeInfo(i, &info); FAILED(hr)) return hr;
    TYPEATTR* attr = nullptr;
    // From here on failures are kept in hr rather than returned at once, so that the name,
    // attributes and type information are released on the way out. The first failure ends the
    // loop, and the caller drops the entries gathered so far.
    HRESULT hr = info->GetTypeAttr(&attr);
    if (SUCCEEDED(hr)) {
      if (IsRegisteredInterface(*attr)) {
        BSTR name = nullptr;
        hr = info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
        if (SUCCEEDED(hr))
          interfaces->push_back({olert::GuidText(attr->guid), olert::BstrToUtf8(name)});
        SysFreeString(name);
      }
      info->ReleaseTypeAttr(attr);
    }
    info->Release();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT ReadRegistration(ITypeLib* library, LPCOLESTR full_path, LPCOLESTR help_dir,
                         Registration* out) {
  TLIBATTR* attr = nullptr;
  if (const HRESULT hr = library->GetLibAttr(&attr); FAILED(hr)) return hr;
  // The name is a string literal and stays valid after the attributes are released. The null test
  // waits until then so that an unsupported platform does not leak them.
  const char* platform = PlatformName(attr->syskind);
  out->libid = olert::GuidText(attr->guid);
  out->version = VersionText(attr->wMajorVerNum, attr->wMinorVerNum);
  out->locale = Hex(attr->lcid);
  out->flags = std::to_string(attr->wLibFlags);
  library->ReleaseTLibAttr(attr);
  if (platform == nullptr) return E_INVALIDARG;
  out->platform = platform;

  BSTR doc = nullptr;
  // Help text is optional: a failed or empty lookup leaves help_string unset and does not stop the
  // registration.
  if (SUCCEEDED(library->GetDocumentation(-1, nullptr, &doc, nullptr, nullptr)) && doc != nullptr) {
    out->help_string = olert::BstrToUtf8(doc);
  }
  SysFreeString(doc);

  out->path = olert::Utf16ToUtf8(full_path);
  if (help_dir != nullptr) out->help_dir = olert::Utf16ToUtf8(help_dir);
  // Keeps the final slash: "/opt/app/x.tlb" gives "/opt/app/". Without a slash rfind returns npos,
  // and adding 1 wraps to 0, which gives an empty folder.
  out->folder = out->path.substr(0, out->path.rfind('/') + 1);
  return ReadInterfaces(library, &out->interfaces);
}

void Write(const Registration& r, Edit& edit) {
  const std::string version_key = "TypeLib\\" + r.libid + "\\" + r.version;
  // With no help string the key is only created, so a text recorded earlier stays.
  if (r.help_string) {
    edit.SetString(version_key, "", *r.help_string);
  } else {
    edit.CreateKey(version_key);
  }
  // The file path is stored per locale and platform, such as "1.0\0\win32", so registering another
  // platform adds a key beside this one instead of replacing it.
  edit.SetString(version_key + "\\" + r.locale + "\\" + r.platform, "", r.path);
  edit.SetString(version_key + "\\FLAGS", "", r.flags);
  // Without a help folder of its own, a registration keeps the one already
  // recorded, and records the library's folder where there is none.
  const std::string help_key = version_key + "\\HELPDIR";
  // An empty help folder passed by the caller still counts as given and is written; only a null
  // one reaches the branches below.
  if (r.help_dir) {
    edit.SetString(help_key, "", *r.help_dir);
  } else if (edit.content().Find(kRoot, help_key) == nullptr && !r.folder.empty()) {
    edit.SetString(help_key, "", r.folder);
  } else {
    edit.CreateKey(help_key);
  }
  // An interface key holds one library and version. If version 1.1 registers an interface already
  // recorded for 1.0, the entry moves to 1.1, and removing 1.0 later leaves it alone because
  // InterfacesOf no longer matches.
  for (const InterfaceEntry& entry : r.interfaces) {
    const std::string key = "Interface\\" + entry.iid;
    edit.SetString(key, "", entry.name);
    edit.SetString(key + "\\ProxyStubClsid", "", kTypeLibraryMarshaler);
    edit.SetString(key + "\\ProxyStubClsid32", "", kTypeLibraryMarshaler);
    edit.SetString(key + "\\TypeLib", "", r.libid);
    edit.SetString(key + "\\TypeLib", "Version", r.version);
  }
}

// The not-registered code comes first among the failures so that it does not end up in the general
// registry error.
HRESULT ResultOf(LONG result) {
  if (result == ERROR_SUCCESS) return S_OK;
  if (result == kNotRegistered) return TYPE_E_LIBNOTREGISTERED;
  if (result == ERROR_NOT_ENOUGH_MEMORY) return E_OUTOFMEMORY;
  return TYPE_E_REGISTRYACCESS;
}

// The interfaces recorded as belonging to that version of the library.
std::vector<std::string> InterfacesOf(const Content& content, const std::string& libid,
                                      const std::string& version) {
  // Keys are collected before any is deleted, so the caller can remove them without changing the
  // list being walked.
  std::vector<std::string> keys;
  for (const std::string& iid : content.Subkeys(kRoot, "Interface")) {
    const std::string key = "Interface\\" + iid + "\\TypeLib";
    // Both the library and the version must match, so interfaces taken over by another version are
    // not returned.
    if (olert::reg::SameName(olert::reg::TextOf(content.FindValue(kRoot, key, "")), libid) &&
        olert::reg::SameName(olert::reg::TextOf(content.FindValue(kRoot, key, "Version")),
                             version)) {
      keys.push_back("Interface\\" + iid);
    }
  }
  return keys;
}

// Works from the leaves up, because DeleteIfEmpty refuses a key that still has subkeys. Each step
// sees the earlier deletions, since the edit applies them to its content at once.
void Remove(const std::string& libid, const std::string& version, const std::string& locale,
            const std::string& platform, Edit& edit) {
  const std::string library_key = "TypeLib\\" + libid;
  const std::string version_key = library_key + "\\" + version;
  const std::string locale_key = version_key + "\\" + locale;
  edit.DeleteIfEmpty(locale_key + "\\" + platform);
  edit.DeleteIfEmpty(locale_key);
  // Other locales keep the version registered, and its interfaces with it.
  for (const std::string& name : edit.content().Subkeys(kRoot, version_key)) {
    if (!olert::reg::SameName(name, "FLAGS") && !olert::reg::SameName(name, "HELPDIR")) return;
  }
  for (const std::string& key : InterfacesOf(edit.content(), libid, version)) {
    edit.DeleteIfEmpty(key + "\\ProxyStubClsid");
    edit.DeleteIfEmpty(key + "\\ProxyStubClsid32");
    edit.DeleteIfEmpty(key + "\\TypeLib");
    // Subkeys added by others keep the interface key alive, though its marshaler and library
    // entries are gone.
    edit.DeleteIfEmpty(key);
  }
  edit.DeleteIfEmpty(version_key + "\\FLAGS");
  edit.DeleteIfEmpty(version_key + "\\HELPDIR");
  edit.DeleteIfEmpty(version_key);
  // The library key goes only when no other version is below it and it holds no values of its own.
  edit.DeleteIfEmpty(library_key, true);
}

// The platform key decides, so a version registered only for win64 counts as unregistered when
// win32 is asked for.
bool IsRegistered(const Content& content, const std::string& platform_key) {
  return content.Find(kRoot, platform_key) != nullptr;
}

}  // namespace

OLERT_EXTERN_C HRESULT RegisterTypeLib(ITypeLib* library, LPCOLESTR full_path, LPCOLESTR help_dir) {
  if (library == nullptr || full_path == nullptr) return E_INVALIDARG;
  // The strings and vectors used here may throw std::bad_alloc, which must not leave a function
  // with C linkage.
  try {
    Registration registration;
    if (const HRESULT hr = ReadRegistration(library, full_path, help_dir, &registration);
        FAILED(hr)) {
      return hr;
    }
    return ResultOf(olert::reg::UpdateStore([&](Document& document, Content& expected) {
      Edit edit(document, expected);
      Write(registration, edit);
      // An unchanged edit still reports success, with the flag telling the store that there is
      // nothing to write.
      return ChangeOutcome{ERROR_SUCCESS, edit.changed()};
    }));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

OLERT_EXTERN_C HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid,
                                         SYSKIND syskind) {
  const char* platform = PlatformName(syskind);
  if (platform == nullptr) return E_INVALIDARG;
  try {
    // These must be formatted exactly as ReadRegistration does it, or the key would not be found.
    const std::string library = olert::GuidText(libid), version = VersionText(major, minor);
    const std::string locale = Hex(lcid);
    const std::string platform_key =
        "TypeLib\\" + library + "\\" + version + "\\" + locale + "\\" + platform;
    // Nothing registered needs no lock and leaves the store alone.
    Content content;
    if (const LONG result = olert::reg::ReadStore(&content); result != ERROR_SUCCESS) {
      return ResultOf(result);
    }
    if (!IsRegistered(content, platform_key)) return TYPE_E_LIBNOTREGISTERED;
    return ResultOf(olert::reg::UpdateStore([&](Document& document, Content& expected) {
      // Checked again under the lock, since another process may have removed the registration
      // after the read above. The code returned here becomes TYPE_E_LIBNOTREGISTERED in ResultOf,
      // the same answer as without the lock.
      if (!IsRegistered(expected, platform_key)) return ChangeOutcome{kNotRegistered, false};
      Edit edit(document, expected);
      Remove(library, version, locale, platform, edit);
      return ChangeOutcome{ERROR_SUCCESS, edit.changed()};
    }));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
