// The reading side of the common driver: inquiries, their replies, the camera position of
// frames and the alarm image-memory commands.

#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/device/ports/TcpIpPort.h"
#include "core/drivers/jqm/CorvellJqmCamera.h"

#include "core/drivers/jqm/JqmHttpChannel.h"
#include "core/managers/GenericDeviceFiles.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/runtime/UrlRoutines.h"

namespace {

constexpr const char* kInquiryPath = "/command/inquiry.cgi?inq=";

// A plain substring test, so the "&" signs inside a key count: "&Mount=ceiling&" matches a field
// that has neighbours on both sides, not the first or last one.
bool Holds(const CStdStr& text, const char* key) { return text.find(key) != std::string::npos; }

// The text after the key up to the next "&" (to the end without one); empty when absent.
CStdStr ValueAfter(const CStdStr& text, const char* key) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return CStdStr();
  // From "&SoftVersion=3.14&Serial=7" the key "&SoftVersion=" gives "3.14".
  const size_t start = at + std::strlen(key);
  const size_t end = text.find('&', start);
  return CStdStr(text.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str());
}

}  // namespace

// The index of the mount angle stands for the whole round of inquiries. Other indexes return true
// with nothing sent, so asking for several properties does not repeat the round or end the stream.
bool CCorvellJqmCamera::SendInquiry(int32_t index) {
  if (GetTypeCode() == eDeviceTypeGenericCamera && !HasGenericInfo()) return true;
  if (GetProperty(index) != &m_MountAngle) return true;
  EndStream();
  // The descriptions are the link to OnReceived, which picks the handler by comparing the same
  // words. Change both places together, or the reply is taken without being read.
  const struct {
    const CStdStr& Group;
    const char* Description;
  } inquiries[] = {{m_SystemGroup, "System Inquiry"},
                   {m_CameraGroup, "Camera Inquiry"},
                   {m_TvStandardGroup, "TV Standard Inquiry"},
                   {m_NetworkGroup, "NetWork"}};
  for (const auto& inquiry : inquiries) {
    // An empty group is skipped, since its path would end at "inq=" and name nothing to ask for.
    if (!inquiry.Group.empty())
      SendGetCommand((kInquiryPath + inquiry.Group).c_str(), inquiry.Description, CDataArray());
  }
  m_InquiryPending.store(false);
  return true;
}

// Blocks the caller until OnRefreshCameraInfo raises the flag, the count of closes changes or the
// time runs out. It must not run on the thread that delivers replies, which could not raise the
// flag while it waits here.
bool CCorvellJqmCamera::RefreshCameraInfo() {
  if (m_CameraGroup.empty()) return false;
  uint32_t closes;
  {
    // The flag is cleared and the count taken before the command goes out. A reply that comes
    // before the wait starts is then still seen, and the flag of an earlier refresh does not count
    // as this answer.
    TCheckedLock guard(m_CameraInfoMutex);
    m_CameraInfo = false;
    closes = m_Closes;
  }
  SendGetCommand((kInquiryPath + m_CameraGroup).c_str(), "Refresh CameraInfo", CDataArray());
  // A device that does not run gets no reply; one that closes meanwhile will not either.
  bool answered = false;
  bool closed = !IsRunning();
  if (!closed) {
    TCheckedLock lock(m_CameraInfoMutex);
    // The condition is tested under the lock before sleeping and after each wake-up. With closes
    // at 4, a close that raises m_Closes to 5 ends the wait early.
    m_CameraInfoSignal.wait_for(lock, std::chrono::milliseconds(m_RefreshCameraInfoMs),
                                [&] { return m_CameraInfo || m_Closes != closes; });
    answered = m_CameraInfo;
    // An answer wins over a close that happens at the same time. With neither, the wait has timed
    // out.
    closed = !answered && m_Closes != closes;
  }
  if (answered) return true;
  if (closed) {
    Log("RefreshCameraInfo: Device is not running.", eLogError);
  } else {
    Log("RefreshCameraInfo: TimeOut(30s).", eLogError);
  }
  return false;
}

bool CCorvellJqmCamera::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  // The base class goes first, and its refusal ends the handling. Descriptions without a branch
  // below, such as "Command Forced", still return true.
  if (!CCamera::OnReceived(reply, command)) return false;
  const CStdStr description = command.GetDescription();
  const CStdStr text(reply.Data.ToString().c_str());
  if (description == "System Inquiry") {
    OnSystemInquiry(text);
  } else if (description == "Camera Inquiry") {
    OnCameraInquiry(text);
  } else if (description == "TV Standard Inquiry") {
    OnTvStandardInquiry(text);
  } else if (description == "NetWork") {
    OnNetworkInquiry(text);
  } else if (description == "Refresh CameraInfo") {
    OnRefreshCameraInfo(text);
  }
  return true;
}

