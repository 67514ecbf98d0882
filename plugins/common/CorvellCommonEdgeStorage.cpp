// Edge storage: recording to the camera's memory card, the list of its clips, deleting
// them, and the card's free space.

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "plugins/common/CorvellCommon.h"
#include "core/runtime/TextRoutines.h"
#include "platform/net/Socket.h"

namespace {

constexpr int32_t kSearchTimeoutMs = 10000;
constexpr int32_t kDeleteAllTimeoutMs = 20000;
constexpr int32_t kDeleteTimeoutMs = 10000;
constexpr size_t kClipLimit = 256;
// Must match the reply to the blank: the number is read from the character right behind it.
constexpr std::string_view kFreeSpaceKey = "ASlot=Free space : ";

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Reads the fields of one clip entry in their fixed order: each key must follow the
// separator of the value before it at once; a value runs to the next comma or the next
// character below a blank, and the separator is one character.
class CClipReader {
 public:
  CClipReader(std::string_view body, size_t at) : m_Body(body), m_At(at) {}

  // A key that does not match leaves the position where it was, so the caller can try another key
  // at the same place.
  bool Value(std::string_view key, std::string& value) {
    if (!StartsWith(key)) return false;
    return Next(m_At + key.size(), value);
  }
  // A value without a key, behind the separator of the one before (the second of a pair).
  bool Value(std::string& value) { return Next(m_At, value); }
  // The result tells whether the key was there, not whether its value was a number: text without
  // leading digits gives 0 and still true.
  bool Number(std::string_view key, int32_t& value) {
    std::string text;
    if (!Value(key, text)) return false;
    value = std::atoi(text.c_str());
    return true;
  }
  // The position can be one past the end after the last value, where substr would throw, so the
  // bound is tested first.
  bool StartsWith(std::string_view key) const { return m_At <= m_Body.size() && m_Body.substr(m_At, key.size()) == key; }
  // Behind the separator and the blanks and control characters that follow it.
  size_t Rest() const {
    size_t at = m_At;
    while (at < m_Body.size() && static_cast<unsigned char>(m_Body[at]) <= ' ') ++at;
    return at;
  }

 private:
  bool Next(size_t start, std::string& value) {
    if (start > m_Body.size()) return false;
    size_t end = start;
    while (end < m_Body.size() && m_Body[end] != ',' && static_cast<unsigned char>(m_Body[end]) >= ' ') ++end;
    value = std::string(m_Body.substr(start, end - start));
    // Steps over the separator. When the value ended with the body this is size + 1, which
    // StartsWith and Next both refuse. In "ImageSize=640,480," the keyed call takes 640 and the
    // call without a key then takes 480.
    m_At = end + 1;
    return true;
  }

