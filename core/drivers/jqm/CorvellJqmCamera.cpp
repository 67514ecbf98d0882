/*
 * Runs the command side of the CGI camera: it registers the settings, turns changed ones into GET
 * requests and keeps the connection state in step with what was sent or failed.
 * SendPropertyRequest decides for each property whether to queue a command, pass the value to the
 * head or reset the connection. A queued setting command ends the stream and asks for new
 * inquiries. A 401 sets a mark that blocks image settings until OnDeviceNotUsed or OnThreadStart
 * clears it, so the error path must not reset while the refusal stands.
 */
#include "core/drivers/jqm/CorvellJqmCamera.h"

#include "core/drivers/jqm/JqmHttpChannel.h"

#include <initializer_list>

#include "core/camera/CameraMicrophoneDefaults.h"
#include "core/camera/HttpTransport.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/RingBuffer.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextTable.h"

namespace {

// OnSend recognises these commands by their description, so one must be queued with exactly this
// text to have its transport set up there.
constexpr const char* kCommandForced = "Command Forced";
constexpr const char* kRefreshCameraInfo = "Refresh CameraInfo";

// Drops a pending request; the property keeps the value the camera has.
void DropRequest(TProperty<int32_t>& property) {
  property.SetRequestPending(false);
  // Without this the property would go on showing a value that the camera never received.
  property.InitValue(property.GetConfirmedValue());
}

}  // namespace

CCorvellJqmCamera::CCorvellJqmCamera(bool quiet, int32_t panTiltKind)
    : CCamera(quiet), CCorvellHttpCamera(quiet), m_PanTiltKind(panTiltKind) {
  CTextTable::GetInstance()->AddText(2047, "Use Alarm Buffer");
  SetName("JQM Camera");
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));
  // The application's credentials for new cameras, the same as for their microphones.
  const SCameraMicrophoneDefaults credentials = GetCameraMicrophoneDefaults();
  m_UserName.InitValue(credentials.UserName);
  m_Password.InitValue(credentials.Password);
  m_StreamMode.InitValue(true);

  AddProperty(&m_DefaultInterval, false, true, true, true);
  AddProperty(&m_Interval, true, false, false, false);
  AddProperty(&m_DefaultResolution, false, true, true, true);
  AddProperty(&m_Resolution, true, false, false, false);
  AddProperty(&m_DefaultImageQuality, false, true, true, true);
  AddProperty(&m_ImageQuality, true, false, false, false);
  AddProperty(&m_DefaultColorLevel, false, true, true, true);
  AddProperty(&m_ColorLevel, true, false, false, false);
  AddProperty(&m_TvStandard, false, true, true, true);
  AddProperty(&m_MountAngle, false, true, true, true);
  AddProperty(&m_UserName, true, true, true, true);
  AddProperty(&m_Password, true, true, true, true);
  AddProperty(&m_StreamMode, true, true, true, true);
  AddProperty(&m_FocusMode, true, true, true, true);
  AddProperty(&m_BrightMode, true, true, true, true);
  AddProperty(&m_BrightExpMode, true, true, true, true);
  AddProperty(&m_BrightBlcMode, true, true, true, true);
  AddProperty(&m_DayNightMode, true, true, true, true);
  AddProperty(&m_AutoPanTiltSpeed, true, true, true, true);
  AddProperty(&m_FreezeDuringPtzMovement, false, true, true, true);
  AddProperty(&m_NoMotionDetectDuringPtzMovement, false, true, true, true);
  AddProperty(&m_UseAlarmBuffer, true, true, true, true);

  if (panTiltKind == eCorvellPanTiltZuvo || panTiltKind == eCorvellPanTiltAscii)
    m_Head = MakeCorvellPanTiltHead(panTiltKind, quiet);
  if (m_Head != nullptr) {
    CDevice& head = m_Head->GetDevice();
    head.SetParent(this);
    head.SetName(head.GetName().c_str());
    AddChildDevice(&head);
  } else {
    // Six of these are passed on to the head by SendPropertyRequest and the last two concern its
    // movement, so they have no use without one. They stay registered and are just marked
    // unsupported.
    for (IProperty* property : std::initializer_list<IProperty*>{
             &m_FocusMode, &m_BrightMode, &m_BrightExpMode, &m_BrightBlcMode, &m_DayNightMode, &m_AutoPanTiltSpeed,
             &m_FreezeDuringPtzMovement, &m_NoMotionDetectDuringPtzMovement})
      property->SetSupported(false);
  }
}

