#pragma once
// The H.264 side of the maker's cameras: the "/h264" stream (NAL header bytes 06 SEI, 21
// slice, 25 IDR slice, 27 SPS, 28 PPS), cut into IDR and P frames whose SEI carries the camera
// position, the H.264 image settings as CGI parameters and the H.264 lists. Built over the
// common driver as a virtual base; opening and closing the stream as the MPEG-4 side does.

#include <cstdint>
#include <memory>

#include "core/drivers/jqm/CorvellJqmCamera.h"

struct SDecodedFrame;

class CCorvellJqmH264Camera : public virtual CCorvellJqmCamera {
 public:
  // The virtual bases take the arguments only when this is the most derived class.
  CCorvellJqmH264Camera(bool quiet, int32_t panTiltKind);
  // Releases the decoder of the decode record.
  ~CCorvellJqmH264Camera() override;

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
  std::unique_ptr<SDecodedFrame> m_Decoded;
};
