#pragma once
// The playback engine of select-file mode: plays at most one movie file, one audio file and
// one index file at a time, chosen by the user in the main dialog.
//
// Threads. The user-interface thread calls the public operations; all but Prepare only post
// a thread message to the engine's core thread and return at once. Every command, timer
// event and listener call (but RequestPassword) runs on the core thread, one at a time in
// the order posted. The core thread never waits for the user-interface thread: listener
// callbacks must return without waiting for it (post a message, or copy under a short lock
// of their own).

#include <atomic>
#include <cstdint>

#include "core/runtime/ObvCoreTime.h"
#include "core/runtime/ObvSimpleLock.h"
#include "platform/os/Event.h"
#include "platform/os/Thread.h"
#include "player/engine/FileInformationLite.h"
#include "player/engine/ObvMovieAudioBeginEndListener.h"
#include "player/engine/ObvTimeRangeSliderSupport.h"
#include "player/engine/PlaybackClock.h"
#include "player/engine/PlayerState.h"
#include "player/engine/SoundSteering.h"
#include "player/engine/TickCountMgr.h"

class CObvCommonLog;
class CQlvFile;
class CQlvIndexFile;
class CQlvMovieFile;
class CQlvAudioFile;
struct SObvCoreDecompressInfo;

enum ObvQlvPlayMode : int {
  PM_None = 0,
  PM_Movie_Only = 1,
  PM_Audio_Only = 2,
  PM_Movie_Audio_Unsynchronized = 3,
  PM_Movie_Audio_Synchronized = 4,
  PM_Movie_Audio_Separated = 5,  // time ranges do not overlap
  PM_Single_Index = 6,
};

// Speeds of the last transport command (CObvQlvCore::GetSpeed).
enum : int {
  QLV_SPEED_STOP = 0,
  QLV_SPEED_NORMAL = 1,
  QLV_SPEED_SLOW = 200,
  QLV_SPEED_REVERSE = -1,
};

// Thread messages of the core thread (WM_USER + n).
enum : uint32_t {
  QLV_MSG_PREPARE = 1025,  // wParam: SFileInformationLite* allocated with new; the handler deletes it
  QLV_MSG_PLAY = 1026,
  QLV_MSG_PLAY_FAST = 1027,  // wParam: speed factor
  QLV_MSG_PLAY_SLOW = 1028,
  QLV_MSG_PLAY_FRAME = 1029,
  QLV_MSG_STOP = 1030,
  QLV_MSG_PAUSE = 1031,
  QLV_MSG_REVERSE = 1032,
  QLV_MSG_REVERSE_FRAME = 1033,
  QLV_MSG_REVERSE_IMAGE = 1034,  // wParam: 0 or 1
  QLV_MSG_UNPREPARE_MOVIE = 1035,
  QLV_MSG_UNPREPARE_AUDIO = 1036,
  QLV_MSG_UNPREPARE_INDEX = 1037,
  QLV_MSG_SYNCHRONIZE = 1038,  // wParam: flag
  QLV_MSG_GOTO = 1039,
};

// Prepare errors (IObvQlvCoreListener::NotifyPrepareError).
enum : int {
  QLV_PREPARE_ERROR_MOVIE = 100,
  QLV_PREPARE_ERROR_AUDIO = 101,
  QLV_PREPARE_ERROR_INDEX = 104,
};

// The engine's reports, implemented by the main dialog.
class IObvQlvCoreListener {
 public:
  virtual ~IObvQlvCoreListener() = default;

  // Every SetState, also when old equals new. Runs while the engine holds its state lock:
  // it must not wait for a thread that may call GetState.
  virtual void ChangePlayState(int oldState, int newState) = 0;
  // A decoded frame is ready. The record belongs to the movie file object and changes with
  // the next frame: copy it before returning, without waiting for the user-interface thread.
  virtual void UpdateImage(SObvCoreDecompressInfo* picture) = 0;
  virtual void ChangeTimeRange(const SObvCoreTime& begin, const SObvCoreTime& end) = 0;
  virtual void ChangeMovieTimeCode(const SObvCoreTime& time) = 0;
  virtual void ChangeAudioTimeCode(const SObvCoreTime& time) = 0;
  virtual void ChangePlayMode(int mode) = 0;
  // QLV_PREPARE_ERROR_MOVIE, _AUDIO or _INDEX.
  virtual void NotifyPrepareError(int code) = 0;
  // On the thread that calls Prepare (the user-interface thread). `password` in and out;
  // 0 when the user entered one, non-zero when the user cancelled.
  virtual int RequestPassword(CStdStr* password) = 0;
};

