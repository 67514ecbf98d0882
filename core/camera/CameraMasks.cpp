// The camera's privacy masks and its clock synchronisation.

#include <cstring>

#include "core/camera/Camera.h"
#include "core/camera/CameraGeometry.h"
#include "core/device/DeviceCategory.h"
#include "core/media/MaskPolygon.h"

namespace {

// The order fixes the numbers WeekdayNumber returns, 1 for Sun to 7 for Sat, and the spelling has
// to match the end of the formatted time.
constexpr const char* kWeekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// One polygon per mask; a corner that cannot be placed empties its mask's polygon.
void ProjectMasks(CPolygonList& polygons, const std::vector<SPrivacyMask>& masks, const SPictureSize& size,
                  int32_t rotation, const SCameraPosition& position, int32_t hv, int32_t vv) {
  // The result keeps the order and number of the masks, so polygon n belongs to mask n even when
  // it is empty. BuildMaskPolygonsFromList leaves such masks out instead.
  polygons.clear();
  polygons.reserve(masks.size());
  for (const SPrivacyMask& mask : masks) {
    CPolygon& polygon = polygons.emplace_back();
    for (const SPrivacyMask::SAnglePair& corner : mask.Corners) {
      SPolygonPoint point;
      if (!ConvertAnglePairToPoint(corner, point, size, rotation, position, hv, vv)) {
        polygon.clear();
        break;
      }
      polygon.push_back(point);
    }
  }
}

// Added in 64 bits so the sum cannot overflow. 270 and 180 give 90; a negative sum stays negative,
// which the geometry routines accept.
int32_t AddAngles(int32_t mountAngle, int32_t flipAngle) {
  return static_cast<int32_t>((int64_t{mountAngle} + flipAngle) % 360);
}

// The weekday number of the text's last three characters, -1 when they name none.
int32_t WeekdayNumber(const CStdStr& text) {
  // A shorter text would make the subtraction below wrap around.
  if (text.size() < 3) return -1;
  const char* name = text.c_str() + text.size() - 3;
  for (int32_t index = 0; index < 7; ++index) {
    if (std::strcmp(name, kWeekdayNames[index]) == 0) return index + 1;
  }
  return -1;
}

}  // namespace

void CCamera::SetMaskList(const std::vector<SPrivacyMask>& masks) {
  // Copied before the lock is taken and swapped in under it. The guard is destroyed before the
  // copy, so the old list is also freed outside the lock.
  std::vector<SPrivacyMask> copy(masks);
  CSimpleLockGuard guard(m_CameraLock);
  m_MaskList.swap(copy);
}

void CCamera::GetMaskList(std::vector<SPrivacyMask>& masks) {
  CSimpleLockGuard guard(m_CameraLock);
  masks = m_MaskList;
}

void CCamera::GetPolygonList(CPolygonList& polygons, const SPictureSize& size, int32_t mountAngle,
                             const SCameraPosition& position) {
  // Held for the whole projection, because the member list is read in place rather than copied.
  CSimpleLockGuard guard(m_CameraLock);
  ProjectMasks(polygons, m_MaskList, size, AddAngles(mountAngle, GetFlipAngle()), position,
               m_HorizontalViewingAngle, m_VerticalViewingAngle);
}

void CCamera::GetPolygonListPreview(CPolygonList& polygons, const SPictureSize& size, int32_t mountAngle,
                                    const SCameraPosition& position, const std::vector<SPrivacyMask>& masks) {
  const int32_t rotation = AddAngles(mountAngle, GetFlipAngle());
  int32_t hv = 0;
  int32_t vv = 0;
  {
    // Only the two angles: the masks are the caller's.
    CSimpleLockGuard guard(m_CameraLock);
    hv = m_HorizontalViewingAngle;
    vv = m_VerticalViewingAngle;
  }
  ProjectMasks(polygons, masks, size, rotation, position, hv, vv);
}

