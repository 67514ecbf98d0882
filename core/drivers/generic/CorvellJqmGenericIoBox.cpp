/*
 * Fits a camera I/O box to the abilities a camera reports about itself, and reads its alarm
 * replies accordingly. RequestGenericInfo tries the cached files first; failing that, it asks for
 * model and version, and OnReceived turns a new answer into a request for the description. Cached
 * or received, the text goes through SetGenericParameters: ParseDescription fills the fields under
 * the state lock and returns the follow-up work, which runs once that lock is released. The limits
 * stored on the way later decide which detection kinds and how many windows the alarm replies are
 * read for.
 */
#include "core/drivers/generic/CorvellJqmGenericIoBox.h"

#include <algorithm>
#include <cstdio>

#include "core/device/DeviceCategory.h"
#include "core/drivers/description/GenericDiscovery.h"
#include "core/drivers/generic/GenericDevicePicture.h"
#include "core/managers/GenericDeviceFiles.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TextRoutines.h"

namespace {

// A detection version that reads as three numbers offers the kind only with major number 1;
// any other text offers it.
bool IsOfferedDetectionVersion(const CStdStr& version) {
  // "1.4.0" is offered and "2.0.0" is not. "1.4" yields two numbers and an empty text none, so
  // both fall under the other texts and are offered.
  int major = 0;
  int minor = 0;
  int patch = 0;
  return std::sscanf(version.c_str(), "%d.%d.%d", &major, &minor, &patch) != 3 || major == 1;
}

// The value of a key of a "key=value&..." reply: empty when nothing follows the key, false
// when the key is missing.
bool FindReplyValue(const CStdStr& body, const char* key, CStdStr& value) {
  // The search is case-sensitive and takes the first match. With the body "A=12&B=3" and the key
  // "A=", the value begins at 2 and ends before the '&' at 4, giving "12"; for "B=" no '&'
  // follows, so the rest of the body is taken.
  const size_t at = body.find(key);
  if (at == CStdStr::npos) return false;
  const size_t begin = at + CStdStr(key).size();
  const size_t end = body.find('&', begin);
  value = begin >= body.size() ? CStdStr() : body.substr(begin, end == CStdStr::npos ? CStdStr::npos : end - begin);
  return true;
}

}  // namespace

CCorvellJqmGenericIoBox::CCorvellJqmGenericIoBox(bool quiet, const char* typeName)
    : CCorvellJqmMultiCodecPlatformIoBox(quiet) {
  m_Type.InitValue(eDeviceTypeGenericCamera);
  // A null name is stored as an empty text. LoadCachedDescription refuses an empty name, so such a
  // box starts its discovery with the camera.
  m_TypeName.InitValue(CStdStr(typeName != nullptr ? typeName : ""));
  SetName("Generic Camera IO-Box");
  // Presets, windows and kinds come with the description.
  SetHasPresets(false);
  m_PresetCount = 0;
}

CCorvellJqmGenericIoBox::~CCorvellJqmGenericIoBox() = default;

// Discovery.

bool CCorvellJqmGenericIoBox::RequestModelVersionInquiry() {
  SendGetCommand(kModelVersionInquiryPath, kModelVersionInquiry);
  return true;
}

bool CCorvellJqmGenericIoBox::RequestConfigInfoInquiry() {
  // SetGenericParameters returns at once while description read is set, so without this reset the
  // text being asked for here would be ignored when it arrives.
  SetDescriptionRead(false);
  SendGetCommand(kConfigInfoInquiryPath, kConfigInfoInquiry);
  return true;
}

bool CCorvellJqmGenericIoBox::RequestAppearanceBitmap(int32_t value) {
  if (value != 0) SetBitmapRead(false);
  SendGetCommand(kBitmapInquiryPath, kBitmapInquiry);
  return true;
}

bool CCorvellJqmGenericIoBox::RequestGenericInfo() {
  // True from this method means that discovery is under way, not that it has finished; callers
  // have to watch HasGenericInfo for that.
  if (!LoadCachedDescription()) RequestModelVersionInquiry();
  return true;
}

bool CCorvellJqmGenericIoBox::HasGenericInfo() { return HasDiscoveredAll(); }

int32_t CCorvellJqmGenericIoBox::GetGenericState() { return ReadGenericState(); }

bool CCorvellJqmGenericIoBox::ResetGenericState() {
  ResetDiscovery();
  return true;
}

bool CCorvellJqmGenericIoBox::TakeBitmap(const CDataArray& data) {
  return TakeGenericPicture(*this, data, [this](const CDataArray& picture) {
    // A picture already held stays.
    CSimpleLockGuard guard(m_StateLock);
    if (m_DeviceInfo.Data.IsEmpty()) m_DeviceInfo.Data = picture;
  });
}

