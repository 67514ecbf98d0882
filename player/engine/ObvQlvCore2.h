#pragma once
// The playback engine of index mode: up to nine index entries, each in its own pane, played
// side by side on one clock. Every loaded entry's movie list runs its own scheduler thread;
// one more scheduler sounds the audio of the entry whose pane is selected. Commands become
// thread messages to the schedulers, and the engine waits for each to confirm.
//
// Threads: the user-interface thread calls everything but the clock and state readings and
// Goto, which the schedulers call too. A confirmation that does not come in time is logged
// and not waited for any longer, so the user-interface thread never hangs on a scheduler.
//
// Locks: `m_ClockLock` guards the clock and its steering only, and nothing is called out to
// or locked while it is held. A command is announced to the schedulers before the clock
// lock is taken and posted after it is left; announcing, taking and confirming
// (CMediaStateEvents) are atomics and events, under no lock.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/runtime/ObvCoreTime.h"
#include "core/runtime/ObvSimpleLock.h"
#include "core/runtime/StdStr.h"
#include "player/engine/FileInformationLite.h"
#include "player/engine/IndexFileList2.h"
#include "player/engine/IndexModeListeners.h"
#include "player/engine/PlaybackClock.h"
#include "player/engine/SoundSteering.h"

class CQlvIndexFile2;
class ILayoutPaneSink;

class CObvQlvCore2 : public IMediaBeginEndListener {
 public:
  CObvQlvCore2();
  ~CObvQlvCore2() override;
  CObvQlvCore2(const CObvQlvCore2&) = delete;
  CObvQlvCore2& operator=(const CObvQlvCore2&) = delete;

  // A recording the user left out of a load by not giving its password, and why.
  struct SLeftOut {
    SFileInformationLite Record;
    CStdStr Reason;
  };

  // 1, or 0 when an entry was declined for another password than the batch's: PrepareLoad,
  // then CompleteLoad.
  int Load(const std::vector<SFileInformationLite>& records);
  // The first part of a load, on the user-interface thread: replaces the entries by the
  // records' and reads their index files; the password listener is asked for the locked
  // ones. An entry whose password the user does not give is left out (GetLeftOut).
  void PrepareLoad(const std::vector<SFileInformationLite>& records);
  // The rest, which may take long: loads the files of the prepared entries. May run on a
  // worker while the window shows progress; it asks the window nothing.
  int CompleteLoad();
  // Those the last PrepareLoad left out, in record order.
  const std::vector<SLeftOut>& GetLeftOut() const { return m_LeftOut; }
  // Files of the entries being loaded, and how many of them are done; any thread.
  void GetLoadProgress(int* done, int* total) const {
    *done = m_FilesLoaded.load();
    *total = m_FilesToLoad.load();
  }
  void AddFilesToLoad(int count) { m_FilesToLoad.fetch_add(count); }
  void NoteFileLoaded() { m_FilesLoaded.fetch_add(1); }
  void Unload();
  // Binds entry i to pane i; panes of failed entries show why.
  void AttachViews(const std::vector<ILayoutPaneSink*>& views);

  void PlayIfLoaded(int speed);
  void PauseIfLoaded();
  void StopIfLoaded();
  void PlayFrameIfLoaded(int frames);
  void GotoIfLoaded(const SObvCoreTime& time);
  void ReverseImage(bool reverse);

  CQlvIndexFile2* GetActiveEntry();
  CQlvIndexFile2* GetFirstLoadedEntry();
  // Whether any file of any entry is locked.
  bool IsLockedSelection();
  // The entries in load order, with their load states.
  CIndexFileList2& GetEntries() { return m_Entries; }

  SObvCoreTime GetCurrentTime();
  // False while play starts (the clock stands until every scheduler plays), paused or stopped.
  bool IsClockRunning();
  // At normal speed the clock follows the sound the device plays: steered by a few percent
  // towards `heardMs`, the recorded time heard now, as the audio scheduler finds it. Sound
  // heard this far behind the clock is not followed: the scheduler cues it to the clock anew.
  // A clock `PULL_BACK_MS` or more behind sound that was started at its time (`pullBack`)
  // goes to the sound: the pictures in between are passed over, the sound is never moved.
  static constexpr int64_t FOLLOW_SOUND_RANGE_MS = 500;
  static constexpr int64_t PULL_BACK_MS = 300;
  void FollowSound(int64_t heardMs, bool pullBack);
  // Counts the commands that set the clock (play, pause, stop, frame step, go to): sound
  // queued before the last of them was not queued for the clock as it stands.
  int GetClockMoves() const { return m_ClockMoves.load(); }
  // Whether a go-to set the clock since play last started.
  bool IsSoughtSincePlay() const { return m_SoughtSincePlay.load(); }
  // No sound is heard (it ended, or is still to come): the clock keeps its own time.
  void FollowNoSound();
  // The sound starts anew at normal speed: the clock stands where it is until the sound heard
  // comes to it, or for `SSoundSteering::WAIT_FOR_SOUND_MS` at most. A device starts a little
  // after it took the sound, a busy machine's much later: run on meanwhile, the clock would
  // leave the sound behind by more than it follows.
  void WaitForSound();
  int GetState() const { return m_State.load(); }
  int GetLoadMode() const { return m_LoadMode.load(); }
  int GetSpeed();
  SObvCoreTime GetBeginTime();
  SObvCoreTime GetEndTime();
  // Where forward play ends: the end, or, when every entry's movie was cut short, the latest
  // of their last pictures.
  SObvCoreTime GetPlayEnd();
  // How far the sound of the range is heard: its end, or, where the range ends at the last
  // picture short of what the index files claim, or play ends at the last picture of movies
  // cut short, the sound recorded with that picture too.
  SObvCoreTime GetSoundEndTime();
  void Goto(const SObvCoreTime& time);
  // Where the clock stood when the last frame step was commanded: every list steps from
  // there, also once the selected pane's list has moved the clock on.
  SObvCoreTime GetFrameStepTime();

