/*
 * Connects the select-file playback core to the main dialog: it passes the core's callbacks on,
 * answers queries about the current movie or audio file, and describes the last shown frame for
 * export and saving. UpdateImage writes that description and hands the pixels to the dialog under
 * m_ShownLock; GetCurrentFrame joins the two again under the same lock. m_ShownMovie records which
 * movie the description belongs to and is only compared, so a frame of a replaced file is not
 * taken for the current one.
 */
#include "player/app/SelectFileEngine.h"

#include <cstdlib>

#include "core/api/ObvCoreApiDecoderAudio.h"
#include "core/api/ObvCoreApiMovieFile.h"
#include "core/api/ObvCoreDecompressInfo.h"
#include "player/app/ExportCommand.h"
#include "player/app/FrameSaver.h"
#include "player/app/ObvFilePlayerMain.h"
#include "player/engine/QlvAudioFile.h"
#include "player/engine/QlvMovieFile.h"

CSelectFileEngine::CSelectFileEngine(CObvCommonLog* log) : m_Core(this, log), m_Shown(std::make_unique<SSavedFrame>()) {}

// The core is ended while the members its callbacks use, such as m_Shown and m_Dialog, still
// exist.
CSelectFileEngine::~CSelectFileEngine() { m_Core.Uninitialize(); }

bool CSelectFileEngine::IsMovieReachedEnd() {
  CQlvMovieFile* movie = m_Core.GetMovieFile();
  return movie != nullptr && CObvCoreApiMovieFile::IsReachedEnd(*movie) == 1;
}

bool CSelectFileEngine::IsMovieReachedBegin() {
  CQlvMovieFile* movie = m_Core.GetMovieFile();
  return movie != nullptr && CObvCoreApiMovieFile::IsReachedBegin(*movie) == 1;
}

// A movie file takes precedence over an audio file. Codec 8 is reported for audio and for a movie
// without decompress information; with neither file the properties stay untouched.
bool CSelectFileEngine::GetCurrentFileProperties(SCurrentFileProperties* properties) {
  if (CQlvMovieFile* movie = m_Core.GetMovieFile()) {
    properties->path = movie->path;
    properties->begin = movie->GetBeginTime();
    properties->end = movie->GetEndTime();
    const SObvCoreDecompressInfo* frame = movie->GetDecompressInfo();
    properties->codec = frame != nullptr ? frame->Codec : 8;
    properties->movie = true;
    return true;
  }
  if (CQlvAudioFile* audio = m_Core.GetAudioFile()) {
    properties->path = audio->path;
    properties->begin = audio->GetBeginTime();
    properties->end = audio->GetEndTime();
    properties->codec = 8;
    properties->movie = false;
    return true;
  }
  return false;
}

void CSelectFileEngine::ChangePlayState(int oldState, int newState) { m_Dialog->ChangePlayState(oldState, newState); }

void CSelectFileEngine::UpdateImage(SObvCoreDecompressInfo* picture) {
  // Pictures other than 24-bit are dropped whole, so the earlier frame and its description stay
  // together.
  if (picture == nullptr || picture->BitmapBits == nullptr || picture->Header.biBitCount != 24) return;
  CQlvMovieFile* movie = m_Core.GetMovieFile();
  // Asked here, on the engine's thread, where the movie file's state is its own.
  const bool turned = movie != nullptr && movie->IsTurned();
  const bool masked = movie != nullptr && movie->HasMasks();
  // The rows are copied once, into the picture control; the description of the picture and
  // the rows change together under the lock.
  std::lock_guard<std::mutex> lock(m_ShownLock);
  KeepShownFrame(*picture, movie, turned, masked);
  // Runs with m_ShownLock held, which is not recursive: the dialog must not call GetCurrentFrame
  // or the movie codec reader from within this call.
  m_Dialog->UpdateImage(picture->Header, picture->BitmapBits);
}

