/*
 * Reads a camera's multipart HTTP metadata stream on a thread of its own, cuts it into parts, and
 * hands them to the ring buffer base and the owner's callback. Initialize comes first, since it
 * builds the request and resolves the address; StartMonitor then runs MonitorThread, whose rounds
 * call GetCameraInfo and EstablishConnection. The latter feeds received bytes to Parse, which
 * passes finished parts to DeliverSlice. m_MonitorState and m_Stop carry control between the
 * owner's thread and the monitor thread, and m_Socket serves both the stream and the short
 * requests of RequestCGI.
 */
#include "core/metadata/library/MetaBuffer.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/metadata/analytics/HkqJvx.h"
#include "core/metadata/analytics/HkqMetaBinary.h"
#include "core/metadata/library/MetaFileLogger.h"
#include "core/metadata/library/MetaResults.h"
#include "core/runtime/Base64.h"
#include "core/runtime/DataArray.h"
#include "platform/net/HostNames.h"
#include "platform/net/NetError.h"
#include "platform/os/Error.h"
#include "platform/os/TickCount.h"

namespace {

// These codes reach the owner through the callback and as return values, so changing a number
// changes what the owner sees.
constexpr int32_t kErrSend = -1005;
constexpr int32_t kErrConnect = -1006;
constexpr int32_t kErrClosed = -1010;
constexpr int32_t kErrUnknownHost = -1021;
constexpr int32_t kErrMonitoring = -1022;
constexpr int32_t kErrNotMoving = -1023;
constexpr int32_t kErrUnavailable = -1025;
constexpr int32_t kErrStatus = -1026;
constexpr int32_t kErrReply = -1027;
constexpr int32_t kErrVersion = -1034;

constexpr int32_t kReceiveChunk = 8192;
// Bytes kept between reads: a whole part of the longest frame with its header fits.
constexpr int32_t kKeepLimit = kMetaFrameLimit + kMetaPartHeaderRoom;
constexpr size_t kReplyLimit = 1 << 20;
// The line break is part of the pattern, so the text matches only at the start of a line; Parse
// steps over it with part + 2.
constexpr char kBoundary[] = "\r\n--myboundary";
constexpr size_t kBoundaryLength = sizeof(kBoundary) - 1;

// FindBytes takes the last byte of the range first and includes it, hence end - 1 for the
// half-open range used here.
const char* Find(const char* begin, const char* end, const char* pattern) {
  const auto* at = FindBytes(reinterpret_cast<const uint8_t*>(end) - 1, reinterpret_cast<const uint8_t*>(begin),
                             pattern, std::strlen(pattern));
  return reinterpret_cast<const char*>(at);
}

// "Content-Length: n" ended by "\r" within [begin, end): 1 read, 0 absent, -1 unreadable.
int32_t ReadContentLength(const char* begin, const char* end, int32_t* length) {
  const char* at = Find(begin, end, "Content-Length:");
  if (at == nullptr) return 0;
  const char* lineEnd = Find(at, end, "\r");
  // A line whose "\r" is not there counts as absent, not as unreadable; RequestCGI searches again
  // to tell the two apart.
  if (lineEnd == nullptr) return 0;
  // strtol needs a terminated text; a part header's line fits the stack.
  char shortLine[64];
  std::string longLine;
  const size_t size = static_cast<size_t>(lineEnd - at);
  const char* text = shortLine;
  if (size < sizeof(shortLine)) {
    std::memcpy(shortLine, at, size);
    shortLine[size] = '\0';
  } else {
    longLine.assign(at, lineEnd);
    text = longLine.c_str();
  }
  char* stop = nullptr;
  // "Content-Length:" is 15 characters long, so this is the first one behind the colon.
  const char* digits = text + 15;
  while (*digits == ' ' || *digits == '\t') ++digits;
  // strtol returns 0 for text without digits, which would pass for a real length of 0; the first
  // character is therefore checked beforehand.
  if (!(std::isdigit(static_cast<unsigned char>(*digits)) || *digits == '-' || *digits == '+')) return -1;
  const long value = std::strtol(digits, &stop, 10);
  // Where long is wider than 32 bits, a larger number would otherwise be cut down by the cast and
  // look like a valid length.
  if (value < INT_MIN || value > INT_MAX) return -1;
  *length = static_cast<int32_t>(value);
  return 1;
}

// major.minor.build of one or two digits each behind the key; zeros when absent.
void ReadVersion(const std::string& body, const char* key, int32_t out[3]) {
  // A missing key leaves out as it was, while a key with no digits behind it writes zeros.
  const size_t at = body.find(key);
  if (at == std::string::npos) return;
  const char* p = body.c_str() + at + std::strlen(key);
  // "1.23.4" gives 1, 23 and 4. At most two digits are taken for a part, and the terminator is
  // neither a digit nor a dot, so p stops at the end of the body.
  for (int32_t part = 0; part < 3; ++part) {
    int32_t value = 0;
    if (std::isdigit(static_cast<unsigned char>(*p))) value = *p++ - '0';
    if (std::isdigit(static_cast<unsigned char>(*p))) value = value * 10 + (*p++ - '0');
    out[part] = value;
    if (part < 2 && *p == '.') ++p;
  }
}

}  // namespace

