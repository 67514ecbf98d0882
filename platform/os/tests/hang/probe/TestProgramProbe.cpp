// A test program that the tests of the hang report and of the peers' end start, watch and kill.
// Probe.StartsAPeerAndWaits starts a peer the way REELVANT_PROBE_PEER names, prints "probe <pid>"
// and "peer <pid>" and waits to be killed; Probe.Hangs waits for ever, its other thread changing
// the environment meanwhile, as tests do; Probe.SaysItsPidAndWaits is the peer that a copy of the
// probe run again makes.

#include "platform/database/tests/support/PostgresServer.h"
#include "platform/os/tests/support/PeerProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace {

// A peer's first line is its pid; the shell's exec keeps it.
constexpr char kPeerScript[] = "echo $$; exec sleep 100000";

[[noreturn]] void WaitForEver() {
  for (;;) pause();
}

pid_t FromText(const std::string& text) { return static_cast<pid_t>(std::atoi(text.c_str())); }

// Left running: the probe is killed with its peers.
pid_t Spawned(const std::vector<std::string>& arguments) {
  auto* peer = new CPeerProcess;
  if (!peer->Start(arguments)) return -1;
  // A test program says what it runs first.
  std::string line;
  while (peer->ReadLine(line, 120000)) {
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return FromText(line);
  }
  return -1;
}

const std::map<std::string, std::function<pid_t()>>& Launchers() {
  static const std::map<std::string, std::function<pid_t()>> launchers = {
      {"spawned", [] { return Spawned({"/bin/sh", "-c", kPeerScript}); }},
      {"spawned by a thread that has ended",
       [] {
         pid_t peer = -1;
         std::thread([&peer] { peer = Spawned({"/bin/sh", "-c", kPeerScript}); }).join();
         return peer;
       }},
      {"a peer's own child", [] { return Spawned({"/bin/sh", "-c", "sleep 100000 & echo $!; wait"}); }},
      {"python",
       [] {
         return Spawned({"/usr/bin/python3", "-u", "-c", "import os, time\nprint(os.getpid())\ntime.sleep(100000)"});
       }},
      {"forked",
       [] {
         const pid_t child = fork();
         if (child == 0) {
           execl("/bin/sleep", "sleep", "100000", static_cast<char*>(nullptr));
           _exit(127);
         }
         return child;
       }},
      {"through popen",
       [] {
         FILE* pipe = popen(kPeerScript, "r");
         char line[64] = "";
         return pipe != nullptr && std::fgets(line, sizeof(line), pipe) != nullptr ? FromText(line) : -1;
       }},
      {"in the background of a shell run by system",
       [] {
         const std::string file = "/tmp/reelvant-probe-" + std::to_string(getpid());
         const std::string command = "sleep 100000 </dev/null >/dev/null 2>&1 & echo $! >" + file;
         if (std::system(command.c_str()) != 0) return -1;
         std::string text;
         std::getline(std::ifstream(file), text);
         std::remove(file.c_str());
         return FromText(text);
       }},
      {"the test program run again",
       [] {
         char self[4096] = {};
         if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0) return -1;
         return Spawned({self, "--gtest_filter=Probe.SaysItsPidAndWaits"});
       }},
      {"a PostgreSQL cluster",
       [] {
         CPostgresServer& server = CPostgresServer::Get();
         const std::string database = server.CreateDatabase();
         std::string output;
         if (database.empty() ||
             !server.RunPsql(database, {"-At", "-c", "SELECT pid FROM pg_stat_activity WHERE backend_type = 'checkpointer'"},
                             &output)) {
           std::printf("no cluster: %s %s\n", server.Failure().c_str(), output.c_str());
           return -1;
         }
         return FromText(output);
       }},
  };
  return launchers;
}

TEST(Probe, StartsAPeerAndWaits) {
  const char* kind = std::getenv("REELVANT_PROBE_PEER");
  ASSERT_NE(kind, nullptr);
  const auto launcher = Launchers().find(kind);
  ASSERT_NE(launcher, Launchers().end()) << kind;
  std::printf("probe %d\n", static_cast<int>(getpid()));
  std::fflush(stdout);
  const pid_t peer = launcher->second();
  ASSERT_GT(peer, 0) << kind;
  std::printf("peer %d\n", static_cast<int>(peer));
  std::fflush(stdout);
  WaitForEver();
}

// Started by StartsAPeerAndWaits as its peer.
TEST(Probe, SaysItsPidAndWaits) {
  std::printf("%d\n", static_cast<int>(getpid()));
  std::fflush(stdout);
  WaitForEver();
}

TEST(Probe, Hangs) {
  std::thread([] {
    for (int i = 0;; ++i) {
      setenv("REELVANT_PROBE_CHANGING", std::to_string(i % 1000).c_str(), 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }).detach();
  std::printf("hanging\n");
  std::fflush(stdout);
  WaitForEver();
}

}  // namespace
