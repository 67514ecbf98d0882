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

void CCorvellJqmCamera::ContinuousFocus(int32_t speed, int32_t flag) {
  if (!HasHeadAnd(CanFocus())) return;
  m_Head->ContinuousFocus(speed, flag);
  // Moving the focus by hand ends the automatic focus.
  if (flag == 1 && m_FocusMode.GetValue()) {
    m_FocusMode.SetValue(false);
    SetDirtyDevice(true);
  }
}

void CCorvellJqmCamera::ContinuousBright(int32_t speed, int32_t flag) {
  if (!HasHeadAnd(CanBright())) return;
  // The step depends on the exposure mode the camera has now.
  m_Head->SetSetting("Bright Mode", m_BrightMode.GetValue() ? 1 : 0);
  m_Head->SetSetting("Bright Exp Mode", m_BrightExpMode.GetValue());
  m_Head->ContinuousBright(speed, flag);
}

void CCorvellJqmCamera::SetCameraTours() {
  if (!HasHeadAnd(CanCameraTour())) return;
  SCameraTourInfo info;
  CopyCameraTourInfo(info);
  m_Head->SetCameraTours(info);
}