// The channel.

void CCorvellJqmCamera::Close(bool closeChildren, bool graceful) {
  // Counted before the close, to free a refresh that waits now, and again after it: a refresh
  // that took the first count still found the device running, and nothing else wakes it.
  const auto countClose = [this] {
    {
      // The count changes under the mutex, so the change cannot fall between a waiter's test of it
      // and the start of its wait, where the notification would be lost.
      TCheckedLock guard(m_CameraInfoMutex);
      ++m_Closes;
    }
    m_CameraInfoSignal.notify_all();
  };
  countClose();
  CCamera::Close(closeChildren, graceful);
  countClose();
}

CDateTime CCorvellJqmCamera::InterpolateTime(const CDateTime& begin, const CDateTime& now, int32_t index,
                                             int32_t count) {
  return CJqmPictureClock::Interpolate(begin, now, index, count);
}

bool CCorvellJqmCamera::BuildGetCommand(const char* path, const char* description, const CDataArray& info,
                                        CCommandBlock& command) {
  return jqm_channel::BuildGetCommand(m_Port, m_UserName.GetValue(), m_Password.GetValue(), path, description, info,
                                      command);
}

void CCorvellJqmCamera::SendGetCommand(const char* path, const char* description, const CDataArray& info) {
  // BuildGetCommand would refuse too, but only after the transport had been set up for a request
  // that cannot be built.
  if (GetTcpIpPort() == nullptr) return;
  // The transport serves the client thread only; a GET queued elsewhere is set up in OnSend.
  if (IsDeviceThread()) SetUpStream(path != nullptr && *path != 0);
  CCommandBlock command;
  if (BuildGetCommand(path, description, info, command)) QueueCommand(command, false);
}

void CCorvellJqmCamera::SendGetCommandForced(const char* path, const char* description, const CDataArray& info) {
  CCommandBlock command;
  // Leaving here keeps the forced mark and the suspension untouched when no command can be built.
  // Both are set before the command is queued, because the device's thread may take it up at once.
  if (!BuildGetCommand(path, description, info, command)) return;
  SetForcedCommand(true);
  if (GetReaderCount() == 0 && GetRecorderCount(kRecordTriggerAll) == 0) SetSuspended(true);
  QueueCommand(command, true);
}

void CCorvellJqmCamera::SendGetCommandForced(const char* path, const char* description) {
  SendGetCommandForced(path, description, CDataArray());
}

CStdStr CCorvellJqmCamera::GetKeyText(int32_t index) {
  switch (index) {
    case 0:
      return m_ClockCommand;
    case 1:
      return m_AlarmSwitchKey1;
    case 2:
      return m_AlarmSwitchKey2;
    default:
      return CStdStr();
  }
}

void CCorvellJqmCamera::OnSend(const CCommandBlock& command) {
  // The settings this driver takes when it builds their command: one pending now was set
  // since, and must not be confirmed by the command carrying the value before it.
  IProperty* inFlight = IsRequestInFlight() ? GetProperty(GetPendingRequestIndex()) : nullptr;
  if (inFlight != &m_Resolution && inFlight != &m_ColorLevel && inFlight != &m_EflipMode) inFlight = nullptr;
  // Read before the base call, which may clear the mark. Example: a command with ImageSize=2 waits
  // in the queue and its request was removed when it was built; if the user now sets 3, the mark
  // seen here belongs to 3, and restoring it afterwards lets 3 go out next.
  const bool newer = inFlight != nullptr && inFlight->IsRequestPending();
  CCamera::OnSend(command);
  if (newer) inFlight->SetRequestPending(true);
  const CStdStr description = command.GetDescription();
  if (description == kCommandForced) {
    // The connection is closed even when no stream is open, which EndStream would not do. The flag
    // has to be cleared before SetUpStream, which would otherwise prepare for reading on in the
    // old stream.
    CloseConnection();
    m_Streaming.store(false);
    SetUpStream(true);
  } else if (description == kRefreshCameraInfo) {
    SetUpStream(true);
  }
}