// Parses one frame and derives the scale from the width of its camera block. False means that
// nothing was learned and the outputs are untouched, so the caller may try again with the next
// frame.
bool LearnMetaScale(CHkqMetaBinary& reader, const uint8_t* body, int32_t length, int16_t* divisor, int32_t* width,
                    int32_t* height) {
  if (reader.Parse(body, static_cast<size_t>(length)) != CHkqMetaBinary::kParsed) return false;
  const SHkqMetaBinaryCameraBlock* camera = reader.GetCameraBlock();
  // A block of width 0 gives no divisor: the scale stays unknown for a later frame.
  if (camera == nullptr || camera->m_Width == 0) return false;
  *divisor = static_cast<int16_t>(320 / camera->m_Width);
  // The division drops the remainder: a width of 80 gives 4, but 640 gives 0. A divisor of 0 says
  // nothing about the size, so the width and height themselves are handed out in that case.
  if (*divisor == 0 && width != nullptr && height != nullptr) {
    *width = camera->m_Width;
    *height = camera->m_Height;
  }
  return true;
}

CMetaBuffer::CMetaBuffer() = default;

// The monitor thread uses the socket and this object, so it has to be joined before the socket is
// closed and the members go away.
CMetaBuffer::~CMetaBuffer() {
  StopRecording();
  StopMonitor();
  CloseSocket();
}

// Ties a socket wait to m_Stop, so that StopMonitor can end it before its timeout. The result
// holds the address of m_Stop, not a copy.
net::SSocketWait CMetaBuffer::Wait(uint32_t timeoutMs) {
  net::SSocketWait wait;
  wait.Stop = &m_Stop;
  wait.TimeoutMs = timeoutMs;
  return wait;
}

// Sends a code and a text without slice data. The callback runs on the calling thread, so during
// monitoring a slow owner holds up the reading of the stream.
void CMetaBuffer::Notify(int32_t code, const char* text) {
  if (m_Callback != nullptr) m_Callback(m_Index, m_Context, nullptr, code, text, nullptr, 0);
}

int32_t CMetaBuffer::GetResult() {
  TCheckedLock guard(m_ResultLock);
  return m_Result;
}

// The monitor thread writes the result while StartMonitor may read it on the owner's thread, hence
// the lock here and in GetResult.
void CMetaBuffer::SetResult(int32_t result) {
  TCheckedLock guard(m_ResultLock);
  m_Result = result;
}

// Only the pointers are kept. DeliverSlice writes through them on the monitor thread, so their
// targets must live until monitoring has stopped.
void CMetaBuffer::SetScaleTargets(int16_t* divisor, int32_t* width, int32_t* height) {
  m_Divisor = divisor;
  m_Width = width;
  m_Height = height;
}

// The texts are not copied: GetCameraInfo reads them again in each round with camera info on, so
// they must outlive the monitor. A null path is requested as an empty one.
void CMetaBuffer::SetInquiryPaths(const char* versionPath, const char* dateFormatPath) {
  m_VersionPath = versionPath;
  m_DateFormatPath = dateFormatPath;
}

// Kept apart from the user and password of BasicRequest; these are used only when Parse answers a
// Digest challenge.
void CMetaBuffer::SetDigestCredentials(const char* user, const char* password) {
  m_DigestUser = user != nullptr ? user : "";
  m_DigestPassword = password != nullptr ? password : "";
}

// GetCameraInfo fills these numbers, so they tell something about the camera only after an inquiry
// with camera info turned on.
void CMetaBuffer::GetVersions(int32_t dmo[3], int32_t dso[3]) const {
  for (int32_t i = 0; i < 3; ++i) {
    dmo[i] = m_DmoVersion[i];
    dso[i] = m_DsoVersion[i];
  }
}

// Ends behind the Authorization line and leaves the header open; the caller has to add the blank
// line that completes the request.
std::string CMetaBuffer::BasicRequest(const char* path) const {
  const std::string credentials = m_User + ":" + m_Password;
  const CDataArray bytes(credentials.data(), static_cast<int32_t>(credentials.size()));
  return "GET " + std::string(path) + " HTTP/1.0\r\nAuthorization: Basic " + EncodeBase64(bytes) + "\r\n";
}