// The three discovery replies are told apart by the description their command was queued with, and
// go to CDevice directly, passing over the box's own reply handling. Any other reply takes the
// normal path of the base class at the end.
bool CCorvellJqmGenericIoBox::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  const CStdStr description = command.GetDescription();
  if (description == kModelVersionInquiry) {
    if (!CDevice::OnReceived(reply, command)) return false;
    CStdStr model;
    CStdStr version;
    const EModelVersionReply judged =
        TakeModelVersionReply(reply.Data, m_TypeName, m_FirmwareVersion, IsDescriptionRead(), model, version);
    if (judged == EModelVersionReply::Invalid) return false;
    // The description is requested only for a reply judged New. Other valid replies end the chain
    // here and still count as handled.
    if (judged == EModelVersionReply::New) RequestConfigInfoInquiry();
    return true;
  }
  if (description == kConfigInfoInquiry) {
    if (!CDevice::OnReceived(reply, command)) return false;
    // An empty body is refused before the parse, which would otherwise find no key and no empty
    // value in it and go on to accept it with default settings.
    if (reply.Data.IsEmpty()) {
      SetDescriptionRead(false);
      return false;
    }
    SetGenericParameters(GenericText(reply.Data).c_str(), 1);
    return true;
  }
  if (description == kBitmapInquiry) {
    if (!CDevice::OnReceived(reply, command)) return false;
    return TakeBitmap(reply.Data);
  }
  return CCorvellJqmMultiCodecPlatformIoBox::OnReceived(reply, command);
}

bool CCorvellJqmGenericIoBox::LoadCachedDescription() {
  const CStdStr typeName = m_TypeName.GetValue();
  if (typeName.empty()) return false;
  CDataArray description;
  CDataArray bitmap;
  // Both files are loaded before anything is parsed, so a missing picture file leaves the fields
  // and pins as they were.
  if (!LoadGenericDeviceFiles((typeName + kDescriptionCacheExtension).c_str(), description) ||
      !LoadGenericDeviceFiles((typeName + kBitmapCacheExtension).c_str(), bitmap)) {
    return false;
  }
  CStdStr text;
  CStdStr model;
  CStdStr softwareVersion;
  if (!TakeCachedDescriptionHead(description, m_FirmwareVersion, text, model, softwareVersion)) return false;

  // The 1 lets the parse ask the camera for an announced picture, even though the cached one is
  // taken below.
  SetGenericParameters(text.c_str(), 1);
  // SetGenericParameters returns nothing, so the flag is the way to learn whether the text was
  // accepted.
  if (!IsDescriptionRead()) {
    SetDescriptionRead(false);
    return false;
  }
  CStdStr genericVersion;
  int32_t revision = 0;
  {
    // The two values are copied under the lock and published after it, which keeps the work of
    // SetValue outside the state lock.
    CSimpleLockGuard guard(m_StateLock);
    genericVersion = m_GenericCameraVersion;
    revision = m_Revision;
  }
  m_GenericVersion.SetValue(genericVersion);
  m_ParameterRevision.SetValue(revision);
  // The picture decides the result: if it is not taken, RequestGenericInfo goes on to ask the
  // camera although the cached description was accepted.
  return TakeBitmap(bitmap);
}

// One accepted description is enough: later texts are dropped until something clears description
// read, as RequestConfigInfoInquiry does. A null text is parsed as an empty one.
void CCorvellJqmGenericIoBox::SetGenericParameters(const char* text, int32_t value) {
  if (IsDescriptionRead()) return;
  const SParseResult parse = ParseDescription(CStdStr(text != nullptr ? text : ""), value != 0);
  // Pins, records and requests after the state lock: they take the pin and object-detection
  // locks, and queuing may open the box.
  AddInputPins(parse.Inputs);
  AddOutputPins(parse.Outputs, false);
  // The pin is added only while the box has no library pin, so a second description does not add
  // it twice.
  if (parse.DetectionPin && GetPinsOfType(kLibraryPin).empty()) AddNamedPins(1, "VMD (Camera)");
  if (parse.Rebuild) RebuildPositionRecords();
  if (parse.AskBitmap) RequestAppearanceBitmap(1);
  if (parse.ChangedCapabilities) ApplyChangedCapabilities();
}

