#pragma once
// Sees the bytes queued for reading on a terminal line (a pty end) without taking them, so
// that a test can wait until a peer's bytes have arrived before it reads with a short time
// limit. Open it before the code under test opens the line.

#include <cstddef>
#include <string>

class CTtyInput {
 public:
  explicit CTtyInput(const std::string& path);
  ~CTtyInput();
  CTtyInput(const CTtyInput&) = delete;
  CTtyInput& operator=(const CTtyInput&) = delete;

  bool IsOpen() const { return m_Descriptor >= 0; }
  // The bytes waiting now (0 when that cannot be told).
  size_t Queued() const;
  // True once at least count bytes wait on the line; false when timeoutMs passed first.
  bool WaitFor(size_t count, int timeoutMs = 20000) const;

 private:
  int m_Descriptor = -1;
};
