// Prints the OrvaMail type library as canonical text, one fact a line, so
// that the library the Linux server serves and the one the Windows build
// embeds can be compared with diff. The system kind is on a line of its own
// ("syskind N"), as it differs by build; vtable sizes and offsets are printed
// in slots, so that the 32-bit library reads like the 64-bit one.
//
//   typelib_dump path/to/OrvaMail.so       (Linux: the server's own library)
//   typelib_dump.exe path\to\file.tlb|.dll (Windows: LoadTypeLibEx)
//
// Exit status 0 after the whole dump, 1 with a message on stderr otherwise.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <ole2.h>
#include <oleauto.h>
#include <windows.h>
#else
#include <dlfcn.h>

#include "orvamail/orvamail.h"
#endif

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The loader gives member offsets, and a dispatch interface's vtable (that of
// IDispatch), in the caller's layout, but an interface's vtable size as the
// library stores it: in the pointer size of the library's system kind.
#ifdef _WIN32
unsigned LibraryPointerSize(SYSKIND syskind) { return syskind == SYS_WIN64 ? 8 : 4; }

// "\n" line ends as on POSIX, so that both dumps are the same bytes.
void UseBinaryOutput() { _setmode(_fileno(stdout), _O_BINARY); }
#else
// The runtime describes the types in the layout of the process serving them.
unsigned LibraryPointerSize(SYSKIND) { return sizeof(void*); }

void UseBinaryOutput() {}
#endif

void Check(HRESULT result, const std::string& what) {
  if (FAILED(result)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
    throw std::runtime_error(what + " failed: " + code);
  }
}

// UTF-16 text as quoted ASCII; anything else as \uXXXX, so that both builds
// print the same bytes.
std::string Quoted(BSTR text) {
  std::string out = "\"";
  for (const auto* c = text; c != nullptr && *c != 0; ++c) {
    const unsigned unit = static_cast<unsigned>(*c);
    if (unit == '"' || unit == '\\') {
      out += '\\';
      out += static_cast<char>(unit);
    } else if (unit >= 0x20 && unit < 0x7F) {
      out += static_cast<char>(unit);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", unit);
      out += escaped;
    }
  }
  return out + "\"";
}

class Bstr final {
 public:
  Bstr() = default;
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(text_); }
  BSTR* out() { return &text_; }
  std::string quoted() const { return Quoted(text_); }

 private:
  BSTR text_ = nullptr;
};

// Releases the interface when it goes out of scope.
template <typename T>
class Ref final {
 public:
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p_ != nullptr) p_->Release();
  }
  T** out() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string GuidText(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

std::string Slots(unsigned bytes, unsigned pointer_size = sizeof(void*)) {
  if (bytes % pointer_size != 0) return std::to_string(bytes) + " bytes";
  return std::to_string(bytes / pointer_size);
}

std::string VtableSlots(const TYPEATTR& a, unsigned library_pointer_size) {
  return a.typekind == TKIND_INTERFACE ? Slots(a.cbSizeVft, library_pointer_size)
                                       : Slots(a.cbSizeVft);
}

const char* TypeKindName(TYPEKIND kind) {
  switch (kind) {
    case TKIND_INTERFACE:
      return "interface";
    case TKIND_DISPATCH:
      return "dispatch";
    case TKIND_COCLASS:
      return "coclass";
    default:
      return "other";
  }
}

std::string VarTypeName(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
      return "EMPTY";
    case VT_I2:
      return "I2";
    case VT_I4:
      return "I4";
    case VT_BSTR:
      return "BSTR";
    case VT_DISPATCH:
      return "DISPATCH";
    case VT_BOOL:
      return "BOOL";
    case VT_VARIANT:
      return "VARIANT";
    case VT_UNKNOWN:
      return "UNKNOWN";
    case VT_INT:
      return "INT";
    case VT_VOID:
      return "VOID";
    case VT_HRESULT:
      return "HRESULT";
    case VT_USERDEFINED:
      return "USERDEFINED";
    default:
      return "vt" + std::to_string(vt);
  }
}

std::string TypeName(ITypeInfo* info) {
  Bstr name;
  Check(info->GetDocumentation(MEMBERID_NIL, name.out(), nullptr, nullptr, nullptr),
        "GetDocumentation");
  return name.quoted();
}

// VT_PTR chains and VT_BYREF as prefixes; a user-defined type by its name.
std::string TypeText(ITypeInfo* owner, const TYPEDESC& type) {
  std::string text;
  const TYPEDESC* t = &type;
  for (; t->vt == VT_PTR; t = t->lptdesc) text += "PTR ";
  if ((t->vt & VT_BYREF) != 0) text += "BYREF ";
  const VARTYPE base = t->vt & ~VT_BYREF;
  text += VarTypeName(base);
  if (base == VT_USERDEFINED) {
    Ref<ITypeInfo> target;
    Check(owner->GetRefTypeInfo(t->hreftype, target.out()), "GetRefTypeInfo");
    text += ' ';
    text += TypeName(target.get());
  }
  return text;
}

