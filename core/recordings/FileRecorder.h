#pragma once
// The file recorder: writes the frames of one source device into a series of recording
// files. A source creates one recorder per recording it starts (through the recorder
// factory of the device layer) and deletes it when the recording ends. The recorder is a
// device with its own worker thread, which takes one frame per idle pass from the source's
// ring buffer and appends its package to the current file through a file port with a write
// cache; a file that reaches the size limit is closed with its tables and the next file of
// the series begins. A later file of the series that closes without a picture is removed
// and not counted; the first stays, so that a recording always has its file.
//
// A recording never overwrites an existing file: the series takes a base name that no file
// in the folder carries yet. A file is closed before its offsets would pass 32 bits. A full
// disk (112) closes the file with the frames that reached it whole (a file that kept none is
// removed) and pauses the recording: the frames that come meanwhile are let go, and once the
// folder has room for a whole write cache again the series goes on with its next file. Any
// other failed write stops the recording from its own thread, the file left the same way. A
// stop from outside writes the frames the source received before it, then closes the file.
//
// Threads: StartRecording and StopRecording(false) come from the source's threads, under its
// lifecycle lock; the worker thread runs the idle passes and StopRecording(true). The state
// the device layer reads back (times, file count, flags) is guarded by the state lock, the
// alarm times by the alarm lock; the current file belongs to the worker thread while it runs
// and to the thread that starts or stops the recording otherwise.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/device/Device.h"
#include "core/recordings/RecordingFormat.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/runtime/TimeInterval.h"
#include "platform/os/Event.h"

class CFilePort;

class CFileRecorder : public CDevice, public IDeviceRecorder {
 public:
  static constexpr int32_t kDefaultMaxFileSize = 52428800;
  static constexpr int32_t kWriteCacheSize = 524288;

  CFileRecorder();
  // Stops the recording (closing its file) before the members go.
  ~CFileRecorder() override;

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  void OnError(const CCommandBlock& command, int32_t kind) override;

  // IDeviceRecorder.
  void SetSettings(const SDeviceRecorderSettings& settings) override;
  void StartRecording(int32_t trigger, const CDateTime* startTime, const char* extension) override;
  // fromThread: the recorder's own thread stops it (it cannot wait for itself).
  void StopRecording(bool fromThread) override;
  CTimeInterval GetDuration() override;
  void SetDuration(CTimeInterval duration) override;
  CStdStr GetCallerText() override;
  int32_t GetFileCount() override;
  bool IsRecording() override;
  CDateTime GetStartTime() override;
  CDateTime GetStopTime() override;
  CDateTime GetFirstFrameTime() override;
  CDateTime GetLastFrameTime() override;
  CStdStr GetRecordingFolder() override;
  CStdStr GetTriggerLetter() override;
  CStdStr GetBaseName() override;

  // The media time between two frames written after the start, kept on average (as
  // FollowFrameSchedule says); 0 writes every frame. The same as SetDuration.
  void SetFrameInterval(CTimeInterval interval);
  // From the source camera's thread when an alarm occurs: kept for the current file.
  void AddAlarmTime(CDateTime time) override;

  // The path of the file being written (empty before the first); for callers that follow
  // the series.
  CStdStr GetCurrentFilePath();
  int32_t GetFramesWritten();
  // Frames passed over on purpose to keep the frame interval; the stop logs their number once.
  int32_t GetFramesSkipped();
  // Waits, on the signal the worker thread gives after each pass, until the recorder has
  // written every frame its source holds for it. False when it stopped first or the time ran
  // out.
  bool WaitUntilWritten(uint32_t timeoutMs);

  // "M", "S", "A", "L", "E" or "U".
  static const char* TriggerLetter(int32_t trigger);
  // True when a package of that many bytes can be appended to a file of `fileSize` bytes
  // holding `frames` frames and `alarms` alarm times, and the tables still end below 4 GiB.
  static bool FitsInFile(uint64_t fileSize, uint64_t packageSize, uint64_t frames, uint64_t alarms);

 private:
  struct SWrittenFrame {
    SRecordingIndexEntry Entry;
    uint64_t End = 0;  // where its package ends in the file
  };