// Prepares everything that the monitor reuses over reconnects, without connecting yet. The
// callback is stored last, so a call that fails earlier does not install the new one, and the
// caller learns of the failure from the return value alone.
int32_t CMetaBuffer::Initialize(const char* storageDirectory, const char* name, const char* host, int32_t port,
                                int32_t slotCount, int32_t timeoutMs, int32_t unused, const char* extension,
                                const char* path, const char* user, const char* password, MetaDataCallback callback,
                                int32_t index, void* context, CSaveMeta* store, int32_t deviceId, int32_t storageId,
                                const char* urlPrefix) {
  m_Name = std::string(name != nullptr ? name : "").substr(0, 512);
  GetMetaFileLogger()->Log(CMetaFileLogger::eDebug, "CMetaBuffer::Initialize", "[%s] Enter MetaBuffer Initialize.",
                           m_Name.c_str());
  m_UrlPrefix = std::string(urlPrefix != nullptr ? urlPrefix : "").substr(0, 40);
  m_Path = path != nullptr ? path : "";
  m_User = user != nullptr ? user : "";
  m_Password = password != nullptr ? password : "";
  // Sent again at each reconnect, until Parse replaces it with a request that carries a Digest
  // answer.
  m_StreamRequest = BasicRequest(m_Path.c_str()) + "\r\n\r\n";
  m_DigestAnswered = false;
  // A negative timeout becomes 0 here rather than a huge unsigned value. StartMonitor later
  // replaces it with its own, which must be positive.
  m_TimeoutMs = static_cast<uint32_t>(timeoutMs > 0 ? timeoutMs : 0);
  if (const int32_t result = Init(slotCount, storageDirectory, name, unused, extension, store, deviceId, storageId);
      result != kMetaOk) {
    return result;
  }
  m_Host = std::string(host != nullptr ? host : "").substr(0, 40);
  m_Port = port;
  std::string dotted;
  std::vector<std::string> addresses;
  // A dotted address needs no lookup; for a name the first IPv4 address found is used. This
  // happens once, so reconnects keep going to the same address even if the name later points
  // elsewhere.
  if (!net::ParseDottedAddress(m_Host.c_str(), dotted)) {
    if (!net::LookupIpv4(m_Host.c_str(), addresses) || addresses.empty()) {
      GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CMetaBuffer::Initialize", "[%s] Fail to get addrinfo for %s.",
                               m_Name.c_str(), m_Host.c_str());
      return kErrUnknownHost;
    }
    dotted = addresses.front();
  }
  net::MakeSocketAddress(dotted.c_str(), static_cast<uint16_t>(port), m_Address);
  m_Callback = callback;
  m_Index = index;
  m_Context = context;
  return kMetaOk;
}

// Returns once the thread has entered its loop, not once the camera has answered. Success
// therefore says nothing about the connection, whose errors arrive later through the callback
// while the thread goes on retrying.
int32_t CMetaBuffer::StartMonitor(int32_t timeoutMs, bool cameraInfo) {
  m_CameraInfo = cameraInfo;
  if (m_MonitorState != eIdle) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eWarning, "CMetaBuffer::StartMonitor", "[%s] Monitoring now.",
                             m_Name.c_str());
    return kErrMonitoring;
  }
  if (timeoutMs <= 0) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CMetaBuffer::StartMonitor", "[%s] Empty timeout value.",
                             m_Name.c_str());
    return kMetaErrParameter;
  }
  // Fewer than kKeepLimit bytes are held over when a read begins, so a full chunk always fits
  // behind them. The buffer and the reader are kept for the next start.
  if (!m_Receive) m_Receive.reset(new (std::nothrow) char[kKeepLimit + kReceiveChunk + 1]);
  if (!m_Reader) {
    m_Reader.reset(new (std::nothrow) CHkqMetaBinary());
    if (m_Reader) m_Reader->Allocate(CHkqMetaBinary::kTimeBlock | CHkqMetaBinary::kCameraBlock, 1000);
  }
  if (!m_Receive || !m_Reader) return kMetaErrMemory;
  m_TimeoutMs = static_cast<uint32_t>(timeoutMs);
  // An earlier StopMonitor may have left the event set, which would end the new thread's waits at
  // once.
  m_Stop.Reset();
  // Must be set before the thread runs, because MonitorThread leaves its loop in any state but
  // eStarting and eMonitoring.
  m_MonitorState = eStarting;
  if (!m_Thread.Start([this] { return MonitorThread(); })) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CMetaBuffer::StartMonitor", "[%s] Fail _beginthreadex: %d.",
                             m_Name.c_str(), static_cast<int32_t>(os::GetLastError()));
    m_MonitorState = eIdle;
    return kErrNotMoving;
  }
  os::CWaitable* objects[] = {&m_Started, &m_Thread};
  // GetCameraInfo sets m_Started. The thread itself is waited for as well, since one that ended
  // before that point would otherwise leave this call hanging.
  os::WaitForMultipleObjects(objects, os::EWaitMode::Any, os::kInfinite);
  if (m_MonitorState == eMonitoring) return kMetaOk;
  m_Thread.Join(os::kInfinite);
  m_Thread.Close();
  return GetResult();
}