// The referenced type and the library that holds it.
std::string ImplementedText(ITypeInfo* info, UINT index) {
  HREFTYPE reference = 0;
  Check(info->GetRefTypeOfImplType(index, &reference), "GetRefTypeOfImplType");
  Ref<ITypeInfo> target;
  Check(info->GetRefTypeInfo(reference, target.out()), "GetRefTypeInfo");
  Ref<ITypeLib> library;
  UINT position = 0;
  Check(target->GetContainingTypeLib(library.out(), &position), "GetContainingTypeLib");
  TLIBATTR* attr = nullptr;
  Check(library->GetLibAttr(&attr), "GetLibAttr");
  const std::string guid = GuidText(attr->guid);
  library->ReleaseTLibAttr(attr);
  return TypeName(target.get()) + " in " + guid;
}

// The member ids a type's functions carry, in order.
std::vector<MEMBERID> MemberIds(ITypeInfo* info) {
  TYPEATTR* attr = nullptr;
  Check(info->GetTypeAttr(&attr), "GetTypeAttr");
  const WORD count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  std::vector<MEMBERID> ids;
  for (UINT i = 0; i < count; ++i) {
    FUNCDESC* f = nullptr;
    Check(info->GetFuncDesc(i, &f), "GetFuncDesc " + std::to_string(i));
    ids.push_back(f->memid);
    info->ReleaseFuncDesc(f);
  }
  return ids;
}

void DumpNames(ITypeInfo* info, MEMBERID memid, const std::string& indent) {
  Bstr names[8];
  BSTR raw[8] = {};
  UINT count = 0;
  Check(info->GetNames(memid, raw, 8, &count), "GetNames");
  std::string list;
  for (UINT i = 0; i < count; ++i) {
    *names[i].out() = raw[i];
    list += ' ';
    list += names[i].quoted();
  }
  std::printf("%s  names %u%s\n", indent.c_str(), count, list.c_str());
}

void DumpFunction(ITypeInfo* info, FUNCDESC* f, bool with_names, const std::string& indent) {
  Bstr doc;
  DWORD help_context = 0;
  Check(info->GetDocumentation(f->memid, nullptr, doc.out(), &help_context, nullptr),
        "GetDocumentation");
  std::printf("%sfunc memid %d invkind %d funckind %d callconv %d slot %s params %d opt %d\n",
              indent.c_str(), static_cast<int>(f->memid), static_cast<int>(f->invkind),
              static_cast<int>(f->funckind), static_cast<int>(f->callconv),
              Slots(static_cast<unsigned>(f->oVft)).c_str(), f->cParams, f->cParamsOpt);
  std::printf("%s  returns %s flags %s scodes %d\n", indent.c_str(),
              TypeText(info, f->elemdescFunc.tdesc).c_str(), Hex(f->wFuncFlags).c_str(),
              f->cScodes);
  std::printf("%s  doc %s helpcontext %u\n", indent.c_str(), doc.quoted().c_str(),
              static_cast<unsigned>(help_context));
  if (with_names) DumpNames(info, f->memid, indent);
  for (SHORT p = 0; p < f->cParams; ++p) {
    const ELEMDESC& param = f->lprgelemdescParam[p];
    std::printf("%s  param %d %s flags %s\n", indent.c_str(), p,
                TypeText(info, param.tdesc).c_str(), Hex(param.paramdesc.wParamFlags).c_str());
  }
}

