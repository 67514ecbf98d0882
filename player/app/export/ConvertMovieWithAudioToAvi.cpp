// Movie files and the audio files of the same recording to one AVI with sound: the pictures
// placed as in the movie-only conversion, the sound written in blocks ahead of every 60
// pictures, silence where there is no sound.

#include <algorithm>

#include "platform/avi/AviError.h"
#include "platform/os/Error.h"
#include "player/app/export/ExportAudioCodec.h"
#include "player/app/export/MovieJob.h"

namespace {

// Sound and pictures are aligned when they start within this many milliseconds.
constexpr double kAlignWindow = 30;
// Silence after the pictures that came before the sound, and at the start of a split file.
constexpr double kSilenceMargin = 100;
constexpr uint32_t kBlockPictures = 60;

// (a - b) in whole milliseconds.
double Milliseconds(uint64_t a, uint64_t b) { return static_cast<double>(static_cast<int64_t>(a - b) / 10000); }

class CSoundTrack {
 public:
  CSoundTrack(CMovieJob& job, SAviConvertParams& params)
      : m_Job(job), m_Series(AudioSeriesFiles(params), {}, params.Password) {}

  bool ReadFrame() {
    const int result = m_Series.ReadNextAudioFrame(m_Frame);
    if (result == kReadFrame) {
      ++m_Read;
      return true;
    }
    if (result == kReadEnd) os::SetLastError(os::kErrorHandleEof);
    ReportReadFailure("Could not read AUD file", m_Series.Error());
    m_Job.Fail(kExportInputError);
    return false;
  }

  // Decodes the current frame once for its duration; nothing is written.
  bool Measure() {
    m_State.Codec = m_Frame.Info.Codec;
    m_State.BitRate = m_Frame.Info.BitRate;
    int32_t count = -1;
    m_Type = GetUpsampleFactor(m_State.BitRate, static_cast<int>(m_Frame.Data.size()), count, m_State.Codec);
    if (DecodeAudioFrameToPcm(Source(), m_Frame.Data.data(), static_cast<int>(m_Frame.Data.size()), m_State, 48000) != 1 ||
        m_State.Count <= 0) {
      m_Job.Fail(kExportSound);
      return false;
    }
    m_Duration = SoundValuesDurationMs(m_State.Count);
    m_SilenceValues = m_State.Count;
    ReleaseAudioDecodeState(m_State);
    return true;
  }

  // One frame's length of silence.
  bool WriteSilence(int32_t failCode) { return WriteSilenceValues(m_SilenceValues, failCode); }

  bool WriteSilenceFor(double milliseconds, int32_t failCode) {
    return WriteSilenceValues(static_cast<int32_t>(milliseconds * 96) & ~1, failCode);
  }

  // Reads the next frame and writes it, a pause before it filled with silence so that it
  // keeps its time.
  bool WriteNextFrame(double& gap) {
    const uint64_t before = m_Frame.Info.Time;
    if (!ReadFrame()) return false;
    gap = Milliseconds(m_Frame.Info.Time, before);
    if (gap > 2 * m_Duration && !WriteSilenceFor(gap - m_Duration, kExportSound)) return false;
    int32_t count = m_State.Count;
    const int type = GetUpsampleFactor(m_Frame.Info.BitRate, static_cast<int>(m_Frame.Data.size()), count, m_Frame.Info.Codec);
    if (type != m_Type || m_Frame.Info.Codec != m_State.Codec) ShutdownCodecLibrary(m_State);
    m_Type = type;
    m_State.Codec = m_Frame.Info.Codec;
    m_State.BitRate = m_Frame.Info.BitRate;
    if (WriteAviAudioBlock(m_Job.Output(), m_Frame.Data.data(), static_cast<int>(m_Frame.Data.size()), m_State,
                           &m_Job.ByteTotal(), m_Frame.Info.SamplingRate, m_Frame.Info.Channels) != avi::kAviErrOk) {
      m_Job.Fail(kExportSound);
      return false;
    }
    if (m_State.Count > 0) {
      m_Duration = SoundValuesDurationMs(m_State.Count);
      m_SilenceValues = m_State.Count;
    }
    return true;
  }

  void Release() { ReleaseAudioDecodeState(m_State); }

  CSeriesReader& Series() { return m_Series; }
  const SAudioFrame& Frame() const { return m_Frame; }
  uint32_t FramesRead() const { return m_Read; }
  double FrameDuration() const { return m_Duration; }

 private:
  bool WriteSilenceValues(int32_t values, int32_t failCode) {
    if (values <= 0) return true;
    if (WriteAviAudioBlock(m_Job.Output(), nullptr, values, m_State, &m_Job.ByteTotal(), 0, 0) != avi::kAviErrOk) {
      m_Job.Fail(failCode);
      return false;
    }
    return true;
  }

  avi::SWaveFormat Source() const {
    avi::SWaveFormat source = ExportSoundFormat();
    source.Channels = static_cast<uint16_t>(m_Frame.Info.Channels);
    source.SamplesPerSec = static_cast<uint32_t>(m_Frame.Info.SamplingRate);
    return source;
  }

  CMovieJob& m_Job;
  CSeriesReader m_Series;
  SAudioFrame m_Frame;
  SAudioDecodeState m_State;
  int m_Type = 0;
  uint32_t m_Read = 0;
  double m_Duration = 0;
  int32_t m_SilenceValues = 0;
};

}  // namespace

