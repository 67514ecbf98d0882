/*
 * Fetches JPEG pictures from a camera over HTTP, either one per request or as a continuous stream.
 * OnStartCommandCheck picks the mode from the interval, OnIdleCommand paces the requests, and
 * RequestPicture builds the path and queues the command together with the picture's settings.
 * OnReceived then finds where the picture ends, and CraftStoreData turns it into a frame, so it
 * relies on OnReceived having handled the same reply. m_StreamOpen ties the steps together: while
 * it is set, commands go out without an address and the running stream supplies the next picture.
 */
#include "core/drivers/encoder/CorvellVtzQ30Camera.h"

#include "core/camera/HttpTransport.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/drivers/jqm/JqmHttpChannel.h"
#include "core/runtime/Base64.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/runtime/TextTable.h"

namespace {

// Separates the pictures of a stream. SendGetCommand hands it to the flow controller and
// OnReceived cuts at it, so both must use the same bytes. The length leaves out the terminating
// zero and comes to 15.
constexpr char kBoundary[] = "\n\n--myboundary\n";
constexpr int32_t kBoundaryLength = sizeof(kBoundary) - 1;

// Caption is shown to the user, Word names the picture file in the request path, and Text is the
// resolution argument. An empty Text makes BuildPicturePath choose the old-firmware path that has
// no resolution argument.
struct SSize {
  const char* Caption;
  const char* Word;
  const char* Text;
};
// The row number is the value of the resolution properties, and the caption's text id is 6000 plus
// the row. ResolutionOfType returns row numbers too, so reordering the rows changes what stored
// settings mean.
constexpr SSize kSizes[] = {
    {"Half Size", "halfsize", ""},
    {"Half Size (160x120)", "halfsize", "160x120"},
    {"Half Size (176x144)", "halfsize", "176x144"},
    {"Full Size", "fullsize", ""},
    {"Full Size (320x240)", "fullsize", "320x240"},
    {"Full Size (352x288)", "fullsize", "352x288"},
    {"Huge Size", "hugesize", ""},
    {"Huge Size (640x480)", "hugesize", "640x480"},
    {"Huge Size (704x576)", "hugesize", "704x576"},
};

}  // namespace

CCorvellVtzQ30Camera::CCorvellVtzQ30Camera(bool quiet)
    : CCamera(quiet), m_ImageDirectory(std::string(), 6009, nullptr, 0) {
  m_Type.InitValue(16);
  SetName("VTZ-Q30 Camera");
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));
  SetReceiveBufferSize(1024);
  CTextTable* texts = CTextTable::GetInstance();
  // Inputs count from 1 but text ids from 14000, so input 3 has the text 14002. The item loop for
  // m_VideoSource below uses the same offset.
  for (int32_t input = 0; input < 4; ++input) {
    CStdStr caption;
    caption.Format("Input %d", input + 1);
    texts->AddText(14000 + input, caption.c_str());
  }
  for (int32_t i = 0; i < 9; ++i) texts->AddText(6000 + i, kSizes[i].Caption);
  texts->AddText(6009, "Image Directory");

  for (IProperty* property : {static_cast<IProperty*>(&m_VideoSource), static_cast<IProperty*>(&m_UserName),
                              static_cast<IProperty*>(&m_Password), static_cast<IProperty*>(&m_OldFirmware)})
    AddProperty(property, true, true, true, true);
  for (IProperty* property : {static_cast<IProperty*>(&m_DefaultInterval), static_cast<IProperty*>(&m_DefaultResolution),
                              static_cast<IProperty*>(&m_DefaultImageQuality),
                              static_cast<IProperty*>(&m_DefaultColorLevel), static_cast<IProperty*>(&m_MountAngle),
                              static_cast<IProperty*>(&m_ImageDirectory)})
    AddProperty(property, false, true, true, true);
  for (IProperty* property : {static_cast<IProperty*>(&m_Interval), static_cast<IProperty*>(&m_Resolution),
                              static_cast<IProperty*>(&m_ImageQuality), static_cast<IProperty*>(&m_ColorLevel)})
    AddProperty(property, true, false, false, false);
  AddProperty(&m_StreamMode, true, false, true, false);

  m_VideoSource.ClearItems(true);
  m_VideoSource.InitValueWithItem(1, 14000);
  for (int32_t input = 2; input <= 4; ++input) m_VideoSource.AddItem(input, 14000 + input - 1);
  m_VideoSource.InitValue(1);
  m_DefaultResolution.ClearItems(true);
  m_DefaultResolution.InitValueWithItem(0, 6000);
  for (int32_t i = 1; i < 9; ++i) m_DefaultResolution.AddItem(i, 6000 + i);
  // Row 5 of kSizes, "Full Size (352x288)", is the start value of both resolution properties and
  // also the fallback of ResolutionOfType.
  m_DefaultResolution.InitValue(5);
  m_Resolution.AssignItems(m_DefaultResolution);
  m_Resolution.InitValue(5);
  m_UserName.InitValue(CStdStr());
  m_Password.InitValue(CStdStr());
  m_StreamMode.InitValue(true);
  m_OldFirmware.InitValue(false);
  m_CameraPlatform.InitValue(4);
  // The record is read, given one more bit and written back, so the capabilities already set are
  // kept.
  SShadowTourStatus record;
  GetCapabilities(record);
  record.Status = static_cast<int32_t>(static_cast<uint32_t>(record.Status) | eCameraCanDynamicMasking);
  SetCapabilities(record);
}

