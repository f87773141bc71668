// The class of the tiny in-process server the activation tests load.
#ifndef ORVAMAIL_TESTS_RUNTIME_TEST_SERVER_H_
#define ORVAMAIL_TESTS_RUNTIME_TEST_SERVER_H_

#include "orvamail/olert.h"

namespace orvamail::testing {

inline constexpr CLSID kTestServerClassId = {
    0x6A1C33F4, 0x2B7D, 0x4E51, {0x9C, 0x1E, 0x51, 0x7A, 0x30, 0x88, 0x12, 0x01}};

// Exported by the server: how many of its objects are alive.
using TestServerLiveObjects = long (*)();

}  // namespace orvamail::testing

#endif  // ORVAMAIL_TESTS_RUNTIME_TEST_SERVER_H_