CCorvellJqmGenericIoBox::SParseResult CCorvellJqmGenericIoBox::ParseDescription(const CStdStr& text,
                                                                                bool mayAskBitmap) {
  SParseResult parse;
  CSimpleLockGuard guard(m_StateLock);
  const CStdStr lowerText = ToLowerText(text.c_str());
  // The same flag is handed to each read and looked at once, after the base size. When it is set
  // the description is not accepted, though the fields read up to then keep their new values.
  bool emptyValue = false;
  ExtractReplyValue(lowerText, text, "Model=", emptyValue, m_Model);
  // A version that is present but unsupported ends the parse with nothing to follow up. A text
  // without this key carries on.
  if (ExtractReplyValue(lowerText, text, "&GenericCameraVersion=", emptyValue, m_GenericCameraVersion) &&
      !IsSupportedGenericVersion(m_GenericCameraVersion)) {
    return parse;
  }
  // Cleared at once, so that no one finds the discovery complete before the picture is asked.
  if (ReadFlagValue(lowerText, text, "&Bitmap=", emptyValue, m_Bitmap) && m_Bitmap && mayAskBitmap) {
    SetBitmapRead(false);
    parse.AskBitmap = true;
  } else {
    // With no picture to wait for, bitmap read is set at once; otherwise the discovery would never
    // count as complete.
    SetBitmapRead(true);
  }
  int32_t count = 0;
  // A count of 20 is cut to 16. Zero, a negative number or a missing key leaves both the field and
  // the number of pins to add untouched.
  if (ReadNumberValue(lowerText, text, "&SensorInNumber=", emptyValue, count) && count > 0) {
    m_SensorInNumber = std::min(count, kMaximumPins);
    parse.Inputs = m_SensorInNumber;
  }
  ReadListValue(lowerText, text, "&SensorInModeList=", emptyValue, m_SensorInModeList);
  count = 0;
  if (ReadNumberValue(lowerText, text, "&AlarmOutNumber=", emptyValue, count) && count > 0) {
    m_AlarmOutNumber = std::min(count, kMaximumPins);
    parse.Outputs = m_AlarmOutNumber;
  }
  ReadRangeValue(lowerText, text, "&AlarmDurationRange=", emptyValue, m_AlarmDurationRange);
  int32_t kinds = 0;
  if (ExtractReplyValue(lowerText, text, "&MovingObjectDetection=", emptyValue, m_MovingObjectDetection)) {
    // A refused version, such as "2.0.0", ends the whole parse without acceptance rather than just
    // leaving this kind out. A missing key only leaves the bit clear.
    if (!IsOfferedDetectionVersion(m_MovingObjectDetection)) return parse;
    kinds |= kMovingObjects;
  }
  if (ExtractReplyValue(lowerText, text, "&UnattendedObjectDetection=", emptyValue, m_UnattendedObjectDetection)) {
    if (!IsOfferedDetectionVersion(m_UnattendedObjectDetection)) return parse;
    kinds |= kUnattendedObjects;
  }
  parse.DetectionPin = kinds != 0;
  ReadRangeValue(lowerText, text, "&EModStayTimeRange=", emptyValue, m_EModStayTimeRange);
  count = 0;
  if (ReadNumberValue(lowerText, text, "&OdPresetNumber=", emptyValue, count) && count >= 1) {
    count = std::min(count, kMaximumPresets);
    // The comparison must come before the assignment. A text giving 100 presets is cut to 64
    // first, so with 64 already held nothing is rebuilt.
    parse.Rebuild = count != m_OdPresetNumber;
    m_OdPresetNumber = count;
  }
  count = 0;
  if (ReadNumberValue(lowerText, text, "&OdFrameNumber=", emptyValue, count)) {
    // Zero is taken as a real answer here, unlike the pin and preset counts, and 6 becomes 4.
    m_OdFrameNumber = std::clamp(count, 0, 4);
    m_ObjectDetectionFrameCount = m_OdFrameNumber;
  }
  ReadAreaRangeValue(lowerText, text, "&OdWinAreaRange=", emptyValue, m_OdWinAreaRange);
  ReadAreaRangeValue(lowerText, text, "&OdWinAreaAlignment=", emptyValue, m_OdWinAreaAlignment);
  ReadRangeValue(lowerText, text, "&OdThresholdRange=", emptyValue, m_OdThresholdRange);
  ReadAreaRangeValue(lowerText, text, "&OdMinObjectSizeRange=", emptyValue, m_OdMinObjectSizeRange);
  ReadAreaRangeValue(lowerText, text, "&OdMaxObjectSizeRange=", emptyValue, m_OdMaxObjectSizeRange);
  ReadRangeValue(lowerText, text, "&OdCandidateFrameRange=", emptyValue, m_OdCandidateFrameRange);
  ReadRangeValue(lowerText, text, "&ReleaseTimeRange=", emptyValue, m_ReleaseTimeRange);
  ReadSizeValue(lowerText, text, "&OdMinDetectionAreaSize=", emptyValue, m_OdMinDetectionAreaSize);
  SGenericSize baseSize;
  // A missing size, or one with both sides zero, becomes 640 by 480, which gives
  // GetScaledMinObjectSizeRange a scale of 2. A size with just one side zero is kept as read.
  if (!ReadSizeValue(lowerText, text, "&OdBaseSize=", emptyValue, baseSize) ||
      (baseSize.Width == 0 && baseSize.Height == 0)) {
    baseSize = {640, 480};
  }
  m_OdBaseSize = baseSize;
  if (emptyValue) return parse;

  // From here the text counts as accepted, so an empty value met in the Revision read below no
  // longer rejects it.
  SetDescriptionRead(true);
  parse.Accepted = true;
  SDeviceInfo info;
  info.Model = m_TypeName.GetValue();
  info.FirmwareVersion = m_FirmwareVersion.GetValue();
  info.ConfigInfo = text;
  SetDeviceInfo(info);

  // The object size limits join two ranges: the lower end comes from the minimum-size range and
  // the upper end from the maximum-size range. Widths of 10 to 100 and 50 to 600 thus give 10 to
  // 600. Positions and sizes move in steps of 1, while threshold and release time use the step the
  // camera gave.
  SGenericObjectDetectionLimit limit;
  limit.OdStatus = kinds;
  limit.OdPresetNum = m_OdPresetNumber;
  limit.OdFrameNum = m_OdFrameNumber;
  limit.OdWinAreaXPos = {m_OdWinAreaRange.XMinimum, m_OdWinAreaRange.XMaximum, 1};
  limit.OdWinAreaYPos = {m_OdWinAreaRange.YMinimum, m_OdWinAreaRange.YMaximum, 1};
  limit.OdThreshold = {m_OdThresholdRange.Minimum, m_OdThresholdRange.Maximum, m_OdThresholdRange.Step};
  limit.ReleaseTimeRange = {m_ReleaseTimeRange.Minimum, m_ReleaseTimeRange.Maximum, m_ReleaseTimeRange.Step};
  limit.OdObjectSizeWidth = {m_OdMinObjectSizeRange.XMinimum, m_OdMaxObjectSizeRange.XMaximum, 1};
  limit.OdObjectSizeHeight = {m_OdMinObjectSizeRange.YMinimum, m_OdMaxObjectSizeRange.YMaximum, 1};
  limit.OdMinDetectionAreaWidth = m_OdMinDetectionAreaSize.Width;
  limit.OdMinDetectionAreaHeight = m_OdMinDetectionAreaSize.Height;
  // The parse rebuilds the records itself, after the lock.
  CCorvellJqmMultiCodecPlatformIoBox::SetObjectDetectionRecord(limit);

  // The field starts at 0, so a first description with Revision 3 counts as changed and one with
  // Revision 0 as nothing new. A change is confirmed later, in ApplyChangedCapabilities, once the
  // pins and records are in place.
  const int32_t previousRevision = m_Revision;
  ReadNumberValue(lowerText, text, "&Revision=", emptyValue, m_Revision);
  if (m_Revision == previousRevision) {
    ConfirmModel(0);
  } else {
    parse.ChangedCapabilities = true;
  }
  return parse;
}

