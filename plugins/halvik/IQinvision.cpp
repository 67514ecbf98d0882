// Identity, connection, the OID requests and the records the host reads.

#include "plugins/halvik/IQinvision.h"

#include "core/runtime/TextRoutines.h"
#include "plugins/net/MultipartReader.h"
#include "platform/net/Socket.h"
#include "platform/os/TickCount.h"

namespace {

constexpr int32_t kOidReplyBytes = 512;
constexpr uint32_t kIoPollPauseMs = 100;

// Plain HTTP/1.0 without the maker cameras' extras, and no redirect taken as a reply.
plugins::SHttpDialect HalvikDialect() {
  // The two size and form options aside, the choice the callers feel is that "No Content" counts
  // as a failure: InquireVideoSettings then returns the error before it touches the caller's
  // record.
  plugins::SHttpDialect dialect;
  dialect.AbsoluteUrl = false;
  dialect.LargeReceiveBuffer = false;
  dialect.NoContentIsSuccess = false;
  dialect.HeaderSearchStart = 1;
  return dialect;
}

// The value of "<oid>=" in an OID reply: the rest of its line.
bool FindOid(const std::string& reply, const char* oid, std::string& value) {
  return plugins::FindLineValue(reply, std::string(oid) + "=", value);
}

// The leading decimal integer of an OID's value; false, with the number left alone, when
// the OID is absent, its value has no number or the number is out of the 32-bit range.
bool ReadOidInt(const std::string& reply, const char* oid, int32_t& number) {
  std::string value;
  if (!FindOid(reply, oid, value)) return false;
  int64_t scanned = 0;
  // The scan works in 64 bits with wide limits, so that 99999999999 is still seen as too large by
  // the check below instead of being wrapped into some other 32-bit number by the cast.
  if (ScanDecimalNumber(value, scanned, -(int64_t{1} << 62), int64_t{1} << 62) == 0) return false;
  if (scanned < INT32_MIN || scanned > INT32_MAX) return false;
  number = static_cast<int32_t>(scanned);
  return true;
}

}  // namespace

// Socket and part reader are made once and live as long as the device, so the stream methods use
// them without a null check.
CIQinvision::CIQinvision()
    : plugins::CHttpCameraDevice(HalvikDialect()),
      m_StreamSocket(std::make_unique<net::CSocket>()),
      m_Parts(std::make_unique<plugins::CMultipartReader>(*this)) {
  // These are the settings until SetVideoChannel replaces them. InquireVideoSettings falls back on
  // this width, height and rate limit for what the camera leaves out.
  m_VideoSettings.imageSize = {"QVGA", 320, 240, 30};
  m_LastFrameTick = os::GetTickCount();
}

// The socket must be closed while the members and the base class still exist. The class is named
// in the call because virtual dispatch no longer reaches a derived class from here.
CIQinvision::~CIQinvision() { CIQinvision::StopVideoStream(); }

int32_t CIQinvision::GetDeviceInfo(SLibDDeviceInfo* info) {
  if (info == nullptr) return kLibDOutOfRange;
  *info = m_DeviceInfo;
  return kLibDDone;
}

int32_t CIQinvision::GetVideoOptionInfo(SLibDVideoOptionInfo* info) {
  if (info == nullptr) return kLibDOutOfRange;
  *info = m_VideoOptionInfo;
  return kLibDDone;
}

int32_t CIQinvision::GetVideoCodecInfo(SLibDVideoCodecList* list) {
  // The capability is checked before the pointer, so a model without video inputs answers "not
  // supported" even to a null list. The other capability getters keep the same order.
  if (m_DeviceInfo.videoInputCount == 0) return kLibDNotSupported;
  if (list == nullptr) return kLibDOutOfRange;
  *list = m_VideoCodecList;
  return kLibDDone;
}

int32_t CIQinvision::GetAudioInfo(SLibDAudioInfo* info) {
  // One direction of audio is enough for the record to be handed out; both counts have to be zero
  // for the refusal.
  if (m_DeviceInfo.audioInputCount == 0 && m_DeviceInfo.audioOutputCount == 0) return kLibDNotSupported;
  if (info == nullptr) return kLibDOutOfRange;
  *info = m_AudioInfo;
  return kLibDDone;
}

int32_t CIQinvision::GetIoInfo(SLibDIoInfo* info) {
  if (m_DeviceInfo.ioCount == 0) return kLibDNotSupported;
  if (info == nullptr) return kLibDOutOfRange;
  *info = m_IoInfo;
  return kLibDDone;
}

int32_t CIQinvision::GetPanTiltInfo(SLibDPanTiltInfo* info) {
  if (m_DeviceInfo.panTiltCount == 0) return kLibDNotSupported;
  if (info == nullptr) return kLibDOutOfRange;
  *info = m_PanTiltInfo;
  return kLibDDone;
}

int32_t CIQinvision::HasCodecCapability(uint32_t mask) {
  // One shared bit is enough: with a support mask of 2, asking for 2 gives 1, asking for 0x11
  // gives 0, and an empty mask gives 0.
  return (static_cast<uint32_t>(m_VideoCodecList.codecSupportMask) & mask) != 0 ? 1 : 0;
}

int32_t CIQinvision::InquireSystemInfo(SLibDSystemInfo* info) {
  if (info == nullptr) return kLibDOutOfRange;
  std::string reply;
  if (const int32_t result = HttpGetReply(reply, kOidReplyBytes, "/get.oid?2.8&2.5&2.7"); result != kLibDDone) {
    return result;
  }
  // Nothing is written before the request has succeeded, so a refused request leaves the caller's
  // whole record alone.
  info->maker = "IQinvision";
  FindOid(reply, "2.8", info->modelName);
  FindOid(reply, "2.5", info->softwareVersion);
  FindOid(reply, "2.7", info->macAddress);
  // This has to follow the "2.7" lookup. When that OID is absent, the copy is of whatever address
  // the caller's record already held.
  info->serialNumber = info->macAddress;
  return kLibDDone;
}