CCorvellVtzQ30Camera::~CCorvellVtzQ30Camera() = default;

void CCorvellVtzQ30Camera::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  // Must be worked out before MakeHttpTransport runs: that call can fill m_Port, after which a
  // port made here could not be told from one passed in. Only a port made here gets the receive
  // size.
  const bool makesPort = m_OwnsPort && m_Port == nullptr;
  CHttpFlowController* made =
      MakeHttpTransport(GetName(), IsQuiet(), m_OwnsPort ? &m_Port : nullptr, m_OwnsPacketiser ? &m_Packetiser : nullptr,
                        m_OwnsFlowController ? &m_FlowController : nullptr);
  if (CTcpIpPort* tcp = jqm_channel::AsTcpIpPort(m_Port); tcp != nullptr && makesPort)
    tcp->SetDefaultReceiveSize(1024);
  if (made != nullptr) made->SetMaxReceiveSize(500000);
  UnregisterLogCallers(true, true);
}

bool CCorvellVtzQ30Camera::OnStartCommandCheck(os::CEvent* stopEvent) {
  if (CCamera::OnStartCommandCheck(stopEvent)) return true;
  CSimpleLockGuard guard(m_StateLock);
  // Old firmware streams up to an interval of 1000 ms, other firmware only up to 40 ms. At 100 ms
  // the first streams and the second is asked for single pictures.
  const bool stream = m_Interval.GetValue() <= (m_OldFirmware.GetValue() ? 1000 : 40);
  // Written only on a change, because a request for this property makes SendPropertyRequest drop
  // the connection.
  if (m_StreamMode.GetValue() != stream) m_StreamMode.SetValue(stream);
  return false;
}

// Returns true when it only sets a wait and false when it has requested a picture. Waiting applies
// to single pictures alone; in stream mode, with no positive interval or before the first request
// it asks at once.
bool CCorvellVtzQ30Camera::OnIdleCommand(os::CEvent* /*stopEvent*/) {
  const CDateTime now = CDateTime::Now();
  {
    CSimpleLockGuard guard(m_StateLock);
    const int32_t interval = m_Interval.GetValue();
    if (!m_StreamMode.GetValue() && interval > 0 && !m_LastRequestTime.IsZero()) {
      const CDateTime due = m_LastRequestTime + CTimeInterval(int64_t{interval} * kTicksPerMillisecond);
      // If the clock was set back, now lies before the last request; the wait is then skipped
      // rather than stretched by the size of the jump.
      if (!(now < m_LastRequestTime) && now < due) {
        // The division drops the fraction of a millisecond, and the added 1 keeps the wait from
        // ending early: with 50.4 ms left it waits 51.
        SetIdleWait(static_cast<int32_t>((due - now).GetValue() / kTicksPerMillisecond) + 1);
        return true;
      }
    }
  }
  // Called after the block above has released m_StateLock, since RequestPicture takes that lock
  // itself.
  RequestPicture();
  m_LastRequestTime = now;
  return false;
}

