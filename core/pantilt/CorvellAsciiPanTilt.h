#pragma once
// The head of the maker's cameras that take pan/tilt/zoom/focus commands as plain CGI
// parameters ("/command/ptzf.cgi?", "/command/camera.cgi?", "/command/presetposition.cgi?").
// It works from the model limits the camera passes in and converts positions and angles by
// them. Cameras in continuous pan/tilt/zoom mode get their "Continuous" commands paced: at
// most one per the camera's interval, a leading stop excepted, other commands overtaking.
//
// Positions are 16-bit values; "%04X" prints a negative one sign-extended (FFFFE020).

#include <cstdint>
#include <memory>

#include "core/pantilt/CorvellPanTilt.h"

class CCorvellAsciiPanTilt : public CCorvellPanTilt {
 public:
  explicit CCorvellAsciiPanTilt(bool quiet);
  ~CCorvellAsciiPanTilt() override;

  void InquirePosition() override;
  void InquireBrightPosition() override;
  void ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t rotation) override;
  void ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t rotation) override;
  void AbsolutePanTilt(int32_t pan, int32_t tilt) override;
  void AbsolutePanTiltZoom(int32_t panAngle, int32_t tiltAngle, int32_t viewAngle, int32_t speed) override;
  // The duration in milliseconds.
  void AbsolutePanTiltZoomInTime(int32_t panAngle, int32_t tiltAngle, int32_t viewAngle, int32_t durationMs) override;
  void DirectPanTilt(int32_t x, int32_t y, int32_t imageSize, int32_t mountAngle) override;
  void ContinuousZoom(int32_t speed) override;
  void AbsoluteZoom(int32_t position) override;
  void RelativeZoom(int32_t percent) override;
  void AreaZoom(int32_t x, int32_t y, int32_t areaSize, int32_t imageSize, int32_t mountAngle) override;
  void ContinuousFocus(int32_t speed, int32_t toManual) override;
  void AbsoluteFocus(int32_t position) override;
  void RelativeFocus(int32_t amount) override {}
  void ContinuousBright(int32_t step, int32_t flag) override;
  void AbsoluteBright(int32_t value) override;
  void SetPreset(int32_t index, const char* name) override;
  void ClearPreset(int32_t index) override;
  void RefreshPresetList() override {}
  void SetCameraTours(SCameraTourInfo info) override;
  void InquireCameraTours() override;
  void SetAreaZoomCodec(bool on) override { m_AppendCodec.store(on); }

  int32_t PanPositionToAngle(int32_t position, bool flipped) override;
  int32_t TiltPositionToAngle(int32_t position, bool flipped) override;
  int32_t AngleToPanPosition(int32_t angle, bool flipped);
  int32_t AngleToTiltPosition(int32_t angle, bool flipped);
  // The speed that travels delta positions in about t milliseconds on the camera type; 0
  // for a type without tables or no travel.
  int32_t PanSpeedForTime(int32_t t, int32_t delta, int32_t typeCode);
  int32_t TiltSpeedForTime(int32_t t, int32_t delta, int32_t typeCode);

  bool PopCommand(CCommandBlock& command) override;

 protected:
  bool SendPropertyRequest(int32_t index) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;

 private:
  bool IsContinuousMode() const;
  // Steps of the current "Bright Exp Mode" (1 shutter, 2 iris, 4 exposure compensation);
  // false for another mode.
  bool GetBrightSteps(int32_t& mode, int32_t& steps);
  // The camera's codec for area-zoom requests.
  CStdStr GetCodecText() const;
  // "ExpMode=..." request of "Bright Exp Mode"; false when the model refuses the mode.
  bool BuildExposureRequest(CStdStr& path);
  void HandlePositionReply(const CStdStr& body);
  bool HandleBrightReply(const CStdStr& body);

  std::atomic<bool> m_AppendCodec{false};
};

// The maker of the ASCII heads, for the camera drivers' seam.
std::unique_ptr<ICorvellPanTiltHead> MakeCorvellAsciiPanTilt(bool quiet);