// Can be called when nothing runs: the join is skipped and only the stored data is finished and
// cleared.
int32_t CMetaBuffer::StopMonitor() {
  StopRecording();
  int32_t monitoring = eMonitoring;
  // Only a running monitor is moved to eStopRequested. With no thread to set it back to eIdle, an
  // idle object marked this way would refuse the next StartMonitor.
  m_MonitorState.compare_exchange_strong(monitoring, eStopRequested);
  m_Stop.Set();
  if (m_Thread.IsValid()) {
    if (!m_Thread.Join(os::kInfinite)) {
      GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CMetaBuffer::StopMonitor",
                               "[%s] Fail WaitForSingleObject: %d.", m_Name.c_str(),
                               static_cast<int32_t>(os::GetLastError()));
    }
    m_Thread.Close();
  }
  // This comes after the join, so that the monitor thread no longer adds slices while the file is
  // closed and the slices are cleared.
  FlushEndTime(true);
  CloseDataFile();
  ClearSlices();
  return kMetaOk;
}

int32_t CMetaBuffer::RecordPreAlarm(int32_t storageId, int32_t deviceId, const char* storageDirectory,
                                    const char* name, int32_t seconds) {
  bool idle = false;
  // The exchange lets one caller in; a second call made while the first is still writing gets
  // kMetaErrState.
  if (!m_PreAlarm.compare_exchange_strong(idle, true)) return kMetaErrState;
  const int32_t result = WritePreAlarm(storageId, deviceId, storageDirectory, name, seconds);
  // The flag has to be cleared first, as StartRecording refuses to run while it is set.
  m_PreAlarm = false;
  return result == kMetaOk ? StartRecording() : result;
}

int32_t CMetaBuffer::StartRecording() {
  // Without a monitor no slices would arrive to be recorded.
  if (m_MonitorState == eIdle) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CMetaBuffer::StartRecording", "[%s] Not monitoring.",
                             m_Name.c_str());
    return kMetaErrState;
  }
  if (m_PreAlarm) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CMetaBuffer::StartRecording", "[%s] Pre-alarming now.",
                             m_Name.c_str());
    return kMetaErrState;
  }
  return CMetaRingBuffer::StartRecording();
}

int32_t CMetaBuffer::StopRecording() {
  if (GetState() == eBuffering) CloseDataFile();
  return CMetaRingBuffer::StopRecording();
}

// Only queues the commands, each behind the URL prefix. EstablishConnection sends them later on
// the monitor thread, oldest first, so the caller gets no result.
void CMetaBuffer::QueueCameraCommands(const char* command, const char* second) {
  TCheckedLock guard(m_QueueLock);
  if (command != nullptr) m_Commands.push_back(m_UrlPrefix + command);
  if (second != nullptr) m_Commands.push_back(m_UrlPrefix + second);
}

void CMetaBuffer::CloseSocket() {
  if (m_Socket.IsOpen()) m_Socket.Close();
}

// Each round makes the inquiries and then stays in the stream until it ends. An error does not end
// the thread: it is stored, and the next round tries again after the pause, until a stop is
// requested.
uint32_t CMetaBuffer::MonitorThread() {
  SetResult(kMetaOk);
  for (;;) {
    m_RetryNow = false;
    const int32_t state = m_MonitorState;
    if (state != eMonitoring && state != eStarting) break;
    int32_t result = GetCameraInfo();
    if (result == kMetaOk) result = EstablishConnection();
    SetResult(result);
    if (m_MonitorState == eStopRequested) break;
    // The wait returns 0 when m_Stop is set, so a stop cuts the pause short. Parse sets m_RetryNow
    // after a Digest challenge, and the new request then goes out with no pause.
    if (!m_RetryNow && os::WaitForSingleObject(m_Stop, m_RetryPauseMs) == 0) break;
  }
  m_MonitorState = eIdle;
  CloseSocket();
  return 0;
}

bool CMetaBuffer::Connect(uint32_t timeoutMs) {
  auto fail = [&](const char* format) {
    // Read before anything else, since logging or closing the socket could change the last error.
    const int32_t error = net::GetLastError();
    SetResult(error);
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CMetaBuffer::Connect", format, error);
    CloseSocket();
    return false;
  };
  if (!m_Socket.CreateStream()) return fail("socket err: %d");
  switch (m_Socket.Connect(m_Address, Wait(timeoutMs))) {
    case net::ESocketEnd::Done:
      break;
    case net::ESocketEnd::Timeout:
      return fail("connection timeout error");
    case net::ESocketEnd::Stop:
      return fail("break connection");
    case net::ESocketEnd::WaitFailed:
      return fail("select err: %d");
    default:
      return fail("connect err: %d");
  }
  if (!m_Socket.SetReceiveBufferSize(0)) return fail("setsockopt err: %d");
  return true;
}

