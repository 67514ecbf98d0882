/*
 * Carries the engine's file calls through to the core and answers them in the engine's terms. Most
 * calls return the core's code unchanged, while the yes-or-no questions and the two time range
 * calls reduce it to 1 or 0. The class has no data members, so one shared object can serve several
 * open files: the id filled by LoadFile names the recording in later calls. What belongs to a
 * recording's current frame is kept in the decoder objects created here, which the caller owns.
 */
#pragma once
// The engine's access as the core interface answers it: movie and audio file calls go to
// the core's movie-file and audio-file tables, decoders are the core's own.

#include "player/engine/QlvCoreAccess.h"

class CQlvCoreApiAccess final : public IQlvCoreAccess {
 public:
  int CheckPassword(const char* utf8Path, const char* password) override;
  int LoadFile(EQlvMediaKind kind, SObvCoreExtendedId* id, const char* utf8Path) override;
  int SetPassword(EQlvMediaKind kind, const SObvCoreExtendedId& id, const char* password) override;
  int UnloadFile(EQlvMediaKind kind, const SObvCoreExtendedId& id) override;
  int GetStartTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) override;
  int GetEndTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) override;
  // This and ReadTimeRange replace defaults that answer -1, so with this access a caller need
  // neither poll for the times nor load a file just to learn them.
  int WaitForTimeRange(EQlvMediaKind kind, const SObvCoreExtendedId& id, int milliseconds) override;
  int ReadTimeRange(EQlvMediaKind kind, const char* utf8Path, SObvCoreTime* begin, SObvCoreTime* end) override;
  int Cue(EQlvMediaKind kind, const SObvCoreExtendedId& id, const SObvCoreTime& time, const SObvCoreTime& speed,
          bool clearBuffer) override;
  int GetCueStatus(EQlvMediaKind kind, const SObvCoreExtendedId& id, int* status) override;
  int PlayAtSpeed(EQlvMediaKind kind, const SObvCoreExtendedId& id, const SObvCoreTime& speed) override;
  int StepFrames(EQlvMediaKind kind, const SObvCoreExtendedId& id, int* frames) override;
  int GetCurrentTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) override;
  int GetCurrentFrameTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) override;
  int IsReachedBegin(EQlvMediaKind kind, const SObvCoreExtendedId& id) override;
  int IsReachedEnd(EQlvMediaKind kind, const SObvCoreExtendedId& id) override;

  int GetAudioPlaySpeed(const SObvCoreExtendedId& id, SObvCoreTime* speed) override;
  int GetTimelapseMode(const SObvCoreExtendedId& id) override;
  int GetDeviceType(const SObvCoreExtendedId& id, int* type) override;
  int GetAudioCodec(const SObvCoreExtendedId& id, int* codec) override;
  int GetChannels(const SObvCoreExtendedId& id, int* channels) override;
  int GetSampleRate(const SObvCoreExtendedId& id, int* rate) override;

  std::unique_ptr<IQlvMovieDecoder> CreateMovieDecoder() override;
  std::unique_ptr<IQlvAudioDecoder> CreateAudioDecoder() override;
};
