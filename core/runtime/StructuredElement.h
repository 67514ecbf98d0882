#pragma once
// The system's in-memory XML element: a name, a text, ordered attributes and ordered child
// elements, all held by value. A copy copies the whole subtree.
//
// Names: element names and attribute names added through this class are sanitised: only
// ASCII letters, digits and "._-:" are kept (SanitizeElementName). Every name used for a
// look-up is sanitised the same way, so a look-up with "Server Name" finds "ServerName".
//
// Texts and values are bytes in no fixed encoding. ImportFromXml hands every byte of its
// input unchanged into the tree, and ExportToXml writes it back so that the import of the
// export gives the same bytes (see ExportToXml for the one exception).
//
// Pointers returned by the look-ups point into the lists of the element and stay valid only
// until that list changes. An element is not thread-safe; whoever shares one guards it.

#include <cstdint>
#include <vector>

#include "core/runtime/StdStr.h"
#include "core/runtime/StructuredAttribute.h"

// A copy of the name with every byte other than an ASCII letter, digit or one of "._-:"
// removed, order kept. Null gives an empty text.
CStdStr SanitizeElementName(const char* name);

class CStructuredElement {
 public:
  // Named "RootElement", empty.
  CStructuredElement();
  // The name (a text or a string-resource id) is sanitised. The text is a text or a
  // string-resource id (1 to 0xFFFF) whose string is loaded; null gives an empty text.
  explicit CStructuredElement(const char* name);
  CStructuredElement(const char* name, const char* text);
  CStructuredElement(const CStructuredElement&) = default;
  CStructuredElement(CStructuredElement&&) noexcept = default;
  CStructuredElement& operator=(const CStructuredElement&) = default;
  CStructuredElement& operator=(CStructuredElement&&) noexcept = default;
  virtual ~CStructuredElement() = default;

  CStdStr GetName() const { return m_Name; }
  CStdStr GetText() const { return m_Text; }
  // The name is sanitised; the text is assigned as a text (null empties it).
  void SetName(const char* name);
  void SetText(const char* text) { m_Text = text; }

  // Children.
  int32_t GetChildCount() const { return static_cast<int32_t>(m_Children.size()); }
  // Null when the index is negative or not below the count.
  CStructuredElement* GetChild(int32_t index);
  const CStructuredElement* GetChild(int32_t index) const;
  // Copies the element in. A negative position appends and returns the new last index; a
  // position below the count inserts before that child and returns it; a position at or
  // above the count adds nothing and returns -1.
  int32_t AddChild(const CStructuredElement& element, int32_t position = -1);
  // Nothing when the index is out of range.
  void RemoveChildAt(int32_t index);
  // Nothing when the pointer is not one of this element's children.
  void RemoveChild(const CStructuredElement* child);
  void RemoveAllChildren() { m_Children.clear(); }
  // The first child with the (sanitised) name: byte-exact, or ignoring the case of ASCII
  // letters when ignoreCase is set. Null when none.
  CStructuredElement* FindChild(const char* name, bool ignoreCase = false);
  const CStructuredElement* FindChild(const char* name, bool ignoreCase = false) const;
  // The text of that first child; empty when none.
  CStdStr GetChildText(const char* name, bool ignoreCase = false) const;
  // Sets the text of that first child (assigned as a text) and returns true; when there is
  // none, appends a child with the sanitised name and the text (a text or a string-resource
  // id) and returns false.
  bool SetChildText(const char* name, const char* text, bool ignoreCase = false);
  // Empties name and text and removes all attributes and children.
  void Clear();
  // Deep equality: names, texts, attributes in order and children in order.
  bool operator==(const CStructuredElement& other) const;

  // Attributes. AddAttribute appends without looking for an attribute of the same name.
  // The value is a text or a string-resource id.
  void AddAttribute(const char* name, const char* value);
  void AddAttribute(const char* name, int32_t value);  // "%d"
  void AddAttribute(const char* name, bool value);     // "1" or "0"
  // A long is 32 bits in this system: the value is written as the int32_t it converts to.
  void AddAttribute(const char* name, long value);
  // Replaces the value of the first attribute with the name (assigned as a text), or
  // appends one when there is none.
  void SetAttribute(const char* name, const char* value, bool ignoreCase = false);
  CStructuredAttribute* FindAttribute(const char* name, bool ignoreCase = false);
  const CStructuredAttribute* FindAttribute(const char* name, bool ignoreCase = false) const;
  // The value of the first attribute with the name; empty when none.
  CStdStr GetAttribute(const char* name, bool ignoreCase = false) const;
  // True when the attribute exists and its value starts with a decimal number as "%d"
  // scanning reads it (leading white space, an optional sign, digits); the out value is set
  // only then. A number beyond the 32-bit range gives the nearest 32-bit value. The bool
  // form is true for any non-zero number.
  bool GetAttributeInt(const char* name, int32_t& value, bool ignoreCase = false) const;
  bool GetAttributeLong(const char* name, int32_t& value, bool ignoreCase = false) const;
  bool GetAttributeBool(const char* name, bool& value, bool ignoreCase = false) const;