// The status must point at three readable digits, which both callers ensure. For example, 404
// gives kMetaErrState, 503 kErrUnavailable, 500 kMetaErrParameter and 302 kErrStatus.
int32_t CMetaBuffer::HttpError(const char* reply, const char* status, const char* source) {
  const std::string digits(status, 3);
  GetMetaFileLogger()->Log(CMetaFileLogger::eError, source, "[%s] HTTP error:%s.", m_Name.c_str(), digits.c_str());
  const std::string text = "HTTP error:" + digits;
  int32_t result = kErrStatus;
  if (status[0] == '4') {
    result = kMetaErrState;
  } else if (status[0] == '5') {
    result = digits == "503" ? kErrUnavailable : kMetaErrParameter;
  }
  (void)reply;
  if (result != kErrStatus) SetResult(result);
  Notify(result, result == kErrUnavailable ? "Service Unavailable Error" : text.c_str());
  return result;
}

// Sends one request on a connection of its own and reads until the camera closes it. It opens and
// closes m_Socket, so an open stream must be moved out of there first. The out text is written
// only after the reply's status and length were accepted.
int32_t CMetaBuffer::RequestCGI(uint32_t timeoutMs, const char* path, std::string* out) {
  static constexpr const char* kSource = "CMetaBuffer::RequestCGI";
  if (!Connect(timeoutMs)) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] Connect error.", m_Name.c_str());
    Notify(kErrConnect, "Connection Timeout");
    return kErrConnect;
  }
  const std::string request = BasicRequest(path) + "\r\n";
  size_t sent = 0;
  if (m_Socket.Send(request.data(), request.size(), Wait(timeoutMs), &sent) != net::ESocketEnd::Done) {
    SetResult(net::GetLastError());
    CloseSocket();
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] Send error.", m_Name.c_str());
    Notify(kErrSend, "Send Failed");
    return -1;
  }
  std::string reply;
  char chunk[1024];
  for (;;) {
    size_t received = 0;
    // The size is tested before the chunk is appended, so a reply never grows beyond 1048576
    // bytes; a longer one is reported like a failed receive.
    if (m_Socket.Receive(chunk, sizeof(chunk), Wait(timeoutMs), &received) != net::ESocketEnd::Done ||
        reply.size() + received > kReplyLimit) {
      SetResult(net::GetLastError());
      CloseSocket();
      GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] Receive error.", m_Name.c_str());
      Notify(kErrSend, "Recv Failed");
      return -1;
    }
    if (received == 0) break;
    reply.append(chunk, received);
  }
  CloseSocket();

  const char* begin = reply.c_str();
  const char* end = begin + reply.size();
  // "HTTP/1.1 200" has 12 characters with the status at index 9, so the length test keeps both
  // this look and HttpError's three digits inside the reply. Any status starting with 2 is
  // accepted.
  if (const char* http = Find(begin, end, "HTTP/1."); http != nullptr && end - http >= 12 && http[9] != '2') {
    return HttpError(begin, http + 9, kSource);
  }
  auto refuse = [&](const char* message) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] %s.", m_Name.c_str(), message);
    Notify(kErrReply, message);
    return kErrReply;
  };
  int32_t length = 0;
  const int32_t read = ReadContentLength(begin, end, &length);
  // ReadContentLength gives 0 for a missing field and also for a line without its end; the second
  // search picks the right message.
  if (read == 0 && Find(begin, end, "Content-Length:") == nullptr) return refuse("Not found Content-Length");
  if (read != 1) return refuse("Illegal Content-Length");
  // GetCameraInfo passes the same string twice, so an empty reply must not leave the earlier text
  // in it.
  out->clear();
  if (length < 1) return kMetaOk;
  const char* separator = Find(begin, end, "\r\n\r\n");
  if (separator == nullptr) return refuse("Not found data seperater");
  const char* body = separator + 4;
  // The connection has ended by now, so the length must match exactly: 8 bytes behind a declared
  // length of 10 mean a reply cut short.
  if (end - body != length) return refuse("Content-Length not match");
  out->assign(body, end);
  return kMetaOk;
}

