#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/ApplicationManager.h"
#include "core/runtime/ProcessObjects.h"

namespace {

std::vector<std::string> RecordedSince(int32_t first) {
  int32_t kept = 0;
  int32_t total = 0;
  const SProcessObjectEvent* events = GetProcessObjectEvents(kept, total);
  std::vector<std::string> lines;
  for (int32_t i = first; i < kept; ++i) lines.push_back((events[i].Created ? "+" : "-") + std::string(events[i].Name));
  return lines;
}

// Whichever unit of this program was initialised first, the shared services came into being
// in one order, before anything else was recorded.
TEST(ProcessObjects, SharedServicesComeFirstInOneOrder) {
  const std::vector<std::string> recorded = RecordedSince(0);
  ASSERT_GE(recorded.size(), 4u);
  const std::vector<std::string> first(recorded.begin(), recorded.begin() + 4);
  const std::vector<std::string> services = {"+CTextTable", "+CObvCoreNotifyRouter", "+CLogRouter",
                                             "+CApplicationManager"};
  EXPECT_EQ(first, services);
}

// One call site builds and marks its object once, however often it runs.
TEST(ProcessObjects, ACallSiteBuildsOnce) {
  int32_t before = 0;
  int32_t total = 0;
  GetProcessObjectEvents(before, total);
  int builds = 0;
  for (int i = 0; i < 3; ++i) {
    BuildProcessObject("counter", [&builds] {
      static const int built = ++builds;
      (void)built;
    });
  }
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(RecordedSince(before), std::vector<std::string>{"+counter"});
}

}  // namespace
