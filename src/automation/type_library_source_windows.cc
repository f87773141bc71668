#include <optional>
#include <string>

#include "automation/type_library_source.h"
#include "orvamail/olert/api.h"
#include "platform/server_module.h"
#include "platform/system_text.h"

namespace orvamail::automation {

// Resource TYPELIB 1 of the library's own file.
HRESULT LoadServerTypeLibrary(ITypeLib** library) {
  const std::optional<std::string> path = platform::ServerModulePath();
  if (!path) return TYPE_E_CANTLOADLIBRARY;
  const platform::OleText wide_path = platform::OleTextOf(*path);
  return LoadTypeLibEx(wide_path.c_str(), REGKIND_NONE, library);
}

// Looked up by name in the already loaded OLEAUT32.DLL, which older systems
// ship without the function; without it there is nothing to remove.
void UnregisterServerTypeLibrary(const TLIBATTR& attributes) {
  using Unregister = HRESULT(STDAPICALLTYPE*)(REFGUID, WORD, WORD, LCID, SYSKIND);
  const HMODULE oleaut = GetModuleHandleA("OLEAUT32.DLL");
  if (oleaut == nullptr) return;
  const auto unregister = reinterpret_cast<Unregister>(
      reinterpret_cast<void*>(GetProcAddress(oleaut, "UnRegisterTypeLib")));
  if (unregister == nullptr) return;
  unregister(attributes.guid, attributes.wMajorVerNum, attributes.wMinorVerNum, attributes.lcid,
             attributes.syskind);
}

}  // namespace orvamail::automation
