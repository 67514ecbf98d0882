/*
 * Takes an export from the button to the final message. Both modes gather their inputs into one
 * SAviConvertParams, then share the same steps: AskSettings fills in the output, PrepareOutput
 * clears the way for it, RunExport blocks until the wait dialog is done, and ReportResult turns
 * the stored code into a message. Index mode first cuts the files at the ends of the range into
 * temporary copies, which have to last until the export is over. A step that fails or is cancelled
 * ends the command before anything later runs.
 */
#include "player/app/ExportCommand.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <QFileInfo>

#include "platform/os/FileSystem.h"
#include "platform/os/SpecialFolders.h"
#include "platform/ui/CommonDialogs.h"
#include "player/app/CamRangeCopy.h"
#include "player/app/ExportStrings.h"
#include "player/app/ObvFilePlayerApp.h"
#include "player/app/ObvFilePlayerExport.h"
#include "player/app/ObvFilePlayerWaitConvert.h"
#include "player/app/export/ExportJob.h"
#include "player/engine/PlayerState.h"

namespace {

constexpr int kCheckAttempts = 10;
constexpr auto kCheckPause = std::chrono::milliseconds(100);

void Trace(const std::string& text) {
  if (CObvFilePlayerApp* app = CObvFilePlayerApp::Get()) app->m_Log.Write(text.c_str(), 4);
}

// Readers give 0 or less when no codec can be read yet, so that falls outside the range and counts
// as unsupported.
bool IsMovieCodec(int codec) { return codec >= 1 && codec <= 7; }
bool IsAudioCodec(int codec) { return codec == 1 || codec == 2 || codec == 4; }

// The folder part of a path, up to and including its last separator.
std::string FolderOf(const std::string& path) {
  const size_t last = path.find_last_of("/\\");
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

// The same file on disk (through links and "..").
bool SameFile(const std::string& a, const std::string& b) {
  // canonicalFilePath is empty for a file that does not exist, so two missing files do not pass
  // for the same one.
  const QString left = QFileInfo(QString::fromStdString(a)).canonicalFilePath();
  return !left.isEmpty() && left == QFileInfo(QString::fromStdString(b)).canonicalFilePath();
}

// Continuation files looked for beside an AVI output: far more than any export writes.
constexpr int kMaxContinuationFiles = 999;

std::string ReplaceQuestion(const std::vector<std::string>& files) {
  if (files.size() == 1) return files.front() + " already exists.\nDo you want to replace it?";
  // Keeps the message box small: of 7 files the first 5 are named, followed by "(2 more)".
  constexpr size_t kNamed = 5;
  std::string text;
  for (size_t k = 0; k < files.size() && k < kNamed; ++k) text += files[k] + "\n";
  if (files.size() > kNamed) text += "(" + std::to_string(files.size() - kNamed) + " more)\n";
  return text + "already exist.\nDo you want to replace them?";
}

}  // namespace

CExportCommand::CExportCommand(QWidget* mainDialog, std::string* saveFolder)
    : m_MainDialog(mainDialog), m_SaveFolder(saveFolder) {}

std::string CExportCommand::TempFolder() {
  for (const char* name : {"TEMP", "TMP"}) {
    // A variable that is set but empty counts as unset. If the system has no folder to offer
    // either, the result is empty and ConvertIndexRange reports it.
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  std::string folder;
  return os::GetSpecialFolder(os::ESpecialFolder::Temp, &folder) ? folder : std::string();
}

void CExportCommand::Message(const std::string& text, const std::string& caption) {
  Trace(text + "\n");
  ui::MessageBox(m_MainDialog, text, caption, ui::MB_OK | ui::MB_ICONERROR);
}

void CExportCommand::OnBnClickedAviConvert(const SSelectFileExport& source) {
  // Password is an optional, so an empty password that was given still counts as given.
  if (source.Locked && !source.Password) {
    Message(LoadExportString(2045), LoadExportString(2004));
    return;
  }
  // In any other engine state the click is ignored without a message.
  if (source.EngineState == STOPED || source.EngineState == PAUSED) AviConvert(source);
}

// Holds the same two conditions as the select-file overload; a change to one belongs in both.
void CExportCommand::OnBnClickedAviConvert(const SIndexRangeExport& source) {
  if (source.Locked && !source.Password) {
    Message(LoadExportString(2045), LoadExportString(2004));
    return;
  }
  if (source.EngineState == STOPED || source.EngineState == PAUSED) ConvertIndexRange(source);
}

void CExportCommand::AviConvert(const SSelectFileExport& source) {
  SAviConvertParams params;
  params.Password = source.Password;
  // The engine may not have a frame ready yet: stop it and look again.
  const auto check = [&](const std::function<int()>& read, bool (*supported)(int)) {
    // Up to 10 tries with 100 ms after each failed one, so an unsupported file holds the user
    // interface for about a second before the message. A missing reader fails every try in the
    // same way.
    for (int attempt = 0; attempt < kCheckAttempts; ++attempt) {
      if (read && supported(read())) return true;
      if (source.StopEngine) source.StopEngine();
      std::this_thread::sleep_for(kCheckPause);
    }
    return false;
  };
  if (!source.MoviePath.empty()) {
    if (!check(source.ReadMovieCodec, IsMovieCodec)) {
      Message(LoadExportString(2040), LoadExportString(2004));
      return;
    }
    params.MoviePath = source.MoviePath;
    params.MovieFileCount = 1;
  }
  if (!source.AudioPath.empty()) {
    if (!check(source.ReadAudioCodec, IsAudioCodec)) {
      Message(LoadExportString(2041), LoadExportString(2004));
      return;
    }
    params.AudioPath = source.AudioPath;
    params.AudioFileCount = 1;
  }

  // Sound alone is chosen only when the audio list is selected and the movie list is not; with
  // neither selected the output is an AVI.
  const bool avi = source.MovieListSelected || !source.AudioListSelected;
  const std::string type = LoadExportString(avi ? 2024 : 2027);
  const std::string name = FileNamePart(avi ? source.MoviePath : source.AudioPath);
  // The dot is kept and the type appended: "Gate.cam" becomes "Gate.avi".
  const size_t dot = name.rfind('.');
  const std::string fileName = (dot == std::string::npos ? std::string() : name.substr(0, dot + 1)) + type;
  if (!AskSettings(source.Picture, fileName, params) || !PrepareOutput(params)) return;
  RunExport(params);
  *m_SaveFolder = FolderOf(params.OutputPath);
  ReportResult();
}

void CExportCommand::ConvertIndexRange(const SIndexRangeExport& source) {
  if (source.MovieFiles.empty()) return;
  std::string name = FileNamePart(source.MovieFiles.front().Path);
  // The part before the last space becomes the name offered: "Gate 0003.cam" gives "Gate.avi".
  const size_t space = name.rfind(' ');
  name = space == std::string::npos ? std::string() : name.substr(0, space);
  SAviConvertParams params;
  if (!AskSettings(source.Picture, name + "." + LoadExportString(2024), params)) return;
  params.Password = source.Password;

  const auto report = [this](const std::string& text) { Message(text, LoadExportString(2023)); };
  CCamRangeCopy copies(source.BeginTime.ToMilliseconds(), source.EndTime.ToMilliseconds(), report, source.Password);
  const std::string temp = TempFolder();
  if (temp.empty() || !copies.CreateFolder(temp)) {
    report("Get TEMP folder path error.");
    return;
  }
  for (const SIndexRangeFile& file : source.MovieFiles) {
    // Loaded is the only filter: a loaded file is taken without a test that it overlaps the range,
    // so the caller has to mark the right ones.
    if (!file.Loaded) continue;
    uint8_t type = 0;
    // Each file is checked before it is cut, and one unsupported file ends the whole export, not
    // just its own part.
    if (CCamRangeCopy::GetMovieFileType(file.Path, &type, report, source.Password) != 1) return;
    if (!IsMovieCodec(type)) {
      Message(LoadExportString(2040), LoadExportString(2004));
      return;
    }
    // The list holds the recordings' own paths, also for the files that are cut; the copies travel
    // beside it in RangeCopies.
    params.MovieFiles.push_back(file.Path);
    // Both ends count as inside. A range from 10:05 to 10:50 over files of 10:00 to 10:30 and
    // 10:30 to 11:00 cuts the start of the first and the end of the second; a range within one
    // file puts that file through both cuts, start first.
    const auto within = [&](const SObvCoreTime& time) { return file.Begin.IsNotAfter(time) && time.IsNotAfter(file.End); };
    if (within(source.BeginTime) && !copies.MakeStartCopy(file.Path, type)) return;
    if (within(source.EndTime)) {
      const int made = copies.MakeEndCopy(file.Path, type);
      if (made < 0) return;
      // The range ends before the file's first frame: it adds nothing.
      if (made == 0) params.MovieFiles.pop_back();
    }
  }
  // Reached when no file was loaded, or when the only one was taken out again for holding nothing
  // before the range's end.
  if (params.MovieFiles.empty()) {
    report("The range holds no pictures to export.");
    return;
  }
  params.MoviePath = params.MovieFiles.front();
  params.MovieFileCount = static_cast<int32_t>(params.MovieFiles.size());
  params.RangeCopies = copies.Copies();

  for (size_t k = 0; k < source.AudioFiles.size(); ++k) {
    const SIndexRangeFile& file = source.AudioFiles[k];
    if (!file.Loaded) continue;
    if (params.AudioFiles.empty()) params.AudioPath = file.Path;
    params.AudioFiles.push_back(file.Path);
    // The reader takes the index in source.AudioFiles, which differs from the place in
    // params.AudioFiles once an unloaded file has been skipped.
    if (!source.ReadAudioCodec || !IsAudioCodec(source.ReadAudioCodec(k))) break;
  }
  params.AudioFileCount = static_cast<int32_t>(params.AudioFiles.size());
  params.Rotation = source.Picture.ReverseImage ? 180 : 0;

  if (!PrepareOutput(params)) return;
  RunExport(params);
  ReportResult();
  // The copies are among the export's inputs, so they may go only after RunExport has returned.
  copies.DeleteTempCopies();
  *m_SaveFolder = FolderOf(params.OutputPath);
}

bool CExportCommand::AskSettings(const SShownPicture& picture, const std::string& fileName, SAviConvertParams& params) {
  CObvFilePlayerExport dialog(m_MainDialog);
  dialog.SetSizes(picture.CurrentSize, picture.OwnSize, *m_SaveFolder, fileName);
  // On cancel neither params nor the remembered replacement changes, and the callers stop.
  if (dialog.DoModal() != ui::IDOK) return false;
  SExportSettings settings;
  dialog.GetResult(&settings);
  // The file the user agreed to replace inside the dialog; PrepareOutput uses it to avoid asking
  // the same question twice.
  m_ReplaceConfirmed = dialog.ReplaceConfirmed();
  params.OutputPath = settings.OutputPath;
  params.Rotation = picture.ReverseImage ? 180 : 0;
  params.DewarperObject = picture.DewarperObject;
  params.Output = RECT{0, 0, settings.Width, settings.Height};
  params.CameraName = settings.CameraName;
  params.Time = settings.Time;
  return true;
}

// Works in a fixed order: collect the files in the way, refuse if one is an input, ask, and only
// then delete. Deleting any earlier could destroy a recording or a file the user wants to keep.
bool CExportCommand::PrepareOutput(const SAviConvertParams& params) {
  // A sound-only export writes a WAV file beside the name given.
  const bool wave = params.MovieFileCount == 0 && params.AudioFileCount > 0;
  const std::string output = wave ? WavOutputName(params.OutputPath) : params.OutputPath;
  // What the export may write: the output and, for a long AVI, its continuation files. Those
  // of an earlier export would pass for parts of this one, so they go too (once agreed).
  std::vector<std::string> existing;
  if (os::GetFileAttributes(output) != os::kInvalidFileAttributes) existing.push_back(output);
  if (!wave) {
    int counter = 0;
    while (counter < kMaxContinuationFiles) {
      const std::string continuation = MakeNumberedOutputName(output, counter);
      if (os::GetFileAttributes(continuation) != os::kInvalidFileAttributes) existing.push_back(continuation);
    }
  }
  std::vector<std::string> inputs = MovieSeriesFiles(params);
  for (const std::string& file : AudioSeriesFiles(params)) inputs.push_back(file);
  for (const std::string& input : inputs) {
    for (const std::string& file : existing) {
      // Compared by real path, so an output that reaches a recording through a link or ".." is
      // refused as well.
      if (SameFile(file, input)) {
        Message("The output file is one of the recordings to export:\n" + file, LoadExportString(2023));
        return false;
      }
    }
  }
  if (existing.empty()) return true;
  // The dialog's consent covers one file only. If a continuation file exists too, or the WAV name
  // is not the file agreed to, the question is asked again for everything found.
  const bool confirmed = existing.size() == 1 && existing.front() == output && SameFile(output, m_ReplaceConfirmed);
  if (!confirmed && ui::MessageBox(m_MainDialog, ReplaceQuestion(existing), LoadExportString(2023),
                                   ui::MB_YESNO | ui::MB_ICONWARNING) != ui::IDYES) {
    return false;
  }
  for (const std::string& file : existing) os::DeleteFile(file);
  return true;
}

// Fills the three result members that ReportResult and the public getters read. A cancelled dialog
// or refused output never gets here, so the results of the previous run then remain.
void CExportCommand::RunExport(const SAviConvertParams& params) {
  CObvFilePlayerWaitConvert wait(m_MainDialog);
  wait.SetParams(params);
  wait.DoModal();
  m_ResultCode = wait.GetResultCode();
  m_ResultDetail = wait.GetResultDetail();
  m_WrittenFiles = wait.WaitForWorker();
}

void CExportCommand::ReportResult() {
  CStdStr text;
  if (m_ResultCode == kExportDone) {
    Trace("[AviConvert] Done.\n");
  } else if (m_ResultCode == kExportStopped) {
    Trace("[AviConvert] Cancel.\n");
  } else if (m_ResultCode == kExportInputError) {
    // An input error shows its detail number and an output error the result code itself, both
    // through string 2035; a detail of 5 appears as "(Error:000005)".
    text.Format(LoadExportString(2035).c_str(), m_ResultDetail);
  } else if (m_ResultCode == kExportOutputError) {
    text.Format(LoadExportString(2035).c_str(), m_ResultCode);
  } else if (m_ResultCode >= kExportLeadSilence && m_ResultCode <= kExportUnsupportedSound) {
    text.Format(LoadExportString(2037).c_str(), m_ResultCode);
  }
  // Done, stopped and codes not listed above leave the text empty, so the user sees no message.
  if (!text.empty()) Message(text, LoadExportString(2023));
}