void CCorvellJqmGenericIoBox::ApplyChangedCapabilities() {
  SGenericObjectDetectionLimit limit;
  GetObjectDetectionRecord(limit);
  // When both kinds are offered the first test wins and the type becomes 0; with neither, it keeps
  // its value.
  if ((limit.OdStatus & kMovingObjects) != 0)
    m_DetectionType.SetValue(0);
  else if ((limit.OdStatus & kUnattendedObjects) != 0)
    m_DetectionType.SetValue(1);
  ConfirmModel(1);
}

bool CCorvellJqmGenericIoBox::GetScaledMinObjectSizeRange(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  CSimpleLockGuard guard(m_StateLock);
  // The division is a whole-number one: a base width of 640 gives 2, 800 also gives 2, and 300
  // gives 0, which is refused below. With a scale of 2 a minimum of 15 comes out as 7.
  const int32_t scale = m_OdBaseSize.Width / 320;
  const SGenericAreaRange& range = m_OdMinObjectSizeRange;
  // A base narrower than 320 has no scale to divide by.
  if (scale <= 0 || range.XMinimum <= 0 || range.YMinimum <= 0 || range.XMaximum <= 0 || range.YMaximum <= 0)
    return false;
  // The fields in the order the text gives them: x minimum, x maximum, y minimum, y maximum.
  x1 = static_cast<int32_t>(static_cast<double>(range.XMinimum) / scale);
  y1 = static_cast<int32_t>(static_cast<double>(range.XMaximum) / scale);
  x2 = static_cast<int32_t>(static_cast<double>(range.YMinimum) / scale);
  y2 = static_cast<int32_t>(static_cast<double>(range.YMaximum) / scale);
  return true;
}

