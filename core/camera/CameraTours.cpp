// The camera's software tours, camera tour and shadow-tour settings.

#include "core/camera/Camera.h"
#include "core/device/DeviceCategory.h"
#include "core/runtime/TimeInterval.h"

namespace {

constexpr uint16_t kChangeTourEvent = 28;

}  // namespace

// Makes at most one tour step per call: under the lock it decides whether the camera still moves
// or stays, picks the next position if not, and sends the move after the lock is released.
void CCamera::ProcessTour(const CDateTime& now) {
  STourPosition target;
  CTimeInterval span;
  {
    CSimpleLockGuard guard(m_CameraLock);
    if (m_ActiveTour < 0 || m_ActiveTour >= static_cast<int32_t>(m_TourList.size())) return;
    {
      // This lock is taken inside the camera lock. Code that needs both must keep that order to
      // avoid a deadlock.
      CSimpleLockGuard check(m_ScheduleCheckLock);
      // A clock that went back is processed at once.
      if (!m_LastTourCheck.IsZero() && m_LastTourCheck <= now && now < m_LastTourCheck + m_TourCheckInterval) return;
      m_LastTourCheck = now;
    }
    const std::vector<STourPosition>& positions = m_TourList[m_ActiveTour].Positions;
    const int32_t count = static_cast<int32_t>(positions.size());
    // The window runs from the moment the move was ordered to the end of the stay. A move ordered
    // at second 100 that takes 5 seconds and is followed by a stay of 10 keeps the camera until
    // second 115. A time before the window, after a clock change, moves on as well.
    if (!m_TourArrival.IsZero() && m_TourPosition >= 0 && m_TourPosition < count &&
        now >= m_TourArrival - m_TourMoveSpan &&
        now < m_TourArrival + MillisecondSpan(positions[m_TourPosition].StayDuration)) {
      return;
    }
    if (count == 0) return;
    // ChangeTour sets -1, so a tour starts at its first position with no travel time.
    if (m_TourPosition < 0) {
      m_TourMoveSpan = CTimeInterval();
      m_TourPosition = 0;
    } else if (m_TourPosition < count) {
      // The travel time belongs to the position being left, so it must be read before the index
      // advances. The modulo leads from the last position back to the first.
      m_TourMoveSpan = MillisecondSpan(positions[m_TourPosition].MoveDuration);
      m_TourPosition = (m_TourPosition + 1) % count;
    } else {
      // The tour became shorter under the camera.
      m_TourMoveSpan = CTimeInterval();
      m_TourPosition = 0;
    }
    // Target and span are copied while the lock is held, as the list may be replaced once it is
    // released.
    target = positions[m_TourPosition];
    span = m_TourMoveSpan;
    m_TourArrival = now + span;
  }
  // A slow pan/tilt command must not hold the camera lock.
  AbsolutePanTiltZoomInTime(target.PanAngle, target.TiltAngle, target.ViewingAngle,
                            static_cast<int32_t>(span.GetValue() / kTicksPerMillisecond));
}

bool CCamera::ChangeTour(int32_t index) {
  int32_t previous = 0;
  {
    CSimpleLockGuard guard(m_CameraLock);
    // An index of -1 is accepted and means no tour, as ProcessTour returns at once for it.
    if (index < -1 || index >= static_cast<int32_t>(m_TourList.size())) return false;
    previous = m_ActiveTour;
    m_ActiveTour = index;
    // The progress is reset even when the index stays the same, so choosing the active tour again
    // restarts it, without a change event.
    m_TourPosition = -1;
    m_LastTourCheck = CDateTime();
    m_TourArrival = CDateTime();
  }
  if (index != previous) OnPropertyChanged(eDeviceCategoryCamera, kChangeTourEvent, 0, "Change Tour");
  return true;
}

int32_t CCamera::GetActiveTour() {
  CSimpleLockGuard guard(m_CameraLock);
  return m_ActiveTour;
}

void CCamera::SetTourList(const std::vector<STour>& list) {
  {
    CSimpleLockGuard guard(m_CameraLock);
    // An equal list raises no event. A new one leaves the active index alone, which is why
    // ProcessTour checks it against the list each time.
    if (list == m_TourList) return;
    m_TourList = list;
  }
  OnPropertyChanged(eDeviceCategoryCamera, kChangeTourEvent, 0, "Change Tour");
}

std::vector<STour> CCamera::GetTourList() {
  CSimpleLockGuard guard(m_CameraLock);
  return m_TourList;
}

void CCamera::GetTourStatus(SValueRange& status) {
  CSimpleLockGuard guard(m_CameraLock);
  status = m_TourStatus;
}

void CCamera::SetTourStatus(int32_t max) {
  CSimpleLockGuard guard(m_CameraLock);
  m_TourStatus = SValueRange{1, max, 1};
}

void CCamera::SetTourStatusRange(const SValueRange& range) {
  CSimpleLockGuard guard(m_CameraLock);
  // This is the field that GetPanTiltZoomLimit returns. GetTourStatus reads a different one, which
  // SetTourStatus fills.
  m_PanTiltSpeedLimit = range;
}

void CCamera::GetPanTiltZoomLimit(SValueRange& range) {
  CSimpleLockGuard guard(m_CameraLock);
  range = m_PanTiltSpeedLimit;
}

void CCamera::CopyCameraTourInfo(SCameraTourInfo& info) {
  CSimpleLockGuard guard(m_CameraLock);
  info = m_CameraTourInfo;
}

void CCamera::StoreCameraTourInfo(const SCameraTourInfo& info) {
  CSimpleLockGuard guard(m_CameraLock);
  m_CameraTourInfo = info;
}

void CCamera::GetShadowTourInfo(SShadowTourInfo& info) {
  // The shadow tour has its own lock, so these two methods do not wait for the camera lock.
  CSimpleLockGuard guard(m_ShadowTourLock);
  info = m_ShadowTourInfo;
}

void CCamera::SetShadowTourInfo(const SShadowTourInfo& info) {
  CSimpleLockGuard guard(m_ShadowTourLock);
  m_ShadowTourInfo = info;
}