class CObvQlvCore : public IObvMovieAudioBeginEndListener,
                    public CTickCountMgr,
                    public CObvTimeRangeSliderSupport {
 public:
  // Event indexes of the core thread's wait.
  enum : int { EVENT_MOVIE = 0, EVENT_AUDIO = 1, EVENT_SYNC = 2, EVENT_INDEX = 3, EVENT_COUNT = 4 };

  // The listener (not null) outlives the engine; the log is kept for the file objects.
  CObvQlvCore(IObvQlvCoreListener* listener, CObvCommonLog* log);
  ~CObvQlvCore() override;
  CObvQlvCore(const CObvQlvCore&) = delete;
  CObvQlvCore& operator=(const CObvQlvCore&) = delete;

  // Starts the core thread: 0, or -1 when it cannot start.
  int Initialize();
  // Ends the core thread (cooperatively: it is never killed) and deletes the file objects.
  // Safe to call twice, or without Initialize.
  void Uninitialize();

  // Checks the password on the calling thread (asking the listener while the file stays
  // locked; a cancel ends here with nothing changed), enters state 2 and posts the prepare
  // command. On return file.password holds the password that opened the file. False after
  // a cancel.
  bool Prepare(SFileInformationLite& file);
  void Play();
  void PlayFast(int speed);  // 2, 4 or 8
  void PlaySlow();
  void PlayFrame();
  void Stop();
  void Pause();
  void Reverse();
  void ReverseFrame();
  void ReverseImage(bool on);
  void UnprepareMovie();
  void UnprepareAudio();
  void UnprepareIndexFile();
  bool Synchronize(bool on);
  // Goes to the slider support's current time as it is when the core thread gets there.
  void Goto();

  int GetState();
  int GetMode();
  int GetSpeed() const { return m_Speed.load(std::memory_order_relaxed); }
  bool IsReverseImage() const { return m_ReverseImage.load(std::memory_order_relaxed); }
  bool HasMovieFile() const { return m_MovieFile.load() != nullptr; }
  bool HasAudioFile() const { return m_AudioFile.load() != nullptr; }
  // Created and deleted on the core thread; the dialog uses them only while the engine
  // stands (stopped or paused) and no prepare is under way.
  CQlvMovieFile* GetMovieFile() const { return m_MovieFile.load(); }
  CQlvAudioFile* GetAudioFile() const { return m_AudioFile.load(); }
  CQlvIndexFile* GetIndexFile() const { return m_IndexFile.load(); }
  // The movie file's password is non-empty, or without a movie file the audio file's.
  bool IsLockedFile() const;

  // For the file objects (core thread).
  IObvQlvCoreListener* GetListener() const { return m_Listener; }
  const SObvCoreTime& GetZeroSpeed() const { return m_ZeroSpeed; }
  os::CEvent& GetEvent(int index) { return m_Events[index]; }
  // Set once Uninitialize has begun: long waits of the core thread end early.
  bool IsQuitting() const { return m_Quitting.load(std::memory_order_relaxed); }

  void OnBeginEnd(int movieFlag, int audioFlag) override;

 protected:
  void SetState(int state);
  void SetMode(int mode);
  void ChangeMode(int mode);

 private:
  uint32_t CoreThreadProc();
  void DispatchCommand(uint32_t message, uintptr_t wParam);
  void OnEvent(int index);
  bool PostCommand(uint32_t message, uintptr_t wParam = 0);
  // The mode the transport commands act by.
  int GetTransportMode();
  // Stores the speed, runs the command on the pair, the index file or each file by the
  // mode, and sets the command's final state.
  template <typename Synchronized, typename Each>
  void Transport(int speed, int finalState, Synchronized synchronized, Each each);

  void DoPrepare(SFileInformationLite* file);
  int PrepareMovieFile(const SFileInformationLite& file);
  int PrepareAudioFile(const SFileInformationLite& file);
  int PrepareIndexFile(const SFileInformationLite& file);
  void DoPlay();
  void DoPlayFast(int speed);
  void DoPlaySlow();
  void DoPlayFrame();
  void DoStop();
  void DoPause();
  void DoReverse();
  void DoReverseFrame();
  void DoReverseImage(bool on);
  void DoUnprepareMovieFile();
  void DoUnprepareAudioFile();
  void DoUnprepareIndexFile();
  void DoGoto();
  // Every control first drops the sound queued for the state it ends: the device stops at
  // what it took, and the recording stands at the sound heard last.
  void DropQueuedSound();
  void DeleteMovieFile();
  void DeleteAudioFile();
  void DeleteIndexFile();

  // Synchronised playback of a movie with its audio (mode 4).
  bool ComputeSyncRange();
  bool HasFilePair() const { return HasMovieFile() && HasAudioFile(); }
  void SynchronizedPlay();
  void SynchronizedPlaySlow();
  void SynchronizedPlayAt(const SObvCoreTime& speed);
  // Queues the sound from the clock's time on before the clock runs, and starts it.
  // The synchronised clock: the playback clock with the pictures' steering (SoundSteering.h).
  SObvCoreTime SyncClockNow();
  // Folds the steering into the playback clock and ends it (pause, stop, go-to, frame step),
  // and the movie recording's pace with it.
  void EndSteering();
  // The clock's steering only: the clock runs at normal speed from where it stands.
  void EndClockSteering();
  // At normal speed, the pictures wait for the sound and then follow it.
  bool WaitForSound();
  void SteerToSound(const SObvCoreTime& clock);
  // Sets the movie recording's speed from its pace on the clock when that changed.
  void PaceRecording();
  int SynchronizedPause();
  void SynchronizedStop();
  void SynchronizedPlayFrame(int frames);
  void SynchronizedGoto(const SObvCoreTime& time);
  void SynchronizedUpdateAt(const SObvCoreTime& time, bool* sameFrame);
  void OnSyncTimer();
  // Cues the movie to the clock where it stands off it; off normal speed one ahead in the way
  // of play takes the clock with it instead. Returns the clock's time.
  SObvCoreTime CueMovieToClock(const SObvCoreTime& now, int clockSpeed, const SObvCoreTime& movieSpeed);
  // The movie's end for the clock: its last picture when the core says nothing follows it.
  SObvCoreTime SyncMovieEnd(int clockSpeed);
  // Shows the pictures up to the one at the edge the clock came to; true once a tick before
  // showed it (or the recording came no nearer to it for long).
  bool SyncEdgeShown(const SObvCoreTime& edge, bool atBegin, const SObvCoreTime& now, const SObvCoreTime& movieSpeed);
  // Ends play at the movie's end once its last picture and the sound with it are done.
  void EndSyncPlayAt(const SObvCoreTime& now, const SObvCoreTime& movieEnd, int clockSpeed);
  uint32_t StartSyncTimer(uint32_t delay);
  void StopSyncTimer();

  IObvQlvCoreListener* m_Listener;
  CObvSimpleLock m_StateLock;
  CObvSimpleLock m_ModeLock;
  int m_State = PLAYER_UNINITIALIZED;
  int m_Mode = PM_None;
  SObvCoreTime m_ZeroSpeed;
  std::atomic<int> m_Speed{0};
  std::atomic<bool> m_ReverseImage{false};
  SObvCoreTime m_CommonBegin;
  SObvCoreTime m_CommonEnd;
  SPlaybackClock m_PlaybackClock;
  uint32_t m_SyncTimerId = 0;
  bool m_SyncTimerRunning = false;
  bool m_SyncEdgeCued = false;     // this synchronised play has cued the movie to its edge
  int64_t m_SyncEdgeShownMs = -1;  // the clock when it showed the picture there
  SSoundSteering m_Steering;
  SRecordingPace m_RecordingPace;  // the movie recording's, on the clock
  uint32_t m_SyncDelay = 0;        // the sync timer's last delay
  std::atomic<CQlvMovieFile*> m_MovieFile{nullptr};
  std::atomic<CQlvAudioFile*> m_AudioFile{nullptr};
  std::atomic<CQlvIndexFile*> m_IndexFile{nullptr};
  os::CThread m_CoreThread;
  bool m_ThreadStarted = false;
  std::atomic<bool> m_Quitting{false};
  os::CEvent m_Events[EVENT_COUNT] = {
      os::CEvent(os::EResetPolicy::Automatic), os::CEvent(os::EResetPolicy::Automatic),
      os::CEvent(os::EResetPolicy::Automatic), os::CEvent(os::EResetPolicy::Automatic)};
};

// The log the engine was given, for the file objects' log texts (its writing does nothing).
CObvCommonLog* GetQlvEngineLog();
