// The camera base: its settings, the device operations it extends and the defaults of a
// camera without protocol. The frame store is in CameraFrames.cpp.

#include "core/camera/Camera.h"

#include "core/camera/CameraIoManager.h"
#include "core/camera/CameraMemoryDownloader.h"
#include "core/camera/MotionDetectionEngine.h"
#include "core/device/DeviceCategory.h"
#include "core/device/RingBuffer.h"
#include "core/device/ports/Port.h"
#include "core/device/ports/SystemAlert.h"
#include "core/media/DecodedFrame.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TextTable.h"

namespace {

// Builds the settings that cameras share, ties the device's opening, closing, renaming and
// failures to alerts, pins and frame indexes, and answers camera operations with fixed results
// until a driver overrides them. The constructor fills the text table and item lists and registers
// a few settings; the rest wait for a driver to register them. A change of "TV Standard" comes in
// through a property event or an XML read, and both paths end in the virtual FillFrameRateList.
// Schedule, capabilities and connect frame index are shared between threads and copied in or out
// under their locks. The camera lock is released before calls into the base class, the ring buffer
// or a driver's override.
struct SText {
  int32_t Id;
  const char* Text;
};

// Captions of the settings, in the order the camera adds them.
constexpr SText kCaptions[] = {
    {2000, "Video Source"},
    {2001, "Default Interval"},
    {2002, "Default Resolution"},
    {2003, "Default Image Quality"},
    {2004, "Default Color Level"},
    {2005, "Interval"},
    {2006, "Resolution"},
    {2007, "Image Quality"},
    {2008, "Color Level"},
    {2009, "Mount Angle"},
    {2010, "User Name"},
    {2011, "Password"},
    {2012, "Binary Mode"},
    {2013, "Stream Mode"},
    {2014, "Old Firmware"},
    {2015, "TV Standard"},
    {2016, "Zoom"},
    {2017, "Focus"},
    {2018, "Focus Mode"},
    {2019, "Bright Mode"},
    {2086, "Bright Exp Mode"},
    {2087, "Bright Blc Mode"},
    {2088, "DayNight Mode"},
    {2020, "Auto PanTilt Speed"},
    {2021, "Freeze During PTZ Movement"},
    {2022, "Protocol"},
    {2023, "Video Codec"},
    {2082, "Schedule Video Codec"},
    {2083, "Alarm Video Codec"},
    {2024, "No Motion Detect During PTZ Movement"},
    {2038, "Alert VIDEO LOSS"},
    {2045, "Camera Platform"},
    {2089, "Control Number"},
    {2090, "Use VMD"},
};

// The texts of the items of "Mount Angle", "Bright Exp Mode", "DayNight Mode" and
// "TV Standard".
constexpr SText kItemTexts[] = {
    {2025, "0 degrees"}, {2026, "90 degrees"}, {2027, "180 degrees"}, {2028, "270 degrees"},
    {2029, "Full auto"}, {2030, "Shutter Priority"}, {2031, "Iris Priority"}, {2032, "Disable"},
    {2033, "Auto"},      {2034, "Day Mode"},         {2035, "Night Mode"},    {2036, "PAL"},
    {2037, "NTSC"},
};

// The position of a text is the level's stored value, 0 for "High" to 3 for "Off". AddLevels
// counts to 4 on its own, so a text added or removed here needs its loop changed as well.
constexpr const char* kLevelTexts[] = {"High", "Middle", "Low", "Off"};

constexpr int32_t kCameraGroup = eDeviceCategoryCamera;
// Shared by the constructor and OnPropertyChanged, so that the item the property is built with and
// the item the event is compared with cannot drift apart.
constexpr int32_t kTvStandardItem = 16;

// A list of four levels whose texts follow the caption id, set to "Middle".
void AddLevels(CTextTable& texts, TListProperty<int32_t>& property, int32_t captionId, const char* caption) {
  // The caption takes captionId and the four level texts take the ids right after it, so each call
  // uses up five ids: 2117 covers 2117 to 2121, and the next list starts at 2122. Another text
  // given an id in that range would collide with a level.
  texts.AddText(captionId, caption);
  for (int32_t level = 0; level < 4; ++level) {
    texts.AddText(captionId + 1 + level, kLevelTexts[level]);
    property.AddItem(level, captionId + 1 + level);
  }
  // Selected after the loop, when the item for value 1 exists. The constructor already gives both
  // level lists the value 1, so value and selected item agree from the start.
  property.InitValue(1);
}

}  // namespace

