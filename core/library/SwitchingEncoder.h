#pragma once
// The encoder of a library-served model (type 61). Its library object is asked once, at
// construction, for the model's counts and for the highest total frame rate the encoder
// delivers over all its channels; the device then keeps the total in use and answers
// whether an increment still fits. It carries no stream and gives its library no
// connection.
//
// Threads: the frame-rate operations may come from any thread, under the frame-rate lock.

#include <cstdint>

#include "core/drivers/encoder/EncoderDevice.h"
#include "core/library/LibraryBinding.h"
#include "core/runtime/SimpleLock.h"

class CSwitchingEncoder : public TLibraryDevice<CEncoderDevice> {
 public:
  CSwitchingEncoder(bool quiet, const char* model);
  ~CSwitchingEncoder() override;

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  // Stores the total; true when it does not exceed the encoder's limit.
  bool SetUsedFrameRate(int32_t framesPerSecond) override;
  // Whether the total in use plus the increment fits the limit; logs the decision.
  bool CheckFrameRateBudget(int32_t additionalFramesPerSecond) override;

  virtual void ReadLibraryCapabilities();
  virtual void InitLibraryProperties();

  int32_t GetMaximumFrameRate();

 private:
  CSimpleLock m_FrameRateLock{"CSwitchingEncoder::m_FrameRateLock"};
};
