/*
 * Drives a wavelet camera either by HTTP GETs or by one-byte binary commands, and turns its
 * replies into stored frames. The idle step first lets the settings of a new connection go out,
 * then paces and queues frame requests; the replies come back through the acceptance check and are
 * crafted into an image info part and an image data part. Before a request is queued, the port,
 * flow controller and packetiser are set up for the mode in force. Three atomic flags describe the
 * current connection, and dropping the socket clears them together, which makes the next idle step
 * start over. Settings shared with other threads are mostly copied under the property lock, which
 * is released before a command is queued.
 */
#include "core/drivers/standalone/CorvellJqmQ18Camera.h"

#include <algorithm>
#include <cstdlib>

#include "core/camera/HttpTransport.h"
#include "core/camera/ImageInfo.h"
#include "core/device/framing/FenloFlowController.h"
#include "core/device/framing/FenloPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/drivers/standalone/StandaloneReplies.h"
#include "core/media/BitmapHeader.h"
#include "core/media/ImageCodec.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/runtime/TextTable.h"
#include "core/runtime/UrlRoutines.h"

namespace {

// More than a label: the text is compared to set up the packetiser, to tell frame requests from
// other commands on sending, and to pick the replies that become frames.
constexpr const char* kRequestFrame = "Request Frame";
constexpr uint8_t kRequestFrameByte = 0x30;
constexpr uint8_t kAuthenticateByte = 0x32;
constexpr uint8_t kSetVideoSourceByte = 0x70;
constexpr uint8_t kSetQualityBoxByte = 0x80;
constexpr uint8_t kSetQualityLevelByte = 0x81;
// Same value as the frame command byte but a different field: this one is compared with byte 1 of
// the reply.
constexpr uint8_t kNormalFrame = 0x30;
constexpr int32_t kCredentialBytes = 10;
// Time values count 100 ns ticks, so 10000 of them make one millisecond.
constexpr int64_t kTicksPerMs = 10000;

// "Binary Mode" was set (group, item and the set code of its change).
constexpr uint16_t kBinaryModeGroup = 9;
constexpr uint16_t kBinaryModeItem = 13;
constexpr int32_t kValueSet = 16;

// The text cut or filled with zero bytes to the width.
void AppendFixed(CDataArray& block, const CStdStr& text, int32_t width) {
  // With a width of 10, "pelor" becomes 5 characters and 5 zero bytes, while a text of 10 or more
  // characters fills the field and leaves no terminating zero.
  const int32_t n = std::min<int32_t>(static_cast<int32_t>(text.size()), width);
  block.AppendBytes(text.data(), n);
  for (int32_t i = n; i < width; ++i) block.AppendByte(0);
}

}  // namespace

