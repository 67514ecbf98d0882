#pragma once
// What the file camera and the file microphone over local recordings share: a file device
// (TBase: CFileCamera or CFileMicrophone) whose worker thread reads the recording one frame
// package per "Request Frame" command through its file port, a transparent packetiser and
// its recording flow controller, and whose playback (CRecordingPlayback) keeps the ring
// buffer filled around the playback point. The file-device operations go to the playback;
// those that move the playback point wake the device thread after they release its lock.
//
// Threads: the core interface's threads call the file-device operations and SetPassword;
// the device thread runs OnIdleCommand, CraftStoreData and OnError.

#include <cstdint>

#include "core/recordings/RecordingPlayback.h"

class CRecordingFlowController;

template <class TBase>
class TLocalFileDevice : public TBase, protected IRecordingPlaybackHost {
 public:
  // A window of the media's ring capacity, in frames whatever their age or size.
  TLocalFileDevice(bool quiet, const SRecordingMedia& media, MaskingBlockReader masking);
  ~TLocalFileDevice() override;

  // Creates what is missing of the transport: a file port in read mode, a transparent
  // packetiser and the recording flow controller.
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  bool PausesAtThreadStart() const override { return false; }
  // Stores the frame of a "Request Frame" reply itself; always false.
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;
  // The error line, without the pause after an error (a file is no peer to spare); a
  // failed frame request ends the reading of a damaged file.
  void OnError(const CCommandBlock& command, int32_t kind) override;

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
  int32_t GetCueStatus() override;
  bool IsTimelapse() override;
  int64_t GetPlaySpeed() override;
  CDateTime GetMinimumTime() override;
  CDateTime GetMaximumTime() override;
  CStdStr GetLoadFileName() override;
  int32_t SetPassword(const char* password) override;
  std::shared_ptr<CTimeRangeSignal> GetTimeRangeSignal() override { return m_Playback.GetTimeRangeSignal(); }
  bool IsTimeRangeSettled() override { return m_Playback.IsTimeRangeSettled(); }

  // The file is wanted for overwriting: closes the port and ends the device thread.
  void TerminatePlayback();
  CRecordingPlayback& GetPlayback() { return m_Playback; }

 protected:
  virtual CRecordingFlowController* MakeFlowController() = 0;
  // The device thread stored a frame (outside the playback lock).
  virtual void OnFrameStored() {}

  void PlaybackLog(const char* text, uint32_t level) override;
  bool IsPlaybackLogEnabled(uint32_t level) override;
  CFilePort* GetPlaybackPort() override;
  void OnRecordingHeader(int32_t version, bool hasMaskingBlock) override;
  void SetPlaybackIdleWait(int32_t milliseconds) override;
  void QueueFrameRequest() override;
  void RecordPlaybackFrame(int32_t bytes) override;
  void RequestPlaybackFinish() override;
  void Wake() { this->OnPropertySet(); }

  CRecordingPlayback m_Playback;
};