int32_t CMetaBuffer::GetCameraInfo() {
  static constexpr const char* kSource = "CMetaBuffer::GetCameraInfo";
  int32_t starting = eStarting;
  // Only the first round makes this change and wakes StartMonitor. Later rounds find eMonitoring
  // already, and a stop request is not overwritten.
  if (m_MonitorState.compare_exchange_strong(starting, eMonitoring)) m_Started.Set();
  if (!m_CameraInfo) return kMetaOk;

  std::string body;
  int32_t result = RequestCGI(m_TimeoutMs, m_DateFormatPath != nullptr ? m_DateFormatPath : "", &body);
  if (result != kMetaOk) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] GetDateFormat error.", m_Name.c_str());
    return result;
  }
  // A reply without this field is accepted and leaves the date format as it is; only a field with
  // an unknown value fails the round.
  if (const size_t at = body.find("DateFormat="); at != std::string::npos) {
    const std::string value = body.substr(at + 11);
    static constexpr const char* kFormats[3][2] = {{"ymd", "0"}, {"mdy", "1"}, {"dmy", "2"}};
    int32_t format = -1;
    for (int32_t i = 0; i < 3 && format < 0; ++i) {
      // Cameras may answer with a name or a number: "DateFormat=mdy" and "DateFormat=1" both give
      // 1.
      if (value.starts_with(kFormats[i][0]) || value.starts_with(kFormats[i][1])) format = i;
    }
    if (format < 0) {
      GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] Unknown DateFormat.", m_Name.c_str());
      return kErrReply;
    }
    SetDateFormat(format);
  }

  result = RequestCGI(m_TimeoutMs, m_VersionPath != nullptr ? m_VersionPath : "", &body);
  if (result != kMetaOk) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] GetVersion error.", m_Name.c_str());
    return result;
  }
  ReadVersion(body, "MovingObjectDetectionVersion=", m_DmoVersion);
  ReadVersion(body, "UnattendedObjectDetectionVersion=", m_DsoVersion);
  std::unique_ptr<CHkqJvx> jvx(new (std::nothrow) CHkqJvx());
  if (!jvx) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "Alloc fail m_pJvx: %d", static_cast<int32_t>(ENOMEM));
    Notify(kMetaErrMemory, "Memory error");
    return kMetaErrMemory;
  }
  const SJvxAlgorithmVersion dmo{m_DmoVersion[0], m_DmoVersion[1]};
  // Only major and minor are compared. A mismatch fails this round, so no stream is opened, but
  // MonitorThread asks again after its pause.
  if (jvx->CheckDmoVersion(&dmo) == 0) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] DMO version unmatch.", m_Name.c_str());
    Notify(kErrVersion, "DMO version unmatch");
    return kErrVersion;
  }
  const SJvxAlgorithmVersion dso{m_DsoVersion[0], m_DsoVersion[1]};
  // The answer is not used here, so unlike the DMO check this one does not hold back the stream.
  jvx->CheckDsoVersion(&dso);
  return kMetaOk;
}

// Opens the stream and reads it until a stop, an error or a Digest retry. Whatever ends it, the
// socket is closed on return, and partly received data is dropped, because kept starts at 0 for
// the next connection.
int32_t CMetaBuffer::EstablishConnection() {
  static constexpr const char* kSource = "CMetaBuffer::EstablishConnection";
  if (!Connect(m_TimeoutMs)) {
    Notify(kErrConnect, "Connection Timeout");
    return kErrConnect;
  }
  size_t sent = 0;
  if (m_Socket.Send(m_StreamRequest.data(), m_StreamRequest.size(), Wait(m_TimeoutMs), &sent) !=
      net::ESocketEnd::Done) {
    SetResult(net::GetLastError());
    CloseSocket();
    Notify(kErrSend, "Send Failed");
    return kErrConnect;
  }
  char* buffer = m_Receive.get();
  int32_t kept = 0;
  while (m_MonitorState == eMonitoring && !m_RetryNow) {
    // Taken anew for each chunk, so the timeout limits the silence between two reads and not the
    // life of the stream.
    const uint32_t t0 = os::GetTickCount();
    size_t received = 0;
    for (;;) {
      if (os::GetTickCount() - t0 >= m_TimeoutMs) {
        CloseSocket();
        Notify(kErrConnect, "Receive Timeout");
        GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] Timeout.", m_Name.c_str());
        return kErrConnect;
      }
      if (m_MonitorState != eMonitoring) {
        CloseSocket();
        GetMetaFileLogger()->Log(CMetaFileLogger::eInfo, kSource, "[%s] Thread is not moving.", m_Name.c_str());
        return kErrNotMoving;
      }
      // A failure is reported, but the stream goes on and the flush is tried again in the next
      // pass.
      if (FlushEndTime(false) != kMetaOk) {
        Notify(kMetaErrItemStore, "Update Index Failed");
        GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] FlushEndTime fail.", m_Name.c_str());
      }
      std::string command;
      {
        // The command is copied and stays queued while it is sent, so the lock is not held during
        // network traffic and a failed command is tried again.
        TCheckedLock guard(m_QueueLock);
        if (!m_Commands.empty()) command = m_Commands.front();
      }
      if (!command.empty()) {
        // The command has a connection of its own; the stream's stays open.
        net::CSocket stream = std::move(m_Socket);
        std::string reply;
        const bool done = RequestCGI(m_TimeoutMs, command.c_str(), &reply) == kMetaOk;
        // RequestCGI leaves m_Socket closed whether it succeeded or not; the stream has to be back
        // there before the next Receive.
        m_Socket = std::move(stream);
        TCheckedLock guard(m_QueueLock);
        // Removed only after success. The limit below then drops the oldest entries, so a camera
        // that keeps refusing cannot make the queue grow without end.
        if (done && !m_Commands.empty()) m_Commands.pop_front();
        while (m_Commands.size() > 20) m_Commands.pop_front();
      }
      // The receive waits up to 1 s for the socket only when nothing is there yet: a
      // readiness wait before every read costs a streaming camera two more calls a chunk.
      const net::ESocketEnd end = m_Socket.Receive(buffer + kept, kReceiveChunk, Wait(1000), &received);
      // Neither is an error: the next pass checks the overall timeout and the monitor state and
      // decides there.
      if (end == net::ESocketEnd::Timeout || end == net::ESocketEnd::Stop) continue;
      if (end == net::ESocketEnd::WaitFailed) {
        SetResult(net::GetLastError());
        CloseSocket();
        Notify(kErrSend, "Select Failed");
        return -1;
      }
      if (end != net::ESocketEnd::Done) {
        const int32_t error = net::GetLastError();
        SetResult(error);
        CloseSocket();
        Notify(kErrSend, "Receive Failed");
        GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] recv: %d.", m_Name.c_str(), error);
        return GetResult();
      }
      break;
    }
    // A finished receive of zero bytes means that the camera closed the connection.
    if (received == 0) {
      CloseSocket();
      Notify(kErrClosed, "Connection Closed");
      GetMetaFileLogger()->Log(CMetaFileLogger::eInfo, kSource, "[%s] Connection closed.", m_Name.c_str());
      return kErrClosed;
    }
    // Clears an error left by a failed queued command, which would otherwise be returned as the
    // result of a working stream.
    SetResult(kMetaOk);
    if (const int32_t parsed = Parse(kept + static_cast<int32_t>(received), &kept, buffer); parsed < 0) {
      CloseSocket();
      return parsed;
    }
    // The buffer is full and still holds no whole part. Dropping it restores the room that the
    // next read relies on.
    if (kept >= kKeepLimit) {
      Notify(kErrReply, "Unexpected Data Received");
      GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] Unexpected data.", m_Name.c_str());
      kept = 0;
    }
  }
  CloseSocket();
  return GetResult();
}