// Each setting gets its initial value, its group, its item id and the id of its caption. The
// schedule and alarm lists reuse the item ids of their plain counterparts and differ from them by
// caption id: frame-rate item 46 stands for captions 2051, 2052 and 2053. An event that carries
// just group and item therefore does not tell those three apart. C++ initialises members in the
// order the class declares them, whatever the order here, so a new member belongs at the matching
// place in both lists.
CCamera::CCamera(bool quiet)
    : CDevice(quiet),
      m_VideoSource(0, kCameraGroup, 1, 2000, nullptr, 0),
      m_DefaultInterval(0, kCameraGroup, 2, 2001, "%d", 10),
      m_DefaultResolution(0, kCameraGroup, 3, 2002, nullptr, 0),
      m_DefaultImageQuality(50, kCameraGroup, 4, 2003, "%d", 10),
      m_DefaultColorLevel(50, kCameraGroup, 5, 2004, "%d", 10),
      m_Interval(0, kCameraGroup, 6, 2005, "%d", 10),
      m_Resolution(0, kCameraGroup, 7, 2006, nullptr, 0),
      m_ImageQuality(50, kCameraGroup, 8, 2007, "%d", 10),
      m_ColorLevel(50, kCameraGroup, 9, 2008, "%d", 10),
      m_MountAngle(0, kCameraGroup, 10, 2009, nullptr, 0),
      m_UserName(CStdStr(), kCameraGroup, 11, 2010, nullptr, 0),
      m_Password(CStdStr(), kCameraGroup, 12, 2011, nullptr, 0),
      m_BinaryMode(false, kCameraGroup, 13, 2012, "%d", 10),
      m_StreamMode(false, kCameraGroup, 14, 2013, "%d", 10),
      m_OldFirmware(false, kCameraGroup, 15, 2014, "%d", 10),
      m_TvStandard(0, kCameraGroup, kTvStandardItem, 2015, nullptr, 0),
      m_Zoom(0, kCameraGroup, 17, 2016, "%d", 10),
      m_Focus(0, kCameraGroup, 18, 2017, "%d", 10),
      m_FocusMode(true, kCameraGroup, 19, 2018, "%d", 10),
      m_BrightMode(true, kCameraGroup, 20, 2019, "%d", 10),
      m_BrightExpMode(0, kCameraGroup, 50, 2086, nullptr, 0),
      m_BrightBlcMode(false, kCameraGroup, 51, 2087, "%d", 10),
      m_DayNightMode(0, kCameraGroup, 52, 2088, nullptr, 0),
      m_AutoPanTiltSpeed(true, kCameraGroup, 25, 2020, "%d", 10),
      m_FreezeDuringPtzMovement(false, kCameraGroup, 26, 2021, "%d", 10),
      m_Protocol(0, kCameraGroup, 29, 2022, nullptr, 0),
      m_VideoCodec(0, kCameraGroup, 30, 2023, nullptr, 0),
      m_NoMotionDetectDuringPtzMovement(true, kCameraGroup, 31, 2024, "%d", 10),
      m_AlertVideoLoss(false, kCameraGroup, 32, 2038, "%d", 10),
      m_DefaultIntervalSecondary(0, kCameraGroup, 33, 2039, "%d", 10),
      m_DefaultResolutionSecondary(0, kCameraGroup, 34, 2040, nullptr, 0),
      m_DefaultImageQualitySecondary(0, kCameraGroup, 35, 2041, "%d", 10),
      m_IntervalSecondary(0, kCameraGroup, 36, 2042, "%d", 10),
      m_ResolutionSecondary(0, kCameraGroup, 37, 2043, nullptr, 0),
      m_ImageQualitySecondary(0, kCameraGroup, 38, 2044, "%d", 10),
      m_CameraPlatform(-1, 2045, "%d", 10),
      m_DefaultVideoCodec(0, kCameraGroup, 39, 2046, nullptr, 0),
      m_UseAlarmBuffer(false, kCameraGroup, 40, 2047, "%d", 10),
      m_UseMetaData(false, kCameraGroup, 43, 2048, "%d", 10),
      m_DefaultActiveWqzId(0, kCameraGroup, 44, 2049, "%d", 10),
      m_ActiveWqzId(0, kCameraGroup, 45, 2050, "%d", 10),
      m_JpegFrameRateList(0, kCameraGroup, 46, 2051, nullptr, 0),
      m_Mpeg4FrameRateList(0, kCameraGroup, 47, 2056, nullptr, 0),
      m_JpegResolutionList(0, kCameraGroup, 48, 2061, nullptr, 0),
      m_Mpeg4ResolutionList(0, kCameraGroup, 49, 2066, nullptr, 0),
      m_JpegQualityList(0, kCameraGroup, 58, 2071, nullptr, 0),
      m_Mpeg4BitRateList(0, kCameraGroup, 59, 2076, nullptr, 0),
      m_H264ResolutionList(0, kCameraGroup, 64, 2101, nullptr, 0),
      m_H264BitRateList(0, kCameraGroup, 65, 2106, nullptr, 0),
      m_H264FrameRateList(0, kCameraGroup, 66, 2111, nullptr, 0),
      m_ScheduleVideoCodec(0, kCameraGroup, 60, 2082, nullptr, 0),
      m_ScheduleJpegFrameRateList(0, kCameraGroup, 46, 2052, nullptr, 0),
      m_ScheduleMpeg4FrameRateList(0, kCameraGroup, 47, 2057, nullptr, 0),
      m_ScheduleJpegResolutionList(0, kCameraGroup, 48, 2062, nullptr, 0),
      m_ScheduleMpeg4ResolutionList(0, kCameraGroup, 49, 2067, nullptr, 0),
      m_ScheduleJpegQualityList(0, kCameraGroup, 58, 2072, nullptr, 0),
      m_ScheduleMpeg4BitRateList(0, kCameraGroup, 59, 2077, nullptr, 0),
      m_ScheduleH264ResolutionList(0, kCameraGroup, 64, 2102, nullptr, 0),
      m_ScheduleH264BitRateList(0, kCameraGroup, 65, 2107, nullptr, 0),
      m_ScheduleH264FrameRateList(0, kCameraGroup, 66, 2112, nullptr, 0),
      m_AlarmVideoCodec(0, kCameraGroup, 60, 2083, nullptr, 0),
      m_AlarmJpegFrameRateList(0, kCameraGroup, 46, 2053, nullptr, 0),
      m_AlarmMpeg4FrameRateList(0, kCameraGroup, 47, 2058, nullptr, 0),
      m_AlarmJpegResolutionList(0, kCameraGroup, 48, 2063, nullptr, 0),
      m_AlarmMpeg4ResolutionList(0, kCameraGroup, 49, 2068, nullptr, 0),
      m_AlarmJpegQualityList(0, kCameraGroup, 58, 2073, nullptr, 0),
      m_AlarmMpeg4BitRateList(0, kCameraGroup, 59, 2078, nullptr, 0),
      m_AlarmH264ResolutionList(0, kCameraGroup, 64, 2103, nullptr, 0),
      m_AlarmH264BitRateList(0, kCameraGroup, 65, 2108, nullptr, 0),
      m_AlarmH264FrameRateList(0, kCameraGroup, 66, 2113, nullptr, 0),
      m_ControlNumber(0, kCameraGroup, 53, 2089, "%d", 10),
      m_UseVmd(false, kCameraGroup, 54, 2090, "%d", 10),
      m_LastIoBoxId(1, kCameraGroup, 55, 2091, "%d", 10),
      m_EflipMode(false, kCameraGroup, 56, 2092, "%d", 10),
      m_MotionDetectionActiveId(0, kCameraGroup, 57, 2093, "%d", 10),
      m_DrelvanMode(0, kCameraGroup, 61, 2094, "%d", 2),
      m_DrelvanThreshold(0, kCameraGroup, 62, 2095, "%d", 5),
      m_DrelvanHoldTime(0, kCameraGroup, 63, 2096, "%d", 5),
      m_StreamType(0, kCameraGroup, 67, 2116, "%d", 1),
      m_ClarivexMode(1, kCameraGroup, 68, 2117, nullptr, 0),
      m_NexorMode(1, kCameraGroup, 69, 2122, nullptr, 0),
      m_RendilMode(0, kCameraGroup, 72, 2129, "%d", 2),
      m_VidCapSizeHorizontal(0, kCameraGroup, 70, 2127, "%d", 5),
      m_VidCapSizeVertical(0, kCameraGroup, 71, 2128, "%d", 5),
      m_IrIlluminatorMode(0, kCameraGroup, 73, 2130, "%d", 2),
      m_IrIlluminatorMaxStrength(0, kCameraGroup, 74, 2131, nullptr, 0),
      m_ScheduleCheckSpan(0, 0, 0, 0, 1, 0),
      m_SynchronisationInterval(0, 0, 12, 0, 0, 0),
      m_TourCheckInterval(250 * kTicksPerMillisecond),
      m_MotionDetector(CreateMotionDetectionEngine()),
      m_DecodeContext(std::make_unique<SDecodedFrame>()),
      m_AverageFrameInterval(33 * kTicksPerMillisecond),
      m_MeasuringSpan(0, 0, 0, 0, 1, 0) {
  // Half a second during which, at a change of series, the old recorder runs on beside the new
  // one.
  m_RecordingRestartOverlap = CTimeInterval(500 * kTicksPerMillisecond);
  // The simple locks are made ready before the rest of the body registers properties and hooks the
  // camera up to usage tracking, so nothing that follows can meet a lock that is not set up.
  m_ScheduleLock.Initialize();
  m_ShadowTourLock.Initialize();
  m_DetectionResultLock.Initialize();
  m_ScheduleCheckLock.Initialize();
  m_PositionLock.Initialize();
  m_CameraLock.Initialize();

  // Three limits apply together. A stream of about 5.6 Mbit/s fills the 2 MiB in 3 s, so a heavier
  // one reaches the byte limit before the age limit, and readers then have less than 3 s of frames
  // to fall back on.
  m_RingBuffer->SetMaxAge(CTimeInterval(0, 0, 0, 0, 3, 0));
  m_RingBuffer->SetCapacity(kFrameBufferEntries);
  m_RingBuffer->SetMaxBytes(kFrameBufferBytes);
  // From here on readers and recorders open and close the camera by their use of it; the
  // destructor takes this back.
  SetUsageTracked(true);

  CTextTable& texts = *CTextTable::GetInstance();
  m_AlertVideoLoss.SetNotifyDirty(true);
  AddProperty(&m_AlertVideoLoss, true, true, true, true);
  AddProperty(&m_CameraPlatform, false, false, true, true);
  // Captions are added for settings that stay unregistered here too, such as "Video Source"
  // (2000), so that a driver which registers one later finds its text in place.
  for (const SText& caption : kCaptions) texts.AddText(caption.Id, caption.Text);
  AddProperty(&m_UseVmd, true, true, true, true);
  texts.AddText(2091, "Last IoBox Id");
  AddProperty(&m_LastIoBoxId, false, true, true, true);
  texts.AddText(2092, "Eflip Mode");
  AddProperty(&m_EflipMode, true, true, true, true);
  texts.AddText(2093, "MotionDetection Active ID");
  AddProperty(&m_MotionDetectionActiveId, true, true, true, true);

  m_Category.AppendItem(eDeviceCategoryCamera, 503);
  m_Category.InitValue(eDeviceCategoryCamera);
  for (const SText& text : kItemTexts) texts.AddText(text.Id, text.Text);
  // Value and text id both follow from the counter: quarter 3 gives the value 270 and text 2028,
  // "270 degrees". This and the two mode loops below need the ids in kItemTexts to stay
  // consecutive and in this order.
  for (int32_t quarter = 0; quarter < 4; ++quarter) m_MountAngle.AddItem(quarter * 90, 2025 + quarter);
  // Value 0 is PAL, which is also where m_LastTvStandard starts, so a new camera left on PAL
  // causes no refresh in RefreshSettings.
  m_TvStandard.AddItem(0, 2036);
  m_TvStandard.AddItem(1, 2037);
  for (int32_t mode = 0; mode < 3; ++mode) m_BrightExpMode.AddItem(mode, 2029 + mode);
  // The four modes start at text 2032: value 0 is "Disable", 1 "Auto", 2 "Day Mode" and 3 "Night
  // Mode".
  for (int32_t mode = 0; mode < 4; ++mode) m_DayNightMode.AddItem(mode, 2032 + mode);

  texts.AddText(2116, "Stream Type");
  AddProperty(&m_StreamType, true, true, true, true);
  AddLevels(texts, m_ClarivexMode, 2117, "Clarivex Mode");
  AddProperty(&m_ClarivexMode, true, true, true, true);
  AddLevels(texts, m_NexorMode, 2122, "Nexor Mode");
  AddProperty(&m_NexorMode, true, true, true, true);
}

