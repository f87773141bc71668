/*
 * Checks how queue files get their names and times: GUIDs as 32 hex digits, single bytes as two,
 * and local times as digits without separators. Fixed inputs pin the exact text, and the default
 * environment shows that two GUIDs in a row differ.
 */
#include "queue/queue_names.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace orvamail::queue {
namespace {

// The bytes rise from 00 to FF in written order, so any swap shows in the result.
GUID ExampleGuid() {
  return GUID{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
}

TEST(QueueNamesTest, NewGuidHexTakesTheBytesInMemoryOrder) {
  testing::TestEnv env;
  env.guid = ExampleGuid;
  const std::string hex = NewGuidHex(env);
  // The first three fields are stored low byte first: 0x00112233 gives 33221100.
  EXPECT_EQ(hex, "33221100554477668899AABBCCDDEEFF");
}

TEST(QueueNamesTest, NewGuidHexIsFreshUppercaseHex) {
  const std::string first = NewGuidHex(Env::Default());
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF"), std::string::npos) << first;
  EXPECT_NE(first, NewGuidHex(Env::Default()));
}

TEST(QueueNamesTest, ByteToHexGivesTwoUppercaseDigits) {
  EXPECT_EQ(ByteToHex(0x00), "00");
  EXPECT_EQ(ByteToHex(0x0A), "0A");
  EXPECT_EQ(ByteToHex(0xA0), "A0");
  EXPECT_EQ(ByteToHex(0x9F), "9F");
  EXPECT_EQ(ByteToHex(0xFF), "FF");
}

TEST(QueueNamesTest, QueueTimestampPadsEveryField) {
  LocalTime time;
  time.year = 2024;
  time.month = 3;
  time.day = 6;
  time.hour = 0;
  time.minute = 5;
  time.second = 9;
  EXPECT_EQ(QueueTimestamp(time), "20240306000509");
  time.year = 999;
  time.month = 12;
  time.day = 31;
  time.hour = 23;
  time.minute = 59;
  time.second = 59;
  EXPECT_EQ(QueueTimestamp(time), "09991231235959");
  time.year = 10000;
  // Widths are minimums: a fifth year digit lengthens the text and nothing is cut.
  EXPECT_EQ(QueueTimestamp(time), "100001231235959");
  time.year = 2024;
  time.second = 100;
  EXPECT_EQ(QueueTimestamp(time), "202412312359100");
}

}  // namespace
}  // namespace orvamail::queue
