// The identifiers and time stamps that name queue files and date their
// entries: hexadecimal GUID texts and the 14-digit local time stamp.
#ifndef ORVAMAIL_QUEUE_QUEUE_NAMES_H_
#define ORVAMAIL_QUEUE_QUEUE_NAMES_H_

#include <cstdint>
#include <string>

#include "common/env.h"

namespace orvamail::queue {

// 32 uppercase hexadecimal digits of a new GUID, its 16 bytes in memory order:
// Data1, Data2 and Data3 least significant byte first, then Data4.
// {00112233-4455-6677-8899-AABBCCDDEEFF} gives 33221100554477668899AABBCCDDEEFF.
// Throws Error when the environment's GUID source fails.
std::string NewGuidHex(Env& env);

// Two uppercase hexadecimal digits, the high four bits first.
std::string ByteToHex(uint8_t byte);

// "yyyymmddhhnnss": year, month, day, hour (24-hour clock), minute and second,
// each zero-padded.
std::string QueueTimestamp(const LocalTime& time);

}  // namespace orvamail::queue

#endif  // ORVAMAIL_QUEUE_QUEUE_NAMES_H_