// Turns the polygons by the camera's flip angle alone; BuildMaskPolygonsForList takes the whole
// angle from its caller instead.
void CCamera::BuildMaskPolygons(std::vector<SMaskPolygon>& polygons, const SPictureSize& size,
                                const SCameraPosition& position) {
  CSimpleLockGuard guard(m_CameraLock);
  BuildMaskPolygonsFromList(polygons, m_MaskList, size, GetFlipAngle(), position, m_HorizontalViewingAngle,
                            m_VerticalViewingAngle);
}

void CCamera::BuildMaskPolygonsForList(std::vector<SMaskPolygon>& polygons, const std::vector<SPrivacyMask>& masks,
                                       const SPictureSize& size, const SCameraPosition& position, int32_t angle) {
  // Guards the two viewing angles; the mask list belongs to the caller, who has to keep it
  // unchanged during the call.
  CSimpleLockGuard guard(m_CameraLock);
  BuildMaskPolygonsFromList(polygons, masks, size, angle, position, m_HorizontalViewingAngle,
                            m_VerticalViewingAngle);
}

// The mount angle is used as given: unlike GetPolygonList, this adds no flip angle, so a caller
// who wants it has to include it.
void CCamera::ConvertPointToAnglePair(SPrivacyMask::SAnglePair& anglePair, const SPolygonPoint& point,
                                      const SPictureSize& size, int32_t mountAngle,
                                      const SCameraPosition& position) {
  int32_t hv = 0;
  int32_t vv = 0;
  {
    CSimpleLockGuard guard(m_CameraLock);
    hv = m_HorizontalViewingAngle;
    vv = m_VerticalViewingAngle;
  }
  ::ConvertPointToAnglePair(anglePair, point, size, mountAngle, position, hv, vv);
}

void CCamera::NotifyTimeSynchronization() { NotifyTimeSynchronization(CDateTime::Now()); }

// Prepares the time text and raises the property change that announces it. Nothing happens without
// the alarm buffer, before the interval has run out or while an image memory association is on.
void CCamera::NotifyTimeSynchronization(const CDateTime& now) {
  if (!m_UseAlarmBuffer.GetValue()) return;
  {
    CSimpleLockGuard guard(m_CameraLock);
    // A zero time means no synchronisation yet and passes at once. A call exactly at the end of
    // the interval still waits.
    if (!m_LastSynchronisation.IsZero() && now <= m_LastSynchronisation + m_SynchronisationInterval) return;
    // The camera's clock is not set while its alarm associations are on.
    for (bool association : m_ImageMemoryAssociations) {
      if (association) return;
    }
    CStdStr text = now.Format("%y%O%D%H%M%S%a");
    // The weekday name is read before it is cut off, then its number takes its place: a text
    // ending in "Mon" ends in 2 instead. An unknown name would give -1.
    const int32_t weekday = WeekdayNumber(text);
    text.resize(text.size() >= 3 ? text.size() - 3 : 0);
    m_SynchronisationText.Format("%s%d", text.c_str(), weekday);
  }
  // Raised without the lock: the camera manager's handler reads the text on this thread.
  OnPropertyChanged(static_cast<uint16_t>(GetCategory()), 42, 0, "Time Synchronization");
  // Locked again only after the handler has returned. The next interval counts from the same time
  // that went into the text, not from the end of the handler.
  CSimpleLockGuard guard(m_CameraLock);
  m_LastSynchronisation = now;
}

// Returns a copy made under the lock, so a later synchronisation does not change the text a caller
// holds.
CStdStr CCamera::GetSynchronisationText() {
  CSimpleLockGuard guard(m_CameraLock);
  return m_SynchronisationText;
}

// The zero time lets the next NotifyTimeSynchronization pass the interval test at once; its other
// conditions still apply.
void CCamera::ResetTimeSynchronization() {
  CSimpleLockGuard guard(m_CameraLock);
  m_LastSynchronisation = CDateTime();
}
