#pragma once
// A ".cam" movie recording of the select-file engine: fetches, decodes and shows the
// current frame on each tick of its 25 ms pacing timer, and reports when play reaches an
// end of the recording. At normal speed a picture is fetched and decoded as soon as the
// recording hands it out and shown a fixed lead later, so that the time its decoding takes
// (a key frame's far longer than the others') does not make it late.

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/runtime/DeviceId.h"
#include "player/engine/QlvFile.h"
#include "player/engine/TickCountMgr.h"

class IQlvMovieDecoder;
struct SObvCoreDecompressInfo;

class CQlvMovieFile : public CQlvFile, public SObvCoreExtendedId, public CTickCountMgr {
 public:
  CQlvMovieFile(const SFileInformationLite& file, CObvQlvCore* engine);
  ~CQlvMovieFile() override;

  int Load(bool unloadAfterwards) override;
  int SetupPlayback() override;
  int Unload() override;
  int Play() override;
  int PlaySlow() override;
  int PlayFrame(int frames) override;
  int Stop() override;
  int Pause() override;
  int Goto(const SObvCoreTime& time) override;
  int OnPlayTimer(bool continuePlayback) override;
  int ContinuePlayback(bool sameFrame) override;
  int StartTimer(uint32_t delay) override;
  // The time of the frame the recording stands at.
  SObvCoreTime GetCurrentTime() override;

  // Fetches the current frame and, when it is new (or the engine stands), shows it.
  virtual int UpdateImage(bool* sameFrame);
  // Synchronised play at normal speed, the pictures on a clock at `clockMs`, which never goes
  // to a picture: one the recording hands out before the clock reaches it waits, decoded, and
  // a later call shows it once the clock has come to it. `fetchedMs`: the time of a new
  // picture the recording handed out (0 none).
  int UpdateImageOnClock(int64_t clockMs, int64_t* fetchedMs);
  bool HasHeldPicture() const { return m_Held; }
  // Where a pause stands the recording: at the picture on screen, which play may have passed
  // in the decoder (the next picture, decoded, waits for its time); `otherwise` when none
  // was shown.
  SObvCoreTime GetStillTarget(const SObvCoreTime& otherwise) const;
  // After a cue to the picture on screen: comes to it in the decoder and shows it again;
  // false when the core does not come to it.
  bool StandAtShownPicture();
  // The recorded time of the picture held on the clock.
  int64_t GetHeldPictureMs() const { return m_HeldFrameMs; }
  virtual int GetCurrentFrame(int* resultCode, SObvCoreTime* time, bool* sameFrame);

  // Positions at `target` clamped into the recording and waits (up to 150 ms) for the cue
  // to finish; 1 when the cue was refused.
  int CueAndWait(const SObvCoreTime& target, const SObvCoreTime& speed, bool clearBuffer);
  // Cues only when the recording is 300 ms or more from `target`, without waiting.
  int CueNear(const SObvCoreTime& target, const SObvCoreTime& speed, bool clearBuffer);
  // Cues until the frame shown is within 300 ms of `target` (up to five tries).
  int CueAndVerify(const SObvCoreTime& target, const SObvCoreTime& speed, bool clearBuffer);

  // The picture last decoded (the record the listener receives).
  SObvCoreDecompressInfo* GetDecompressInfo();
  // Whether privacy masks are drawn into that picture.
  bool HasMasks();
  // Whether that picture is turned by 180 degrees against the recorded frame.
  bool IsTurned() const { return m_Rotated; }
  int GetLastFrameIndex() const { return m_LastFrameIndex; }
  // The recorded time of the frame fetched last.
  const SObvCoreTime& GetFrameTime() const { return m_FrameTime; }
  const SObvCoreTime& GetShownPicture() const { return m_ShownPicture; }
  // The least distance seen between two frames fetched in turn: the recording's period; 0 none.
  int64_t GetLeastSpacingMs() const { return m_LeastSpacingMs; }
  // Play paces itself by the engine's speed (slow: milliseconds of recording a second).
  void SetPace(bool slow);
  // The wait until the frame after the one shown is due (QlvFrameDelay), at most `tickDelay`.
  uint32_t DelayToNextFrame(uint32_t tickDelay);
  // The same for a recording that has come to `positionMs` and plays on at `ratio`.
  uint32_t DelayToFrameAfter(int64_t positionMs, double ratio, uint32_t tickDelay) const;
  void ResetLastFrameIndex() { m_LastFrameIndex = -1; }