// By now the driver's part of the object is gone, so virtual calls made from here reach the
// versions of this class or its base, never a driver's override. The detector is stopped first
// because it holds a reader of its own on the camera.
CCamera::~CCamera() {
  StopMotionDetectionProcessor();
  // Readers and recorders that go now must not open the camera again.
  SetUsageTracked(false);
  // Item 0 is not the "TV Standard" item, so the event goes through OnPropertyChanged without
  // touching the frame-rate lists.
  OnPropertyChanged(eDeviceCategoryCamera, 0, 0, "Camera Destruction");
}

bool CCamera::IsVideoLossAlertWanted() { return m_AlertVideoLoss.GetValue() && IsVideoLossAlertOn(); }

// The port is looked at after the base has opened the device, and a camera without one simply gets
// no alert.
void CCamera::Open() {
  CDevice::Open();
  if (m_Port == nullptr || !IsVideoLossAlertWanted()) return;
  // The port learns whose alert to raise before it is armed, so a connection lost right after
  // arming is already reported for this camera.
  m_Port->SetSystemAlertDevice(GetDeviceIdNumber(), GetCategory(), GetTypeCode());
  m_Port->SetAlertArmed(true);
}

void CCamera::Close(bool closeChildren, bool graceful) {
  // Whether the alert is wanted is asked afresh and not remembered from Open. If the setting was
  // switched off in between, the pin is left as it is, while the port is still reset below.
  if (IsVideoLossAlertWanted())
    SetSystemAlertPin(MakeErrorCode(1, GetCategory(), GetDeviceIdNumber(), 3, 1), false, kVideoLossPin);
  if (m_Port != nullptr) {
    // The identity is replaced by -1 before CDevice::Close takes the connection down, so that an
    // intended close is not reported as this camera's video loss.
    m_Port->SetSystemAlertDevice(-1, -1, -1);
    m_Port->SetAlertArmed(true);
  }
  CDevice::Close(closeChildren, graceful);
}

