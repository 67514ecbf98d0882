#pragma once
// The export command of the main dialog (button 1066): checks what is playing, asks for the
// picture size, overlays and output file, runs the export in the wait dialog and reports its
// result. In index mode the first and last movie files are first cut to the range.
//
// The main dialog hands over what it knows of its engines; the command takes nothing from the
// engines or controls itself. Runs on the user-interface thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QSize>

#include "core/runtime/ObvCoreTime.h"

class Dewarper;
class QWidget;
struct SAviConvertParams;

// The picture part of both modes.
struct SShownPicture {
  QSize CurrentSize;  // as the picture is shown
  QSize OwnSize;      // as it was recorded
  bool ReverseImage = false;  // shown turned by 180 degrees
  Dewarper* DewarperObject = nullptr;
};

// Select-file mode: the engine's movie and audio file.
struct SSelectFileExport {
  int EngineState = 0;
  bool Locked = false;  // a password-locked recording
  // The password that opened it, when the user gave one: it then exports like any other.
  std::optional<std::string> Password;
  std::string MoviePath;  // empty without a movie file
  std::string AudioPath;  // empty without an audio file
  bool MovieListSelected = false;
  bool AudioListSelected = false;
  // The codec byte of the movie file's current frame, and of the audio file's (0 or less
  // when none can be read yet).
  std::function<int()> ReadMovieCodec;
  std::function<int()> ReadAudioCodec;
  // Stops the engine before a check is tried again.
  std::function<void()> StopEngine;
  SShownPicture Picture;
};

// One file of an index entry.
struct SIndexRangeFile {
  std::string Path;
  bool Loaded = false;  // only loaded files take part
  SObvCoreTime Begin;
  SObvCoreTime End;
};

// Index mode: the active entry's files and the engine's time range.
struct SIndexRangeExport {
  int EngineState = 0;
  bool Locked = false;
  std::optional<std::string> Password;  // as in select-file mode
  std::vector<SIndexRangeFile> MovieFiles;  // empty without an active entry
  std::vector<SIndexRangeFile> AudioFiles;
  // The codec byte of audio file k (0 or less when it cannot be read).
  std::function<int(size_t k)> ReadAudioCodec;
  SObvCoreTime BeginTime;
  SObvCoreTime EndTime;
  SShownPicture Picture;
};

class CExportCommand {
 public:
  // The save folder is the main dialog's: the initial folder of the output, replaced by the
  // output's folder after an export.
  CExportCommand(QWidget* mainDialog, std::string* saveFolder);

  // Button 1066 in each mode: refused for a locked recording without its password, run only
  // while stopped (7) or paused (8).
  void OnBnClickedAviConvert(const SSelectFileExport& source);
  void OnBnClickedAviConvert(const SIndexRangeExport& source);

  void AviConvert(const SSelectFileExport& source);
  void ConvertIndexRange(const SIndexRangeExport& source);

  // The result of the last export run (code -1 when none ran) and the files it wrote.
  int LastResultCode() const { return m_ResultCode; }
  int LastResultDetail() const { return m_ResultDetail; }
  const std::vector<std::string>& LastWrittenFiles() const { return m_WrittenFiles; }

  // Where the range copies go: "TEMP", else "TMP", else the system's temporary folder.
  static std::string TempFolder();

 private:
  // The export dialog; false when the user cancelled.
  bool AskSettings(const SShownPicture& picture, const std::string& fileName, SAviConvertParams& params);
  // Clears the way for the output: refuses an input, asks before replacing a file.
  bool PrepareOutput(const SAviConvertParams& params);
  void RunExport(const SAviConvertParams& params);
  void ReportResult();
  void Message(const std::string& text, const std::string& caption);

  QWidget* m_MainDialog;
  std::string* m_SaveFolder;
  std::string m_ReplaceConfirmed;
  int m_ResultCode = -1;
  int m_ResultDetail = 0;
  std::vector<std::string> m_WrittenFiles;
};
