/*
 * Reads and writes a caller's variable by asking the variant for each pointer type a call can
 * serve; at most one can match, so the ifs without else act once or not at all, and a variable of
 * another type falls through.
 */
#include "core/storage/SqlValue.h"

int64_t CValuePointer::GetInteger() const {
  if (auto p = std::get_if<uint8_t*>(&m_Target)) return **p;
  if (auto p = std::get_if<bool*>(&m_Target)) return **p ? 1 : 0;
  if (auto p = std::get_if<int32_t*>(&m_Target)) return **p;
  if (auto p = std::get_if<int64_t*>(&m_Target)) return **p;
  return 0;
}

// Setting 256 leaves 0 in a byte, as its low eight bits are 0, but true in a flag, which is tested
// on the whole value.
void CValuePointer::SetInteger(int64_t value) const {
  if (auto p = std::get_if<uint8_t*>(&m_Target)) **p = static_cast<uint8_t>(value & 0xFF);
  if (auto p = std::get_if<bool*>(&m_Target)) **p = value != 0;
  if (auto p = std::get_if<int32_t*>(&m_Target)) **p = static_cast<int32_t>(value);
  if (auto p = std::get_if<int64_t*>(&m_Target)) **p = value;
}

CStdStr CValuePointer::GetText() const {
  if (auto p = std::get_if<CStdStr*>(&m_Target)) return **p;
  return {};
}

void CValuePointer::SetText(const char* text) const {
  if (auto p = std::get_if<CStdStr*>(&m_Target)) **p = text != nullptr ? text : "";
}

CTimeInterval CValuePointer::GetSpan() const {
  if (auto p = std::get_if<CTimeInterval*>(&m_Target)) return **p;
  return {};
}

void CValuePointer::SetSpan(const CTimeInterval& span) const {
  if (auto p = std::get_if<CTimeInterval*>(&m_Target)) **p = span;
}

CDateTime CValuePointer::GetTime() const {
  if (auto p = std::get_if<CDateTime*>(&m_Target)) return **p;
  return {};
}

void CValuePointer::SetTime(const CDateTime& time) const {
  if (auto p = std::get_if<CDateTime*>(&m_Target)) **p = time;
}
