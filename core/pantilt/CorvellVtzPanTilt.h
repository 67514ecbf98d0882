#pragma once
// The head of the cameras on the maker's multi-channel encoder station. The station forwards
// commands to the camera of one video input, so every request names the channel: the value
// of the station camera's input selection ("Video Source", items "Input 1" to "Input 4" with
// the values 1 to 4), bound with InitChannel. The head moves by directions and steps only:
// no absolute positioning, no positions read back. The station keeps one preset list per
// channel; "Presets" holds the list of the channel last asked.
//
// RelativeZoom and RelativeFocus take a signed run time in milliseconds and block their
// caller while the head runs (at most 10 s; the wait ends when the head stops).

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/pantilt/CorvellPanTilt.h"

class CCorvellVtzPanTilt : public CCorvellPanTilt {
 public:
  explicit CCorvellVtzPanTilt(bool quiet);
  ~CCorvellVtzPanTilt() override;

  void InquirePosition() override {}
  void InquireBrightPosition() override;
  void ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t rotation) override;
  void ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t rotation) override;
  void AbsolutePanTilt(int32_t pan, int32_t tilt) override {}
  void AbsolutePanTiltZoomInTime(int32_t panAngle, int32_t tiltAngle, int32_t viewAngle, int32_t durationMs) override {}
  void DirectPanTilt(int32_t x, int32_t y, int32_t imageSize, int32_t mountAngle) override;
  void ContinuousZoom(int32_t speed) override;
  void AbsoluteZoom(int32_t position) override {}
  void RelativeZoom(int32_t durationMs) override;
  void AreaZoom(int32_t x, int32_t y, int32_t areaSize, int32_t imageSize, int32_t mountAngle) override;
  void ContinuousFocus(int32_t speed, int32_t toManual) override;
  void AbsoluteFocus(int32_t position) override {}
  void RelativeFocus(int32_t durationMs) override;
  void ContinuousBright(int32_t step, int32_t flag) override;
  void AbsoluteBright(int32_t value) override;
  void SetPreset(int32_t index, const char* name) override;
  void ClearPreset(int32_t index) override;
  // Marks the presets stale when the input changed since they were asked for.
  void RefreshPresetList() override;
  void SetCameraTours(SCameraTourInfo info) override;
  void InquireCameraTours() override;
  void InitChannel(IProperty& videoSource) override;

  int32_t GetChannel() const;

 protected:
  bool SendInquiry(int32_t index) override;
  bool SendPropertyRequest(int32_t index) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;

 private:
  // The owner is the station model whose requests take the cameraset form.
  bool IsCamerasetForm() const;
  // Queues the start, waits the run time, queues the stop.
  void RunFor(int32_t durationMs, const char* start, const char* stop, const char* commandName);
  void HandlePresetReply(const CStdStr& body);
  bool HandleBrightReply(const CStdStr& body);

  std::atomic<IProperty*> m_ChannelProperty{nullptr};
  std::atomic<int32_t> m_LastChannel{-1};
};

// The maker of the station heads, for the camera drivers' seam.
std::unique_ptr<ICorvellPanTiltHead> MakeCorvellVtzPanTilt(bool quiet);
