#pragma once
// Inside the export: what the two movie conversions share. The series of movie files with
// its frame times, the AVI output with its splits, and the placement of recorded frames on the
// output's positions, as many a second as the recording has pictures: each frame goes to the
// position nearest its recording time, and where the recording pauses the positions stay
// empty, so players repeat the picture before.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/app/export/AviOutput.h"
#include "player/app/export/ExportJob.h"
#include "player/app/export/ExportReader.h"
#include "player/app/export/OverlayText.h"

// The picture rate of a recording from its frame times (100-ns units): that of its usual
// interval, taken over the intervals near the median so that pauses do not count; a whole
// number of pictures a second when it is within 0.2 % of one, else to a thousandth. One
// picture a second when there is no interval.
SPictureRate PictureRateOf(const std::vector<uint64_t>& times);

// What the placement of one frame did.
enum class EPlaced {
  Next,        // the frame was read (written, or dropped for an empty position)
  Again,       // an empty position: the frame waits for a later one
  AgainQuiet,  // an empty position inside a pause cut short; no progress
};

class CMovieJob {
 public:
  explicit CMovieJob(SAviConvertParams& params);
  ~CMovieJob();
  CMovieJob(const CMovieJob&) = delete;
  CMovieJob& operator=(const CMovieJob&) = delete;

  // Counts the frames of the series (telling each further file on standard output), takes
  // the camera name, loads the frame times and chooses the picture rate from them. False
  // with code 7 recorded.
  bool Prepare();
  // False with code 8 recorded.
  bool OpenOutput(const avi::SWaveFormat* sound);
  // Reads every frame once for the largest picture and chooses the output rectangle: pictures
  // 704 wide with 240 or 288 lines become 704 × 480 or 576, other sizes take the caller's.
  bool PreScan();

  // The video stream for the output rectangle before any picture; false with `failCode` recorded.
  bool CreateVideoStream(int32_t failCode);
  // The next frame of the series into Frame(); false with code 7 recorded.
  bool ReadFrame();
  // Reads up to the first frame a decoder can start from (or the end): the frames read.
  uint32_t ReadFirstPicture();
  // Writes Frame() at the next position; false with `failCode` recorded.
  bool WriteFrame(int32_t failCode);
  // Before a picture: continues in a new numbered file when the output has grown past the
  // threshold. True when it did; on failure code 8 is recorded.
  bool SplitIfDue(const avi::SWaveFormat* sound);

  // Places frame k (k >= 1) of the series. `dropping` applies the rules for frames a decoder
  // cannot use after a gap; `shortPauses` cuts pauses that span over 2^32 ticks to two empty
  // positions. Files of version 1 write every frame as it comes.
  EPlaced Place(uint32_t k, bool dropping, bool shortPauses, int32_t failCode);
  void EmptyPosition() { ++m_Output->FrameCounter; }
  void ResetPlacement(int previousType);

  // Records a failure: {the os last error now, code}.
  void Fail(int32_t code);
  void FailWith(uint32_t detail, int32_t code);
  bool HasFailed() const { return m_Failed; }
  bool ShouldGoOn() const { return !m_Failed && m_Params.Continue.load() != 0; }
  void SetProgress(uint32_t done, uint32_t total);
  // Releases the decoder, closes the output (a close that fails is a failure: code 8) and
  // gives the result: done, the failure recorded, or stopped.
  SAviConvertResult Finish();
  // Closes and forgets the output, for a conversion that hands over to another.
  void Abandon();

  SAviConvertParams& Params() { return m_Params; }
  CSeriesReader& Series() { return m_Series; }
  const SMovieFrame& Frame() const { return m_Frame; }
  const std::vector<uint64_t>& Times() const { return m_Times; }
  const SPictureRate& Rate() const { return m_Rate; }
  uint32_t Total() const { return m_Total; }
  SAviOutput* Output() { return m_Output.get(); }
  uint64_t& ByteTotal() { return m_ByteTotal; }
  SExportPicture& Picture() { return m_Picture; }

 private:
  bool KeepAfterGap(int current);

  SAviConvertParams& m_Params;
  const std::vector<std::string> m_Files;
  CSeriesReader m_Series;
  std::vector<uint64_t> m_Times;
  uint32_t m_Total = 0;
  SPictureRate m_Rate;
  uint16_t m_FirstVersion = 2;
  std::unique_ptr<SAviOutput> m_Output;
  std::string m_OutputPath;
  int m_SplitCounter = 0;
  uint64_t m_ByteTotal = 0;
  RECT m_Rectangle;
  SExportPicture m_Picture;
  COverlayText m_Overlay;
  SMovieFrame m_Frame;

  double m_Acc = 0;
  uint32_t m_Rep = 1;
  bool m_Dropping = false;
  int m_PreviousType = 0;

  bool m_Failed = false;
  SAviConvertResult m_Failure;
};

// The frames of the audio series (telling each further file on standard output); false, the
// failure reported, when a file cannot be read.
bool CountAudioSeriesFrames(const SAviConvertParams& params, uint32_t& total);

// Prints the reader's text for a file that cannot be read, with the os text of the error.
void ReportReadFailure(const char* what, const std::string& error);
