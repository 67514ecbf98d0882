#include "platform/os/tests/hang/HangDeadline.h"
#include "platform/os/tests/hang/probe/ProbeCommand.h"
#include "platform/os/tests/support/PeerProcess.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <vector>

namespace {

using hang::Clock;
using hang::EOverrun;
using std::chrono::seconds;

struct SOverrunCase {
  const char* Name;
  hang::SHangLimits Limits;
  seconds StretchStartedAfter;  // since the program's start
  EOverrun Kind;
  seconds At;  // since the program's start
};

// A program is hung only where one stretch outlasts the stretch limit; a long program whose
// stretches are all short reaches its own limit as slow.
const SOverrunCase kOverrunCases[] = {
    {"no limits", {seconds(0), seconds(0)}, seconds(10), EOverrun::None, seconds(0)},
    {"a stretch limit alone", {seconds(180), seconds(0)}, seconds(0), EOverrun::Stretch, seconds(180)},
    {"a late stretch under the stretch limit alone", {seconds(180), seconds(0)}, seconds(500), EOverrun::Stretch,
     seconds(680)},
    {"a program limit alone", {seconds(0), seconds(260)}, seconds(100), EOverrun::Program, seconds(260)},
    {"an early stretch under both", {seconds(180), seconds(260)}, seconds(5), EOverrun::Stretch, seconds(185)},
    {"a late stretch under both", {seconds(180), seconds(260)}, seconds(100), EOverrun::Program, seconds(260)},
    {"both limits at once", {seconds(180), seconds(260)}, seconds(80), EOverrun::Stretch, seconds(260)},
};

TEST(HangDeadlineTest, TheFirstLimitAheadIsTheOneReported) {
  const Clock::time_point started{seconds(1000)};
  for (const SOverrunCase& entry : kOverrunCases) {
    const hang::SOverrun next = hang::NextOverrun(entry.Limits, started, started + entry.StretchStartedAfter);
    EXPECT_EQ(next.Kind, entry.Kind) << entry.Name;
    if (entry.Kind != EOverrun::None) {
      EXPECT_EQ(next.When, started + entry.At) << entry.Name;
    }
  }
}

struct SProgramEnd {
  std::string Output;
  int Status = 0;
};

// Runs the probe's test with the limits given and returns its whole output once it has ended.
SProgramEnd RunProbe(const char* test, const char* stretchLimit, const char* programLimit) {
  CPeerProcess probe;
  SProgramEnd end;
  if (!probe.Start(ProbeCommand({std::string("REELVANT_TEST_TIME_LIMIT=") + stretchLimit,
                                  std::string("REELVANT_PROGRAM_TIME_LIMIT=") + programLimit},
                                 test),
                   true)) {
    return end;
  }
  // Guards the read against a report that never comes; the stacks take gdb half a minute at most.
  std::string line;
  while (probe.ReadLine(line, 300000)) end.Output += line + "\n";
  end.Status = probe.Wait();
  return end;
}

// The last line names the hung test after its stacks. The probe's other thread changes the
// environment all the while, which the report must not read to start its debugger. The limit
// leaves the probe's start, before its test, the seconds a busy machine may take for it.
TEST(HangReportTest, AHungTestIsNamedAfterItsThreadsStacks) {
  const SProgramEnd end = RunProbe("Hangs", "20", "0");
  ASSERT_TRUE(WIFEXITED(end.Status)) << end.Output;
  EXPECT_EQ(WEXITSTATUS(end.Status), 1) << end.Output;
  EXPECT_NE(end.Output.find("Probe.Hangs has not ended after"), std::string::npos) << end.Output;
  EXPECT_NE(end.Output.find("its threads:"), std::string::npos) << end.Output;
  EXPECT_NE(end.Output.find("HUNG: Probe.Hangs"), end.Output.npos) << end.Output;
  EXPECT_NE(end.Output.find("\n#0 "), std::string::npos) << "no stacks printed:\n" << end.Output;
  EXPECT_EQ(end.Output.find("ThreadSanitizer"), std::string::npos) << end.Output;
}

TEST(HangReportTest, AProgramPastItsLimitIsSlowNotHung) {
  const SProgramEnd end = RunProbe("Hangs", "100000", "1");
  ASSERT_TRUE(WIFEXITED(end.Status)) << end.Output;
  EXPECT_EQ(WEXITSTATUS(end.Status), 1) << end.Output;
  EXPECT_NE(end.Output.find("TOO SLOW: the program has run"), std::string::npos) << end.Output;
  EXPECT_NE(end.Output.find("it is in Probe.Hangs for"), std::string::npos) << end.Output;
  EXPECT_EQ(end.Output.find("HUNG"), std::string::npos) << end.Output;
}

}  // namespace
