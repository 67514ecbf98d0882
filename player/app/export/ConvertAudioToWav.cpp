// A series of audio files to one WAV file of 48 kHz 16-bit stereo PCM, pauses filled with
// silence.

#include <cstdio>
#include <vector>

#include "platform/avi/WaveFile.h"
#include "platform/os/Error.h"
#include "player/app/export/AviOutput.h"
#include "player/app/export/ExportAudioCodec.h"
#include "player/app/export/ExportJob.h"
#include "player/app/export/ExportReader.h"
#include "player/app/export/MovieJob.h"

namespace {

// A stereo sample takes 4 bytes, which makes 192 bytes a millisecond; this has to agree with
// ExportSoundFormat.
constexpr uint32_t kBytesPerMillisecond = 48000 * 4 / 1000;

}  // namespace

// Reads each file's header and adds up the frame counts, which gives ConvertAudioToWav its loop
// length before it creates any output. On failure total may hold a partial sum.
bool CountAudioSeriesFrames(const SAviConvertParams& params, uint32_t& total) {
  total = 0;
  const std::vector<std::string> files = AudioSeriesFiles(params);
  if (files.size() != static_cast<size_t>(params.AudioFileCount)) {
    os::SetLastError(os::kErrorInvalidParameter);
    ReportReadFailure("Could not open AUD file", params.AudioPath + ": the files named do not match their count");
    return false;
  }
  for (size_t k = 0; k < files.size(); ++k) {
    CRecordingFile file;
    if (files[k].empty() || !file.ReadRecordingHeader(files[k], {}, params.Password)) {
      // An empty name never reaches the reader, so the error code is set here for the caller to
      // return.
      if (files[k].empty()) os::SetLastError(os::kErrorInvalidName);
      ReportReadFailure("Could not open AUD file",
                        files[k].empty() ? params.AudioPath + ": the series has no file " + std::to_string(k + 1) : file.Error());
      return false;
    }
    if (k > 0) std::printf("opening: %s (%d frames)\n", files[k].c_str(), static_cast<int>(file.GetFrameCount()));
    total += file.GetFrameCount();
  }
  return true;
}

