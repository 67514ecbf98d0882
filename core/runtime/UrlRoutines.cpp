/*
 * Percent-encodes and decodes text, and cuts values out of URLs, header blocks and comma-separated
 * parameter lists. The readers build an SSearchText, find the name in its possibly lower-cased
 * copy, and use the positions found there to cut the value from the original text. An output value
 * is written only after the search has succeeded, except in RemoveHeaderField, which hands back
 * the whole message on failure. The numeric header readers are layers over GetHeaderField.
 */
#include "core/runtime/UrlRoutines.h"

#include <string>
#include <string_view>

#include "core/runtime/TextRoutines.h"

namespace {

bool IsAsciiAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The -1 for a non-digit lets UrlDecode test both characters before it combines them.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendEscaped(CStdStr& out, unsigned char c) {
  out += '%';
  AppendHexByte(out, c);
}

// Positions are searched in these copies; values are cut from the original.
struct SSearchText {
  // A view into the caller's text, which must outlive this object. Positions found in Text are
  // applied here, so lower-casing must keep every byte in its place.
  std::string_view Original;
  std::string Text;
  std::string Name;
  SSearchText(const char* text, const char* name, bool ignoreCase)
      : Original(TextView(text)),
        Text(ignoreCase ? std::string(ToLowerText(text)) : std::string(Original)),
        Name(ignoreCase ? std::string(ToLowerText(name)) : std::string(TextView(name))) {}
};

// The end of a header field's value whose colon ends at valueStart, and where it starts.
size_t ValueEnd(std::string_view message, size_t& valueStart) {
  while (valueStart < message.size() && (message[valueStart] == ' ' || message[valueStart] == '\t')) ++valueStart;
  // The blank skipping above stops at a line break, so a field with nothing after its colon gives
  // an empty value and does not run into the next line.
  const size_t end = message.find_first_of("\r\n", valueStart);
  return end == std::string_view::npos ? message.size() : end;
}

}  // namespace

CStdStr UrlEncode(const char* text, bool strict) {
  // "a b&c" becomes "a%20b&c", or "a%20b%26c" when strict. The percent sign is not in the list, so
  // text that is already encoded is encoded again: "%20" turns into "%2520".
  static constexpr std::string_view kKept = "$-_.+!*'(),/?&#=";
  CStdStr result;
  for (char c : TextView(text)) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsAsciiAlnum(byte) || (!strict && kKept.find(c) != std::string_view::npos)) {
      result += c;
    } else {
      AppendEscaped(result, byte);
    }
  }
  return result;
}

CStdStr UrlEncodeComponent(const char* text) {
  static constexpr std::string_view kUnreserved = "-._~";
  CStdStr result;
  for (char c : TextView(text)) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsAsciiAlnum(byte) || kUnreserved.find(c) != std::string_view::npos) {
      result += c;
    } else {
      AppendEscaped(result, byte);
    }
  }
  return result;
}

CStdStr UrlDecode(const char* text) {
  const std::string_view in = TextView(text);
  CStdStr result;
  result.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // Both digits must lie inside the text: "%41" gives 4 * 16 + 1 = 65, the letter A, while a
    // final "%4" is copied as it stands.
    if (in[i] == '%' && i + 2 < in.size() && HexValue(in[i + 1]) >= 0 && HexValue(in[i + 2]) >= 0) {
      result += static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2]));
      // Skips the two digits, so a decoded percent sign does not start a new sequence: "%2541"
      // gives "%41".
      i += 2;
    } else {
      result += in[i];
    }
  }
  return result;
}

bool GetUrlParameterLong(const char* url, const char* name, int32_t& value, bool ignoreCase, int32_t occurrence) {
  const SSearchText search(url, name, ignoreCase);
  const std::string key = search.Name + "=";
  const std::string_view text = search.Text;
  size_t position = 0;
  size_t start = 0;
  size_t end = 0;
  // An occurrence below 1 counts as the first. For the second "a" in "?a=1&a=2", the first round
  // ends at position 4, the next finds "&a=" there and reads the 2 at position 7.
  for (int32_t found = 0; found < (occurrence > 1 ? occurrence : 1); ++found) {
    // The leading "?" or "&" is part of the pattern, so "id" does not match inside "grid=".
    size_t at = text.find("?" + key, position);
    if (at == std::string_view::npos) at = text.find("&" + key, position);
    if (at == std::string_view::npos) return false;
    start = at + 1 + key.size();
    end = text.find_first_not_of("+-0123456789", start);
    if (end == std::string_view::npos) end = text.size();
    position = end;
  }
  const std::string_view run = search.Original.substr(start, end - start);
  // An empty run or one of signs alone, as in "a=" or "a=+-", is reported as missing rather than
  // as 0.
  if (run.find_first_of("0123456789") == std::string_view::npos) return false;
  value = ScanInt32(run);
  return true;
}

