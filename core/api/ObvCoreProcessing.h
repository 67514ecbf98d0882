#pragma once
// The core's periodic processing: one thread that runs the managers' timer pass (schedules,
// tours, recording checks, linked microphones, package switching) every tick and their
// video-loss reports once a second. Started by the system interface's Initialize, stopped
// and joined by its Finalize and, at the latest, at the program's exit.

#include <cstdint>

// Starts the thread unless it runs.
void StartObvCoreProcessing();
// Stops the thread and waits until it has ended; when it returns no pass runs any more.
void StopObvCoreProcessing();
bool IsObvCoreProcessingRunning();

// The tick: the camera steps expect a pass per tick, tours step at most every 250 ms and the
// package step needs passes more often than every 800 ms.
inline constexpr uint32_t kObvCoreProcessingTickMs = 100;
inline constexpr int64_t kObvCoreVideoLossIntervalMs = 1000;