// The dispatch view of a dual interface is made by the platform from the
// declared interface, and its type flags, vtable size, inherited IUnknown and
// IDispatch members and member names are the platform's own: the two
// runtimes make them differently. The view is printed without them; the
// vtable half after it shows them as the library declares them.
void DumpType(ITypeInfo* info, unsigned library_pointer_size, const std::string& indent) {
  Bstr name, doc;
  DWORD help_context = 0;
  Check(info->GetDocumentation(MEMBERID_NIL, name.out(), doc.out(), &help_context, nullptr),
        "GetDocumentation");
  TYPEATTR* attr = nullptr;
  Check(info->GetTypeAttr(&attr), "GetTypeAttr");
  const TYPEATTR a = *attr;
  info->ReleaseTypeAttr(attr);
  const bool dual = a.typekind == TKIND_DISPATCH && (a.wTypeFlags & TYPEFLAG_FDUAL) != 0;
  Ref<ITypeInfo> half;
  std::vector<MEMBERID> declared;
  if (dual) {
    HREFTYPE reference = 0;
    Check(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &reference),
          "GetRefTypeOfImplType(-1)");
    Check(info->GetRefTypeInfo(reference, half.out()), "GetRefTypeInfo of the vtable half");
    declared = MemberIds(half.get());
  }

  std::printf("%sname %s\n", indent.c_str(), name.quoted().c_str());
  std::printf("%sdoc %s helpcontext %u\n", indent.c_str(), doc.quoted().c_str(),
              static_cast<unsigned>(help_context));
  std::printf("%stypekind %d %s\n", indent.c_str(), static_cast<int>(a.typekind),
              TypeKindName(a.typekind));
  std::printf("%sguid %s\n", indent.c_str(), GuidText(a.guid).c_str());
  std::printf("%sversion %u.%u\n", indent.c_str(), a.wMajorVerNum, a.wMinorVerNum);
  if (dual) {
    std::printf("%sdual dispatch view: vars %u impltypes %u\n", indent.c_str(), a.cVars,
                a.cImplTypes);
  } else {
    std::printf("%sflags %s\n", indent.c_str(), Hex(a.wTypeFlags).c_str());
    std::printf("%sfuncs %u vars %u impltypes %u vtable %s\n", indent.c_str(), a.cFuncs, a.cVars,
                a.cImplTypes, VtableSlots(a, library_pointer_size).c_str());
  }
  for (UINT i = 0; i < a.cImplTypes; ++i) {
    INT flags = 0;
    Check(info->GetImplTypeFlags(i, &flags), "GetImplTypeFlags");
    std::printf("%simpltype %u flags %s %s\n", indent.c_str(), i,
                Hex(static_cast<unsigned>(flags)).c_str(), ImplementedText(info, i).c_str());
  }
  for (UINT i = 0; i < a.cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    Check(info->GetFuncDesc(i, &f), "GetFuncDesc " + std::to_string(i));
    if (!dual || std::find(declared.begin(), declared.end(), f->memid) != declared.end()) {
      DumpFunction(info, f, !dual, indent);
    }
    info->ReleaseFuncDesc(f);
  }
  if (!dual) return;
  std::printf("%svtable half\n", indent.c_str());
  DumpType(half.get(), library_pointer_size, indent + "  ");
}

void DumpLibrary(ITypeLib* library) {
  TLIBATTR* attr = nullptr;
  Check(library->GetLibAttr(&attr), "GetLibAttr");
  const TLIBATTR a = *attr;
  library->ReleaseTLibAttr(attr);
  Bstr name, doc, help_file;
  DWORD help_context = 0;
  Check(library->GetDocumentation(-1, name.out(), doc.out(), &help_context, help_file.out()),
        "GetDocumentation");
  const unsigned library_pointer_size = LibraryPointerSize(a.syskind);

  std::printf("library %s\n", name.quoted().c_str());
  std::printf("doc %s helpcontext %u helpfile %s\n", doc.quoted().c_str(),
              static_cast<unsigned>(help_context), help_file.quoted().c_str());
  std::printf("guid %s\n", GuidText(a.guid).c_str());
  std::printf("lcid %s\n", Hex(a.lcid).c_str());
  std::printf("syskind %d\n", static_cast<int>(a.syskind));
  std::printf("version %u.%u\n", a.wMajorVerNum, a.wMinorVerNum);
  // The loader marks a library it read from a file with FHASDISKIMAGE; the
  // library itself declares no flag.
  std::printf("flags %s\n", Hex(a.wLibFlags & ~LIBFLAG_FHASDISKIMAGE).c_str());
  const UINT count = library->GetTypeInfoCount();
  std::printf("types %u\n", count);
  for (UINT i = 0; i < count; ++i) {
    Ref<ITypeInfo> info;
    Check(library->GetTypeInfo(i, info.out()), "GetTypeInfo " + std::to_string(i));
    std::printf("type %u\n", i);
    DumpType(info.get(), library_pointer_size, "  ");
  }
}

#ifdef _WIN32
ITypeLib* OpenLibrary(const char* path) {
  const int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 1), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), length);
  ITypeLib* library = nullptr;
  Check(LoadTypeLibEx(wide.c_str(), REGKIND_NONE, &library), std::string("LoadTypeLibEx ") + path);
  return library;
}
#else
// The library that a SendMail object made by the server hands out. The
// server stays loaded until the process ends.
ITypeLib* OpenLibrary(const char* path) {
  void* server = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (server == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
  const auto get_class_object =
      reinterpret_cast<PFN_DllGetClassObject>(dlsym(server, "DllGetClassObject"));
  if (get_class_object == nullptr) throw std::runtime_error("DllGetClassObject is missing");
  Ref<IClassFactory> factory;
  Check(
      get_class_object(CLSID_SendMail, IID_IClassFactory, reinterpret_cast<void**>(factory.out())),
      "DllGetClassObject");
  Ref<IDispatch> object;
  Check(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(object.out())),
        "CreateInstance");
  Ref<ITypeInfo> info;
  Check(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.out()), "GetTypeInfo");
  ITypeLib* library = nullptr;
  UINT index = 0;
  Check(info->GetContainingTypeLib(&library, &index), "GetContainingTypeLib");
  return library;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 1;
  }
  UseBinaryOutput();
  try {
    ITypeLib* library = OpenLibrary(argv[1]);
    DumpLibrary(library);
    library->Release();
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "typelib_dump: %s\n", error.what());
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
