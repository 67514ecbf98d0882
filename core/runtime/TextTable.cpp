/*
 * Keeps display texts in an unsorted list that is searched linearly by id or by text. Public
 * methods take the read or write lock and then call the private helpers, which rely on it being
 * held. The single instance is created and destroyed by counting TextTableInit objects.
 */
#include "core/runtime/TextTable.h"

#include <algorithm>
#include <cstdio>

#include "core/runtime/ProcessObjects.h"
#include "core/runtime/TextRoutines.h"

CTextTable::CTextTable() {
  static constexpr struct {
    int32_t Id;
    const char* Text;
  } builtIn[] = {
      {0, "Unknown"},   {1, ""},           {2, "Default"},   {3, "Invalid"},   {4, "Not Applicable"},
      {5, "Info"},      {6, "Warning"},    {7, "Error"},     {11, "On"},       {12, "Off"},
      {8, "OK"},        {9, "Not Active"}, {10, "None"},     {13, "Custom"},   {14, "*Unknown*"},
      {15, "*Invalid*"}, {16, "*Error*"},  {17, "*Unsupported*"},
  };
  // Added without the lock, as no other thread can know the object during construction.
  for (const auto& entry : builtIn) m_Entries.push_back({entry.Id, entry.Text});
}

void CTextTable::AddText(int32_t id, const char* text) { AddEntry(id, CStdStr(TextView(text))); }

void CTextTable::AddEntry(int32_t id, const CStdStr& text) {
  CWriteLockGuard guard(m_Lock);
  AddEntryLocked(id, text);
}

void CTextTable::AddEntryLocked(int32_t id, const CStdStr& text) {
  if (const SEntry* existing = Find(id)) {
    if (existing->Text != text) {
      std::fprintf(stderr, "IDT is %d, text is >>%s<<\n", existing->Id, existing->Text.c_str());
      std::fprintf(stderr, "IDT is %d, text is >>%s<<\n", id, text.c_str());
    }
    return;
  }
  // May move the stored entries, so a pointer from Find is good only while the lock is held and
  // nothing is added.
  m_Entries.push_back({id, text});
}

CStdStr CTextTable::GetText(int32_t id) const {
  CReadLockGuard guard(m_Lock);
  const SEntry* entry = Find(id);
  // The text is copied into the result before the guard releases the lock.
  return entry ? entry->Text : CStdStr("<Invalid>");
}

int32_t CTextTable::FindId(const char* text) const {
  CReadLockGuard guard(m_Lock);
  return FindIdLocked(TextView(text));
}

int32_t CTextTable::AllocateId(int32_t base, const char* text) {
  CWriteLockGuard guard(m_Lock);
  // Under one lock, so two threads allocating the same new text get the same id.
  const int32_t found = FindIdLocked(TextView(text));
  if (found != kNotFound) return found;
  // Base 1000 gives 999, so the first new id is 1000 unless a larger one exists. Base 0 wraps to
  // 0xFFFFFFFF, next becomes 0, and the search below passes the taken general ids.
  uint32_t largest = static_cast<uint32_t>(base) - 1;
  for (const SEntry& entry : m_Entries) largest = std::max(largest, static_cast<uint32_t>(entry.Id));
  uint32_t next = largest + 1;
  // Past 0xFFFFFFFF the count wraps onto the general texts; never hand out a taken id.
  while (Find(static_cast<int32_t>(next)) != nullptr) ++next;
  const auto id = static_cast<int32_t>(next);
  AddEntryLocked(id, CStdStr(TextView(text)));
  return id;
}

const CTextTable::SEntry* CTextTable::Find(int32_t id) const {
  for (const SEntry& entry : m_Entries) {
    if (entry.Id == id) return &entry;
  }
  return nullptr;
}

int32_t CTextTable::FindIdLocked(std::string_view text) const {
  for (const SEntry& entry : m_Entries) {
    if (std::string_view(entry.Text) == text) return entry.Id;
  }
  return kNotFound;
}

TextTableInit::TextTableInit() {
  // Each unit that includes the header has its own counter object. The count and pointer are
  // constinit, so they are already zero whichever unit is initialised first.
  if (CTextTable::s_UseCount++ == 0) {
    CTextTable::s_Instance = new CTextTable();
    RecordProcessObjectEvent("CTextTable", true);
  }
}

TextTableInit::~TextTableInit() {
  if (--CTextTable::s_UseCount == 0) {
    RecordProcessObjectEvent("CTextTable", false);
    delete CTextTable::s_Instance;
    CTextTable::s_Instance = nullptr;
  }
}
