/*
 * Turns head operations into HTTP GETs to a recording server and reads back two kinds of reply:
 * the preset name list and the viewing angles. A builder formats a path and passes it to
 * SendRequest; the base class then calls ComposeRequest for the query and FinishRequest for the
 * Digest header before queuing the block. On the device thread OnIdleCommand paces the angle
 * inquiries, OnReceived recognises a reply by the description its command was queued with, and
 * OnError answers a Digest challenge or starts a back-off. Callers and the device thread share the
 * angles and the Digest state, each under its own lock, while atomic flags carry the pending
 * preset refresh, inquiry round and recall. A flag has to be set before the call that consumes it
 * or wakes the thread.
 */
#include "core/pantilt/RemotePanTilt.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/camera/Camera.h"
#include "core/device/ServerCredentials.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpReplyText.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/pantilt/HeadCommon.h"
#include "core/runtime/ApplicationManager.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/UrlRoutines.h"
#include "platform/os/Event.h"
#include "platform/os/Waitable.h"

namespace {

// The constructor fills the preset list up to this size, and SendPropertyRequest looks no further
// than this many items when it turns a name into a number.
constexpr int32_t kRemotePresetItems = 64;
// Serves as the description of the queued inquiry. OnReceived and OnError compare against it to
// tell an angle inquiry from other commands, so all three places must use this constant.
constexpr char kAngleInquiry[] = "Angle Inquiry";
constexpr int32_t kCredentialsRetryMs = 1000;

// Compares address, request bytes and description. A request and its Digest answer share a
// description, so it is the bytes that tell them apart in OnError.
bool IsSameRequest(const CCommandBlock& a, const CCommandBlock& b) {
  return a.Address.ToString() == b.Address.ToString() && a.Command.ToString() == b.Command.ToString() &&
         a.GetDescription() == b.GetDescription();
}

// Whether the server ends the connection after the reply of this header: an HTTP/1.0 reply
// that does not keep it alive, or any reply that says it closes.
bool EndsConnection(const CStdStr& header) {
  // HTTP header names are case-insensitive, so the comparison runs on a lower-case copy.
  std::string lower(header);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // The leading line feed ties the match to the start of a header line; "Proxy-Connection: close"
  // does not count.
  if (lower.find("\nconnection: close") != std::string::npos) return true;
  // rfind from position 0 is a starts-with test. "HTTP/1.0 200 OK" without a keep-alive line gives
  // true, "HTTP/1.1 200 OK" without a Connection line gives false.
  return lower.rfind("http/1.0", 0) == 0 && lower.find("\nconnection: keep-alive") == std::string::npos;
}

}  // namespace

CRemotePanTilt::CRemotePanTilt(bool quiet) : CPanTilt(quiet) {
  m_AngleLock.Initialize();
  m_DigestLock.Initialize();
  SetName("Pan & Tilt");
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));
  // OnError compares the error count with the same limit before it asks for the presets again.
  SetErrorThreshold(kErrorLimit);
  SetAutoOpen(true);
  // The thread outlasts the longest pause after failed angle inquiries: closed for being idle
  // meanwhile, it would end the polling for good.
  m_IdleCloseSpan = CTimeInterval((int64_t{CRequestBackoff::kPollLongestMs} + 10000) * 10000);
  while (m_Presets.GetItemCount() < kRemotePresetItems) m_Presets.AddItem(CStdStr(), kCustomText);
  // The loop only adds missing items, so an item 0 that was already there is blanked here.
  m_Presets.SetItem(0, CStdStr(), kCustomText);
  // SendInquiry, SendPropertyRequest and RefreshPresetList reach the presets through their
  // property index, which exists only once the list is registered.
  AddProperty(&m_Presets, true, false, true, true);
}

CRemotePanTilt::~CRemotePanTilt() = default;

void CRemotePanTilt::LogHead(const char* format, ...) {
  va_list args;
  va_start(args, format);
  CStdStr text;
  text.FormatV(format, args);
  va_end(args);
  CDevice* parent = GetParent();
  Log(("[CMSG " + (parent != nullptr ? parent->GetName() : CStdStr("null")) + "] " + text).c_str(), eLogError);
}

// Does nothing without a port or with a port that is not TCP/IP. Since Create keeps one connection
// for many requests, OnReceived and OnError call this when that connection must not be used again.
void CRemotePanTilt::CloseConnection() {
  auto* port = dynamic_cast<CTcpIpPort*>(m_Port);
  if (port != nullptr && port->GetType() == ePortTypeTcpIp) port->ShutdownAndCloseSocket(false);
}

