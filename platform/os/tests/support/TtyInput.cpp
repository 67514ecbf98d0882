/*
 * Asks the terminal driver for the size of its input queue, which leaves the bytes there for the
 * real reader. Both queries use the one descriptor opened by the constructor and report 0 or false
 * when that open failed.
 */
#include "platform/os/tests/support/TtyInput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>

CTtyInput::CTtyInput(const std::string& path) {
  m_Descriptor = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

CTtyInput::~CTtyInput() {
  if (m_Descriptor >= 0) close(m_Descriptor);
}

size_t CTtyInput::Queued() const {
  int queued = 0;
  if (m_Descriptor < 0 || ioctl(m_Descriptor, FIONREAD, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
}

bool CTtyInput::WaitFor(size_t count, int timeoutMs) const {
  if (m_Descriptor < 0) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int queued = 0;
    if (ioctl(m_Descriptor, FIONREAD, &queued) != 0) return false;
    if (queued >= 0 && static_cast<size_t>(queued) >= count) return true;
    // The count is looked at before the clock, so even a timeout of 0 checks the queue once.
    if (std::chrono::steady_clock::now() >= end) return false;
    // The queue gives no event for "more than before": look again shortly, or when poll
    // says the line became readable.
    pollfd watched{m_Descriptor, POLLIN, 0};
    poll(&watched, 1, queued > 0 ? 1 : 10);
  }
}
