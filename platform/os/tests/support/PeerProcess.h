#pragma once
// A peer program for a test: started with its output on a pipe that the test reads line by
// line, stopped (SIGTERM, then reaped) when the object goes.

#include <sys/types.h>

#include <string>
#include <vector>

class CPeerProcess {
 public:
  CPeerProcess() = default;
  CPeerProcess(const CPeerProcess&) = delete;
  CPeerProcess& operator=(const CPeerProcess&) = delete;
  ~CPeerProcess();

  // Starts the program (arguments[0] is its path); with withErrors its standard error comes
  // through the same pipe.
  bool Start(const std::vector<std::string>& arguments, bool withErrors = false);
  // The next line of output, without its end; false when the program ended or the time
  // passed first.
  bool ReadLine(std::string& line, int timeoutMs = 10000);
  void Stop();

 private:
  pid_t m_Pid = -1;
  int m_Output = -1;
  std::string m_Pending;
};
