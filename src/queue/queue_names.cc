/*
 * Builds the fixed-width texts used in queue files: hexadecimal GUIDs, single hexadecimal bytes
 * and time stamps. The two hexadecimal functions share one digit table, so both write uppercase
 * with the high four bits first. Time stamps take a direct digit path, with snprintf as the
 * fallback for values that do not fit.
 */
#include "queue/queue_names.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace orvamail::queue {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

std::string NewGuidHex(Env& env) {
  const GUID guid = env.NewGuid();
  // Shifting instead of copying memory fixes the byte order whatever the processor's own order is.
  const uint8_t bytes[8] = {
      static_cast<uint8_t>(guid.Data1),       static_cast<uint8_t>(guid.Data1 >> 8),
      static_cast<uint8_t>(guid.Data1 >> 16), static_cast<uint8_t>(guid.Data1 >> 24),
      static_cast<uint8_t>(guid.Data2),       static_cast<uint8_t>(guid.Data2 >> 8),
      static_cast<uint8_t>(guid.Data3),       static_cast<uint8_t>(guid.Data3 >> 8),
  };
  std::string hex(32, '0');
  for (size_t i = 0; i < 16; ++i) {
    const uint8_t byte = i < 8 ? bytes[i] : guid.Data4[i - 8];
    // Byte i fills characters 2i and 2i + 1: 0xA7 splits into 10 and 7, giving "A7".
    hex[2 * i] = kHexDigits[byte >> 4];
    hex[2 * i + 1] = kHexDigits[byte & 0x0F];
  }
  return hex;
}

std::string ByteToHex(uint8_t byte) { return {kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]}; }

// Written digit by digit where every field fits its width, as the clock's
// always do; anything else as the format makes it.
std::string QueueTimestamp(const LocalTime& time) {
  // The year is split so that all seven fields are two digits wide: 2024 becomes 20 and 24.
  const int fields[] = {time.year / 100, time.year % 100, time.month, time.day,
                        time.hour,       time.minute,     time.second};
  if (time.year >= 0 && std::all_of(std::begin(fields), std::end(fields),
                                    [](int field) { return field >= 0 && field <= 99; })) {
    std::string text(2 * std::size(fields), '0');
    for (size_t i = 0; i < std::size(fields); ++i) {
      text[2 * i] = static_cast<char>('0' + fields[i] / 10);
      text[2 * i + 1] = static_cast<char>('0' + fields[i] % 10);
    }
    return text;
  }
  char text[64];
  // The widths are minimums, so year 12345 keeps its five digits and the text grows to 15
  // characters.
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  return text;
}

}  // namespace orvamail::queue
