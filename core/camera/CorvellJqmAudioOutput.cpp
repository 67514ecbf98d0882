/*
 * Streams one raw audio file at a time as the open-ended body of an HTTP POST. SendAudioFile
 * checks the path, closes a leftover device thread, loads the file, copies the parent's connection
 * and queues the request head. The idle cycle then runs SendNextChunk, which takes its pace from
 * IsChunkDue and queues slices until the file is used up. m_AudioData doubles as the busy flag:
 * while it holds bytes a new file is ignored, so a failed read, the last chunk and a close from
 * another thread all release it.
 */
#include "core/camera/CorvellJqmAudioOutput.h"

#include <algorithm>
#include <cstring>

#include "core/device/DeviceCategory.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpFraming.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/runtime/FileRoutines.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/NamedFolders.h"
#include "core/runtime/PropertyBase.h"
#include "core/runtime/TextRoutines.h"
#include "platform/os/Event.h"
#include "platform/os/Waitable.h"

namespace {

constexpr int32_t kTypeAudioOutput = 43;
// A parent with this type code takes the audio at its own address, see the end of SendAudioFile.
constexpr int32_t kTypeVideoEncoder = 48;

// The codecs by file extension: bytes per chunk and the chunk's playing time.
struct SFileCodec {
  const char* Extension;
  const char* Key;
  int32_t ChunkSize;
  int32_t ChunkMs;
};

// Size and time must agree with the bit rate, or the stream runs ahead of or behind the playback:
// 64 kbit/s is 8000 bytes a second, so 400 bytes last 50 ms; 24 kbit/s is 3000 bytes a second, so
// 300 bytes last 100 ms.
constexpr SFileCodec kFileCodecs[] = {
    {"g64", "g711_64", 400, 50},  {"g40", "g726_40", 400, 80},  {"g32", "g726_32", 400, 100},
    {"g24", "g726_24", 300, 100}, {"g16", "g726_16", 200, 100},
};

// Expects the extension in lower case and without its dot; null for one that is not in the table.
const SFileCodec* FindCodec(const CStdStr& extension) {
  for (const SFileCodec& codec : kFileCodecs) {
    if (extension == codec.Extension) return &codec;
  }
  return nullptr;
}

// The port's address and timeout settings, compared and copied as one.
bool SameConnection(CTcpIpPort& a, CTcpIpPort& b) {
  return a.GetServerName() == b.GetServerName() && a.GetServerPort() == b.GetServerPort() &&
         a.GetReceiveTimeout() == b.GetReceiveTimeout() && a.GetUseProxy() == b.GetUseProxy() &&
         a.GetProxyServerName() == b.GetProxyServerName() && a.GetProxyPort() == b.GetProxyPort();
}

// A missing property reads as empty text, which SendAudioFile treats like a credential that is not
// set.
CStdStr PropertyText(CDevice& device, const char* name) {
  IProperty* property = device.FindProperty(name, false, false);
  return property != nullptr ? property->GetValueText() : CStdStr();
}

CStdStr WithSlashes(CStdStr path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

CCorvellJqmAudioOutput::CCorvellJqmAudioOutput(bool quiet) : CDevice(quiet) {
  SetName("Audio Output");
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));
  m_Category.AppendItem(eDeviceCategoryIoBox, 510);
  m_Category.InitValue(eDeviceCategoryIoBox);
  m_Type.SetValue(kTypeAudioOutput);
  SetAutoOpen(true);
}

CCorvellJqmAudioOutput::~CCorvellJqmAudioOutput() = default;

void CCorvellJqmAudioOutput::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(m_Port);
  auto* httpPacketiser = dynamic_cast<CHttpPacketiser*>(m_Packetiser);
  auto* httpFlowController = dynamic_cast<CHttpFlowController*>(m_FlowController);
  if (tcpIpPort != nullptr && tcpIpPort->GetType() == ePortTypeTcpIp && httpPacketiser != nullptr &&
      httpFlowController != nullptr) {
    // Holds only until the first file: TakeParentConnection puts the parent's address here before
    // the request is queued.
    tcpIpPort->SetServerName("localhost");
    tcpIpPort->SetServerPort(80);
    tcpIpPort->SetConnectionPerCommand(false);
    tcpIpPort->SetDefaultReceiveSize(1024);
    // The body is streamed chunk by chunk: no length, and no reply to wait for per chunk.
    httpPacketiser->SetPostLength(false);
    httpFlowController->SetInitialNumber(0);
  }
  UnregisterLogCallers(true, true);
}

void CCorvellJqmAudioOutput::Close(bool closeChildren, bool graceful) {
  CDevice::Close(closeChildren, graceful);
  // A close on the device's own thread leaves the loaded file alone; only a close from another
  // thread goes on to drop it.
  if (IsDeviceThread()) return;
  // The request ends with its connection: the rest of a file cannot follow on another one,
  // and a file left loaded would keep every later one out.
  CSimpleLockGuard guard(m_SendLock);
  m_AudioData.Release();
}

