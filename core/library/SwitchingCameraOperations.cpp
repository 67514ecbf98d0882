// The camera operations a library-backed camera hands to its pan/tilt head, each only when
// the model has the ability, and the bookkeeping of a shadow-tour recording.

#include "core/camera/ShadowTourInfo.h"
#include "core/library/SwitchingCamera.h"
#include "core/library/SwitchingPanTilt.h"

namespace {

// Sizes travel packed: width in the low 16 bits, height in the high ones.
CSwitchingPanTilt::SSize Unpack(int32_t packed) { return {packed & 0xFFFF, (packed >> 16) & 0xFFFF}; }

}  // namespace

// Passes the values on unchanged; no scaling takes place here.
void CSwitchingCamera::ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t speed) {
  ContinuousPanTilt(pan, tilt, speed);
}

// The mount angle goes along so that the head can relate the direction to the way the camera is
// mounted. The speed argument is not used.
void CSwitchingCamera::ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t /*speed*/) {
  if (m_PanTiltDevice != nullptr && CanPanTilt()) m_PanTiltDevice->MovePanTilt(pan, tilt, m_MountAngle.GetValue());
}

void CSwitchingCamera::AbsolutePanTilt(int32_t pan, int32_t tilt) {
  if (m_PanTiltDevice != nullptr && CanPanTilt()) m_PanTiltDevice->SetPanTiltPosition(pan, tilt);
}

// The image size arrives packed: 31457920 is 480 * 65536 + 640 and unpacks to 640 by 480. The
// point and the size go on together, as the point is given within that image.
void CSwitchingCamera::DirectPanTilt(int32_t x, int32_t y, int32_t imageSize, int32_t /*fourth*/) {
  if (m_PanTiltDevice != nullptr && CanPanTilt())
    m_PanTiltDevice->ZoomToPoint(x, y, Unpack(imageSize), m_MountAngle.GetValue());
}

void CSwitchingCamera::ContinuousZoom(int32_t speed) {
  if (m_PanTiltDevice != nullptr && CanZoom()) m_PanTiltDevice->MoveZoom(speed);
}

void CSwitchingCamera::AbsoluteZoom(int32_t position) {
  if (m_PanTiltDevice != nullptr && CanZoom()) m_PanTiltDevice->SetZoomPosition(position);
}

void CSwitchingCamera::RelativeZoom(int32_t step) {
  if (m_PanTiltDevice != nullptr && CanZoom()) m_PanTiltDevice->SetZoomRelative(step);
}

// Needs both abilities, since reaching an area takes a pan/tilt movement as well as a zoom. Area
// and image size are packed the same way.
void CSwitchingCamera::AreaZoom(int32_t x, int32_t y, int32_t areaSize, int32_t imageSize, int32_t /*fifth*/) {
  if (m_PanTiltDevice != nullptr && CanPanTilt() && CanZoom())
    m_PanTiltDevice->ZoomToArea(x, y, Unpack(areaSize), Unpack(imageSize), m_MountAngle.GetValue());
}

void CSwitchingCamera::ContinuousFocus(int32_t speed, int32_t move) {
  if (m_PanTiltDevice == nullptr || !CanFocus()) return;
  // A move of 1 clears m_FocusMode before the head is driven. The current value is tested first,
  // so a property that is already false is not set again.
  if (move == 1 && m_FocusMode.GetValue()) m_FocusMode.SetValue(false);
  m_PanTiltDevice->MoveFocus(speed, move);
}

void CSwitchingCamera::AbsoluteFocus(int32_t position) {
  if (m_PanTiltDevice != nullptr && CanFocus()) m_PanTiltDevice->SetFocusPosition(position);
}

void CSwitchingCamera::ContinuousBright(int32_t value, int32_t second) {
  if (m_PanTiltDevice != nullptr && CanBright()) m_PanTiltDevice->SetExposureValue(value, second);
}

void CSwitchingCamera::AbsoluteBright(int32_t level) {
  if (m_PanTiltDevice != nullptr && CanBright()) m_PanTiltDevice->SetExposureLevel(level);
}

void CSwitchingCamera::SetPreset(int32_t index, const char* name) {
  if (m_PanTiltDevice != nullptr && CanPreset()) m_PanTiltDevice->SetPreset(index, name);
}

void CSwitchingCamera::ClearPreset(int32_t index) {
  if (m_PanTiltDevice != nullptr && CanPreset()) m_PanTiltDevice->ClearPreset(index);
}

// Despite its name this stores nothing: it calls the preset selected by the given name.
void CSwitchingCamera::SetPresets(const char* name) {
  if (m_PanTiltDevice != nullptr && CanPreset()) m_PanTiltDevice->CallSelectedPreset(name);
}

// Calls the preset with this index, so the head acts on it; no check result is returned.
void CSwitchingCamera::CheckPresetIndex(int32_t index) {
  if (m_PanTiltDevice != nullptr && CanPreset()) m_PanTiltDevice->CallPreset(index);
}

