// The message shown when an object cannot be made.
#include <gtest/gtest.h>

#include "automation/class_factory.h"

namespace orvamail::automation {
namespace {

TEST(CreationFailureTest, FullStopFollowsCharactersAboveIt) {
  const struct {
    const char* message;
    const char* shown;
  } kCases[] = {
      {"Out of memory", "Out of memory."},
      {"Saved.", "Saved."},
      {"Done!", "Done!"},  // 0x21
      {"Invalid data type for 'OutDir'", "Invalid data type for 'OutDir'"},
      {"a-", "a-"},                     // 0x2D
      {"/var/spool/", "/var/spool/."},  // 0x2F
      {"Code 0", "Code 0."},
      {"Gr\xC3\xBC\xC3\x9F", "Gr\xC3\xBC\xC3\x9F."},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(CreationFailureMessage(c.message), c.shown) << c.message;
}

}  // namespace
}  // namespace orvamail::automation