  // One frame, or one change of file: false when it did something (the idle pass's result).
  bool WriteNextFrame(os::CEvent* stopEvent);
  void OpenNextRecordingFile();
  void CloseRecordingFile();
  // On a stop from outside, once the worker has ended: writes the frames the source received
  // before the stop that the worker had not taken yet.
  void WriteFramesBeforeStop();
  // The worker thread's end of a recording: the port closed or unusable, or a write failed.
  void AbortRecording(const char* reason);
  // After a failed write: a full disk pauses the recording, anything else stops it from the
  // worker thread.
  void OnWriteFailed();
  // While a full disk pauses the recording: lets the frames go and begins the next file once
  // there is room again. True when the recording writes again.
  bool ResumeAfterFullDisk();
  // Picks the next frame to write from the source's ring; false when none.
  bool ChooseFrame(CDeviceFrame& frame, int32_t* index, CDateTime* time);
  // Thinning to a frame interval follows a schedule of due times one interval apart. A frame
  // is taken from half the camera's own frame spacing (at most half an interval) before its
  // due time on, so a camera that sends at the interval keeps every picture however its
  // pictures jitter. The schedule moves on one interval per frame taken and lags the pictures
  // by at most a second (or one interval), so a faster camera is thinned to the interval on
  // average and a short stall of the stream is caught up. always: the frame is taken anyway.
  // True when the frame is taken.
  bool FollowFrameSchedule(CDateTime time, CTimeInterval interval, bool always);
  // Marks which frames already in the ring at the start belong to the pre-record span.
  void SelectPreRecordFrames(CFrameRingBuffer& ring, CDateTime start);
  // A base name for the start time that no file of the folder carries yet.
  CStdStr ChooseBaseName(const CStdStr& folder, const CStdStr& deviceName, CDateTime start);
  CFilePort* GetFilePort();
  void SetCurrentFilePath(const CStdStr& path);
  void ReleaseRingHandle();
  void LogRecordingSystem(const CStdStr& text);
  CStdStr TriggerName() const;

  // Settings.
  CDevice* m_Source = nullptr;
  CStdStr m_StoragePath;
  int32_t m_MaxFileSize = kDefaultMaxFileSize;
  CTimeInterval m_FrameInterval;
  CTimeInterval m_PreRecordInterval;
  CTimeInterval m_PreRecordSpan;
  CStdStr m_CallerText;
  CMultiArray<CTaggedDataArray> m_HeaderBlocks;

  // The series and its current file (worker thread, or the starting/stopping thread).
  CStdStr m_DeviceFolder;
  CStdStr m_BaseName;
  CStdStr m_Extension = "dat";
  CStdStr m_CurrentPath;
  SRecordingRecordHeader m_RecordHeader;
  uint64_t m_RecordHeaderPosition = 0;
  std::vector<SWrittenFrame> m_Index;
  bool m_WriteFailed = false;
  bool m_SmallLimitLogged = false;  // worker thread
  bool m_WaitingForSpace = false;   // worker thread: paused by a full disk
  bool m_ResumeNeedsKey = false;    // the first frame after the pause must be a key frame
  // While a stop writes the frames received before it: the newest of them.
  bool m_WritingLastFrames = false;
  int32_t m_LastFrameBeforeStop = -1;

  // The source's ring.
  int32_t m_RingIndex = 0;
  int32_t m_RecorderHandle = -1;
  // Frames up to this ring index were held before the start; of those only the marked ones
  // are written.
  int32_t m_NewestAtStart = -1;
  int32_t m_HeldAtStart = 0;
  std::vector<int32_t> m_PreRecordFrames;

  // State the device layer reads (state lock).
  CSimpleLock m_RecorderLock{"CFileRecorder::m_RecorderLock"};
  int32_t m_Trigger = 0;
  bool m_Recording = false;
  int32_t m_FramesWritten = 0;
  int32_t m_FramesSkipped = 0;
  int32_t m_FilesClosed = 0;
  CDateTime m_StartTime;
  // With a frame interval: when the next frame is due (0 none), the last frame seen and the
  // camera's mean frame spacing (100 ns, 0 until the first).
  CDateTime m_NextFrameDue;
  CDateTime m_LastSeenTime;
  int64_t m_FrameSpacing = 0;
  bool m_Started = false;
  // A frame taken from the ring is being written.
  bool m_Writing = false;
  bool m_NonKeySeen = false;
  CDateTime m_RecordedFirst;
  CDateTime m_RecordedLast;
  CDateTime m_StopTime;

  // Set after every pass of the worker thread, for WaitUntilWritten.
  os::CEvent m_PassDone{os::EResetPolicy::Automatic};

  CSimpleLock m_AlarmLock{"CFileRecorder::m_AlarmLock"};
  std::vector<CDateTime> m_AlarmTimes;
};

// For the storage cleaner: deletes the files matching prefix + "*." + extension that were
// last written before the cutoff, except those whose names begin with a keep text. The
// number of files of the recording deleted; attempts counts every deletion tried. When files
// were deleted, newStart becomes the first frame time of the file after the last deleted one.
int32_t DeleteRecordingFiles(const char* prefix, const char* extension, const CDateTime* cutoff, CDateTime* newStart,
                             const std::vector<CStdStr>* keep, int32_t* attempts);

// The factory the device layer creates recorders through; registered while it exists.
class CFileRecorderFactory : public IDeviceRecorderFactory {
 public:
  CFileRecorderFactory();
  CFileRecorderFactory(const CFileRecorderFactory&) = delete;
  CFileRecorderFactory& operator=(const CFileRecorderFactory&) = delete;
  ~CFileRecorderFactory() override;

  std::unique_ptr<IDeviceRecorder> CreateRecorder() override;
};
