/*
 * Keeps an ordered list of movie or audio files and moves a current position through it, one file
 * at a time. Add only appends; MoveFirst loads entry 0 and makes it current, and MoveNext and
 * MovePrev go through Step, which loads the neighbour before it gives up the file it leaves. The
 * moves return 0 on success, -1 when there is no file to go to, and otherwise the load's result or
 * 1 for a failed cue.
 */
#include "player/engine/MediaFileList.h"

#include "player/engine/ObvQlvCore.h"
#include "player/engine/QlvAudioFile.h"
#include "player/engine/QlvCoreAccess.h"
#include "player/engine/QlvMovieFile.h"

namespace {

// Left undefined on purpose of the compiler's check: a list of a type without a specialization
// below does not compile.
template <typename T>
struct SMediaTraits;
template <>
struct SMediaTraits<CQlvMovieFile> {
  static constexpr int kType = QLV_FILE_MOVIE;
  static constexpr EQlvMediaKind kKind = EQlvMediaKind::Movie;
};
template <>
struct SMediaTraits<CQlvAudioFile> {
  static constexpr int kType = QLV_FILE_AUDIO;
  static constexpr EQlvMediaKind kKind = EQlvMediaKind::Audio;
};

}  // namespace

template <typename T>
CMediaFileList<T>::~CMediaFileList() {
  UnloadAll();
}

template <typename T>
void CMediaFileList<T>::Add(const CStdStr& name, const CStdStr& path, CObvQlvCore* engine) {
  SFileInformationLite record;
  // The size before the append is the new entry's position: the third file added gets 2.
  record.index = static_cast<int32_t>(this->size());
  record.name = name;
  record.path = path;
  record.type = SMediaTraits<T>::kType;
  m_Engine = engine;
  this->push_back(CQlvFilePtr<T>(new T(record, engine)));
}

template <typename T>
CQlvFilePtr<T> CMediaFileList<T>::GetCurrent(int* index) const {
  // Written even when it is out of range, as -1 after UnloadAll; the pointer returned is then a
  // default one.
  if (index) *index = m_Current;
  if (m_Current < 0 || m_Current >= static_cast<int>(this->size())) return CQlvFilePtr<T>();
  return (*this)[m_Current];
}

template <typename T>
int CMediaFileList<T>::MoveFirst() {
  if (this->empty()) return -1;
  // Set before the load, so a failed load or cue still leaves entry 0 current.
  m_Current = 0;
  CQlvFilePtr<T>& entry = (*this)[0];
  if (const int result = entry.Load(false)) return result;
  T* file = entry.Get();
  const SObvCoreExtendedId& id = *file;
  if (GetQlvCoreAccess().Cue(SMediaTraits<T>::kKind, id, file->GetBeginTime(), m_Engine->GetZeroSpeed(),
                             true) != 1)
    return 1;
  return 0;
}

template <typename T>
void CMediaFileList<T>::RenewCurrent() {
  if (m_Current < 0 || m_Current >= static_cast<int>(this->size())) return;
  CQlvFilePtr<T>& entry = (*this)[m_Current];
  T* old = entry.Get();
  // Built before Destroy, because it copies its record, password included, from the old object.
  // The entry keeps its place in the list.
  CQlvFilePtr<T> fresh(new T(static_cast<const SFileInformationLite&>(*old), m_Engine));
  entry.Destroy();
  entry = fresh;
}

template <typename T>
int CMediaFileList<T>::Step(int direction) {
  const int target = m_Current + direction;
  // With three files and the last one current, a step of 1 gives target 3, which equals the size:
  // -1, and nothing has changed.
  if (m_Current < 0 || target < 0 || target >= static_cast<int>(this->size())) return -1;
  // Read before RenewCurrent replaces the object that holds it.
  const SObvCoreTime speed = (*this)[m_Current].Get()->GetSpeed();
  // The file left behind is let go only once the next one has loaded: a file the index lists
  // but that cannot be opened leaves the list on the file it stood on, still loaded where it
  // stood, so that play stops at that file's edge and a go-to is held to it.
  CQlvFilePtr<T>& entry = (*this)[target];
  if (const int result = entry.Load(false)) return result;
  RenewCurrent();
  m_Current = target;
  T* file = entry.Get();
  file->SetSpeed(speed);
  // Going backwards enters the file at its end. If this cue fails, the list already stands on the
  // new file.
  if (direction < 0 && file->CueAndWait(file->GetEndTime(), m_Engine->GetZeroSpeed(), true) != 0) return 1;
  return 0;
}

template <typename T>
int CMediaFileList<T>::MoveNext() {
  return Step(1);
}

template <typename T>
int CMediaFileList<T>::MovePrev() {
  return Step(-1);
}

template <typename T>
void CMediaFileList<T>::UnloadAll() {
  for (CQlvFilePtr<T>& entry : *this) entry.Destroy();
  this->clear();
  m_Current = -1;
}

// The member definitions are visible only here, so each file type used elsewhere needs its
// instantiation in this place.
template class CMediaFileList<CQlvMovieFile>;
template class CMediaFileList<CQlvAudioFile>;
