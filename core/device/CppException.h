#pragma once
// The exception of the device threads: a code and a message. The thread bodies throw it
// when they cannot run and catch it themselves; the code becomes the thread's exit code.

#include <cstdint>

#include "core/runtime/StdStr.h"

class CCppException {
 public:
  // A null message counts as empty.
  CCppException(int32_t code, const char* message) : m_Code(code), m_Message(message != nullptr ? message : "") {}
  CCppException(const CCppException&) = default;
  CCppException& operator=(const CCppException&) = default;
  virtual ~CCppException() = default;

  // "No message available" when the message is empty.
  virtual CStdStr GetMessage() const { return m_Message.empty() ? CStdStr("No message available") : m_Message; }
  int32_t GetCode() const { return m_Code; }

 private:
  int32_t m_Code;
  CStdStr m_Message;
};
