/*
 * Checks GUIDs as text in both directions and the making of new ones. Text turns a GUID into a
 * string for the comparisons, also to collect new GUIDs in a set, where a repeated one would make
 * the set smaller than expected.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "orvamail/olert.h"

namespace {

const GUID kSample = {0x0123ABCD, 0x4567, 0x89EF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// The form has 38 characters; the 39th unit is the terminator, which the returned length includes.
std::u16string Text(const GUID& guid) {
  OLECHAR out[39];
  EXPECT_EQ(StringFromGUID2(guid, out, 39), 39);
  return out;
}

TEST(GuidTest, TextFormIsBracedUpperCase) {
  EXPECT_EQ(Text(kSample), u"{0123ABCD-4567-89EF-0123-456789ABCDEF}");
  EXPECT_EQ(Text(IID_IDispatch), u"{00020400-0000-0000-C000-000000000046}");
}

TEST(GuidTest, TooSmallBufferGivesZero) {
  OLECHAR out[39] = {u'x'};
  // 38 units would hold the characters but not the terminator. The call returns 0 and leaves the
  // first unit as it was.
  EXPECT_EQ(StringFromGUID2(kSample, out, 38), 0);
  EXPECT_EQ(out[0], u'x');
}

TEST(GuidTest, ParseAcceptsEitherCase) {
  CLSID clsid;
  ASSERT_EQ(CLSIDFromString(u"{0123abcd-4567-89ef-0123-456789AbCdEf}", &clsid), S_OK);
  EXPECT_EQ(clsid, kSample);
  ASSERT_EQ(CLSIDFromString(Text(IID_IClassFactory).c_str(), &clsid), S_OK);
  EXPECT_EQ(clsid, IID_IClassFactory);
}

TEST(GuidTest, ParseRefusesBadText) {
  // Three of these have the right total length: one with a digit in place of the last dash, one
  // with a "G" and one with a blank. Checking the length alone would let them through.
  const char16_t* kBad[] = {
      u"",
      u"0123ABCD-4567-89EF-0123-456789ABCDEF",
      u"{0123ABCD-4567-89EF-0123-456789ABCDEF",
      u"{0123ABCD-4567-89EF-0123-456789ABCDEF}x",
      u"{0123ABCD-4567-89EF-0123456789ABCDEF0}",
      u"{0123ABCG-4567-89EF-0123-456789ABCDEF}",
      u"{0123ABCD-4567-89EF-0123-456789ABCDE}",
      u"{ 123ABCD-4567-89EF-0123-456789ABCDEF}",
  };
  for (const char16_t* text : kBad) {
    CLSID clsid = kSample;
    EXPECT_EQ(CLSIDFromString(text, &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(clsid, GUID_NULL);
  }
}

TEST(GuidTest, NewGuidsAreRandomVersion4) {
  std::set<std::u16string> seen;
  for (int i = 0; i < 100; ++i) {
    GUID guid;
    ASSERT_EQ(CoCreateGuid(&guid), S_OK);
    // The top four bits of Data3 hold the version. The top two bits of Data4[0] are 10 in binary,
    // so that byte lies between 0x80 and 0xBF.
    EXPECT_EQ(guid.Data3 >> 12, 4);
    EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
    seen.insert(Text(guid));
  }
  EXPECT_EQ(seen.size(), 100u);
}

// GUIDs come from a block of random bytes drawn ahead: neither another thread
// nor the child of a fork may hand out the same ones.
TEST(GuidTest, ThreadsAndForkedChildrenMakeOtherGuids) {
  GUID parent_first{}, parent_next{}, other_thread{}, child{};
  // Drawn before the fork so that the child inherits a block already in use. Otherwise parent and
  // child would each start afresh and the test would show nothing.
  ASSERT_EQ(CoCreateGuid(&parent_first), S_OK);
  std::thread([&] { ASSERT_EQ(CoCreateGuid(&other_thread), S_OK); }).join();
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const bool made = CoCreateGuid(&child) == S_OK;
    // The child's memory is its own, so the GUID travels through the pipe. _exit ends the child
    // without running the test program's exit handlers a second time.
    _exit(made && write(pipe_ends[1], &child, sizeof child) == sizeof child ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(read(pipe_ends[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  // If the child had gone on with the inherited block, this call would give the same GUID as the
  // child's.
  ASSERT_EQ(CoCreateGuid(&parent_next), S_OK);
  const std::set<std::u16string> seen = {Text(parent_first), Text(parent_next), Text(other_thread),
                                         Text(child)};
  EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