// Gives an empty text when the port is not TCP/IP. The Digest calls in FinishRequest and OnError
// pass the result on as the server's name.
CStdStr CRemotePanTilt::GetServerName() const {
  auto* port = dynamic_cast<CTcpIpPort*>(m_Port);
  return port != nullptr && port->GetType() == ePortTypeTcpIp ? port->GetServerName() : CStdStr();
}

// Transport: one connection kept open between requests.

void CRemotePanTilt::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  // Goes first because the casts below read the members, not the parameters.
  CDevice::Create(port, packetiser, flowController);
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(m_Port);
  auto* httpPacketiser = dynamic_cast<CHttpPacketiser*>(m_Packetiser);
  auto* httpFlowController = dynamic_cast<CHttpFlowController*>(m_FlowController);
  // The settings belong together: if one of the three objects is of another kind, none of them is
  // changed.
  if (tcpIpPort != nullptr && tcpIpPort->GetType() == ePortTypeTcpIp && httpPacketiser != nullptr &&
      httpFlowController != nullptr) {
    tcpIpPort->SetConnectionPerCommand(false);
    tcpIpPort->SetDefaultReceiveSize(1024);
    tcpIpPort->SetWholeReplyTimeout(true);
    httpFlowController->SetStream(false);
    httpPacketiser->SetStream(false);
    httpPacketiser->SetRaw(false);
    // The requests are built encoded.
    httpPacketiser->SetRewriteUrl(false);
  }
}

void CRemotePanTilt::OnParentPortConnected() { RefreshHttpTarget(); }

// Runs in the caller's thread up to the queuing: the base class calls back into ComposeRequest and
// FinishRequest on the way.
void CRemotePanTilt::SendRequest(const char* path, const char* commandName) { SendHttpRequest(path, commandName); }

// Appends the credentials and puts the id first in the query. With user "viewer", no password and
// Remote ID 7, "/camera/ptz?command=zoom&mode=speed&speed=5" becomes
// "/camera/ptz?id=7&command=zoom&mode=speed&speed=5&username=viewer".
void CRemotePanTilt::ComposeRequest(CCamera& camera, CStdStr& target, CStdStr& headerLines) {
  // The credentials are values of the query: encoded, so no blank or "&" changes it.
  const CStdStr user = PropertyText(camera, "User Name");
  const CStdStr password = PropertyText(camera, "Password");
  // Each value is appended with a leading "&", which relies on the path already holding a query,
  // as the paths built in this class do. An empty value is left out altogether.
  if (!user.empty()) target += "&username=" + UrlEncodeComponent(user.c_str());
  if (!password.empty()) target += "&password=" + UrlEncodeComponent(password.c_str());
  CStdStr id;
  const auto* remoteId = dynamic_cast<TProperty<int32_t>*>(camera.FindProperty("Remote ID", false, false));
  // A camera without an integer "Remote ID" property is sent as id=0.
  id.Format("id=%d", remoteId != nullptr ? remoteId->GetValue() : 0);
  const size_t question = target.find('?');
  if (question == CStdStr::npos || question + 1 == target.size()) {
    target += id;
  } else {
    target.insert(question + 1, id + "&");
  }
  headerLines = "User-Agent: " + CApplicationManager::GetInstance()->GetIdentity() + "\r\n";
}

namespace {

// The credentials of the server at the head's port: two servers on one host keep their own.
// False without them (the Digest operations then look them up by name and say why).
bool RemoteHeadCredentials(CPort* port, CStdStr& user, CStdStr& password) {
  auto* tcp = dynamic_cast<CTcpIpPort*>(port);
  IServerCredentials* credentials = GetServerCredentials();
  return tcp != nullptr && tcp->GetType() == ePortTypeTcpIp && credentials != nullptr &&
         credentials->FindServerCredentialsAt(tcp->GetServerName().c_str(), tcp->GetServerPort(), user, password);
}

}  // namespace

bool CRemotePanTilt::FinishRequest(CCommandBlock& command) {
  // Builders run in callers' threads while OnError and OnThreadStart change m_Digest on the device
  // thread, so the whole step holds the lock.
  CSimpleLockGuard guard(m_DigestLock);
  const CStdStr server = GetServerName();
  CStdStr user;
  CStdStr password;
  const bool found = RemoteHeadCredentials(m_Port, user, password);
  // A null user or password stands for "not found at this port". If no authorization can be made
  // the request is still queued; the flag set here only holds back the angle poll in
  // OnIdleCommand.
  if (!AddClientDigestAuthorization(command, m_Digest, found ? user.c_str() : nullptr,
                                    found ? password.c_str() : nullptr, server.c_str()))
    m_DigestUnavailable.store(true);
  return true;
}