CCorvellJqmQ18Camera::CCorvellJqmQ18Camera(bool quiet) : CCamera(quiet) {
  CTextTable* texts = CTextTable::GetInstance();
  static const char* const kResolutions[] = {"92x72", "180x144", "360x288", "720x288", "720x576"};
  // Text ids follow the list index: 5500 to 5504 are the resolutions, 5505 is the internal source
  // and 5506 to 5511 are the external ones. The item lists below rely on this arithmetic.
  for (int32_t i = 0; i < 5; ++i) texts->AddText(5500 + i, kResolutions[i]);
  texts->AddText(5505, "Internal");
  for (int32_t i = 1; i <= 6; ++i) texts->AddText(5505 + i, CStdStr().Format("External %d", i).c_str());

  m_Type.InitValue(eDeviceTypeJqmQ18);
  SetName("JQM-Q18 Camera");
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));
  SetReceiveBufferSize(1032);
  SShadowTourStatus capabilities;
  GetCapabilities(capabilities);
  // The flag is added to the capabilities just read, so those set by the base class stay; the
  // casts keep the OR in unsigned arithmetic.
  capabilities.Status = static_cast<int32_t>(static_cast<uint32_t>(capabilities.Status) | eCameraCanDynamicMasking);
  SetCapabilities(capabilities);

  // The item value, 0 to 6, is also what goes to the camera, as VIDEO_SRC in the frame path or as
  // the data byte of the binary command.
  m_VideoSource.InitValueWithItem(0, 5505);
  for (int32_t i = 1; i <= 6; ++i) m_VideoSource.AddItem(i, 5505 + i);
  m_DefaultResolution.InitValueWithItem(0, 5500);
  m_Resolution.InitValueWithItem(0, 5500);
  for (int32_t i = 1; i < 5; ++i) {
    m_DefaultResolution.AddItem(i, 5500 + i);
    m_Resolution.AddItem(i, 5500 + i);
  }
  // Index 2 is 360x288, the same entry that unknown resolution types fall back to.
  m_DefaultResolution.InitValue(2);
  m_Resolution.InitValue(m_DefaultResolution.GetValue());
  m_UserName.InitValue(CStdStr("pelor"));
  m_Password.InitValue(CStdStr("pelor"));
  m_BinaryMode.InitValue(false);
  m_StreamMode.InitValue(true);
  m_OldFirmware.InitValue(false);

  AddProperty(&m_VideoSource, true, true, true, true);
  AddProperty(&m_DefaultInterval, false, true, true, true);
  AddProperty(&m_Interval, true, false, false, false);
  AddProperty(&m_DefaultResolution, false, true, true, true);
  AddProperty(&m_Resolution, true, false, false, false);
  AddProperty(&m_DefaultImageQuality, false, true, true, true);
  AddProperty(&m_ImageQuality, true, false, false, false);
  AddProperty(&m_DefaultColorLevel, false, true, true, true);
  AddProperty(&m_ColorLevel, true, false, false, false);
  AddProperty(&m_MountAngle, false, true, true, true);
  AddProperty(&m_UserName, true, true, true, true);
  AddProperty(&m_Password, true, true, true, true);
  AddProperty(&m_BinaryMode, true, true, true, true);
  AddProperty(&m_StreamMode, true, true, true, true);
  AddProperty(&m_OldFirmware, true, true, true, true);
}

CCorvellJqmQ18Camera::~CCorvellJqmQ18Camera() = default;

// Types 1-3 give 92x72, 4-6 give 180x144 and 10-15 give 720x576. Other values, such as 0 or 8,
// give 360x288; index 3 (720x288) is never chosen here.
int32_t CCorvellJqmQ18Camera::ResolutionIndexFromType(int32_t type) {
  if (type >= 1 && type <= 3) return 0;
  if (type >= 4 && type <= 6) return 1;
  if (type >= 10 && type <= 15) return 4;
  return 2;
}

// Integer division, then the clamp: 55 gives 5, while 100 would give 10 and is held at 9. Negative
// input cannot get below 0.
int32_t CCorvellJqmQ18Camera::QualityLevel(int32_t imageQuality) {
  return std::clamp(imageQuality / 10, 0, 9);
}

void CCorvellJqmQ18Camera::SetResolutionByType(int32_t type) {
  const int32_t index = ResolutionIndexFromType(type);
  // An equal value is not set again, since setting a property can raise a request even when
  // nothing changed.
  if (m_DefaultResolution.GetValue() != index) m_DefaultResolution.SetValue(index);
}

void CCorvellJqmQ18Camera::SetAlternateResolutionByType(int32_t type) {
  const int32_t index = ResolutionIndexFromType(type);
  if (m_Resolution.GetValue() != index) m_Resolution.SetValue(index);
}

void CCorvellJqmQ18Camera::OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) {
  if (groupId == kBinaryModeGroup && itemId == kBinaryModeItem && code == kValueSet) {
    const bool binary = m_BinaryMode.GetValue();
    // Binary mode polls: no push stream, and the old firmware's paths are HTTP ones.
    if (binary && m_StreamMode.GetValue()) m_StreamMode.SetValue(false);
    // Leaving binary mode makes both settings editable again but does not turn the stream mode
    // back on.
    m_StreamMode.SetEnabled(!binary);
    m_OldFirmware.SetEnabled(!binary);
  }
  CCamera::OnPropertyChanged(groupId, itemId, code, text);
}