// Object detection: what the description allows.

void CCorvellJqmGenericIoBox::RebuildPositionRecords() {
  // The count is copied and the state lock released before the object-detection lock is taken, so
  // the two are not held together.
  int32_t presets = 0;
  {
    CSimpleLockGuard guard(m_StateLock);
    presets = m_OdPresetNumber;
  }
  {
    CSimpleLockGuard guard(m_ObjectDetectionLock);
    SetHasPresets(presets >= 1);
    m_PresetCount = presets;
    BuildPositionRecords();
  }
  m_StartupPhase.store(0);
}

void CCorvellJqmGenericIoBox::SetObjectDetectionRecord(SGenericObjectDetectionLimit record) {
  CCorvellJqmMultiCodecPlatformIoBox::SetObjectDetectionRecord(record);
  const int32_t presets = std::clamp(record.OdPresetNum, 0, kMaximumPresets);
  bool changed = false;
  {
    CSimpleLockGuard guard(m_StateLock);
    // A stored count of 70 is compared as 64. The rebuild waits until after the block because
    // RebuildPositionRecords takes the state lock itself.
    changed = presets != m_OdPresetNumber;
    m_OdPresetNumber = presets;
    m_OdFrameNumber = std::clamp(record.OdFrameNum, 0, 4);
    // A description without the key left the count as constructed.
    if (m_OdFrameNumber > 0) m_ObjectDetectionFrameCount = m_OdFrameNumber;
  }
  if (changed) RebuildPositionRecords();
}

int32_t CCorvellJqmGenericIoBox::GetDetectionKinds() {
  SGenericObjectDetectionLimit limit;
  GetObjectDetectionRecord(limit);
  return limit.OdStatus;
}

int32_t CCorvellJqmGenericIoBox::GetWindowCount() {
  SGenericObjectDetectionLimit limit;
  GetObjectDetectionRecord(limit);
  // Clamped again on reading, since the base class was given the record with its frame count as it
  // came.
  return std::clamp(limit.OdFrameNum, 0, 4);
}

bool CCorvellJqmGenericIoBox::ReadReplyPreamble(const CStdStr& body) {
  CStdStr value;
  // The time is required only when unattended detection is offered; the position mode is required
  // in every case. Each failure is logged and ends the reading, so a missing time leaves the
  // position mode unchanged.
  if ((GetDetectionKinds() & kUnattendedObjects) != 0) {
    if (!FindReplyValue(body, "DetectionTime=", value)) {
      Log("OnReceived: VMD (Camera) detection time string not found", eLogError);
      return false;
    }
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    if (value.empty()) {
      Log("OnReceived: Not enough VMD (Camera) detection time data", eLogError);
      return false;
    }
    // "013005" reads as 1, 30 and 5 and is stored as 5405 seconds. Digits that are missing leave
    // their part at zero, so "0130" gives 5400.
    std::sscanf(value.c_str(), "%2d%2d%2d", &hours, &minutes, &seconds);
    m_UnattendedDetectionTime.SetValue(hours * 3600 + minutes * 60 + seconds);
  }
  if (!FindReplyValue(body, "PositionMode=", value)) {
    Log("OnReceived: VMD (Camera) position mode string not found", eLogError);
    return false;
  }
  if (value.empty()) {
    Log("OnReceived: Not enough VMD (Camera) position mode data", eLogError);
    return false;
  }
  // The match is exact and case-sensitive; any other text counts as 0.
  m_PositionMode.SetValue(value == "current" ? kCurrentPosition : 0);
  return true;
}

bool CCorvellJqmGenericIoBox::OnChildReceived(CDevice* child, const CCommandBlock& reply,
                                              const CCommandBlock& command) {
  // Replies of other children are reported as handled without being looked at.
  if (child != &m_AlarmData) return true;
  // The length is passed along because the reply data is a counted block, not a zero-terminated
  // text.
  const CStdStr body(reinterpret_cast<const char*>(reply.GetData().GetData()),
                     static_cast<size_t>(reply.GetData().GetLength()));
  // Only the windows the camera has carry values worth comparing.
  return ReadAlarmData(command.GetDescription(), body, CDateTime::Now(), GetWindowCount());
}