// Request builders.

void CRemotePanTilt::PanTiltAutoSpeed(int32_t pan, int32_t tilt, int32_t mountAngle) {
  CStdStr path;
  path.Format("/camera/ptz?command=pantilt&mode=autospeed&pan=%d&tilt=%d&mountangle=%d", pan, tilt, mountAngle);
  // Drops moves still waiting under this name, so that a slow server gets the newest one instead
  // of a backlog. It must come before SendRequest, or it would take away the new request as well.
  // The other builders that purge follow the same order.
  PurgeCommand(kPanTilt);
  SendRequest(path.c_str(), kPanTilt);
}

void CRemotePanTilt::PanTiltSpeed(int32_t pan, int32_t tilt, int32_t mountAngle) {
  // The stop has a name of its own: a later move purges only kPanTilt, so a stop that is still
  // queued is not lost.
  const char* name = pan == 0 && tilt == 0 ? "Pan & Tilt Stop" : kPanTilt;
  CStdStr path;
  path.Format("/camera/ptz?command=pantilt&mode=speed&pan=%d&tilt=%d&mountangle=%d", pan, tilt, mountAngle);
  PurgeCommand(name);
  SendRequest(path.c_str(), name);
}

void CRemotePanTilt::PanTiltAbsolute(int32_t pan, int32_t tilt) {
  CStdStr path;
  path.Format("/camera/ptz?command=pantilt&mode=absolute&pan=%d&tilt=%d", pan, tilt);
  PurgeCommand(kPanTilt);
  SendRequest(path.c_str(), kPanTilt);
}

// All three values change under one lock, so a reader never gets the pan of one position with the
// tilt of another. m_AnglesFresh is left as it is; OnReceived sets it separately.
void CRemotePanTilt::StoreAngles(int32_t pan, int32_t tilt, int32_t viewAngle) {
  CSimpleLockGuard guard(m_AngleLock);
  m_PanAngle = pan;
  m_TiltAngle = tilt;
  m_ViewAngle = viewAngle;
}

void CRemotePanTilt::AbsolutePanTiltZoom(int32_t pan, int32_t tilt, int32_t viewAngle, int32_t speed) {
  CStdStr path;
  path.Format("/camera/ptz?command=pantilt&mode=angle&pan=%d&tilt=%d&zoom=%d&speed=%d", pan, tilt, viewAngle, speed);
  PurgeCommand(kPanTilt);
  // This request carries a zoom value too, so a zoom command still waiting would work against it
  // and is dropped along with the moves.
  PurgeCommand(kZoom);
  SendRequest(path.c_str(), kPanTilt);
  // Until the next server reply GetViewingAngles hands out the requested position instead of the
  // one the head has just left.
  StoreAngles(pan, tilt, viewAngle);
}

void CRemotePanTilt::AbsolutePanTiltZoomInTime(int32_t pan, int32_t tilt, int32_t viewAngle, CTimeInterval span) {
  CStdStr path;
  // An interval counts 10000 units per millisecond: a span of 2 seconds is 20000000 units and goes
  // out as time=2000.
  path.Format("/camera/ptz?command=pantilt&mode=angle&pan=%d&tilt=%d&zoom=%d&time=%lld", pan, tilt, viewAngle,
              static_cast<long long>(span.GetValue() / 10000));
  PurgeCommand(kPanTilt);
  PurgeCommand(kZoom);
  SendRequest(path.c_str(), kPanTilt);
  StoreAngles(pan, tilt, viewAngle);
}

void CRemotePanTilt::PanTiltDirect(int32_t x, int32_t y, int32_t imageSize, int32_t mountAngle) {
  CStdStr path;
  // Unpacks the image size. 1920 x 1080 arrives as 0x04380780: the low half 0x0780 is the width
  // 1920, the high half 0x0438 the height 1080. The mask after the shift removes the sign bits of
  // a negative packed value.
  path.Format("/camera/ptz?command=pantilt&mode=direct&pan=%d&tilt=%d&imagewidth=%d&imageheight=%d&mountangle=%d", x, y,
              imageSize & 0xFFFF, (imageSize >> 16) & 0xFFFF, mountAngle);
  PurgeCommand(kPanTilt);
  SendRequest(path.c_str(), kPanTilt);
}

void CRemotePanTilt::ZoomSpeed(int32_t speed) {
  // Named apart for the same reason as the pan/tilt stop: a following zoom purges kZoom and leaves
  // a queued stop in place.
  const char* name = speed == 0 ? "Zoom Stop" : kZoom;
  CStdStr path;
  path.Format("/camera/ptz?command=zoom&mode=speed&speed=%d", speed);
  PurgeCommand(name);
  SendRequest(path.c_str(), name);
}