// Turns the interval into whole pictures per second, rounded down: 41 gives 24, 250 gives 4 and
// 999 gives 1. From 1000 on it stays at 1, because the division would reach 0 above that. Values
// up to 40 give 25, except 33, which gives 30.
int32_t CCorvellVtzQ30Camera::StreamFrameRate(int32_t intervalMs) {
  if (intervalMs == 33) return 30;
  if (intervalMs >= 41 && intervalMs <= 999) return 1000 / intervalMs;
  if (intervalMs >= 1000) return 1;
  return 25;
}

// Accepts text that can stand as one folder in a request path. A space or line break would split
// the request line, "/" would add a level, and "?" or "#" would end the path. An empty text
// passes, so Directory deals with that case first.
bool CCorvellVtzQ30Camera::IsPathElement(const std::string& text) {
  if (text.find("..") != std::string::npos) return false;
  for (const char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // refused as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '/' || c == '?' || c == '#' || c == '&' || c == '%') return false;
  }
  return true;
}

CStdStr CCorvellVtzQ30Camera::Directory(const char* fallback) {
  const std::string directory = m_ImageDirectory.GetValue();
  if (directory.empty()) return fallback;
  if (IsPathElement(directory)) return directory.c_str();
  // Said once per refused value; the default serves meanwhile.
  if (directory != m_RefusedDirectory) {
    m_RefusedDirectory = directory;
    Log("BuildPicturePath: \"Image Directory\" is not a single folder name; the default is used", eLogError);
  }
  return fallback;
}

CStdStr CCorvellVtzQ30Camera::BuildPicturePath() {
  const bool stream = m_StreamMode.GetValue();
  CTcpIpPort* tcp = jqm_channel::AsTcpIpPort(m_Port);
  // An empty path means that no new request is needed because the stream is still running. If the
  // socket has closed meanwhile, a full path is built and the stream starts again.
  if (stream && m_StreamOpen && (tcp == nullptr || tcp->IsSocketOpen())) return CStdStr();
  const int32_t resolution = m_Resolution.GetValue();
  const SSize size = resolution >= 0 && resolution < 9 ? kSizes[resolution] : SSize{"", "fullsize", "320x240"};
  // The camera is told compression, the reverse of quality: a quality of 70 is sent as 30.
  const int32_t compression = 100 - m_ImageQuality.GetValue();
  // Levels 0 to 50 are doubled and higher ones are held at 100: 30 becomes 60, 80 becomes 100.
  const int32_t colorLevel = m_ColorLevel.GetValue() > 50 ? 100 : m_ColorLevel.GetValue() * 2;
  CStdStr rate;
  if (stream) rate.Format("&req_fps=%d", StreamFrameRate(m_Interval.GetValue()));
  const int32_t input = m_VideoSource.GetValue();
  CStdStr path;
  // Three forms of path follow. The first is for current firmware and carries no frame rate. The
  // second is for old firmware and a size with a Text. The third is for old firmware and a size
  // known only by its Word; it ignores the image directory and names the input in the path unless
  // it is 1: row 3, input 2 and streaming give "/mjpg/2/fullsize.mjpg?".
  if (!m_OldFirmware.GetValue()) {
    path.Format("/%s/%s.jpg?%scamera=%d&compression=%d&colorlevel=%d&showlength=1", Directory("cgi-bin").c_str(),
                size.Word, stream ? "motion=0&" : "", input, compression, colorLevel);
  } else if (*size.Text != 0) {
    path.Format("/%s/%sjpg/%s.cgi?camera=%d&resolution=%s&compression=%d&colorlevel=%d%s&showlength=1&text=0&date=0"
                "&clock=0",
                Directory("axis-cgi").c_str(), stream ? "m" : "", stream ? "video" : "image", input, size.Text,
                compression, colorLevel, rate.c_str());
  } else {
    CStdStr element;
    if (input != 1) element.Format("/%d", input);
    path.Format("/%sjpg%s/%s.%sjpg?compression=%d&colorlevel=%d%s&showlength=1&text=0&date=0&clock=0",
                stream ? "m" : "", element.c_str(), size.Word, stream ? "m" : "", compression, colorLevel,
                rate.c_str());
  }
  return path;
}