// Settings.

bool CCorvellJqmCamera::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property == nullptr) return false;
  // These two leave before any RemoveRequest below, because SendImageSettings reads the pending
  // marks to decide what goes into the command.
  if (property == &m_Resolution || property == &m_ColorLevel) return SendImageSettings(*property);

  // The head sends these itself.
  const struct {
    IProperty* Property;
    int32_t Value;
  } headSettings[] = {{&m_BrightMode, m_BrightMode.GetValue() ? 1 : 0},
                      {&m_BrightExpMode, m_BrightExpMode.GetValue()},
                      {&m_BrightBlcMode, m_BrightBlcMode.GetValue() ? 1 : 0},
                      {&m_DayNightMode, m_DayNightMode.GetValue()},
                      {&m_FocusMode, m_FocusMode.GetValue() ? 1 : 0},
                      {&m_AutoPanTiltSpeed, m_AutoPanTiltSpeed.GetValue() ? 1 : 0}};
  for (const auto& setting : headSettings) {
    if (property != setting.Property) continue;
    // The request is removed even without a head, or it would stay pending. The false result means
    // that nothing was queued on the camera's own channel.
    property->RemoveRequest();
    if (m_Head != nullptr) m_Head->SetSetting(property->GetName().c_str(), setting.Value);
    return false;
  }

  property->RemoveRequest();
  if (property == &m_UserName || property == &m_Password) {
    // The full reset also clears the mark of an earlier 401, so the new credentials get a fresh
    // try on a new connection.
    OnDeviceNotUsed();
    return false;
  }
  if (property == &m_StreamMode || property == &m_Interval) {
    // The codec classes take the new values with their next frame request.
    CloseConnection();
    m_Streaming.store(false);
    return false;
  }
  if (property == &m_EflipMode && CanEflip()) {
    CStdStr path;
    SetEflip(path);
    return SendSetting(path, *property);
  }
  return false;
}

bool CCorvellJqmCamera::SendImageSettings(IProperty& offered) {
  if (m_AuthenticationFailed.load()) {
    // Only the offered setting goes back to its confirmed value; the other one stays pending until
    // it is offered itself.
    DropRequest(&offered == &m_Resolution ? static_cast<TProperty<int32_t>&>(m_Resolution) : m_ColorLevel);
    CStdStr text;
    text.Format("SendPropertyRequest: Will not set %s because of earlier authentication failure",
                &offered == &m_Resolution ? "image size" : "color level");
    Log(text.c_str(), eLogError);
    return false;
  }
  CStdStr path;
  // Whichever setting was offered, both are taken when pending, so two changes cost one command
  // and one interruption of the stream.
  if (m_Resolution.IsRequestPending()) {
    m_Resolution.RemoveRequest();
    path.Format("/command/%s?ImageSize=%d", m_CgiName.c_str(), m_Resolution.GetValue());
  }
  if (m_ColorLevel.IsRequestPending()) {
    m_ColorLevel.RemoveRequest();
    // Maps the level to 0..6 in steps of 15 by integer division: 44 gives 2, 45 gives 3, and 90 or
    // more gives 6. A level of -20 gives -1, which is raised to 0.
    int32_t saturation = m_ColorLevel.GetValue() / 15;
    if (saturation < 0) saturation = 0;
    if (saturation > 6) saturation = 6;
    // The first setting opens the query and the second joins it, as in
    // "/command/jpeg.cgi?ImageSize=2&Saturation=3".
    if (path.empty())
      path.Format("/command/%s?Saturation=%d", m_CgiName.c_str(), saturation);
    else
      path.AppendFormat("&Saturation=%d", saturation);
  }
  // Neither setting is pending any more, for example because the offer of the other one already
  // carried both.
  if (path.empty()) return false;
  return SendSetting(path, offered);
}

bool CCorvellJqmCamera::SendSetting(const CStdStr& path, const IProperty& property) {
  // The stream ends first, because SendGetCommand may set the transport up at once and does so by
  // the streaming flag.
  EndStream();
  SendGetCommand(path.c_str(), ("Set " + property.GetName()).c_str(), CDataArray());
  m_InquiryPending.store(true);
  return true;
}

