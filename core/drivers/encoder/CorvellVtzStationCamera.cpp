/*
 * Carries the common work of the station cameras: settings and inquiries go out as queued HTTP GET
 * commands, and their replies come back through OnReceived, which tells them apart by the
 * command's description. Three flags steer the traffic: m_SettingsSent, m_Streaming and
 * m_AuthenticationFailed, all put back by OnDeviceNotUsed and OnThreadStart. A setting or an
 * inquiry ends a running stream before it is queued. Pan/tilt, focus and preset calls are passed
 * to a head that hangs below the camera as a child device. RefreshCameraInfo is the blocking
 * exception: it waits until a reply, a close or a timeout releases it.
 */
#include "core/drivers/encoder/CorvellVtzStationCamera.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/camera/HttpTransport.h"
#include "core/device/DeviceCategory.h"
#include "core/device/RingBuffer.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/drivers/jqm/JqmHttpChannel.h"
#include "core/iobox/StationChannelLink.h"
#include "core/managers/DeviceManager.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/runtime/TextTable.h"

namespace {

constexpr const char* kInquiryPath = "/command/inquiry.cgi?inq=";
constexpr const char* kRefreshCameraInfo = "Refresh CameraInfo";
constexpr int32_t kStationType = 48;

bool Holds(const CStdStr& text, const char* what) { return text.find(what) != std::string::npos; }

}  // namespace

CCorvellVtzStationMultiCamera::CCorvellVtzStationMultiCamera(bool quiet, int32_t panTiltKind)
    : CCamera(quiet), CCorvellHttpCamera(quiet), m_PanTiltKind(panTiltKind) {
  SetName("VTZ Station");
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));

  for (IProperty* property : std::initializer_list<IProperty*>{
           &m_DefaultInterval, &m_DefaultResolution, &m_DefaultImageQuality, &m_TvStandard, &m_MountAngle,
           &m_FreezeDuringPtzMovement, &m_NoMotionDetectDuringPtzMovement})
    AddProperty(property, false, true, true, true);
  for (IProperty* property : std::initializer_list<IProperty*>{&m_Interval, &m_Resolution, &m_ImageQuality})
    AddProperty(property, true, false, false, false);
  for (IProperty* property : std::initializer_list<IProperty*>{
           &m_UserName, &m_Password, &m_StreamMode, &m_FocusMode, &m_BrightMode, &m_BrightExpMode, &m_BrightBlcMode,
           &m_DayNightMode, &m_AutoPanTiltSpeed})
    AddProperty(property, true, true, true, true);
  // The automatic speed is offered for the Zuvo head alone; without a head the two options about
  // movement have no meaning either.
  if (panTiltKind != eCorvellPanTiltZuvo) m_AutoPanTiltSpeed.SetSupported(false);
  if (panTiltKind == eCorvellPanTiltNone) {
    m_FreezeDuringPtzMovement.SetSupported(false);
    m_NoMotionDetectDuringPtzMovement.SetSupported(false);
  }
  m_UserName.SetValue(CStdStr("pelor"));
  m_Password.SetValue(CStdStr("pelor"));
  m_StreamMode.SetValue(true);

  // The range test relies on the order of the enum: a new kind must lie between these two to get a
  // head. For other kinds m_Head stays null, which the methods below have to allow for.
  if (panTiltKind >= eCorvellPanTiltZuvo && panTiltKind <= eCorvellPanTiltVtz)
    m_Head = MakeCorvellPanTiltHead(panTiltKind, quiet);
  if (m_Head != nullptr) {
    CDevice& head = m_Head->GetDevice();
    // m_Head keeps the ownership; the child list is given a plain pointer to the same device.
    head.SetParent(this);
    head.SetName(head.GetName().c_str());
    AddChildDevice(&head);
    if (panTiltKind == eCorvellPanTiltVtz) m_Head->InitChannel(m_VideoSource);
  }

  CTextTable* texts = CTextTable::GetInstance();
  for (int32_t input = 0; input < 4; ++input) {
    CStdStr caption;
    caption.Format("Input %d", input + 1);
    texts->AddText(14000 + input, caption.c_str());
  }
  // Input numbers start at 1 because they go into the request paths as "ChannelNo", while the text
  // ids start at 14000: input 3 has id 14002.
  m_VideoSource.ClearItems(true);
  m_VideoSource.InitValueWithItem(1, 14000);
  for (int32_t input = 2; input <= 4; ++input) m_VideoSource.AddItem(input, 14000 + input - 1);
  m_VideoSource.InitValue(1);
}

