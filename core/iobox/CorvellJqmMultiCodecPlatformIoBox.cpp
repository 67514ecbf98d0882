/*
 * Drives the object detection of a camera family, moving or unattended, alongside the ordinary
 * input and output pins. Settings travel by HTTP commands whose description strings tell
 * OnReceived which reply it holds; an inquiry reply first fills the position records, and only
 * then are property changes sent. Each record keeps a pending and a committed half, so edits can
 * be kept or taken back. A child device, m_AlarmData, reads the camera's detection stream and
 * turns its blocks into the state of the library pin. m_ObjectDetectionLock guards the records,
 * m_ControlLock the hold and restart flags of the stream.
 */
#include "core/iobox/CorvellJqmMultiCodecPlatformIoBox.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/device/DeviceCategory.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextTable.h"

namespace {

// These texts are not only for logs: a command goes out with one as its description, and
// OnReceived and OnError compare against the same constant to know what was answered or what
// failed.
constexpr const char* kObjectDetectionInquiry = "Object Detection Inquiry";
constexpr const char* kAlarmDataOn = "AlarmDataOn";
constexpr const char* kAlarmDataOff = "AlarmDataOff";
constexpr const char* kRequestStart = "/command/objectdetection.cgi?";

// The text form in which a record stores an area; AreaNumbers reads it back. {3, 3, 637, 477}
// becomes "3,3,637,477".
CStdStr RectangleText(const TRectangle<int32_t>& area) {
  CStdStr text;
  text.Format("%d,%d,%d,%d", area.left, area.top, area.right, area.bottom);
  return text;
}

// The value of a key in a "key=value&..." body; false when the key is missing (empty set
// true) or nothing follows it.
bool FindValue(const CStdStr& body, const CStdStr& key, CStdStr& value, bool& missing) {
  // The key must come with its "=", or a longer key could match first: "Od01Win1=" does not hit
  // "Od01Win1Area=". In "Od01Win1=on&Od01Win1Mode=det" it yields "on", cut at the "&"; the last
  // pair of the body has no "&" and runs to the end.
  const size_t at = body.find(key);
  missing = at == CStdStr::npos;
  if (missing) return false;
  const size_t begin = at + key.size();
  if (begin >= body.size()) return false;
  const size_t end = body.find('&', begin);
  value = body.substr(begin, end == CStdStr::npos ? CStdStr::npos : end - begin);
  return !value.empty();
}

// DetectionTime and ReleaseTime of an unattended-detection time in seconds.
CStdStr DetectionTimeText(int32_t seconds) {
  // The release time is the next whole minute after the detection time, so it is later for every
  // non-negative input. 40 seconds give 40 / 60 + 1 = 1 minute,
  // "DetectionTime=000040&ReleaseTime=000100"; 3600 seconds give 61 minutes, "010000" and
  // "010100".
  const int32_t release = seconds / 60 + 1;
  CStdStr text;
  text.Format("DetectionTime=%02d%02d%02d&ReleaseTime=%02d%02d00", seconds / 3600, seconds / 60 % 60, seconds % 60,
              release / 60, release % 60);
  return text;
}

// The four numbers of an area text cut at its commas; missing parts read as 0.
void AreaNumbers(const CStdStr& text, int32_t (&values)[4]) {
  const char* at = text.c_str();
  // After the last comma the pointer moves to the terminating zero, where strtol finds no digits
  // and returns 0. "10,20" therefore gives 10, 20, 0, 0, and an empty text four zeros.
  for (int32_t& value : values) {
    value = static_cast<int32_t>(std::strtol(at, nullptr, 10));
    const char* comma = std::strchr(at, ',');
    at = comma != nullptr ? comma + 1 : at + std::strlen(at);
  }
}

// A record as it stands before the camera has answered an inquiry. Both halves of every field get
// the same value, so a new record has no pending difference; only the first window is switched on.
SPositionParameter DefaultRecord() {
  SPositionParameter record;
  record.DetectionType = {0, 0};
  const char* areas[4] = {"3,3,637,477", "100,1,200,100", "1,100,100,200", "100,100,200,200"};
  SPositionParameter::SWindow* windows[4] = {&record.Win1, &record.Win2, &record.Win3, &record.Win4};
  for (int32_t w = 0; w < 4; ++w) {
    windows[w]->Enable = {w == 0 ? 1 : 0, w == 0 ? 1 : 0};
    windows[w]->Mode = {1, 1};
    windows[w]->Area = {CStdStr(areas[w]), CStdStr(areas[w])};
  }
  record.Threshold = {30, 30};
  record.MinObjectWidth = {8, 8};
  record.MinObjectHeight = {8, 8};
  record.MaxObjectWidth = {639, 639};
  record.MaxObjectHeight = {479, 479};
  return record;
}

// The window is a zero-based index from 0 to 3 and is not checked here. The camera's keys count
// from one, so callers write w + 1 into them.
SPositionParameter::SWindow& WindowOf(SPositionParameter& record, int32_t window) {
  SPositionParameter::SWindow* windows[4] = {&record.Win1, &record.Win2, &record.Win3, &record.Win4};
  return *windows[window];
}

// The settings of a record the camera has (the threshold of moving detection, the windows
// given) take the other half.
void CopyHalf(SPositionParameter& record, size_t from, size_t to, int32_t kinds, int32_t windows) {
  // Used in both directions: CommitAllParameters copies pending over committed,
  // SetAllInitialParameters copies committed back over pending. The caller holds
  // m_ObjectDetectionLock.
  record.DetectionType[to] = record.DetectionType[from];
  for (int32_t w = 0; w < windows; ++w) {
    SPositionParameter::SWindow& window = WindowOf(record, w);
    window.Enable[to] = window.Enable[from];
    window.Mode[to] = window.Mode[from];
    window.Area[to] = window.Area[from];
  }
  if ((kinds & CCorvellJqmMultiCodecPlatformIoBox::kMovingObjects) != 0) record.Threshold[to] = record.Threshold[from];
  record.MinObjectWidth[to] = record.MinObjectWidth[from];
  record.MinObjectHeight[to] = record.MinObjectHeight[from];
  record.MaxObjectWidth[to] = record.MaxObjectWidth[from];
  record.MaxObjectHeight[to] = record.MaxObjectHeight[from];
}

}  // namespace