void CCorvellJqmQ18Camera::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  const CStdStr name = GetName() + " ";
  // Must be read before the transport is made, which fills the pointer. A port handed in by the
  // caller keeps its own receive settings.
  const bool newPort = m_OwnsPort && m_Port == nullptr;
  // Only the port is asked for here; the packetiser and flow controller are the Fenlo ones created
  // below.
  MakeHttpTransport(GetName(), IsQuiet(), m_OwnsPort ? &m_Port : nullptr, nullptr, nullptr);
  if (CTcpIpPort* tcpIpPort = GetTcpIpPort(); newPort && tcpIpPort != nullptr) {
    // 1024 bytes plus the headroom of 8 add up to the receive buffer size of 1032 set in the
    // constructor.
    tcpIpPort->SetDefaultReceiveSize(1024);
    tcpIpPort->SetReceiveHeadroom(8);
  }
  if (m_OwnsPacketiser && m_Packetiser == nullptr) {
    auto* fenlo = new CFenloPacketiser(IsQuiet());
    fenlo->SetName((name + fenlo->GetName()).c_str());
    fenlo->SetCloseConnection(false);
    m_Packetiser = fenlo;
  }
  if (m_OwnsFlowController && m_FlowController == nullptr) {
    auto* fenlo = new CFenloFlowController(IsQuiet());
    fenlo->SetName((name + fenlo->GetName()).c_str());
    fenlo->SetMaxReceiveSize(kFenloMaxPayload);
    m_FlowController = fenlo;
  }
  UnregisterLogCallers(true, true);
}

// Null without a port or when it is of another kind, so callers have to test the result.
CTcpIpPort* CCorvellJqmQ18Camera::GetTcpIpPort() const {
  auto* port = dynamic_cast<CTcpIpPort*>(m_Port);
  return port != nullptr && port->GetType() == ePortTypeTcpIp ? port : nullptr;
}

void CCorvellJqmQ18Camera::SetUpStream(bool frameRequest) {
  bool binary = false;
  bool streamMode = false;
  {
    CSimpleLockGuard guard(GetLock());
    binary = m_BinaryMode.GetValue();
    streamMode = m_StreamMode.GetValue();
  }
  const bool streamOpen = m_StreamOpen.load();
  CTcpIpPort* port = GetTcpIpPort();
  // Binary mode and an open push stream keep one connection; HTTP polling opens one per command.
  // The stream flag must therefore be up to date before this runs.
  if (port != nullptr) port->SetConnectionPerCommand(!(binary || (streamMode && streamOpen)));
  if (auto* flow = dynamic_cast<CFenloFlowController*>(m_FlowController)) {
    flow->SetBinary(binary);
    flow->SetStream(!binary && streamMode && streamOpen);
  }
  if (auto* packetiser = dynamic_cast<CFenloPacketiser*>(m_Packetiser)) {
    packetiser->SetBinary(binary);
    packetiser->SetBitmapOverHttp(frameRequest);
    // The paths are built encoded, each query value on its own: sent as they are.
    packetiser->SetRewriteUrl(false);
    // Through a proxy the request needs an absolute URL, so the server goes in front of the path.
    // Otherwise the empty prefix replaces one left from an earlier request.
    CStdStr prefix;
    if (port != nullptr && port->GetUseProxy()) prefix = "http://" + port->GetServerNameAndPort();
    packetiser->SetUrlPrefix(prefix.c_str());
  }
}

void CCorvellJqmQ18Camera::SendGetCommand(const char* path, const char* name, const CDataArray& info) {
  SetUpStream(CStdStr(name) == kRequestFrame);
  CCommandBlock command;
  // An empty path leaves the address empty: the frame request then reads on from the open stream
  // instead of asking for a new one.
  if (path != nullptr && *path != '\0') command.Address = CDataArray((CStdStr("GET ") + path).c_str());
  command.Info = info;
  command.SetDescription(name);
  QueueCommand(command, false);
}

void CCorvellJqmQ18Camera::SendBinaryCommand(uint8_t commandByte, const CDataArray& data, const char* name,
                                             const CDataArray& info) {
  SetUpStream(true);
  // The first binary command of a connection queues the credentials ahead of itself. The exchange
  // lets one caller do so, and the flag stays set until the connection is dropped.
  if (!m_Authenticated.exchange(true)) Authenticate();
  CCommandBlock command;
  command.Command = CDataArray(commandByte);
  command.Data = data;
  command.Info = info;
  command.SetDescription(name);
  QueueCommand(command, false);
}

