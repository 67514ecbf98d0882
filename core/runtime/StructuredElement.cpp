/*
 * Edits, searches and compares a tree of named elements whose attributes and children sit by value
 * in vectors. A look-up takes a raw name, passes it through SanitizeElementName and hands the
 * result to an index finder that scans from the front, so the first of several equal names wins.
 * An index of -1 then becomes a null pointer, and the getters turn that into an empty string or
 * false. The searches by attribute value clean their names once, before any recursion, and test
 * elements through HasAttributeValue. The two-level searches differ only in the inner test they
 * hand to SearchPair.
 */
#include "core/runtime/StructuredElement.h"

#include <string_view>

#include "core/runtime/TextRoutines.h"

namespace {

// The ranges are spelled out so that the result does not depend on the locale. The byte must
// arrive unsigned: values of 0x80 and above then lie beyond 'z' and are refused.
bool IsNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '.' || c == '_' || c == '-' || c == ':';
}

bool NamesEqual(const CStdStr& a, const CStdStr& b, bool ignoreCase) {
  return CompareText(a.c_str(), b.c_str(), ignoreCase) == 0;
}

// Compares the full stored length, and a null value counts as empty text.
bool ValueEquals(const CStdStr& stored, const char* value) {
  return std::string_view(stored) == std::string_view(value ? value : "");
}

// "%d" scanning: leading white space, an optional sign, at least one digit; a number beyond
// 32 bits gives the nearest 32-bit value.
bool ScanDecimal(const CStdStr& text, int32_t& value) {
  // The out value is written only after a successful scan, so a caller's default survives a
  // failure.
  int64_t number = 0;
  if (ScanDecimalNumber(text, number) == 0) return false;
  value = static_cast<int32_t>(number);
  return true;
}

}  // namespace

CStdStr SanitizeElementName(const char* name) {
  // Going through the CStdStr constructor is what makes null and string-resource ids acceptable
  // here; iterating over the raw pointer would not. The result can be empty: "a b/c" gives "abc",
  // but "***" gives "".
  const CStdStr text(name);
  CStdStr result;
  result.reserve(text.size());
  for (char c : text) {
    if (IsNameByte(static_cast<unsigned char>(c))) result += c;
  }
  return result;
}

CStructuredElement::CStructuredElement() : m_Name("RootElement") {}

CStructuredElement::CStructuredElement(const char* name) : m_Name(SanitizeElementName(name)) {}

CStructuredElement::CStructuredElement(const char* name, const char* text)
    : m_Name(SanitizeElementName(name)), m_Text(text) {}

void CStructuredElement::SetName(const char* name) { m_Name = SanitizeElementName(name); }

CStructuredElement* CStructuredElement::GetChild(int32_t index) {
  // The range test also serves FindChild, which passes on the -1 of a failed look-up unchecked and
  // gets null back.
  return index >= 0 && index < GetChildCount() ? &m_Children[static_cast<size_t>(index)]
                                               : nullptr;
}

const CStructuredElement* CStructuredElement::GetChild(int32_t index) const {
  // Casting const away is sound because the other overload modifies nothing, and the return type
  // makes the result const again.
  return const_cast<CStructuredElement*>(this)->GetChild(index);
}

int32_t CStructuredElement::AddChild(const CStructuredElement& element, int32_t position) {
  // Position 0 on an empty list is refused too, so a first child has to be appended with a
  // negative position. With three children, position 1 inserts before the second and returns 1,
  // while position 3 returns -1.
  if (position >= GetChildCount()) return -1;
  // The copy is made first: the element may be this one or live inside this subtree.
  CStructuredElement copy(element);
  if (position < 0) {
    m_Children.push_back(std::move(copy));
    return GetChildCount() - 1;
  }
  m_Children.insert(m_Children.begin() + position, std::move(copy));
  return position;
}

void CStructuredElement::RemoveChildAt(int32_t index) {
  if (index >= 0 && index < GetChildCount()) m_Children.erase(m_Children.begin() + index);
}

