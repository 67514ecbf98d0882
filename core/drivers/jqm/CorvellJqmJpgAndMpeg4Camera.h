#pragma once
// The maker's cameras that encode JPEG or MPEG-4, one stream at a time: "Video
// Codec" (0 JPEG, 1 MPEG-4) picks the side that requests, reads and stores
// frames, and the camera is told to switch when its camera inquiry shows the
// other codec. Built over the common driver as a virtual base, like the two
// sides it joins.

#include <cstdint>

#include "core/drivers/jqm/CorvellJqmJpgCamera.h"
#include "core/drivers/jqm/CorvellJqmMpeg4Camera.h"
#include "core/drivers/jqm/JqmCodecCorrection.h"

class CCorvellJqmJpgAndMpeg4Camera : public CCorvellJqmJpgCamera, public CCorvellJqmMpeg4Camera {
 public:
  // The virtual bases take the arguments only when this is the most derived
  // class.
  CCorvellJqmJpgAndMpeg4Camera(bool quiet, int32_t panTiltKind);
  ~CCorvellJqmJpgAndMpeg4Camera() override;

  // A new "Video Codec" asks for the inquiries, whose reply checks the camera's
  // codec.
  bool SendPropertyRequest(int32_t index) override;
  // Nothing while the device is suspended.
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  void OnSend(const CCommandBlock& command) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;
  void OnThreadStart() override;
  void SetResolutionByType(int32_t type) override;
  void SetAlternateResolutionByType(int32_t type) override;
  // The MPEG-4 sizes, shared by the JPEG lists.
  void FillResolutionList() override;
  void FillFrameRateList() override;
  void FillQualityList() override;
  void SetUpStream(bool withPath) override;

 private:
  bool IsJpegLive() { return m_VideoCodec.GetValue() == 0; }
  // Tells the camera to switch when the reply shows the other single codec.
  void CheckCodec(const CStdStr& reply);

  CJqmCodecCorrection m_Correction;
};