// The caller holds m_ShownLock. When the description cannot be kept, m_ShownMovie becomes null and
// GetCurrentFrame returns false, though the dialog still receives the pixels.
void CSelectFileEngine::KeepShownFrame(const SObvCoreDecompressInfo& picture, CQlvMovieFile* movie, bool turned,
                                       bool masked) {
  const bool kept = movie != nullptr && CopyDecodedFrameInfo(picture, m_Shown.get());
  m_ShownMovie = kept ? movie : nullptr;
  if (!kept) return;
  m_Shown->Turned = turned;
  m_Shown->Masked = masked;
  m_Shown->FileName = movie->name;
}

void CSelectFileEngine::ChangeTimeRange(const SObvCoreTime& begin, const SObvCoreTime& end) { m_Dialog->ChangeTimeRange(begin, end); }

void CSelectFileEngine::ChangeMovieTimeCode(const SObvCoreTime& time) { m_Dialog->ChangeMovieTimeCode(time); }

void CSelectFileEngine::ChangeAudioTimeCode(const SObvCoreTime& time) { m_Dialog->ChangeAudioTimeCode(time); }

void CSelectFileEngine::ChangePlayMode(int mode) { m_Dialog->ChangePlayMode(mode); }

void CSelectFileEngine::NotifyPrepareError(int code) { m_Dialog->NotifyPrepareError(code); }

int CSelectFileEngine::RequestPassword(CStdStr* password) { return m_Dialog->RequestPassword(password); }

// Fills in only what the current files provide; an empty password leaves the field unset. The
// codec readers capture this object and look the file up again when run, so the engine must
// outlive the source.
void CSelectFileEngine::GetExportFiles(SSelectFileExport* source) {
  if (CQlvMovieFile* movie = m_Core.GetMovieFile()) {
    source->MoviePath = movie->path;
    if (!movie->password.empty()) source->Password = std::string(movie->password.c_str());
    source->ReadMovieCodec = [this] {
      CQlvMovieFile* current = m_Core.GetMovieFile();
      std::lock_guard<std::mutex> lock(m_ShownLock);
      // Gives 0 unless the last described frame came from the movie that is current now.
      return current != nullptr && m_ShownMovie == current ? static_cast<int>(m_Shown->Codec) : 0;
    };
  }
  if (CQlvAudioFile* audio = m_Core.GetAudioFile()) {
    source->AudioPath = audio->path;
    // Files locked with different passwords are never selected together.
    if (!source->Password && !audio->password.empty()) source->Password = std::string(audio->password.c_str());
    source->ReadAudioCodec = [this] {
      CQlvAudioFile* current = m_Core.GetAudioFile();
      if (current == nullptr) return 0;
      // A decoder of its own: the one that plays the file keeps its place.
      CObvCoreApiDecoderAudio decoder;
      int32_t found = -1;
      SObvCoreAudioData data;
      SObvCoreAudioFrameInfo header;
      // The audio information is read only after a frame was found; either failure gives 0.
      if (decoder.GetCurrentFrame(*current, -1, found) != 1 || decoder.GetAudioInfo(data, header) != 1) return 0;
      return static_cast<int>(header.Codec);
    };
  }
}

// Works on a local copy, so the caller's frame changes only on success. Holding the lock across
// CopyShownBits keeps UpdateImage from replacing the rows after their description was copied. A
// height of -480, which marks top-down rows, is returned as 480.
bool CSelectFileEngine::GetCurrentFrame(SSavedFrame* frame) {
  CQlvMovieFile* movie = m_Core.GetMovieFile();
  std::lock_guard<std::mutex> lock(m_ShownLock);
  if (movie == nullptr || m_ShownMovie != movie) return false;
  SSavedFrame shown = *m_Shown;
  if (!m_Dialog->CopyShownBits(shown.Header, &shown.Bits)) return false;
  // The picture control keeps its rows bottom-up.
  shown.Header.biHeight = std::abs(shown.Header.biHeight);
  *frame = std::move(shown);
  return true;
}
