/*
 * Runs a child program with its output on a pipe and cuts that byte stream into lines. Start sets
 * the process id and the descriptors, which the other methods test before use. ReadLine keeps the
 * bytes past the returned line in m_Pending for the next call. Wait and Stop both reap the child
 * and set the id to -1, so a child is not waited for twice.
 */
#include "platform/os/tests/support/PeerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

CPeerProcess::~CPeerProcess() { Stop(); }

bool CPeerProcess::Start(const std::vector<std::string>& arguments, bool withErrors, bool withInput) {
  Stop();
  int pipeEnds[2];
  // Close-on-exec keeps these descriptors out of the program; the copies that dup2 makes lack the
  // flag, so its standard streams stay open.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  int inputEnds[2] = {-1, -1};
  // A program that ended makes a write fail, not end the test.
  if (withInput) signal(SIGPIPE, SIG_IGN);
  if (withInput && pipe2(inputEnds, O_CLOEXEC) != 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  if (withErrors) posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  if (withInput) posix_spawn_file_actions_adddup2(&actions, inputEnds[0], STDIN_FILENO);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int result = posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the write end, or ReadLine would never see the end of the
  // output.
  close(pipeEnds[1]);
  if (withInput) close(inputEnds[0]);
  if (result != 0) {
    close(pipeEnds[0]);
    if (withInput) close(inputEnds[1]);
    m_Pid = -1;
    return false;
  }
  m_Output = pipeEnds[0];
  m_Input = inputEnds[1];
  return true;
}

bool CPeerProcess::WriteLine(const std::string& line) {
  if (m_Input < 0) return false;
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(m_Input, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// m_Output stays open, so output left in the pipe can still be read afterwards.
int CPeerProcess::Wait() {
  if (m_Input >= 0) {
    close(m_Input);
    m_Input = -1;
  }
  if (m_Pid <= 0) return -1;
  int status = 0;
  while (waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
  }
  m_Pid = -1;
  return status;
}

bool CPeerProcess::ReadLine(std::string& line, int timeoutMs) {
  for (;;) {
    // With "a\nb" pending, "a" is returned and "b" stays until its line end arrives.
    const size_t end = m_Pending.find('\n');
    if (end != std::string::npos) {
      line = m_Pending.substr(0, end);
      m_Pending.erase(0, end + 1);
      return true;
    }
    if (m_Output < 0) return false;
    pollfd entry{m_Output, POLLIN, 0};
    const int ready = poll(&entry, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(m_Output, buffer, sizeof buffer);
    if (got <= 0) return false;
    m_Pending.append(buffer, static_cast<size_t>(got));
  }
}

void CPeerProcess::Stop() {
  if (m_Pid > 0) {
    kill(m_Pid, SIGTERM);
    int status = 0;
    while (waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_Pid = -1;
  }
  if (m_Output >= 0) {
    close(m_Output);
    m_Output = -1;
  }
  if (m_Input >= 0) {
    close(m_Input);
    m_Input = -1;
  }
  // Otherwise a later Start would return lines of the program before.
  m_Pending.clear();
}