 protected:
  // How a fetch looks for the current frame; the engines differ in these points only.
  struct SFrameFetchMode {
    int speed = 0;            // the engine's speed number
    SObvCoreTime playSpeed;   // what the recording plays at after a held fast step
    bool lowerTarget = false; // ask for the frame before the last one
    bool walkBack = false;    // walk back over dependent frames to the one they start from
    bool resetOnMiss = true;  // a fetch that finds no frame restarts the index at 0
    bool turn = false;        // the picture is shown turned by 180 degrees
  };
  int FetchCurrentFrame(const SFrameFetchMode& mode, int* resultCode, SObvCoreTime* time, bool* sameFrame);
  int CheckImageType(int resultCode);

  // Notes the time of a frame just fetched, for the pacing.
  void NoteFrameTime();
  // Where the recording's play has come to by now, in recording ms, by the pace anchor.
  int64_t AnchoredPosition() const;
  // Where the recording stands on its pace now (recorded ms).
  int64_t PacedPosition() const;
  // Whether the frame after the one shown would be due on the recording's pace by now.
  bool NextFrameOverdue() const;
  // Hands the decoded picture and its time code to the listener.
  void ShowPicture(const SObvCoreTime& time);
  // The wall milliseconds until the picture decoded ahead is due (rounded up).
  uint32_t DelayToHeldPicture() const;
  // Fetches and decodes the current frame without showing it; false when none comes.
  bool FetchQuietly();

  std::unique_ptr<IQlvMovieDecoder> m_Decoder;
  int m_LastFrameIndex = -1;
  SObvCoreTime m_FrameTime;
  SObvCoreTime m_ShownPicture;  // the recorded time of the picture last handed to the listener
  double m_PaceRatio = 0;          // recording ms per wall ms forward; 0: paced by the tick
  int64_t m_ShownFrameMs = 0;      // the time of the frame fetched last
  int64_t m_FrameSpacingMs = 0;    // between it and the one before
  uint32_t m_ShownTick = 0;        // when it was fetched (os tick, ms)
  // Play at normal speed: the recording was at m_AnchorMs when play started at m_Anchor, and
  // runs on from there with the clock, so each frame is due at a time known in advance; a
  // frame fetched late does not put off the ones after it.
  bool m_Anchored = false;
  bool m_AnchorSettled = false;  // the first frame of the play has set it
  int64_t m_AnchorMs = 0;
  std::chrono::steady_clock::time_point m_Anchor;
  // A picture decoded ahead at normal speed waits to be shown at m_HeldShowAt.
  bool m_FetchAhead = false;  // the pacing timer's fetch, which may hold its picture
  bool m_Held = false;
  SObvCoreTime m_HeldTime;
  bool m_HoldOnClock = false;  // UpdateImageOnClock's fetch holds a picture after m_ClockMs
  int64_t m_ClockMs = 0;
  int64_t m_HeldFrameMs = 0;  // the recorded time of the picture held on the clock
  int64_t m_LeastSpacingMs = 0;  // the least distance seen between two frames fetched in turn
  std::chrono::steady_clock::time_point m_HeldShowAt;
  bool m_Rotated = false;
  bool m_FetchTimedOut = false;
};

// How long after the recording hands out a picture at normal speed it is shown: room for
// fetching and decoding it, a key frame included, on a busy machine. Less than the tick's
// period, so that it is shown before the next picture is fetched.
constexpr int64_t kQlvShowLeadMs = 20;

// The wall milliseconds until the frame after the one at `frameMs` is due, the frames
// `spacingMs` apart and the recording at `positionMs` playing `ratio` recording ms per wall
// ms: at least 2, at most `tickDelay`; `tickDelay` itself without a spacing or a forward
// speed, for frames closer than the tick, or once the frame is overdue by more than a
// spacing.
uint32_t QlvFrameDelay(int64_t frameMs, int64_t spacingMs, int64_t positionMs, double ratio, uint32_t tickDelay);
