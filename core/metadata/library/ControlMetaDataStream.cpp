// The control object's metadata stream and recording operations.

#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "core/metadata/library/ControlMetaData.h"
#include "core/metadata/library/ControlMetaDataSlot.h"
#include "core/metadata/library/MetaBuffer.h"
#include "core/metadata/library/MetaFileLogger.h"
#include "core/metadata/library/MetaResults.h"
#include "core/metadata/library/MetaStreamRequest.h"

namespace {

// Runs a slot's live metadata stream and its replay by handing each request to the slot's
// CMetaBuffer or CMetaPlayer. A stream is initialised by a monitoring or preview request, then
// started, stopped and finally released; until the release, a further request is refused as busy.
// A replay is initialised, then either positioned at a time or played, and read record by record
// through the slot's ReplayRecord. Stream mode, timeout, scale and device numbers are members of
// the control object, shared by its slots. No slot lock is taken here, so start and release calls
// must be serialised by the owner.
constexpr int32_t kErrBusy = -1022;

}  // namespace

// Looks up the buffer for calls that need one, and logs under the caller's component name when the
// slot is out of range or empty. Callers only have to test for null.
CMetaBuffer* CControlMetaData::BufferOf(int32_t slot, const char* component) const {
  CMetaBuffer* buffer = IsSlot(slot) ? m_Slots[slot]->Buffer.get() : nullptr;
  if (buffer == nullptr) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, component, "m_pMetaBuffer[%d] is NULL.", slot);
  }
  return buffer;
}

// The silent form of BufferOf, for callers to whom a missing buffer is no error.
CMetaBuffer* CControlMetaData::GetMetaBuffer(int32_t slot) const {
  return IsSlot(slot) ? m_Slots[slot]->Buffer.get() : nullptr;
}

// Requests the stream with the configured GetMetaCommand as its path and marks it as monitoring,
// which later makes StartMonitoring queue the detection commands.
int32_t CControlMetaData::StartMonitoringRequest(int32_t slot, const char* baseDirectory, const char* deviceName,
                                                 const char* host, uint16_t port, const char* user,
                                                 const char* password, int32_t ringSize, int32_t timeoutSeconds,
                                                 const char* proxyHost, uint16_t proxyPort, MetaDataCallback callback,
                                                 void* context, int32_t minWidth, int32_t minHeight) {
  return MetaBufferInitialize(slot, true, baseDirectory, deviceName, host, port, ringSize, timeoutSeconds, proxyHost,
                              proxyPort, callback, context, m_Settings.GetMetaCommand, user, password, minWidth,
                              minHeight);
}

// Differs from the monitoring request in that the caller supplies the path and no detection
// commands will be queued.
int32_t CControlMetaData::StartPreviewRequest(int32_t slot, const char* baseDirectory, const char* deviceName,
                                              const char* host, uint16_t port, int32_t ringSize,
                                              int32_t timeoutSeconds, const char* proxyHost, uint16_t proxyPort,
                                              MetaDataCallback callback, void* context, const char* path,
                                              const char* user, const char* password, const char* digestUser,
                                              const char* digestPassword, int32_t minWidth, int32_t minHeight) {
  const int32_t result = MetaBufferInitialize(slot, false, baseDirectory, deviceName, host, port, ringSize,
                                              timeoutSeconds, proxyHost, proxyPort, callback, context, path, user,
                                              password, minWidth, minHeight);
  // The credentials can be set only now, because the buffer is created by the call above. The test
  // also protects a stream already running in the slot: a busy result leaves its credentials
  // alone.
  if (result == kMetaOk) m_Slots[slot]->Buffer->SetDigestCredentials(digestUser, digestPassword);
  return result;
}