void CCorvellJqmQ18Camera::Authenticate() {
  CDataArray block;
  {
    CSimpleLockGuard guard(GetLock());
    if (!m_BinaryMode.GetValue()) return;
    // Two fields of 10 bytes each, user first, both read under the same lock so that they belong
    // together.
    AppendFixed(block, m_UserName.GetValue(), kCredentialBytes);
    AppendFixed(block, m_Password.GetValue(), kCredentialBytes);
  }
  CCommandBlock command;
  command.Command = CDataArray(kAuthenticateByte);
  command.Data = block;
  command.SetDescription("Authenticate");
  // Queued directly rather than through SendBinaryCommand, which itself calls this method.
  QueueCommand(command, false);
}

void CCorvellJqmQ18Camera::RequestInitialSettings() {
  CSimpleLockGuard guard(GetLock());
  // Over HTTP the source travels in each frame path, so only binary mode has to send it
  // separately.
  if (m_BinaryMode.GetValue()) m_VideoSource.SetValue(m_VideoSource.GetValue());
  m_ImageQuality.SetValue(m_ImageQuality.GetValue());
}

bool CCorvellJqmQ18Camera::OnStartCommandCheck(os::CEvent* stopEvent) {
  if (CCamera::OnStartCommandCheck(stopEvent)) return true;
  // This and the idle step share the flag; the exchange lets just one of them raise the settings
  // for a connection.
  if (!m_InitialSettingsSent.exchange(true)) RequestInitialSettings();
  return false;
}

CStdStr CCorvellJqmQ18Camera::MakeQualityPath() {
  CSimpleLockGuard guard(GetLock());
  // An image quality of 55 gives level 5 and so "VID1_XTRA_QUALITY=5" in the path.
  const int32_t level = QualityLevel(m_ImageQuality.GetValue());
  // Each credential is one query value: "&" or "#" in it cannot change the request.
  return CStdStr().Format("/cgi-bin/config?OP=SET&VID%d_XTRA_ENQBOX=0&VID%d_XTRA_QUALITY=%d&ID=%s&PW=%s", 1, 1,
                          level, UrlEncodeComponent(m_UserName.GetValue().c_str()).c_str(),
                          UrlEncodeComponent(m_Password.GetValue().c_str()).c_str());
}

CStdStr CCorvellJqmQ18Camera::MakeFramePath() {
  CSimpleLockGuard guard(GetLock());
  const int32_t interval = m_Interval.GetValue();
  // The interval is in milliseconds and DELAY is 1000 times that: 40 gives 40000, and 0 is sent as
  // 1000 rather than as no delay. GRAY is 1 below a colour level of 50, and SINGLE_SHOT is 1 when
  // stream mode is off.
  return CStdStr().Format(
      "/cgi-bin/%sns-push?IMG_RESOLUTION=%d&DELAY=%d&GRAY=%d&SINGLE_SHOT=%d&VIDEO_SRC=%d&NM=%s&PW=%s",
      m_OldFirmware.GetValue() ? "wg_" : "", m_Resolution.GetValue(), (interval == 0 ? 1 : interval) * 1000,
      m_ColorLevel.GetValue() < 50 ? 1 : 0, m_StreamMode.GetValue() ? 0 : 1, m_VideoSource.GetValue(),
      UrlEncodeComponent(m_UserName.GetValue().c_str()).c_str(),
      UrlEncodeComponent(m_Password.GetValue().c_str()).c_str());
}