// The channel.

void CCorvellVtzStationMultiCamera::Close(bool closeChildren, bool graceful) {
  // Counted before the close, to free a refresh that waits now, and again after it: a refresh
  // that took the first count still found the device running, and nothing else wakes it.
  const auto countClose = [this] {
    {
      // The count changes under the mutex of the waiting refresh. Without it, a close could fall
      // between the refresh's test of its condition and its going to sleep, and the wake-up would
      // be lost.
      TCheckedLock guard(m_RefreshMutex);
      ++m_Closes;
    }
    m_RefreshSignal.notify_all();
  };
  countClose();
  CCamera::Close(closeChildren, graceful);
  countClose();
}

void CCorvellVtzStationMultiCamera::SendGetCommand(const char* path, const char* description,
                                                   const CDataArray& info) {
  // Without a TCP/IP port nothing is queued and the caller is not told; the same holds when
  // BuildGetCommand fails.
  if (GetTcpIpPort() == nullptr) return;
  // The transport serves the client thread only; a GET queued elsewhere is set up in OnSend.
  if (IsDeviceThread()) SetUpStream(path != nullptr && *path != 0);
  CCommandBlock command;
  if (jqm_channel::BuildGetCommand(m_Port, m_UserName.GetValue(), m_Password.GetValue(), path, description, info,
                                   command))
    QueueCommand(command, false);
}

// A command other than "Request Frame" cannot share the connection with a running stream, so the
// connection is closed and set up again for a plain reply. A refresh may have been queued from
// another thread, where SendGetCommand leaves out the setup; it is made up for here even when no
// stream runs.
void CCorvellVtzStationMultiCamera::SendWithinStream(const CCommandBlock& command) {
  CCamera::OnSend(command);
  const CStdStr description = command.GetDescription();
  if (description != "Request Frame" && m_Streaming.load()) {
    CloseConnection();
    m_Streaming.store(false);
    SetUpStream(true);
  } else if (description == kRefreshCameraInfo) {
    SetUpStream(true);
  }
  // Bytes left over from an earlier reply must not be joined to the new one. A command without an
  // address keeps them.
  if (!command.Address.IsEmpty()) m_ReceiveRemainder.Release();
}

bool CCorvellVtzStationMultiCamera::SendSetting(const CStdStr& path, const IProperty& property) {
  // The stream ends before the GET is queued, and m_SettingsSent is raised afterwards; SendInquiry
  // lowers it again. The description "Set " plus the property name matches none of the inquiry
  // branches in OnReceived.
  EndStream();
  SendGetCommand(path.c_str(), ("Set " + property.GetName()).c_str(), CDataArray());
  m_SettingsSent.store(true);
  return true;
}

// Returns true when the next picture is not yet due, and then also sets the idle wait. With an
// interval of 200 ms and the last request 50 ms ago, 150 ms remain and the wait becomes 151. In
// stream mode, with an interval of 0 or less, or before the first request, it never holds back.
bool CCorvellVtzStationMultiCamera::WaitForInterval(const CDateTime& now) {
  const int32_t interval = m_Interval.GetValue();
  if (m_StreamMode.GetValue() || interval <= 0 || m_LastRequestTime.IsZero()) return false;
  // Widened to 64 bits before the multiplication, so a long interval in ticks does not overflow 32
  // bits.
  const CDateTime due = m_LastRequestTime + CTimeInterval(int64_t{interval} * kTicksPerMillisecond);
  if (!(now < due)) return false;
  // The division cuts off part of a millisecond; the added 1 keeps the thread from waking just
  // before the due time.
  SetIdleWait(static_cast<int32_t>((due - now).GetValue() / kTicksPerMillisecond) + 1);
  return true;
}

