// Construction, identity and connection, inquiries and the reading of their replies.

#include "plugins/common/CorvellCommon.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

#include "core/runtime/TextRoutines.h"
#include "platform/net/Socket.h"
#include "platform/os/Event.h"
#include "platform/os/Thread.h"
#include "plugins/common/FrameQueue.h"
#include "plugins/net/MediaStreamReader.h"
#include "plugins/net/RtpReassembler.h"
#include "plugins/net/RtspSession.h"

namespace {

// The largest reply body read of each group the cameras answer.
constexpr std::pair<std::string_view, int32_t> kInquiryGroups[] = {
    {"system", 10240},       {"network", 10240},          {"camera", 8192},  {"presetposition", 131072},
    {"sensor", 512},         {"lod", 1024},               {"objectdetection", 524288},
    {"a-slot", 512},         {"edgestorage", 1024},       {"audiodetection", 512},
};

// The number at the start of the text as atoi reads it: the characters taken, 0 when no
// digit follows (value 0), -1 when the number is out of the 32-bit range (value unchanged).
// Scanned wider than 32 bits, so that a number out of range is seen rather than clamped.
int32_t ScanInt32(std::string_view text, int32_t& value) {
  // 3000000000 fits into the wider number and is then refused by the range check.
  int64_t number = 0;
  const size_t taken = ScanDecimalNumber(text, number, -(int64_t{1} << 62), int64_t{1} << 62);
  if (number < INT32_MIN || number > INT32_MAX) return -1;
  value = static_cast<int32_t>(number);
  return static_cast<int32_t>(taken);
}

}  // namespace

// The reassembler is given references to the stream reader and the RTSP session, so those two
// members must be declared, and thereby constructed, before it.
CCorvellCommon::CCorvellCommon()
    : m_StreamReader(std::make_unique<plugins::CMediaStreamReader>(*this)),
      m_FrameQueue(std::make_unique<CFrameQueue>()),
      m_StreamThread(std::make_unique<os::CThread>()),
      m_StopEvent(std::make_unique<os::CEvent>(os::EResetPolicy::Manual)),
      m_RtspSession(std::make_unique<plugins::CRtspSession>(*this)),
      m_RtpReassembler(std::make_unique<plugins::CRtpReassembler>(*this, *m_StreamReader, *m_RtspSession)) {}

// Calls made here do not reach overrides in a derived class, whose part of the object is already
// destroyed.
CCorvellCommon::~CCorvellCommon() {
  StopVideoStream();
  StopAudioStream();
  StopAlarmMonitoring();
}

int32_t CCorvellCommon::GetDeviceInfo(SLibDDeviceInfo* info) {
  if (info == nullptr) return kLibDOutOfRange;
  *info = m_DeviceInfo;
  return kLibDDone;
}

int32_t CCorvellCommon::GetVideoOptionInfo(SLibDVideoOptionInfo* info) {
  if (info == nullptr) return kLibDOutOfRange;
  *info = m_VideoOptionInfo;
  return kLibDDone;
}

// Sends two inquiries in turn. When the second fails, the fields read from the first reply are
// already in `info`.
int32_t CCorvellCommon::InquireSystemInfo(SLibDSystemInfo* info) {
  if (info == nullptr) return kLibDOutOfRange;
  std::string reply;
  if (!InquireGroup("system", reply)) return GetLastErrorCode();
  ParseSystemReply(reply, *info);
  if (!InquireGroup("network", reply)) return GetLastErrorCode();
  ParseNetworkReply(reply, *info);
  return kLibDDone;
}

int32_t CCorvellCommon::GetVideoOutMode(int32_t* mode) {
  if (mode == nullptr) return kLibDOutOfRange;
  *mode = 0;
  return kLibDDone;
}

int32_t CCorvellCommon::SetStreamOption(int32_t option) {
  // The low byte alone decides: 0x100 turns the output off, 0x101 turns it on.
  m_IpOutput = (option & 0xFF) != 0;
  return kLibDDone;
}