// A new name passes through here twice. Renaming "Gate" to "Door" finds a difference, and the
// base's change event calls this method again with "Door"; that inner call finds no difference and
// renames the pin and the folder. The outer call then returns early, so both are renamed once.
void CCamera::SetName(const char* name) {
  // Copied up front because the caller's pointer may belong to the very text that CDevice::SetName
  // replaces, and the name is still needed afterwards.
  const CStdStr newName(name);
  // Has to be compared before the base stores the name; afterwards the two would be equal.
  const bool changed = StringPropertyDiffers(m_Name, newName.c_str());
  CDevice::SetName(name);
  // A new name's change event calls SetName again, which did the rest.
  if (changed) return;
  // The manager gets a function instead of a ready answer, since HasMotionDetectionInfo takes the
  // motion-detection lock, and that lock may be taken inside the manager's device-list lock but
  // not held around it. For the same reason, do not call SetName with the motion-detection lock
  // held.
  if (ICameraIoManager* manager = GetCameraIoManager())
    manager->RenameCameraPin(GetDeviceIdNumber(), newName.c_str(), [this] { return HasMotionDetectionInfo(); });
  // With a device number of 0 the folder is left alone. Otherwise it takes the name as the
  // property now holds it.
  if (m_MemoryDownloader != nullptr && GetDeviceIdNumber() != 0)
    m_MemoryDownloader->SetUpRecordingDirectory(m_Name.GetValue().c_str());
}

bool CCamera::HasMotionDetectionInfo() {
  CReadLockGuard guard(m_MotionDetectionLock);
  return !m_MotionDetectionInfoList.empty();
}

void CCamera::SetMemoryDownloader(std::unique_ptr<ICameraMemoryDownloader> downloader) {
  // A downloader set earlier is destroyed here, so pointers obtained from GetMemoryDownloader
  // before this call become invalid. Passing null leaves the camera without one.
  m_MemoryDownloader = std::move(downloader);
}

