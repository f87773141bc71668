/*
 * Pins down the memory layout and length rules of BSTR strings: a four-byte count of bytes lies
 * just before the text and a terminator follows it. The tests allocate a string, compare its count
 * and contents, and free it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "orvamail/olert.h"

namespace {

// The pointer addresses the text, so the count is found four bytes before it.
uint32_t StoredByteCount(BSTR s) {
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const char*>(s) - 4, 4);
  return bytes;
}

TEST(BstrTest, LayoutIsCountTextTerminatorAligned) {
  BSTR s = SysAllocString(u"abc");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(s) % sizeof(void*), 0u);
  // Three units of two bytes give 6. The terminator is not counted, but the four-unit comparison
  // below shows it is there.
  EXPECT_EQ(StoredByteCount(s), 6u);
  EXPECT_EQ(std::u16string(s, 4), std::u16string(u"abc\0", 4));
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 6u);
  SysFreeString(s);
}

TEST(BstrTest, EmbeddedNulsAreKept) {
  const char16_t text[] = u"a\0b";
  BSTR s = SysAllocStringLen(text, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(std::u16string(s, 3), std::u16string(text, 3));
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);
}

TEST(BstrTest, NullAndEmpty) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  // Unlike null, an empty string is a real allocation with a terminator, and must be freed.
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], 0);
  SysFreeString(empty);
}

TEST(BstrTest, NullSourceGivesZeroedText) {
  BSTR s = SysAllocStringLen(nullptr, 5);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::u16string(s, 6), std::u16string(6, u'\0'));
  SysFreeString(s);
}

TEST(BstrTest, ByteLengthMayBeOdd) {
  BSTR s = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringByteLen(s), 3u);
  // Three bytes hold one whole unit; the odd byte shows only in the byte length.
  EXPECT_EQ(SysStringLen(s), 1u);
  EXPECT_EQ(std::memcmp(s, "abc\0\0", 5), 0);
  SysFreeString(s);
}

TEST(BstrTest, OverflowGivesNull) {
  // 0x80000000 units need 2^32 bytes, which would wrap to 0 in a 32-bit count.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
  EXPECT_EQ(SysAllocStringLen(nullptr, UINT32_MAX), nullptr);
  EXPECT_EQ(SysAllocStringByteLen(nullptr, UINT32_MAX), nullptr);
}

}  // namespace