void CRemotePanTilt::ZoomAbsolute(int32_t position) {
  CStdStr path;
  path.Format("/camera/ptz?command=zoom&mode=absolute&position=%d", position);
  PurgeCommand(kZoom);
  SendRequest(path.c_str(), kZoom);
}

void CRemotePanTilt::ZoomRelative(int32_t percentage) {
  CStdStr path;
  path.Format("/camera/ptz?command=zoom&mode=relative&percentage=%d", percentage);
  PurgeCommand(kZoom);
  SendRequest(path.c_str(), kZoom);
}

void CRemotePanTilt::AreaZoom(int32_t x, int32_t y, int32_t areaSize, int32_t imageSize, int32_t mountAngle) {
  CStdStr path;
  path.Format(
      "/camera/ptz?command=zoom&mode=area&pan=%d&tilt=%d&areawidth=%d&areaheight=%d&imagewidth=%d&imageheight=%d"
      "&mountangle=%d",
      x, y, areaSize & 0xFFFF, (areaSize >> 16) & 0xFFFF, imageSize & 0xFFFF, (imageSize >> 16) & 0xFFFF, mountAngle);
  // An area zoom moves and zooms at once, so both kinds of waiting commands go. It is itself
  // queued as kPanTilt: a later pan/tilt move can replace it, a later plain zoom does not.
  PurgeCommand(kPanTilt);
  PurgeCommand(kZoom);
  SendRequest(path.c_str(), kPanTilt);
}

void CRemotePanTilt::FocusSpeed(int32_t speed, int32_t enforce) {
  CStdStr path;
  // Only an enforce value of exactly 1 is sent as "yes". A speed of 0 keeps the name "Focus" and
  // so replaces a focus move that is still queued.
  path.Format("/camera/ptz?command=focus&enforcement=%s&mode=speed&speed=%d", enforce == 1 ? "yes" : "no", speed);
  PurgeCommand("Focus");
  SendRequest(path.c_str(), "Focus");
}

void CRemotePanTilt::FocusAbsolute(int32_t position) {
  CStdStr path;
  path.Format("/camera/ptz?command=focus&mode=absolute&position=%d", position);
  PurgeCommand("Focus");
  SendRequest(path.c_str(), "Focus");
}

void CRemotePanTilt::FocusRelative(int32_t percentage) {
  CStdStr path;
  path.Format("/camera/ptz?command=focus&mode=relative&percentage=%d", percentage);
  PurgeCommand("Focus");
  SendRequest(path.c_str(), "Focus");
}

void CRemotePanTilt::BrightSpeed(int32_t speed, int32_t enforce) {
  // Speed 0 sends nothing and purges nothing; a brightness command already queued still goes out.
  if (speed == 0) return;
  CStdStr path;
  path.Format("/camera/ptz?command=bright&enforcement=%s&mode=speed&speed=%d", enforce == 1 ? "yes" : "no", speed);
  PurgeCommand("Bright");
  SendRequest(path.c_str(), "Bright");
}

void CRemotePanTilt::BrightAbsolute(int32_t position) {
  CStdStr path;
  path.Format("/camera/ptz?command=bright&mode=absolute&position=%d", position);
  PurgeCommand("Bright");
  SendRequest(path.c_str(), "Bright");
}

bool CRemotePanTilt::SetTour(int32_t index) {
  CStdStr path;
  // Callers count tours from 0, the server from 1: index 0 is sent as index=1.
  path.Format("/camera/tour?command=set&index=%d", index + 1);
  PurgeCommand("Set Tour");
  SendRequest(path.c_str(), "Set Tour");
  // While this is set OnIdleCommand returns at once without asking for angles; SendInquiry clears
  // it when it handles the presets.
  m_InquiryRoundPending.store(true);
  return true;
}

void CRemotePanTilt::RefreshCameraTour() {
  SendRequest("/camera/ptz?command=refreshcameratour", "Get CameraTour Info");
}

// The number goes out unchanged, unlike the index of SetTour. The shadow tour requests purge
// nothing, so a start and a stop are both sent, in the order of the calls. The result true means
// the request was handed on, not that the server accepted it.
bool CRemotePanTilt::StartShadowTour(int32_t number) {
  SendRequest(("/camera/shadowtour?command=tour&mode=start&number=" + std::to_string(number)).c_str(),
              "Start ShadowTour");
  return true;
}