// Takes the first length bytes of the buffer, delivers each complete part and moves the unfinished
// rest to the front, with its size in kept. A negative return makes the caller drop the
// connection; otherwise it reads on behind the kept bytes.
int32_t CMetaBuffer::Parse(int32_t length, int32_t* kept, char* buffer) {
  static constexpr const char* kSource = "CMetaBuffer::Parse";
  const char* end = buffer + length;
  if (const char* http = Find(buffer, end, "HTTP/1."); http != nullptr && end - http >= 12 && http[9] != '2') {
    const char* status = http + 9;
    // A challenge is answered once. A second 401 before any part has arrived means the answer was
    // not accepted, so it is treated as an error and retried only after the pause.
    if (std::strncmp(status, "401", 3) == 0 && !m_DigestAnswered &&
        Find(buffer, end, "WWW-Authenticate: Digest") != nullptr) {
      // The receive buffer has no terminator, so the reply is copied before it is passed on as a
      // text.
      const std::string reply(buffer, static_cast<size_t>(end - buffer));
      m_Digest.Method = "GET";
      m_Digest.Uri = m_Path;
      const CStdStr line =
          BuildDigestAuthorization(reply.c_str(), m_DigestUser.c_str(), m_DigestPassword.c_str(), m_Digest);
      m_StreamRequest = "GET " + m_Path + " HTTP/1.0\r\n" + line + "\r\n";
      m_DigestAnswered = true;
      m_RetryNow = true;
      *kept = 0;
      return kMetaOk;
    }
    // No stream follows an error status: the connection is dropped and tried again later.
    *kept = 0;
    return HttpError(buffer, status, kSource);
  }
  const char* part = Find(buffer, end, kBoundary);
  if (part == nullptr) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eDebug, kSource, "[%s] Couldn't parse anything.", m_Name.c_str());
    *kept = length;
    return 0;
  }
  const char* consumed = nullptr;
  while (part != nullptr) {
    const char* start = part + 2;  // the "--myboundary" line
    // Every field of a part is looked for in its own header: one that lacks a field must not
    // take it from the part behind it.
    const char* separator = Find(start, end, "\r\n\r\n");
    if (separator == nullptr) {
      GetMetaFileLogger()->Log(CMetaFileLogger::eDebug, kSource, "[%s] Not found data separater.", m_Name.c_str());
      break;
    }
    int32_t bodyLength = 0;
    // The range runs two bytes into the separator, so the last header line still has the "\r" that
    // ReadContentLength looks for.
    const int32_t read = ReadContentLength(start, separator + 2, &bodyLength);
    if (read != 1 || bodyLength < 0 || bodyLength > kMetaFrameLimit) {
      SetResult(kMetaErrParameter);
      GetMetaFileLogger()->Log(CMetaFileLogger::eWarning, kSource, "[%s] Illegal Content-Length.", m_Name.c_str());
      Notify(kErrReply, "Illegal Content-Length");
      *kept = 0;
      return kMetaErrParameter;
    }
    const char* body = separator + 4;
    static constexpr uint8_t kEndMark[4] = {0xff, 0xff, 0xff, 0xff};
    if (end - body < bodyLength) {
      GetMetaFileLogger()->Log(CMetaFileLogger::eDebug, kSource, "[%s] Less than Content-Length.", m_Name.c_str());
      break;
    }
    // Some lengths do not count the four-byte end mark. If a declared 100 bytes do not end with
    // it, the body is taken as 104. The test for fewer than 4 comes first, so the comparison never
    // reads in front of the body.
    if (bodyLength < 4 || std::memcmp(body + bodyLength - 4, kEndMark, 4) != 0) {
      // The four extra bytes may not have arrived yet; the part then waits for the next read.
      if (end - body < bodyLength + 4) {
        GetMetaFileLogger()->Log(CMetaFileLogger::eDebug, kSource, "[%s] Less than Content-Length.", m_Name.c_str());
        break;
      }
      bodyLength += 4;
    }
    SMetaSlice slice;
    if (ParseHeader(start, static_cast<int32_t>(separator - start), slice) != kMetaOk) {
      GetMetaFileLogger()->Log(CMetaFileLogger::eDebug, kSource, "[%s] CamTim error.", m_Name.c_str());
      *kept = 0;
      return 0;
    }
    DeliverSlice(slice, reinterpret_cast<const uint8_t*>(body), bodyLength, start, separator);
    consumed = body + bodyLength;
    // Searching behind the body keeps bytes inside it that look like a boundary from starting a
    // part.
    part = Find(consumed, end, kBoundary);
  }
  if (consumed == nullptr) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eDebug, kSource, "[%s] Couldn't parse anything.", m_Name.c_str());
    *kept = length;
    return 0;
  }
  m_DigestAnswered = false;  // a stream followed: a later challenge is answered afresh
  const int64_t rest = end - consumed;
  if (rest < 0 || rest >= kKeepLimit) {
    *kept = 0;
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] buf is corrupted and cleared up.", m_Name.c_str());
    return kMetaOk;
  }
  // With 10000 bytes and the last whole part ending at 6000, the remaining 4000 move to the front.
  // They begin with the line break of the next boundary, which Find needs. The ranges can overlap,
  // hence memmove.
  std::memmove(buffer, consumed, static_cast<size_t>(rest));
  *kept = static_cast<int32_t>(rest);
  return kMetaOk;
}

