#pragma once
// The values that travel between the record sets and their callers: an argument of a
// statement builder, and a pointer to a variable that a column is bound to or that a read
// fills. Both say which type they carry, so a column of any kind reads and writes whichever
// variable it is given.

#include <cstddef>
#include <cstdint>
#include <variant>

#include "core/runtime/DateTime.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TimeInterval.h"

// One argument of Insert, Update, Select, Delete or FormatCondition: integers for the number
// and boolean kinds, a text (null gives '') for kind 4, a span for kind 5, a time for kind 6.
class CSqlArgument {
 public:
  CSqlArgument(int32_t value) : m_Integer(value) {}
  CSqlArgument(int64_t value) : m_Integer(value) {}
  CSqlArgument(const char* text) : m_Text(text) {}
  // The text must outlive the statement built with it.
  CSqlArgument(const CStdStr& text) : m_Text(text.c_str()) {}
  CSqlArgument(std::nullptr_t) {}
  CSqlArgument(const CTimeInterval& span) : m_Span(span) {}
  CSqlArgument(const CDateTime& time) : m_Time(time) {}

  int64_t GetInteger() const { return m_Integer; }
  const char* GetText() const { return m_Text; }
  const CTimeInterval& GetSpan() const { return m_Span; }
  const CDateTime& GetTime() const { return m_Time; }

 private:
  int64_t m_Integer = 0;
  const char* m_Text = nullptr;
  CTimeInterval m_Span;
  CDateTime m_Time;
};

// A variable of a caller or of a record set; null when there is none.
class CValuePointer {
 public:
  CValuePointer() = default;
  CValuePointer(std::nullptr_t) {}
  CValuePointer(uint8_t* value) : m_Target(value) {}
  CValuePointer(bool* value) : m_Target(value) {}
  CValuePointer(int32_t* value) : m_Target(value) {}
  CValuePointer(int64_t* value) : m_Target(value) {}
  CValuePointer(CStdStr* value) : m_Target(value) {}
  CValuePointer(CTimeInterval* value) : m_Target(value) {}
  CValuePointer(CDateTime* value) : m_Target(value) {}

  bool IsNull() const { return m_Target.index() == 0; }

  // Reads give 0, empty or zero for a variable of another type; writes to one are dropped,
  // except that numbers go into any number type (a byte keeps the low byte, a flag is
  // whether it is not 0).
  int64_t GetInteger() const;
  void SetInteger(int64_t value) const;
  CStdStr GetText() const;
  void SetText(const char* text) const;
  CTimeInterval GetSpan() const;
  void SetSpan(const CTimeInterval& span) const;
  CDateTime GetTime() const;
  void SetTime(const CDateTime& time) const;

 private:
  std::variant<std::monostate, uint8_t*, bool*, int32_t*, int64_t*, CStdStr*, CTimeInterval*, CDateTime*> m_Target;
};