CCorvellJqmMultiCodecPlatformIoBox::CCorvellJqmMultiCodecPlatformIoBox(bool quiet)
    : CCorvellJqmWithAudioOutputIoBox(quiet), m_AlarmData(quiet) {
  SetName("JQM MultiCodecPlatform IO-Box");
  m_Manufacturer.InitValue(CStdStr("Corvell Corporation"));
  SetReceiveBufferSize(1024);
  CTextTable& texts = *CTextTable::GetInstance();
  const char* captions[] = {"PositionMode",    "DetectionPosition", "DetectionType",   "MinObjectWidth",
                            "MinObjectHeight", "MaxObjectWidth",    "MaxObjectHeight", "UnattendedDetectionTime"};
  // The text numbers follow from the place in the list: "PositionMode" becomes 3028 and
  // "UnattendedDetectionTime" 3035. A caption inserted in the middle would shift all those after
  // it, and the loop bound of 8 has to match the list.
  for (int32_t at = 0; at < 8; ++at) texts.AddText(3028 + at, captions[at]);

  AddProperty(&m_UserName, false, true, true, true);
  AddProperty(&m_Password, false, true, true, true);
  struct SInteger {
    TProperty<int32_t>* Property;
    int32_t Value;
  };
  // Start values of the properties the user sees. They are held apart from the position records,
  // which DefaultRecord fills, so a changed default has to be looked at in both places.
  const SInteger integers[] = {{&m_PositionMode, 99},         {&m_DetectionPosition, 99}, {&m_DetectionType, 0},
                               {&m_UnattendedDetectionTime, 40}, {&m_Threshold, 30},       {&m_Area1Enable, 1},
                               {&m_Area1Active, 1},          {&m_Area2Enable, 0},         {&m_Area2Active, 1},
                               {&m_Area3Enable, 0},          {&m_Area3Active, 1},         {&m_Area4Enable, 0},
                               {&m_Area4Active, 1},          {&m_MinObjectWidth, 8},      {&m_MinObjectHeight, 8},
                               {&m_MaxObjectWidth, 639},     {&m_MaxObjectHeight, 479},   {&m_AlarmStreamType, 0}};
  for (const SInteger& integer : integers) {
    AddProperty(integer.Property, true, true, true, true);
    integer.Property->InitValue(integer.Value);
    integer.Property->SetReadingCountdown(1);
  }
  struct SArea {
    TRectangleProperty<int32_t>* Property;
    TRectangle<int32_t> Value;
  };
  const SArea areas[] = {{&m_DetectionArea1, {3, 3, 637, 477}},
                         {&m_DetectionArea2, {1, 200, 100, 300}},
                         {&m_DetectionArea3, {200, 1, 300, 100}},
                         {&m_DetectionArea4, {200, 200, 300, 300}}};
  for (const SArea& area : areas) {
    AddProperty(area.Property, true, true, true, true);
    area.Property->InitValue(area.Value);
    area.Property->SetReadingCountdown(1);
  }
  m_UserName.SetValue(CStdStr("pelor"));
  m_Password.SetValue(CStdStr("pelor"));

  m_AlarmData.SetParent(this);
  m_AlarmData.SetName("VMD (Camera)");
  AddChildDevice(&m_AlarmData);
  // The number of windows ReadAlarmData requires in every block; a block lacking one of them is
  // refused as a whole.
  m_ObjectDetectionFrameCount = 4;

  m_Dialect = MakerDialect("/command/main.cgi?Trigger=%s%s", m_InputKeyFormat, m_OutputKeyFormat);
  // Created here, not in Create, because RestartUnattendedObjectDetection uses the messenger while
  // the box has no device number yet.
  m_Messenger.Create(nullptr, nullptr, nullptr);
}

CCorvellJqmMultiCodecPlatformIoBox::~CCorvellJqmMultiCodecPlatformIoBox() {
  // The stream device calls back into this object, so it is closed while all members still exist
  // and only then taken out of the child list.
  m_AlarmData.Close(true, false);
  RemoveChildDevice(&m_AlarmData);
  if (m_Messenger.IsRunning()) m_Messenger.Close(true, false);
}

void CCorvellJqmMultiCodecPlatformIoBox::Create(CPort* port, CPacketiser* packetiser,
                                                CFlowController* flowController) {
  CreateCameraTransport(port, packetiser, flowController);
  // A second Create starts over from the defaults rather than doubling the records.
  BuildPositionRecords();
}

void CCorvellJqmMultiCodecPlatformIoBox::BuildPositionRecords() {
  CSimpleLockGuard guard(m_ObjectDetectionLock);
  // With presets there is one record for each plus a last one for the current position: 4 presets
  // give 5 records, 0 to 3 for the presets and 4 for the current position. Without presets the
  // single record is the current position. RecordIndexOf and all loops over m_Positions rely on
  // the current one being last.
  m_Positions.assign(m_HasPresets ? m_PresetCount + 1 : 1, DefaultRecord());
}

// Asks for the camera's settings only in startup phase 0 and with a device number. The reply moves
// the phase on in OnReceived, which ends the asking until SetPin puts the phase back to 0. The
// answer is true even when nothing was sent.
bool CCorvellJqmMultiCodecPlatformIoBox::SendInquiry(int32_t) {
  if (m_StartupPhase.load() == 0 && GetDeviceIdNumber() > 0)
    SendGetCommand("/command/inquiry.cgi?inq=objectdetection", kObjectDetectionInquiry);
  return true;
}

void CCorvellJqmMultiCodecPlatformIoBox::OnError(const CCommandBlock& command, int32_t kind) {
  CIoBox::OnError(command, kind);
  const CStdStr description = command.GetDescription();
  // A failed stream switch is only noted here. The next reply that reaches OnReceived, whatever it
  // belongs to, triggers the new attempt.
  if (description == kAlarmDataOn || description == kAlarmDataOff) m_ResendSettings.store(true);
}

void CCorvellJqmMultiCodecPlatformIoBox::ResendAlarmDataSwitch() {
  // Taking and clearing the flag in one step gives one new attempt for each noted failure; if that
  // fails too, OnError sets the flag again. What is sent follows the pin as it is now, not the
  // command that failed, so a pin switched over in the meantime is not undone.
  if (!m_ResendSettings.exchange(false)) return;
  const std::vector<CIoPin> pins = GetPinsOfType(kLibraryPin);
  if (pins.empty()) return;
  if (pins.front().Enable)
    SendGetCommand("/command/system.cgi?AlarmData=on", kAlarmDataOn);
  else
    SendGetCommand("/command/system.cgi?AlarmData=off", kAlarmDataOff);
}

void CCorvellJqmMultiCodecPlatformIoBox::SetAlarmStreamHold(bool hold) {
  CSimpleLockGuard guard(m_ControlLock);
  // While the hold is set, OnChildIdleCommand asks for no stream. SendPropertyRequest sets it with
  // a change of the detection kind, and WakeAlarmData lifts it.
  m_StreamHold = hold;
}

void CCorvellJqmMultiCodecPlatformIoBox::RequestAlarmStreamRestart() {
  CSimpleLockGuard guard(m_ControlLock);
  // Only a mark: ReadAlarmData acts on it with the next block, dropping the block and closing the
  // socket, after which an idle pass of the child opens the stream anew.
  m_StreamRestart = true;
}

void CCorvellJqmMultiCodecPlatformIoBox::WakeAlarmData() {
  // The hold is lifted before the child is notified, so that an idle pass which follows finds the
  // stream free.
  SetAlarmStreamHold(false);
  m_AlarmData.OnPropertySet();
}

bool CCorvellJqmMultiCodecPlatformIoBox::IsDetectionPinEnabled() {
  const std::vector<CIoPin> pins = GetPinsOfType(kLibraryPin);
  // A box without a library pin counts as enabled; only a pin that exists and is switched off
  // holds the settings back.
  return pins.empty() || pins.front().Enable;
}

