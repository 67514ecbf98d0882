#pragma once
// The camera models that deliver JPEG only: JQM-Q01 (type 20, ASCII head, no pan/tilt of its
// own), JQM-Q19 (type 24, a zoom block that flips its picture by a Zuvo command) and JQM-Q16
// (type 17, a pan/tilt camera whose point-and-click angles are turned by 180 degrees unless
// it hangs from the ceiling). Each constructor fixes the identity, capabilities, head settings
// and lists; the rest is the JPEG side's and the common driver's.

#include "core/drivers/jqm/CorvellJqmJpgCamera.h"

class CCorvellJqmQ01Camera : public CCorvellJqmJpgCamera {
 public:
  explicit CCorvellJqmQ01Camera(bool quiet);
  ~CCorvellJqmQ01Camera() override;
};

class CCorvellJqmQ19Camera : public CCorvellJqmJpgCamera {
 public:
  explicit CCorvellJqmQ19Camera(bool quiet);
  ~CCorvellJqmQ19Camera() override;

  bool GetMaskWithoutPosition() override { return true; }
  // The Zuvo flip command for "Eflip Mode"; the flip follows the camera's own report.
  void SetEflip(CStdStr& command) override;
};

class CCorvellJqmQ16Camera : public CCorvellJqmJpgCamera {
 public:
  explicit CCorvellJqmQ16Camera(bool quiet);
  ~CCorvellJqmQ16Camera() override;

  bool GetMaskWithoutPosition() override { return true; }
  void DirectPanTilt(int32_t pan, int32_t tilt, int32_t zoom, int32_t angle) override;
  void AreaZoom(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t angle) override;

 private:
  // The angle as the head takes it: turned by 180 degrees on a desk.
  int32_t HeadAngle(int32_t angle);
};
