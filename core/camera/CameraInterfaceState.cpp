/*
 * Forwards the tour refresh and guards two small states, the preview mode under m_CameraLock and
 * the shadow-tour flag under a lock of its own, so asking for the flag does not wait for
 * m_CameraLock.
 */
#include "core/camera/Camera.h"

void CCamera::RefreshCameraTour() { RequestCameraTourRefresh(); }

void CCamera::WakePanTilt() {}

void CCamera::SetMotionDetectionPreviewMode(uint8_t mode) {
  CSimpleLockGuard guard(m_CameraLock);
  m_MotionDetectionPreviewMode = mode;
}

uint8_t CCamera::GetMotionDetectionPreviewMode() {
  CSimpleLockGuard guard(m_CameraLock);
  return m_MotionDetectionPreviewMode;
}

bool CCamera::IsShadowTourRecording() {
  CSimpleLockGuard guard(m_ShadowTourLock);
  return m_ShadowTourRecording;
}

void CCamera::SetShadowTourRecording(bool recording) {
  CSimpleLockGuard guard(m_ShadowTourLock);
  m_ShadowTourRecording = recording;
}