  std::string_view m_Body;
  size_t m_At;
};

// Days in all the years before the given one by the Gregorian rule. Only differences are used:
// 1973 less 1970 gives 1096, three years with one leap day.
int64_t DaysBeforeYear(int64_t year) {
  const int64_t y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400;
}

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

int32_t CCorvellCommon::GetEdgeStorageInfo(SLibDEdgeStorageInfo* info) {
  if (info == nullptr) return kLibDOutOfRange;
  {
    // Released before m_ConfigurationLock is taken. SetVideoCaptureSize takes the two in the
    // opposite order, so holding both here could deadlock.
    CSimpleLockGuard guard(m_CodecListLock);
    if (!m_VideoCodecList.edgeStorage) return kLibDNotSupported;
  }
  CSimpleLockGuard guard(m_ConfigurationLock);
  *info = m_EdgeStorageSetting;
  return kLibDDone;
}

int32_t CCorvellCommon::SetEdgeStorage(const SLibDEdgeStorageSetting* setting) {
  if (setting == nullptr) return kLibDOutOfRange;
  {
    CSimpleLockGuard guard(m_CodecListLock);
    if (!m_VideoCodecList.edgeStorage) return kLibDNotSupported;
  }
  if (HasLineBreak(setting->watchAddress)) return kLibDOutOfRange;
  // The pre-alarm time goes out only for image 1; the other images are sent 0.
  const int32_t sent = SendCommand(
      "/command/edgestorage.cgi?Edgestorage=%s&EsOverWrite=off&EsRec1=image%d,off&EsAlmRec1Time=%d,%d"
      "&EsRec1Mode=alarm&EsAlmRec1WatchAddress=%s&EsAlmRec1Trigger=disconnected&EsRec1Period=always",
      setting->recordingOn ? "on" : "off", setting->imageNumber, setting->imageNumber == 1 ? setting->preAlarmTime : 0,
      setting->postAlarmTime, plugins::CCameraHttpClient::PercentEncode(setting->watchAddress).c_str());
  // Whatever the reason for the failure, the caller sees kLibDTimeout, and the stored setting
  // stays unchanged.
  if (sent != kLibDDone) return kLibDTimeout;
  bool wasOn = false;
  {
    // The old state is read and the new setting stored under one lock, so no other call can change
    // the setting between the two.
    CSimpleLockGuard guard(m_ConfigurationLock);
    wasOn = m_EdgeStorageSetting.recordingOn;
    m_EdgeStorageSetting = *setting;
  }
  // Only a change from off to on goes further; repeating an active setting asks nothing more of
  // the camera.
  if (!setting->recordingOn || wasOn) return kLibDDone;
  const int32_t freeSpace = ReadEdgeStorageFreeSpace();
  SendCommand("/command/camera.cgi?RTPUserData=on");
  // A failed free space inquiry gives -1 and still counts as done; only 0 is reported as
  // kLibDNoFrame. Recording has already been switched on by then.
  return freeSpace == 0 ? kLibDNoFrame : kLibDDone;
}

// Gives the free kilobytes, 0 when the reply shows none or cannot be read, and -1 when the inquiry
// itself failed. Callers depend on telling 0 from -1.
int32_t CCorvellCommon::ReadEdgeStorageFreeSpace() {
  std::string reply;
  if (!InquireGroup("a-slot", reply)) return -1;
  const size_t at = reply.find(kFreeSpaceKey);
  if (at == std::string::npos) return 0;
  std::string value = reply.substr(at + kFreeSpaceKey.size());
  // Without a following '&' find gives npos, and the minimum then keeps the whole rest.
  value.resize(std::min(value.find('&'), value.size()));
  int64_t kilobytes = 0;
  const size_t taken = ScanDecimalNumber(value, kilobytes);
  // The unit must follow the digits at once: "1024Kbyte" has 4 characters taken and gives 1024,
  // while "1024 Kbyte" gives 0.
  if (taken == 0 || value.compare(taken, 5, "Kbyte") != 0 || kilobytes <= 0) return 0;
  return static_cast<int32_t>(kilobytes);
}

int32_t CCorvellCommon::SearchEdgeStorage(SLibDRecordedClipList* list) {
  if (list == nullptr) return kLibDOutOfRange;
  net::CSocket socket;
  if (HttpGetWithTimeout(socket, kSearchTimeoutMs, "/command/search?Order=oldest") != kLibDDone) {
    return GetLastErrorCode();
  }
  std::string body;
  const int32_t received = ReceiveBody(socket, body, 0, kSearchTimeoutMs);
  // Closed before the result is looked at, so the failure path needs no close of its own.
  CloseSocket(socket);
  if (received < 0) return GetLastErrorCode();
  // The old clips go only now, so a failed request leaves the caller's list as it was.
  list->clear();
  if (const int32_t parsed = ParseClipList(body, *list); parsed != kLibDDone) return parsed;
  // An empty list is normal while the card has room or its space could not be asked; only an empty
  // list with 0 free is reported as kLibDNoFrame.
  if (list->empty() && ReadEdgeStorageFreeSpace() == 0) return kLibDNoFrame;
  return kLibDDone;
}

int32_t CCorvellCommon::ParseClipList(const std::string& body, SLibDRecordedClipList& list) {
  static constexpr std::string_view kStreamName = "StreamName=";
  size_t from = 0;
  // Reading stops at 256 clips, counting any the list already held; the rest of the body is
  // ignored and the result is still kLibDDone.
  while (list.size() < kClipLimit) {
    const size_t at = body.find(kStreamName, from);
    if (at == std::string::npos) break;
    CClipReader reader(body, at);
    SLibDRecordedClip clip;
    std::string start;
    std::string end;
    std::string width;
    std::string height;
    // The order of this chain is the order of the fields in the body, and it stops at the first
    // one missing. One bad entry ends the parsing with an error, though the clips read before it
    // stay in the list.
    const bool fieldsBeforeRate = reader.Value(kStreamName, clip.streamName) && reader.Value("Start=", start) &&
                                  reader.Value("End=", end) && reader.Value("ImageCodec=", clip.imageCodec) &&
                                  reader.Value("ImageSize=", width) && reader.Value(height) &&
                                  reader.Number("FrameRate=", clip.frameRate);
    if (!fieldsBeforeRate) return kLibDSessionNotSetUp;
    // An entry carries either a bit rate or a quality at this place; the field not sent keeps its
    // default.
    const bool rate = reader.StartsWith("BitRate=") ? reader.Number("BitRate=", clip.bitRate)
                                                    : reader.Number("Quality=", clip.quality);
    if (!rate || !reader.Value("AudioCodec=", clip.audioCodec) || !reader.Number("Size=", clip.size) ||
        !reader.Value("Status=", clip.status)) {
      return kLibDSessionNotSetUp;
    }
    clip.start = ParseEdgeStorageTime(start.c_str());
    clip.end = ParseEdgeStorageTime(end.c_str());
    clip.imageSize = width + "," + height;
    // An entry without a stream name or image codec is dropped, but reading goes on behind it.
    if (!clip.streamName.empty() && !clip.imageCodec.empty()) list.push_back(std::move(clip));
    // May lie one past the end of the body, where find simply gives npos and the loop ends.
    from = reader.Rest();
  }
  return kLibDDone;
}

// Turns text such as 19720301T000010 into seconds since 1970, with no time zone applied. The
// example has 730 days up to its year and 31 + 29 for the two months before March, so 790 * 86400
// + 10 = 68256010. Null gives 0.
int64_t CCorvellCommon::ParseEdgeStorageTime(const char* text) {
  if (text == nullptr) return 0;
  const std::string_view view(text);
  int64_t date = 0;
  int64_t time = 0;
  const size_t taken = ScanDecimalNumber(view, date, INT32_MIN, INT32_MAX, 8);
  // Without a 'T' right behind the date the time stays 0, which means midnight.
  if (taken != 0 && taken < view.size() && view[taken] == 'T') {
    ScanDecimalNumber(view.substr(taken + 1), time, INT32_MIN, INT32_MAX, 6);
  }
  static constexpr int32_t kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int64_t year = date / 10000;
  const int64_t month = (date / 100) % 100;
  int64_t days = DaysBeforeYear(year) - DaysBeforeYear(1970) + date % 100 - 1;
  // Adds the full months before the given one. The second bound keeps a month above 12 inside the
  // table.
  for (int64_t m = 1; m < month && m <= 12; ++m) days += kMonthDays[m - 1] + (m == 2 && IsLeapYear(year) ? 1 : 0);
  const int64_t seconds = days * 86400 + (time / 10000) * 3600 + ((time / 100) % 100) * 60 + time % 100;
  // Keeps the low 32 bits, so the result is never negative: a time one second before 1970 becomes
  // 4294967295.
  return static_cast<int64_t>(static_cast<uint32_t>(seconds));
}

int32_t CCorvellCommon::DeleteAllEdgeStorage() {
  net::CSocket socket;
  if (HttpGetWithTimeout(socket, kDeleteAllTimeoutMs, "/command/edgestorage.cgi?delete=all") != kLibDDone) {
    return GetLastErrorCode();
  }
  // The outcome of the request is all that counts; the body is not read.
  CloseSocket(socket);
  return kLibDDone;
}

int32_t CCorvellCommon::DeleteEdgeStorageRecording(const std::string& name) {
  if (name.empty()) return kLibDNothingDone;
  if (HasLineBreak(name)) return kLibDOutOfRange;
  net::CSocket socket;
  // The encoded name is a temporary that lives until the whole call has returned, so its pointer
  // stays valid while the request is built.
  if (HttpGetWithTimeout(socket, kDeleteTimeoutMs, "/command/edgestorage.cgi?DeletebyName=%s",
                         plugins::CCameraHttpClient::PercentEncode(name).c_str()) != kLibDDone) {
    return GetLastErrorCode();
  }
  CloseSocket(socket);
  return kLibDDone;
}

int32_t CCorvellCommon::SetEdgeStorageOption(bool keep) {
  {
    CSimpleLockGuard guard(m_CodecListLock);
    if (!m_VideoCodecList.edgeStorage) return kLibDNotSupported;
  }
  // Changed only on models with edge storage; the others return before this point.
  m_KeepRtspSession = keep;
  return kLibDDone;
}