bool CCorvellJqmMultiCodecPlatformIoBox::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  CDevice::OnReceived(reply, command);
  ResendAlarmDataSwitch();
  const CStdStr description = command.GetDescription();
  if (description == kAlarmDataOn) {
    // The stream is opened only once the camera has accepted the switch. Both switch replies
    // return before the phase logic below, so they neither need a finished startup nor move it on.
    if (!m_AlarmData.IsRunning()) {
      if (!m_AlarmData.IsCreated()) m_AlarmData.Create(nullptr, nullptr, nullptr);
      m_AlarmData.Open();
    }
    return true;
  }
  if (description == kAlarmDataOff) {
    if (m_AlarmData.IsRunning()) m_AlarmData.Close(true, false);
    return true;
  }
  const int32_t phase = m_StartupPhase.load();
  // The phase is read once into a local copy. The inquiry reply that takes the box from 0 to 1 can
  // therefore not also take it from 1 to 2 in the same call; that needs a later reply. In phase 0
  // every reply but the inquiry's is passed over, pin states included.
  if (phase == 0) {
    if (description != kObjectDetectionInquiry) return true;
    m_StartupPhase.store(1);
    // With the pin enabled, the settings this camera has are marked as pending, so that they go
    // out with the following property requests. The kinds and the window count decide which ones:
    // a camera without moving detection, for example, gets no threshold. The phase is already 1
    // here, since SendPropertyRequest refuses to work in phase 0.
    if (IsDetectionPinEnabled()) {
      const int32_t kinds = GetDetectionKinds();
      std::vector<IProperty*> marked;
      if (m_HasPresets) marked.push_back(&m_PositionMode);
      if ((kinds & kMovingObjects) != 0) marked.push_back(&m_Threshold);
      if ((kinds & kUnattendedObjects) != 0) marked.push_back(&m_UnattendedDetectionTime);
      marked.push_back(&m_DetectionType);
      const std::vector<IProperty*> windows = WindowProperties();
      for (size_t at = 0; at < windows.size(); ++at) marked.push_back(windows[at]);
      for (IProperty* property : {&m_MinObjectWidth, &m_MinObjectHeight, &m_MaxObjectWidth, &m_MaxObjectHeight})
        marked.push_back(property);
      for (IProperty* property : marked) property->SetRequestPending(true);
    }
  } else if (phase == 1) {
    // The first reply after the inquiry's completes the startup and lets the stream begin.
    m_StartupPhase.store(2);
    WakeAlarmData();
  }
  if (description == "IO Sense") {
    ApplySenseReply(m_Dialect, reply.GetData());
    return true;
  }
  if (description == kObjectDetectionInquiry) return ParseObjectDetectionReply(CIoBox::BodyText(reply.GetData()));
  // SendPropertyRequest collects the names of the settings it carries in the description. Finding
  // "DetectionType" there means the camera has answered the change of kind, so the hold set for
  // that change can go.
  if (description.find("DetectionType") != CStdStr::npos) WakeAlarmData();
  return true;
}

bool CCorvellJqmMultiCodecPlatformIoBox::ParseObjectDetectionReply(const CStdStr& body) {
  struct SKey {
    const char* Key;  // after "Od%02d"
    const char* What;
  };
  if (!ReadReplyPreamble(body)) return false;
  const int32_t kinds = GetDetectionKinds();
  const int32_t windows = GetWindowCount();
  // Held over the whole reply, so no reader sees records of which only some are updated. A key
  // that is missing or empty ends the reading with false; what was stored up to there stays.
  CSimpleLockGuard guard(m_ObjectDetectionLock);
  const int32_t count = static_cast<int32_t>(m_Positions.size());
  for (int32_t index = 0; index < count; ++index) {
    // Presets use their index as the number in the key, the last record uses kCurrentPosition.
    // Index 3 of 5 records reads "Od03Mode=", "Od03MinObjectSize=" and so on.
    const int32_t number = index == count - 1 ? kCurrentPosition : index;
    SPositionParameter& record = m_Positions[index];
    // Looks up one key; logs and answers false when it stops the reading.
    auto read = [&](const char* suffix, const char* what, CStdStr& value, bool twoSpaces = false) {
      CStdStr key;
      key.Format("Od%02d%s", number, suffix);
      bool missing = false;
      if (FindValue(body, key, value, missing)) return true;
      CStdStr line;
      if (missing)
        line.Format("OnReceived: VMD (Camera) %d %s string not found", number, what);
      else
        line.Format(twoSpaces ? "OnReceived: Not enough VMD (Camera)  %d %s data"
                              : "OnReceived: Not enough VMD (Camera) %d %s data",
                    number, what);
      Log(line.c_str(), eLogError);
      return false;
    };
    CStdStr value;
    if (!read("Mode=", "detection type", value, true)) return false;
    // What the camera reports is taken as both pending and committed, here and for the fields
    // below. "mod" is moving detection, 0; any other text counts as unattended, 1.
    record.DetectionType.fill(value == "mod" ? 0 : 1);
    if ((kinds & kMovingObjects) != 0) {
      if (!read("ThresholdR=", "threshold", value)) return false;
      record.Threshold.fill(static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10)));
    }
    int32_t width = 0;
    int32_t height = 0;
    if (!read("MinObjectSize=", "min object size", value)) return false;
    // Sizes that are not two numbers leave the record as it was.
    if (std::sscanf(value.c_str(), "%d,%d", &width, &height) == 2) {
      record.MinObjectWidth.fill(std::min(width, 638));
      record.MinObjectHeight.fill(std::min(height, 478));
    }
    if (!read("MaxObjectSize=", "max object size", value)) return false;
    if (std::sscanf(value.c_str(), "%d,%d", &width, &height) == 2) {
      // The largest size is kept between 9 and 639 by 9 and 479: "800,5" is stored as 639 and 9.
      // The smallest size above is only capped, at 638 by 478, one below the upper limits here.
      record.MaxObjectWidth.fill(std::clamp(width, 9, 639));
      record.MaxObjectHeight.fill(std::clamp(height, 9, 479));
    }
    TRectangleProperty<int32_t>* areas[4] = {&m_DetectionArea1, &m_DetectionArea2, &m_DetectionArea3,
                                             &m_DetectionArea4};
    for (int32_t w = 0; w < windows; ++w) {
      SPositionParameter::SWindow& window = WindowOf(record, w);
      CStdStr suffix;
      CStdStr what;
      suffix.Format("Win%d=", w + 1);
      what.Format("area%d on/off", w + 1);
      if (!read(suffix.c_str(), what.c_str(), value)) return false;
      window.Enable.fill(value == "off" ? 0 : 1);
      suffix.Format("Win%dArea=", w + 1);
      what.Format("area%d", w + 1);
      if (!read(suffix.c_str(), what.c_str(), value)) return false;
      // The area stays text as the camera sent it; nothing checks it until AreaNumbers cuts it up
      // for SetAllInitialParameters.
      window.Area.fill(value);
      // OnReceived may have marked this area as pending for the very reply being read. The mark is
      // taken back once the camera's own area is known, so the next request leaves it out.
      areas[w]->SetRequestPending(false);
      suffix.Format("Win%dMode=", w + 1);
      what.Format("area%d active/inactive", w + 1);
      if (!read(suffix.c_str(), what.c_str(), value)) return false;
      window.Mode.fill(value == "det" ? 1 : 0);
    }
  }
  return true;
}

// Translates a position number into an index of m_Positions. Without presets every number means
// record 0; with presets kCurrentPosition means the last record, and a number outside the presets
// gives -1, which callers must test before indexing.
int32_t CCorvellJqmMultiCodecPlatformIoBox::RecordIndexOf(int32_t position) const {
  if (!m_HasPresets) return 0;
  if (position == kCurrentPosition) return m_PresetCount;
  if (position >= 0 && position < m_PresetCount) return position;
  return -1;
}