bool CCorvellJqmQ18Camera::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property == nullptr) return false;
  property->RemoveRequest();
  bool binary = false;
  bool oldFirmware = false;
  {
    CSimpleLockGuard guard(GetLock());
    binary = m_BinaryMode.GetValue();
    oldFirmware = m_OldFirmware.GetValue();
  }
  // An open push stream was started with its settings in the path, so a change needs a new
  // connection. A change of the binary mode needs one in either case, as the protocol differs. An
  // image quality changed during a stream is raised again by the next idle step and then goes out
  // as a request of its own, the stream being closed.
  if ((!binary && m_StreamOpen.load()) || property == &m_BinaryMode) {
    const IProperty* const connectionSettings[] = {&m_VideoSource, &m_Interval, &m_Resolution, &m_ImageQuality,
                                                   &m_ColorLevel,  &m_UserName, &m_Password,   &m_BinaryMode,
                                                   &m_StreamMode,  &m_OldFirmware};
    for (const IProperty* setting : connectionSettings) {
      if (setting != property) continue;
      // The next frame request opens a new connection with the new values.
      OnDeviceNotUsed();
      return true;
    }
  }
  // With the old firmware setting no quality request is made, and the method ends with false.
  if (!binary && property == &m_ImageQuality && !oldFirmware) {
    SendGetCommand(MakeQualityPath().c_str(), "Set Quality", CDataArray());
    return true;
  }
  if (binary && property == &m_VideoSource) {
    SendBinaryCommand(kSetVideoSourceByte, CDataArray(static_cast<uint8_t>(m_VideoSource.GetValue())),
                      "Set Video Source", CDataArray());
    return true;
  }
  if (binary && property == &m_ImageQuality) {
    static const uint8_t kQualityBox[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0xD0, 0x02, 0x20, 0x01};
    // Two commands for one property: the box is queued before the level, and both must stay in
    // this order in the queue.
    SendBinaryCommand(kSetQualityBoxByte, CDataArray(kQualityBox, sizeof kQualityBox), "Set Quality Box",
                      CDataArray());
    SendBinaryCommand(kSetQualityLevelByte,
                      CDataArray(static_cast<uint8_t>(QualityLevel(m_ImageQuality.GetValue()))),
                      "Set Quality Level", CDataArray());
    return true;
  }
  // Nothing was sent. While polling over HTTP, a new resolution or colour level needs no request,
  // because the next frame path is built from the current values.
  return false;
}

bool CCorvellJqmQ18Camera::OnIdleCommand(os::CEvent* stopEvent) {
  const CDateTime now = CDateTime::Now();
  if (!m_InitialSettingsSent.load()) {
    // A new connection that no command opened yet: its settings go out before any frame.
    if (!m_InitialSettingsSent.exchange(true)) RequestInitialSettings();
    // No frame is requested in this round, so that the settings just raised can be sent first; the
    // zero wait brings the next round without delay.
    SetIdleWait(0);
    return true;
  }
  bool polling = false;
  int32_t interval = 0;
  {
    CSimpleLockGuard guard(GetLock());
    polling = m_BinaryMode.GetValue() || !m_StreamMode.GetValue();
    interval = m_Interval.GetValue();
  }
  // A push stream is not paced here, since its path already carries the delay. An interval of 0 or
  // a first request goes out at once.
  if (polling && interval > 0 && !m_LastFrameRequest.IsZero()) {
    const uint64_t start = m_LastFrameRequest.GetValue();
    const uint64_t end = start + static_cast<uint64_t>(interval) * kTicksPerMs;
    // A clock set back puts now before the start; the frame is then requested at once instead of
    // waiting for the clock to catch up.
    if (now.GetValue() >= start && now.GetValue() < end) {
      // Rounded up so that the wait does not end early: with 149.5 ms left, 1495000 ticks become
      // 150 ms.
      SetIdleWait(static_cast<int32_t>((end - now.GetValue() + kTicksPerMs - 1) / kTicksPerMs));
      return true;
    }
  }
  RequestFrame();
  // The time taken at the top is stored, so the time spent queueing counts towards the interval.
  m_LastFrameRequest = now;
  return false;
}

