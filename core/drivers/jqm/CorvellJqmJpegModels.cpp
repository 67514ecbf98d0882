/*
 * Sets up three JPEG-only models on top of the shared JPEG side. Each constructor gives type, name
 * and capabilities, fills the lists through SetUpJpegOnlyLists and adjusts the pan/tilt head if
 * there is one. Requests and frames then take the inherited path; the overrides here build a flip
 * command or turn an angle before handing a movement to the head.
 */
#include "core/drivers/jqm/CorvellJqmJpegModels.h"

#include "core/camera/CorvellPanTiltHead.h"

// JQM-Q01.

CCorvellJqmQ01Camera::CCorvellJqmQ01Camera(bool quiet)
    : CCamera(quiet), CCorvellJqmCamera(quiet, eCorvellPanTiltAscii), CCorvellJqmJpgCamera(quiet, eCorvellPanTiltAscii) {
  m_Type.InitValue(20);
  SetName("JQM-Q01 Camera");
  SetUpJpegOnlyLists();
  AddCapabilities(eCameraCanBright | eCameraCanDynamicMasking | eCameraCapabilityBit18);
  if (GetHead() != nullptr) GetHead()->SetModelParameters(4, 7, 0);
}

CCorvellJqmQ01Camera::~CCorvellJqmQ01Camera() = default;

// JQM-Q19.

CCorvellJqmQ19Camera::CCorvellJqmQ19Camera(bool quiet)
    : CCamera(quiet), CCorvellJqmCamera(quiet, eCorvellPanTiltZuvo), CCorvellJqmJpgCamera(quiet, eCorvellPanTiltZuvo) {
  m_Type.InitValue(24);
  SetName("JQM-Q19 Camera");
  AddCapabilities(eCameraCanZoom | eCameraCanFocus | eCameraCanBright | eCameraCanPreset | eCameraCanTour |
                  eCameraCanDynamicMasking | eCameraCanDayNight | eCameraCanEflip | eCameraCapabilityBit18);
  if (GetHead() != nullptr) GetHead()->MakeDefaultPresetNames(6);
  SetUpJpegOnlyLists();
  // The guard holds the camera lock to the end of the constructor, so code added below runs under
  // it.
  CSimpleLockGuard guard(m_CameraLock);
  m_HorizontalViewingAngle = 4800;
  m_VerticalViewingAngle = 3600;
}

CCorvellJqmQ19Camera::~CCorvellJqmQ19Camera() = default;

void CCorvellJqmQ19Camera::SetEflip(CStdStr& command) {
  // Only the command text is chosen here; the caller does the sending.
  command = m_EflipMode.GetValue() ? "/command/zuvo-gen.cgi?zuvo=8101046602FF" : "/command/zuvo-gen.cgi?zuvo=8101046603FF";
}

// JQM-Q16.

CCorvellJqmQ16Camera::CCorvellJqmQ16Camera(bool quiet)
    : CCamera(quiet), CCorvellJqmCamera(quiet, eCorvellPanTiltZuvo), CCorvellJqmJpgCamera(quiet, eCorvellPanTiltZuvo) {
  m_Type.InitValue(17);
  SetName("JQM-Q16 Camera");
  AddCapabilities(eCameraCanPanTilt | eCameraCanZoom | eCameraCanFocus | eCameraCanBright | eCameraCanPreset |
                  eCameraCanTour | eCameraCanCameraTour | eCameraCanDynamicMasking | eCameraCanDayNight |
                  eCameraCapabilityBit18);
  m_PresetCount = 16;
  {
    // The inner block releases the lock before the lists and the head are set up.
    CSimpleLockGuard guard(m_CameraLock);
    m_HorizontalViewingAngle = 4500;
    m_VerticalViewingAngle = 3375;
  }
  // RequestFrame asks by interval only from this firmware number on; an older camera is asked by
  // speed.
  m_IntervalFirmware = 0x150;
  SetUpJpegOnlyLists();
  if (GetHead() != nullptr) GetHead()->SetPanTiltType(2);
  SetTourStatus(20);
}

CCorvellJqmQ16Camera::~CCorvellJqmQ16Camera() = default;

// On a desk 270 becomes 450 and wraps to 90; under a ceiling it stays 270.
int32_t CCorvellJqmQ16Camera::HeadAngle(int32_t angle) { return (angle + (IsCeilingMounted() ? 0 : 180)) % 360; }

void CCorvellJqmQ16Camera::DirectPanTilt(int32_t pan, int32_t tilt, int32_t zoom, int32_t angle) {
  if (GetHead() != nullptr && CanPanTilt()) GetHead()->DirectPanTilt(pan, tilt, zoom, HeadAngle(angle));
}

void CCorvellJqmQ16Camera::AreaZoom(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t angle) {
  // An area zoom moves and zooms at once, so both capabilities are needed; otherwise the call does
  // nothing.
  if (GetHead() != nullptr && CanPanTilt() && CanZoom()) GetHead()->AreaZoom(left, top, right, bottom, HeadAngle(angle));
}
