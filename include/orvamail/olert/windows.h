/* On Windows the automation runtime is the system's own: the names the POSIX
 * runtime declares come from the system headers. Included by types.h. */
#ifndef ORVAMAIL_OLERT_WINDOWS_H_
#define ORVAMAIL_OLERT_WINDOWS_H_

/* std::min and std::max stay usable. */
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>

#include <ocidl.h>
#include <ole2.h>
#include <oleauto.h>
#include <olectl.h>

#define OLERT_API

#endif /* ORVAMAIL_OLERT_WINDOWS_H_ */
