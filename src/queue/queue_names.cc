#include "queue/queue_names.h"

#include <cstdio>

namespace orvamail::queue {

std::string NewGuidHex(Env& env) {
  const GUID guid = env.NewGuid();
  const uint8_t bytes[8] = {
      static_cast<uint8_t>(guid.Data1),       static_cast<uint8_t>(guid.Data1 >> 8),
      static_cast<uint8_t>(guid.Data1 >> 16), static_cast<uint8_t>(guid.Data1 >> 24),
      static_cast<uint8_t>(guid.Data2),       static_cast<uint8_t>(guid.Data2 >> 8),
      static_cast<uint8_t>(guid.Data3),       static_cast<uint8_t>(guid.Data3 >> 8),
  };
  std::string hex;
  hex.reserve(32);
  for (uint8_t byte : bytes) hex += ByteToHex(byte);
  for (uint8_t byte : guid.Data4) hex += ByteToHex(byte);
  return hex;
}

std::string ByteToHex(uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

std::string QueueTimestamp(const LocalTime& time) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  return text;
}

}  // namespace orvamail::queue
