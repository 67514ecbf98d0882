#pragma once
// The player's one audio output, shared by both engines (one plays at a time). Given the
// playback time of the audio file that should sound, it decodes the frames the core read
// since the last call into the looping sound buffer, starts the sound once more than 2559
// bytes are queued, and stops it when the frames jump or the sound drifts more than a
// second from the playback time.
//
// Its operations take no lock: they run on the thread of the engine that plays.

#include <cstdint>
#include <deque>
#include <vector>

#include "core/runtime/NotifyListener.h"
#include "core/runtime/ObvCoreTime.h"
#include "player/engine/DirectSoundOutput.h"

class IQlvAudioDecoder;
struct SObvCoreExtendedId;
struct SQlvAudioFrame;

class CObvFilePlayerAudioPlayer : public CObvCoreNotifyListener {
 public:
  // Created on the first call (the first call comes from the user-interface thread).
  static CObvFilePlayerAudioPlayer* GetInstance();
  static void DeleteInstance();

  ~CObvFilePlayerAudioPlayer() override;

  void OnNotify(void* caller, int32_t group, int32_t category, int32_t notifyId, uint16_t data) override {}

  // Opens the output for `file` (on) or closes it (no file, or off); false when the output
  // cannot be opened.
  bool Open(const SObvCoreExtendedId* file, bool on);
  // The decoder of the audio file that plays; it must outlive its use here.
  void SetDecoder(IQlvAudioDecoder* decoder) { m_Decoder = decoder; }
  IQlvAudioDecoder* GetDecoder() const { return m_Decoder; }
  // Queues the sound of `file` up to `time`; false only while not enabled.
  bool PlayAt(const SObvCoreExtendedId& file, const SObvCoreTime& time);
  bool DecodeFrame(const SQlvAudioFrame& frame);
  // After the last frame: starts the sound queued (also less than the start amount) and
  // tells whether some of it is still to be heard.
  bool PlayOut();
  // While held, PlayAt queues without starting the sound: an opening queued frame by frame
  // starts whole (with PlayOut), as 2559 bytes of a 48 kHz stereo recording last 13 ms, which
  // a busy machine may take to write the next frame, and the sound would break off.
  void HoldStart(bool held) { m_StartHeld = held; }
  // Sound queued ahead of what is heard while a recording is fed at normal speed: what the
  // device holds (a sound server's stream, some tens of ms) and enough beyond it that a
  // feeding thread a busy machine keeps from running for most of a second leaves no hole.
  // Nearly all the output holds ahead (half its three seconds). Controls drop it, so it
  // costs them no delay.
  static constexpr uint32_t FEED_AHEAD_MS = 1400;
  // How long the sound queued lasts (what the device took but has not played included).
  uint32_t QueuedMilliseconds() const;
  // The recorded time of the sound the device plays now; false unless it plays sound
  // written since the output was opened, and has played some of it.
  bool GetHeardTime(int64_t* ms) const;
  // Stops the device taking sound and tells the recorded time it will have played to: it
  // plays out what it took. Told after the stop, so that no pull in between is left out (and
  // heard twice on a resume from there). False as GetHeardTime was before the stop, but for
  // a device that had played all that was written: it tells the end of it.
  bool StopPlayedOut(int64_t* ms);
  // Whether the output holds sound, played or still to be played.
  bool HoldsSound() const { return m_Output.IsPlaying() || m_Output.GetQueued() > 0; }
  // The start asked for (StartAt) while no sound has been written since: where sound dropped
  // a moment ago goes on.
  bool GetPendingStart(int64_t* ms) const {
    if (m_Enabled == 0 || m_StartAtAskedMs == 0 || m_WrittenEndMs != 0) return false;
    *ms = m_StartAtAskedMs;
    return true;
  }
  // Keeps the sound queued at what it is now: more or less of it later is made up for by
  // writing the frames a little shorter or longer (2 %, unheard as a change of pitch; 5 %
  // while far off), never by dropping or repeating sound. Ends with the next Open.
  void HoldQueue();
  // The next file of a series sounds on in the open output, after what is queued: its frames
  // are counted from its first, with `decoder`.
  void FollowWith(IQlvAudioDecoder* decoder);
  // Queues `ms` of silence, a pause of the recording between two files.
  void WriteSilence(uint32_t ms);
  // The sound written next starts at the recorded time `ms` (a pause goes on with the next
  // sample heard): the frames before it, and what the frame that holds it holds before it,
  // are not written. A first frame that begins after it, or more than `START_AT_REACH_MS`
  // before it, is written whole. Ends with the next Open.
  static constexpr int64_t START_AT_REACH_MS = 500;
  void StartAt(int64_t ms) {
    m_StartAtMs = ms;
    m_StartAtAskedMs = ms;
  }
  // Where a recording that is to sound from `ms` on (StartAt) is cued: a cue stands at the
  // first frame from its time on, and the frame that holds `ms` begins before it, by less
  // than the longest sound frame recorded (AAC at 8 kHz: 128 ms). Near enough for a cue to
  // a picture's time close by to leave it standing there.
  static int64_t CueBeforeStart(int64_t ms) { return ms - 150; }
  int GetLastFrameIndex() const { return m_LastFrameIndex; }
  // The recorded time where the sound written since Open ends; 0 none.
  int64_t GetWrittenEndMs() const { return m_WrittenEndMs; }

  CDirectSoundOutput& GetOutput() { return m_Output; }
  bool IsEnabled() const { return m_Enabled != 0; }

 private:
  uint32_t BytesToMilliseconds(int bytes) const;
  // The recorded time `beforeEndBytes` of the output before the end of what was written.
  bool WrittenTimeBefore(int beforeEndBytes, bool playing, int64_t* ms) const;
  // Notes `bytes` written to the output that hold `recordedMs` of the recording.
  void NoteWritten(uint32_t bytes, double recordedMs);
  CObvFilePlayerAudioPlayer();

  int m_LastFrameIndex = -1;
  int m_FirstFrameIndex = -1;    // of the sound written since Open
  int64_t m_WrittenBeginMs = 0;  // the recorded time where the sound written since Open begins
  int64_t m_WrittenEndMs = 0;    // and where it ends
  int64_t m_HeldQueueMs = 0;     // the queue HoldQueue keeps; 0 none
  int64_t m_StartAtMs = 0;       // StartAt; 0 none, or once the sound written starts there
  int64_t m_StartAtAskedMs = 0;  // StartAt as asked
  bool m_StartHeld = false;       // HoldStart
  // What the last bytes written hold of the recording, newest last: a stretched frame holds
  // more or less than its length. About a buffer's worth is kept.
  struct SWritten {
    uint32_t Bytes;
    double RecordedMs;
  };
  std::deque<SWritten> m_Written;
  uint64_t m_WrittenBytes = 0;  // in m_Written
  std::vector<uint8_t> m_Stretched;
  std::vector<uint8_t> m_Silence;
  int m_Enabled = 0;
  IQlvAudioDecoder* m_Decoder = nullptr;
  SObvCoreTime m_PlaybackTime;
  int m_SampleRate = 0;
  int m_Channels = 0;
  CDirectSoundOutput m_Output;
};