void CCorvellJqmQ18Camera::RequestFrame() {
  SImageInfo info;
  bool binary = false;
  bool streamMode = false;
  {
    CSimpleLockGuard guard(GetLock());
    // Time, rotation and image settings are fixed at the request and travel with the command, so
    // the frame is stored with the values it was asked for.
    info.Time = CDateTime::Now();
    info.Rotation = m_MountAngle.GetValue();
    info.ImageSetting1 = m_ImageQuality.GetValue();
    info.ImageSetting2 = m_ColorLevel.GetValue();
    binary = m_BinaryMode.GetValue();
    streamMode = m_StreamMode.GetValue();
  }
  if (binary) {
    m_StreamOpen.store(false);
    SendBinaryCommand(kRequestFrameByte, CDataArray(static_cast<uint8_t>(0)), kRequestFrame, info.ToDataArray());
    return;
  }
  CTcpIpPort* port = GetTcpIpPort();
  // If the port has lost its connection the full path is sent again, which starts a new stream. A
  // port that is not TCP/IP counts as connected.
  const bool reading = streamMode && m_StreamOpen.load() && (port == nullptr || port->IsConnected());
  const CStdStr path = reading ? CStdStr() : MakeFramePath();
  // Has to come before the command is queued, because the transport setup reads this flag: the
  // first stream request must already keep its connection.
  m_StreamOpen.store(streamMode);
  SendGetCommand(path.c_str(), kRequestFrame, info.ToDataArray());
}

void CCorvellJqmQ18Camera::OnSend(const CCommandBlock& command) {
  CCamera::OnSend(command);
  // Another command cannot share the connection with a running push stream, so the stream is
  // dropped and the next frame request opens it anew.
  if (command.GetDescription() != kRequestFrame && m_StreamOpen.load()) OnDeviceNotUsed();
}

void CCorvellJqmQ18Camera::OnDeviceNotUsed() {
  if (CTcpIpPort* port = GetTcpIpPort()) port->ShutdownAndCloseSocket(true);
  m_Authenticated.store(false);
  // Makes the next idle step raise the initial settings again. The time of the last frame request
  // is kept, so polling stays paced across a reconnect.
  m_InitialSettingsSent.store(false);
  m_StreamOpen.store(false);
}

bool CCorvellJqmQ18Camera::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!CCamera::OnReceived(reply, command)) return false;
  bool binary = false;
  CStdStr user;
  {
    CSimpleLockGuard guard(GetLock());
    binary = m_BinaryMode.GetValue();
    user = m_UserName.GetValue();
  }
  // HTTP replies, and replies to commands without a command byte, are accepted as the base class
  // left them.
  if (!binary || command.Command.IsEmpty()) return true;
  const SQ18ReplyVerdict verdict = ReadQ18Reply(command.Command.GetByte(0), reply.Data);
  if (verdict.Text != nullptr) {
    const CStdStr text(verdict.Text);
    Log((verdict.Reauthenticate ? text + user : text).c_str(), verdict.Level);
  }
  // Queues the credentials again; the refused command itself is not repeated here.
  if (verdict.Reauthenticate) Authenticate();
  return verdict.Accepted;
}

bool CCorvellJqmQ18Camera::CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply,
                                          const CCommandBlock& command, CDateTime& time, bool& key) {
  const CDataArray& data = reply.Data;
  // The length is tested first, so a reply of a bare header or less is not examined further.
  if (data.GetLength() <= kFenloHeaderSize || command.GetDescription() != kRequestFrame ||
      data.GetByte(1) != kNormalFrame)
    return false;
  RecordFrameStatistics(data.GetLength());
  SImageInfo info;
  if (!info.Read(command.Info)) {
    Log("CraftStoreData: Can't retrieve Image Info from SendCommand", eLogError);
    return false;
  }
  BITMAPINFOHEADER bitmap{};
  // Called for the bitmap header alone, which supplies the dimensions; the image is stored in its
  // compressed form.
  if (!CreateWaveletBitmap(data, nullptr, &bitmap, nullptr)) return false;
  info.Width = bitmap.biWidth;
  // A bitmap header gives a negative height for rows stored top down.
  info.Height = std::abs(bitmap.biHeight);
  info.DataLength = static_cast<uint32_t>(data.GetLength());
  frame.Add(CTaggedDataArray(eFramePartImageInfo, info.ToDataArray()));
  frame.Add(CTaggedDataArray(eFramePartImageData, data));
  // The frame carries the time of its request, not of its arrival.
  time = info.Time;
  // Each frame is stored as a key frame.
  key = true;
  return ProcessImage(frame);
}
