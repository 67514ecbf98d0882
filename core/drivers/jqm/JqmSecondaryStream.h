#pragma once
// The state of a camera's second stream, which a child device of the camera reads over a
// connection of its own: what the store and transport routines of CCorvellJqmCamera work on.
//
// Threads: Active is set and read by the camera's and the child's threads; everything else
// belongs to the child's thread (the ring buffer locks itself for its readers).

#include <atomic>
#include <memory>

#include "core/device/Device.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/StdStr.h"

class CTaggedDataArray;
template <class TElement>
class CMultiArray;
template <class TFrame>
class CRingBuffer;
using CFrameRingBuffer = CRingBuffer<CMultiArray<CTaggedDataArray>>;
struct SDecodedFrame;

struct SJqmSecondaryStream {
  explicit SJqmSecondaryStream(CFrameRingBuffer& frames);
  ~SJqmSecondaryStream();
  SJqmSecondaryStream(const SJqmSecondaryStream&) = delete;
  SJqmSecondaryStream& operator=(const SJqmSecondaryStream&) = delete;

  // From the first request of a stream until it is stopped.
  std::atomic<bool> Active{false};
  // The unfinished tail of the last chunk.
  CDataArray CarryOver;
  // The position of the last JPEG part header, for the part that follows it.
  CStdStr NextCamPos;
  CFrameRingBuffer& Frames;
  // Sizes of MPEG-4 and H.264 frames; each keeps its decoder from frame to frame.
  std::unique_ptr<SDecodedFrame> Mpeg4;
  std::unique_ptr<SDecodedFrame> H264;
};

// The child device that reads the second stream; its camera sets its receive reserve.
class CJqmSecondaryStreamDevice : public CDevice {
 public:
  explicit CJqmSecondaryStreamDevice(bool quiet) : CDevice(quiet) {}
  using CDevice::SetReceiveBufferSize;
};
