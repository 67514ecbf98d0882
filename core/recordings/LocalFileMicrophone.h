#pragma once
// The file microphone over local ".aud" recordings: the audio twin of the local file camera.
// Its worker thread reads one frame package per "Request Frame" command through its file
// port, the file microphone flow controller and a transparent packetiser, and keeps its ring
// buffer of 100 frames centred on the playback point (CRecordingPlayback). At normal speed
// GetCurrentFrame hands out the frame after the caller's last one while that stays close to
// the playback point, so that the sound goes on without gaps.
//
// Threads: the core interface's threads call the file-device operations, GetCurrentFrame,
// the stream queries and SetPassword; the device thread runs OnIdleCommand, CraftStoreData
// and OnError. All of them take the playback lock; the operations that move the playback
// point wake the device thread after they release it.

#include <cstdint>

#include "core/recordings/FileMicrophone.h"
#include "core/recordings/RecordingPlayback.h"

class CLocalFileMicrophone : public CFileMicrophone, private IRecordingPlaybackHost {
 public:
  // The playback window in frames.
  static constexpr int32_t kRingCapacity = 100;

  // Type 46, "Local File Microphone".
  explicit CLocalFileMicrophone(bool quiet = false);
  ~CLocalFileMicrophone() override;

  // Creates what is missing of the transport: a file port in read mode, a transparent
  // packetiser and a file microphone flow controller.
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  // Stores the frame of a "Request Frame" reply itself; always false.
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;
  // The error line; a failed frame request ends the reading of a damaged file.
  void OnError(const CCommandBlock& command, int32_t kind) override;
  int32_t GetCurrentFrame(CDataArray& data, SAudioInfo& info, int32_t lastIndex, CDeviceFrame* frame) override;
  // Of the last frame stored: codec 3 and no channels or frequency before the first.
  int32_t GetAudioCodec() override;
  int32_t GetChannelCount() override;
  int32_t GetSamplingFrequency() override;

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
  void OnPlaybackFrameInfo(const CDataArray& info) override;
  void Wake() { OnPropertySet(); }

  CRecordingPlayback m_Playback;
  // Under the playback lock.
  int32_t m_Codec = 3;
  int32_t m_Channels = 0;
  int32_t m_Frequency = 0;
  // The stream's format changed with the frame just stored: its listeners are to hear.
  bool m_FormatChanged = false;
};
