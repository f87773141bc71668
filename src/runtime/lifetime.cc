// Library lifetime calls. There are no apartments: any thread may use the
// runtime at any time, so initialisation has nothing to do.
#include "orvamail/olert/api.h"

OLERT_EXTERN_C HRESULT CoInitialize(void*) { return S_OK; }

OLERT_EXTERN_C void CoUninitialize(void) {}