// Both sides are compared with forward slashes, so the two ways of writing a folder match. The
// result is built from the named folder and not from the given path; as the two are simply joined,
// the named folder has to end in a separator.
bool CCorvellJqmAudioOutput::ResolveAudioPath(const CStdStr& path, const CStdStr& folder, const CStdStr& fileName,
                                              CStdStr& resolved) {
  CStdStr audioFolder;
  if (!GetNamedFolder("Audio", audioFolder)) {
    Log(("SendAudioFile: No Audio folder for raw audio file " + path).c_str(), eLogError);
    return false;
  }
  // A setting may name any path; only the sounds put in the Audio folder are to be sent.
  if (!folder.empty() && WithSlashes(folder) != WithSlashes(audioFolder)) {
    Log(("SendAudioFile: Raw audio file " + path + " is not in the Audio folder").c_str(), eLogError);
    return false;
  }
  resolved = audioFolder + fileName;
  return true;
}

// The reference casts throw on any other kind of port, so the caller must have checked both ports
// first, as SendAudioFile does.
void CCorvellJqmAudioOutput::TakeParentConnection(CDevice& parent) {
  auto& port = dynamic_cast<CTcpIpPort&>(*m_Port);
  auto& parentPort = dynamic_cast<CTcpIpPort&>(*parent.GetPort());
  if (SameConnection(port, parentPort)) return;
  port.SetServerName(parentPort.GetServerName().c_str());
  port.SetServerPort(parentPort.GetServerPort());
  port.SetReceiveTimeout(parentPort.GetReceiveTimeout());
  port.SetUseProxy(parentPort.GetUseProxy());
  port.SetProxyServerName(parentPort.GetProxyServerName().c_str());
  port.SetProxyPort(parentPort.GetProxyPort());
}

void CCorvellJqmAudioOutput::SendAudioFile(const char* path) {
  if (!IsCreated()) Create(nullptr, nullptr, nullptr);
  CDevice* parent = GetParent();
  auto* port = dynamic_cast<CTcpIpPort*>(m_Port);
  auto* packetiser = dynamic_cast<CHttpPacketiser*>(m_Packetiser);
  if (parent == nullptr || port == nullptr || port->GetType() != ePortTypeTcpIp || packetiser == nullptr ||
      path == nullptr || *path == '\0')
    return;
  auto* parentPort = dynamic_cast<CTcpIpPort*>(parent->GetPort());
  if (parentPort == nullptr || parentPort->GetType() != ePortTypeTcpIp) return;

  const CStdStr given(path);
  CStdStr drive;
  CStdStr folder;
  CStdStr name;
  CStdStr extension;
  // The name keeps its own spelling for opening the file, while the extension is lowered for the
  // codec lookup: "Bell.G64" is opened as "Bell.G64" and finds the codec "g64".
  SplitPathUtf8(path, &drive, &folder, &name, &extension);
  const CStdStr fileName = name + extension;
  extension = ToLowerText(extension.c_str());
  if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
  const SFileCodec* codec = FindCodec(extension);
  if (codec == nullptr) {
    CStdStr text;
    text.Format("SendAudioFile: Unrecognised extension %s in file %s", extension.c_str(), path);
    Log(text.c_str(), eLogError);
    return;
  }
  {
    CSimpleLockGuard guard(m_SendLock);
    // SendNextChunk empties the array as soon as the last chunk is queued, so a new file can get
    // past this point while the old thread is still running.
    if (!m_AudioData.IsEmpty()) return;
  }
  CStdStr resolved;
  if (!ResolveAudioPath(given, drive + folder, fileName, resolved)) return;

  os::CFile file = CreateFileUtf8(resolved.c_str(), os::kGenericRead, os::kFileShareRead | os::kFileShareWrite,
                                  os::ECreationDisposition::OpenExisting);
  if (!file.IsOpen()) {
    Log(("SendAudioFile: Error opening raw audio file " + resolved).c_str(), eLogError);
    return;
  }
  uint64_t size = 0;
  // The whole file is held in one data array.
  if (!file.GetSize(&size) || size > static_cast<uint64_t>(INT32_MAX)) {
    Log(("SendAudioFile: Error obtaining file size of raw audio file " + resolved).c_str(), eLogError);
    return;
  }
  if (size == 0) {
    Log(("SendAudioFile: Empty raw audio file " + resolved).c_str(), eLogError);
    return;
  }
  // A thread that has queued the last chunk of the previous file is left to send it: the
  // transport is changed below only once no thread uses it.
  if (IsRunning()) {
    Close(true, false);
  } else if (IsMainThreadStarted()) {
    Close(true, true);
  }
  {
    CSimpleLockGuard guard(m_SendLock);
    const auto length = static_cast<int32_t>(size);
    m_AudioData.SetLength(length);
    uint32_t read = 0;
    // The file is opened with write sharing and may shrink after its size was taken; a short read
    // is refused like a failed one. Without the release, the half-filled array would keep every
    // later file out.
    if (!file.Read(m_AudioData.GetData(), static_cast<uint32_t>(length), &read) || read != size) {
      m_AudioData.Release();
      Log(("SendAudioFile: Error reading contents from raw audio file " + resolved).c_str(), eLogError);
      return;
    }
    m_ChunkSize = codec->ChunkSize;
    m_ChunkDuration = CTimeInterval(0, 0, 0, 0, 0, codec->ChunkMs);
    m_SendPosition = 0;
    m_NextSendTime = CDateTime::Now();
  }
  file.Close();

  TakeParentConnection(*parent);
  // The chunks of an earlier file left the packetiser in raw mode, but the request needs its HTTP
  // head.
  packetiser->SetRaw(false);
  // A proxy needs the absolute URL in the request line. The port already holds the parent's
  // address here, so the prefix names the camera.
  packetiser->SetUrlPrefix(port->GetUseProxy() ? ("http://" + port->GetServerNameAndPort()).c_str() : "");

  CCommandBlock command;
  CStdStr address;
  // The video encoder's address does not name the codec; for the others it is part of the path, as
  // in "POST /audio-out/g726_32.cgi".
  if (parent->GetTypeCode() == kTypeVideoEncoder) {
    address = "POST /command/soundsendmono.cgi";
  } else {
    address.Format("POST /audio-out/%s.cgi", codec->Key);
  }
  command.Address = CDataArray(address.c_str());
  CStdStr lines = "Host: " + port->GetServerNameAndPort() + "\r\n";
  const CStdStr user = PropertyText(*parent, "User Name");
  const CStdStr password = PropertyText(*parent, "Password");
  if (!user.empty() || !password.empty())
    lines += HttpFraming::BasicAuthorizationLine(user, password);
  command.Command = CDataArray(lines.c_str());
  command.SetDescription(("Send Audio File " + resolved).c_str());
  // Queued last because it opens the device: by then the file, its pacing and the connection are
  // in place for the idle cycles that follow.
  QueueCommand(command, false);
}