// Builds the request text, then creates and initialises a buffer that the slot takes over only on
// success. Any earlier return destroys it through the local pointer.
int32_t CControlMetaData::MetaBufferInitialize(int32_t slot, bool monitoring, const char* baseDirectory,
                                               const char* deviceName, const char* host, uint16_t port,
                                               int32_t ringSize, int32_t timeoutSeconds, const char* proxyHost,
                                               uint16_t proxyPort, MetaDataCallback callback, void* context,
                                               const char* path, const char* user, const char* password,
                                               int32_t minWidth, int32_t minHeight) {
  if (!IsSlot(slot)) return kMetaErrParameter;
  // A running stream is not replaced; ReleaseMetaBuffer has to empty the slot first.
  if (m_Slots[slot]->Buffer) return kErrBusy;
  // Kept in the control object rather than in the slot, like the timeout below, so StartMonitoring
  // uses the values of the latest request for whichever slot it starts.
  m_Monitoring = monitoring;
  if (const int32_t result = CheckMetaInitializeParam(m_Settings, 0, deviceName, host, port, timeoutSeconds);
      result != kMetaOk) {
    return result;
  }
  // Seconds become milliseconds here, after the parameter check has seen the plain seconds: 30
  // becomes 30000.
  m_StreamTimeoutMs = timeoutSeconds * 1000;
  SSlot& s = *m_Slots[slot];
  s.UrlPrefix = MetaUrlPrefix(host, port, proxyPort);
  // A proxy port of 0 means a direct connection, and proxyHost is then ignored. With a proxy the
  // buffer connects to the proxy's address, while the URL prefix is still built from the camera's
  // host and port.
  const bool proxied = proxyPort != 0;
  const std::string request =
      MetaRequestText(s.UrlPrefix, m_Settings.GetMetaCommand, path, m_Monitoring, m_StreamTimeoutMs);
  std::unique_ptr<CMetaBuffer> buffer(new (std::nothrow) CMetaBuffer());
  if (!buffer) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CCtrlMetaData:MetaBufferInitialize",
                             "m_pMetaBuffer[%d] alloc err: %d", slot, ENOMEM);
    return kMetaErrMemory;
  }
  // The buffer receives the addresses of these members, not their values, so the control object
  // must outlive it.
  buffer->SetScaleTargets(&m_Divisor, &m_FrameWidth, &m_FrameHeight);
  const int32_t result = buffer->Initialize(
      baseDirectory, deviceName, proxied ? proxyHost : host, proxied ? proxyPort : port, ringSize, m_StreamTimeoutMs,
      m_Settings.DataTimeType, "mta", request.c_str(), user, password, callback, slot, context, m_pSaveMeta,
      m_DeviceNumber, m_StorageNumber, s.UrlPrefix.c_str());
  // A buffer that did not initialise is not kept: the slot stays free for the next request.
  if (result != kMetaOk) return result;
  s.Buffer = std::move(buffer);
  // Both paths are prefixed before SetInquiryPaths passes them on, so the buffer gets them with
  // the camera's prefix.
  PrefixCommandPath(m_Settings.GetDateFormatCommand, s.UrlPrefix);
  PrefixCommandPath(m_Settings.GetVersionCommand, s.UrlPrefix);
  s.Buffer->SetInquiryPaths(m_Settings.GetVersionCommand, m_Settings.GetDateFormatCommand);
  // Kept for PrepareDetectingToCamera, which puts it into the camera commands; 20 and 40 give
  // "20,40".
  m_MinSizeText = std::to_string(minWidth) + "," + std::to_string(minHeight);
  return kMetaOk;
}

// Needs a buffer from an earlier request. The scale is marked unknown first, so that one learned
// from a previous run is not taken as valid for this one.
int32_t CControlMetaData::StartMonitoring(int32_t slot) {
  CMetaBuffer* buffer = BufferOf(slot, "CControlMetaData::StartMonitoring");
  if (buffer == nullptr) return kMetaErrNotReady;
  buffer->SetScaleKnown(false);
  // Queued before the monitor starts, so the commands are already waiting when it does. The result
  // can be ignored, as its one failure is a missing buffer and that was ruled out above.
  if (m_Monitoring) PrepareDetectingToCamera(slot, true);
  return buffer->StartMonitor(m_StreamTimeoutMs, m_Monitoring);
}

// Ends the stream but keeps the buffer, so the slot stays busy for new requests until
// ReleaseMetaBuffer.
void CControlMetaData::StopMonitoring(int32_t slot) {
  if (CMetaBuffer* buffer = BufferOf(slot, "CControlMetaData::StopMonitoring")) buffer->StopMonitor();
}

int32_t CControlMetaData::PrepareDetectingToCamera(int32_t slot, bool moving) {
  CMetaBuffer* buffer = BufferOf(slot, "CControlMetaData::PrepareDetectingToCamera");
  if (buffer == nullptr) return kMetaErrNotReady;
  const std::vector<std::string> commands = DetectingCommands(m_Settings, moving, m_MinSizeText);
  // The first command must exist; the second is optional and passed as null when there is none.
  buffer->QueueCameraCommands(commands[0].c_str(), commands.size() > 1 ? commands[1].c_str() : nullptr);
  return kMetaOk;
}