  void SetStateListener(IPlayerStateChangeListener* listener) { m_StateListener.store(listener); }
  void SetPasswordListener(IPasswordRequestListener* listener) { m_PasswordListener = listener; }
  IPasswordRequestListener* GetPasswordListener() const { return m_PasswordListener; }
  // How long the user-interface thread waits for the schedulers to confirm a command.
  void SetConfirmTimeout(uint32_t milliseconds) { m_ConfirmTimeoutMs = milliseconds; }
  // Commands whose confirmations did not all come in time, since the engine was made.
  int GetMissedConfirmations() const { return m_MissedConfirmations.load(); }

  // For a scheduler's step: when the clock has left the range in the direction of play, the
  // scheduler's timer stops and the listener hears that it arrived; true then.
  bool StopAtRangeEnd(CQlvMediaSchedule& scheduler, CMediaStateEvents& events, IMediaBeginEndListener* listener,
                      int speed, const SObvCoreTime& now);

  void OnMediaBegin(CMediaStateEvents* events) override;
  void OnMediaEnd(CMediaStateEvents* events) override;

 private:
  enum class ECommand { Play, Pause, Stop, Frame };
  void Play(int speed);
  void Pause();
  void Stop();
  void PlayFrame(int frames);
  // Numbers a command and announces it to every scheduler it goes to; first thing of each
  // command, before it changes the clock.
  uint64_t AnnounceCommand();
  // Posts the announced command to every loaded entry's movie list and the audio scheduler,
  // then waits for their confirmations of it within one time limit.
  void RunCommand(ECommand command, uint64_t number, int frames);
  // A play that was interrupted leaves arrivals behind; they must not count for the next.
  void ForgetArrivals();
  void SetState(int state);
  void SetLoadMode(int mode) { m_LoadMode.store(mode); }
  void ArriveAtEnd(CMediaStateEvents* events, bool begin);
  intptr_t TellWindow(intptr_t code);
  // Under the clock lock: the clock's time with the steering's lead; and that time kept as
  // the clock's own, the steering ended.
  SObvCoreTime SteeredNow();
  // Ends a wait for the sound once it is heard at the clock or has not come in time; false
  // while it goes on.
  bool SoundWaitOver(bool heard, int64_t heardMs);
  void EndSteering();

  SPlaybackClock m_Clock;
  SSoundSteering m_Steering;  // under the clock lock
  std::atomic<int> m_ClockMoves{0};
  std::atomic<bool> m_SoughtSincePlay{false};
  // Taken inside the entries' lock (the sound scheduler asks for the sound's end while it
  // holds them), never around it: GetPlayEnd only tries the entries' lock. The movie lists
  // tell their time codes under none of their own locks, so a listener may read the clock;
  // the steps that cue a file to the clock ask the core with no lock of the engine held. The
  // audio scheduler makes the clock wait for a sound it starts (WaitForSound) while it holds
  // the entries' lock: the clock lock inside it, as always.
  CObvSimpleLock m_ClockLock{true, 4000};
  SObvCoreTime m_Begin;  // under the clock lock
  SObvCoreTime m_End;
  SObvCoreTime m_SoundEnd;  // under the clock lock
  std::atomic<int64_t> m_PlayEndMs{0};  // the last picture of movies all cut short, as GetPlayEnd found it; 0 none
  SObvCoreTime m_FrameStepFrom;  // under the clock lock
  std::atomic<int> m_LoadMode{0};
  std::atomic<int> m_State{QLV_INDEX_NOTHING_LOADED};
  std::atomic<IPlayerStateChangeListener*> m_StateListener{nullptr};
  IPasswordRequestListener* m_PasswordListener = nullptr;
  CObvSimpleLock m_BeginEndLock{true, 4000};
  uint32_t m_ConfirmTimeoutMs = 5000;
  uint64_t m_CommandNumber = 0;  // of the last command posted to the schedulers
  std::atomic<int> m_MissedConfirmations{0};
  std::atomic<int> m_FilesToLoad{0};
  std::atomic<int> m_FilesLoaded{0};
  bool m_Declined = false;  // by the last PrepareLoad
  std::vector<SLeftOut> m_LeftOut;
  // Last, so that its threads end before anything they use goes.
  CIndexFileList2 m_Entries;
};