// The index only decides whether the property is one of those served here. The call then gathers
// every pending setting, whichever property asked, and sends them in groups: position, kind, time
// and threshold first, then one request for each window, then the object sizes. Values go into the
// pending half of the record of the selected position.
bool CCorvellJqmMultiCodecPlatformIoBox::SendPropertyRequest(int32_t index) {
  if (m_StartupPhase.load() == 0 || GetDeviceIdNumber() <= 0) return false;
  IProperty* property = GetProperty(index);
  TRectangleProperty<int32_t>* areas[4] = {&m_DetectionArea1, &m_DetectionArea2, &m_DetectionArea3,
                                           &m_DetectionArea4};
  TProperty<int32_t>* enables[4] = {&m_Area1Enable, &m_Area2Enable, &m_Area3Enable, &m_Area4Enable};
  TProperty<int32_t>* actives[4] = {&m_Area1Active, &m_Area2Active, &m_Area3Active, &m_Area4Active};
  const std::vector<IProperty*> served = {
      &m_PositionMode,   &m_DetectionPosition, &m_DetectionType,  &m_UnattendedDetectionTime,
      &m_Threshold,      &m_MinObjectWidth,    &m_MinObjectHeight, &m_MaxObjectWidth,
      &m_MaxObjectHeight, enables[0], enables[1], enables[2], enables[3], actives[0], actives[1], actives[2],
      actives[3], areas[0], areas[1], areas[2], areas[3]};
  if (property == nullptr || std::find(served.begin(), served.end(), property) == served.end()) return false;

  CStdStr request;
  CStdStr description;
  // The first parameter of a group brings the path with its "?", later ones an "&". With position
  // 99, kind 0 and threshold 30 pending, the first group reads
  // "/command/objectdetection.cgi?Od99Mode=mod&Od99ThresholdR=30&Od99ThresholdG=30&Od99ThresholdB=30".
  // The names added to the description are what OnReceived searches later.
  auto add = [&](const CStdStr& parameter, const char* name) {
    request += request.empty() ? kRequestStart : "&";
    request += parameter;
    description += name;
  };
  auto flush = [&]() {
    // An empty group sends nothing. Both texts are cleared after each group, so that the next one
    // starts with the path again.
    if (!request.empty() && !description.empty()) SendGetCommand(request.c_str(), (description + " Request").c_str());
    request.clear();
    description.clear();
  };
  CStdStr parameter;

  const int32_t kinds = GetDetectionKinds();
  const int32_t windows = GetWindowCount();
  // Held to the end: the position's record is changed and the presets may be rebuilt.
  CSimpleLockGuard guard(m_ObjectDetectionLock);
  // Group 1: the position, the detection kind, its time and the threshold.
  if (m_HasPresets && m_PositionMode.IsRequestPending()) {
    m_PositionMode.ConfirmRequest();
    const bool current = m_PositionMode.GetValue() != 0;
    // Switching to the current position also moves the selected position there, or the settings
    // below would be numbered and stored for a preset.
    if (current && m_DetectionPosition.GetValue() != kCurrentPosition) m_DetectionPosition.SetValue(kCurrentPosition);
    add(current ? "PositionMode=current" : "PositionMode=preset", "PositionChange");
  }
  // Read only after the mode has been handled, because that step may just have changed the
  // position.
  const int32_t number = m_DetectionPosition.GetValue();
  const int32_t record = RecordIndexOf(number);
  if (record < 0) {
    // Nothing to send or store for a position the camera does not have.
    CStdStr line;
    line.Format("SendPropertyRequest: DetectionPosition %d names no position", number);
    Log(line.c_str(), eLogError);
    flush();
    return false;
  }
  SPositionParameter& positions = m_Positions[static_cast<size_t>(record)];
  if (m_DetectionType.IsRequestPending()) {
    m_DetectionType.ConfirmRequest();
    const int32_t value = m_DetectionType.GetValue();
    // Nothing of this call goes out, and the position keeps the kind it had.
    if (!IsDetectionKindOffered(value, kinds, "SendPropertyRequest")) return false;
    parameter.Format("Od%02dMode=%s", number, value != 0 ? "uod" : "mod");
    add(parameter, "DetectionType, ");
    // Only the pending half changes, here and in the steps below. The committed half keeps the old
    // value until CommitAllParameters, so SetAllInitialParameters can still bring it back.
    positions.DetectionType[kPending] = value;
    // The stream's path and description depend on the detection kind. The running stream is
    // therefore marked for closing, and no new one may be asked for until the camera's reply to
    // this request lifts the hold.
    SetAlarmStreamHold(true);
    RequestAlarmStreamRestart();
  }
  if ((kinds & kUnattendedObjects) != 0 && m_UnattendedDetectionTime.IsRequestPending()) {
    m_UnattendedDetectionTime.ConfirmRequest();
    add(DetectionTimeText(m_UnattendedDetectionTime.GetValue()), "UnattendedDetectionTime, ");
  }
  if ((kinds & kMovingObjects) != 0 && m_Threshold.IsRequestPending()) {
    m_Threshold.ConfirmRequest();
    const int32_t value = m_Threshold.GetValue();
    // One threshold serves all three colour channels. The inquiry reply is read through the red
    // one alone, which is enough as long as the three are sent equal.
    parameter.Format("Od%02dThresholdR=%d&Od%02dThresholdG=%d&Od%02dThresholdB=%d", number, value, number, value,
                     number, value);
    add(parameter, "Threshold, ");
    positions.Threshold[kPending] = value;
  }
  flush();

  // Groups 2 to 5: one per window.
  for (int32_t w = 0; w < windows; ++w) {
    SPositionParameter::SWindow& window = WindowOf(positions, w);
    CStdStr name;
    // A switch of the window: its parameter, its name in the description, its record field.
    auto sendSwitch = [&](TProperty<int32_t>& property, const char* key, const char* on, const char* off,
                          const char* nameFormat, int32_t& field) {
      if (!property.IsRequestPending()) return;
      property.ConfirmRequest();
      const int32_t value = property.GetValue();
      // The key part tells the two switches apart: for the first window at position 99, an empty
      // key gives "Od99Win1=on" and "Mode" gives "Od99Win1Mode=det".
      parameter.Format("Od%02dWin%d%s=%s", number, w + 1, key, value != 0 ? on : off);
      name.Format(nameFormat, w + 1);
      add(parameter, name.c_str());
      field = value;
    };
    sendSwitch(*enables[w], "", "on", "off", "Area%dEnable, ", window.Enable[kPending]);
    sendSwitch(*actives[w], "Mode", "det", "mask", "Area%dActive, ", window.Mode[kPending]);
    if (areas[w]->IsRequestPending()) {
      areas[w]->ConfirmRequest();
      const TRectangle<int32_t> area = areas[w]->GetValue();
      // Coordinates go out as at least 1: an area of 0,0,100,100 is sent as 1,1,100,100.
      parameter.Format("Od%02dWin%dArea=%d,%d,%d,%d", number, w + 1, std::max(area.left, 1), std::max(area.top, 1),
                       std::max(area.right, 1), std::max(area.bottom, 1));
      name.Format("DetectionArea%d, ", w + 1);
      add(parameter, name.c_str());
      window.Area[kPending] = RectangleText(area);
    }
    flush();
  }

  // Group 6: the object sizes, width and height always together.
  auto sendSize = [&](TProperty<int32_t>& widthProperty, TProperty<int32_t>& heightProperty, const char* key,
                      const char* name, int32_t& widthField, int32_t& heightField) {
    // The camera takes a size as one pair, so a change of either side sends both. If only the
    // width was set to 20 and the height is still 8, the parameter reads "MinObjectSize=20,8".
    if (!widthProperty.IsRequestPending() && !heightProperty.IsRequestPending()) return;
    widthProperty.ConfirmRequest();
    heightProperty.ConfirmRequest();
    widthField = widthProperty.GetValue();
    heightField = heightProperty.GetValue();
    parameter.Format("Od%02d%s=%d,%d", number, key, widthField, heightField);
    add(parameter, name);
  };
  sendSize(m_MinObjectWidth, m_MinObjectHeight, "MinObjectSize", "MinSize, ", positions.MinObjectWidth[kPending],
           positions.MinObjectHeight[kPending]);
  sendSize(m_MaxObjectWidth, m_MaxObjectHeight, "MaxObjectSize", "MaxSize, ", positions.MaxObjectWidth[kPending],
           positions.MaxObjectHeight[kPending]);
  if (request.empty()) return false;
  if (!IsDetectionPinEnabled()) return false;
  flush();
  return true;
}

