/*
 * Builds the query texts of playback commands and sends them over a connection separate from the
 * media stream. A Make function fills an SPlaybackCommand, SendPlaybackCommand puts the playback's
 * handle in front, purges unsent commands of the same description and queues the request through
 * SendControl. The reply comes back on the controller's thread: OnReceived takes a body of exactly
 * "Ok" as acceptance, OnError handles a Digest challenge or reports the failure, and both tell the
 * derived class through OnControlAnswered. Requests with a path of their own take
 * SendServerRequest and share the same Digest state and reply handling.
 */
#include "core/remote/RemoteFileController.h"

#include "core/device/DeviceCategory.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/managers/RemotePcServices.h"
#include "core/remote/RemoteMedia.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TextRoutines.h"
#include "core/runtime/UrlRoutines.h"

namespace {

constexpr int32_t kErrorLimit = 2;
constexpr int32_t kPlaybackReceiveTimeout = 60000;

// The server ends the connection after this reply: an HTTP/1.0 reply without keep-alive, or
// "Connection: close".
bool ClosesConnection(const CCommandBlock& reply) {
  // Lowered as a whole, since header names and these values may come in any case.
  const std::string header = ToLowerText(reply.Command.ToString().c_str());
  if (header.find("connection: close") != std::string::npos) return true;
  // rfind from position 0 is a prefix test on the status line. An HTTP/1.1 reply with neither
  // header therefore keeps the connection, while an HTTP/1.0 reply has to ask for that.
  return header.rfind("http/1.0", 0) == 0 && header.find("connection: keep-alive") == std::string::npos;
}

}  // namespace

int32_t RemotePlaybackSpeedValue(const CTimeInterval& speed) {
  // A value of 10,000,000 (one second) becomes 1000 milliseconds, then 100 percent; 5,000,000
  // gives 50. The sign is kept, so -20,000,000 gives -200.
  return static_cast<int32_t>(((speed.GetValue() / 10000) * 100) / 1000);
}

CStdStr RemotePlaybackTimeValue(const CDateTime& time) {
  return UrlEncodeComponent(time.Format("%d-%o-%Y %h:%M:%S.%03L", true).c_str());
}

bool AimAtRecordingServer(CPort* port, const SObvCoreDeviceId& recording) {
  if (recording.LocalId != 0 || recording.ServerName.empty()) return false;
  IRemotePcServices* services = GetRemotePcServices();
  SRemoteServerConnection connection;
  if (services == nullptr || !services->FindInterrogator(recording.ServerName.c_str(), connection)) return false;
  if (!AimAtServerConnection(port, connection)) return false;
  // The cast relies on AimAtServerConnection having returned false for a port that is not TCP/IP.
  // The time-out is changed only once the port has been aimed.
  dynamic_cast<CTcpIpPort*>(port)->SetReceiveTimeout(kPlaybackReceiveTimeout);
  return true;
}

CStdStr PlaybackDeviceName(const char* name) {
  return "Playback " + CStdStr(name != nullptr && *name != '\0' ? name : "Stream");
}

SPlaybackCommand MakePlayCommand(const CTimeInterval* speed) {
  SPlaybackCommand command{"Play", CStdStr()};
  // The query starts with "&" because SendPlaybackCommand writes "handle=..." before it. A speed
  // of two seconds per second gives "&command=play&speed=200"; without a speed the default
  // interval is converted instead.
  command.Query.Format("&command=play&speed=%d", RemotePlaybackSpeedValue(speed != nullptr ? *speed : CTimeInterval()));
  return command;
}

SPlaybackCommand MakeStepCommand(int32_t frames) {
  SPlaybackCommand command{"Step", CStdStr()};
  command.Query.Format("&command=step&step=%d", frames);
  return command;
}

SPlaybackCommand MakeCueToTimeCommand(const CDateTime& time, const CTimeInterval* speed) {
  // Shares the description "Cue" with MakeCueBeforeCurrentCommand, so an unsent cue of either form
  // is replaced by the next one of either form.
  SPlaybackCommand command{"Cue", CStdStr()};
  command.Query.Format("&command=cue&time=%s&speed=%d", RemotePlaybackTimeValue(time).c_str(),
                       RemotePlaybackSpeedValue(speed != nullptr ? *speed : CTimeInterval()));
  return command;
}

SPlaybackCommand MakeCueBeforeCurrentCommand(const int32_t* seconds, const CTimeInterval* speed) {
  SPlaybackCommand command{"Cue", CStdStr()};
  command.Query.Format("&command=cue&currenttime=%d&speed=%d", seconds != nullptr ? *seconds : 0,
                       RemotePlaybackSpeedValue(speed != nullptr ? *speed : CTimeInterval()));
  return command;
}