// Here due comes in as the time of the previous chunk. With due at 1000 ms and a duration of 50
// ms, a call at 1030 waits 20 ms; one at 1060 sends and sets due to 1050, not 1060, so small
// delays do not add up; one at 1100 or later, or before 1000, sends and restarts from now.
bool CCorvellJqmAudioOutput::IsChunkDue(CDateTime now, CDateTime& due, CTimeInterval duration, int32_t* waitMs) {
  if (now < due || now >= due + duration + duration) {
    due = now;
    return true;
  }
  if (now < due + duration) {
    *waitMs = static_cast<int32_t>((due + duration - now).GetValue() / kTicksPerMillisecond);
    return false;
  }
  due += duration;
  return true;
}

// The lock is held for the whole cycle, including the wait before the first chunk, so Close and
// SendAudioFile on another thread may have to wait for it.
bool CCorvellJqmAudioOutput::SendNextChunk(os::CEvent* stopEvent) {
  CSimpleLockGuard guard(m_SendLock);
  if (m_AudioData.IsEmpty() || m_NextSendTime.IsZero()) {
    SetIdleWait(-1);
    return false;
  }
  // The camera gets a moment to take the request before the audio follows.
  if (m_SendPosition == 0 && stopEvent != nullptr) os::WaitForSingleObject(*stopEvent, 250);
  int32_t waitMs = 0;
  // After the 250 ms wait the first chunk is more than two durations late even at 100 ms a chunk,
  // so it goes out at once and the pacing starts from there.
  if (!IsChunkDue(CDateTime::Now(), m_NextSendTime, m_ChunkDuration, &waitMs)) {
    SetIdleWait(waitMs);
    return true;
  }
  const int32_t start = m_SendPosition;
  // The last chunk may be shorter: 1000 bytes of "g64" go out as 400, 400 and 200.
  m_SendPosition = std::min(start + m_ChunkSize, m_AudioData.GetLength());
  // From here on the packetiser must add no HTTP head, as the bytes continue the body of the open
  // request.
  if (auto* packetiser = dynamic_cast<CHttpPacketiser*>(m_Packetiser)) packetiser->SetRaw(true);
  CCommandBlock command;
  command.Data = m_AudioData.SubArray(start, m_SendPosition - start);
  CStdStr description;
  description.Format("Send Audio File, %d bytes, start %d", m_SendPosition - start, start);
  command.SetDescription(description.c_str());
  QueueCommand(command, false);
  // The finish is requested only after the last chunk is queued; releasing the data lets
  // SendAudioFile accept the next file.
  if (m_SendPosition >= m_AudioData.GetLength()) {
    m_FinishRequested.store(true, std::memory_order_release);
    m_AudioData.Release();
  }
  return false;
}