// Passes the recording on to the buffer once three conditions hold: the slot has a buffer, the
// object has a m_pSaveMeta, and the time is not negative. Zero seconds is accepted.
int32_t CControlMetaData::RecordMetaPreAlarm(int32_t slot, int32_t storage, int32_t device, const char* folder,
                                             const char* name, int32_t seconds) {
  static constexpr const char* kComponent = "CControlMetaData::RecordMetaPreAlarm";
  CMetaBuffer* buffer = BufferOf(slot, kComponent);
  if (buffer == nullptr) return kMetaErrNotReady;
  if (m_pSaveMeta == nullptr) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, kComponent, "m_pSaveMeta is NULL.");
    return kMetaErrNotReady;
  }
  if (seconds < 0) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, kComponent, "Invalid lSec: %d.", seconds);
    return kMetaErrParameter;
  }
  return buffer->RecordPreAlarm(storage, device, folder, name, seconds);
}

int32_t CControlMetaData::StopRecording(int32_t slot) {
  CMetaBuffer* buffer = BufferOf(slot, "CControlMetaData::StopRecording");
  return buffer != nullptr ? buffer->StopRecording() : kMetaErrNotReady;
}

// Stops the stream before destroying the buffer and leaves the slot free for the next request.
// Calling it on an empty slot does nothing and logs nothing.
void CControlMetaData::ReleaseMetaBuffer(int32_t slot) {
  if (!IsSlot(slot)) return;
  SSlot& s = *m_Slots[slot];
  if (!s.Buffer) return;
  s.Buffer->StopMonitor();
  s.Buffer.reset();
  s.UrlPrefix.clear();
}

// Replay.

CMetaPlayer* CControlMetaData::PlayerOf(int32_t slot, const char* component, const char* format) const {
  // The format comes from the caller and must contain exactly one integer placeholder, which
  // receives the slot number.
  CMetaPlayer* player = IsSlot(slot) ? m_Slots[slot]->Player.get() : nullptr;
  if (player == nullptr) GetMetaFileLogger()->Log(CMetaFileLogger::eError, component, format, slot);
  return player;
}

// The silent form of PlayerOf.
CMetaPlayer* CControlMetaData::GetMetaPlayer(int32_t slot) const {
  return IsSlot(slot) ? m_Slots[slot]->Player.get() : nullptr;
}

// Unlike a stream request, this replaces a player that is already there, stopping it before it is
// destroyed. The new player stays in the slot even if its Initialize fails, until the next call or
// ReleaseMetaPlayer.
int32_t CControlMetaData::MetaPlayerInitialize(int32_t slot, const char* directory, const char* name, int32_t size,
                                               MetaDataCallback callback, void* context, int32_t device,
                                               int32_t storage) {
  if (!IsSlot(slot)) return kMetaErrParameter;
  SSlot& s = *m_Slots[slot];
  if (s.Player) {
    s.Player->Stop();
    s.Player.reset();
  }
  // Stored in the control object, so a stream initialised later, in whichever slot, is given these
  // numbers too.
  m_DeviceNumber = device;
  m_StorageNumber = storage;
  s.Player.reset(new (std::nothrow) CMetaPlayer());
  if (!s.Player) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CCtrlMetaData:MetaPlayerInitialize",
                             "m_pMetaPlayer[%d] alloc err: %d", slot, ENOMEM);
    return kMetaErrMemory;
  }
  // The player is given addresses as the buffer is, so it too depends on the control object
  // outliving it.
  s.Player->SetScaleTargets(&m_Divisor, &m_FrameWidth, &m_FrameHeight);
  return s.Player->Initialize(directory, name, size, m_Settings.DataTimeType, "mta", callback, slot, context,
                              m_pSaveMeta, m_DeviceNumber, m_StorageNumber);
}

// A negative mode only positions the replay, leaving the caller to step with GetReplayNextMeta;
// other modes start the player running from the given time.
int32_t CControlMetaData::StartReplay(int32_t slot, int32_t time, int32_t mode) {
  CMetaPlayer* player =
      PlayerOf(slot, "CControlMetaData::StartReplay", "m_pMetaPlayer[%d] No ring buffer is NULL.");
  if (player == nullptr) return kMetaErrNotReady;
  // An engine already in the slot is loaded afresh, so that state from earlier frames does not
  // carry into the replay. Its result is not used: the replay goes on without alerts if the
  // settings are refused.
  if (HasEngine(slot)) HkqApiInitialize(slot, 0);
  player->SetScaleKnown(false);
  SSlot& s = *m_Slots[slot];
  if (mode < 0) {
    // The player moves near the time, then the current record becomes the starting point for the
    // steps below.
    int32_t result = player->MoveToSetTime(time);
    if (result == kMetaOk) result = player->GetCurrentMeta(&s.ReplayRecord);
    if (result != kMetaOk) return result;
    s.ReplayTime = s.ReplayRecord.pcTime;
    // Steps forward to the first record not earlier than the wanted time: for time 100 and records
    // at 97, 99 and 102 it stops at 102. Running out of records returns the player's code. An end
    // time set earlier still applies here and can end the search too.
    while (s.ReplayTime < time) {
      SMetaSliceInfo scratch;
      if (const int32_t next = GetReplayNextMeta(slot, &scratch); next != kMetaOk) return next;
      // The step is read from ReplayRecord, which GetReplayNextMeta has just advanced; scratch
      // only receives the copy for callers.
      s.ReplayTime = s.ReplayRecord.pcTime;
    }
    s.ReplayValue = static_cast<int32_t>(s.ReplayRecord.timeStamp);
    return kMetaOk;
  }
  // Playing clears the end time, so SetReplayEndTime has to be called after this for it to count.
  s.ReplayEndTime = 0;
  // Whatever the player had open from an earlier replay is closed before it plays again.
  player->Close();
  const int32_t result = player->Play(time, mode);
  return result == kMetaOk ? kMetaOk : result;
}

