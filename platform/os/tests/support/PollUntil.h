#pragma once
// For a condition that no event tells of (a device read so far, a value polled from a peer):
// looks again every few milliseconds until it holds. False once the guard has passed, which
// means a hang, never a speed check.

#include <chrono>
#include <functional>
#include <thread>

inline bool PollUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds guard = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + guard;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
