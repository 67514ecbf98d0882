// The text form of a structured element: export to XML and import through expat.

#include <expat.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string_view>

#include "core/runtime/LogRouter.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextRoutines.h"

namespace {

constexpr const char* kXmlComponent = "Structured Element";

void LogXmlError(const char* text) {
  if (CLogRouter* router = CLogRouter::GetInstance()) router->Log(nullptr, text, eLogError, kXmlComponent);
}

// The length of the well-formed UTF-8 character that starts at text[i] and is allowed in
// XML 1.0, or 0. Overlong forms, surrogates, U+FFFE, U+FFFF and values beyond U+10FFFF
// are not.
size_t XmlUtf8Length(std::string_view text, size_t i) {
  auto byte = [&](size_t k) -> unsigned {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
  };
  auto tail = [&](size_t k) { return (byte(k) & 0xC0u) == 0x80u; };
  const unsigned lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return tail(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned second = byte(1);
    if (lead == 0xE0 && second < 0xA0) return 0;
    if (lead == 0xED && second > 0x9F) return 0;
    if (!tail(1) || !tail(2)) return 0;
    if (lead == 0xEF && second == 0xBF && (byte(2) == 0xBE || byte(2) == 0xBF)) return 0;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned second = byte(1);
    if (lead == 0xF0 && second < 0x90) return 0;
    if (lead == 0xF4 && second > 0x8F) return 0;
    return tail(1) && tail(2) && tail(3) ? 4 : 0;
  }
  return 0;
}

void AppendEscaped(CStdStr& out, std::string_view text, bool attributeValue) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; continue;
      case '"': out += "&quot;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '\'': out += "&#39;"; continue;
      // A parser turns CR into LF, and tab and LF inside a value into blanks.
      case '\r': out += "&#13;"; continue;
      case '\t': out += attributeValue ? "&#9;" : "\t"; continue;
      case '\n': out += attributeValue ? "&#10;" : "\n"; continue;
      default: break;
    }
    if (byte < 0x20) {
      out += '?';  // no form in XML 1.0, not even as a character reference
    } else if (byte < 0x80) {
      out += c;
    } else if (const size_t length = XmlUtf8Length(text, i)) {
      out.append(text.substr(i, length));
      i += length - 1;
    } else {
      out.AppendFormat("&#x%X;", static_cast<unsigned>(byte));
    }
  }
}

// The name as XML allows it: only name bytes, and a first byte that may start a name.
CStdStr XmlName(const CStdStr& name) {
  CStdStr result = SanitizeElementName(name.c_str());
  if (!result.empty()) {
    const char first = result[0];
    const bool startsName = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_' ||
                            first == ':';
    if (!startsName) result.insert(0, 1, '_');
  }
  return result;
}

bool IsBlankText(const CStdStr& text) {
  return text.find_first_not_of("\n\r\t ") == CStdStr::npos;
}

}  // namespace

CStdStr CStructuredElement::ExportToXml(int32_t indent) const {
  CStdStr out;
  ExportTo(out, indent);
  return out;
}

void CStructuredElement::ExportTo(CStdStr& out, int32_t indent) const {
  const CStdStr name = XmlName(m_Name);
  if (name.empty()) return;
  const bool lines = indent != -1;
  const size_t prefix = lines && indent > 0 ? static_cast<size_t>(indent) : 0;
  out.append(prefix, '\t');
  out += '<';
  out += name;
  std::vector<CStdStr> written;
  for (const CStructuredAttribute& attribute : m_Attributes) {
    CStdStr attributeName = XmlName(attribute.m_Name);
    if (attributeName.empty() || std::find(written.begin(), written.end(), attributeName) != written.end()) continue;
    out += ' ';
    out += attributeName;
    out += "=\"";
    AppendEscaped(out, attribute.m_Value, true);
    out += '"';
    written.push_back(std::move(attributeName));
  }
  if (m_Text.empty() && m_Children.empty()) {
    out += "/>";
  } else {
    out += '>';
    AppendEscaped(out, m_Text, false);
    if (!m_Children.empty()) {
      if (lines) out += "\r\n";
      for (const CStructuredElement& child : m_Children) {
        child.ExportTo(out, lines ? indent + 1 : -1);
      }
      out.append(prefix, '\t');
    }
    out += "</";
    out += name;
    out += '>';
  }
  if (lines) out += "\r\n";
}

namespace {

// Deeper documents are refused: copying, exporting and destroying a tree recurse once per
// level, so a document nested a few hundred thousand levels deep would overflow the stack.
// The system's own documents are a handful of levels deep.
constexpr size_t kMaxImportDepth = 256;

bool IsAscii(const char* name) {
  for (; *name; ++name) {
    if (static_cast<unsigned char>(*name) >= 0x80) return false;
  }
  return true;
}

}  // namespace

