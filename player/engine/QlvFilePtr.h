#pragma once
// A handle to a recording file object of the index-file lists, with the cache that records
// whether the file was loaded. Handles are copied freely; they never delete what they name:
// whoever keeps the handle in its list does.

#include "core/runtime/ObvSimpleLock.h"

enum : int {
  QLV_LOAD_NOT_TRIED = 0,
  QLV_LOAD_DONE = 2,
  QLV_LOAD_FAILED = 3,
  QLV_LOAD_RESULT_5 = 5,  // the load returned 5 (index-mode entries)
};

template <typename T>
class CQlvFilePtr {
 public:
  class CMediaPreloadCache {
   public:
    explicit CMediaPreloadCache(T* file) : m_File(file) {}
    virtual ~CMediaPreloadCache() = default;
    CMediaPreloadCache(const CMediaPreloadCache&) = delete;
    CMediaPreloadCache& operator=(const CMediaPreloadCache&) = delete;

    T* m_File;
    int m_LoadState = QLV_LOAD_NOT_TRIED;
    CObvSimpleLock m_Lock{true, 4000};  // other threads read the state in index mode
  };

  CQlvFilePtr() = default;
  explicit CQlvFilePtr(T* file) : m_File(file), m_Cache(file ? new CMediaPreloadCache(file) : nullptr) {}
  virtual ~CQlvFilePtr() = default;
  CQlvFilePtr(const CQlvFilePtr&) = default;
  CQlvFilePtr& operator=(const CQlvFilePtr&) = default;

  bool IsValid() const { return m_File != nullptr; }
  T* Get() const { return m_File; }
  CMediaPreloadCache* GetCache() const { return m_Cache; }

  int GetLoadState() const {
    if (!m_Cache) return QLV_LOAD_NOT_TRIED;
    CObvSimpleLockGuard guard(m_Cache->m_Lock);
    return m_Cache->m_LoadState;
  }
  void SetLoadState(int state) {
    if (!m_Cache) return;
    CObvSimpleLockGuard guard(m_Cache->m_Lock);
    m_Cache->m_LoadState = state;
  }
  bool IsLoaded() const { return GetLoadState() == QLV_LOAD_DONE; }

  // Loads once; a failed load is tried again next time.
  int Load(bool unloadAfterwards) {
    if (!m_File) return 1;
    if (IsLoaded()) return 0;
    const int result = m_File->Load(unloadAfterwards);
    SetLoadState(result == 0 ? QLV_LOAD_DONE : result == 5 ? QLV_LOAD_RESULT_5 : QLV_LOAD_FAILED);
    return result;
  }

  // Deletes the file object and its cache (for the list that holds the handle).
  void Destroy() {
    delete m_File;
    delete m_Cache;
    m_File = nullptr;
    m_Cache = nullptr;
  }

 private:
  T* m_File = nullptr;
  CMediaPreloadCache* m_Cache = nullptr;
};