void CCamera::ClearLastError() {
  {
    // The inner block ends the camera lock before the base clears its error, so the base's code
    // does not run under it.
    CSimpleLockGuard guard(m_CameraLock);
    // -1 is also what GetCurrentFrameIndex gives when there is no frame, so the index of a stored
    // frame always differs from it.
    m_ConnectFrameIndex = -1;
  }
  CDevice::ClearLastError();
}

// Comparing and storing happen under one hold of the lock, so when two threads notice the same
// change, one gets true and fills the lists and the other gets false. From PAL (0) to NTSC (1),
// the first call stores 1 and returns true; the next finds 1 and returns false.
bool CCamera::RefreshSettings() {
  const int32_t standard = m_TvStandard.GetValue();
  {
    CSimpleLockGuard guard(m_CameraLock);
    if (standard == m_LastTvStandard) return false;
    m_LastTvStandard = standard;
  }
  // Called after the lock is released, since this is a driver's override that may use operations
  // which take the camera lock themselves.
  FillFrameRateList();
  return true;
}

// With "Default Video Codec" 2, a "Video Codec" of 0 gives true and 1 gives false, which means the
// secondary resolution. With 3 it is the other way round for those two values.
bool CCamera::UsesPrimaryResolution() {
  switch (m_DefaultVideoCodec.GetValue()) {
    case 2:
      return m_VideoCodec.GetValue() == 0;
    case 3:
      return m_VideoCodec.GetValue() == 1;
    default:
      return true;
  }
}

void CCamera::OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) {
  CDevice::OnPropertyChanged(groupId, itemId, code, text);
  // The group is tested too, because an item id has meaning only within its group. An event that
  // arrives without a real change costs little: RefreshSettings compares with the last standard
  // and does nothing.
  if (groupId == kCameraGroup && itemId == kTvStandardItem) RefreshSettings();
}

void CCamera::OnThreadStart() {
  // The four working values are overwritten at each start of the thread, so a change made only to
  // "Interval" or its companions lasts until the next start. A lasting change has to go into the
  // defaults.
  m_Interval.SetValue(m_DefaultInterval.GetValue());
  m_Resolution.SetValue(m_DefaultResolution.GetValue());
  m_ImageQuality.SetValue(m_DefaultImageQuality.GetValue());
  m_ColorLevel.SetValue(m_DefaultColorLevel.GetValue());
  // Taken anew at each start, so frames left in the buffer by an earlier run do not count as
  // frames of this one.
  StoreConnectFrameIndex();
}

void CCamera::OnError(const CCommandBlock& command, int32_t kind) {
  // The index is taken after the pause: no frame can come meanwhile, the thread that
  // stores them being the one that waits.
  OnErrorWait(command, kind);
  StoreConnectFrameIndex();
}

void CCamera::StoreConnectFrameIndex() {
  // Read before the lock is taken, because finding the newest frame goes through the ring buffer,
  // which has a lock of its own.
  const int32_t index = GetCurrentFrameIndex();
  CSimpleLockGuard guard(m_CameraLock);
  // If 120 is stored here and the current index is still 120, no frame has come since the start or
  // the failure; a different index means the camera delivers again.
  m_ConnectFrameIndex = index;
}

int32_t CCamera::GetConnectFrameIndex() {
  CSimpleLockGuard guard(m_CameraLock);
  return m_ConnectFrameIndex;
}

void CCamera::XmlExchangeProperties(CStructuredElement& element, bool store) {
  CDevice::XmlExchangeProperties(element, store);
  CSimpleLockGuard guard(m_ScheduleLock);
  // Saving a schedule without items writes nothing, while reading is always attempted. The
  // schedule lock is held throughout, so the serialisation must not call anything that takes
  // another lock.
  if (!store || !m_Schedule.Items.empty()) m_Schedule.SerializeXml(element, store);
}

// Suppose the camera stands on PAL and the stored data says NTSC. The first pass sets the standard
// but meets frame-rate lists built for PAL; the lists are then filled for NTSC and the second pass
// reads the values against them. When the standard does not change, as in saving, one pass is
// enough.
void CCamera::XmlExchangePropertyAttributes(CStructuredElement& element, bool store) {
  const int32_t standard = m_TvStandard.GetValue();
  CDevice::XmlExchangePropertyAttributes(element, store);
  if (m_TvStandard.GetValue() == standard) return;
  // Called directly and not through RefreshSettings, whose answer depends on m_LastTvStandard and
  // may be false if the change event has already been handled.
  FillFrameRateList();
  CDevice::XmlExchangePropertyAttributes(element, store);
}

CCameraSchedule CCamera::GetSchedule() {
  CSimpleLockGuard guard(m_ScheduleLock);
  // The returned copy is made before the guard releases the lock, so it is consistent. Editing it
  // does not change the camera.
  return m_Schedule;
}

void CCamera::SetSchedule(const CCameraSchedule& schedule) {
  CSimpleLockGuard guard(m_ScheduleLock);
  // Replaces the whole schedule. A caller that gets a copy, edits it and sets it back overwrites
  // whatever was changed in between; UpdateSchedule is the way to change a part.
  m_Schedule = schedule;
}

bool CCamera::UpdateSchedule(const std::function<bool(CCameraSchedule&)>& change) {
  CSimpleLockGuard guard(m_ScheduleLock);
  // The function works on the schedule itself, so it must neither call GetSchedule or SetSchedule
  // nor keep the reference after it returns. An empty function object throws here.
  return change(m_Schedule);
}