SAviConvertResult ConvertMovieWithAudioToAvi(SAviConvertParams& params) {
  const avi::SWaveFormat sound = ExportSoundFormat();
  CMovieJob job(params);
  CSoundTrack track(job, params);
  uint32_t audioTotal = 0;
  if (!job.Prepare()) return job.Finish();
  if (!CountAudioSeriesFrames(params, audioTotal)) {
    job.Fail(kExportInputError);
    return job.Finish();
  }
  if (audioTotal == 0) {
    os::SetLastError(os::kErrorInvalidData);
    ReportReadFailure("Could not open AUD file", params.AudioPath + ": the recording holds no frames");
    job.Fail(kExportInputError);
    return job.Finish();
  }
  if (!track.ReadFrame() || !job.OpenOutput(&sound)) return job.Finish();
  InitCodecLibrary();
  if (!job.PreScan() || !job.CreateVideoStream(kExportFirstPictureWithSound)) return job.Finish();

  // Alignment: the first picture and the first sound within 30 ms of each other.
  const uint32_t total = job.Total();
  if (!job.ReadFrame()) return job.Finish();
  uint32_t moviesRead = 1;
  bool overlap = true;
  for (;;) {
    const double d = Milliseconds(job.Frame().Info.Time, track.Frame().Info.Time);
    if (d < -kAlignWindow) {
      if (moviesRead >= total) {
        overlap = false;
        break;
      }
      if (!job.ReadFrame()) return job.Finish();
      ++moviesRead;
    } else if (d > kAlignWindow) {
      if (track.FramesRead() >= audioTotal) {
        overlap = false;
        break;
      }
      if (!track.ReadFrame()) return job.Finish();
    } else {
      break;
    }
  }
  if (!overlap) {
    // No time in common: a movie without sound, written afresh.
    job.Abandon();
    params.WrittenFiles.clear();
    return ConvertMovieToAvi(params);
  }
  const uint64_t soundStart = track.Frame().Info.Time;
  job.Series().Reset();

  // The first picture, and the first sound frame's duration.
  const uint32_t skipped = job.ReadFirstPicture() - 1;
  if (job.HasFailed() || !job.WriteFrame(kExportFirstPictureWithSound)) return job.Finish();
  job.ResetPlacement(job.Frame().Info.FrameType);
  double d = Milliseconds(job.Frame().Info.Time, soundStart);
  if (!track.Measure()) return job.Finish();
  const double frameDuration = track.FrameDuration();

  // Pictures are counted from the first one written; T is indexed over the whole series.
  const std::vector<uint64_t>& times = job.Times();
  const uint32_t pictures = total - skipped;
  uint32_t j = skipped;
  while (j < total && Milliseconds(times[j], soundStart) <= -kAlignWindow) ++j;
  if (j >= total) j = total - 1;
  double lead = Milliseconds(times[j], soundStart);

  // Lead-in: pictures before the sound, with silence under them.
  uint32_t i = 1;
  int64_t blockDone = -1;
  while (d < -kAlignWindow && job.ShouldGoOn() && i < pictures) {
    const uint32_t k = i - 1;
    if (k % kBlockPictures == 0 && static_cast<int64_t>(k) != blockDone) {
      blockDone = k;
      job.SplitIfDue(&sound);
      if (job.HasFailed()) break;
      lead += Milliseconds(times[skipped + k], times[std::min<uint32_t>(skipped + k + kBlockPictures - 1, j)]);
      while (lead < 0 && track.WriteSilence(kExportLeadSilence)) lead += frameDuration;
      job.SetProgress(i, pictures);
      if (job.HasFailed()) break;
    }
    if (job.Place(skipped + i, false, false, kExportLeadPicture) == EPlaced::Next) ++i;
    d = Milliseconds(job.Frame().Info.Time, soundStart);
  }

  // A margin of silence after the lead-in.
  if (!job.HasFailed()) {
    lead -= kSilenceMargin;
    while (lead < 0 && track.WriteSilence(kExportMarginSilence)) lead += frameDuration;
  }

  // Pictures and sound together, the sound topped up ahead of every 60 pictures.
  double gap = 0;
  uint32_t b = 0;
  int64_t interleaveBlockDone = -1;
  while (i < pictures && track.FramesRead() < audioTotal && job.ShouldGoOn()) {
    if (b % kBlockPictures == 0 && static_cast<int64_t>(b) != interleaveBlockDone) {
      interleaveBlockDone = b;
      if (job.SplitIfDue(&sound)) {
        // A continuation file starts with a moment of silence before its sound.
        lead = -kSilenceMargin;
        while (lead < 0 && track.WriteSilence(kExportSplitSilence)) lead += track.FrameDuration();
      }
      if (job.HasFailed()) break;
      const uint64_t target = times[std::min<uint64_t>(uint64_t{skipped} + i + kBlockPictures - 1, total - 1)];
      lead += Milliseconds(track.Frame().Info.Time, target);
      while (lead < 0 && track.FramesRead() < audioTotal && !job.HasFailed()) {
        if (!track.WriteNextFrame(gap)) break;
        lead = Milliseconds(track.Frame().Info.Time, target);
      }
      job.SetProgress(i, pictures);
      if (job.HasFailed()) break;
    }
    if (job.Place(skipped + i, true, false, kExportPicture) == EPlaced::Next) {
      ++b;
      ++i;
    }
  }

  // Pictures after the sound.
  if (i < pictures && !job.HasFailed() && job.ShouldGoOn()) {
    track.WriteSilence(kExportClosingSound);
    while (i < pictures && job.ShouldGoOn()) {
      job.SplitIfDue(&sound);
      if (job.HasFailed()) break;
      if (job.Place(skipped + i, false, false, kExportTailPicture) == EPlaced::Next) ++i;
      job.SetProgress(i, pictures);
    }
  }

  track.Release();
  return job.Finish();
}
