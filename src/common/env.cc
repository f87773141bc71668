/*
 * Supplies the fallbacks an environment inherits for the optional calls: no unnamed files, no
 * directory handles, and work run in turn on the calling thread.
 */
#include "common/env.h"

#include "common/env_internal.h"
#include "common/error.h"
#include "orvamail/olert/api.h"

namespace orvamail {

LocalTime CurrentLocalTime(Env& env) { return ToLocalTime(env.Now()); }

// `file` is left untouched, so only the result tells the caller to take another way.
int Env::CreateUnnamed(const std::string&, Readers, File&) { return kNoUnnamedFiles; }

int Env::LinkUnnamed(File, const std::string&) { return kNoUnnamedFiles; }

int Env::OpenDirectory(const std::string&, File& directory) {
  directory = kNoFile;
  return 0;
}

// Never handed a directory: this one opens none.
int Env::SyncOpenDirectory(File) { return 0; }

void Env::RunEach(size_t count, const std::function<void(size_t)>& work) {
  for (size_t i = 0; i < count; ++i) work(i);
}

size_t Env::FilesAtOnce() { return kFilesAtOnce; }

GUID internal::SystemGuid() {
  GUID guid{};
  const HRESULT hr = CoCreateGuid(&guid);
  // Throwing keeps the zeroed `guid` from being used as a unique name.
  if (FAILED(hr)) throw Error("Unable to create a GUID", hr);
  return guid;
}

}  // namespace orvamail