bool CCorvellJqmMultiCodecPlatformIoBox::FlushPropertyRequests() {
  // Any served property would do, since the request carries everything pending; the position mode
  // merely stands in as the one that asks.
  return SendPropertyRequest(FindPropertyIndex(&m_PositionMode));
}

// Takes back uncommitted edits: the committed half of every record goes to the camera in one POST
// and is then copied over the pending half. It also refreshes the properties on display. Unlike
// SendPropertyRequest it covers all positions, not just the selected one.
bool CCorvellJqmMultiCodecPlatformIoBox::SetAllInitialParameters() {
  const int32_t kinds = GetDetectionKinds();
  const int32_t windows = GetWindowCount();
  CStdStr body;
  auto append = [&body](const CStdStr& parameter) {
    if (!body.empty()) body += "&";
    body += parameter;
  };
  {
    CSimpleLockGuard guard(m_ObjectDetectionLock);
    if (m_HasPresets) {
      for (TProperty<int32_t>* property : {&m_DetectionPosition, &m_PositionMode}) {
        property->DecreaseReading();
        property->SetValue(property->GetValue());
      }
      append(m_PositionMode.GetValue() == kCurrentPosition ? "PositionMode=current" : "PositionMode=preset");
    }
    if ((kinds & kUnattendedObjects) != 0) {
      m_UnattendedDetectionTime.DecreaseReading();
      append(DetectionTimeText(m_UnattendedDetectionTime.GetValue()));
    }
    const int32_t count = static_cast<int32_t>(m_Positions.size());
    CStdStr parameter;
    for (int32_t index = 0; index < count; ++index) {
      const int32_t n = index == count - 1 ? kCurrentPosition : index;
      SPositionParameter& record = m_Positions[index];
      const int32_t mode = record.DetectionType[kCommitted];
      // One record with a kind this camera does not offer ends the call before the POST, so the
      // camera never gets part of the list.
      if (!IsDetectionKindOffered(mode, kinds, "SetAllInitialParameters")) return false;
      parameter.Format("Od%02dMode=%s", n, mode == 1 ? "uod" : "mod");
      append(parameter);
      if ((kinds & kMovingObjects) != 0) {
        const int32_t threshold = record.Threshold[kCommitted];
        parameter.Format("Od%02dThresholdR=%d&Od%02dThresholdG=%d&Od%02dThresholdB=%d", n, threshold, n, threshold,
                         n, threshold);
        append(parameter);
      }
      for (int32_t w = 0; w < windows; ++w) {
        const SPositionParameter::SWindow& window = WindowOf(record, w);
        parameter.Format("Od%02dWin%d=%s", n, w + 1, window.Enable[kCommitted] != 0 ? "on" : "off");
        append(parameter);
        parameter.Format("Od%02dWin%dMode=%s", n, w + 1, window.Mode[kCommitted] != 0 ? "det" : "mask");
        append(parameter);
        int32_t area[4];
        // The stored text is cut into numbers and written out again, so the camera always receives
        // four of them: "10,20" is sent as "10,20,0,0".
        AreaNumbers(window.Area[kCommitted], area);
        parameter.Format("Od%02dWin%dArea=%d,%d,%d,%d", n, w + 1, area[0], area[1], area[2], area[3]);
        append(parameter);
      }
      parameter.Format("Od%02dMinObjectSize=%d,%d", n, record.MinObjectWidth[kCommitted],
                       record.MinObjectHeight[kCommitted]);
      append(parameter);
      parameter.Format("Od%02dMaxObjectSize=%d,%d", n, record.MaxObjectWidth[kCommitted],
                       record.MaxObjectHeight[kCommitted]);
      append(parameter);
      CopyHalf(record, kCommitted, kPending, kinds, windows);
    }
    SendPostCommand("/command/objectdetection.cgi", body.c_str(), "Cancel Parameter Changes");
  }
  std::vector<IProperty*> refreshed = {&m_DetectionType};
  if ((kinds & kMovingObjects) != 0) refreshed.push_back(&m_Threshold);
  const std::vector<IProperty*> windowProperties = WindowProperties();
  refreshed.insert(refreshed.end(), windowProperties.begin(), windowProperties.end());
  for (IProperty* property : {&m_MinObjectWidth, &m_MinObjectHeight, &m_MaxObjectWidth, &m_MaxObjectHeight})
    refreshed.push_back(property);
  for (IProperty* property : refreshed) {
    property->DecreaseReading();
    property->SetValueFromText(property->GetValueText().c_str());
    property->SetDirty(true);
  }
  return true;
}

// Makes the edits permanent on the box's side without sending anything: the requests of the listed
// properties are removed and each record's pending half becomes its committed one. From then on
// SetAllInitialParameters returns to these values.
void CCorvellJqmMultiCodecPlatformIoBox::CommitAllParameters() {
  const int32_t kinds = GetDetectionKinds();
  const int32_t windows = GetWindowCount();
  std::vector<IProperty*> taken = {&m_PositionMode, &m_DetectionPosition, &m_DetectionType};
  if ((kinds & kMovingObjects) != 0) taken.push_back(&m_Threshold);
  if ((kinds & kUnattendedObjects) != 0) taken.push_back(&m_UnattendedDetectionTime);
  const std::vector<IProperty*> windowProperties = WindowProperties();
  taken.insert(taken.end(), windowProperties.begin(), windowProperties.end());
  for (IProperty* property :
       {&m_MinObjectWidth, &m_MinObjectHeight, &m_MaxObjectWidth, &m_MaxObjectHeight, &m_AlarmStreamType})
    taken.push_back(property);
  for (IProperty* property : taken) property->RemoveRequest();
  CSimpleLockGuard guard(m_ObjectDetectionLock);
  for (SPositionParameter& record : m_Positions) CopyHalf(record, kPending, kCommitted, kinds, windows);
}

// The properties of the windows this camera has, for each window in the order enable, active,
// area; two windows give six entries. OnReceived, SetAllInitialParameters and CommitAllParameters
// all take their list from here, so they agree on which windows count.
std::vector<IProperty*> CCorvellJqmMultiCodecPlatformIoBox::WindowProperties() {
  IProperty* const all[4][3] = {{&m_Area1Enable, &m_Area1Active, &m_DetectionArea1},
                                {&m_Area2Enable, &m_Area2Active, &m_DetectionArea2},
                                {&m_Area3Enable, &m_Area3Active, &m_DetectionArea3},
                                {&m_Area4Enable, &m_Area4Active, &m_DetectionArea4}};
  std::vector<IProperty*> properties;
  // The table has four rows, so the window count is forced into 0 to 4 before it is used as an
  // index.
  const int32_t windows = std::clamp(GetWindowCount(), 0, 4);
  for (int32_t w = 0; w < windows; ++w) properties.insert(properties.end(), all[w], all[w] + 3);
  return properties;
}

bool CCorvellJqmMultiCodecPlatformIoBox::IsDetectionKindOffered(int32_t mode, int32_t kinds, const char* operation) {
  // Kind 0 needs the moving bit in kinds, kind 1 the unattended bit. Any other value is refused
  // whatever the bits say, and is logged as unattended. The operation only names the caller in the
  // log line.
  if ((mode == 0 && (kinds & kMovingObjects) != 0) || (mode == 1 && (kinds & kUnattendedObjects) != 0)) return true;
  CStdStr line;
  line.Format("%s: Can't support %s object detection.", operation, mode == 0 ? "moving" : "unattended");
  Log(line.c_str(), eLogError);
  return false;
}