bool CRemotePanTilt::StopShadowTour() {
  SendRequest("/camera/shadowtour?command=tour&mode=stop", "Stop ShadowTour");
  return true;
}

bool CRemotePanTilt::StartRecordShadowTour(int32_t number) {
  SendRequest(("/camera/shadowtour?command=record&mode=start&number=" + std::to_string(number)).c_str(),
              "Start ShadowTour Record");
  return true;
}

bool CRemotePanTilt::StopRecordShadowTour() {
  SendRequest("/camera/shadowtour?command=record&mode=stop", "Stop ShadowTour Record");
  return true;
}

bool CRemotePanTilt::StartPreviewShadowTour(int32_t number) {
  SendRequest(("/camera/shadowtour?command=preview&mode=start&number=" + std::to_string(number)).c_str(),
              "Start ShadowTour Preview");
  return true;
}

bool CRemotePanTilt::StopPreviewShadowTour() {
  SendRequest("/camera/shadowtour?command=preview&mode=stop", "Stop ShadowTour Preview");
  return true;
}

// Presets.

bool CRemotePanTilt::CheckPresetArgument(int32_t index) {
  // Valid positions run from 0 to the item count less one. SetPreset and ClearPreset check here
  // before they touch the cache or the server.
  if (index >= 0 && index < m_Presets.GetItemCount()) return true;
  Log("Invalid preset position", eLogError);
  return false;
}

// Changes the cached name at once, sends the request and leaves a refresh pending, so the next
// preset inquiry replaces the cached guess with what the server holds. A null name counts as
// blank.
void CRemotePanTilt::SetPreset(int32_t index, const char* name) {
  if (!CheckPresetArgument(index)) return;
  const CStdStr text(name != nullptr ? name : "");
  m_Presets.SetItem(index, text, -1);
  CStdStr path;
  // The quoted name is joined on after Format, because the percent signs of "%22" and of the
  // encoded name would otherwise be read as conversions. Index 4 with the name "Gate" ends in
  // index=5&name=%22Gate%22.
  path.Format("/camera/ptz?command=setpreset&index=%d&name=", index + 1);
  // The name is a value of the query: encoded inside its quotes.
  SendRequest((path + "%22" + UrlEncodeComponent(text.c_str()) + "%22").c_str(), "Set Preset");
  m_PresetRefreshPending.store(true);
}

void CRemotePanTilt::ClearPreset(int32_t index) {
  if (!CheckPresetArgument(index)) return;
  m_Presets.SetItem(index, CStdStr(), -1);
  CStdStr path;
  path.Format("/camera/ptz?command=clearpreset&index=%d", index + 1);
  SendRequest(path.c_str(), "Clear Preset");
  // As in SetPreset, the blank written to the cache stands until the server's own list is read
  // again.
  m_PresetRefreshPending.store(true);
}

// A named item is selected at once. For a blank one the first call notes the index and fetches the
// list; when the reply changes the list, HandlePresetReply calls again and the item is selected.
// If the reply changes nothing, the recall stays pending and the next call selects its own index,
// named or not.
bool CRemotePanTilt::CheckPresetIndex(int32_t index) {
  const int32_t count = m_Presets.GetItemCount();
  const CStdStr name = m_Presets.GetItemText(index);
  bool anyNamed = false;
  for (int32_t i = 0; i < count && !anyNamed; ++i) anyNamed = !m_Presets.GetItemText(i).empty();
  if (count == 0) {
    LogHead("cache preset list is empty. get preset list from master data. preset index is %d. preset name is %s.",
            index, name.c_str());
  } else if (!anyNamed) {
    LogHead("cache preset list is all blank. get preset list from master data. preset index is %d. preset name is %s.",
            index, name.c_str());
  } else if (!name.empty()) {
    m_RecallRetryPending.store(false);
    m_Presets.SelectItem(index);
    return true;
  } else {
    LogHead("cache preset item is blank. get preset list from master data. preset index is %d. preset name is %s.",
            index, name.c_str());
  }
  // The exchange takes the pending retry exactly once. An item that is still blank after a refresh
  // is selected anyway, which keeps a blank name from causing one refresh after another.
  if (m_RecallRetryPending.exchange(false)) {
    m_Presets.SelectItem(index);
    return true;
  }
  // The index is stored before the flag is raised, so a reply handled on the device thread that
  // sees the flag also finds the right index.
  m_RecallIndex.store(index);
  m_RecallRetryPending.store(true);
  RefreshPresetList();
  return true;
}

void CRemotePanTilt::RefreshPresetList() {
  const int32_t index = FindPropertyIndex(&m_Presets);
  if (index < 0) {
    LogHead("can't refresh preset list.");
    return;
  }
  // SendInquiry sends the request only if it finds this flag set, so it has to be raised first.
  m_PresetRefreshPending.store(true);
  SendInquiry(index);
}