void CStructuredElement::RemoveChild(const CStructuredElement* child) {
  for (auto it = m_Children.begin(); it != m_Children.end(); ++it) {
    // Identity counts, not content: an equal copy held elsewhere removes nothing. The pointer is
    // only compared, never dereferenced, so null is harmless. The erase invalidates the iterator,
    // hence the immediate return.
    if (&*it == child) {
      m_Children.erase(it);
      return;
    }
  }
}

// The caller must have sanitised the name already; a raw "a b" would not find the stored "ab".
int32_t CStructuredElement::FindChildIndex(const CStdStr& sanitisedName, bool ignoreCase) const {
  for (size_t i = 0; i < m_Children.size(); ++i) {
    if (NamesEqual(m_Children[i].m_Name, sanitisedName, ignoreCase)) return static_cast<int32_t>(i);
  }
  return -1;
}

CStructuredElement* CStructuredElement::FindChild(const char* name, bool ignoreCase) {
  return GetChild(FindChildIndex(SanitizeElementName(name), ignoreCase));
}

const CStructuredElement* CStructuredElement::FindChild(const char* name, bool ignoreCase) const {
  return GetChild(FindChildIndex(SanitizeElementName(name), ignoreCase));
}

CStdStr CStructuredElement::GetChildText(const char* name, bool ignoreCase) const {
  const CStructuredElement* child = FindChild(name, ignoreCase);
  return child ? child->m_Text : CStdStr();
}

bool CStructuredElement::SetChildText(const char* name, const char* text, bool ignoreCase) {
  if (CStructuredElement* child = FindChild(name, ignoreCase)) {
    child->m_Text = text;
    return true;
  }
  // False reports that a child was appended, not that the call failed. The append may reallocate
  // the list, so pointers to the existing children must not be used afterwards.
  m_Children.emplace_back(name, text);
  return false;
}

void CStructuredElement::Clear() {
  // The name becomes empty, not the "RootElement" of a new element, so the element exports as
  // empty text until it is named again.
  m_Name.clear();
  m_Text.clear();
  m_Attributes.clear();
  m_Children.clear();
}

bool CStructuredElement::operator==(const CStructuredElement& other) const {
  // Comparing the sizes first keeps the index loop below within the other element's attributes.
  if (m_Name != other.m_Name || m_Text != other.m_Text || m_Attributes.size() != other.m_Attributes.size() ||
      m_Children.size() != other.m_Children.size())
    return false;
  for (size_t i = 0; i < m_Attributes.size(); ++i) {
    if (m_Attributes[i].m_Name != other.m_Attributes[i].m_Name ||
        m_Attributes[i].m_Value != other.m_Attributes[i].m_Value)
      return false;
  }
  // The vector comparison calls this operator for each pair of children, which makes the equality
  // deep.
  return m_Children == other.m_Children;
}

void CStructuredElement::AddAttribute(const char* name, const char* value) {
  // The value goes through the constructor so that a resource id is loaded; the name is left empty
  // here and filled in sanitised form on the next line.
  CStructuredAttribute attribute(nullptr, value);
  attribute.m_Name = SanitizeElementName(name);
  m_Attributes.push_back(std::move(attribute));
}

void CStructuredElement::AddAttribute(const char* name, int32_t value) {
  CStdStr text;
  text.Format("%d", value);
  AddAttribute(name, text.c_str());
}

void CStructuredElement::AddAttribute(const char* name, bool value) {
  // The conversion selects the int32_t overload; passing the bool itself on would call this method
  // again without end.
  AddAttribute(name, static_cast<int32_t>(value ? 1 : 0));
}

void CStructuredElement::AddAttribute(const char* name, long value) {
  // Where long has 64 bits the upper half is dropped: 4294967297 is written as "1".
  AddAttribute(name, static_cast<int32_t>(value));
}

