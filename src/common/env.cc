#include "common/env.h"

#include "common/env_internal.h"
#include "common/error.h"
#include "orvamail/olert/api.h"

namespace orvamail {

LocalTime CurrentLocalTime(Env& env) { return ToLocalTime(env.Now()); }

GUID internal::SystemGuid() {
  GUID guid{};
  const HRESULT hr = CoCreateGuid(&guid);
  if (FAILED(hr)) throw Error("Unable to create a GUID", hr);
  return guid;
}

}  // namespace orvamail
