#pragma once
// One AVI output file of the export and its picture pipeline: motion JPEG at the recording's
// picture rate with empty positions where the recording pauses, and optionally 48 kHz 16-bit
// stereo PCM. Each
// picture is decoded, turned, masked, sized (or dewarped), stamped and JPEG-encoded before it
// is written. Results are the AVI layer's codes (0 success). Once a write fails the output is
// failed: every later write returns kAviErrError without touching the file. One thread.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/avi/AviFormats.h"
#include "player/app/export/Dewarper.h"
#include "player/app/export/ExportCodec.h"

namespace avi {
class CAviFile;
class CAviStream;
}  // namespace avi

class COverlayText;
struct SMovieFrame;
struct SAudioDecodeState;

// The picture of one conversion, reused for every frame: the codec record with its stream's
// video decoder, the rotation asked for, and the masks that could not be drawn.
struct SExportPicture {
  SCodecPicture Codec;
  int32_t Rotation = 0;
  uint32_t MaskFailures = 0;
  std::string FirstMaskFailure;
};

// Pictures a second as the stream states it: Rate / Scale.
struct SPictureRate {
  uint32_t Rate = 1;
  uint32_t Scale = 1;
  // Milliseconds between two positions.
  double Period() const { return 1000.0 * Scale / Rate; }
};

struct SAviOutput {
  SAviOutput();
  ~SAviOutput();

  std::unique_ptr<avi::CAviFile> File;
  avi::SWaveFormat SoundFormat;  // all zero without sound
  SPictureRate FrameRate;
  avi::CAviStream* SoundStream = nullptr;
  avi::CAviStream* VideoStream = nullptr;
  // Position of the next picture; advancing it without writing leaves an empty position,
  // which players show as a repeat of the picture before.
  int32_t FrameCounter = 0;
  int32_t SamplePosition = 0;
  bool Error = false;
};

// The export's sound: PCM, 2 channels, 48000 Hz, 16 bits.
avi::SWaveFormat ExportSoundFormat();

// Creates the file (emptying one that is there). Null when it cannot (the os last error says why).
std::unique_ptr<SAviOutput> OpenAviOutput(const std::string& path, const SPictureRate& frameRate,
                                          const avi::SWaveFormat* soundFormat);
// Completes and closes the file: 0, or the AVI layer's error when it could not be completed
// (a failed output never is); kAviErrBadHandle without an output.
uint32_t CloseAviOutput(std::unique_ptr<SAviOutput>& output);

// Writes one recorded frame as a picture at the output's frame counter; with no frame only
// creates the video stream for pictures of the rectangle's right × bottom. Draws the frame's
// masks (failures are counted in the picture), the camera name and the time.
uint32_t WriteAviVideoFrame(SAviOutput* output, const SMovieFrame* frame, SExportPicture& picture, const RECT& rectangle,
                            uint64_t* byteTotal, bool cameraName, bool time, Dewarper* dewarper, COverlayText& overlay);

// Decodes one recorded audio frame to the output's sound and writes it; with no data writes
// `count` 16-bit values of silence.
uint32_t WriteAviAudioBlock(SAviOutput* output, const uint8_t* data, int count, SAudioDecodeState& state,
                            uint64_t* byteTotal, int32_t sourceRate, int32_t sourceChannels);

// Stretches the picture to the rectangle's size, repeating rows and columns (for pictures of
// 704 × 240 or 288 lines, whose every line is doubled). False when the size is not sane.
bool StretchPictureToSize(SCodecPicture& picture, const RECT& rectangle);

// The compressed-image room the video format announces for pictures of this width.
uint32_t ImageSizeForWidth(int32_t width);