bool CCorvellJqmMultiCodecPlatformIoBox::RestartUnattendedObjectDetection() {
  constexpr const char* kPath = "/command/objectdetection.cgi?ResetBackGround=on";
  constexpr const char* kDescription = "Restart Unattended Object Detection";
  if (GetDeviceIdNumber() >= 1) {
    SendGetCommand(kPath, kDescription);
    return true;
  }
  // Not registered yet: the box's own worker is not running, the messenger carries it.
  m_Messenger.SetCredentials(m_UserName.GetValue().c_str(), m_Password.GetValue().c_str());
  // The messenger talks to the same camera through its own port, so server and proxy are copied on
  // each call and follow later changes of the box's port. If either port is not a TCP/IP port,
  // nothing is copied and the request uses the messenger's port as it is.
  if (auto* port = dynamic_cast<CTcpIpPort*>(m_Port)) {
    if (auto* own = dynamic_cast<CTcpIpPort*>(m_Messenger.GetPort())) {
      own->SetServerName(port->GetServerName().c_str());
      own->SetServerPort(port->GetServerPort());
      own->SetUseProxy(port->GetUseProxy());
      own->SetProxyServerName(port->GetProxyServerName().c_str());
      own->SetProxyPort(port->GetProxyPort());
    }
  }
  m_Messenger.FetchPage(kPath, CDataArray(), kDescription);
  return true;
}

std::vector<SPositionParameter> CCorvellJqmMultiCodecPlatformIoBox::GetPositionParameterList() {
  CSimpleLockGuard guard(m_ObjectDetectionLock);
  // Returns a copy made under the lock, so the caller can read it freely; changing it does not
  // change the box.
  return m_Positions;
}

// Writes one half of a record as attributes or reads it back. It takes no lock itself; the caller
// has to hold m_ObjectDetectionLock, since the fields point straight into the record.
void CCorvellJqmMultiCodecPlatformIoBox::SerializePositionRecord(SPositionParameter& record,
                                                                 CStructuredElement& element, bool write,
                                                                 bool committed) {
  const size_t half = committed ? kCommitted : kPending;
  struct SField {
    const char* Name;
    int32_t* Integer;
    CStdStr* Text;
  };
  // One table serves both directions, so an attribute added here is written and read alike. All
  // four windows are listed even for a camera with fewer, which keeps the stored form the same for
  // every model.
  std::vector<SField> fields = {{"DetectionType", &record.DetectionType[half], nullptr}};
  for (int32_t w = 0; w < 4; ++w) {
    SPositionParameter::SWindow& window = WindowOf(record, w);
    static const char* const kNames[4][3] = {{"Area1Enable", "Area1Active", "DetectionArea1"},
                                             {"Area2Enable", "Area2Active", "DetectionArea2"},
                                             {"Area3Enable", "Area3Active", "DetectionArea3"},
                                             {"Area4Enable", "Area4Active", "DetectionArea4"}};
    fields.push_back({kNames[w][0], &window.Enable[half], nullptr});
    fields.push_back({kNames[w][1], &window.Mode[half], nullptr});
    fields.push_back({kNames[w][2], nullptr, &window.Area[half]});
  }
  fields.push_back({"OdThreshold", &record.Threshold[half], nullptr});
  fields.push_back({"MinObjectWidth", &record.MinObjectWidth[half], nullptr});
  fields.push_back({"MinObjectHeight", &record.MinObjectHeight[half], nullptr});
  fields.push_back({"MaxObjectWidth", &record.MaxObjectWidth[half], nullptr});
  fields.push_back({"MaxObjectHeight", &record.MaxObjectHeight[half], nullptr});
  for (const SField& field : fields) {
    if (write) {
      if (field.Integer != nullptr)
        element.AddAttribute(field.Name, *field.Integer);
      else
        element.AddAttribute(field.Name, field.Text->c_str());
      continue;
    }
    // Reading ends at the first attribute that is missing or not a number. Fields before it
    // already have their new values, those after it keep the old ones, and the caller is not told.
    const CStdStr text = element.GetAttribute(field.Name);
    if (field.Integer != nullptr) {
      int32_t value = 0;
      if (std::sscanf(text.c_str(), "%d", &value) != 1) return;
      *field.Integer = value;
    } else {
      if (text.empty()) return;
      *field.Text = text;
    }
  }
}

// Stores the records as child elements named "Preset0", "Preset1" and so on, with the last one
// named "Current", or reads them back. Three records give "Preset0", "Preset1" and "Current". The
// committed flag chooses the half and is passed on to each record.
void CCorvellJqmMultiCodecPlatformIoBox::SerializePositionList(CStructuredElement& element, bool write,
                                                               bool committed) {
  CSimpleLockGuard guard(m_ObjectDetectionLock);
  const int32_t count = static_cast<int32_t>(m_Positions.size());
  CStdStr name;
  if (write) {
    for (int32_t index = 0; index < count; ++index) {
      if (index == count - 1)
        name = "Current";
      else
        name.Format("Preset%d", index);
      CStructuredElement child(name.c_str());
      SerializePositionRecord(m_Positions[index], child, true, committed);
      element.AddChild(child);
    }
    return;
  }
  const int32_t children = element.GetChildCount();
  for (int32_t c = 0; c < children; ++c) {
    // Elements beyond the box's records have nowhere to go.
    if (c >= count) break;
    if (c == children - 1)
      name = "Current";
    else
      name.Format("Preset%d", c);
    CStructuredElement* child = element.GetChild(c);
    if (child == nullptr) {
      Log("SerializePositionList: Error retrieving position element", eLogError);
      continue;
    }
    // Children are matched by place and the name has to confirm it. A child that does not fit is
    // logged and left out, while the ones after it are still read.
    if (child->GetName() != name) {
      Log("SerializePositionList: Incorrect pin element found", eLogError);
      continue;
    }
    SerializePositionRecord(m_Positions[c], *child, false, committed);
  }
}

void CCorvellJqmMultiCodecPlatformIoBox::XmlExchangePropertyAttributes(CStructuredElement& element, bool store) {
  const CStdStr name = m_DetectionPosition.GetName();
  // Pending settings belong to the position selected now, because SendPropertyRequest numbers them
  // by m_DetectionPosition. They have to go out before the exchange below can bring in another
  // position, or they would be sent and stored under the new number.
  if (element.FindAttribute(name.c_str()) != nullptr &&
      element.GetAttribute(name.c_str()) != m_DetectionPosition.GetValueText())
    FlushPropertyRequests();
  CIoBox::XmlExchangePropertyAttributes(element, store);
}

// The pins' side: inputs, outputs and the alarm-data switch.

bool CCorvellJqmMultiCodecPlatformIoBox::OnIdleCommand(os::CEvent* stopEvent) {
  // The base class has its turn first, but its answer is not used; the result comes from
  // RunIdlePass alone, which takes the time as a parameter.
  CCorvellJqmWithAudioOutputIoBox::OnIdleCommand(stopEvent);
  return RunIdlePass(CDateTime::Now());
}

