#pragma once
// A video encoder: one box that serves several cameras, microphones and I/O boxes under one
// address and login. The device holds the encoder's settings and a frame-rate budget that
// subclasses may fill in; it sends nothing itself. Its cameras, microphones and I/O boxes
// are devices of their own classes.

#include <cstdint>

#include "core/device/Device.h"

class CEncoderDevice : public CDevice {
 public:
  // Builds the six settings; the subclasses register them.
  explicit CEncoderDevice(bool quiet);
  ~CEncoderDevice() override;

  // Whether the encoder limits the total frame rate of its streams.
  virtual bool HasFrameRateLimit();
  // The frame rate its streams use now; nothing is kept here.
  virtual bool SetUsedFrameRate(int32_t framesPerSecond);
  // Whether the budget takes more frames per second; always here.
  virtual bool CheckFrameRateBudget(int32_t additionalFramesPerSecond);

 protected:
  TProperty<CStdStr> m_UserName;
  TProperty<CStdStr> m_Password;
  TProperty<int32_t> m_CameraMaxCount;
  TProperty<int32_t> m_AudioMaxCount;
  TProperty<int32_t> m_IoBoxMaxCount;
  TProperty<bool> m_SingleSetting;

  bool m_FrameRateLimited = false;
  int32_t m_MaximumFrameRate = 2147483647;
  int32_t m_UsedFrameRate = 0;
};

// The maker's encoder; type 48 is the VTZ-Q32 with 4 cameras, 1 audio channel and 4 I/O boxes.
class CCorvellVtzQ3nEncoder : public CEncoderDevice {
 public:
  CCorvellVtzQ3nEncoder(bool quiet, int32_t type);
  ~CCorvellVtzQ3nEncoder() override;

  // The HTTP channel's missing parts; the flow controller takes at most 8192 bytes a reply.
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
};