  // Searches by attribute value. Names and values are compared byte-exact; names are
  // sanitised first. The search visits this element first when checkSelf is set, then each
  // child in order, and, when recursive is set, the subtree of a child that did not match
  // (depth first) before the next child. *parent (when given) receives the match's parent,
  // null when the match is this element.
  //
  // The first element named `name` whose attribute `attribute` is exactly `value`.
  CStructuredElement* FindChildWhere(const char* name, const char* attribute, const char* value,
                                     CStructuredElement** parent, bool checkSelf, bool recursive);
  // The first element E matching (name1, attribute1 = value1) that has a direct child C
  // matching (name2, attribute2 = value2); an empty name2 matches any child name. Returns E
  // and sets *inner to C. A matching E without such a child is not searched further.
  CStructuredElement* FindChildWhere2(const char* name1, const char* attribute1,
                                      const char* value1, const char* name2,
                                      const char* attribute2, const char* value2,
                                      CStructuredElement** parent, CStructuredElement** inner,
                                      bool checkSelf, bool recursive);
  // As FindChildWhere2, but C must also not have attribute3 with exactly value3 (an empty
  // attribute3 always passes), and name2 is always compared exactly, even when empty.
  CStructuredElement* FindChildWhere3(const char* name1, const char* attribute1,
                                      const char* value1, const char* name2,
                                      const char* attribute2, const char* value2,
                                      const char* attribute3, const char* value3,
                                      CStructuredElement** parent, CStructuredElement** inner,
                                      bool checkSelf, bool recursive);

  // The XML text of this element and its subtree, without an XML declaration. Indent -1
  // writes everything on one line; indent n >= 0 prefixes each element with n tabs, its
  // children with n + 1, and ends each element's line with CR LF. An element with an empty
  // name gives an empty text. Text and values are escaped: & " < > ' as "&amp;", "&quot;",
  // "&lt;", "&gt;", "&#39;"; CR as "&#13;" and, in attribute values, tab and LF as "&#9;" and
  // "&#10;" (parsers would otherwise change them); a byte that is not part of a well-formed
  // UTF-8 character as a reference to U+0080..U+00FF of the same value. The control
  // characters that XML 1.0 forbids altogether (0x00-0x08, 0x0B, 0x0C, 0x0E-0x1F) are written
  // as "?": they have no XML form at all. Names are written so that the document is
  // well-formed: a name that XML cannot start with (a digit, "-" or ".") gets a "_" in front
  // (and reads back so), an attribute without a name is left out, and of attributes of one
  // name only the first is written (the one every look-up finds).
  CStdStr ExportToXml(int32_t indent = -1) const;

  // Replaces this element by the document element of the zero-terminated XML text; true on
  // success. Every byte of the input is one character (bytes 0x80 and above stand for
  // U+0080..U+00FF) and comes back as the same byte in the tree, whatever the document's
  // encoding; a character reference above U+00FF gives its UTF-8 bytes. Names are ASCII: a
  // byte of 0x80 or above in a tag or attribute name fails the parse. A leading UTF-8
  // byte-order mark is skipped. Text that holds only CR, LF, tab and blank is dropped; the
  // text pieces of mixed content are joined. On failure the parse error is logged and this
  // element is empty, unless the error came after the document element was complete (then
  // it holds that element).
  bool ImportFromXml(const char* xml);

 private:
  struct SImportContext;
  static void OnXmlStartElement(void* userData, const char* name, const char** attributes);
  static void OnXmlEndElement(void* userData, const char* name);
  static void OnXmlCharacterData(void* userData, const char* data, int length);

  void ExportTo(CStdStr& out, int32_t indent) const;
  int32_t FindChildIndex(const CStdStr& sanitisedName, bool ignoreCase) const;
  int32_t FindAttributeIndex(const CStdStr& sanitisedName, bool ignoreCase) const;
  bool HasAttributeValue(const CStdStr& sanitisedName, const char* value) const;

  CStdStr m_Name;
  CStdStr m_Text;
  std::vector<CStructuredAttribute> m_Attributes;
  std::vector<CStructuredElement> m_Children;
};
