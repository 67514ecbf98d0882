#pragma once
// The device class of a pan/tilt head: a device that belongs to one camera (its parent),
// keeps the head settings and the camera's preset names as properties and talks to the
// camera, or to the server that owns it, over its own transport. The head classes register
// the properties they serve and rename the device.
//
// Preset item index = preset number - 1. The value of "Presets" is the name of the preset to
// recall: setting it in request mode makes the head's SendPropertyRequest send the recall.

#include <atomic>
#include <cstdint>

#include "core/device/Device.h"
#include "core/runtime/ListProperty.h"
#include "core/runtime/TypedProperty.h"

class CCamera;

class CPanTilt : public CDevice {
 public:
  explicit CPanTilt(bool quiet);
  ~CPanTilt() override;

  // A C text or a string-resource id; becomes the value of "Presets".
  void SetPresets(const char* text);

  // The preset names are known; only ever set by the maker's heads.
  bool ArePresetsReady() const { return m_PresetsReady.load(); }
  void SetPresetsReady(bool ready) { m_PresetsReady.store(ready); }
  bool IsTourInfoReady() const { return m_TourInfoReady.load(); }
  void SetTourInfoReady(bool ready) { m_TourInfoReady.store(ready); }

 protected:
  // The parent when it is a camera.
  CCamera* GetCamera() const;
  // The one sender of the heads' HTTP requests. It takes over the owning camera's connection
  // settings (CDevice::RefreshHttpTarget); for a path and a camera owner the head words the
  // GET (ComposeRequest), otherwise the block carries only the description; the head then
  // completes the block (FinishRequest: false queues nothing), which is queued at the back,
  // described by the command name. Runs in the callers' threads.
  void SendHttpRequest(const char* path, const char* commandName);
  // Words the GET for the camera: the target comes in as the path; the header lines each end
  // with CRLF.
  virtual void ComposeRequest(CCamera& camera, CStdStr& target, CStdStr& headerLines) {}
  virtual bool FinishRequest(CCommandBlock& command) { return true; }

  TListProperty<CStdStr> m_Presets;
  TProperty<bool> m_AutoPanTiltSpeed;
  TProperty<bool> m_FocusMode;
  TProperty<bool> m_BrightMode;
  TListProperty<int32_t> m_BrightExpMode;
  TProperty<bool> m_BrightBlcMode;
  TListProperty<int32_t> m_DayNightMode;
  TProperty<int32_t> m_ControlNumber;

 private:
  std::atomic<bool> m_PresetsReady{false};
  std::atomic<bool> m_TourInfoReady{false};
};
