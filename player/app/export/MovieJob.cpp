/*
 * Turns a series of recording files into AVI files with a constant picture rate, adding empty
 * positions so that pictures keep close to their recorded times. Prepare has to run first: it
 * fills the frame count, the frame times and the rate that OpenOutput, PreScan and Place work
 * from. Frames are read strictly in order into one shared m_Frame, which WriteFrame passes on.
 * Errors are kept in m_Failed and m_Failure, since Place does not show them in its result, and
 * Finish turns them into the final result.
 */
#include "player/app/export/MovieJob.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "core/runtime/TimeInterval.h"
#include "platform/avi/AviError.h"
#include "platform/os/Error.h"
#include "platform/os/FileSystem.h"

namespace {

// A rate this close to a whole number of pictures a second is that number.
constexpr double kWholeRateTolerance = 0.002;

// H.264 intra frames count as following too: only an IDR frame guarantees that no later frame
// refers to pictures before it.
bool IsFollowingFrame(int type) { return type == kCodecMpeg4Predicted || type == kCodecH264Intra || type == kCodecH264Predicted; }

}  // namespace

SPictureRate PictureRateOf(const std::vector<uint64_t>& times) {
  std::vector<uint64_t> intervals;
  for (size_t k = 1; k < times.size(); ++k) {
    // Repeated and backward times are skipped; the unsigned difference of a backward step would
    // wrap to a huge interval.
    if (times[k] > times[k - 1]) intervals.push_back(times[k] - times[k - 1]);
  }
  if (intervals.empty()) return {};
  std::vector<uint64_t> sorted = intervals;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
  // The median stands for the usual interval and, unlike a mean, is not pulled up by a few long
  // pauses. For an even count it is the upper of the two middle values.
  const uint64_t median = sorted[sorted.size() / 2];
  double sum = 0;
  size_t count = 0;
  for (uint64_t interval : intervals) {
    // Keeps intervals from half to one and a half times the median: of 40, 40, 400, 40 the 400 is
    // left out and the mean stays 40. The median itself passes, so `count` is never zero.
    if (interval * 2 >= median && interval * 2 <= median * 3) {
      sum += static_cast<double>(interval);
      ++count;
    }
  }
  const double perSecond = static_cast<double>(kTicksPerSecond) / (sum / static_cast<double>(count));
  const double whole = std::round(perSecond);
  // 29.97 differs from 30 by 0.03, within 30 × 0.002 = 0.06, and becomes 30/1.
  if (whole >= 1 && std::abs(perSecond - whole) <= whole * kWholeRateTolerance) {
    return {static_cast<uint32_t>(whole), 1};
  }
  // Other rates become a reduced fraction: 12.5 gives 12500 / 1000, and with the common divisor
  // 500 that is 25/2. The lower limit keeps the rate from being zero, the upper one keeps it
  // within 32 bits.
  const auto thousandths = static_cast<uint32_t>(std::clamp(std::round(perSecond * 1000), 1.0, 1e9));
  const uint32_t common = std::gcd(thousandths, 1000u);
  return {thousandths / common, 1000 / common};
}

void ReportReadFailure(const char* what, const std::string& error) {
  // Saved first and put back last because printing can change the last error, which Fail reads
  // after this call.
  const uint32_t code = os::GetLastError();
  std::fprintf(stderr, "%s\n%s (%s)\n", what, error.c_str(), os::GetErrorText(code).c_str());
  os::SetLastError(code);
}

CMovieJob::CMovieJob(SAviConvertParams& params)
    : m_Params(params), m_Files(MovieSeriesFiles(params)), m_Series(m_Files, params.RangeCopies, params.Password) {
  m_Picture.Rotation = params.Rotation;
}

CMovieJob::~CMovieJob() = default;

// Must be called before anything else that could change the last error.
void CMovieJob::Fail(int32_t code) { FailWith(os::GetLastError(), code); }

// A later failure replaces an earlier one, which is why Finish checks m_Failed before it records
// an error from closing.
void CMovieJob::FailWith(uint32_t detail, int32_t code) {
  m_Failed = true;
  m_Failure = {static_cast<int32_t>(detail), code};
}