bool GetHeaderField(const char* message, const char* name, CStdStr& value, bool ignoreCase) {
  const SSearchText search(message, name, ignoreCase);
  // An empty name would otherwise match any line that starts with a colon.
  if (search.Name.empty()) return false;
  const std::string_view text = search.Text;
  size_t start = std::string_view::npos;
  if (size_t at = text.find("\n" + search.Name + ":"); at != std::string_view::npos) {
    // The 2 counts the line feed and the colon. In "A: 1\nB: 2" the match for B is at 4, so the
    // value starts at 7, and ValueEnd moves that to 8, past the blank.
    start = at + search.Name.size() + 2;
  } else if (text.starts_with(search.Name + ":")) {
    start = search.Name.size() + 1;
  } else if (text.starts_with(search.Name + " :")) {
    start = search.Name.size() + 2;
  } else if (size_t spaced = text.find("\n" + search.Name + " :"); spaced != std::string_view::npos) {
    start = spaced + search.Name.size() + 3;
  } else {
    return false;
  }
  const size_t end = ValueEnd(search.Original, start);
  value = CStdStr(search.Original.substr(start, end - start));
  return true;
}

bool GetHeaderFieldInt(const char* message, const char* name, int32_t& value, bool ignoreCase) {
  CStdStr text;
  if (!GetHeaderField(message, name, text, ignoreCase)) return false;
  value = ScanInt32(text);
  return true;
}

bool GetHeaderFieldLong(const char* message, const char* name, int32_t& value, bool ignoreCase) {
  return GetHeaderFieldInt(message, name, value, ignoreCase);
}

bool GetHeaderFieldBool(const char* message, const char* name, bool& value, bool ignoreCase) {
  int32_t number = 0;
  if (!GetHeaderFieldInt(message, name, number, ignoreCase)) return false;
  // A field holding a word such as "true" reads as 0, so value becomes false while the call still
  // returns true: the return tells only whether the field is there.
  value = number != 0;
  return true;
}

bool RemoveHeaderField(const char* message, const char* name, CStdStr& result, bool ignoreCase) {
  const SSearchText search(message, name, ignoreCase);
  const std::string_view text = search.Text;
  size_t lineStart = 0;
  size_t valueStart = 0;
  if (search.Name.empty()) {
    result = CStdStr(search.Original);
    return false;
  }
  // At the start of the message lineStart stays 0, so nothing is kept in front of the removed
  // line.
  if (text.starts_with(search.Name + ":")) {
    valueStart = search.Name.size() + 1;
  } else if (text.starts_with(search.Name + " :")) {
    valueStart = search.Name.size() + 2;
  } else if (size_t at = text.find("\n" + search.Name + ":"); at != std::string_view::npos) {
    // The line feed before the name belongs to the previous line and is kept; only the break after
    // the value goes.
    lineStart = at + 1;
    valueStart = lineStart + search.Name.size() + 1;
  } else if (size_t spaced = text.find("\n" + search.Name + " :"); spaced != std::string_view::npos) {
    lineStart = spaced + 1;
    valueStart = lineStart + search.Name.size() + 2;
  } else {
    result = CStdStr(search.Original);
    return false;
  }
  const std::string_view original = search.Original;
  size_t end = ValueEnd(original, valueStart);
  if (end < original.size() && original[end] == '\r') {
    // A CR LF pair goes as one break. Removing A from "A: 1\r\nB: 2" moves end from 4 to 6 and
    // leaves "B: 2".
    end += (end + 1 < original.size() && original[end + 1] == '\n') ? 2 : 1;
  } else if (end < original.size()) {
    ++end;  // a single line feed
  }
  // Built apart from result because original still points into the caller's message, which may be
  // the buffer of result itself.
  CStdStr kept(original.substr(0, lineStart));
  kept.append(original.substr(end));
  result = std::move(kept);
  return true;
}

bool GetHeaderParameter(const char* text, const char* name, CStdStr& value, bool ignoreCase, int32_t occurrence) {
  const SSearchText search(text, name, ignoreCase);
  const std::string key = search.Name + "=";
  const std::string_view list = search.Text;
  size_t position = 0;
  size_t start = 0;
  size_t end = 0;
  for (int32_t found = 0; found < (occurrence > 1 ? occurrence : 1); ++found) {
    // Only the first round may match at the very start; after any match position is greater than
    // 0, and a comma must come before the name.
    if (position == 0 && list.starts_with(key)) {
      start = key.size();
    } else if (size_t spaced = list.find(", " + key, position); spaced != std::string_view::npos) {
      start = spaced + 2 + key.size();
    } else if (size_t plain = list.find("," + key, position); plain != std::string_view::npos) {
      start = plain + 1 + key.size();
    } else {
      return false;
    }
    if (start < list.size() && list[start] == '"') {
      ++start;
      end = std::string_view::npos;
      // For a="x""y" the value starts at 3, the pair at 4 and 5 is stepped over, and the quote at
      // 7 ends it, giving x""y with the pair intact.
      for (size_t i = start; i < list.size(); ++i) {
        if (list[i] != '"') continue;
        if (i + 1 < list.size() && list[i + 1] == '"') {
          ++i;  // a doubled quote inside the value
          continue;
        }
        end = i;
        break;
      }
      if (end == std::string_view::npos) {
        // Unterminated: an empty value, and nothing after it to search.
        start = end = list.size();
        position = list.size();
      } else {
        // Continues behind the closing quote, so commas within this value are not taken for
        // separators in the next round.
        position = end + 1;
      }
    } else {
      end = list.find(',', start);
      if (end == std::string_view::npos) end = list.size();
      // Stays on the comma, which the next round needs as the start of its pattern.
      position = end;
    }
  }
  value = CStdStr(search.Original.substr(start, end - start));
  return true;
}