// ReplayRecord is both the position to continue from and the place the next record is written to,
// so each call moves on by one. It needs a position first, as StartReplay with a negative mode
// sets.
int32_t CControlMetaData::GetReplayNextMeta(int32_t slot, SMetaSliceInfo* out) {
  CMetaPlayer* player = PlayerOf(slot, "CControlMetaData::GetReplayNextMeta", "m_pMetaPlayer[%d] is NULL.");
  if (player == nullptr) return kMetaErrNotReady;
  SSlot& s = *m_Slots[slot];
  if (const int32_t result = player->GetNextMeta(s.ReplayRecord, &s.ReplayRecord); result != kMetaOk) return result;
  // An end time of 0 means no limit. A record exactly at the end is still delivered: with end 500,
  // time 500 passes and 501 gives kEndOfRecord. By then ReplayRecord has already moved on, but out
  // is untouched.
  if (s.ReplayEndTime != 0 && s.ReplayRecord.pcTime > s.ReplayEndTime) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eInfo, "CControlMetaData::GetReplayNextMeta", "ID[%d]: Record end point.",
                             slot);
    return CMetaPlayer::kEndOfRecord;
  }
  if (out != nullptr) {
    out->camTime = s.ReplayRecord.camTime;
    out->timeStamp = s.ReplayRecord.timeStamp;
    out->pcTime = s.ReplayRecord.pcTime;
    out->length = s.ReplayRecord.length;
    // Only the pointer is handed out, not a copy of the bytes, so the caller should use them
    // before stepping again.
    out->data = reinterpret_cast<const char*>(s.ReplayRecord.data);
  }
  return kMetaOk;
}

void CControlMetaData::StopReplay(int32_t slot) {
  CMetaPlayer* player = PlayerOf(slot, "CControlMetaData::StopReplay", "m_pMetaPlayer[%d] is NULL.");
  if (player == nullptr) return;
  // A player that is already stopped, for example after positioning only, is closed instead of
  // being stopped a second time.
  if (player->GetState() != CMetaPlayer::eStopped) {
    player->Stop();
  } else {
    player->Close();
  }
}

int32_t CControlMetaData::PauseReplay(int32_t slot, bool pause) {
  CMetaPlayer* player = PlayerOf(slot, "CControlMetaData::PauseReplay", "m_pMetaPlayer[%d] is NULL.");
  return player != nullptr ? player->Pause(pause) : kMetaErrNotReady;
}

int32_t CControlMetaData::SynchronizeReplay(int32_t slot, int32_t time) {
  CMetaPlayer* player = PlayerOf(slot, "CControlMetaData::SynchronizeReplay", "m_pMetaPlayer[%d] is NULL.");
  return player != nullptr ? player->Synchronize(time) : kMetaErrNotReady;
}

// Works without a player and only stores the value; GetReplayNextMeta applies it, and 0 removes
// the limit.
void CControlMetaData::SetReplayEndTime(int32_t slot, int32_t time) {
  if (IsSlot(slot)) m_Slots[slot]->ReplayEndTime = time;
}

// The time reached by the last positioning StartReplay. Stepping with GetReplayNextMeta alone does
// not change it, and a bad slot gives 0.
int32_t CControlMetaData::GetReplayTime(int32_t slot) const { return IsSlot(slot) ? m_Slots[slot]->ReplayTime : 0; }

// Stops, closes and then destroys the player, in that order. The slot's replay times are kept, and
// a second call does nothing.
void CControlMetaData::ReleaseMetaPlayer(int32_t slot) {
  if (!IsSlot(slot)) return;
  SSlot& s = *m_Slots[slot];
  if (!s.Player) return;
  s.Player->Stop();
  s.Player->Close();
  s.Player.reset();
}