// The settings in force now travel with the command as its info, and CraftStoreData reads them
// back when the picture arrives. A later change of a setting therefore does not alter the
// description of a picture already requested.
void CCorvellVtzQ30Camera::RequestPicture() {
  SImageInfo info;
  CStdStr path;
  {
    CSimpleLockGuard guard(m_StateLock);
    info.Time = CDateTime::Now();
    info.FrameType = 1;
    info.Rotation = m_MountAngle.GetValue();
    info.ImageSetting1 = m_ImageQuality.GetValue();
    info.ImageSetting2 = m_ColorLevel.GetValue();
    path = BuildPicturePath();
    // Must follow BuildPicturePath, which tests the previous value. Set earlier, it would make the
    // first stream request look like a running stream and leave its path empty.
    m_StreamOpen = m_StreamMode.GetValue();
  }
  SendGetCommand(path, jqm_channel::kRequestFrame, info.ToDataArray());
}

// Brings the port, flow controller and packetiser in line with m_StreamOpen before queueing.
// Single pictures use one connection each, while a stream keeps its connection and is divided at
// the boundary.
void CCorvellVtzQ30Camera::SendGetCommand(const CStdStr& path, const char* description, const CDataArray& info) {
  CTcpIpPort* tcp = jqm_channel::AsTcpIpPort(m_Port);
  if (tcp != nullptr) tcp->SetConnectionPerCommand(!m_StreamOpen);
  if (auto* flowController = dynamic_cast<CHttpFlowController*>(m_FlowController)) {
    flowController->SetStream(m_StreamOpen);
    CMultiArray<CDataArray> boundaries;
    if (m_StreamOpen) boundaries.Add(CDataArray(kBoundary));
    flowController->SetBoundaries(boundaries);
  }
  if (auto* packetiser = dynamic_cast<CHttpPacketiser*>(m_Packetiser)) {
    packetiser->SetStream(m_StreamOpen);
    const bool proxy = tcp != nullptr && tcp->GetUseProxy();
    // A request sent through a proxy must name the full address, so the server is put before the
    // path.
    packetiser->SetUrlPrefix(proxy && tcp != nullptr ? ("http://" + tcp->GetServerAddress(false)).c_str() : "");
    // Servers refuse HTTP/1.1 without a Host line; the command block carries none.
    packetiser->SetHost(tcp != nullptr ? tcp->GetServerNameAndPort().c_str() : "");
  }
  CCommandBlock command;
  // Without a path the command stays without address and credentials but is queued all the same,
  // to take the next picture from the running stream.
  if (!path.empty()) {
    command.Address = CDataArray(("GET " + path).c_str());
    const CStdStr user = m_UserName.GetValue();
    const CStdStr password = m_Password.GetValue();
    if (!user.empty() || !password.empty())
      command.Command = CDataArray(
          ("Authorization: Basic " + EncodeBase64(CDataArray((user + ":" + password).c_str())) + "\r\n").c_str());
  }
  command.Info = info;
  command.SetDescription(description);
  QueueCommand(command, false);
}

// Nothing is sent to the camera for a property. The listed ones shape the stream mode, the path or
// the credentials, so dropping the connection is enough: the next picture request is built from
// the new values. The result is false in every case.
bool CCorvellVtzQ30Camera::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property == nullptr) return false;
  property->RemoveRequest();
  for (const IProperty* restarting :
       {static_cast<IProperty*>(&m_StreamMode), static_cast<IProperty*>(&m_VideoSource),
        static_cast<IProperty*>(&m_Interval), static_cast<IProperty*>(&m_Resolution),
        static_cast<IProperty*>(&m_ImageQuality), static_cast<IProperty*>(&m_ColorLevel),
        static_cast<IProperty*>(&m_UserName), static_cast<IProperty*>(&m_Password),
        static_cast<IProperty*>(&m_OldFirmware)})
    if (property == restarting) OnDeviceNotUsed();
  return false;
}

// Clearing m_StreamOpen along with the socket makes the next BuildPicturePath return a full path.
// OnError, OnSend and SendPropertyRequest all rely on this to start afresh.
void CCorvellVtzQ30Camera::OnDeviceNotUsed() {
  if (CTcpIpPort* tcp = jqm_channel::AsTcpIpPort(m_Port); tcp != nullptr && tcp->IsSocketOpen())
    tcp->ShutdownAndCloseSocket(true);
  m_StreamOpen = false;
}

