#pragma once
// The entries of index mode in the engine's order, and the audio scheduler: a thread that
// every 10 ms while playing sounds the audio of the entry whose pane is selected, at the
// engine's clock time.
//
// Threads: the user-interface thread adds and removes entries; the scheduler thread reads
// them under the entries lock, which removal takes too.

#include <atomic>
#include <mutex>
#include <vector>

#include "core/runtime/ObvCoreTime.h"
#include "player/engine/IndexModeListeners.h"
#include "player/engine/QlvFilePtr.h"
#include "player/engine/QlvMediaSchedule.h"

class CObvQlvCore2;
class CQlvIndexFile2;
class CQlvAudioFile2;
class CAudioFileList2;
struct SFileInformationLite;

class CIndexFileList2 : public std::vector<CQlvFilePtr<CQlvIndexFile2>>,
                        public CQlvMediaSchedule,
                        public CMediaStateEvents {
 public:
  explicit CIndexFileList2(CObvQlvCore2* engine);
  ~CIndexFileList2() override;

  void Add(const SFileInformationLite& file);
  // Ends every entry's movie scheduler, then deletes the entries.
  void UnloadAll();
  void SetBeginEndListener(IMediaBeginEndListener* listener) { m_BeginEndListener.store(listener); }

  // `number`: the command's, confirmed back through CMediaStateEvents.
  bool PostPlay(uint64_t number) { return PostCommand(QLV_SCHEDULE_PLAY, number); }
  bool PostStop(uint64_t number) { return PostCommand(QLV_SCHEDULE_STOP, number); }
  bool PostPause(uint64_t number) { return PostCommand(QLV_SCHEDULE_PAUSE, number); }

  // Held by the scheduler while it uses the entries.
  std::recursive_mutex& EntriesLock() { return m_EntriesMutex; }

 protected:
  void OnMessage(const os::SMessage& message) override;
  void OnEvent(int index) override;

 private:
  void AudioStep();
  void CloseOutput();
  // Every play command first drops the sound queued for the state it ends.
  void DropQueuedSound();
  // Normal speed: the sound is fed to the output as the device takes it, file after file,
  // and kept on the engine's clock.
  void FeedSound(CAudioFileList2& files, const SObvCoreTime& now);
  void StartFeeding(CAudioFileList2& files, const SObvCoreTime& clock);
  // Stops the sound fed, noting where a play from the clock's time goes on with it.
  void PauseSound();
  // Where the sound of a play at `speed` from `clock` goes on, the clock unmoved since the
  // last sound stopped (0: at the clock). The device may have played ahead of a clock that
  // fell behind on a busy machine: play forwards never sounds that again. At normal speed it
  // goes on with the next sample, and the clock follows; faster or slower, the frames up to
  // there stay silent while the clock comes to it.
  int64_t HeardBefore(const SObvCoreTime& clock, int speed) const;

  CObvQlvCore2* m_Engine;
  std::atomic<IMediaBeginEndListener*> m_BeginEndListener{nullptr};
  std::recursive_mutex m_EntriesMutex;
  // Scheduler thread only.
  CQlvAudioFile2* m_Sounding = nullptr;  // whose decoder the output has
  int m_SoundingSpeed = 0;               // the engine's speed m_Sounding was cued at
  int m_TakenSpeed = 0;                  // the engine's speed at the last play command taken
  CAudioFileList2* m_Feeding = nullptr;  // whose sound is fed at normal speed; null none
  bool m_FileCued = false;               // m_Sounding stands at m_CueFrom and is fed from there
  SObvCoreTime m_CueFrom;
  bool m_FedOut = false;                 // all of m_Sounding is queued; no file follows soon
  bool m_PlayedOut = false;              // and the device has played it: the silence after it is no sound
  int m_FeedClockMoves = -1;             // the engine's clock moves when the feeding started
  uint32_t m_SilenceMs = 0;              // of the pause before m_Sounding, still to be queued
  // A pause: the clock's time it stood at, and the recorded time the device played out to
  // (0 none). The device plays out what it took after the clock has stopped.
  int64_t m_PausedClockMs = 0;
  int64_t m_PausedSoundMs = 0;
};