void CRemotePanTilt::RefreshTours() {
  // Raised before the wake-up, so that the woken thread already sees the round as pending.
  m_InquiryRoundPending.store(true);
  OnPropertySet();
}

bool CRemotePanTilt::SendInquiry(int32_t index) {
  // No other property has an inquiry of its own here; true lets the round go on.
  if (GetProperty(index) != &m_Presets) return true;
  // Callers get here through RefreshPresetList and the device thread through its round. The
  // exchange lets just one of them send for a given refresh.
  if (m_PresetRefreshPending.exchange(false)) {
    CCamera* camera = GetCamera();
    // With a camera that has no presets the refresh counts as done without a request. The
    // description built here is the one OnReceived looks for.
    if (camera == nullptr || camera->CanPreset())
      SendRequest("/camera/ptz?command=getpresets", ("Get " + m_Presets.GetName()).c_str());
  }
  m_InquiryRoundPending.store(false);
  return true;
}

bool CRemotePanTilt::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property == nullptr) return false;
  // Removed before any check, so a value that matches no preset is not requested again and again.
  property->RemoveRequest();
  if (property != &m_Presets) return false;
  const CStdStr value = m_Presets.GetValue();
  // The property holds a name but the server wants a number: the first item with that text gives
  // it, so a match at item 4 is sent as index=5.
  for (int32_t i = 0; i < m_Presets.GetItemCount() && i < kRemotePresetItems; ++i) {
    if (m_Presets.GetItemText(i) != value) continue;
    CStdStr path;
    path.Format("/camera/ptz?command=preset&index=%d", i + 1);
    SendRequest(path.c_str(), ("Recall Preset " + m_Presets.GetItemText(i)).c_str());
    return true;
  }
  return false;
}

// Angles.

void CRemotePanTilt::PollViewingAngles(bool on) {
  {
    CSimpleLockGuard guard(m_AngleLock);
    m_PollAngles = on;
  }
  // Called after the lock is released, since the woken OnIdleCommand takes the same lock.
  // Switching off needs no wake-up: the next idle pass sees it.
  if (on) OnPropertySet();
}

// Answers from the cache without waiting for the server. Unless polling is switched on, each call
// extends a lease that keeps the device thread asking, so the polling ends by itself once calls
// stop. Before the first reply the values are 0, 0 and 450000 with the result false.
bool CRemotePanTilt::GetViewingAngles(int32_t& pan, int32_t& tilt, int32_t& viewAngle) {
  bool wake = false;
  {
    CSimpleLockGuard guard(m_AngleLock);
    pan = m_PanAngle;
    tilt = m_TiltAngle;
    viewAngle = m_ViewAngle;
    if (!m_PollAngles) {
      m_PollUntil = CDateTime::Now() + CTimeInterval(0, 0, 0, 0, kLeaseSeconds, 0);
      wake = true;
    }
  }
  if (wake) OnPropertySet();
  CSimpleLockGuard guard(m_AngleLock);
  return m_AnglesFresh;
}

bool CRemotePanTilt::OnIdleCommand(os::CEvent* stopEvent) {
  // A pending preset refresh or inquiry round goes before the angle poll.
  if (m_PresetRefreshPending.load() || m_InquiryRoundPending.load()) return false;
  const CDateTime now = CDateTime::Now();
  {
    CSimpleLockGuard guard(m_AngleLock);
    // Nobody wants angles: the wait is set without an end, and the OnPropertySet of
    // PollViewingAngles or GetViewingAngles wakes the thread again.
    if (!m_PollAngles && (m_PollUntil.IsZero() || now > m_PollUntil)) {
      SetIdleWait(-1);
      return true;
    }
    if (const int32_t heldMs = m_AngleBackoff.RemainingMs(now.GetValue()); heldMs > 0) {
      // Sleeps in steps of at most a second: 4200 ms left gives a wait of 1000 and another look,
      // 300 ms left gives 301, just past the end of the hold.
      SetIdleWait(std::min(heldMs + 1, 1000));
      return true;
    }
    // If the clock was set back, now lies before the last inquiry; the span check is then skipped,
    // or polling would stall until the clock caught up.
    if (!m_LastPositionInquiry.IsZero() && now >= m_LastPositionInquiry) {
      const int64_t elapsedMs = (now - m_LastPositionInquiry).GetValue() / 10000;
      if (elapsedMs < kPollSpanMs) {
        SetIdleWait(static_cast<int32_t>(kPollSpanMs - elapsedMs));
        return true;
      }
    }
  }
  if (m_Port != nullptr && m_DigestUnavailable.load()) {
    // Without credentials for the server (no interrogator serves it) the poll waits.
    CStdStr user;
    CStdStr password;
    // Finding credentials only clears the flag; the inquiry itself goes out on a later pass.
    if (RemoteHeadCredentials(m_Port, user, password)) m_DigestUnavailable.store(false);
    // Looked at again soon: the wait left from a pass without polling may have no end.
    SetIdleWait(kCredentialsRetryMs);
    return true;
  }
  // Sent without m_AngleLock, because FinishRequest takes m_DigestLock on the way; the two locks
  // are never held together.
  SendRequest("/camera/ptz?command=getangles", kAngleInquiry);
  CSimpleLockGuard guard(m_AngleLock);
  m_LastPositionInquiry = now;
  // A new inquiry is out, so its failure may start a hold of its own in OnError.
  m_AngleFailureHeld = false;
  return false;
}

