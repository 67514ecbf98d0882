#pragma once
// A scope marker at the start of engine functions; it records nothing.

class CFuncTrace {
 public:
  explicit CFuncTrace(const char* functionName) {}
  CFuncTrace(const CFuncTrace&) = delete;
  CFuncTrace& operator=(const CFuncTrace&) = delete;
};