void CCamera::ResetScheduleCheck() {
  OnPropertySet();
  CSimpleLockGuard guard(m_ScheduleCheckLock);
  // A zero time stands for "never checked", so the one-second spacing does not hold back the next
  // pass.
  m_LastScheduleCheck = CDateTime();
}

bool CCamera::IsRetailIdle() {
  CSimpleLockGuard guard(m_CameraLock);
  const int32_t processing = m_RunningRetailItem.Processing;
  // The item's value counts only while a job runs; what an earlier job left in it is ignored. A
  // running job with Processing 1 still gives true.
  return !(m_RetailRunning && (processing == 0 || processing == 2));
}

// The same table as in UsesPrimaryResolution, written out a second time. A new codec pair has to
// be entered in both, or a pair allowed here could select the wrong resolution there.
bool CCamera::IsCodecPairAllowed() {
  const int32_t codec = m_VideoCodec.GetValue();
  switch (m_DefaultVideoCodec.GetValue()) {
    case 2:
      return codec == 0;
    case 3:
      return codec == 1;
    default:
      return true;
  }
}

// Capabilities.

bool CCamera::HasCapability(uint32_t mask) {
  CSimpleLockGuard guard(m_CameraLock);
  // One common bit is enough: a status of 0x3 and a mask of 0x6 share 0x2, so the answer is true
  // even though 0x4 is missing. A mask of 0 always gives false. The cast keeps the test on plain
  // bits, whatever the sign.
  return (static_cast<uint32_t>(m_Capabilities.Status) & mask) != 0;
}

// Each of these tests takes the camera lock for itself, so two calls in a row may see two
// different records. Code that needs several bits from one moment should copy the record with
// GetCapabilities.
bool CCamera::CanPanTilt() { return HasCapability(eCameraCanPanTilt); }
bool CCamera::CanZoom() { return HasCapability(eCameraCanZoom); }
bool CCamera::CanFocus() { return HasCapability(eCameraCanFocus); }
bool CCamera::CanBright() { return HasCapability(eCameraCanBright); }
bool CCamera::CanDayNight() { return HasCapability(eCameraCanDayNight); }
bool CCamera::CanPreset() { return HasCapability(eCameraCanPreset); }
bool CCamera::CanMetaData() { return HasCapability(eCameraCanMetaData); }
bool CCamera::CanTour() { return HasCapability(eCameraCanTour); }
bool CCamera::CanCameraTour() { return HasCapability(eCameraCanCameraTour); }
bool CCamera::CanDynamicMasking() { return HasCapability(eCameraCanDynamicMasking); }
bool CCamera::GetAudioSupport() { return HasCapability(eCameraAudioSupport); }
bool CCamera::CanEflip() { return HasCapability(eCameraCanEflip); }
bool CCamera::CanDrelvan() { return HasCapability(eCameraCanDrelvan); }
bool CCamera::CanClarivex() { return HasCapability(eCameraCanClarivex); }
bool CCamera::CanNexor() { return HasCapability(eCameraCanNexor); }
bool CCamera::CanShadowTour() { return HasCapability(eCameraCanShadowTour); }
bool CCamera::CanRendil() { return HasCapability(eCameraCanRendil); }
bool CCamera::CanFunction(uint32_t mask) { return HasCapability(mask); }
bool CCamera::HasCapabilityBit18() { return HasCapability(eCameraCapabilityBit18); }

void CCamera::GetCapabilities(SShadowTourStatus& record) {
  CSimpleLockGuard guard(m_CameraLock);
  record = m_Capabilities;
}

void CCamera::SetCapabilities(const SShadowTourStatus& record) {
  CSimpleLockGuard guard(m_CameraLock);
  // The record is replaced as a whole. Reading it, changing one bit and storing it back are
  // separate steps, so a bit set by another thread in between is lost.
  m_Capabilities = record;
}

bool CCamera::GetLargeResolutionFlag() {
  CSimpleLockGuard guard(m_CameraLock);
  return m_LargeResolution;
}

void CCamera::SetLargeResolutionFlag(bool flag) {
  CSimpleLockGuard guard(m_CameraLock);
  m_LargeResolution = flag;
}

// Relaxed order is enough for a flag that stands alone. Seeing it set does not guarantee that
// other data written before it is visible yet.
bool CCamera::GetAuxiliaryFlag() { return m_AuxiliaryFlag.load(std::memory_order_relaxed); }
void CCamera::SetAuxiliaryFlag(bool flag) { m_AuxiliaryFlag.store(flag, std::memory_order_relaxed); }

int32_t CCamera::GetPresetNum() { return m_PresetCount; }
int32_t CCamera::GetShadowTourNum() { return m_ShadowTourCount; }

// The defaults of a camera without protocol.

