/*
 * Carries out pan, tilt, zoom, focus, exposure, preset and shadow tour requests by passing them to
 * a library object that the constructor receives and this class does not own. Without that object
 * the movement calls do nothing and the tour calls return false. For a camera mounted at 180
 * degrees, directions and image points are turned round before they are passed on. Preset names
 * are also kept in a local list, which is rebuilt from the library and can be read without asking
 * the camera.
 */
#include "core/library/SwitchingPanTilt.h"

#include <vector>

#include "core/camera/Camera.h"
#include "core/camera/ShadowTourInfo.h"
#include "core/device/ports/Port.h"
#include "core/library/LibraryBinding.h"
#include "plugins/base/LibraryDevice.h"

namespace {

constexpr int32_t kPortTypeTcpIp = 2;
constexpr int32_t kCustomPresetTextId = 13;
// "Presets" holding fewer items is read from the library before it is handed out.
constexpr int32_t kPresetsKept = 16;
constexpr int32_t kPresetListRoom = 256;
constexpr CTimeInterval kIdleTick(0, 0, 0, 0, 2, 0);

// Turns a coordinate round on a scale of 0 to 10000 when the mount angle is exactly 180: 2500
// becomes 7500 and 5000 stays. Other angles leave it alone.
int32_t Mirrored(int32_t coordinate, int32_t mountAngle) { return mountAngle == 180 ? 10000 - coordinate : coordinate; }

SLibDImageArea ImageArea(CSwitchingPanTilt::SSize image) {
  SLibDImageArea area;
  area.width = image.Width;
  area.height = image.Height;
  return area;
}

}  // namespace

CSwitchingPanTilt::CSwitchingPanTilt(bool quiet, CLibraryDevice* library, const char* model)
    : CPanTilt(quiet), m_Library(library) {
  SetName((CStdStr(model != nullptr ? model : "") + " Pan & Tilt").c_str());
  m_Manufacturer.SetValue(CStdStr("Unknown"));
  SetDeviceMode(eDeviceModeCommandOnlyClient);
  // Comes after "Unknown" has been set, so that name remains when the library cannot tell the
  // maker.
  if (m_Library != nullptr) ReadDeviceInfo();
}

// Only the pointer is dropped; the library object is not deleted here.
CSwitchingPanTilt::~CSwitchingPanTilt() { m_Library = nullptr; }

void CSwitchingPanTilt::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  if (m_Port != nullptr && m_Port->GetType() == kPortTypeTcpIp) UnregisterLogCallers(true, true);
}

bool CSwitchingPanTilt::OnIdleCommand(os::CEvent* /*stopEvent*/) {
  const CDateTime now = CDateTime::Now();
  // Within one tick of the last run, only the wait for the remainder is set. A zero time makes the
  // first call run at once. A clock that was set back also counts as due; otherwise the pass would
  // wait until the clock had caught up.
  if (!m_LastIdleTick.IsZero() && now >= m_LastIdleTick && now < m_LastIdleTick + kIdleTick) {
    SetIdleWait(static_cast<int32_t>(((m_LastIdleTick + kIdleTick) - now).GetValue() / 10000));
    return true;
  }
  InquirePosition();
  m_LastIdleTick = now;
  return false;
}

void CSwitchingPanTilt::OnSend(const CCommandBlock& /*command*/) {}

void CSwitchingPanTilt::InquirePosition() {}

void CSwitchingPanTilt::MovePanTilt(int32_t panSpeed, int32_t tiltSpeed, int32_t mountAngle) {
  if (m_Library == nullptr) return;
  // An upside-down camera reverses both axes, so pan 5 and tilt -3 are sent as -5 and 3.
  const int32_t sign = mountAngle == 180 ? -1 : 1;
  m_Library->MovePanTilt(panSpeed * sign, tiltSpeed * sign);
}

void CSwitchingPanTilt::SetPanTiltPosition(int32_t pan, int32_t tilt) {
  if (m_Library != nullptr) m_Library->SetPanTiltPosition(pan, tilt);
}

void CSwitchingPanTilt::ZoomToPoint(int32_t x, int32_t y, SSize image, int32_t mountAngle) {
  if (m_Library == nullptr) return;
  const SLibDImageArea area = ImageArea(image);
  m_Library->ZoomToPoint(Mirrored(x, mountAngle), Mirrored(y, mountAngle), &area);
}

