#pragma once
// A watchdog of a test program: a program (argv[0] a path) that reads its standard input, the read
// end of a pipe whose write end only the test program holds, and so learns of the test program's
// end however it comes. It runs outside the test program's session, its parent gone: neither the
// runner's kill nor the end of the test program's process group reaches it.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// The write end of the watchdog's pipe, to be left open for the program's life; -1 on failure.
// Safe in a program with threads: its children call only what is safe after a fork.
inline int StartPipeWatchdog(const char* const argv[]) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    if (fork() == 0) {
      setsid();
      dup2(pipeEnds[0], STDIN_FILENO);
      const int nothing = open("/dev/null", O_WRONLY);
      if (nothing >= 0) {
        dup2(nothing, STDOUT_FILENO);
        dup2(nothing, STDERR_FILENO);
      }
      execv(argv[0], const_cast<char* const*>(argv));
    }
    _exit(0);
  }
  close(pipeEnds[0]);
  if (pid < 0) {
    close(pipeEnds[1]);
    return -1;
  }
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return pipeEnds[1];
}