// Settings and inquiries.

bool CCorvellVtzStationMultiCamera::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property == nullptr) return false;
  // Removed before any branch is taken, so a setting that is refused or merely passed on does not
  // stay pending.
  property->RemoveRequest();
  if (property == &m_Resolution) {
    if (m_AuthenticationFailed.load()) {
      Log("SendPropertyRequest: Will not set image size because of earlier authentication failure", eLogError);
      return false;
    }
    CStdStr path;
    // For input 2 and size 1, with "/command/videoset.cgi" as the set path, this gives
    // "/command/videoset.cgi?ChannelNo=2&ImageSize=1".
    path.Format("%s?ChannelNo=%d&ImageSize=%d", m_VideoSetCgi.c_str(), m_VideoSource.GetValue(),
                m_Resolution.GetValue());
    return SendSetting(path, *property);
  }
  if (property == &m_ColorLevel) {
    if (m_AuthenticationFailed.load())
      Log("SendPropertyRequest: Will not set color level because of earlier authentication failure", eLogError);
    return false;
  }
  // These settings belong to the head and cause no GET of the camera. They are passed by property
  // name with the flags turned into 1 or 0, so renaming a property also changes what the head
  // receives. Without a head they are dropped.
  const struct {
    IProperty* Property;
    int32_t Value;
  } headSettings[] = {{&m_BrightMode, m_BrightMode.GetValue() ? 1 : 0},
                      {&m_BrightExpMode, m_BrightExpMode.GetValue()},
                      {&m_FocusMode, m_FocusMode.GetValue() ? 1 : 0},
                      {&m_AutoPanTiltSpeed, m_AutoPanTiltSpeed.GetValue() ? 1 : 0}};
  for (const auto& setting : headSettings) {
    if (property != setting.Property) continue;
    if (m_Head != nullptr) m_Head->SetSetting(property->GetName().c_str(), setting.Value);
    return false;
  }
  // The reset clears m_AuthenticationFailed, which lets requests go out again; SendGetCommand
  // reads the new name and password when it builds the next one.
  if (property == &m_UserName || property == &m_Password) {
    OnDeviceNotUsed();
    return false;
  }
  if (property == &m_StreamMode || property == &m_Interval) {
    // The codec classes take the new values with their next frame request.
    CloseConnection();
    m_Streaming.store(false);
  }
  return false;
}

bool CCorvellVtzStationMultiCamera::SendInquiry(int32_t index) {
  // The mount angle serves as the trigger for the whole set of inquiries. Other properties report
  // success without sending, as their values come with these replies or not at all.
  if (GetProperty(index) != &m_MountAngle) return true;
  EndStream();
  // The descriptions are the keys by which OnReceived recognises the replies, so both places must
  // be changed together.
  const struct {
    const CStdStr& Group;
    const char* Description;
  } groups[] = {{m_SystemGroup, "System Inquiry"},
                {m_VideoInfoGroup, "VideoInfo Inquiry"},
                {m_VideoFormatGroup, "VideoFormat Inquiry"},
                {m_NetworkGroup, "NetWork"}};
  for (const auto& group : groups)
    if (!group.Group.empty()) SendGetCommand((kInquiryPath + group.Group).c_str(), group.Description, CDataArray());
  m_SettingsSent.store(false);
  return true;
}

// The encoder counts the other way round: its 1 becomes 0 here and its 0 becomes 1. A text with
// neither leaves the property as it was.
void CCorvellVtzStationMultiCamera::ReadTvStandard(const CStdStr& text) {
  if (Holds(text, "TvStandard=1")) {
    m_TvStandard.SetValue(0);
  } else if (Holds(text, "TvStandard=0")) {
    m_TvStandard.SetValue(1);
  }
}