void CSwitchingPanTilt::MoveZoom(int32_t speed) {
  // The library's zoom direction is opposite to the caller's: speed 3 is sent as -3.
  if (m_Library != nullptr) m_Library->MoveZoom(-speed);
}

void CSwitchingPanTilt::SetZoomPosition(int32_t position) {
  if (m_Library != nullptr) m_Library->SetZoomPosition(position);
}

void CSwitchingPanTilt::SetZoomRelative(int32_t step) {
  if (m_Library != nullptr) m_Library->SetZoomRelative(step);
}

void CSwitchingPanTilt::ZoomToArea(int32_t x, int32_t y, SSize area, SSize image, int32_t mountAngle) {
  if (m_Library == nullptr) return;
  const SLibDImageArea imageArea = ImageArea(image);
  // Only the point is mirrored; half a turn does not change the width and height of the area.
  m_Library->ZoomToArea(Mirrored(x, mountAngle), Mirrored(y, mountAngle), area.Width, area.Height, &imageArea);
}

void CSwitchingPanTilt::MoveFocus(int32_t speed, int32_t move) {
  if (m_Library == nullptr) return;
  // With move 1, a focus mode that is on is switched off, in the property and in the library,
  // before the focus moves. Other values of move leave it as it is.
  if (move == 1 && m_FocusMode.GetValue()) {
    m_FocusMode.SetValue(false);
    m_Library->SetFocusMode(false);
  }
  m_Library->MoveFocus(speed);
}

void CSwitchingPanTilt::SetFocusPosition(int32_t position) {
  if (m_Library != nullptr) m_Library->SetFocusPosition(position);
}

void CSwitchingPanTilt::SetExposureValue(int32_t value, int32_t /*ignored*/) {
  if (m_Library != nullptr) m_Library->SetExposureValue(value);
}

void CSwitchingPanTilt::SetExposureLevel(int32_t level) {
  if (m_Library != nullptr) m_Library->SetExposureLevel(level);
}

void CSwitchingPanTilt::SetPreset(int32_t index, const char* name) {
  if (m_Library == nullptr) return;
  SLibDPreset preset;
  preset.index = index;
  preset.name = name != nullptr ? name : "";
  // The local list takes the name only when the library has accepted the preset, so a refusal
  // leaves the old entry.
  if (IsLibraryDone(m_Library->SetPreset(&preset))) m_Presets.SetItem(index, CStdStr(preset.name), kCustomPresetTextId);
}

void CSwitchingPanTilt::ClearPreset(int32_t index) {
  if (m_Library == nullptr) return;
  m_Library->ClearPreset(index);
  // The re-read comes before the entry is blanked: the other way round, a list that still held the
  // old name would bring it back.
  ReadPresetList();
  m_Presets.SetItem(index, CStdStr(), kCustomPresetTextId);
}

void CSwitchingPanTilt::CallSelectedPreset(const char* name) {
  if (m_Library == nullptr) return;
  const CStdStr wanted(name != nullptr ? name : "");
  int32_t position = -1;
  {
    // The lock covers only the search, where the first equal name wins; the library is called
    // after it is released.
    CSimpleLockGuard guard(GetLock());
    for (int32_t item = 0; item < m_Presets.GetItemCount() && position < 0; ++item)
      if (m_Presets.GetItemValue(item) == wanted) position = item;
  }
  m_Library->CallPreset(position);
}

void CSwitchingPanTilt::CallPreset(int32_t index) {
  if (m_Library != nullptr) m_Library->CallPreset(index);
}

IProperty* CSwitchingPanTilt::GetPresets() {
  if (m_Library == nullptr) return nullptr;
  // A list that stays below 16 items is read again on each call.
  if (m_Presets.GetItemCount() < kPresetsKept) ReadPresetList();
  return &m_Presets;
}

void CSwitchingPanTilt::RefreshPresets() {
  if (m_Library == nullptr) return;
  // ArePresetsFetched returns false for as long as the list is being read.
  SetPresetsReady(false);
  ReadPresetList();
  SetPresetsReady(true);
}

bool CSwitchingPanTilt::ArePresetsFetched() { return ArePresetsReady(); }