void CCorvellJqmCamera::OnSystemInquiry(const CStdStr& text) {
  // CorrectDirection adds 180 degrees for a ceiling mount. A reply with neither value keeps the
  // mount known so far.
  if (Holds(text, "&Mount=ceiling&")) {
    m_CeilingMount.store(true);
  } else if (Holds(text, "&Mount=desktop&")) {
    m_CeilingMount.store(false);
  }

  const CStdStr version = ValueAfter(text, "&SoftVersion=");
  int32_t major = 0;
  int32_t minor = 0;
  uint16_t number = 0;
  // Major goes in the high byte and minor in the low one: "3.14" becomes 0x030E, or 782. Text
  // without both numbers leaves 0, which fails the check for major version 3 further down.
  if (std::sscanf(version.c_str(), "%d.%d", &major, &minor) == 2)
    number = static_cast<uint16_t>(((major & 0xFF) << 8) | (minor & 0xFF));
  m_FirmwareVersionNumber.store(number);

  if (Holds(text, "&CamPosition=off")) {
    if (m_AuthenticationFailed.load()) {
      Log("OnReceived: Will not enable position data because of earlier authentication failure", eLogWarning);
    } else {
      SendGetCommand("/command/system.cgi?CamPosition=on", "Set CamPosition On", CDataArray());
      m_InquiryPending.store(true);
    }
  }

  // A self-describing camera sets its version and checks it when it reads its model reply;
  // here its property is still empty or the old one.
  if (!version.empty() && GetTypeCode() != eDeviceTypeGenericCamera) {
    // The property is written and the firmware checked just when the version differs, so repeated
    // inquiries do not repeat the check.
    const CStdStr current = m_FirmwareVersion.GetValue();
    if (current.empty() || current != version) {
      m_FirmwareVersion.SetValue(version);
      CheckSupportedFirmwareVersion(GetTypeCode(), version, ValueAfter(text, "&Serial="));
    }
  }

  if (Holds(text, "&ContinuousPanTiltZoomFunc=1")) {
    const int32_t type = GetTypeCode();
    // The shift leaves the major version: 0x030E gives 3 and passes, while 2.50 gives 2 and does
    // not.
    if ((type == eDeviceTypeJqmQ12 || type == eDeviceTypeJqmQ13 || type == eDeviceTypeJqmQ14) && (number >> 8) >= 3)
      m_ContinuousMove = true;
    int32_t interval = 0;
    // An interval that is already set is kept. The camera's value is in milliseconds and is
    // widened to 64 bits before it is scaled to ticks, so the product does not overflow 32 bits.
    if (m_ContinuousMoveInterval.IsZero() &&
        GetUrlParameterLong(text.c_str(), "ContinuousPanTiltZoomInterval", interval, false))
      m_ContinuousMoveInterval = CTimeInterval(int64_t{interval} * kTicksPerMillisecond);
  }

  // Taken last, so the lock is not held while commands are sent or the firmware is checked.
  CSimpleLockGuard guard(m_StateLock);
  m_SystemReply = text;
}

void CCorvellJqmCamera::OnCameraInquiry(const CStdStr& text) {
  if (Holds(text, "Eflip=on&")) {
    ChangeFlip(true);
  } else if (Holds(text, "Eflip=off&")) {
    ChangeFlip(false);
  }
  ReadVideoStandard(text);
  CSimpleLockGuard guard(m_StateLock);
  m_CameraReply = text;
}

void CCorvellJqmCamera::OnTvStandardInquiry(const CStdStr& text) {
  if (Holds(text, "TvStandard=pal")) {
    m_TvStandard.SetValue(0);
  } else if (Holds(text, "TvStandard=ntsc")) {
    m_TvStandard.SetValue(1);
  }
  CSimpleLockGuard guard(m_StateLock);
  m_TvStandardReply = text;
}

void CCorvellJqmCamera::OnNetworkInquiry(const CStdStr& text) {
  const size_t at = text.find("MacAddress=");
  if (at == std::string::npos) return;
  // A MAC address in text is 17 characters: six pairs of digits and five separators.
  const CStdStr address(text.substr(at + std::strlen("MacAddress="), 17).c_str());
  CTcpIpPort* port = GetTcpIpPort();
  // An unchanged address returns here, so the port is not marked dirty by each inquiry.
  if (port == nullptr || port->GetMacAddress() == address) return;
  port->SetMacAddress(address.c_str());
  port->SetDirtyDevice(true);
}

