#pragma once
// The file camera over local ".cam" recordings: the shared local file device with a ring
// buffer of 600 frames and the file camera flow controller. GetCurrentFrame hands out a key
// frame or the frame after the caller's last one, so that the caller's decoder can go on.

#include <cstdint>

#include "core/recordings/FileCamera.h"
#include "core/recordings/LocalFileDevice.h"

class CLocalFileCamera : public TLocalFileDevice<CFileCamera> {
 public:
  // The playback window in frames.
  static constexpr int32_t kRingCapacity = 600;

  // Type 34, "Local File Camera".
  explicit CLocalFileCamera(bool quiet = false);
  ~CLocalFileCamera() override;

  int32_t GetCurrentFrame(SDecodedFrame& frame, int32_t lastIndex, CDateTime* time, SImageInfo* info,
                          CDeviceFrame* parts) override;

 private:
  CRecordingFlowController* MakeFlowController() override;
  // A file without masking block has no masks.
  void OnRecordingHeader(int32_t version, bool hasMaskingBlock) override;
};
