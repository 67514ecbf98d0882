#pragma once
// The process-wide table of display texts by numeric id. It starts with the general texts
// (0 to 17) and only grows: a text read by id never changes. Any thread may add and read.

#include <cstdint>
#include <vector>

#include "core/runtime/ReadWriteLock.h"
#include "core/runtime/StdStr.h"

class CTextTable {
 public:
  // The answer of FindId for a text that is not there (the id of "*Invalid*").
  static constexpr int32_t kNotFound = 15;

  CTextTable();
  CTextTable(const CTextTable&) = delete;
  CTextTable& operator=(const CTextTable&) = delete;
  virtual ~CTextTable() = default;

  // The process-wide table; exists while any unit holding a TextTableInit is alive.
  static CTextTable* GetInstance() { return s_Instance; }

  // A null text counts as empty.
  void AddText(int32_t id, const char* text);
  // An id that is already there keeps its text; a different text is reported on stderr.
  void AddEntry(int32_t id, const CStdStr& text);
  // "<Invalid>" for an id without entry.
  CStdStr GetText(int32_t id) const;
  // The id of the first entry with exactly this text; kNotFound when there is none.
  int32_t FindId(const char* text) const;
  // The id of the text; a new text gets one more than the larger of (base - 1) and the
  // largest id, compared unsigned.
  int32_t AllocateId(int32_t base, const char* text);

 private:
  friend class TextTableInit;
  struct SEntry {
    int32_t Id;
    CStdStr Text;
  };

  // The caller holds the lock.
  const SEntry* Find(int32_t id) const;
  int32_t FindIdLocked(std::string_view text) const;
  void AddEntryLocked(int32_t id, const CStdStr& text);

  mutable CReadWriteLock m_Lock{"CTextTable::m_Lock"};
  std::vector<SEntry> m_Entries;

  static constinit inline CTextTable* s_Instance = nullptr;
  static constinit inline int32_t s_UseCount = 0;
};

// Held once by every unit that reads or adds display texts: the first creates the table,
// the last destroys it.
class TextTableInit {
 public:
  TextTableInit();
  ~TextTableInit();
  TextTableInit(const TextTableInit&) = delete;
  TextTableInit& operator=(const TextTableInit&) = delete;
};
static TextTableInit s_TextTableInit;
