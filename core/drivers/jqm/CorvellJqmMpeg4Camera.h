#pragma once
// The MPEG-4 side of the maker's cameras: the "/mpeg4" stream, cut at its start codes into
// I- and P-frames whose user data (with the camera position) is taken out, the MPEG-4 image
// settings as CGI parameters and the MPEG-4 lists. The stream is always open while frames
// flow; any other command closes it. Built over the common driver as a virtual base; the
// H.264 side shares its OnSend and resolution setters.

#include <cstdint>
#include <memory>

#include "core/drivers/jqm/CorvellJqmCamera.h"

struct SDecodedFrame;

class CCorvellJqmMpeg4Camera : public virtual CCorvellJqmCamera {
 public:
  // The virtual bases take the arguments only when this is the most derived class.
  CCorvellJqmMpeg4Camera(bool quiet, int32_t panTiltKind);
  // Releases the decoder of the decode record.
  ~CCorvellJqmMpeg4Camera() override;

  bool SendPropertyRequest(int32_t index) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  void OnSend(const CCommandBlock& command) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  // Frames are stored as they are cut.
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;
  void SetResolutionByType(int32_t type) override;
  void SetAlternateResolutionByType(int32_t type) override;
  void FillResolutionList() override;
  void FillFrameRateList() override;
  // The bit-rate list takes the place of the quality list.
  void FillQualityList() override;
  void SetUpStream(bool withPath) override;

  // Queues one "Request Frame".
  void RequestFrame();

 private:
  // Carries the decoder from frame to frame.
  std::unique_ptr<SDecodedFrame> m_Decoded;
};
