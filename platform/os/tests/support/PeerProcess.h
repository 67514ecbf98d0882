#pragma once
// A peer program for a test: started with its output on a pipe that the test reads line by
// line (and, when asked, its input on a pipe the test writes lines to), stopped (SIGTERM,
// then reaped) when the object goes.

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
  // through the same pipe; with withInput its standard input is a pipe for WriteLine.
  bool Start(const std::vector<std::string>& arguments, bool withErrors = false, bool withInput = false);
  // Writes the line and a line end to the program's input; false when it cannot.
  bool WriteLine(const std::string& line);
  // Closes the input and waits for the program's end: its wait status, -1 when it was not
  // running.
  int Wait();
  // The next line of output, without its end; false when the program ended or the time
  // passed first.
  bool ReadLine(std::string& line, int timeoutMs = 10000);
  void Stop();
  // -1 when it is not running.
  pid_t GetPid() const { return m_Pid; }

 private:
  pid_t m_Pid = -1;
  int m_Output = -1;
  int m_Input = -1;
  std::string m_Pending;
};