// Stores the slice first and then tells the owner. A failed store does not hold the slice back:
// the owner still gets it, followed by a second call with the error.
void CMetaBuffer::DeliverSlice(const SMetaSlice& slice, const uint8_t* body, int32_t length, const char* part,
                               const char* headerEnd) {
  const int32_t added = Add(slice, body, length, false);
  if (m_Callback == nullptr) return;
  SMetaSliceInfo info;
  info.camTime = slice.camTime;
  info.timeStamp = slice.timeStamp;
  info.pcTime = slice.pcTime;
  info.length = length;
  // Points into the receive buffer, which Parse shifts afterwards, so the owner must copy what it
  // wants to keep beyond the callback.
  info.data = length > 0 ? reinterpret_cast<const char*>(body) : nullptr;
  if (m_CameraInfo) {
    const int16_t before = m_Divisor != nullptr ? *m_Divisor : 0;
    if (length > 0 && !m_ScaleKnown && m_Divisor != nullptr &&
        LearnMetaScale(*m_Reader, body, length, m_Divisor, m_Width, m_Height)) {
      m_ScaleKnown = true;
    }
    // The last argument is 1 only for the frame that changed the divisor. If it was 0 and a block
    // wider than 320 gives 0 again, the flag stays 0 although the scale is now known.
    const int16_t after = m_Divisor != nullptr ? *m_Divisor : 0;
    m_Callback(m_Index, m_Context, &info, kMetaOk, nullptr, nullptr, after != before ? 1 : 0);
  } else {
    // The receive buffer holds the body and older reads behind the header, and no
    // terminator: the owner gets the header alone, as a text of its own.
    const std::string header(part, headerEnd);
    m_Callback(m_Index, m_Context, &info, kMetaOk, nullptr, header.c_str(), 0);
  }
  if (added != kMetaOk) m_Callback(m_Index, m_Context, nullptr, added, "Save error", nullptr, 0);
}
