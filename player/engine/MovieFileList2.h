#pragma once
// The movie files of an index entry, with the scheduler thread that shows, every 10 ms while
// playing (sooner where a file begins), the frame at the engine's clock time in the entry's
// pane, and answers the engine's pause, stop and frame-step commands. Once playback has
// moved on, only the file shown and the one opened ahead of it are open in the core.
//
// Threads: the commands and timer steps run on the list's own thread. The user-interface
// thread sets the pane and the listeners and may look up the file at a time.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/runtime/ObvCoreTime.h"
#include "player/engine/IndexModeListeners.h"
#include "player/engine/QlvFilePtr.h"
#include "player/engine/QlvMediaSchedule.h"
#include "player/engine/SoundSteering.h"

class CObvQlvCore2;
class CQlvMovieFile2;
class ILayoutPaneSink;
class Dewarper;
struct SDewarpPresetList;
struct SFileInformationLite;
namespace os {
class CDynamicLibrary;
}

class CMovieFileList2 : public std::vector<CQlvFilePtr<CQlvMovieFile2>>,
                        public CQlvMediaSchedule,
                        public IMovieFrameListener,
                        public CMediaStateEvents {
 public:
  explicit CMovieFileList2(CObvQlvCore2* engine);
  ~CMovieFileList2() override;

  void Add(const SFileInformationLite& file);
  void UnloadAll();

  // The pane may be changed while the scheduler runs; a frame being drawn finishes first.
  void SetPane(ILayoutPaneSink* pane);
  ILayoutPaneSink* GetPane() const;
  // Clears the pane's entry and forgets the pane.
  void DetachPane();
  bool IsSelectedPane() const;
  void SetBeginEndListener(IMediaBeginEndListener* listener) { m_BeginEndListener.store(listener); }
  void SetTimeCodeListener(IMovieTimeCodeListener* listener) { m_TimeCodeListener.store(listener); }
  void SetReverseImage(bool reverse) { m_ReverseImage.store(reverse); }
  bool IsReverseImage() const { return m_ReverseImage.load(); }
  // The entry's own begin and end (its index file's), for the spans of files that failed.
  void SetHeaderRange(const SObvCoreTime& begin, const SObvCoreTime& end);

  SObvCoreTime GetFirstFileBegin() const;
  SObvCoreTime GetLastFileEnd() const;
  // The time of the last picture of a last file cut short, once play came to it; 0 else.
  int64_t GetReadEndMs() const { return m_ReadEndMs.load(); }
  // The file at `t`, made the one open in the core; null in a span of no file. In a gap
  // between files it is the file before the gap (whose last picture was the one at that
  // time), or, for reverse play (`backwards`), the file after it.
  CQlvMovieFile2* FindFileAt(const SObvCoreTime& t, bool backwards = false);
  // The file FindFileAt would give in the direction of play, without opening or closing
  // any: safe beside a playing scheduler, whose file must not be closed under it.
  CQlvMovieFile2* PeekFileAt(const SObvCoreTime& t);
  // Whether the last search fell into the span of a file that failed to load.
  bool IsLoadFailed() const { return m_LoadFailed.load(); }

  bool SelectDewarper(const SDewarpPresetList& presets, os::CDynamicLibrary* module, bool presetsFound);
  bool GetDewarper(Dewarper** dewarper);
  bool GetImagePlacement(int32_t* x, int32_t* y, int32_t* width, int32_t* height);

  // `number`: the command's, confirmed back through CMediaStateEvents.
  bool PostPlay(uint64_t number) { return PostCommand(QLV_SCHEDULE_PLAY, number); }
  bool PostFrame(uint64_t number, int frames) {
    return PostCommand(QLV_SCHEDULE_FRAME, number, static_cast<uintptr_t>(frames));
  }
  bool PostStop(uint64_t number) { return PostCommand(QLV_SCHEDULE_STOP, number); }
  bool PostPause(uint64_t number) { return PostCommand(QLV_SCHEDULE_PAUSE, number); }
  // The recorded time of the picture in the pane; zero under a text. From any thread.
  SObvCoreTime ShownPictureTime();

  // IMovieFrameListener, on the scheduler thread.
  void UpdateFrame(CQlvMovieFile2* file) override;
  void ShowText(const std::string& text) override;

  // The time a frame step moves to when there is no frame to step to: the edge of the next
  // file (`reached`) when it is within 100 ms, else 100 ms on.
  SObvCoreTime NextStepTime(const SObvCoreTime& t, int frames, CQlvMovieFile2** reached = nullptr);

 protected:
  void OnMessage(const os::SMessage& message) override;
  void OnEvent(int index) override;

 private:
  void FrameStep();
  void OnPlay();
  void OnPause();
  void OnStop();
  void OnFrameStep(int frames);
  // Cues `file` to `t`, standing, and shows the picture there (its last picture for a time
  // at or past its end); its time in `shown`. False when the cue fails or no picture came.
  bool StandAt(CQlvMovieFile2& file, const SObvCoreTime& t, SObvCoreTime* shown);
  // Shows the picture before the one at `from` in `file`, its time in `shown`; false when
  // there is none or the core gives none.
  bool StandBefore(CQlvMovieFile2& file, const SObvCoreTime& from, SObvCoreTime* shown);
  // Steps `file` one picture on from the one it handed out last and shows it, its time in
  // `shown`; false when the picture did not move that way (the file's edge).
  bool StepWithin(CQlvMovieFile2& file, int frames, SObvCoreTime* shown);
  // A step past the edge of `file`, from the picture at `from` (or the clock `now` when it ran
  // on into a gap): the next file's first picture (last, backwards) when it is within 100 ms,
  // shown; else 100 ms on. The time the step comes to.
  SObvCoreTime StepOverEdge(CQlvMovieFile2& file, const SObvCoreTime& from, const SObvCoreTime& now, int frames);
  // Shows the frame at `t` after `cues` cues, or the text of no file.
  void ShowStillAt(const SObvCoreTime& t, int cues);
  // Stands `file` at its picture at `picture` (stepping on from the key picture it is built
  // on) and shows it; false when the core does not come to it.
  bool StandAtPicture(CQlvMovieFile2& file, const SObvCoreTime& picture);
  // Tells the time-code listener the clock's time and that of the picture shown.
  void ReportTime(const SObvCoreTime& clock);
  void ShowMissingText();
  void RestartTimer(uint32_t delayMs);
  // While playing: the loaded file after the one play is in (before it, backwards) when
  // the clock has come to it, else null. Play goes through the files in order, so that
  // every picture is shown also where steps came late; fast play (`passOver`) goes on to
  // the last of those the clock has come to, as it passes over pictures too.
  CQlvMovieFile2* NextDueFile(const SObvCoreTime& now, int speed, bool passOver);
  // The first picture's time of the file after the one play is in (backwards: the last
  // picture's of the one before); zero when there is none.
  SObvCoreTime NextFileEdge(int speed);
  // The wait before the next play step.
  uint32_t NextStepDelay(int speed, bool passOver);
  // Whether the picture shown at the end has not yet stood its period on the clock.
  bool HoldsLastPicture(const SObvCoreTime& clock);
  // While playing: opens the file play comes to next, when it begins (backwards: ends)
  // within a second of play, and stands it at that edge; closes one opened before that play
  // no longer comes to.
  // `mayDecode`: no picture is due for a while; the file opened ahead may decode its first
  // picture, which a new decoder takes its time over.
  void OpenAhead(const SObvCoreTime& now, int speed, bool mayDecode);
  void CloseOpenedAhead();
  // Whether `t` lies in the span of the failed file `failed`: from the loaded file before it
  // to the loaded file after it, or to the entry's own begin and end where there is none.
  bool InFailedSpan(size_t failed, const SObvCoreTime& t) const;
  // Keeps the time of the last picture when the list's last file stands at it short of its end.
  void NoteReadEnd(CQlvMovieFile2& file);
  // At normal speed: keeps the file play is in on the engine's clock, which follows the
  // sound, by its speed (SRecordingPace). A new picture at `now` (the clock at the step)
  // tells how far the recording's own clock is off. False when it is too far off to be
  // steered: it is cued.
  bool SteerToClock(CQlvMovieFile2& file, const SObvCoreTime& now, bool newPicture);
  // Off normal speed: cues the file play is in to the clock where it drifted off it, but
  // never back against the way of play.
  void CueToClock(CQlvMovieFile2& file, const SObvCoreTime& now, int speed);

  CObvQlvCore2* m_Engine;
  mutable std::mutex m_PaneMutex;  // held while a frame or text goes to the pane
  ILayoutPaneSink* m_Pane = nullptr;
  std::atomic<IMediaBeginEndListener*> m_BeginEndListener{nullptr};
  std::atomic<IMovieTimeCodeListener*> m_TimeCodeListener{nullptr};
  std::atomic<bool> m_ReverseImage{false};
  std::recursive_mutex m_SearchMutex;  // the search switches files; the dialog searches too
  CQlvMovieFile2* m_Current = nullptr;
  CQlvMovieFile2* m_Playing = nullptr;  // the file the steps play, cued at the clock
  bool m_StandsForClock = false;        // it stands at the clock's time until the clock runs
  CQlvMovieFile2* m_OpenedAhead = nullptr;  // open beside the current one, standing at its edge
  bool m_AheadTried = false;                  // its first picture was decoded, or tried
  CQlvMovieFile2* m_DecodedAhead = nullptr;   // holds its first picture decoded, not yet drawn
  bool m_EdgeShown = false;             // this play has shown the picture at its end
  // Between the picture drawn last and the one before, in play; 0 unknown. The picture at the
  // end stays for as long before the play ends.
  int64_t m_SpacingMs = 0;
  static constexpr int64_t kMostPeriodMs = 1000;
  bool m_Quiet = false;                 // pictures decoded on a step's way are not drawn
  // While a play step runs: the clock, after which no picture is drawn; zero otherwise.
  SObvCoreTime m_ShowUpTo;
  SObvCoreTime m_ShowDownTo;  // backwards, the latest picture a step may draw
  CQlvMovieFile2* m_Waiting = nullptr;  // its decoded picture waits for the clock to come to it
  int m_EntryTries = 0;                 // steps that found no picture in the file play came to
  SRecordingPace m_Pace;  // the file play is in, at normal speed, on the clock
  std::atomic<bool> m_LoadFailed{false};
  std::atomic<int64_t> m_ReadEndMs{0};
  SObvCoreTime m_PictureTime;  // of the picture in the pane, zero under a text; under the pane lock
  SObvCoreTime m_StillClock;   // the clock the last pause, step or stop stood at
  SObvCoreTime m_HeaderBegin;
  SObvCoreTime m_HeaderEnd;
};
