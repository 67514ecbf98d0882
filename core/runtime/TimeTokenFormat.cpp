/*
 * Expands %-token formats in one pass and leaves the meaning of each letter to the caller. Expand
 * copies plain characters, splits each token into flags and letter and calls the expander, which
 * appends to the same string through AppendNumber, AppendText or AppendAsWritten. The first two
 * pass the flags through PrintfSpec, so snprintf gets a rebuilt specification and not the raw
 * format text.
 */
#include "core/runtime/TimeTokenFormat.h"

#include <algorithm>
#include <cstdio>

namespace time_tokens {

namespace {

// Checked between characters and tokens, not inside them, so the last token may carry the result
// past this length.
constexpr size_t kLimit = 241;
constexpr int kMaxWidth = 255;

bool IsFlag(char c) { return c == '#' || c == '-' || c == '.' || (c >= '0' && c <= '9'); }

// Rebuilds the flags as [-][0][width][.precision]; '#' has no meaning for d and s.
std::string PrintfSpec(std::string_view flags, bool zeroAllowed, const char* conversion) {
  // Flags "-05.2" set left and zero, then width 5 and precision 2: a number gets "%-05.2lld", a
  // text "%-5.2s". Whatever does not fit this order ends the parse, so "5-3" gives "%5lld".
  bool left = false;
  bool zero = false;
  size_t i = 0;
  for (; i < flags.size() && (flags[i] == '-' || flags[i] == '0' || flags[i] == '#'); ++i) {
    if (flags[i] == '-') left = true;
    if (flags[i] == '0') zero = true;
  }
  int width = 0;
  for (; i < flags.size() && flags[i] >= '0' && flags[i] <= '9'; ++i) {
    // Capping after each digit also keeps a long digit run from overflowing the int.
    width = std::min(kMaxWidth, width * 10 + (flags[i] - '0'));
  }
  int precision = -1;
  if (i < flags.size() && flags[i] == '.') {
    precision = 0;
    for (++i; i < flags.size() && flags[i] >= '0' && flags[i] <= '9'; ++i) {
      precision = std::min(kMaxWidth, precision * 10 + (flags[i] - '0'));
    }
  }
  std::string spec = "%";
  if (left) spec += '-';
  if (zero && zeroAllowed) spec += '0';
  if (width > 0) spec += std::to_string(width);
  if (precision >= 0) {
    spec += '.';
    spec += std::to_string(precision);
  }
  spec += conversion;
  return spec;
}

}  // namespace

std::string Expand(const char* format, const Expander& expand) {
  std::string out;
  if (format == nullptr) return out;
  const char* p = format;
  while (*p != '\0' && out.size() < kLimit) {
    if (*p != '%') {
      // A character is not split at the limit: a UTF-8 lead byte brings its trail bytes.
      const bool lead = static_cast<unsigned char>(*p) >= 0xC0;
      out += *p++;
      while (lead && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) out += *p++;
      continue;
    }
    const char* flagsStart = ++p;
    while (IsFlag(*p)) ++p;
    if (*p == '\0') break;
    const std::string_view flags(flagsStart, static_cast<size_t>(p - flagsStart));
    expand(*p++, flags, out);
  }
  return out;
}

void AppendNumber(std::string& out, std::string_view flags, long long value) {
  const std::string spec = PrintfSpec(flags, true, "lld");
  char buffer[2 * kMaxWidth + 32];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
#pragma GCC diagnostic pop
  // snprintf returns the length it wanted to write, which can exceed the buffer; the minimum keeps
  // the append inside it.
  if (n > 0) out.append(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

void AppendText(std::string& out, std::string_view flags, const char* text) {
  const std::string spec = PrintfSpec(flags, false, "s");
  char buffer[2 * kMaxWidth + 32];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::snprintf(buffer, sizeof buffer, spec.c_str(), text);
#pragma GCC diagnostic pop
  // A text without a precision can be longer than the buffer and is then cut to 541 bytes.
  if (n > 0) out.append(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

void AppendAsWritten(std::string& out, std::string_view flags, char letter) {
  out += '%';
  out += flags;
  out += letter;
}

}  // namespace time_tokens
