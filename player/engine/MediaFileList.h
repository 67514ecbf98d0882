#pragma once
// The movie files or the audio files of an index file, in playing order. Only the current
// entry is loaded: moving on puts a fresh, unloaded object in the place left behind, so a
// later return loads it anew. Used by the engine's core thread only.
//
// Move results: 0 success, -1 no such entry, else the failing load's or cue's result. A file
// that does not load leaves the list on the entry it stood on, which stays loaded.

#include <vector>

#include "core/runtime/StdStr.h"
#include "player/engine/QlvFilePtr.h"

class CObvQlvCore;
class CQlvMovieFile;
class CQlvAudioFile;

template <typename T>
class CMediaFileList : public std::vector<CQlvFilePtr<T>> {
 public:
  CMediaFileList() = default;
  virtual ~CMediaFileList();
  CMediaFileList(const CMediaFileList&) = delete;
  CMediaFileList& operator=(const CMediaFileList&) = delete;

  // Appends an unloaded file object.
  void Add(const CStdStr& name, const CStdStr& path, CObvQlvCore* engine);
  // An empty handle when the list is empty.
  CQlvFilePtr<T> GetCurrent(int* index = nullptr) const;
  int MoveFirst();
  int MoveNext();
  int MovePrev();
  bool IsFirst() const { return m_Current == 0; }
  bool IsLast() const { return static_cast<int>(this->size()) == m_Current + 1; }
  // Replaces the current entry by a fresh unloaded object (which unloads the old one).
  void RenewCurrent();
  void UnloadAll();
  int GetCurrentIndex() const { return m_Current; }

 private:
  int Step(int direction);

  int m_Current = -1;
  CObvQlvCore* m_Engine = nullptr;  // of every entry: one engine fills a list
};

extern template class CMediaFileList<CQlvMovieFile>;
extern template class CMediaFileList<CQlvAudioFile>;