int64_t CCorvellCommon::NowSeconds() const {
  if (m_SecondsClock) return m_SecondsClock();
  // The steady clock does not jump when the system time is set. Its values are good for
  // differences, not as a time of day.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool CCorvellCommon::AcceptH264Slice(int32_t, bool) { return true; }

std::string CCorvellCommon::GetQualityParamName() { return "Quality"; }

bool CCorvellCommon::BuildCapabilityTables(int32_t, int32_t, int32_t) { return true; }

int32_t CCorvellCommon::GetInquiryLimit(const std::string& group) {
  for (const auto& [name, limit] : kInquiryGroups) {
    if (name == group) return limit;
  }
  // 0 marks an unknown group, which InquireGroup refuses before it sends anything.
  return 0;
}

bool CCorvellCommon::InquireGroup(const std::string& group, std::string& reply) {
  return InquireGroup(group, reply, CurrentTimeoutMs());
}

bool CCorvellCommon::InquireGroup(const std::string& group, std::string& reply, int32_t timeoutMs) {
  // Reset first, so that a caller returning GetLastErrorCode() after a failure does not pass on
  // the code of an earlier operation.
  SetLastErrorCode(kLibDNothingDone);
  const int32_t limit = GetInquiryLimit(group);
  if (limit == 0) return false;
  net::CSocket socket;
  if (HttpGetWithTimeout(socket, timeoutMs, "/command/inquiry.cgi?inq=%s", group.c_str()) != kLibDDone) return false;
  // One byte past the limit tells a reply that goes on.
  std::string body(static_cast<size_t>(limit) + 1, '\0');
  const int32_t received = ReceiveExact(socket, body.data(), limit + 1, timeoutMs);
  CloseSocket(socket);
  if (received < 0) return false;
  // For "sensor" the limit is 512, so byte 512 is the extra one. If it is '&', the last pair ended
  // exactly at the limit and is kept; otherwise that pair is incomplete.
  const bool cutInsidePair = received > limit && body[static_cast<size_t>(limit)] != '&';
  body.resize(static_cast<size_t>(std::min(received, limit)));
  // A zero byte ends the text. The last pair before it was not cut by the limit, so nothing more
  // is dropped.
  if (const size_t zero = body.find('\0'); zero != std::string::npos) {
    body.resize(zero);
  } else if (cutInsidePair) {
    const size_t lastPair = body.rfind('&');
    // With no '&' at all, the one incomplete pair goes and the reply is empty, yet the inquiry
    // succeeds.
    body.resize(lastPair == std::string::npos ? 0 : lastPair);
  }
  reply = std::move(body);
  return true;
}

// A plain text search for the first hit, so `key` must include its "=" and would also match the
// end of a longer name. An empty value counts as found.
bool CCorvellCommon::FindReplyValue(const std::string& reply, const std::string& key, std::string& value) {
  const size_t at = reply.find(key);
  if (at == std::string::npos) return false;
  const size_t start = at + key.size();
  const size_t end = reply.find('&', start);
  value = reply.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

// Unlike FindReplyValue, treats an empty value as missing and then leaves `value` alone, so
// defaults survive.
bool CCorvellCommon::ReadReplyValue(const std::string& reply, const std::string& key, std::string& value) {
  std::string found;
  if (!FindReplyValue(reply, key, found) || found.empty()) return false;
  value = std::move(found);
  return true;
}

// Text without digits reads as 0 and succeeds; a number outside 32 bits fails.
bool CCorvellCommon::ReadLeadingInt(const std::string& text, int32_t& value) { return ScanInt32(text, value) >= 0; }

// Both numbers need a digit. In "640,480" the first takes 3 characters, the comma is at index 3
// and the second starts at 4. On failure neither output changes.
bool CCorvellCommon::ReadIntPair(const std::string& text, int32_t& first, int32_t& second) {
  int32_t a = 0;
  int32_t b = 0;
  const int32_t taken = ScanInt32(text, a);
  if (taken <= 0 || static_cast<size_t>(taken) >= text.size() || text[static_cast<size_t>(taken)] != ',') return false;
  if (ScanInt32(std::string_view(text).substr(static_cast<size_t>(taken) + 1), b) <= 0) return false;
  first = a;
  second = b;
  return true;
}

bool CCorvellCommon::ReadReplyInt(const std::string& reply, const std::string& key, int32_t& value) {
  std::string text;
  return ReadReplyValue(reply, key, text) && ReadLeadingInt(text, value);
}

void CCorvellCommon::ReadShutterValue(const std::string& reply, int32_t& value) {
  // The leading '&' keeps longer names that end in "Shutter" from matching.
  ReadReplyInt(reply, "&Shutter=", value);
}

void CCorvellCommon::ReadIrisValue(const std::string& reply, int32_t& value) { ReadReplyInt(reply, "&Iris=", value); }

// Empty text is a valid empty list, but a single number without a comma is refused. Values are
// gathered aside first, so a failure adds nothing to `out`.
bool CCorvellCommon::ParseIntList(std::string text, std::vector<int32_t>& out) {
  if (text.empty()) return true;
  if (text.find(',') == std::string::npos) return false;
  std::vector<int32_t> values;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    int32_t value = 0;
    if (!ReadLeadingInt(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), value)) {
      return false;
    }
    values.push_back(value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  out.insert(out.end(), values.begin(), values.end());
  return true;
}

void CCorvellCommon::ParseSystemReply(const std::string& reply, SLibDSystemInfo& info) {
  info.maker = "Corvell Corporation";
  ReadReplyValue(reply, "ModelName=", info.modelName);
  ReadReplyValue(reply, "SoftVersion=", info.softwareVersion);
  ReadReplyValue(reply, "Serial=", info.serialNumber);
  std::string value;
  // A missing key keeps the current setting; a present one turns it on for "1" and off for
  // anything else.
  if (FindReplyValue(reply, "ContinuousPanTiltZoomFunc=", value)) m_ContinuousPanTiltZoom = value == "1";
  int32_t channelId = 0;
  if (ReadReplyInt(reply, "ChannelId=", channelId)) m_ChannelId = channelId;
}

void CCorvellCommon::ParseNetworkReply(const std::string& reply, SLibDSystemInfo& info) {
  ReadReplyValue(reply, "MacAddress=", info.macAddress);
}

// Returns the code it records, so a reader can report the time-out and leave in one statement.
int32_t CCorvellCommon::ReaderTimedOut(const char* what) {
  SetLastErrorCode(kLibDTimeout);
  SetLastErrorText(std::string(what) + ": nothing received within the time-out");
  return kLibDTimeout;
}