// Replies and errors.

void CRemotePanTilt::OnThreadStart() {
  // Requests left pending from an earlier run are dropped. The Digest state goes too, so the first
  // request draws a fresh challenge, and the emptied blocks keep an old request from being taken
  // for one already answered.
  m_PresetRefreshPending.store(false);
  m_InquiryRoundPending.store(false);
  CSimpleLockGuard guard(m_DigestLock);
  m_Digest.Clear();
  m_Challenged = CCommandBlock();
  m_Answer = CCommandBlock();
}

bool CRemotePanTilt::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  // The next request must not go out on a connection the server has ended.
  if (EndsConnection(reply.Command.ToString())) CloseConnection();
  if (!CDevice::OnReceived(reply, command)) return false;
  const CStdStr description = command.GetDescription();
  const CStdStr body = reply.Data.ToString();
  // This text must be built just as in SendInquiry, or the preset reply would go unread.
  if (description == "Get " + m_Presets.GetName()) {
    HandlePresetReply(body);
  } else if (description == kAngleInquiry) {
    int32_t pan = 0;
    int32_t tilt = 0;
    int32_t view = 0;
    // All three numbers are required: "120,-45,300000" is taken, "120,-45" yields two and is
    // refused, which leaves the stored angles as they were.
    if (std::sscanf(body.c_str(), "%d,%d,%d", &pan, &tilt, &view) != 3) {
      Log(("OnReceived: The server sent no angles but " + WhatCameText(reply.Command, reply.Data)).c_str(), eLogError);
      return false;
    }
    StoreAngles(pan, tilt, view);
    CSimpleLockGuard guard(m_AngleLock);
    m_AnglesFresh = true;
    // One good reply ends the back-off, so the poll returns to its normal span.
    m_AngleBackoff.Clear();
  }
  return true;
}

// Line n of the body names item n, counted from 0, and a line counts only with its CRLF.
// "Gate\r\n\r\nDoor\r\n" gives item 0 "Gate", item 1 blank and item 2 "Door"; items from 3 on keep
// their old names.
void CRemotePanTilt::HandlePresetReply(const CStdStr& body) {
  const bool retry = m_RecallRetryPending.load();
  bool changed = false;
  size_t start = 0;
  for (int32_t index = 0; index < m_Presets.GetItemCount(); ++index) {
    const size_t end = body.find("\r\n", start);
    if (end == CStdStr::npos) {
      if (retry) LogHead("received preset list is empty.");
      break;
    }
    const CStdStr name = body.substr(start, end - start);
    start = end + 2;
    const CStdStr old = m_Presets.GetItemText(index);
    if (old != name) {
      if (retry && (old.empty() || name.empty()))
        LogHead("received preset name refresh(index=%d : [%s] -> [%s]).", index, old.c_str(), name.c_str());
      m_Presets.SetItem(index, name, kCustomText);
      changed = true;
    } else if (retry) {
      LogHead("received preset name has already had it[%s].", name.c_str());
    }
  }
  // Set even when nothing changed: the server has answered, so the cached names are its names.
  SetPresetsReady(true);
  // Without a change there is no event and no retry; a pending recall is left for the next
  // CheckPresetIndex call.
  if (!changed) return;
  OnPropertyChanged(9, 27, 0, "Change Preset");
  if (m_RecallRetryPending.load()) {
    const int32_t index = m_RecallIndex.load();
    LogHead("retry recall preset(%d)", index);
    // The retry flag is still set here, so this call ends in a selection and not in another
    // refresh.
    CheckPresetIndex(index);
  }
}