bool CCorvellVtzStationMultiCamera::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!CCamera::OnReceived(reply, command)) return false;
  const CStdStr description = command.GetDescription();
  const CStdStr text(reply.Data.ToString().c_str());
  // The kept replies are shared state, hence the lock; a reply equal to the kept one is not copied
  // again.
  const auto keep = [this, &text](CStdStr& kept) {
    CSimpleLockGuard guard(m_StateLock);
    if (kept != text) kept = text;
  };
  if (description == "System Inquiry") {
    const size_t at = text.find("&SoftVersion=");
    int32_t major = 0;
    int32_t minor = 0;
    uint16_t number = 0;
    // Packs the version into 16 bits, major above minor: "&SoftVersion=1.20" gives (1 << 8) | 20 =
    // 276. Each part is cut to 8 bits. If the key is absent or the two numbers cannot be read, 0
    // is stored.
    if (at != std::string::npos &&
        std::sscanf(text.c_str() + at + std::strlen("&SoftVersion="), "%d.%d", &major, &minor) == 2)
      number = static_cast<uint16_t>(((major & 0xFF) << 8) | (minor & 0xFF));
    m_FirmwareVersion.store(number);
    keep(m_SystemReply);
  } else if (description == "VideoInfo Inquiry") {
    keep(m_VideoInfoReply);
  } else if (description == "VideoFormat Inquiry") {
    ReadTvStandard(text);
    keep(m_VideoFormatReply);
  } else if (Holds(description, "NetWork")) {
    const size_t at = text.find("MacAddress=");
    CTcpIpPort* port = GetTcpIpPort();
    if (at != std::string::npos && port != nullptr) {
      // 17 characters are six pairs of hex digits with five separators.
      const CStdStr address(text.substr(at + std::strlen("MacAddress="), 17).c_str());
      // Compared first, so that a repeated inquiry with the same address does not mark the device
      // as changed each time.
      if (port->GetMacAddress() != address) {
        port->SetMacAddress(address.c_str());
        port->SetDirtyDevice(true);
      }
    }
  } else if (Holds(description, kRefreshCameraInfo)) {
    // The TV standard is stored before m_RefreshDone is raised, so a caller that sees
    // RefreshCameraInfo succeed also finds the new value.
    ReadTvStandard(text);
    {
      TCheckedLock guard(m_RefreshMutex);
      m_RefreshDone = true;
    }
    m_RefreshSignal.notify_all();
  }
  return true;
}

bool CCorvellVtzStationMultiCamera::RefreshCameraInfo() {
  if (m_VideoFormatGroup.empty()) return false;
  uint32_t closes;
  {
    // Done flag and close count are taken before the command is queued. Done later, a quick reply
    // would be wiped out, or a close in between would go unnoticed until the timeout.
    TCheckedLock guard(m_RefreshMutex);
    m_RefreshDone = false;
    closes = m_Closes;
  }
  SendGetCommand((kInquiryPath + m_VideoFormatGroup).c_str(), kRefreshCameraInfo, CDataArray());
  // A device that does not run gets no reply; one that closes meanwhile will not either.
  bool answered = false;
  // Asked after the count was taken: a device that stopped earlier shows up here, one that stops
  // later changes the count.
  bool closed = !IsRunning();
  if (!closed) {
    TCheckedLock lock(m_RefreshMutex);
    // The condition is tested again on every wake-up, so a chance one does not end the wait. If
    // reply and close both came, the reply wins.
    m_RefreshSignal.wait_for(lock, std::chrono::milliseconds(m_RefreshCameraInfoMs),
                             [&] { return m_RefreshDone || m_Closes != closes; });
    answered = m_RefreshDone;
    closed = !answered && m_Closes != closes;
  }
  if (answered) return true;
  Log(closed ? "RefreshCameraInfo: Device is not running." : "RefreshCameraInfo: TimeOut(30s).", eLogError);
  return false;
}

void CCorvellVtzStationMultiCamera::XmlExportQueryParameters(CStructuredElement& element) {
  ExportInquiryReplies(element, {&m_SystemReply, &m_VideoInfoReply, &m_VideoFormatReply}, true);
}

// The station's I/O box.