SAviConvertResult ConvertAudioToWav(SAviConvertParams& params) {
  SAviConvertResult result{0, kExportDone};
  uint32_t total = 0;
  if (!CountAudioSeriesFrames(params, total)) return {static_cast<int32_t>(os::GetLastError()), kExportInputError};
  CSeriesReader series(AudioSeriesFiles(params), {}, params.Password);
  SAudioFrame frame;
  // The first frame is read ahead for its codec and bit rate, before the WAV is created, so
  // unreadable input leaves no new file behind. With a total of 0 the read is skipped.
  if (total == 0 || series.ReadNextAudioFrame(frame) != kReadFrame) {
    if (total == 0) os::SetLastError(os::kErrorInvalidData);
    ReportReadFailure("Could not open AUD file", total == 0 ? params.AudioPath + ": the recording holds no frames" : series.Error());
    return {static_cast<int32_t>(os::GetLastError()), kExportInputError};
  }

  const std::string name = WavOutputName(params.OutputPath);
  std::unique_ptr<avi::CWaveFile> wave;
  if (!avi::CWaveFile::Create(name, ExportSoundFormat(), wave)) {
    return {static_cast<int32_t>(os::GetLastError()), kExportOutputError};
  }
  // Added right after creation, so the file is listed even when the conversion later fails or is
  // stopped.
  params.WrittenFiles.push_back(name);

  SAudioDecodeState state;
  state.Codec = frame.Info.Codec;
  state.BitRate = frame.Info.BitRate;
  params.Progress = 0;
  // GetUpsampleFactor leaves this at -1 for a codec and bit rate it does not know. The returned
  // type cannot show that, because 0 also stands for G.711.
  int32_t expected = -1;
  int type = GetUpsampleFactor(state.BitRate, static_cast<int>(frame.Data.size()), expected, state.Codec);
  if (expected < 1) {
    const uint32_t error = os::GetLastError();
    wave->Close();
    std::fprintf(stderr, "%s: no samples for audio codec %d at %d bit/s\n", params.AudioPath.c_str(), state.Codec,
                 state.BitRate);
    return {static_cast<int32_t>(error), kExportUnsupportedSound};
  }
  double frameDuration = SoundValuesDurationMs(expected);
  bool writeFailed = false;
  const auto fail = [&] {
    writeFailed = true;
    result = {static_cast<int32_t>(os::GetLastError()), kExportUnsupportedSound};
  };
  // Silence of `milliseconds`, in whole stereo samples.
  const auto writeSilence = [&](double milliseconds) {
    uint32_t bytes = static_cast<uint32_t>(milliseconds * kBytesPerMillisecond);
    // 1921 bytes become 1920; a partial stereo sample would put all later values out of step with
    // their channels.
    bytes -= bytes % 4;
    if (bytes == 0) return;
    const std::vector<uint8_t> zeros(bytes, 0);
    if (!wave->Write(zeros.data(), bytes)) fail();
  };

  // Back to the start, so that the frame read ahead comes again as frame 0 and is written by the
  // loop.
  series.Reset();
  uint64_t previousTime = frame.Info.Time;
  for (uint32_t k = 0; k < total && params.Continue.load() != 0 && !writeFailed; ++k) {
    const int read = series.ReadNextAudioFrame(frame);
    if (read != kReadFrame) {
      // The headers announced `total` frames, so an end before that count is an input error.
      if (read == kReadEnd) os::SetLastError(os::kErrorHandleEof);
      ReportReadFailure("Could not read AUD file", series.Error());
      result = {static_cast<int32_t>(os::GetLastError()), kExportInputError};
      break;
    }
    // A pause of more than two frames is filled before the frame after it, so that frame keeps its time.
    const double gap = static_cast<double>(static_cast<int64_t>(frame.Info.Time - previousTime) / 10000);
    // The gap runs from start to start and so includes the previous frame. With frames of 60 ms,
    // starts 150 ms apart give 90 ms of silence, or 17280 bytes; starts 100 ms apart give none.
    if (k > 0 && gap > 2 * frameDuration) writeSilence(gap - frameDuration);
    previousTime = frame.Info.Time;
    int32_t count = state.Count;
    const int nextType = GetUpsampleFactor(frame.Info.BitRate, static_cast<int>(frame.Data.size()), count, frame.Info.Codec);
    // Compared while state still holds the previous frame's codec, so this must stay ahead of the
    // assignments below. Decoders and converter are dropped on a change and made again on need.
    if (nextType != type || frame.Info.Codec != state.Codec) {
      ReleaseAudioDecodeState(state);
      type = nextType;
    }
    state.Codec = frame.Info.Codec;
    state.BitRate = frame.Info.BitRate;
    avi::SWaveFormat source = ExportSoundFormat();
    source.Channels = static_cast<uint16_t>(frame.Info.Channels);
    source.SamplesPerSec = static_cast<uint32_t>(frame.Info.SamplingRate);
    // A frame that does not decode is left out; the conversion goes on.
    if (!writeFailed &&
        DecodeAudioFrameToPcm(source, frame.Data.data(), static_cast<int>(frame.Data.size()), state, 48000) == 1) {
      // Count is in 16-bit values, hence two bytes for each.
      if (state.Count > 0 && !wave->Write(state.Pcm.data(), static_cast<uint32_t>(state.Count) * 2)) fail();
      frameDuration = SoundValuesDurationMs(state.Count);
    }
    params.Progress = static_cast<int32_t>(static_cast<float>(k) / static_cast<float>(total) * 100);
  }

  ReleaseAudioDecodeState(state);
  // An earlier write error is kept, but a failing Close replaces a read error.
  if (!wave->Close() && !writeFailed) {
    writeFailed = true;
    result = {static_cast<int32_t>(os::GetLastError()), kExportUnsupportedSound};
  }
  if (writeFailed) return result;
  // A stop is reported only when nothing failed; a read error keeps its own code.
  if (params.Continue.load() == 0 && result.Code == kExportDone) return {result.Detail, kExportStopped};
  return result;
}