void CCorvellVtzQ30Camera::OnError(const CCommandBlock& command, int32_t kind) {
  CCamera::OnError(command, kind);
  OnDeviceNotUsed();
}

void CCorvellVtzQ30Camera::OnSend(const CCommandBlock& command) {
  CCamera::OnSend(command);
  // A command other than a picture request cannot share the connection with a running stream, so
  // the stream is ended first.
  if (command.GetDescription() != jqm_channel::kRequestFrame && m_StreamOpen) OnDeviceNotUsed();
  // A command with an address starts a new reply, so bytes kept from the previous one no longer
  // belong to it. A command without one continues the stream and needs them.
  if (!command.Address.IsEmpty()) m_ReceiveRemainder.Release();
}

bool CCorvellVtzQ30Camera::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!CCamera::OnReceived(reply, command)) return false;
  // -1 stands for no boundary found, in which case CraftStoreData takes the whole reply as the
  // picture. Reset for each reply so that an old length cannot cut a new picture.
  m_PictureLength = -1;
  if (command.GetDescription() != jqm_channel::kRequestFrame) return true;
  const CDataArray& data = reply.Data;
  if (jqm_channel::StartsWithJpeg(data)) {
    const int32_t boundary = data.Find(CDataArray(kBoundary), 0);
    if (boundary >= 0) {
      m_PictureLength = boundary;
      // What follows the boundary already belongs to the next picture. With the boundary at 12000
      // the picture is 12000 bytes long and the remainder starts at 12015.
      m_ReceiveRemainder = data.SubArray(boundary + kBoundaryLength);
    }
    return true;
  }
  // Only a reply with some substance is logged as an error; one with at most 15 command bytes and
  // at most 3 data bytes is logged as a warning.
  const bool large = reply.Command.GetLength() > 15 || data.GetLength() > 3;
  Log("OnReceived: Invalid JPEG image data received", large ? eLogError : eLogWarning);
  return false;
}

bool CCorvellVtzQ30Camera::CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply,
                                          const CCommandBlock& command, CDateTime& time, bool& /*key*/) {
  if (command.GetDescription() != jqm_channel::kRequestFrame || !jqm_channel::StartsWithJpeg(reply.Data)) return false;
  const CDataArray jpeg = m_PictureLength >= 0 ? reply.Data.SubArray(0, m_PictureLength) : reply.Data;
  RecordFrameStatistics(jpeg.GetLength());
  SImageInfo info;
  if (!info.Read(command.Info)) {
    Log("CraftStoreData: Can't retrieve Image Info from SendCommand", eLogError);
    return false;
  }
  if (!jqm_channel::FillJpegFrame(jpeg, info, frame)) {
    Log("CCorvellVtzQ30Camera::CraftStoreData: GetJpegDimensions Error.", eLogError);
    return false;
  }
  // The frame carries the time at which RequestPicture ran, not the time of arrival.
  time = info.Time;
  return ProcessImage(frame);
}

// Maps a type number to a row of kSizes: 7 gives row 4, "Full Size (320x240)", and 10 gives row 7,
// "Huge Size (640x480)". Numbers not listed, 8 among them, give row 5.
int32_t CCorvellVtzQ30Camera::ResolutionOfType(int32_t type) {
  switch (type) {
    case 1:
    case 4:
      return 1;
    case 2:
    case 5:
      return 2;
    case 3:
    case 6:
      return 0;
    case 7:
      return 4;
    case 9:
      return 3;
    case 10:
    case 11:
      return 7;
    case 12:
    case 15:
      return 6;
    case 13:
    case 14:
      return 8;
    default:
      return 5;
  }
}

void CCorvellVtzQ30Camera::SetResolutionByType(int32_t type) {
  const int32_t value = ResolutionOfType(type);
  if (m_DefaultResolution.GetValue() != value) m_DefaultResolution.SetValue(value);
}

// Changes the resolution in use, whose request drops the connection in SendPropertyRequest;
// SetResolutionByType changes the default, which is not in that list. The comparison avoids a
// needless restart when the size stays the same.
void CCorvellVtzQ30Camera::SetAlternateResolutionByType(int32_t type) {
  const int32_t value = ResolutionOfType(type);
  if (m_Resolution.GetValue() != value) m_Resolution.SetValue(value);
}
