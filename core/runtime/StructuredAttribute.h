#pragma once
// One attribute of a structured element: a name and a value, both held as the bytes given
// (no escaping inside the tree).

#include "core/runtime/StdStr.h"

class CStructuredAttribute {
 public:
  CStructuredAttribute() = default;
  // Each argument is a text or a string-resource id (1 to 0xFFFF) whose text is loaded; a
  // null pointer gives an empty text. The name is taken as it is, not sanitised.
  CStructuredAttribute(const char* name, const char* value) : m_Name(name), m_Value(value) {}
  CStructuredAttribute(const CStructuredAttribute&) = default;
  CStructuredAttribute(CStructuredAttribute&&) noexcept = default;
  CStructuredAttribute& operator=(const CStructuredAttribute&) = default;
  CStructuredAttribute& operator=(CStructuredAttribute&&) noexcept = default;
  virtual ~CStructuredAttribute() = default;

  CStdStr GetName() const { return m_Name; }
  CStdStr GetValue() const { return m_Value; }
  // Always a text, never a resource id; null empties the value.
  void SetValue(const char* value) { m_Value = value; }

 private:
  friend class CStructuredElement;
  CStdStr m_Name;
  CStdStr m_Value;
};
