#pragma once
// The file camera over local ".cam" recordings: a device whose worker thread reads the
// recording one frame package per "Request Frame" command through its file port, the file
// camera flow controller and a transparent packetiser, and keeps its ring buffer of 600
// frames centred on the playback point (CRecordingPlayback). GetCurrentFrame hands out a key
// frame or the frame after the caller's last one, so that the caller's decoder can go on.
//
// Threads: the core interface's threads call the file-device operations, GetCurrentFrame
// and SetPassword; the device thread runs OnIdleCommand, CraftStoreData and OnError. All of
// them take the playback lock (see RecordingPlayback.h); the operations that move the
// playback point wake the device thread after they release it.

#include <cstdint>
#include <memory>

#include "core/recordings/FileCamera.h"
#include "core/recordings/RecordingPlayback.h"

class CLocalFileCamera : public CFileCamera, private IRecordingPlaybackHost {
 public:
  // The playback window in frames.
  static constexpr int32_t kRingCapacity = 600;

  // Type 34, "Local File Camera".
  explicit CLocalFileCamera(bool quiet = false);
  ~CLocalFileCamera() override;

  // Creates what is missing of the transport: a file port in read mode, a transparent
  // packetiser and a file camera flow controller.
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  // Stores the frame of a "Request Frame" reply itself; always false.
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;
  // The error line; a failed frame request ends the reading of a damaged file.
  void OnError(const CCommandBlock& command, int32_t kind) override;
  int32_t GetCurrentFrame(SDecodedFrame& frame, int32_t lastIndex, CDateTime* time, SImageInfo* info,
                          CDeviceFrame* parts) override;

  bool LoadFile(const char* fileName, const char* displayName, const CDateTime* startTime, const CDateTime* endTime,
                const CDateTime* desiredTime, int32_t numberOfFiles, bool singleFile) override;
  void UnloadFile() override;
  void Play(const CTimeInterval* speed) override;
  void Step(int32_t frames) override;
  void CueToBegin(const CTimeInterval* speed, bool clearBuffer) override;
  void CueToTime(const CDateTime* cueTime, const CTimeInterval* speed, bool clearBuffer) override;
  void CueToBeforeCurrent(const int32_t* seconds, const CTimeInterval* speed, bool clearBuffer) override;
  void SetTimelapse(bool on) override;
  CDateTime GetStartTime() override;
  CDateTime GetEndTime() override;
  CDateTime GetPlaybackTime() override;
  CDateTime GetCurrentFrameTime() override;
  bool IsAtBegin() override;
  bool IsAtEnd() override;
  float GetFrameRate() override;

  int32_t SetPassword(const char* password) override;
  // The file is wanted for overwriting: closes the port and ends the device thread.
  void TerminatePlayback();
  int32_t GetCueStatus() override;
  bool IsTimelapse() override;
  int64_t GetPlaySpeed() override;
  CDateTime GetMinimumTime() override;
  CDateTime GetMaximumTime() override;
  CStdStr GetLoadFileName() override;
  CRecordingPlayback& GetPlayback() { return m_Playback; }

 private:
  void PlaybackLog(const char* text, uint32_t level) override;
  bool IsPlaybackLogEnabled(uint32_t level) override;
  CFilePort* GetPlaybackPort() override;
  void OnRecordingHeader(int32_t version, bool hasMaskingBlock) override;
  void SetPlaybackIdleWait(int32_t milliseconds) override;
  void QueueFrameRequest() override;
  void RecordPlaybackFrame(int32_t bytes) override;
  void RequestPlaybackFinish() override;
  // Wakes the device thread: the playback point moved.
  void Wake() { OnPropertySet(); }

  CRecordingPlayback m_Playback;
};
