// Every process a test program starts ends with the program, however the program ends (a crash,
// the hang report, the runner's time-out, SIGKILL): a peer server, a player, a tool run through a
// shell, and whatever they start in turn. The program leads a process group of its own, which
// every child joins unless it leaves it (a PostgreSQL cluster does, and has its own watchdog). A
// watchdog outside the group reads a pipe whose write end only this program holds; when the read
// comes back empty the program has ended, and the watchdog ends what is left of the group.
// A program in the foreground of a terminal is left as it is: leaving its group would put it out of
// reach of the terminal's interrupt, and that group (a pipeline, a ctest) is not the program's to end.
// A test program that a test program started (itself again, as a child) stays in the group it was
// started in: leading one of its own would take it out of reach of its starter's watchdog.

#include "platform/os/tests/hang/PipeWatchdog.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// The group a watchdog guards, told to the programs started in it.
constexpr char kGroupVariable[] = "REELVANT_WATCHED_GROUP";

// SIGTERM to the group first, so that peers may remove what they made; SIGKILL to whatever is
// left five seconds later.
constexpr char kWatchdogScript[] =
    "group=$1\n"
    "cd / || exit 1\n"
    "trap '' HUP INT QUIT TERM PIPE\n"
    "read -r _\n"
    "kill -TERM -\"$group\" 2>/dev/null || exit 0\n"
    "tries=0\n"
    "while kill -0 -\"$group\" 2>/dev/null; do\n"
    "  tries=$((tries + 1))\n"
    "  if [ \"$tries\" -gt 50 ]; then kill -KILL -\"$group\" 2>/dev/null; exit 0; fi\n"
    "  sleep 0.1\n"
    "done\n";

bool InTerminalForeground() {
  const int terminal = open("/dev/tty", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (terminal < 0) return false;
  const bool foreground = tcgetpgrp(terminal) == getpgrp();
  close(terminal);
  return foreground;
}

// Starts the watchdog of the group.
bool StartWatchdog(pid_t group) {
  const std::string groupText = std::to_string(group);
  const char* argv[] = {"/bin/sh", "-c", kWatchdogScript, "reelvant-peer-watchdog", groupText.c_str(), nullptr};
  return StartPipeWatchdog(argv) >= 0;
}

const bool s_PeersEndWithProgram = [] {
  const char* watched = std::getenv(kGroupVariable);
  if (watched != nullptr && std::atoi(watched) == getpgrp()) return true;
  // Checked before leading a group: in a terminal a program leads one already, shared with the
  // rest of its pipeline.
  if (InTerminalForeground()) return false;
  // A session's leader may not move, and leads its group already.
  if (getpgrp() != getpid() && setpgid(0, 0) != 0) return false;
  if (!StartWatchdog(getpid())) return false;
  // Before any test's thread runs: nothing reads the environment meanwhile.
  setenv(kGroupVariable, std::to_string(getpid()).c_str(), 1);
  return true;
}();

}  // namespace
