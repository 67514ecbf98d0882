#pragma once
// One export: its argument record, its result, the series of numbered recording files it
// reads, the names of split output files and the camera name taken from a file name.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/app/export/Dewarper.h"

namespace os {
class CFile;
}

// Result codes of an export.
enum : int32_t {
  kExportDone = 1,
  kExportStopped = 4,
  kExportInputError = 7,     // an input cannot be opened or read
  kExportOutputError = 8,    // an output file cannot be created
  kExportLeadSilence = 101,  // silence for pictures before the sound
  kExportLeadPicture = 102,
  kExportMarginSilence = 103,
  kExportSplitSilence = 104,
  kExportSound = 105,
  kExportPicture = 106,
  kExportClosingSound = 107,
  kExportTailPicture = 108,
  kExportFirstPictureWithSound = 109,
  kExportFirstPicture = 110,
  kExportLaterPicture = 111,
  kExportUnsupportedSound = 112,
};

// {detail: the os last error when the failure was detected, 0 when none; code}.
struct SAviConvertResult {
  int32_t Detail = 0;
  int32_t Code = 0;
};

struct SAviConvertParams {
  std::string MoviePath;  // the first ".cam" file of the stretch
  std::string AudioPath;  // the first ".aud" file
  std::string OutputPath;
  int32_t MovieFileCount = 0;  // 0: no movie
  int32_t AudioFileCount = 0;  // 0: no audio
  // The files of the stretch, when the caller names them: they are read in this order
  // instead of the numbered files that follow the first path (an index range passes over
  // files that did not load). The counts must match.
  std::vector<std::string> MovieFiles;
  std::vector<std::string> AudioFiles;
  // Written by the engine (percent) and read by the caller's thread; the caller sets the
  // continue flag to 0 to stop the export. Either side may see the other's change one unit
  // of work late.
  std::atomic<int32_t> Progress{0};
  std::atomic<int32_t> Continue{1};
  int32_t Rotation = 0;  // 180 turns the pictures, else 0
  bool CameraName = true;
  bool Time = true;
  Dewarper* DewarperObject = nullptr;
  RECT Output;  // {0, 0, width, height}
  // Cut copies of recording files made for this export (the first and last file of an
  // index range). A file of the series whose name matches one is read from the copy; nothing
  // else is ever taken from the temporary folder.
  std::vector<std::string> RangeCopies;
  // The password of locked recordings, when the user gave one; without it a locked file
  // cannot be read.
  std::optional<std::string> Password;
  // An AVI output past this many bytes continues in a new numbered file.
  uint64_t SplitThreshold = 0x28A00000;  // 650 MiB
  // Out: every output file the export created, in order (also after a failure or a stop),
  // so that the caller deletes what the export wrote and nothing else.
  std::vector<std::string> WrittenFiles;
};

// Runs one export on the calling thread and returns when the output is complete, has failed
// or was stopped: an AVI without sound when no audio file is given, a WAV file when no movie
// file is given, else an AVI with sound (movie only when the two have no time in common).
SAviConvertResult ConvertToAvi(SAviConvertParams& params);

// The three conversions behind it.
SAviConvertResult ConvertMovieToAvi(SAviConvertParams& params);
SAviConvertResult ConvertMovieWithAudioToAvi(SAviConvertParams& params);
SAviConvertResult ConvertAudioToWav(SAviConvertParams& params);

// The path of file `number` (1 = the first) of the series that `firstPath` opens: the
// six-digit serial before the four-character extension counted on. Empty when the first
// name carries no serial or the number passes 999999.
std::string MakeSeriesFileName(const std::string& firstPath, int number, bool movie);

// Increments the counter and names the next split output file: "clip.avi" gives
// "clip_01.avi", "clip_02.avi" and so on.
std::string MakeNumberedOutputName(const std::string& outputPath, int& counter);

// The file a sound-only export writes for that output path: a name ending in "avi" ends in
// "wav" instead; any other name is kept.
std::string WavOutputName(const std::string& outputPath);

// The file a recording is read from: the cut copy of the same file name when the export made
// one, else the path itself.
std::string PreferredRecordingPath(const std::string& path, const std::vector<std::string>& rangeCopies);
// Opens a recording file for reading, from the file PreferredRecordingPath names. False with
// the os last error.
bool OpenPreferringTempCopy(const std::string& path, const std::vector<std::string>& rangeCopies, os::CFile& file);

// The camera-name part of a recording file name ("Gate 241225 081530 M 000001.cam" gives
// "Gate"; underscores as separators alike), " Unknown Camera " for other names.
std::string GetCameraNameFromFileName(const std::string& firstMoviePath);

// The paths of the series of `count` numbered files that `firstPath` opens: the first path
// itself for a series of one; an empty entry for a file that has no name.
std::vector<std::string> NumberedSeriesFiles(const std::string& firstPath, int count, bool movie);
// The movie or audio files of an export: those the caller named, else the numbered series.
std::vector<std::string> MovieSeriesFiles(const SAviConvertParams& params);
std::vector<std::string> AudioSeriesFiles(const SAviConvertParams& params);

// Milliseconds of sound in `values` 16-bit values of 48 kHz stereo.
inline double SoundValuesDurationMs(int32_t values) { return values * 1000.0 / 96000; }

// The file-name part of a path ("/" and "\" both separate).
std::string FileNamePart(const std::string& path);