void CCorvellVtzStationMultiCamera::PictureSizeOfResolution(int32_t resolution, int32_t& width, int32_t& height) {
  // Turns the resolution code into the pixel size the I/O box needs. Codes not listed count as 320
  // x 240, so a new larger size must be added here.
  switch (resolution) {
    case 0:
    case 3:
      width = 720;
      height = 480;
      break;
    case 1:
    case 4:
      width = 640;
      height = 480;
      break;
    default:
      width = 320;
      height = 240;
      break;
  }
}

// Looks for the I/O box with the camera's name, then checks that it is the same station: type 48,
// equal server name and equal port. A missing box is normal and gives null silently; a box of that
// name on another device gives null with a log entry.
IStationChannelLink* CCorvellVtzStationMultiCamera::FindStationIoBox(const char* what) {
  CDeviceManager* manager = GetDeviceManager(eDeviceCategoryIoBox);
  if (manager == nullptr) return nullptr;
  CDevice* box = manager->FindDeviceByName(GetName().c_str(), true, false, false);
  if (box == nullptr) return nullptr;
  CTcpIpPort* own = GetTcpIpPort();
  CTcpIpPort* other = jqm_channel::AsTcpIpPort(box->GetPort());
  auto* link = dynamic_cast<IStationChannelLink*>(box);
  if (link != nullptr && box->GetTypeCode() == kStationType && own != nullptr && other != nullptr &&
      own->GetServerName() == other->GetServerName() && own->GetServerPort() == other->GetServerPort())
    return link;
  CStdStr text;
  text.Format("Found I/O box with the same name is not physically the same device, so changing %s is not notified to it.",
              what);
  Log(text.c_str(), eLogError);
  return nullptr;
}

void CCorvellVtzStationMultiCamera::XmlExchangePropertyAttributes(CStructuredElement& element, bool store) {
  // The old values have to be read before the base class loads the element, as they are the only
  // way to tell what changed. When storing, nothing changes and nobody is notified.
  const int32_t oldChannel = m_VideoSource.GetValue();
  const int32_t oldResolution = m_DefaultResolution.GetValue();
  CCamera::XmlExchangePropertyAttributes(element, store);
  if (store) return;
  const int32_t channel = m_VideoSource.GetValue();
  if (channel != oldChannel) {
    if (IStationChannelLink* box = FindStationIoBox("VideoSource")) box->SetChannel(channel);
    if (m_Head != nullptr && CanPreset()) m_Head->RefreshPresetList();
  }
  const int32_t resolution = m_DefaultResolution.GetValue();
  if (resolution != oldResolution) {
    if (IStationChannelLink* box = FindStationIoBox("Resolution")) {
      int32_t oldWidth = 0;
      int32_t oldHeight = 0;
      int32_t width = 0;
      int32_t height = 0;
      PictureSizeOfResolution(oldResolution, oldWidth, oldHeight);
      PictureSizeOfResolution(resolution, width, height);
      // The box gets the old size along with the new one: going from code 0 to code 1 passes 720 x
      // 480 and 640 x 480.
      box->SetActivityArea(oldWidth, oldHeight, width, height);
    }
  }
}

// Position.

void CCorvellVtzStationMultiCamera::ParseCamPos(const CStdStr& text, CDeviceFrame& frame) {
  jqm_channel::SCamPosSource source;
  source.Head = m_Head.get();
  source.HeadConversions = m_PanTiltKind == eCorvellPanTiltAscii;
  source.Flipped = m_Flip.load();
  source.TvStandard = m_TvStandard.GetValue();
  source.Type = GetTypeCode();
  SCameraPosition position;
  CStdStr trace;
  // A text without a readable position leaves both the last position and the frame untouched.
  if (!jqm_channel::ReadCamPos(text, source, position, trace)) return;
  {
    // The lock covers just the shared copy; the frame and the log below work from the local one.
    CSimpleLockGuard guard(m_PositionLock);
    m_LastCameraPosition = position;
  }
  frame.Add(CTaggedDataArray(eFramePartCameraPosition, position.ToDataArray()));
  if (!IsQuiet() && CLogRouter::GetInstance()->IsEnabled(eLogDebug, static_cast<CDevice*>(this)))
    Log(trace.c_str(), eLogDebug);
}

// Errors and resets.

