/*
 * Words the description of an HTTP reply for error lines from its header fields and body. Text
 * taken from the server passes through QuoteServerText before it joins a message; ReplyContentType
 * alone returns its value unquoted.
 */
#include "core/device/framing/HttpReplyText.h"

#include <cstdio>

#include "core/device/framing/HttpFraming.h"
#include "core/device/ports/TraceText.h"
#include "core/runtime/DataArray.h"

namespace {

// The most bytes of a server's text that go into an error line.
constexpr int32_t kQuotedBytes = 200;

CStdStr HeaderFieldValue(const CDataArray& header, const char* name) {
  int32_t valueBegin = 0;
  int32_t valueEnd = 0;
  if (!HttpFraming::FindHeaderField(header.GetData(), 0, header.GetLength(), name, &valueBegin, &valueEnd) ||
      valueEnd <= valueBegin)
    return CStdStr();
  return header.ToString(valueBegin, valueEnd - valueBegin);
}

}  // namespace

std::string QuoteServerText(const CDataArray& bytes) {
  // Asks for one byte beyond the limit, so that a longer text can be told from one of exactly 200
  // bytes, which gets no "...".
  const std::string text = MaskCredentials(bytes, 0, kQuotedBytes + 1);
  std::string out;
  for (size_t i = 0; i < text.size() && i < static_cast<size_t>(kQuotedBytes); ++i) {
    // Unsigned, because bytes from 0x80 up could be negative as char and would then be escaped as
    // control characters.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r' || byte == '\n' || byte == '\t') {
      out += ' ';
    } else if (byte < 0x20 || byte == 0x7F) {
      // An escape such as \x1B takes four characters and the terminator. Escapes can make the
      // result longer than 200 bytes, as the limit counts input bytes.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += static_cast<char>(byte);
    }
  }
  if (text.size() > static_cast<size_t>(kQuotedBytes)) out += "...";
  return out;
}

CStdStr ReplyContentType(const CDataArray& header) { return HeaderFieldValue(header, "Content-Type"); }

CStdStr ReplyEncodingNote(const CDataArray& header) {
  const CStdStr coding = HeaderFieldValue(header, "Content-Encoding");
  return coding.empty() ? CStdStr() : CStdStr(" encoded as ") + QuoteServerText(CDataArray(coding.c_str())).c_str();
}

// Gives, for example, "text/html encoded as gzip (...)", with the quoted body between the
// parentheses.
CStdStr WhatCameText(const CDataArray& header, const CDataArray& body) {
  const CStdStr type = ReplyContentType(header);
  CStdStr text = type.empty() ? CStdStr("no Content-Type") : CStdStr(QuoteServerText(CDataArray(type.c_str())).c_str());
  text += ReplyEncodingNote(header);
  if (!body.IsEmpty()) text += " (" + QuoteServerText(body) + ")";
  return text;
}
