// The line reported when an object cannot be made.
#include <gtest/gtest.h>

#include "automation/class_factory.h"

namespace orvamail::automation {
namespace {

TEST(CreationFailureTest, FullStopFollowsCharactersAboveIt) {
  const struct {
    const char* message;
    const char* line;
  } kCases[] = {
      {"Out of memory", "RIZ Error: Out of memory.\n"},
      {"Saved.", "RIZ Error: Saved.\n"},
      {"Done!", "RIZ Error: Done!\n"},  // 0x21
      {"Invalid data type for 'OutDir'", "RIZ Error: Invalid data type for 'OutDir'\n"},
      {"a-", "RIZ Error: a-\n"},                     // 0x2D
      {"/var/spool/", "RIZ Error: /var/spool/.\n"},  // 0x2F
      {"Code 0", "RIZ Error: Code 0.\n"},
      {"Gr\xC3\xBC\xC3\x9F", "RIZ Error: Gr\xC3\xBC\xC3\x9F.\n"},
      {"", "RIZ Error: \n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(CreationFailureLine(c.message), c.line) << c.message;
}

}  // namespace
}  // namespace orvamail::automation