void CCamera::Authenticate() {}
// The operations without a result do nothing and report nothing, so a caller that must know
// whether the camera can act has to ask the capability tests first.
void CCamera::SetResolutionByType(int32_t type) {}
void CCamera::SetSecondaryResolutionByType(int32_t type) {}
void CCamera::SetAlternateResolutionByType(int32_t type) {}
void CCamera::SetAlternateSecondaryResolutionByType(int32_t type) {}
int32_t CCamera::GetFlipAngle() { return 0; }
void CCamera::SetFlipState(bool flipped) {}
bool CCamera::GetFlipState() { return false; }
bool CCamera::GetMaskWithoutPosition() { return false; }
// False leaves the record as the caller passed it, so it must not be read as the camera's tour.
bool CCamera::RefreshTourInfo(SCameraTourInfo& info) { return false; }
bool CCamera::ApplyTourInfo(const SCameraTourInfo& info) { return false; }
void CCamera::ReadClarivexMode() {}
void CCamera::ReadNexorMode() {}
void CCamera::ReadRendilMode() {}
void CCamera::ReadIrLedMode() {}
bool CCamera::ReadShadowTourState(int32_t& value) { return false; }
bool CCamera::WriteShadowTourState(int32_t value) { return false; }
void CCamera::SendShadowTourInfo() {}
void CCamera::RefreshShadowTourInfo() {}
bool CCamera::StartShadowTour(int32_t number) { return false; }
bool CCamera::StopShadowTour() { return false; }
bool CCamera::StartRecordShadowTour(int32_t number) { return false; }
bool CCamera::StopRecordShadowTour() { return false; }
bool CCamera::StartPreviewShadowTour(int32_t number) { return false; }
bool CCamera::StopPreviewShadowTour() { return false; }
void CCamera::ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t speed) {}
void CCamera::ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t speed) {}
void CCamera::AbsolutePanTilt(int32_t pan, int32_t tilt) {}
void CCamera::AbsolutePanTiltZoom(int32_t pan, int32_t tilt, int32_t zoom, int32_t speed) {}
void CCamera::AbsolutePanTiltZoomInTime(int32_t pan, int32_t tilt, int32_t zoom, int32_t spanMs) {}
void CCamera::DirectPanTilt(int32_t pan, int32_t tilt, int32_t zoom, int32_t speed) {}
void CCamera::ContinuousZoom(int32_t speed) {}
void CCamera::AbsoluteZoom(int32_t position) {}
void CCamera::RelativeZoom(int32_t amount) {}
void CCamera::AreaZoom(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t mode) {}
void CCamera::SetPreset(int32_t index, const char* name) {}
int32_t CCamera::GetFixedPresets() { return 0; }
void CCamera::ContinuousFocus(int32_t direction, int32_t speed) {}
void CCamera::AbsoluteFocus(int32_t position) {}
void CCamera::RelativeFocus(int32_t amount) {}
void CCamera::ContinuousBright(int32_t direction, int32_t speed) {}
void CCamera::AbsoluteBright(int32_t value) {}
void CCamera::ReloadPresetList() {}
void CCamera::ClearPreset(int32_t index) {}
void CCamera::SetPresets(const char* name) {}
void CCamera::CheckPresetIndex(int32_t index) {}
// Callers have to test for null before they use the list.
IProperty* CCamera::GetPresets() { return nullptr; }
void CCamera::RefreshPresets() {}
void CCamera::RequestPanTiltUpdate() {}
void CCamera::SetCameraTours() {}
void CCamera::InquireCameraTours() {}
void CCamera::GetCameraTourInfo() {}
// True because there is nothing to fetch here. A false from this or the next method would keep a
// caller waiting for something that never arrives.
bool CCamera::ArePresetsFetched() { return true; }
bool CCamera::IsPanTiltInfoReady() { return true; }
void CCamera::PollPanTiltViewingAngles(bool on) {}

bool CCamera::GetPanTiltViewingAngles(int32_t& pan, int32_t& tilt, int32_t& viewAngle) {
  pan = 0;
  tilt = 0;
  // In units of 1/10000 degree, 450000 is 45 degrees. The camera's own horizontal angle, 4500 in
  // units of 1/100 degree, is the same width, so the two must not be mixed without converting.
  viewAngle = 450000;
  return true;
}

bool CCamera::RefreshCameraInfo() { return false; }
bool CCamera::IsModelTypeVariant() { return false; }
int32_t CCamera::UpdateCapabilities(int32_t value) { return 0; }