void CCorvellJqmCamera::OnRefreshCameraInfo(const CStdStr& text) {
  // The standard is stored before the flag is raised, so a caller that gets true from
  // RefreshCameraInfo already sees the new value.
  ReadVideoStandard(text);
  {
    TCheckedLock guard(m_CameraInfoMutex);
    m_CameraInfo = true;
  }
  m_CameraInfoSignal.notify_all();
}

void CCorvellJqmCamera::ReadVideoStandard(const CStdStr& text) {
  if (Holds(text, "&VideoStd=pal&")) {
    m_TvStandard.SetValue(0);
  } else if (Holds(text, "&VideoStd=ntsc&")) {
    m_TvStandard.SetValue(1);
  }
}

void CCorvellJqmCamera::ParseCamPos(const CStdStr& header, CDeviceFrame& parts) {
  jqm_channel::SCamPosSource source;
  source.Head = m_Head.get();
  source.HeadConversions = m_PanTiltKind == eCorvellPanTiltAscii;
  source.HeadZoomTable = GetTypeCode() == eDeviceTypeGenericCamera;
  source.Flipped = m_Flip.load();
  source.TvStandard = m_TvStandard.GetValue();
  source.Type = GetTypeCode();
  SCameraPosition position;
  CStdStr trace;
  // A header that gives no position adds no frame part and leaves m_LastCameraPosition as it was.
  if (!jqm_channel::ReadCamPos(header, source, position, trace)) return;
  {
    CSimpleLockGuard guard(m_PositionLock);
    m_LastCameraPosition = position;
  }
  parts.Add(CTaggedDataArray(eFramePartCameraPosition, position.ToDataArray()));
  if (!IsQuiet() && CLogRouter::GetInstance()->IsEnabled(eLogDebug, static_cast<CDevice*>(this)))
    Log(trace.c_str(), eLogDebug);
}

// Each of three sensors has two bits, the lower for off and the upper for on. For 0x06, bit 1
// switches the first sensor on and bit 2 the second off, giving "?key1=on&key2=off" with the keys
// in use.
bool CCorvellJqmCamera::TriggerAlarm(uint16_t bits) {
  if (m_AuthenticationFailed.load()) {
    Log("TriggerAlarm: Will not set imagememory association with alarm because of earlier authentication failure",
        eLogError);
    return false;
  }
  // Nothing to switch: no command, rather than one without a path.
  if ((bits & 0x3F) == 0) return false;
  CStdStr path;
  const auto append = [&path](const char* key, const char* state) {
    if (path.empty())
      path.Format("/command/imagememory.cgi?%s=%s", key, state);
    else
      path.AppendFormat("&%s=%s", key, state);
  };
  {
    CSimpleLockGuard guard(m_CameraLock);
    const CStdStr keys[3] = {m_AlarmSwitchKey1, m_AlarmSwitchKey2, CStdStr("ImAlmSensor2")};
    for (int32_t k = 0; k < 3; ++k) {
      if (bits & (1u << (2 * k))) {
        append(keys[k].c_str(), "off");
        // The state is recorded as requested, before the command is sent. With both bits of a
        // sensor set, "off" and then "on" are appended and true remains.
        m_ImageMemoryAssociations[k] = false;
      }
      if (bits & (2u << (2 * k))) {
        append(keys[k].c_str(), "on");
        m_ImageMemoryAssociations[k] = true;
      }
    }
  }
  // The forced command ends an open stream on the client thread, before it goes out.
  SendGetCommandForced(path.c_str(), "Command Forced", CDataArray());

  // 0x2A covers the three "on" bits. A request that just switches off, such as 0x15, leaves the
  // alarm buffer alone.
  if ((bits & 0x2A) != 0) {
    CStdStr buffer;
    if (m_AlarmBufferCodec != -1 && m_CameraPlatform.GetValue() == 3)
      buffer.Format("/command/alarmbuffer.cgi?AlmBufCodec=%s", m_AlarmBufferCodec == 0 ? "jpeg" : "mpeg4");
    int32_t first;
    int32_t second;
    {
      CSimpleLockGuard guard(m_CameraLock);
      first = m_AlarmMark1;
      second = m_AlarmMark2;
    }
    // The second mark is written first: marks 10 and 30 give "AlmBufTime=30,10", joined with "&"
    // when a codec already began the path.
    if (buffer.empty())
      buffer.Format("/command/alarmbuffer.cgi?AlmBufTime=%d,%d", second, first);
    else
      buffer.AppendFormat("&AlmBufTime=%d,%d", second, first);
    SendGetCommandForced(buffer.c_str(), "Command Forced", CDataArray());
  }
  return true;
}
