// The pan/tilt operations of the common driver: each goes to the head when the camera has
// one and the model has the capability; otherwise nothing happens.

#include "core/drivers/jqm/CorvellJqmCamera.h"

int32_t CCorvellJqmCamera::CorrectDirection(int32_t direction) {
  return (direction + m_MountAngle.GetValue() + (m_CeilingMount.load() ? 180 : 0)) % 360;
}

void CCorvellJqmCamera::ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t direction) {
  if (HasHeadAnd(CanPanTilt())) m_Head->ContinuousPanTiltScaled(pan, tilt, CorrectDirection(direction));
}

void CCorvellJqmCamera::ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t direction) {
  if (HasHeadAnd(CanPanTilt())) m_Head->ContinuousPanTilt(pan, tilt, CorrectDirection(direction));
}

void CCorvellJqmCamera::AbsolutePanTilt(int32_t pan, int32_t tilt) {
  if (HasHeadAnd(CanPanTilt())) m_Head->AbsolutePanTilt(pan, tilt);
}

void CCorvellJqmCamera::AbsolutePanTiltZoom(int32_t pan, int32_t tilt, int32_t zoom, int32_t speed) {
  if (HasHeadAnd(CanPanTilt() || CanZoom())) m_Head->AbsolutePanTiltZoom(pan, tilt, zoom, speed);
}

void CCorvellJqmCamera::AbsolutePanTiltZoomInTime(int32_t pan, int32_t tilt, int32_t zoom, int32_t spanMs) {
  if (HasHeadAnd(CanPanTilt() || CanZoom())) m_Head->AbsolutePanTiltZoomInTime(pan, tilt, zoom, spanMs);
}

void CCorvellJqmCamera::DirectPanTilt(int32_t pan, int32_t tilt, int32_t zoom, int32_t angle) {
  if (HasHeadAnd(CanPanTilt())) m_Head->DirectPanTilt(pan, tilt, zoom, angle);
}

void CCorvellJqmCamera::ContinuousZoom(int32_t speed) {
  if (HasHeadAnd(CanZoom())) m_Head->ContinuousZoom(speed);
}

void CCorvellJqmCamera::AbsoluteZoom(int32_t position) {
  if (HasHeadAnd(CanZoom())) m_Head->AbsoluteZoom(position);
}

void CCorvellJqmCamera::RelativeZoom(int32_t amount) {
  if (HasHeadAnd(CanZoom())) m_Head->RelativeZoom(amount);
}

void CCorvellJqmCamera::AreaZoom(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t angle) {
  if (HasHeadAnd(CanPanTilt() && CanZoom())) m_Head->AreaZoom(left, top, right, bottom, angle);
}

void CCorvellJqmCamera::SetPreset(int32_t index, const char* name) {
  if (HasHeadAnd(CanPreset())) m_Head->SetPreset(index, name);
}

int32_t CCorvellJqmCamera::GetFixedPresets() { return HasHeadAnd(CanPreset()) ? m_Head->GetFixedPresetCount() : 0; }

void CCorvellJqmCamera::ContinuousFocus(int32_t speed, int32_t flag) {
  if (!HasHeadAnd(CanFocus())) return;
  m_Head->ContinuousFocus(speed, flag);
  // Moving the focus by hand ends the automatic focus.
  if (flag == 1 && m_FocusMode.GetValue()) {
    m_FocusMode.SetValue(false);
    SetDirtyDevice(true);
  }
}

void CCorvellJqmCamera::AbsoluteFocus(int32_t position) {
  if (HasHeadAnd(CanFocus())) m_Head->AbsoluteFocus(position);
}

void CCorvellJqmCamera::RelativeFocus(int32_t amount) {
  if (HasHeadAnd(CanFocus())) m_Head->RelativeFocus(amount);
}

void CCorvellJqmCamera::ContinuousBright(int32_t speed, int32_t flag) {
  if (!HasHeadAnd(CanBright())) return;
  // The step depends on the exposure mode the camera has now.
  m_Head->SetSetting("Bright Mode", m_BrightMode.GetValue() ? 1 : 0);
  m_Head->SetSetting("Bright Exp Mode", m_BrightExpMode.GetValue());
  m_Head->ContinuousBright(speed, flag);
}

void CCorvellJqmCamera::AbsoluteBright(int32_t value) {
  if (HasHeadAnd(CanBright())) m_Head->AbsoluteBright(value);
}

void CCorvellJqmCamera::ClearPreset(int32_t index) {
  if (HasHeadAnd(CanPreset())) m_Head->ClearPreset(index);
}

void CCorvellJqmCamera::SetPresets(const char* names) {
  if (HasHeadAnd(CanPreset())) m_Head->SetPresets(names);
}

void CCorvellJqmCamera::CheckPresetIndex(int32_t index) {
  if (HasHeadAnd(CanPreset())) m_Head->CheckPresetIndex(index);
}

IProperty* CCorvellJqmCamera::GetPresets() { return m_Head != nullptr ? m_Head->GetPresets() : nullptr; }

void CCorvellJqmCamera::RefreshPresets() {
  if (!HasHeadAnd(CanPreset())) return;
  m_Head->SetRefreshPresets();
  m_Head->GetDevice().OnPropertySet();
}

void CCorvellJqmCamera::SetCameraTours() {
  if (!HasHeadAnd(CanCameraTour())) return;
  SCameraTourInfo info;
  CopyCameraTourInfo(info);
  m_Head->SetCameraTours(info);
}

void CCorvellJqmCamera::InquireCameraTours() {
  if (HasHeadAnd(CanCameraTour())) m_Head->InquireCameraTours();
}

bool CCorvellJqmCamera::ArePresetsFetched() { return HasHeadAnd(CanPreset()) ? m_Head->ArePresetsFetched() : true; }

void CCorvellJqmCamera::PollPanTiltViewingAngles(bool on) {
  if (m_Head != nullptr) m_Head->PollViewingAngles(on);
}

bool CCorvellJqmCamera::GetPanTiltViewingAngles(int32_t& pan, int32_t& tilt, int32_t& viewAngle) {
  if (m_Head != nullptr) return m_Head->GetViewingAngles(pan, tilt, viewAngle);
  pan = 0;
  tilt = 0;
  viewAngle = 450000;
  return true;
}