int32_t CIQinvision::InquireVideoSettings(SLibDVideoSettings* settings) {
  if (settings == nullptr) return kLibDOutOfRange;
  std::string reply;
  if (const int32_t result = HttpGetReply(reply, kOidReplyBytes, "/get.oid?1.2.7&1.2.4&1.2.6.2&1.2.6.3");
      result != kLibDDone) {
    return result;
  }
  {
    // The lock covers only the copy, not the network exchange. The copy replaces the caller's
    // whole record, channel number included; the camera's values are then laid over it.
    CSimpleLockGuard guard(m_ConfigurationLock);
    *settings = m_VideoSettings;
  }
  int32_t quality = 0;
  // Only the label is rounded, the value stays as read: 50 becomes "Level 5", 85 becomes "Level
  // 10" with the value 85. Without a readable number both stay as stored.
  if (ReadOidInt(reply, "1.2.7", quality)) {
    // The camera's levels run 10 to 90 in tens; anything between is its top level.
    settings->quality = {"Level " + std::to_string(quality % 10 == 0 ? quality / 10 : 10), quality};
  }
  std::string rotation;
  // An answer other than "180", such as "none", means upright, whereas a missing OID keeps the
  // stored rotation.
  if (FindOid(reply, "1.2.4", rotation)) settings->rotation = rotation == "180" ? 180 : 0;
  ReadOidInt(reply, "1.2.6.2", settings->imageSize.width);
  ReadOidInt(reply, "1.2.6.3", settings->imageSize.height);
  // Width and height are overlaid independently, so the label is rebuilt from the result: a reply
  // with only the width 2048 over the stored 320x240 gives "2048x240".
  settings->imageSize.label =
      std::to_string(settings->imageSize.width) + "x" + std::to_string(settings->imageSize.height);
  return kLibDDone;
}

int32_t CIQinvision::SetVideoChannel(const SLibDVideoSettings* settings) {
  if (settings == nullptr) return kLibDOutOfRange;
  {
    CSimpleLockGuard guard(m_ConfigurationLock);
    // The image size is not part of the request below. It takes effect through the stored width,
    // which StartVideoStream reads, so a running stream keeps its scale until it is started again.
    m_VideoSettings = *settings;
  }
  std::string reply;
  return HttpGetReply(reply, kOidReplyBytes, "/set.oid?OidIB1.2.7=%d&OidIB1.2.4=%s&OidIB1.2.6.5=1&OidIB1.2.31=%d",
                      settings->quality.value, settings->rotation == 180 ? "180" : "none", settings->frameRate.value);
}

int32_t CIQinvision::InquireAlarmSources(SLibDAlarmSourceList* list) {
  if (list == nullptr) return kLibDOutOfRange;
  // Entries are appended below, so old ones must go first. Inputs and outputs are both numbered
  // from 1; only the kind tells them apart.
  list->sources.clear();
  for (int32_t number = 1; number <= m_IoInfo.inputCount; ++number) {
    list->sources.push_back({number, kLibDPinSensorInput, true, 0, 0, false});
  }
  for (int32_t number = 1; number <= m_IoInfo.outputCount; ++number) {
    list->sources.push_back({number, kLibDPinAlarmOutput, true, 0, 0, false});
  }
  return kLibDDone;
}

int32_t CIQinvision::GetPanTiltSettings(SLibDPanTiltSettings* settings) {
  if (settings == nullptr) return kLibDOutOfRange;
  CSimpleLockGuard guard(m_ConfigurationLock);
  *settings = m_PanTiltSettings;
  return kLibDDone;
}

int32_t CIQinvision::SetPanTiltSettings(const SLibDPanTiltSettings* settings) {
  if (settings == nullptr) return kLibDOutOfRange;
  CSimpleLockGuard guard(m_ConfigurationLock);
  // Kept in memory for GetPanTiltSettings only; no request goes to the camera.
  m_PanTiltSettings = *settings;
  return kLibDDone;
}

// There is nothing to start or stop: each GetIoStatus call asks the camera afresh.
int32_t CIQinvision::StartAlarmMonitoring() { return kLibDDone; }

int32_t CIQinvision::StopAlarmMonitoring() { return kLibDDone; }

int32_t CIQinvision::GetIoStatus(SLibDIoStatusList* list) {
  if (list == nullptr) return kLibDOutOfRange;
  std::string reply;
  if (const int32_t result = HttpGetReply(reply, kOidReplyBytes, "/get.oid?1.3.15&"); result != kLibDDone) {
    return result;
  }
  std::string state;
  // The comparison is exact, so "open" in lower case counts as state 1. The entry is added to what
  // the list already holds; a caller that wants only the new state clears the list first.
  if (FindOid(reply, "1.3.15", state)) list->push_back({1, kLibDPinSensorInput, true, state == "OPEN" ? 0 : 1, 0, false});
  // The host polls in a loop: this paces it.
  os::Sleep(kIoPollPauseMs);
  return list->empty() ? kLibDNoFrame : kLibDDone;
}

int32_t CIQinvision::SetAlarmOutput(const SLibDIoOutput* output) {
  if (output == nullptr) return kLibDOutOfRange;
  std::string reply;
  // The quotation marks are part of the value the camera is sent. A negative state goes out as
  // "Open", just as 0 does.
  return HttpGetReply(reply, kOidReplyBytes, "/set.oid?OidTB1.3.5.1=\"%s\"", output->state > 0 ? "Close" : "Open");
}
