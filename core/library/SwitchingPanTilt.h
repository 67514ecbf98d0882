#pragma once
// The pan/tilt head of a library-backed camera. The camera hands it its own main library
// object, which the head calls but never creates, frees or locks, and forwards its
// pan/tilt, zoom, focus, exposure, preset and shadow-tour operations to it. Each becomes
// one operation of the library object, mirrored for a camera mounted upside down; the
// preset names live in "Presets" (item index = preset number - 1).
//
// Threads: the operations run on the threads of the camera operations that forward them;
// the idle tick on the head's command-only worker thread. "Presets" is rebuilt under the
// head's property lock. Without a library object every operation does nothing.

#include <cstdint>

#include "core/pantilt/PanTilt.h"
#include "core/runtime/DateTime.h"

class CLibraryDevice;
struct SShadowTourInfo;

class CSwitchingPanTilt : public CPanTilt {
 public:
  // Sizes of the picture a point or area refers to.
  struct SSize {
    int32_t Width = 0;
    int32_t Height = 0;
  };

  CSwitchingPanTilt(bool quiet, CLibraryDevice* library, const char* model);
  ~CSwitchingPanTilt() override;

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  // Paces the idle calls to one every 2 s.
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  void OnSend(const CCommandBlock& command) override;

  virtual void InquirePosition();
  virtual void MovePanTilt(int32_t panSpeed, int32_t tiltSpeed, int32_t mountAngle);
  virtual void SetPanTiltPosition(int32_t pan, int32_t tilt);
  virtual void ZoomToPoint(int32_t x, int32_t y, SSize image, int32_t mountAngle);
  virtual void MoveZoom(int32_t speed);
  virtual void SetZoomPosition(int32_t position);
  virtual void SetZoomRelative(int32_t step);
  virtual void ZoomToArea(int32_t x, int32_t y, SSize area, SSize image, int32_t mountAngle);
  // A manual move (move 1) switches automatic focus off first.
  virtual void MoveFocus(int32_t speed, int32_t move);
  virtual void SetFocusPosition(int32_t position);
  virtual void SetExposureValue(int32_t value, int32_t ignored);
  virtual void SetExposureLevel(int32_t level);
  virtual void SetPreset(int32_t index, const char* name);
  virtual void ClearPreset(int32_t index);
  // Recalls the preset of that name among the "Presets" items; -1 when absent.
  virtual void CallSelectedPreset(const char* name);
  virtual void CallPreset(int32_t index);
  // "Presets", read from the library first while it holds fewer than 16 items; null
  // without a library object.
  virtual IProperty* GetPresets();
  virtual void RefreshPresets();
  virtual bool ArePresetsFetched();
  virtual bool InquireShadowTours(SShadowTourInfo& info);
  virtual bool SetShadowTour(const SShadowTourInfo& info);
  virtual bool StartShadowTour(int32_t count);
  virtual bool StopShadowTour();
  virtual bool StartShadowTourRecord(int32_t index);
  virtual bool StopShadowTourRecord();
  virtual bool StartShadowTourPreview(int32_t index);
  virtual bool StopShadowTourPreview();
  virtual void ReadDeviceInfo();

 private:
  void ReadPresetList();

  CLibraryDevice* m_Library = nullptr;
  CDateTime m_LastIdleTick;
};
