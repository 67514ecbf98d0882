#pragma once
// An audio file of an index entry: the select-file audio file, sounded at the engine's clock
// time by the audio scheduler.

#include "player/engine/QlvAudioFile.h"

class CObvQlvCore2;
class CQlvMediaThread;

class CQlvAudioFile2 : public CQlvAudioFile {
 public:
  // `scheduler`: whose quit ends this file's waits early; may be null.
  CQlvAudioFile2(const SFileInformationLite& file, CObvQlvCore2* engine, const CQlvMediaThread* scheduler);

  void SetSpeed(int speed) { m_IndexSpeed = speed; }
  // Recording per second of wall time: 0.2 s at slow speed, else the speed in seconds.
  SObvCoreTime GetSpeedSpan() const;
  // Queues the sound up to the engine's clock time.
  void PlayAudioAt();

  bool IsOpenInCore() const { return !SObvCoreExtendedId::IsEmpty(); }
  // Closes the recording in the core; the time range stays known.
  bool CloseInCore();
  bool OpenInCore();

 protected:
  bool PollPause(uint32_t ms) const override;

 private:
  CObvQlvCore2* m_Engine2;
  const CQlvMediaThread* m_Scheduler;
  int m_IndexSpeed = 0;
};