void CRemotePanTilt::LogAngleFailure(int32_t kind) {
  // A reply read and refused has told its failure already.
  if (kind == eDeviceErrorParse) return;
  // Picks the most telling cause in order: an HTTP status other than 200, then a reply that came
  // too late, then a broken or absent one. A status of 0 stands for no HTTP controller or no
  // status.
  auto* http = dynamic_cast<CHttpFlowController*>(m_FlowController);
  const int32_t status = http != nullptr ? http->GetStatus() : 0;
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(m_Port);
  CStdStr text;
  if (kind == eDeviceErrorFlowController && status != 0 && status != 200) {
    text.Format("OnError: The server answered the angle inquiry with %d %s", status, GetHttpStatusText(status).c_str());
    if (const CDataArray page = http->GetErrorBody(); !page.IsEmpty()) text += " (" + QuoteServerText(page) + ")";
  } else if (tcpIpPort != nullptr && tcpIpPort->WasReplyLate()) {
    text.Format("OnError: The server's angles did not come whole within %u ms", tcpIpPort->GetReceiveTimeout());
  } else {
    text.Format("OnError: The angle inquiry failed: the server's reply broke off or did not come (error kind %d)", kind);
  }
  Log(text.c_str(), eLogError);
}

void CRemotePanTilt::OnError(const CCommandBlock& command, int32_t kind) {
  {
    CSimpleLockGuard guard(m_DigestLock);
    auto* flowController = dynamic_cast<CHttpFlowController*>(m_FlowController);
    // One refused request can be reported under several error kinds. Only the flow controller's
    // report is answered; the other two are recognised here so that they can be ignored.
    const bool challenge =
        (kind == eDeviceErrorFlowController || kind == eDeviceErrorPacket || kind == eDeviceErrorCommand) &&
        flowController != nullptr && flowController->GetStatus() == kHttpUnauthorized &&
        flowController->GetChallenge().find("WWW-Authenticate: Digest") != CStdStr::npos;
    // The request is known by its own bytes, not by a flag the callers' requests reset
    // meanwhile. A refused answer is not answered again: it is the failure it reports.
    if (challenge && kind == eDeviceErrorFlowController && !IsSameRequest(command, m_Answer)) {
      CCommandBlock again = command;
      const CStdStr server = GetServerName();
      CStdStr user;
      CStdStr password;
      const bool found = RemoteHeadCredentials(m_Port, user, password);
      if (AddClientDigestAuthorizationFromChallenge(again, m_Digest, flowController->GetChallenge().c_str(),
                                                    found ? user.c_str() : nullptr,
                                                    found ? password.c_str() : nullptr, server.c_str())) {
        // Both blocks are kept: m_Challenged lets the further reports of this refusal be passed
        // over, and m_Answer keeps a second refusal from being answered again, which could go on
        // without end.
        m_Challenged = command;
        m_Answer = again;
        // The answer goes out on a new connection: the server may end the one it refused.
        CloseConnection();
        // Queued at the front so the answer goes out before other waiting requests. The return
        // skips the error handling below: a challenge that could be answered does not count as a
        // failure.
        QueueCommand(again, true);
        return;
      }
      // No answer could be made, so the angle poll pauses and the refusal is treated below as an
      // ordinary failure.
      m_DigestUnavailable.store(true);
    } else if (challenge && kind != eDeviceErrorFlowController && IsSameRequest(command, m_Challenged)) {
      // The further reports of the failure whose challenge was answered.
      return;
    }
    // After a real failure the old challenge is given up; the next request draws a new one.
    m_Digest.Clear();
  }
  // Whatever the server did with the connection of a failed request, the next one opens anew.
  CloseConnection();
  if (command.GetDescription() == kAngleInquiry) {
    // No earlier answer stands for this one, and the server is not asked again at once; one
    // failed inquiry, reported in several steps, holds the next one once.
    bool first = false;
    {
      CSimpleLockGuard guard(m_AngleLock);
      m_AnglesFresh = false;
      first = !m_AngleFailureHeld;
      if (first) {
        m_AngleFailureHeld = true;
        m_AngleBackoff.Start(CDateTime::Now().GetValue());
      }
    }
    // Logged outside the lock, and once for each inquiry however many steps report its failure.
    if (first) LogAngleFailure(kind);
  }
  OnErrorWait(command, kind);
  // Below the limit the preset list and a new inquiry round are asked for again, since the failed
  // command may have been one of them. Once the limit is reached nothing more is requested from
  // here.
  if (GetErrorCount() < kErrorLimit) {
    m_PresetRefreshPending.store(true);
    m_InquiryRoundPending.store(true);
  }
}