bool CMovieJob::Prepare() {
  m_Total = 0;
  if (m_Files.size() != static_cast<size_t>(m_Params.MovieFileCount)) {
    os::SetLastError(os::kErrorInvalidParameter);
    ReportReadFailure("Could not open CAM file", m_Params.MoviePath + ": the files named do not match their count");
    Fail(kExportInputError);
    return false;
  }
  for (size_t k = 0; k < m_Files.size(); ++k) {
    const std::string& path = m_Files[k];
    CRecordingFile file;
    if (path.empty() || !file.ReadRecordingHeader(path, m_Params.RangeCopies, m_Params.Password)) {
      // An empty path never reaches the reader, so the error code has to be set here.
      if (path.empty()) os::SetLastError(os::kErrorInvalidName);
      ReportReadFailure("Could not open CAM file",
                        path.empty() ? m_Params.MoviePath + ": the series has no file " + std::to_string(k + 1) : file.Error());
      Fail(kExportInputError);
      return false;
    }
    if (k == 0) {
      // The first file's version decides for the whole series how Place treats frames.
      m_FirstVersion = file.GetVersion();
    } else {
      std::printf("opening: %s (%d frames)\n", path.c_str(), static_cast<int>(file.GetFrameCount()));
    }
    m_Total += file.GetFrameCount();
  }
  if (m_Total == 0) {
    os::SetLastError(os::kErrorInvalidData);
    ReportReadFailure("Could not open CAM file", m_Params.MoviePath + ": the recording holds no frames");
    Fail(kExportInputError);
    return false;
  }
  m_Overlay.SetCameraNameText(GetCameraNameFromFileName(m_Files.front()));
  std::string error;
  // There must be exactly one time per counted frame, because Place uses the frame number as an
  // index into m_Times.
  if (!LoadFrameTimeTable(m_Files, m_Params.RangeCopies, m_Times, error, m_Params.Password) ||
      m_Times.size() != m_Total) {
    ReportReadFailure("Could not open CAM file", error);
    Fail(kExportInputError);
    return false;
  }
  m_Rate = PictureRateOf(m_Times);
  return true;
}

bool CMovieJob::OpenOutput(const avi::SWaveFormat* sound) {
  m_OutputPath = m_Params.OutputPath;
  m_Output = OpenAviOutput(m_OutputPath, m_Rate, sound);
  if (!m_Output) {
    Fail(kExportOutputError);
    return false;
  }
  m_Params.WrittenFiles.push_back(m_OutputPath);
  return true;
}

// Reads the whole series once just for the picture sizes. The reset before it starts at the first
// frame, and the one after it lets the actual export do so again.
bool CMovieJob::PreScan() {
  uint32_t largestWidth = 0;
  uint32_t largestHeight = 0;
  m_Series.Reset();
  for (uint32_t i = 0; i < m_Total; ++i) {
    if (!ReadFrame()) return false;
    largestWidth = std::max(largestWidth, static_cast<uint32_t>(m_Frame.Info.Width));
    largestHeight = std::max(largestHeight, static_cast<uint32_t>(m_Frame.Info.Height));
  }
  m_Series.Reset();
  m_Rectangle = m_Params.Output;
  if (largestWidth == 704) {
    // Pictures 704 wide with 240 or 288 rows get a rectangle of twice that height, 480 or 576;
    // other heights stay as they are.
    const int32_t height = largestHeight == 240 ? 480 : largestHeight == 288 ? 576 : static_cast<int32_t>(largestHeight);
    m_Rectangle = RECT{0, 0, 704, height};
  }
  m_Params.Progress = 0;
  return true;
}

// When this returns false the failure is already reported and recorded, so callers only have to
// stop.
bool CMovieJob::ReadFrame() {
  const int result = m_Series.ReadNextMovieFrame(m_Frame);
  if (result == kReadFrame) return true;
  if (result == kReadEnd) {
    os::SetLastError(os::kErrorHandleEof);
    ReportReadFailure("Could not read CAM file", m_Params.MoviePath + ": the series ended before its frame count");
  } else {
    ReportReadFailure("Could not read CAM file", m_Series.Error());
  }
  Fail(kExportInputError);
  return false;
}

