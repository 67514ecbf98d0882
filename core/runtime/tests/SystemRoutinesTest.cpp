#include "core/runtime/SystemRoutines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/runtime/DateTime.h"

namespace {

std::vector<int> FirstValues() {
  std::vector<int> values;
  for (int i = 0; i < 4; ++i) values.push_back(std::rand());
  return values;
}

// Two threads that start in the same tick must not share a sequence: the call count
// changes the seed even for the same time on the same thread.
TEST(SystemRoutines, EachSeedingOfTheSameTimeGivesAnotherSequence) {
  const CDateTime time(0x0123456789ABCDEFull);
  SeedRandomForThread(time);
  const std::vector<int> first = FirstValues();
  SeedRandomForThread(time);
  const std::vector<int> second = FirstValues();
  EXPECT_NE(first, second);
}

}  // namespace
