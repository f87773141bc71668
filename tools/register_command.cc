// orvamail register / unregister: the chosen library's DllRegisterServer or
// DllUnregisterServer, which record or remove OrvaMail.SendMail in the store.
#include <cstdio>

#include "orvamail/olert/api.h"
#include "runtime/store_location.h"
#include "tools/commands.h"
#include "tools/exit_status.h"
#include "tools/json.h"
#include "tools/options.h"
#include "tools/server.h"

namespace orvamail::cli {
namespace {

// Run prints this text unchanged for --help, so an option added to kOptions has to be described
// here and in kUnregisterHelp by hand.
constexpr const char* kRegisterHelp = R"(Usage: orvamail register [OPTION]...
Register the OrvaMail server for OrvaMail.SendMail in the registry store, so
that clients can create it by its ProgID (DllRegisterServer).

      --server PATH   register the OrvaMail.so at PATH (default: the one that
                      belongs to this command)
      --json          print the outcome as one JSON object
  -h, --help          show this help and exit

The store is the file named by ORVAMAIL_REGISTRY, else /etc/orvamail/registry.reg.
)";

constexpr const char* kUnregisterHelp = R"(Usage: orvamail unregister [OPTION]...
Remove the registration of OrvaMail.SendMail and its type library from the
registry store (DllUnregisterServer).

      --server PATH   the OrvaMail.so whose entry points to use (default: the
                      one that belongs to this command)
      --json          print the outcome as one JSON object
  -h, --help          show this help and exit

The store is the file named by ORVAMAIL_REGISTRY, else /etc/orvamail/registry.reg.
)";

// The values start at 1000 so that they cannot meet the character code of a short option such as
// 'h', which arrives through the same id parameter.
enum OptionId { kServer = 1000, kJson };

const std::vector<option> kOptions = {
    {"server", required_argument, nullptr, kServer},
    {"json", no_argument, nullptr, kJson},
    {"help", no_argument, nullptr, 'h'},
};

// Whether the store maps the ProgID to a class now.
bool IsRegistered() {
  CLSID clsid{};
  // The u"" prefix joins the ProgID into one UTF-16 literal, so ORVAMAIL_PROGID must stay a string
  // literal. The class id is discarded, and a lookup that fails for another reason also counts as
  // not registered.
  return SUCCEEDED(CLSIDFromProgID(u"" ORVAMAIL_PROGID, &clsid));
}

// What differs between the two commands. Run holds the shared flow and takes from here the
// function to call and the state the store must show afterwards.
struct Registration {
  const char* name_of_command;
  // The answer IsRegistered must give after the call: true for register, false for unregister.
  bool registers;
  // The entry point's name for error texts only; `call` selects the function that runs.
  const char* name;
  const char* help;
  const char* done;   // "registered", "unregistered": the JSON member
  const char* label;  // the same for the text output
  HRESULT (ServerLibrary::*call)() const;
};

// Returns 0 on success, also when there was nothing to unregister; failures leave as exceptions,
// before any outcome is printed.
int Run(const Args& args, const Registration& what) {
  ServerChoice choice;
  bool json = false;
  bool help = false;
  const std::vector<std::string> operands =
      ParseOptions(args, kOptions, [&](int id, const char* value) {
        if (id == 'h') help = true;
        if (id == kServer) choice.library = value;
        if (id == kJson) json = true;
      });
  // Help is answered before the operands are checked and the library is chosen, so it works
  // without a usable server.
  if (help) {
    std::fputs(what.help, stdout);
    return 0;
  }
  if (!operands.empty()) throw UsageError("unexpected argument '" + operands.front() + "'");

  const ServerLibrary library(ChosenLibrary(choice));
  const std::string store = olert::reg::StorePath();
  // Must be read before the call: after a successful unregister the ProgID is gone either way, and
  // the two cases could not be told apart.
  const bool was_registered = IsRegistered();
  const HRESULT result = (library.*what.call)();
  // Builds the error without throwing it, so that both failure checks share one text and differ
  // only in the reason.
  const auto cannot_write = [&](const std::string& why) {
    return CommandError(EX_CANTCREAT, std::string(what.name) + " of " + library.path() + " " + why +
                                          "; check that the registry store " + store +
                                          " can be written");
  };
  if (FAILED(result)) throw cannot_write("failed (" + HresultText(result) + ")");
  // The entry points may report success for a store they could not change:
  // what counts is what the store says afterwards.
  if (IsRegistered() != what.registers) {
    throw cannot_write(what.registers ? "left " ORVAMAIL_PROGID " unregistered"
                                      : "left " ORVAMAIL_PROGID " registered");
  }
  // Unregistering what was never there changes nothing, and says so.
  const bool changed = what.registers || was_registered;
  // The first member is named by the command, so unregistering an absent ProgID gives
  // "unregistered" with the value false.
  if (json) {
    std::printf("%s\n", Json(Json::Object{})
                            .Add(what.done, changed)
                            .Add("server", library.path())
                            .Add("store", store)
                            .Dump()
                            .c_str());
  } else if (!changed) {
    std::printf("Nothing to unregister: %s is not registered in %s\n", ORVAMAIL_PROGID,
                store.c_str());
  } else {
    std::printf("%s %s: %s in %s\n", what.label, ORVAMAIL_PROGID, library.path().c_str(),
                store.c_str());
  }
  return 0;
}

}  // namespace

int RunRegister(const Args& args) {
  return Run(args, {"register", true, "DllRegisterServer", kRegisterHelp, "registered",
                    "Registered", &ServerLibrary::RegisterServer});
}

int RunUnregister(const Args& args) {
  return Run(args, {"unregister", false, "DllUnregisterServer", kUnregisterHelp, "unregistered",
                    "Unregistered", &ServerLibrary::UnregisterServer});
}

}  // namespace orvamail::cli