bool CCorvellJqmMultiCodecPlatformIoBox::RunIdlePass(CDateTime now) {
  // Until the inquiry reply has arrived, neither outputs nor inputs are served. Moving the last
  // poll time along makes the poll interval count from the end of this wait.
  if (m_StartupPhase.load() == 0 || GetDeviceIdNumber() <= 0) {
    m_LastPollTime = now;
    SetIdleWait(m_PollInterval.GetValue());
    return false;
  }
  const std::vector<CIoPin> detection = GetPinsOfType(kLibraryPin);
  for (const CIoPin& pin : detection) {
    // Brings the stream back when the pin is enabled but the stream device is not running, for
    // instance after it was closed.
    if (!pin.Enable || m_AlarmData.IsRunning()) continue;
    {
      CSimpleLockGuard guard(m_ControlLock);
      // A hold left over from before would keep the new stream from ever being asked for. The
      // restart mark makes ReadAlarmData drop the first block, reset the pin and connect again.
      m_StreamHold = false;
      m_StreamRestart = true;
    }
    if (!m_AlarmData.IsCreated()) m_AlarmData.Create(nullptr, nullptr, nullptr);
    m_AlarmData.Open();
  }
  // Outputs go before polling: when the output step reports true the pass ends, and the input poll
  // waits for a later one.
  if (RunOutputStep(m_Dialect, now)) return false;
  return RunPollStep(m_Dialect, now, m_LastPollTime, true);
}

bool CCorvellJqmMultiCodecPlatformIoBox::SetPin(const CIoPin& pin) {
  // Only the library pin of a box with a device number needs the handling below; everything else
  // is left to the base class.
  if (pin.Type != kLibraryPin || GetDeviceIdNumber() <= 0) return CCorvellJqmWithAudioOutputIoBox::SetPin(pin);
  bool wasEnabled = false;
  {
    CSimpleLockGuard guard(m_PinLock);
    // The state before this change must be found before the base class handles the pin. A list of
    // previous pins, if there is one, takes precedence over the present pins. Without a library
    // pin in the chosen list the pin counts as having been disabled.
    const std::vector<CIoPin>& from = m_PreviousPins.empty() ? m_Pins : m_PreviousPins;
    for (const CIoPin& kept : from) {
      if (kept.Type == kLibraryPin) {
        wasEnabled = kept.Enable;
        break;
      }
    }
    // The remembered entry has served its purpose; if it stayed, the next call would compare
    // against an outdated state.
    std::erase_if(m_PreviousPins, [&](const CIoPin& kept) {
      return kept.Type == pin.Type && kept.PinNumber == pin.PinNumber;
    });
  }
  if (!wasEnabled && pin.Enable) {
    ExcludeRecorderDetectionFor(*this);
    // Enabling starts the startup over: SendInquiry asks only in phase 0, and the settings are
    // marked as pending again when its reply comes.
    m_StartupPhase.store(0);
  }
  const bool result = CCorvellJqmWithAudioOutputIoBox::SetPin(pin);
  if (wasEnabled && pin.Enable) {
    auto* port = dynamic_cast<CTcpIpPort*>(m_AlarmData.GetPort());
    // An enabled pin that stays enabled needs no switch command. A stream already connected is
    // restarted, so that it begins again under the changed pin settings.
    if (m_AlarmData.IsRunning() && port != nullptr && port->IsConnected()) RequestAlarmStreamRestart();
    return result;
  }
  // Only the change of state is sent here. The stream device itself is opened or closed in
  // OnReceived, once the camera has answered.
  if (wasEnabled && !pin.Enable)
    SendGetCommand("/command/system.cgi?AlarmData=off", kAlarmDataOff);
  else if (!wasEnabled && pin.Enable)
    SendGetCommand("/command/system.cgi?AlarmData=on", kAlarmDataOn);
  else
    return result;
  if (!IsRunning()) Open();
  return result;
}

void CCorvellJqmMultiCodecPlatformIoBox::OnChildCreated(CDevice* child) {
  if (child == &m_AlarmData && TuneRawDataChild(m_AlarmData)) m_AlarmData.SetReceiveBufferSize(1024);
}

// The alarm-data stream.

bool CCorvellJqmMultiCodecPlatformIoBox::OnChildIdleCommand(CDevice* child, os::CEvent*) {
  // Asks for the detection stream whenever the child is idle. It returns false on every path, and
  // does nothing for another child, during a hold or without a TCP/IP port.
  if (child != &m_AlarmData) return false;
  {
    CSimpleLockGuard guard(m_ControlLock);
    if (m_StreamHold) return false;
  }
  auto* port = dynamic_cast<CTcpIpPort*>(m_AlarmData.GetPort());
  if (port == nullptr || port->GetType() != ePortTypeTcpIp) return false;
  // On a standing connection the description of the running stream is used again, because
  // ReadAlarmData chooses how to read a block by it. Path and description are worked out anew only
  // after the connection was closed, which is why a change of kind needs a restart.
  if (port->IsConnected()) {
    SendChildGetCommand(m_AlarmData, "", m_StreamDescription.c_str());
    return false;
  }
  for (size_t count = GetPinsOfType(kLibraryPin).size(); count > 0; --count) m_AlarmStreamType.ConfirmRequest();
  const bool unattended = m_DetectionType.GetValue() != 0;
  const char* path = nullptr;
  // Stream type 0 follows the alarms, with one path for both kinds; any other value reads raw
  // levels, with a path for each kind. The descriptions are compared word for word in
  // ReadAlarmData, and OnChildSend looks for "RawData" and "Alarm" in them, so they must be
  // changed together.
  if (m_AlarmStreamType.GetValue() == 0) {
    path = "/command/alarmdata.cgi?interval=7";
    m_StreamDescription = unattended ? "Unattended Object Detection Alarm" : "Moving Object Detection Alarm";
  } else {
    path = unattended ? "/uddata.cgi" : "/mddata.cgi";
    m_StreamDescription = unattended ? "Unattended Object Detection RawData" : "Moving Object Detection RawData";
  }
  SendChildGetCommand(m_AlarmData, path, m_StreamDescription.c_str());
  return false;
}

void CCorvellJqmMultiCodecPlatformIoBox::OnChildSend(CDevice* child, const CCommandBlock& command) {
  if (child != &m_AlarmData) return;
  const CStdStr description = command.GetDescription();
  // Stream requests, and commands without a description, leave the connection alone. Any other
  // command closes the open socket first, so that it does not go out on the connection the stream
  // is using.
  if (description.empty() || description.find("RawData") != CStdStr::npos ||
      description.find("Alarm") != CStdStr::npos)
    return;
  auto* port = dynamic_cast<CTcpIpPort*>(m_AlarmData.GetPort());
  if (port != nullptr && port->IsConnected()) port->ShutdownAndCloseSocket(true);
}

bool CCorvellJqmMultiCodecPlatformIoBox::OnChildReceived(CDevice* child, const CCommandBlock& reply,
                                                         const CCommandBlock& command) {
  if (child != &m_AlarmData) return true;
  return ReadAlarmData(command.GetDescription(), CIoBox::BodyText(reply.GetData()), CDateTime::Now());
}