// With the metadata bit set this returns true yet leaves the list as it was passed, and the other
// metadata getters below do the same with their records. A driver that sets the bit must override
// them, or callers take untouched data for an answer.
bool CCamera::GetWqzPackageList(std::vector<SWqzPackage>& list) { return CanMetaData(); }
bool CCamera::SetWqzPackageList(const std::vector<SWqzPackage>& list) { return CanMetaData(); }
bool CCamera::StartMetaMonitoring(int32_t mode) { return CanMetaData(); }
bool CCamera::StopMetaMonitoring() { return CanMetaData(); }
// Goes through the virtual StopMetaMonitoring, so a driver that overrides only the stop has its
// version used for the request too.
bool CCamera::RequestStopMetaMonitoring() { return StopMetaMonitoring(); }
int32_t CCamera::GetMetaMonitoringStatus() { return 0; }
// Package ids start at 0, so -1 cannot be mistaken for one.
int32_t CCamera::GetFirstActiveWqzId() { return -1; }
int32_t CCamera::GetWqzPackageIdByPinNumber(int32_t pinNumber) { return -1; }
bool CCamera::UpdateActiveWqzPackage(bool apply) { return CanMetaData(); }
void CCamera::CheckMetaDataStreaming() {}
bool CCamera::GetWqzPackageInfo(int32_t id, SWqzPackage& package) { return CanMetaData(); }
bool CCamera::GetFilter(int32_t id, int32_t position, SWqzFilter& filter) { return CanMetaData(); }
bool CCamera::GetMaskArea(int32_t id, int32_t position, SWqzMaskArea& mask) { return CanMetaData(); }
bool CCamera::GetComboFilter(int32_t id, SWqzComboFilter& combo) { return CanMetaData(); }
bool CCamera::SetWqzPackageInfo(const SWqzPackage& package) { return CanMetaData(); }
bool CCamera::SetWqzFilter(int32_t id, int32_t position, const SWqzFilter& filter) { return CanMetaData(); }
bool CCamera::SetWqzPackageConfiguration(const SWqzPackage& package) { return CanMetaData(); }
bool CCamera::SetFilterName(int32_t id, int32_t position, const char* name) { return CanMetaData(); }
bool CCamera::SetFilterActive(int32_t id, int32_t position, uint8_t active) { return CanMetaData(); }
bool CCamera::SetFilterEvent(int32_t id, int32_t position, uint16_t event) { return CanMetaData(); }
bool CCamera::SetFilterArea(int32_t id, int32_t position, const int32_t* point) { return CanMetaData(); }
bool CCamera::ClearFilterArea(int32_t id, int32_t position) { return CanMetaData(); }
bool CCamera::SetMaskArea(int32_t id, int32_t position, const int32_t* point) { return CanMetaData(); }
bool CCamera::ClearMaskArea(int32_t id, int32_t position) { return CanMetaData(); }
bool CCamera::SetMaskActive(int32_t id, int32_t position, uint8_t active) { return CanMetaData(); }
bool CCamera::SetFilterMinimumSize(int32_t id, int32_t position, int32_t width, int32_t height) { return CanMetaData(); }
bool CCamera::SetFilterMaximumSize(int32_t id, int32_t position, int32_t width, int32_t height) { return CanMetaData(); }
bool CCamera::SetFilterDvLowerLimit(int32_t id, int32_t position, uint32_t limit) { return CanMetaData(); }
bool CCamera::SetFilterDvUpperLimit(int32_t id, int32_t position, uint32_t limit) { return CanMetaData(); }
bool CCamera::SetFilterDurationTime(int32_t id, int32_t position, int32_t lower, int32_t upper) { return CanMetaData(); }
bool CCamera::SetFilterCapacityLimits(int32_t id, int32_t position, int32_t lower, int32_t upper) {
  return CanMetaData();
}
bool CCamera::SetFilterMovingDirection(int32_t id, int32_t position, uint16_t direction) { return CanMetaData(); }
bool CCamera::SetFilterCollision(int32_t id, int32_t position, uint16_t collision) { return CanMetaData(); }
bool CCamera::ResetFilter(int32_t id, int32_t position, uint16_t event) { return CanMetaData(); }
bool CCamera::UpdateWqzPackagePins(bool create) { return CanMetaData(); }
bool CCamera::ClearFilterObjectCount(bool preview) { return CanMetaData(); }
void CCamera::SetPreviewMode(int32_t mode) {}
int32_t CCamera::GetMetaDataPreviewMode() { return 0; }
bool CCamera::StartMetaDataPreview(int32_t detectionType) { return CanMetaData(); }
bool CCamera::StopMetaDataPreview() { return CanMetaData(); }
bool CCamera::IsMetaDataPreviewRunning() { return false; }
bool CCamera::UpdatePreviewSetting() { return CanMetaData(); }
bool CCamera::PrepareDetectingToPreview(int32_t detectionType) { return CanMetaData(); }
bool CCamera::PrepareDetectingToNormal() { return CanMetaData(); }
bool CCamera::GetPreviewPackageInfo(SWqzPackage& package) { return CanMetaData(); }
int32_t CCamera::GetFreeWqzId() { return -1; }
bool CCamera::SetWqzIdFree(int32_t id, bool free) { return CanMetaData(); }
int64_t CCamera::GetCurrentMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time,
                                    const CDateTime& reference, const CTimeInterval& maxDifference, bool preview) {
  // Neither the sample nor the time is written; callers must check the index before they use them.
  return -1;
}
int64_t CCamera::GetNearestMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time,
                                    const CDateTime& reference, const CTimeInterval& maxDifference, bool preview) {
  return -1;
}

int32_t CCamera::GetGenericCurrentLimitationId(int32_t category, int32_t group) { return -1; }
// Accepts the id without keeping it: GetGenericCurrentLimitationId still answers -1 afterwards.
bool CCamera::SetGenericCurrentLimitationId(int32_t category, int32_t group, int32_t id) { return true; }
void CCamera::GetGenericDescription(CStdStr& text) { text.clear(); }
bool CCamera::IsGenericReady() { return true; }
// Cleared so that text left in the caller's string from an earlier command is not sent by mistake.
void CCamera::SetEflip(CStdStr& command) { command.clear(); }
bool CCamera::QueryStreamSetting() { return false; }
void CCamera::ApplyStreamSettings() {}
void CCamera::SetStreamSetting(int32_t stream, int32_t value) {}
int32_t CCamera::QueryLibraryResolution() { return 0; }
void CCamera::FillResolutionList() {}
// Empty here, so a change of "TV Standard" has a visible effect only in a driver that overrides
// this. Such an override is called from RefreshSettings and from the XML read, possibly twice for
// one change, and therefore has to rebuild its lists and not append to them.
void CCamera::FillFrameRateList() {}
void CCamera::FillQualityList() {}
bool CCamera::Supports704Width() { return false; }
void CCamera::RebuildResolutionLists() {}
void CCamera::ReplaceScheduleResolutions(bool /*has704x576*/, bool /*has704x480*/) {}