// Only the head is required here, not the preset ability, and callers must expect null when there
// is no head.
IProperty* CSwitchingCamera::GetPresets() { return m_PanTiltDevice != nullptr ? m_PanTiltDevice->GetPresets() : nullptr; }

void CSwitchingCamera::RefreshPresets() {
  if (m_PanTiltDevice != nullptr && CanPreset()) m_PanTiltDevice->RefreshPresets();
}

// Answers true when there is nothing to fetch, so a caller waiting for presets is not held up by a
// camera without a head or without presets.
bool CSwitchingCamera::ArePresetsFetched() {
  return m_PanTiltDevice == nullptr || !CanPreset() || m_PanTiltDevice->ArePresetsFetched();
}

// As in the other tour calls, the conditions are evaluated left to right, so the head is used only
// once it is known to exist and the model has shadow tours.
bool CSwitchingCamera::StartShadowTour(int32_t count) {
  return m_PanTiltDevice != nullptr && CanShadowTour() && m_PanTiltDevice->StartShadowTour(count);
}

bool CSwitchingCamera::StopShadowTour() {
  return m_PanTiltDevice != nullptr && CanShadowTour() && m_PanTiltDevice->StopShadowTour();
}

// The head must accept the recording before any state changes; a refusal leaves flag and start
// time as they were. Both are set under one lock so that EndExpiredShadowTourRecording never sees
// the flag with an old start time.
bool CSwitchingCamera::StartRecordShadowTour(int32_t index) {
  if (m_PanTiltDevice == nullptr || !CanShadowTour() || !m_PanTiltDevice->StartShadowTourRecord(index)) return false;
  CSimpleLockGuard guard(m_ShadowTourRecordLock);
  SetShadowTourRecording(true);
  m_ShadowTourRecordStart = CDateTime::Now();
  return true;
}

// If the head refuses to stop, the recording still counts as running. Otherwise the flag is
// cleared and the start time zeroed together, and the lock is released before the refresh is
// requested.
bool CSwitchingCamera::StopRecordShadowTour() {
  if (m_PanTiltDevice == nullptr || !CanShadowTour() || !m_PanTiltDevice->StopShadowTourRecord()) return false;
  {
    CSimpleLockGuard guard(m_ShadowTourRecordLock);
    SetShadowTourRecording(false);
    m_ShadowTourRecordStart = CDateTime();
  }
  // The tour just recorded has a new recorded time.
  RequestShadowTourRefresh();
  return true;
}

bool CSwitchingCamera::StartPreviewShadowTour(int32_t index) {
  return m_PanTiltDevice != nullptr && CanShadowTour() && m_PanTiltDevice->StartShadowTourPreview(index);
}

bool CSwitchingCamera::StopPreviewShadowTour() {
  return m_PanTiltDevice != nullptr && CanShadowTour() && m_PanTiltDevice->StopShadowTourPreview();
}

// Besides filling the info, this remembers the longest recording time, which
// EndExpiredShadowTourRecording relies on. Until a fetch has succeeded, that limit is whatever the
// member held before.
bool CSwitchingCamera::FetchShadowTours(SShadowTourInfo& info) {
  if (m_PanTiltDevice == nullptr || !CanShadowTour() || !m_PanTiltDevice->InquireShadowTours(info)) return false;
  CSimpleLockGuard guard(m_ShadowTourRecordLock);
  m_ShadowTourMaxRecordSeconds = info.SingleSettings.MaxRecordTime;
  return true;
}

bool CSwitchingCamera::ApplyShadowTours(const SShadowTourInfo& info) {
  return m_PanTiltDevice != nullptr && CanShadowTour() && m_PanTiltDevice->SetShadowTour(info);
}

// Called from the idle step to close a recording that has reached its time limit. Only the
// bookkeeping changes here; no command goes to the head.
void CSwitchingCamera::EndExpiredShadowTourRecording(const CDateTime& now) {
  CSimpleLockGuard guard(m_ShadowTourRecordLock);
  // A missing start time or a limit of zero or less means that no end can be computed, so the
  // recording stays marked as running.
  if (!IsShadowTourRecording() || m_ShadowTourRecordStart.IsZero() || m_ShadowTourMaxRecordSeconds <= 0) return;
  const CDateTime end = m_ShadowTourRecordStart + CTimeInterval(0, 0, 0, 0, m_ShadowTourMaxRecordSeconds, 0);
  // The end itself counts as expired: with a start at 10:00:00 and a limit of 60 s, nothing
  // happens at 10:00:59 and the recording ends at 10:01:00.
  if (now.GetValue() < end.GetValue()) return;
  SetShadowTourRecording(false);
  m_ShadowTourRecordStart = CDateTime();
  RequestShadowTourRefresh();
}
