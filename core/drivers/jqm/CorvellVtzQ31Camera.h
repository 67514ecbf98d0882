#pragma once
// The maker's four-input units that send one JPEG picture of their inputs: one input full
// size, the quad picture, or one input large and three small ("Video Source", offered per
// camera object for type 41 only; type 21 has one layout). "Protocol" names the pan/tilt
// cameras on the inputs; without one ("Others", 99) the unit has no pan/tilt, zoom, focus or
// brightness control. Frames, lists and inquiries are the JPEG side's.

#include "core/drivers/jqm/CorvellJqmJpgCamera.h"

class CCorvellVtzQ31Camera : public CCorvellJqmJpgCamera {
 public:
  explicit CCorvellVtzQ31Camera(bool quiet);
  ~CCorvellVtzQ31Camera() override;

  // Sends the layout (type 41) and protocol again, then opens.
  void Open() override;
  // The layout and the protocol; the rest as the JPEG side.
  bool SendPropertyRequest(int32_t index) override;
  // Turned by the mount angle only.
  void ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t direction) override;
  void ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t direction) override;
  bool CanPanTilt() override { return HasProtocol(); }
  bool CanZoom() override { return HasProtocol(); }
  bool CanFocus() override { return HasProtocol(); }
  bool CanBright() override { return HasProtocol(); }
  bool GetMaskWithoutPosition() override { return HasProtocol(); }

  // The input a layout shows large or alone: 1-4, 0 for the quad picture.
  static int32_t CameraNumberOfLayout(int32_t layout) { return layout >= 1 && layout <= 4 ? layout : layout - 5; }

 private:
  bool HasProtocol() { return m_Protocol.GetValue() != 99; }
  int32_t HeadDirection(int32_t direction) { return (direction + m_MountAngle.GetValue()) % 360; }
};