void CCorvellVtzStationMultiCamera::OnError(const CCommandBlock& command, int32_t kind) {
  CCamera::OnError(command, kind);
  auto* flowController = dynamic_cast<CHttpFlowController*>(m_FlowController);
  const bool refused = flowController != nullptr && flowController->GetStatus() == 401;
  // A 401 sets the flag and returns without the reset, because OnDeviceNotUsed would clear the
  // flag at once and the refused login would be tried again.
  if (kind == eDeviceErrorFlowController && refused) {
    m_AuthenticationFailed.store(true);
    return;
  }
  // Follow-up errors of the same refusal are passed over for the same reason. Other errors reset
  // the connection.
  if (m_AuthenticationFailed.load() && refused && (kind == eDeviceErrorPacket || kind == eDeviceErrorCommand)) return;
  OnDeviceNotUsed();
}

void CCorvellVtzStationMultiCamera::OnDeviceNotUsed() {
  CloseConnection();
  // The values written back are the present ones; this has the settings requested again on the
  // next connection, as the encoder may have lost them.
  m_Interval.SetValue(m_Interval.GetValue());
  m_Resolution.SetValue(m_Resolution.GetValue());
  m_ImageQuality.SetValue(m_ImageQuality.GetValue());
  m_ColorLevel.SetValue(m_ColorLevel.GetValue());
  m_AutoPanTiltSpeed.SetValue(m_AutoPanTiltSpeed.GetValue());
  // Bytes of the closed connection would otherwise be read as the start of the next reply.
  m_RingBuffer->Clear();
  m_SettingsSent.store(true);
  m_Streaming.store(false);
  m_AuthenticationFailed.store(false);
}

void CCorvellVtzStationMultiCamera::OnThreadStart() {
  CCamera::OnThreadStart();
  m_SettingsSent.store(true);
  m_Streaming.store(false);
  m_AuthenticationFailed.store(false);
  if (m_Head != nullptr) m_Head->InitSetting("Auto PanTilt Speed", m_AutoPanTiltSpeed.GetValue() ? 1 : 0);
}

// Pan/tilt forwarding.

void CCorvellVtzStationMultiCamera::ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t direction) {
  if (!HasHeadAnd(CanPanTilt())) return;
  // Direction, mount angle and ceiling mount are added and brought back below 360: 90 + 180 + 180
  // = 450 becomes 90. The remainder keeps the sign, so a negative sum stays negative.
  const int32_t turned = direction + m_MountAngle.GetValue() + (m_CeilingMount.load() ? 180 : 0);
  m_Head->ContinuousPanTiltScaled(pan, tilt, turned % 360);
}

void CCorvellVtzStationMultiCamera::ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t direction) {
  if (!HasHeadAnd(CanPanTilt())) return;
  const int32_t turned = direction + m_MountAngle.GetValue() + (m_CeilingMount.load() ? 180 : 0);
  m_Head->ContinuousPanTilt(pan, tilt, turned % 360);
}

void CCorvellVtzStationMultiCamera::ContinuousFocus(int32_t speed, int32_t mode) {
  if (!HasHeadAnd(CanFocus())) return;
  m_Head->ContinuousFocus(speed, mode);
  // Moving the focus by hand in mode 1 turns automatic focus off, and the device is marked as
  // changed since the setting now differs.
  if (mode == 1 && m_FocusMode.GetValue()) {
    m_FocusMode.SetValue(false);
    SetDirtyDevice(true);
  }
}

void CCorvellVtzStationMultiCamera::ContinuousBright(int32_t speed, int32_t mode) {
  if (HasHeadAnd(CanBright())) m_Head->ContinuousBright(speed, mode);
}

void CCorvellVtzStationMultiCamera::ReloadPresetList() {
  // Presets belong to the head, so a camera without one, or without the preset capability, has
  // nothing to reload.
  if (HasHeadAnd(CanPreset())) m_Head->RefreshPresetList();
}

void CCorvellVtzStationMultiCamera::SetCameraTours(SCameraTourInfo info) {
  if (HasHeadAnd(CanCameraTour())) m_Head->SetCameraTours(info);
}