// Returns how many frames were read, including the one left in m_Frame: two predicted frames and
// then an IDR frame give 3. After a read error it is the count before the error, and m_Failed
// tells the cases apart.
uint32_t CMovieJob::ReadFirstPicture() {
  uint32_t read = 0;
  do {
    if (!ReadFrame()) return read;
    ++read;
  } while (IsFollowingFrame(m_Frame.Info.FrameType) && read < m_Total);
  return read;
}

bool CMovieJob::WriteFrame(int32_t failCode) {
  if (WriteAviVideoFrame(m_Output.get(), &m_Frame, m_Picture, m_Rectangle, &m_ByteTotal, m_Params.CameraName,
                         m_Params.Time, m_Params.DewarperObject, m_Overlay) != avi::kAviErrOk) {
    Fail(failCode);
    return false;
  }
  return true;
}

bool CMovieJob::CreateVideoStream(int32_t failCode) {
  if (WriteAviVideoFrame(m_Output.get(), nullptr, m_Picture, m_Rectangle, &m_ByteTotal, false, false, nullptr, m_Overlay) !=
      avi::kAviErrOk) {
    Fail(failCode);
    return false;
  }
  return true;
}

// True only when a new file is open and its video stream exists. False means either that no split
// was due or that one failed, so m_Failed has to be checked as well.
bool CMovieJob::SplitIfDue(const avi::SWaveFormat* sound) {
  if (m_ByteTotal <= m_Params.SplitThreshold) return false;
  const uint32_t closed = CloseAviOutput(m_Output);
  if (closed != avi::kAviErrOk) {
    Fail(kExportOutputError);
    return false;
  }
  m_OutputPath = MakeNumberedOutputName(m_Params.OutputPath, m_SplitCounter);
  // The caller cleared the way after asking; a file there now is someone else's.
  if (os::GetFileAttributes(m_OutputPath) != os::kInvalidFileAttributes) {
    os::SetLastError(os::kErrorFileExists);
    Fail(kExportOutputError);
    return false;
  }
  m_Output = OpenAviOutput(m_OutputPath, m_Rate, sound);
  // The threshold applies to each file, so counting starts again.
  m_ByteTotal = 0;
  if (!m_Output) {
    Fail(kExportOutputError);
    return false;
  }
  m_Params.WrittenFiles.push_back(m_OutputPath);
  // The new file's video stream takes the pictures' size before anything else is written.
  return CreateVideoStream(kExportOutputError);
}

void CMovieJob::ResetPlacement(int previousType) {
  m_Acc = 0;
  // The picture just placed takes up one position.
  m_Rep = 1;
  m_Dropping = false;
  m_PreviousType = previousType;
}

// Frames that depend on earlier ones are left out after a break in the stream, up to the next
// frame a decoder can use.
bool CMovieJob::KeepAfterGap(int current) {
  // This is the type of the last frame read, whether it was kept or not. After a dropped predicted
  // frame, the next one therefore passes the first test, and only m_Dropping still holds it back
  // until another type arrives.
  const int previous = m_PreviousType;
  if (current == kCodecMpeg4Predicted && previous != kCodecMpeg4Intra && previous != kCodecMpeg4Predicted) {
    m_Dropping = true;
    return false;
  }
  if (m_Dropping && previous == kCodecMpeg4Predicted) {
    if (current == kCodecMpeg4Predicted) return false;
    m_Dropping = false;
    return true;
  }
  if (current == kCodecH264Predicted && previous != kCodecH264Idr && previous != kCodecH264Intra &&
      previous != kCodecH264Predicted) {
    m_Dropping = true;
    return false;
  }
  if (m_Dropping) {
    if (previous == kCodecH264Predicted && current != kCodecH264Predicted) {
      m_Dropping = false;
      return true;
    }
    return false;
  }
  return true;
}

