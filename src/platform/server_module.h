// What the server learns about, and shows from, the library file it runs in.
#ifndef ORVAMAIL_PLATFORM_SERVER_MODULE_H_
#define ORVAMAIL_PLATFORM_SERVER_MODULE_H_

#include <optional>
#include <string>

namespace orvamail::platform {

// The full path of the library that holds this code, as it was when the
// library was loaded; nothing when the system cannot tell.
std::optional<std::string> ServerModulePath();

// The path to register as the location of the server at `full_path`: that
// path, or on Windows its short form when it holds a space, so that a reader
// splitting at spaces still finds the file.
std::string RegisteredServerPath(const std::string& full_path);

// Tells the interactive user that creating an object failed: a message box
// captioned "RIZ Error" on Windows; one line on standard error on POSIX,
// where no interactive user can be assumed.
void ShowCreationFailure(const char* message) noexcept;

}  // namespace orvamail::platform

#endif  // ORVAMAIL_PLATFORM_SERVER_MODULE_H_
