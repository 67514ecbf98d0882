#pragma once
// The head of the maker's cameras moved by Zuvo, the maker's serial camera-control protocol,
// carried as hexadecimal text in CGI requests ("/command/zuvo-ptzf.cgi?zuvo=..." for
// commands, "/command/zuvo-inquiry.cgi?zuvo=..." for inquiries). Its geometry is fixed,
// whatever the model: 4896 pan positions for 338.7 degrees, 1656 tilt positions for 115
// degrees with the horizon at -468.
//
// AreaZoom and DirectPanTilt take sizes packed as width in the low 16 bits and height in the
// high 16 bits (MakeZuvoSize).

#include <cstdint>

#include "core/pantilt/CorvellPanTilt.h"

constexpr int32_t MakeZuvoSize(int32_t width, int32_t height) {
  return static_cast<int32_t>((static_cast<uint32_t>(height) << 16) | (static_cast<uint32_t>(width) & 0xFFFF));
}

class CCorvellZuvoPanTilt : public CCorvellPanTilt {
 public:
  explicit CCorvellZuvoPanTilt(bool quiet);
  ~CCorvellZuvoPanTilt() override;

  void InquirePosition() override;
  void ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t rotation) override;
  void ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t rotation) override;
  void AbsolutePanTilt(int32_t pan, int32_t tilt) override;
  // The duration in milliseconds.
  void AbsolutePanTiltZoomInTime(int32_t panAngle, int32_t tiltAngle, int32_t viewAngle, int32_t durationMs) override;
  void DirectPanTilt(int32_t x, int32_t y, int32_t imageSize, int32_t mountAngle) override;
  void ContinuousZoom(int32_t speed) override;
  void AbsoluteZoom(int32_t position) override;
  void RelativeZoom(int32_t amount) override;
  void AreaZoom(int32_t x, int32_t y, int32_t areaSize, int32_t imageSize, int32_t mountAngle) override;
  void ContinuousFocus(int32_t speed, int32_t toManual) override;
  void AbsoluteFocus(int32_t position) override;
  void RelativeFocus(int32_t amount) override;
  void ContinuousBright(int32_t step, int32_t expCompOn) override;
  void AbsoluteBright(int32_t value) override;
  void InquireBrightPosition() override {}
  void RefreshPresetList() override {}
  void SetPreset(int32_t index, const char* name) override;
  void ClearPreset(int32_t index) override;
  void SetCameraTours(SCameraTourInfo info) override;
  void InquireCameraTours() override;

  // The speed (0..24 pan, 0..20 tilt) that travels delta positions in about t milliseconds.
  static int32_t ZuvoPanSpeedForTime(int32_t t, int32_t delta);
  static int32_t ZuvoTiltSpeedForTime(int32_t t, int32_t delta);
  // Angle (1/10000 degree) to position; the reverse is ZuvoPanPositionToAngle.
  static int32_t PanAngleToPosition(int32_t angle);
  static int32_t TiltAngleToPosition(int32_t angle);

 protected:
  bool SendPropertyRequest(int32_t index) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;

 private:
  void SendZuvo(const char* packet, const char* commandName);
  // "relative=" with the code (+1 forward) and the amount's tenth.
  void SendRelative(int32_t code, int32_t amount, const char* commandName);
};

// The maker of the Zuvo heads, for the camera drivers' seam.
std::unique_ptr<ICorvellPanTiltHead> MakeCorvellZuvoPanTilt(bool quiet);