// Needs k of at least 1, as it measures from the frame before. On Again and AgainQuiet, frame k
// has not been read and the call must be repeated with the same k; on Next it is dealt with.
EPlaced CMovieJob::Place(uint32_t k, bool dropping, bool shortPauses, int32_t failCode) {
  const double period = m_Rate.Period();
  const uint64_t now = m_Times[k];
  const uint64_t before = m_Times[k - 1];
  // The signed conversion makes a time that steps backward a negative gap instead of a huge one.
  const int32_t gap = static_cast<int32_t>(static_cast<int64_t>(now - before) / 10000);
  if (m_FirstVersion == 1) {
    if (ReadFrame() && WriteFrame(failCode)) {
      // Version 1 recordings get one position per frame without waiting; the difference is only
      // carried along.
      m_Acc = m_Acc + m_Rep * period - gap;
      m_Rep = 1;
    }
    m_PreviousType = m_Frame.Info.FrameType;
    return EPlaced::Next;
  }
  const double t = m_Rep * period + m_Acc;
  // A frame is due once the positions since the last picture come within half a period of its gap.
  // With period 40 and gap 120, 40 and 80 do not exceed 100 but 120 does, so two empty positions
  // precede it. With gaps of 50 the first frame leaves m_Acc at -10, and the second gets one empty
  // position to catch up.
  if (t > gap - period / 2) {
    if (!ReadFrame()) return EPlaced::Next;
    const int current = m_Frame.Info.FrameType;
    if (!dropping || KeepAfterGap(current)) {
      if (WriteFrame(failCode)) {
        m_Acc = t - gap;
        m_Rep = 1;
      }
    } else {
      EmptyPosition();
      ++m_Rep;
    }
    m_PreviousType = current;
    return EPlaced::Next;
  }
  // A pause: wait on empty positions, or cut one that spans more than 2^32 ticks short.
  const uint32_t highNow = static_cast<uint32_t>(now >> 32);
  const uint32_t highBefore = static_cast<uint32_t>(before >> 32);
  // A difference of one is not enough, as two times a single tick apart can lie on either side of
  // a 2^32 boundary.
  const bool huge = highNow != highBefore && highNow - highBefore > 1;
  if (!shortPauses || !huge) {
    EmptyPosition();
    ++m_Rep;
    return EPlaced::Again;
  }
  const int32_t n = m_Output->FrameCounter;
  // After a cut pause the next picture is written only when the counter is 0 or leaves 2 or 4 on
  // division by five. m_Rep is not raised for the positions added here.
  if (n != 0 && (n % 5 == 0 || n % 5 == 1 || n % 5 == 3)) {
    EmptyPosition();
    return EPlaced::AgainQuiet;
  }
  // The gap is not charged to m_Acc; otherwise the following frames would wait for the time that
  // was cut out.
  if (ReadFrame() && WriteFrame(failCode)) m_Rep = 1;
  m_PreviousType = m_Frame.Info.FrameType;
  return EPlaced::Next;
}

void CMovieJob::SetProgress(uint32_t done, uint32_t total) {
  // Truncated to whole percent, so 1 of 3 is 33. A total of zero leaves the progress unchanged.
  if (total > 0) m_Params.Progress = static_cast<int32_t>(static_cast<float>(done) / static_cast<float>(total) * 100);
}

void CMovieJob::Abandon() {
  if (m_Output) CloseAviOutput(m_Output);
  ReleasePictureDecoder(m_Picture.Codec);
  m_Series.Reset();
}

SAviConvertResult CMovieJob::Finish() {
  ReleasePictureDecoder(m_Picture.Codec);
  // A file that could not be completed (a full disk) must not pass for finished.
  if (m_Output && CloseAviOutput(m_Output) != avi::kAviErrOk && !m_Failed) Fail(kExportOutputError);
  m_Series.Reset();
  if (m_Picture.MaskFailures > 0) {
    std::fprintf(stderr, "%u privacy mask(s) could not be drawn; the first: %s\n", m_Picture.MaskFailures,
                 m_Picture.FirstMaskFailure.c_str());
  }
  // A failure outranks a stop, and a stop outranks completion.
  if (m_Failed) return m_Failure;
  if (m_Params.Continue.load() == 0) return {m_Failure.Detail, kExportStopped};
  return {0, kExportDone};
}
