#pragma once
// An AVI 1.0 file being written, as the Video for Windows AVI file functions are to the
// export: streams made one after another, each with one format, chunks appended in the
// order they are written (that order is the file's interleaving), an "idx1" index with the
// key-frame flags, and the headers completed at Close.
//
// A video stream (no sample size) takes one chunk per position; writing at a later
// position than the next leaves the positions between as zero-length chunks, which
// players show as a repeat of the picture before. A sound stream (a sample size) takes
// whole samples at its end only.
//
// Failures are results. A write that fails on the disk (os last error 112 when full)
// marks the file failed: every later write and Close fail, and the file keeps zeros
// where its RIFF header belongs, so it never reads as a complete AVI. The caller deletes
// it. Only Close completes a file; a file destroyed unclosed stays unfinished the same way.
// One thread at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/avi/AviFormats.h"

namespace avi {

class CAviFile;
class CAviWriter;

// AVISTREAMINFO as far as the file's stream header holds it.
struct SAviStreamInfo {
  uint32_t Type = 0;  // kStreamTypeVideo or kStreamTypeAudio
  uint32_t Handler = 0;
  uint32_t Flags = 0;
  uint16_t Priority = 0;
  uint16_t Language = 0;
  uint32_t Scale = 0;  // Rate / Scale samples a second; neither may be 0
  uint32_t Rate = 0;
  uint32_t Start = 0;
  uint32_t SuggestedBufferSize = 0;  // raised to the largest chunk written
  uint32_t Quality = 0;              // 0xFFFFFFFF: the default
  uint32_t SampleSize = 0;           // 0: one chunk per sample (video), else bytes per sample
  // The picture's rectangle, each side within -32768..32767.
  int32_t FrameLeft = 0;
  int32_t FrameTop = 0;
  int32_t FrameRight = 0;
  int32_t FrameBottom = 0;
};

// A stream of its file; it lives as long as the file object.
class CAviStream {
 public:
  CAviStream(const CAviStream&) = delete;
  CAviStream& operator=(const CAviStream&) = delete;

  // The stream's format, before its first chunk; the same format again is accepted at any
  // time. kAviErrBadFormat for a record of the other kind of stream (or sound with
  // ExtraSize), kAviErrUnsupported for a different format once chunks are written.
  uint32_t SetFormat(const SBitmapInfoHeader& format);
  uint32_t SetFormat(const SWaveFormat& format);

  // Writes `samples` samples at position `start` (not before the stream's length): one
  // sample per call for video, with `bytes` (0 is an empty position; at most 2 GiB), or
  // samples × sample size bytes of sound. `flags` kAviIfKeyFrame marks a key frame; sound is always one.
  // Results: kAviErrBadFormat before SetFormat, kAviErrBadParam, kAviErrBadSize,
  // kAviErrUnsupported for a position before the end (or a gap in sound), kAviErrFileWrite
  // when the disk refuses it (112 full) or when it would take the file past the 4 GiB that
  // RIFF sizes can state (223; nothing written, the file stays usable).
  uint32_t Write(int32_t start, int32_t samples, const void* data, uint32_t bytes, uint32_t flags,
                 int32_t* samplesWritten = nullptr, int32_t* bytesWritten = nullptr);

  // Positions (video) or samples (sound) written so far.
  int32_t GetLength() const;

 private:
  friend class CAviFile;
  CAviStream(CAviWriter& writer, int index) : m_Writer(writer), m_Index(index) {}

  CAviWriter& m_Writer;
  const int m_Index;
};

class CAviFile {
 public:
  // Creates the file at a UTF-8 path, or empties the one there. kAviErrFileOpen with the
  // os last error when it cannot.
  static uint32_t Create(const std::string& path, std::unique_ptr<CAviFile>& file);

  ~CAviFile();
  CAviFile(const CAviFile&) = delete;
  CAviFile& operator=(const CAviFile&) = delete;

  // Streams are numbered in the order they are made; they may be made after other
  // streams' chunks. kAviErrUnsupported for another type or when the headers would
  // outgrow their room (after some fifteen streams); kAviErrBadParam for a zero scale or
  // rate or a rectangle beyond 16 bits.
  uint32_t CreateStream(const SAviStreamInfo& info, CAviStream** stream);

  // Writes the index and the headers and closes the file; the streams take no more
  // chunks. kAviErrFileWrite (the os last error says why) after a failed write or when
  // finishing fails, kAviErrBadFormat when a stream has no format, kAviErrBadHandle when
  // closed already; in each case the file is closed and not complete.
  uint32_t Close();

 private:
  CAviFile();

  std::unique_ptr<CAviWriter> m_Writer;
};

}  // namespace avi
