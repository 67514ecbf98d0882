#pragma once
// The metadata stream of one camera: a monitoring thread keeps an HTTP connection to the
// camera's metadata CGI up, splits the endless multipart reply into slices, buffers (and,
// while recording, writes) each slice in the ring it derives from, and hands each to the
// owner's callback. Between parts it sends queued one-shot CGI commands; between
// connections it pauses. Every wait of the thread also ends on StopMonitor.
//
// The control thread calls the public operations; the callback runs on the monitoring
// thread. The state, the last result and the command queue have their own locks.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "core/metadata/library/MetaDigest.h"
#include "core/metadata/library/MetaRingBuffer.h"
#include "core/runtime/CheckedMutex.h"
#include "platform/net/Socket.h"
#include "platform/os/Event.h"
#include "platform/os/Thread.h"

class CHkqMetaBinary;

// The longest metadata frame (1000 objects with every block) and the most its part header
// and boundary take besides.
constexpr int32_t kMetaFrameLimit = 20040;
constexpr int32_t kMetaPartHeaderRoom = 4096;

// Learns the coordinate divisor from a frame's camera block: 320 / its width, or 0 and the
// plane's size when it is wider. False, with nothing changed, when the frame has no block
// of a width above 0.
bool LearnMetaScale(CHkqMetaBinary& reader, const uint8_t* body, int32_t length, int16_t* divisor, int32_t* width,
                    int32_t* height);

class CMetaBuffer : public CMetaRingBuffer {
 public:
  enum EMonitorState : int32_t { eIdle = 0, eMonitoring = 1, eStopRequested = 2, eStarting = 3 };

  CMetaBuffer();
  ~CMetaBuffer() override;

  // 1, -1021 for a host that has no address, or the ring's failure.
  int32_t Initialize(const char* storageDirectory, const char* name, const char* host, int32_t port,
                     int32_t slotCount, int32_t timeoutMs, int32_t unused, const char* extension, const char* path,
                     const char* user, const char* password, MetaDataCallback callback, int32_t index, void* context,
                     CSaveMeta* store, int32_t deviceId, int32_t storageId, const char* urlPrefix);
  // 1 once the thread runs; -1022 while monitoring, -1001 for a time-out of 0, -1023 when
  // no thread starts (the state stays idle).
  int32_t StartMonitor(int32_t timeoutMs, bool cameraInfo);
  int32_t StopMonitor();
  int32_t RecordPreAlarm(int32_t storageId, int32_t deviceId, const char* storageDirectory, const char* name,
                         int32_t seconds);
  int32_t StartRecording();
  int32_t StopRecording();
  // URL prefix + command, and URL prefix + second when given, go to the end of the queue.
  void QueueCameraCommands(const char* command, const char* second);

  int32_t GetResult();
  void SetResult(int32_t result);
  int32_t GetMonitorState() const { return m_MonitorState; }
  bool IsScaleKnown() const { return m_ScaleKnown; }
  void SetScaleKnown(bool known) { m_ScaleKnown = known; }
  // Where the control object keeps the coordinate divisor and the object plane's size.
  void SetScaleTargets(int16_t* divisor, int32_t* width, int32_t* height);
  // The control object's version and date-format request paths, read at each connection.
  void SetInquiryPaths(const char* versionPath, const char* dateFormatPath);
  // The credentials a Digest challenge is answered with.
  void SetDigestCredentials(const char* user, const char* password);
  const std::string& GetStreamRequest() const { return m_StreamRequest; }
  void GetVersions(int32_t dmo[3], int32_t dso[3]) const;

 protected:
  // The pause between connections; tests shorten it.
  uint32_t m_RetryPauseMs = 3000;

 private:
  uint32_t MonitorThread();
  int32_t GetCameraInfo();
  int32_t EstablishConnection();
  // 1 when parts were taken, 0 when more bytes are needed, a negative last result when the
  // connection is to be dropped.
  int32_t Parse(int32_t length, int32_t* kept, char* buffer);
  // The body of the reply into out; 1, or a result code after the callback was told.
  int32_t RequestCGI(uint32_t timeoutMs, const char* path, std::string* out);
  bool Connect(uint32_t timeoutMs);
  void CloseSocket();
  void Notify(int32_t code, const char* text);
  // An HTTP error status of a reply: the last result, logged and called back.
  int32_t HttpError(const char* reply, const char* status, const char* source);
  std::string BasicRequest(const char* path) const;
  // part: the "--myboundary" line; headerEnd: the blank line after the part's header.
  void DeliverSlice(const SMetaSlice& slice, const uint8_t* body, int32_t length, const char* part,
                    const char* headerEnd);
  net::SSocketWait Wait(uint32_t timeoutMs);

  std::atomic<int32_t> m_MonitorState{eIdle};
  CCheckedMutex m_ResultLock{"CMetaBuffer::m_ResultLock"};
  int32_t m_Result = 1;
  std::atomic<bool> m_CameraInfo{true};
  std::string m_Name;
  std::string m_Host;
  int32_t m_Port = 0;
  net::SSocketAddress m_Address;
  std::string m_UrlPrefix;
  net::CSocket m_Socket;
  std::string m_StreamRequest;
  std::string m_Path;
  std::string m_User;
  std::string m_Password;
  std::string m_DigestUser;
  std::string m_DigestPassword;
  SMetaDigestState m_Digest;
  bool m_DigestAnswered = false;  // the request carries an answer no stream followed yet
  uint32_t m_TimeoutMs = 0;
  os::CThread m_Thread;
  os::CEvent m_Started{os::EResetPolicy::Automatic};
  os::CEvent m_Stop{os::EResetPolicy::Manual};
  std::atomic<bool> m_PreAlarm{false};
  bool m_RetryNow = false;
  CCheckedMutex m_QueueLock{"CMetaBuffer::m_QueueLock"};
  std::deque<std::string> m_Commands;
  const char* m_VersionPath = nullptr;
  const char* m_DateFormatPath = nullptr;
  int32_t m_DmoVersion[3] = {};
  int32_t m_DsoVersion[3] = {};
  std::atomic<bool> m_ScaleKnown{false};
  int16_t* m_Divisor = nullptr;
  int32_t* m_Width = nullptr;
  int32_t* m_Height = nullptr;
  MetaDataCallback m_Callback = nullptr;
  int32_t m_Index = 0;
  void* m_Context = nullptr;
  std::unique_ptr<char[]> m_Receive;
  std::unique_ptr<CHkqMetaBinary> m_Reader;
};