bool CCorvellJqmMultiCodecPlatformIoBox::ReadAlarmData(const CStdStr& description, const CStdStr& body,
                                                       CDateTime now, int32_t compared) {
  const bool unattended = description.find("Unattended") == 0;
  const bool raw = description == "Unattended Object Detection RawData" || description == "Moving Object Detection RawData";
  const bool alarm = description == "Unattended Object Detection Alarm" || description == "Moving Object Detection Alarm";
  // A reply that belongs to neither stream type is no error: it counts as handled and the pin is
  // not touched.
  if (!raw && !alarm) return true;
  const char* kind = unattended ? "Unattended" : "Moving";
  const char* data = raw ? "difference" : "alarm";
  // Raw data of unattended detection carries two numbers for each window, the status and then the
  // level; the other three streams carry one.
  const bool pairs = unattended && raw;
  int32_t values[4] = {};
  int32_t statuses[4] = {};
  // Both arrays hold four entries, so the count is limited to that. With fewer windows the
  // remaining entries stay 0 and can detect nothing.
  const int32_t frames = std::clamp(m_ObjectDetectionFrameCount, 0, 4);
  CStdStr line;
  for (int32_t i = 1; i <= frames; ++i) {
    CStdStr key;
    key.Format("%s%d=", raw ? "Window" : "OdWin", i);
    const size_t at = body.find(key);
    // If the key was not found, this sum wraps around and means nothing; the first branch below
    // catches that case before begin is used.
    const size_t begin = at + key.size();
    if (at == CStdStr::npos) {
      line.Format("OnChildReceived: %s VMD (Camera) %s data couldn't be found", kind, data);
    } else if (begin >= body.size()) {
      line.Format("OnChildReceived: Not enough %s VMD (Camera) %s data", kind, data);
    } else if (body.find("\r\n", begin) == CStdStr::npos) {
      line = "OnChildReceived: No CrLf found at end of data line";
    } else if (pairs) {
      // "Window1=2,45" followed by a line end gives status 2 and level 45. The line end is
      // demanded beforehand, so a number cut off at the end of a block is not taken for a whole
      // one.
      if (std::sscanf(body.c_str() + begin, "%d,%d", &statuses[i - 1], &values[i - 1]) != 2)
        line = "OnChildReceived: No VMD (Camera) difference data present";
    } else if (std::sscanf(body.c_str() + begin, "%d", &values[i - 1]) != 1) {
      line.Format("OnChildReceived: No %s VMD (Camera) %s data present", kind, data);
    }
    // The first unusable window rejects the block. Nothing has been written to the pin by then, so
    // it keeps the state of the last good block.
    if (!line.empty()) {
      Log(line.c_str(), eLogError);
      return false;
    }
  }
  const std::vector<CIoPin> pins = GetPinsOfType(kLibraryPin);
  if (pins.empty()) {
    Log("OnChildReceived: VMD (Camera) pin not found", eLogError);
    return false;
  }
  const CIoPin& pin = pins.front();
  const int32_t item = alarm ? 3 : 5;
  const char* text = alarm ? "Activity Input Change" : "Activity Change";
  bool restarted = false;
  {
    CSimpleLockGuard guard(m_ControlLock);
    if (m_StreamRestart) {
      // The block still belongs to the stream of the old settings.
      m_StreamRestart = false;
      restarted = true;
      // With the socket closed, the child's next idle pass finds no connection and asks again with
      // the path of the present settings. The pin goes back to 0 at once, as its old state came
      // from the former stream.
      if (auto* port = dynamic_cast<CTcpIpPort*>(m_AlarmData.GetPort())) port->ShutdownAndCloseSocket(true);
      SetLibraryPinState(pin.PinNumber, 0, 0, 0, 0, 0);
    }
  }
  // The change is reported after m_ControlLock is released, so a receiver can set the hold or
  // restart flag without waiting on this call.
  if (restarted) {
    if (pin.Enable) OnPropertyChanged(eDeviceCategoryIoBox, item, pin.PinNumber, text);
    return true;
  }
  bool detected = false;
  // One window is enough. Where statuses are sent, only status 2 counts, whatever the level:
  // "1,80" detects nothing, "2,5" does. Everywhere else a value above 0 detects.
  for (int32_t i = 0; i < 4; ++i) detected = detected || (pairs ? statuses[i] == 2 : values[i] > 0);
  // The comparison swaps the state for an inverted pin: no detection with Invert set gives 1, a
  // detection gives 0.
  int32_t state = detected != pin.Invert ? 1 : 0;
  bool stateChanged = state != pin.State;
  // The unattended kinds pass the window statuses (none in alarm data), the moving ones the values.
  const int32_t* passed = unattended ? statuses : values;
  const int32_t kept[4] = {pin.Value1, pin.Value2, pin.Value3, pin.Value4};
  bool valuesChanged = false;
  // Alarm data of unattended detection has no statuses, so the values passed on are all 0 and
  // comparing them would tell nothing.
  if (!(unattended && alarm)) {
    const int32_t windows = std::clamp(compared, 0, 4);
    for (int32_t i = 0; i < windows; ++i) valuesChanged = valuesChanged || kept[i] != passed[i];
  }
  if (pin.PulseDuration <= 0) {
    SetLibraryPinState(pin.PinNumber, state, passed[0], passed[1], passed[2], passed[3]);
  } else {
    int32_t current = pin.State;
    if (raw) current = state = 0;
    const CDateTime end = m_LastPulseTime + CTimeInterval(int64_t{pin.PulseDuration} * kTicksPerMillisecond);
    // An inactive block within the pulse keeps the pin as it is and reports nothing. With a
    // duration of 500 ms, an alarm at 0 sets state 1, an inactive block at 300 leaves it, and one
    // at 600 takes the other branch and sets 0. If the clock was set back, now lies before the
    // last pulse and the pulse counts as over.
    if (!m_LastPulseTime.IsZero() && now >= m_LastPulseTime && now < end && state <= 0) {
      SetLibraryPinState(pin.PinNumber, current, passed[0], passed[1], passed[2], passed[3]);
      stateChanged = false;
    } else {
      // The time is taken anew for every active block, so a lasting alarm keeps extending its
      // pulse.
      m_LastPulseTime = now;
      stateChanged = state != current;
      SetLibraryPinState(pin.PinNumber, state, passed[0], passed[1], passed[2], passed[3]);
    }
  }
  // A disabled pin keeps its state, so it would report the same change with every block.
  if (!pin.Enable) return true;
  // Alarm streams report a changed state, raw streams changed window values, even if the state
  // stayed the same.
  if ((alarm && stateChanged) || (raw && valuesChanged))
    OnPropertyChanged(eDeviceCategoryIoBox, item, pin.PinNumber, text);
  return true;
}

// The models.

const SCorvellMultiCodecModel* CCorvellJqmMultiCodecModelIoBox::FindModel(int32_t type) {
  // The table is static, so the returned pointer stays valid for the life of the program. An
  // unknown type gives null, which must be tested before a box is built from the result.
  static constexpr SCorvellMultiCodecModel kModels[] = {
      {59, "JQM-Q14 IO-Box", 2, true},  {58, "JQM-Q12 IO-Box", 2, true}, {50, "JQM-Q13 IO-Box", 2, true},
      {51, "JQM-Q17 IO-Box", 2, true},  {52, "JQM-Q04 IO-Box", 2, false}, {53, "JQM-Q06 IO-Box", 1, false},
      {54, "JQM-Q08 IO-Box", 1, false}, {63, "JQM-Q09 IO-Box", 1, false},
  };
  for (const SCorvellMultiCodecModel& model : kModels) {
    if (model.Type == type) return &model;
  }
  return nullptr;
}

CCorvellJqmMultiCodecModelIoBox::CCorvellJqmMultiCodecModelIoBox(bool quiet, const SCorvellMultiCodecModel& model)
    : CCorvellJqmMultiCodecPlatformIoBox(quiet) {
  m_Type.InitValue(model.Type);
  SetName(model.Name);
  AddInputPins(model.Inputs);
  AddOutputPins(2, false);
  AddNamedPins(1, "VMD (Camera)");
  // BuildPositionRecords reads this when Create runs: a model without presets gets the single
  // record of the current position, and every position number then leads to it.
  SetHasPresets(model.HasPresets);
}
