#pragma once
// A ".aud" audio recording of the select-file engine: every 20 ms it hands the recording's
// playback time to the audio output, which decodes and queues the sound up to there.

#include <memory>

#include "core/runtime/DeviceId.h"
#include "player/engine/QlvFile.h"

class CObvFilePlayerAudioPlayer;
class IQlvAudioDecoder;

class CQlvAudioFile : public CQlvFile, public SObvCoreExtendedId {
 public:
  CQlvAudioFile(const SFileInformationLite& file, CObvQlvCore* engine);
  ~CQlvAudioFile() override;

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
  int StartTimer(uint32_t delay) override;
  // The time of the frame the recording stands at.
  SObvCoreTime GetCurrentTime() override;

  // Queues the sound up to the recording's playback time and shows the audio time: the sound
  // heard while this file's sound is heard, else the recording's time.
  virtual int UpdateAudio(bool* sameTime);
  // Every audio time shown passes here; a time shown already is not told again.
  void ShowTime(const SObvCoreTime& time);
  // Drops the queued sound: the output is re-opened for this file with its decoder.
  virtual int Flush();
  // Flushes the output and cues the recording, standing, to the last sound the device plays
  // out (or to where a flush a moment ago left it, nothing queued since), else to `otherwise`:
  // play goes on with the next sample, none skipped and none twice.
  int FlushToHeard(const SObvCoreTime& otherwise);
  // Drops the sound queued ahead of what was heard (FlushToHeard) when this file sounds.
  int DropQueued();

  // Play at normal speed from `at`: the recording stands there while its opening frames are
  // queued, the frame at `at` first, and the sound starts; the recording then plays on from
  // the last of them (the caller starts it). Without it, what the core reads before the
  // timer's first look would be passed over, and the sound would start the start amount
  // late. True when the sound started.
  bool QueueOpeningSound(const SObvCoreTime& at);
  // The recording stands at `at` and its sound is queued from the frame there on, frame by
  // frame, until `ms` of it are queued; the sound does not start. False when the recording
  // could not be cued (it is not ready yet) or handed out no frame.
  bool QueueSoundFrom(const SObvCoreTime& at, uint32_t ms);
  // The standing recording steps on frame by frame, each frame's sound queued, until `ms`
  // of sound are queued, no further frame has been read or its last frame is queued; false
  // when none came.
  bool StepQueued(uint32_t ms);
  // Its sound follows on in the open output after what is queued (the next file of a
  // series), from its first frame.
  void FollowInOutput();
  // At the end of the recording: true while the sound queued in the output is still to be
  // heard (while the device goes on taking it, for at most as long as the rest lasts).
  bool PlayingOut();

  int CueAndWait(const SObvCoreTime& target, const SObvCoreTime& speed, bool clearBuffer);
  int CueNear(const SObvCoreTime& target, const SObvCoreTime& speed, bool clearBuffer);
  // Whether the sound heard now is of a time near `target` (the recording itself is read
  // ahead of it by what the output queued).
  bool HeardNear(const SObvCoreTime& target) const;
  // The recorded time of the sound heard now, when it is this file's.
  bool GetHeardTime(int64_t* ms) const;
  // The core interface's result (1 accepted).
  int CueToCurrent(const SObvCoreTime& speed, bool clearBuffer);

 private:
  // QueueSoundFrom while the output holds its start.
  bool QueueHeldSoundFrom(const SObvCoreTime& at, uint32_t ms);

  std::unique_ptr<IQlvAudioDecoder> m_Decoder;
  // At normal speed: a step of the standing recording, its sound queued as the device takes it.
  void FeedOn();

  bool m_Fed = false;  // plays at normal speed standing, stepped on as the device takes the sound
  uint32_t m_FedTakenAt = 0;  // tick count: when the device was last seen taking sound fed
  uint32_t m_FedQueuedMs = 0;  // queued after the last step
  bool m_PlayingOut = false;
  uint32_t m_PlayOutUntil = 0;  // tick count
  uint32_t m_PlayOutQueuedMs = 0;  // queued at the last look
  SObvCoreTime m_LastFrameTime;
  SObvCoreTime m_ShownTime;
  bool m_Unheard = false;  // the sound started and none of it was heard yet
  uint32_t m_UnheardSince = 0;  // tick count
  CObvFilePlayerAudioPlayer* m_AudioPlayer;
};