SPlaybackCommand MakeTimelapseCommand(bool on) {
  SPlaybackCommand command{"Timelapse", CStdStr()};
  command.Query.Format("&timelapse=%d", on ? 1 : 0);
  return command;
}

CRemoteFileController::CRemoteFileController(bool quiet, const char* name, int32_t parentCategory)
    : CDevice(quiet), m_ParentCategory(parentCategory) {
  SetDeviceMode(eDeviceModeClient);
  SetName(name);
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));
  SetErrorThreshold(kErrorLimit);
  // Opened by the first command, closed after a long idle time.
  SetAutoOpen(true);
}

CRemoteFileController::~CRemoteFileController() = default;

void CRemoteFileController::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  // The base class goes first: the casts below look at the port, packetiser and flow controller it
  // leaves in the members.
  CDevice::Create(port, packetiser, flowController);
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(m_Port);
  auto* httpPacketiser = dynamic_cast<CHttpPacketiser*>(m_Packetiser);
  auto* httpFlowController = dynamic_cast<CHttpFlowController*>(m_FlowController);
  // The settings are applied together or not at all; with another kind of transport it stays as
  // the base class made it.
  if (tcpIpPort != nullptr && tcpIpPort->GetType() == ePortTypeTcpIp && httpPacketiser != nullptr &&
      httpFlowController != nullptr) {
    tcpIpPort->SetConnectionPerCommand(false);
    tcpIpPort->SetDefaultReceiveSize(1024);
    // The player's transport reads an endless multipart reply, whereas a command here gets one
    // finite reply, so stream mode is off on both sides.
    httpFlowController->SetStream(false);
    httpPacketiser->SetStream(false);
    httpPacketiser->SetCloseConnection(false);
    // The queries are built encoded.
    httpPacketiser->SetRewriteUrl(false);
  }
  UnregisterLogCallers(true, true);
}

void CRemoteFileController::SendControl(const char* query, const char* description) {
  // A missing query becomes an empty path rather than a bare "/recording/control?", so that
  // nothing is sent.
  const CStdStr path = query != nullptr && *query != '\0' ? "/recording/control?" + CStdStr(query) : CStdStr();
  SendHttpRequest("GET", path.c_str(), nullptr, description, m_ParentCategory, m_Digest);
}

bool CRemoteFileController::SendPlaybackCommand(int32_t handle, const SPlaybackCommand& command,
                                                bool lowerNonceCount) {
  if (handle == -1) return false;
  CStdStr query;
  query.Format("handle=%d", handle);
  query += command.Query;
  // The purge has to come before SendControl, or it would remove the new command as well. With two
  // quick cues only the later one goes out; a waiting "Play" stays, as its description differs.
  if (lowerNonceCount) {
    PurgeControl(command.Description);
  } else {
    PurgeCommand(command.Description);
  }
  SendControl(query.c_str(), command.Description);
  return true;
}

void CRemoteFileController::SendServerRequest(const char* path, const char* body, const char* description) {
  PurgeControl(description);
  // Only null selects GET; an empty body is still a POST.
  if (body != nullptr) {
    SendHttpPost(path, body, description, m_Digest);
  } else {
    SendHttpGet(path, description, m_Digest);
  }
}

bool CRemoteFileController::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  // The next command opens a new connection rather than writing into a closed one.
  if (ClosesConnection(reply)) CloseRemoteConnection(m_Port);
  // Comes after the close, so a reply the base class turns down still gives up a connection the
  // server is ending.
  if (!CDevice::OnReceived(reply, command)) return false;
  const std::string body = reply.Data.ToString();
  // The comparison is exact: "OK" or "Ok" with a line break counts as a wrong answer.
  // OnControlAnswered(false) is not called from here, only from OnError.
  if (body == "Ok") {
    OnControlAnswered(true);
    return true;
  }
  Log(("OnReceived: Didn't receive correct 'Ok' response (" + body + ")").c_str(), eLogError);
  return false;
}

void CRemoteFileController::OnError(const CCommandBlock& command, int32_t kind) {
  // An error that the challenge retry takes over is no refusal yet, so the parent is not told and
  // the connection stays open.
  if (RetryRemoteChallenge(*this, m_Digest, command, kind)) return;
  OnControlAnswered(false);
  CloseRemoteConnection(m_Port);
  OnErrorWait(command, kind);
}

void CRemoteFileController::OnParentPortConnected() { RefreshHttpTarget(); }

// The microphone's controller keeps this empty hook, so its speed is not confirmed or restored by
// answers; the camera's controller overrides it.
void CRemoteFileController::OnControlAnswered(bool /*accepted*/) {}

CRemoteFileMicrophoneController::CRemoteFileMicrophoneController(bool quiet)
    : CRemoteFileController(quiet, "Remote File Microphone Controller", eDeviceCategoryAudio) {}