// Rebuilds the local list: empty items up to the camera's preset number, then the library's names
// at their own indexes. With 16 presets and names for 1 and 5, the other items stay blank. A
// failed read returns before the old items are cleared.
void CSwitchingPanTilt::ReadPresetList() {
  if (m_Library == nullptr) return;
  std::vector<SLibDPreset> list;
  list.reserve(kPresetListRoom);
  if (!IsLibraryDone(m_Library->GetPresetList(&list))) return;
  CCamera* camera = GetCamera();
  const int32_t count = camera != nullptr ? camera->GetPresetNum() : 0;
  {
    // Clearing and refilling share one guard, so CallSelectedPreset cannot search a half-built
    // list.
    CSimpleLockGuard guard(GetLock());
    m_Presets.ClearItems(true);
    while (m_Presets.GetItemCount() < count) m_Presets.AddItem(CStdStr(), kCustomPresetTextId);
    for (const SLibDPreset& entry : list) m_Presets.SetItem(entry.index, CStdStr(entry.name), kCustomPresetTextId);
  }
  m_Library->ReleasePresetList(&list);
}

bool CSwitchingPanTilt::InquireShadowTours(SShadowTourInfo& info) {
  if (m_Library == nullptr) return false;
  SLibDShadowTourList list;
  if (!IsLibraryDone(m_Library->InquireShadowTours(&list))) {
    m_Library->ReleaseShadowTours(&list);
    return false;
  }
  info.SingleSettings.ShadowTourEnable = list.shadowTourOn;
  info.SingleSettings.ResumeTime = list.resumeTime;
  info.SingleSettings.MaxRecordTime = list.maximumRecordingTime;
  // The library's record has no period type: a tour the camera knows keeps its own.
  int32_t number = 1;
  // Tours are renumbered from 1 in the order met, so keys 3 and 7 become 1 and 2.
  for (const auto& [key, tour] : list.tours) {
    SShadowTourEachSettings each;
    each.Enable = tour.on;
    each.RecordedTime = tour.recordedTime;
    info.EachSettings.emplace(number++, each);
  }
  m_Library->ReleaseShadowTours(&list);
  return true;
}

bool CSwitchingPanTilt::SetShadowTour(const SShadowTourInfo& info) {
  CCamera* camera = GetCamera();
  // The settings must cover exactly as many tours as the camera has; a partial set is refused
  // before the library is called.
  if (m_Library == nullptr || camera == nullptr || info.EachSettings.empty() ||
      static_cast<int32_t>(info.EachSettings.size()) != camera->GetShadowTourNum())
    return false;
  SLibDShadowTourSetting setting;
  setting.shadowTourOn = info.SingleSettings.ShadowTourEnable;
  setting.resumeTime = info.SingleSettings.ResumeTime;
  // The recording limit is sent as 0 and the caller's MaxRecordTime is not passed on; of each tour
  // only the switch goes out.
  setting.maximumRecordingTime = 0;
  int32_t number = 1;
  for (const auto& [key, each] : info.EachSettings) {
    SLibDShadowTour tour;
    tour.on = each.Enable;
    setting.tours.emplace(number++, tour);
  }
  return IsLibraryDone(m_Library->SetShadowTour(&setting));
}

// False means either that there is no library object or that the library did not carry out the
// call; the tour methods below work the same way.
bool CSwitchingPanTilt::StartShadowTour(int32_t count) {
  return m_Library != nullptr && IsLibraryDone(m_Library->StartShadowTour(count));
}

bool CSwitchingPanTilt::StopShadowTour() { return m_Library != nullptr && IsLibraryDone(m_Library->StopShadowTour()); }

bool CSwitchingPanTilt::StartShadowTourRecord(int32_t index) {
  return m_Library != nullptr && IsLibraryDone(m_Library->StartShadowTourRecord(index));
}

bool CSwitchingPanTilt::StopShadowTourRecord() {
  return m_Library != nullptr && IsLibraryDone(m_Library->StopShadowTourRecord());
}

bool CSwitchingPanTilt::StartShadowTourPreview(int32_t index) {
  return m_Library != nullptr && IsLibraryDone(m_Library->StartShadowTourPreview(index));
}

bool CSwitchingPanTilt::StopShadowTourPreview() {
  return m_Library != nullptr && IsLibraryDone(m_Library->StopShadowTourPreview());
}

void CSwitchingPanTilt::ReadDeviceInfo() {
  if (m_Library == nullptr) return;
  SLibDDeviceInfo info;
  if (IsLibraryDone(m_Library->GetDeviceInfo(&info))) m_Manufacturer.SetValue(CStdStr(info.maker));
}