int32_t CStructuredElement::FindAttributeIndex(const CStdStr& sanitisedName,
                                               bool ignoreCase) const {
  for (size_t i = 0; i < m_Attributes.size(); ++i) {
    if (NamesEqual(m_Attributes[i].m_Name, sanitisedName, ignoreCase)) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

void CStructuredElement::SetAttribute(const char* name, const char* value, bool ignoreCase) {
  if (CStructuredAttribute* attribute = FindAttribute(name, ignoreCase)) {
    // Only the value changes: after a match that ignored case the attribute keeps its stored
    // spelling, and later attributes of the same name stay as they are.
    attribute->m_Value = value;
    return;
  }
  CStructuredAttribute attribute;
  attribute.m_Name = SanitizeElementName(name);
  // Assigned rather than constructed, so that a new attribute takes its value as text just as an
  // existing one does, unlike in AddAttribute.
  attribute.m_Value = value;
  m_Attributes.push_back(std::move(attribute));
}

CStructuredAttribute* CStructuredElement::FindAttribute(const char* name, bool ignoreCase) {
  const int32_t index = FindAttributeIndex(SanitizeElementName(name), ignoreCase);
  return index < 0 ? nullptr : &m_Attributes[static_cast<size_t>(index)];
}

const CStructuredAttribute* CStructuredElement::FindAttribute(const char* name,
                                                              bool ignoreCase) const {
  return const_cast<CStructuredElement*>(this)->FindAttribute(name, ignoreCase);
}

CStdStr CStructuredElement::GetAttribute(const char* name, bool ignoreCase) const {
  const CStructuredAttribute* attribute = FindAttribute(name, ignoreCase);
  // A missing attribute and one with an empty value give the same result; FindAttribute tells them
  // apart.
  return attribute ? attribute->m_Value : CStdStr();
}

bool CStructuredElement::GetAttributeInt(const char* name, int32_t& value, bool ignoreCase) const {
  const CStructuredAttribute* attribute = FindAttribute(name, ignoreCase);
  // A missing attribute skips the scan and leaves the value untouched. Text after the digits is
  // ignored: " -7px" gives -7.
  return attribute && ScanDecimal(attribute->m_Value, value);
}

bool CStructuredElement::GetAttributeLong(const char* name, int32_t& value,
                                          bool ignoreCase) const {
  return GetAttributeInt(name, value, ignoreCase);
}

bool CStructuredElement::GetAttributeBool(const char* name, bool& value, bool ignoreCase) const {
  int32_t number = 0;
  // The value must be numeric: "2" sets true and "0" sets false, both returning true, while the
  // word "true" returns false and leaves the out value alone.
  if (!GetAttributeInt(name, number, ignoreCase)) return false;
  value = number != 0;
  return true;
}

bool CStructuredElement::HasAttributeValue(const CStdStr& sanitisedName, const char* value) const {
  const int32_t index = FindAttributeIndex(sanitisedName, false);
  // The attribute has to exist: a null or empty value matches a present but empty attribute, not
  // an absent one. Only the first attribute of that name is tested.
  return index >= 0 && ValueEquals(m_Attributes[static_cast<size_t>(index)].m_Value, value);
}

CStructuredElement* CStructuredElement::FindChildWhere(const char* name, const char* attribute,
                                                       const char* value,
                                                       CStructuredElement** parent,
                                                       bool checkSelf, bool recursive) {
  const CStdStr sanitisedName = SanitizeElementName(name);
  const CStdStr sanitisedAttribute = SanitizeElementName(attribute);
  // Cleared up front so that a search without a match leaves null rather than the caller's old
  // pointer.
  if (parent) *parent = nullptr;
  auto matches = [&](const CStructuredElement& e) {
    return e.m_Name == sanitisedName && e.HasAttributeValue(sanitisedAttribute, value);
  };
  // A lambda cannot name itself, so it receives itself as the first argument in order to recurse.
  auto search = [&](auto& self, CStructuredElement& x, bool withSelf) -> CStructuredElement* {
    if (withSelf && matches(x)) {
      if (parent) *parent = nullptr;
      return &x;
    }
    for (CStructuredElement& e : x.m_Children) {
      if (matches(e)) {
        // This is the direct parent, not the element where the search began: for a match C in A >
        // B > C, the recursive call on B stores B.
        if (parent) *parent = &x;
        return &e;
      }
      if (recursive) {
        // withSelf is false because the loop has just tested this child.
        if (CStructuredElement* found = self(self, e, false)) return found;
      }
    }
    return nullptr;
  };
  return search(search, *this, checkSelf);
}

namespace {

// The search of FindChildWhere2 and FindChildWhere3 from x: x itself when withSelf is set,
// then its children in order, descending into those that are no outer match.
template <typename Element, typename OuterMatch, typename InnerMatch>
Element* SearchPair(Element& x, bool withSelf, bool recursive, const OuterMatch& outer,
                    const InnerMatch& inner, Element** parent, Element** innerOut) {
  // Looks at direct children only and returns the first that passes.
  auto findInner = [&](Element& e) -> Element* {
    for (int32_t i = 0; i < e.GetChildCount(); ++i) {
      if (inner(*e.GetChild(i))) return e.GetChild(i);
    }
    return nullptr;
  };
  // A starting element that passes the outer test but has no fitting child does not end the
  // search; its children are still tried below.
  if (withSelf && outer(x)) {
    if (Element* c = findInner(x)) {
      if (parent) *parent = nullptr;
      if (innerOut) *innerOut = c;
      return &x;
    }
  }
  for (int32_t i = 0; i < x.GetChildCount(); ++i) {
    Element& e = *x.GetChild(i);
    // The else belongs to the outer test alone: a child that passes it but lacks an inner match is
    // skipped with its whole subtree, even in a recursive search.
    if (outer(e)) {
      if (Element* c = findInner(e)) {
        if (parent) *parent = &x;
        if (innerOut) *innerOut = c;
        return &e;
      }
    } else if (recursive) {
      if (Element* found =
              SearchPair(e, false, recursive, outer, inner, parent, innerOut)) {
        return found;
      }
    }
  }
  return nullptr;
}

}  // namespace

CStructuredElement* CStructuredElement::FindChildWhere2(
    const char* name1, const char* attribute1, const char* value1, const char* name2,
    const char* attribute2, const char* value2, CStructuredElement** parent,
    CStructuredElement** inner, bool checkSelf, bool recursive) {
  const CStdStr n1 = SanitizeElementName(name1), a1 = SanitizeElementName(attribute1);
  const CStdStr n2 = SanitizeElementName(name2), a2 = SanitizeElementName(attribute2);
  if (parent) *parent = nullptr;
  if (inner) *inner = nullptr;
  auto outer = [&](const CStructuredElement& e) {
    return e.m_Name == n1 && e.HasAttributeValue(a1, value1);
  };
  auto innerMatch = [&](const CStructuredElement& c) {
    // The wildcard is decided after sanitising, so a null name2, or one without a single name
    // byte, also accepts every child name.
    return (n2.empty() || c.m_Name == n2) && c.HasAttributeValue(a2, value2);
  };
  return SearchPair<CStructuredElement>(*this, checkSelf, recursive, outer, innerMatch, parent,
                                        inner);
}

CStructuredElement* CStructuredElement::FindChildWhere3(
    const char* name1, const char* attribute1, const char* value1, const char* name2,
    const char* attribute2, const char* value2, const char* attribute3, const char* value3,
    CStructuredElement** parent, CStructuredElement** inner, bool checkSelf, bool recursive) {
  const CStdStr n1 = SanitizeElementName(name1), a1 = SanitizeElementName(attribute1);
  const CStdStr n2 = SanitizeElementName(name2), a2 = SanitizeElementName(attribute2);
  const CStdStr a3 = SanitizeElementName(attribute3);
  if (parent) *parent = nullptr;
  if (inner) *inner = nullptr;
  auto outer = [&](const CStructuredElement& e) {
    return e.m_Name == n1 && e.HasAttributeValue(a1, value1);
  };
  auto innerMatch = [&](const CStructuredElement& c) {
    // The third condition excludes: a child without attribute3, or with a different value for it,
    // passes. A null value3 therefore rejects only children whose attribute3 is present and empty.
    return c.m_Name == n2 && c.HasAttributeValue(a2, value2) &&
           (a3.empty() || !c.HasAttributeValue(a3, value3));
  };
  return SearchPair<CStructuredElement>(*this, checkSelf, recursive, outer, innerMatch, parent,
                                        inner);
}