void CCorvellJqmCamera::SetEflip(CStdStr& command) {
  const bool on = m_EflipMode.GetValue();
  command = on ? "/command/camera.cgi?Eflip=on" : "/command/camera.cgi?Eflip=off";
  // The flip changes when the command is built, without waiting for the camera's reply.
  ChangeFlip(on);
}

void CCorvellJqmCamera::ChangeFlip(bool flipped) {
  // The exchange stores and compares in one step, so the head is told only when the value really
  // changes. SetFlipState, in contrast, stores the flag without telling the head.
  if (m_Flip.exchange(flipped) != flipped && m_Head != nullptr) m_Head->SetFlip(flipped);
}

void CCorvellJqmCamera::SetFlipState(bool flipped) { m_Flip.store(flipped); }
bool CCorvellJqmCamera::GetFlipState() { return m_Flip.load(); }

// Errors and resets.

void CCorvellJqmCamera::OnError(const CCommandBlock& command, int32_t kind) {
  CCamera::OnError(command, kind);
  if (command.GetDescription() == "Request Frame")
    CLogRouter::GetInstance()->Log(nullptr, "Failed to start streaming data", 0x40, "0000-0000");
  // The caller may have supplied another kind of flow controller; the cast then gives null and the
  // error counts as not refused.
  auto* flowController = dynamic_cast<CHttpFlowController*>(m_FlowController);
  const bool refused = flowController != nullptr && flowController->GetStatus() == 401;
  if (kind == eDeviceErrorFlowController && refused) {
    m_AuthenticationFailed.store(true);
    // Returns without the reset, since OnDeviceNotUsed would clear the mark just set and the
    // refused credentials would be tried again.
    return;
  }
  // Packet and command errors that follow the same 401 are ignored for the same reason. Once the
  // status is no longer 401, the next error resets the device and lifts the mark.
  if (m_AuthenticationFailed.load() && refused && (kind == eDeviceErrorPacket || kind == eDeviceErrorCommand)) return;
  OnDeviceNotUsed();
}

void CCorvellJqmCamera::OnDeviceNotUsed() {
  CloseConnection();
  // Setting a property to its own value leaves the value alone but marks it as requested, so the
  // settings are offered again after the reset.
  m_Interval.SetValue(m_Interval.GetValue());
  m_Resolution.SetValue(m_Resolution.GetValue());
  m_ImageQuality.SetValue(m_ImageQuality.GetValue());
  m_IntervalSecondary.SetValue(m_IntervalSecondary.GetValue());
  m_ResolutionSecondary.SetValue(m_ResolutionSecondary.GetValue());
  m_ImageQualitySecondary.SetValue(m_ImageQualitySecondary.GetValue());
  m_ColorLevel.SetValue(m_ColorLevel.GetValue());
  m_AutoPanTiltSpeed.SetValue(m_AutoPanTiltSpeed.GetValue());
  m_InquiryPending.store(true);
  m_Streaming.store(false);
  m_AuthenticationFailed.store(false);
}

void CCorvellJqmCamera::OnThreadStart() {
  CCamera::OnThreadStart();
  // The second stream starts from its defaults on every thread start, so changes made to the
  // current values during an earlier run do not carry over.
  m_IntervalSecondary.SetValue(m_DefaultIntervalSecondary.GetValue());
  m_ResolutionSecondary.SetValue(m_DefaultResolutionSecondary.GetValue());
  m_ImageQualitySecondary.SetValue(m_DefaultImageQualitySecondary.GetValue());
  m_InquiryPending.store(true);
  m_Streaming.store(false);
  m_AuthenticationFailed.store(false);
  // Gives the head its starting value; later changes reach it through SetSetting in
  // SendPropertyRequest.
  if (m_Head != nullptr) m_Head->InitSetting("Auto PanTilt Speed", m_AutoPanTiltSpeed.GetValue() ? 1 : 0);
}

void CCorvellJqmCamera::XmlExportQueryParameters(CStructuredElement& element) {
  // Repeats are not kept, so a key found in several replies appears once with the last value: the
  // TV standard reply wins over the camera reply, and that over the system reply.
  ExportInquiryReplies(element, {&m_SystemReply, &m_CameraReply, &m_TvStandardReply}, false);
}
