#include "player/app/SelectFileEngine.h"

#include "core/api/ObvCoreApiMovieFile.h"
#include "core/api/ObvCoreDecompressInfo.h"
#include "player/app/ObvFilePlayerMain.h"
#include "player/engine/QlvAudioFile.h"
#include "player/engine/QlvMovieFile.h"

CSelectFileEngine::CSelectFileEngine(CObvCommonLog* log) : m_Core(this, log) {}

CSelectFileEngine::~CSelectFileEngine() { m_Core.Uninitialize(); }

bool CSelectFileEngine::IsMovieReachedEnd() {
  CQlvMovieFile* movie = m_Core.GetMovieFile();
  return movie != nullptr && CObvCoreApiMovieFile::IsReachedEnd(*movie) == 1;
}

bool CSelectFileEngine::IsMovieReachedBegin() {
  CQlvMovieFile* movie = m_Core.GetMovieFile();
  return movie != nullptr && CObvCoreApiMovieFile::IsReachedBegin(*movie) == 1;
}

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
  if (picture == nullptr || picture->BitmapBits == nullptr || picture->Header.biBitCount != 24) return;
  m_Dialog->UpdateImage(picture->Header, picture->BitmapBits);
}

void CSelectFileEngine::ChangeTimeRange(const SObvCoreTime& begin, const SObvCoreTime& end) { m_Dialog->ChangeTimeRange(begin, end); }

void CSelectFileEngine::ChangeMovieTimeCode(const SObvCoreTime& time) { m_Dialog->ChangeMovieTimeCode(time); }

void CSelectFileEngine::ChangeAudioTimeCode(const SObvCoreTime& time) { m_Dialog->ChangeAudioTimeCode(time); }

void CSelectFileEngine::ChangePlayMode(int mode) { m_Dialog->ChangePlayMode(mode); }

void CSelectFileEngine::NotifyPrepareError(int code) { m_Dialog->NotifyPrepareError(code); }

int CSelectFileEngine::RequestPassword(CStdStr* password) { return m_Dialog->RequestPassword(password); }
