#pragma once
// One video frame as the stream thread reads it and the frame queue keeps it.

#include <cstdint>
#include <memory>

#include "plugins/base/LibraryDeviceRecords.h"

namespace plugins {

// Frame buffers: the usual size, and the size once a frame did not fit, which is also the
// largest picture a stream may announce.
constexpr int32_t kFrameBytes = 1200000;
constexpr int32_t kEnlargedFrameBytes = 2000000;

struct FrameQueueEntry {
  std::unique_ptr<unsigned char[]> data;  // owned by the queue once appended
  int32_t capacity = 0;
  int32_t length = 0;
  int32_t kind = kLibDFrameUnknown;
  int32_t seconds = 0;  // a played recording's time; 0 for live video
  int32_t microseconds = 0;
};

}  // namespace plugins
