/* On Windows the automation runtime is the system's own: the names the POSIX
 * runtime declares come from the system headers, and the few helpers of this
 * project's headers are defined here the same way. */
#ifndef ORVAMAIL_OLERT_WINDOWS_H_
#define ORVAMAIL_OLERT_WINDOWS_H_

#include <ocidl.h>
#include <ole2.h>
#include <oleauto.h>
#include <olectl.h>
// std::min and std::max stay usable.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#define OLERT_API

#ifdef __cplusplus
#define OLERT_EXTERN_C extern "C"
#define OLERT_EXTERN_C_BEGIN extern "C" {
#define OLERT_EXTERN_C_END }
#else
#define OLERT_EXTERN_C
#define OLERT_EXTERN_C_BEGIN
#define OLERT_EXTERN_C_END
#endif

#endif /* ORVAMAIL_OLERT_WINDOWS_H_ */