struct CStructuredElement::SImportContext {
  CStructuredElement* Target = nullptr;
  std::vector<CStructuredElement> Stack;
  XML_Parser Parser = nullptr;
  bool Stopped = false;
  // The error to report in place of expat's "parsing aborted"; none: report expat's.
  XML_Error Error = XML_ERROR_NONE;

  void Stop(XML_Error error = XML_ERROR_NONE) {
    Stopped = true;
    Error = error;
    XML_StopParser(Parser, XML_FALSE);
  }
};

void CStructuredElement::OnXmlStartElement(void* userData, const char* name,
                                           const char** attributes) {
  auto* context = static_cast<SImportContext*>(userData);
  if (context->Stopped) return;
  if (context->Stack.size() >= kMaxImportDepth) {
    context->Stop();
    return;
  }
  // Names are ASCII: a byte of 0x80 or above in a tag or attribute name fails the parse as
  // any other byte that cannot be part of a name does.
  bool ascii = IsAscii(name);
  for (const char** pair = attributes; ascii && pair[0]; pair += 2) ascii = IsAscii(pair[0]);
  if (!ascii) {
    context->Stop(XML_ERROR_INVALID_TOKEN);
    return;
  }
  try {
    CStructuredElement element;
    element.m_Name = SanitizeElementName(name);
    for (const char** pair = attributes; pair[0] && pair[1]; pair += 2) {
      CStructuredAttribute attribute;
      attribute.m_Name = pair[0];
      attribute.m_Value = DecodeUtf8String(pair[1]);
      element.m_Attributes.push_back(std::move(attribute));
    }
    context->Stack.push_back(std::move(element));
  } catch (const std::bad_alloc&) {
    context->Stop();
  }
}

void CStructuredElement::OnXmlCharacterData(void* userData, const char* data, int length) {
  auto* context = static_cast<SImportContext*>(userData);
  if (context->Stopped || context->Stack.empty() || length <= 0) return;
  try {
    context->Stack.back().m_Text += DecodeUtf8String(data, length);
  } catch (const std::bad_alloc&) {
    context->Stop();
  }
}

void CStructuredElement::OnXmlEndElement(void* userData, const char* /*name*/) {
  // Once stopped, expat may still report the end of an empty element whose start was refused.
  auto* context = static_cast<SImportContext*>(userData);
  if (context->Stopped || context->Stack.empty()) return;
  try {
    CStructuredElement element = std::move(context->Stack.back());
    context->Stack.pop_back();
    if (!element.m_Text.empty() && IsBlankText(element.m_Text)) element.m_Text.clear();
    if (context->Stack.empty()) {
      *context->Target = std::move(element);
    } else {
      context->Stack.back().m_Children.push_back(std::move(element));
    }
  } catch (const std::bad_alloc&) {
    context->Stop();
  }
}

bool CStructuredElement::ImportFromXml(const char* xml) {
  // A copy: the text may belong to this element, which is cleared first.
  std::string input(xml ? xml : "");
  Clear();

  // Read as ISO-8859-1, every input byte reaches the handlers as U+0000..U+00FF, which
  // DecodeUtf8String turns back into that byte; characters above come from references.
  XML_Parser parser = XML_ParserCreate("ISO-8859-1");
  if (!parser) {
    LogXmlError("ImportFromXml: Couldn't allocate memory for parser");
    return false;
  }
  // Skipped: on a byte-order mark expat would switch to UTF-8, and the bytes after it are
  // taken one by one like those of any other document.
  std::string_view text(input);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

  SImportContext context;
  context.Target = this;
  context.Parser = parser;
  XML_SetUserData(parser, &context);
  XML_SetElementHandler(parser, &OnXmlStartElement, &OnXmlEndElement);
  XML_SetCharacterDataHandler(parser, &OnXmlCharacterData);

  XML_Status status = XML_STATUS_OK;
  do {
    const size_t piece = text.size() < static_cast<size_t>(INT_MAX) ? text.size() : INT_MAX;
    const bool last = piece == text.size();
    status = XML_Parse(parser, text.data(), static_cast<int>(piece), last ? XML_TRUE : XML_FALSE);
    text.remove_prefix(piece);
    if (last) break;
  } while (status == XML_STATUS_OK);

  bool result = status == XML_STATUS_OK;
  if (!result) {
    // A handler that ran out of memory or met a document nested too deeply stopped the
    // parser: expat reports it as aborted.
    const XML_Error code =
        context.Error != XML_ERROR_NONE ? context.Error : XML_GetErrorCode(parser);
    CStdStr message;
    message.Format("ImportFromXml: Parse error %d at line %d, %s", static_cast<int32_t>(code),
                   static_cast<int32_t>(XML_GetCurrentLineNumber(parser)), XML_ErrorString(code));
    LogXmlError(message.c_str());
  }
  XML_ParserFree(parser);
  return result;
}
