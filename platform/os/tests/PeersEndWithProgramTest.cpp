#include "platform/os/tests/hang/probe/ProbeCommand.h"
#include "platform/os/tests/support/PeerProcess.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Every way a test starts a peer; the probe program knows each by its name.
const char* const kPeerLaunchers[] = {
    "spawned",
    "spawned by a thread that has ended",
    "a peer's own child",
    "python",
    "forked",
    "through popen",
    "in the background of a shell run by system",
    "the test program run again",
    "a PostgreSQL cluster",
};

class PeersEndWithProgramTest : public ::testing::TestWithParam<const char*> {};

std::string CaseName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name;
  for (const char* c = info.param; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
}

// A test program killed mid-run (by the runner's time-out, say) leaves none of its peers running.
// The probe starts in a session of its own, as under a runner with no terminal.
TEST_P(PeersEndWithProgramTest, APeerEndsWhenItsTestProgramIsKilled) {
  CPeerProcess probe;
  std::vector<std::string> command = ProbeCommand(
      {std::string("REELVANT_PROBE_PEER=") + GetParam(), "REELVANT_TEST_TIME_LIMIT=0", "REELVANT_PROGRAM_TIME_LIMIT=0"},
      "StartsAPeerAndWaits");
  command.insert(command.begin(), "/usr/bin/setsid");
  ASSERT_TRUE(probe.Start(command, true));
  pid_t program = -1;
  pid_t peer = -1;
  std::string line;
  std::string seen;
  // A cluster takes a few seconds to start on a busy machine; the guard only ends a broken probe.
  while (peer <= 0 && probe.ReadLine(line, 300000)) {
    seen += line + "\n";
    if (line.rfind("probe ", 0) == 0) program = std::atoi(line.c_str() + 6);
    if (line.rfind("peer ", 0) == 0) peer = std::atoi(line.c_str() + 5);
  }
  ASSERT_GT(program, 0) << seen;
  ASSERT_GT(peer, 0) << seen;
  // Readable once the peer has ended, whoever its parent is by then.
  const int peerEnd = static_cast<int>(syscall(SYS_pidfd_open, peer, 0));
  ASSERT_GE(peerEnd, 0) << "the peer ended before its program: " << seen;
  ASSERT_EQ(kill(program, SIGKILL), 0);
  probe.Wait();
  // The peer is given SIGTERM at once and SIGKILL five seconds later; a minute is for a busy machine.
  pollfd ended{peerEnd, POLLIN, 0};
  const bool gone = poll(&ended, 1, 60000) == 1;
  EXPECT_TRUE(gone) << GetParam() << ": the peer " << peer << " still runs after its program was killed";
  if (!gone) kill(peer, SIGKILL);
  close(peerEnd);
}

INSTANTIATE_TEST_SUITE_P(EveryLauncher, PeersEndWithProgramTest, ::testing::ValuesIn(kPeerLaunchers), CaseName);

}  // namespace
