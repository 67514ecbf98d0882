#pragma once
// The engine's one door to the core interface: the movie-file, audio-file, device and
// decoder calls the file objects and the audio output make, with the core interface's
// arguments and results. The process-wide instance forwards to the core; a test installs
// its own to play scripted recordings.
//
// Calls come from the engine threads (one engine plays at a time); an implementation needs
// no lock of its own beyond what the core interface takes.

#include <cstdint>
#include <memory>

#include "core/runtime/ObvCoreTime.h"

struct SObvCoreExtendedId;
struct SObvCoreDecompressInfo;

enum class EQlvMediaKind { Movie, Audio };
inline constexpr EQlvMediaKind kQlvMovie = EQlvMediaKind::Movie;
inline constexpr EQlvMediaKind kQlvAudio = EQlvMediaKind::Audio;

// Frame types of a movie frame's header.
enum : int {
  QLV_FRAME_WAVELET = 0,
  QLV_FRAME_JPEG = 1,
  QLV_FRAME_BITMAP = 2,
  QLV_FRAME_MPEG4_I = 3,
  QLV_FRAME_MPEG4_P = 4,  // depends on earlier frames
  QLV_FRAME_H264_IDR = 5,
  QLV_FRAME_H264_I = 6,
  QLV_FRAME_H264_P = 7,  // depends on earlier frames
  QLV_FRAME_NONE = 8,
};

inline bool IsQlvDependentFrame(int type) { return type == QLV_FRAME_MPEG4_P || type == QLV_FRAME_H264_P; }

// The movie decoder object of one movie file, with the decoded-frame record it fills.
class IQlvMovieDecoder {
 public:
  virtual ~IQlvMovieDecoder() = default;

  // The record the listener receives; it stays this object's.
  virtual SObvCoreDecompressInfo* GetPicture() = 0;
  // Marks the record as holding no picture (codec 8) before a fetch.
  virtual void ResetPictureCodec() = 0;
  virtual bool HasBitmap() = 0;
  // The rotation the picture was delivered with (0 or 180).
  virtual int GetPictureRotation() = 0;
  // Reads the recording's current compressed frame and its header; 1 and a frame index
  // other than -1 when a frame was read. `time` in and out as the decoder wants it.
  virtual int GetCurrentFrame(const SObvCoreExtendedId& id, int wanted, SObvCoreTime* time, int* frameIndex) = 0;
  // The frame type byte of the last frame header read (QLV_FRAME_...).
  virtual int GetFrameType() = 0;
  // Decodes the last frame read into the record's bitmap and paints the privacy masks in
  // force for it; the decode's result (1 on success).
  virtual int DecodeImage(const SObvCoreExtendedId& id) = 0;
  virtual int RotateImage(int degrees) = 0;
  // Whether privacy masks are in force for the last frame read (at its size and camera
  // position), so that its picture differs from the recorded bytes.
  virtual bool HasMasks(const SObvCoreExtendedId& /*id*/) { return false; }
  // Frees the record's buffers (before the movie file closes).
  virtual void Cleanup() = 0;
};

// One audio frame as the decoder describes it after a fetch or a decode.
struct SQlvAudioFrame {
  SObvCoreTime time;               // the frame's time
  int codec = 3;                   // 0 raw PCM, 1 G.711, 2 G.726, 4 AAC
  const uint8_t* output = nullptr; // decoded sound
  int32_t outputLength = -1;       // samples (bytes for codec 0)
};

// The audio decoder of one audio file.
class IQlvAudioDecoder {
 public:
  virtual ~IQlvAudioDecoder() = default;
  // Fetches the frame after `lastIndex` (the current one for -1); `index` -1 when none.
  virtual int GetCurrentFrame(const SObvCoreExtendedId& id, int lastIndex, int* index) = 0;
  virtual int GetAudioInfo(SQlvAudioFrame* frame) = 0;
  virtual int DecodeG7xx() = 0;
  virtual int DecodeAac() = 0;
};

class IQlvCoreAccess {
 public:
  virtual ~IQlvCoreAccess() = default;

  // 1 the file opens with that password (or is not locked and `password` is null), 0 it
  // is locked and the password does not open it, 2200 the check failed.
  virtual int CheckPassword(const char* utf8Path, const char* password) = 0;
  virtual int LoadFile(EQlvMediaKind kind, SObvCoreExtendedId* id, const char* utf8Path) = 0;
  virtual int SetPassword(EQlvMediaKind kind, const SObvCoreExtendedId& id, const char* password) = 0;
  virtual int UnloadFile(EQlvMediaKind kind, const SObvCoreExtendedId& id) = 0;
  virtual int GetStartTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) = 0;
  virtual int GetEndTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) = 0;
  // Waits at most `milliseconds` until the recording's begin and end are known, or will not
  // come any more: 1 then, 0 when that did not happen in time, -1 when this access cannot
  // tell (the caller asks the times until they come).
  virtual int WaitForTimeRange(EQlvMediaKind /*kind*/, const SObvCoreExtendedId& /*id*/, int /*milliseconds*/) {
    return -1;
  }
  // The begin and end of the file at the path as a load of it learns them, without loading
  // it: 1 read (zero where the file tells none), 0 a load would fail, -1 when this access
  // cannot tell (the caller loads the file to learn them).
  virtual int ReadTimeRange(EQlvMediaKind /*kind*/, const char* /*utf8Path*/, SObvCoreTime* /*begin*/,
                            SObvCoreTime* /*end*/) {
    return -1;
  }
  virtual int Cue(EQlvMediaKind kind, const SObvCoreExtendedId& id, const SObvCoreTime& time,
                  const SObvCoreTime& speed, bool clearBuffer) = 0;
  virtual int GetCueStatus(EQlvMediaKind kind, const SObvCoreExtendedId& id, int* status) = 0;
  virtual int PlayAtSpeed(EQlvMediaKind kind, const SObvCoreExtendedId& id, const SObvCoreTime& speed) = 0;
  virtual int StepFrames(EQlvMediaKind kind, const SObvCoreExtendedId& id, int* frames) = 0;
  virtual int GetCurrentTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) = 0;
  virtual int GetCurrentFrameTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) = 0;
  virtual int IsReachedBegin(EQlvMediaKind kind, const SObvCoreExtendedId& id) = 0;
  virtual int IsReachedEnd(EQlvMediaKind kind, const SObvCoreExtendedId& id) = 0;

  virtual int GetAudioPlaySpeed(const SObvCoreExtendedId& id, SObvCoreTime* speed) = 0;
  virtual int GetTimelapseMode(const SObvCoreExtendedId& id) = 0;
  virtual int GetDeviceType(const SObvCoreExtendedId& id, int* type) = 0;
  virtual int GetAudioCodec(const SObvCoreExtendedId& id, int* codec) = 0;
  virtual int GetChannels(const SObvCoreExtendedId& id, int* channels) = 0;
  virtual int GetSampleRate(const SObvCoreExtendedId& id, int* rate) = 0;

  virtual std::unique_ptr<IQlvMovieDecoder> CreateMovieDecoder() = 0;
  virtual std::unique_ptr<IQlvAudioDecoder> CreateAudioDecoder() = 0;
};

// The process-wide access (the core's own unless a test installed another).
IQlvCoreAccess& GetQlvCoreAccess();
// Installs `access` (null: the core's own again). Only while no engine plays.
void SetQlvCoreAccess(IQlvCoreAccess* access);
