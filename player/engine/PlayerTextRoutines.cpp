/*
 * Cuts paths at a separator and checks or repairs UTF-8 text. Both conversions walk the string by
 * the sequence lengths one shared decoder returns; at a length of 0 one gives up and the other
 * replaces a byte and goes on.
 */
#include "player/engine/PlayerTextRoutines.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The length of the UTF-8 sequence at text[i], or 0 when none starts there.
size_t Utf8SequenceLength(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length;
  uint32_t code;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // Tested before the loop reads on, so a sequence cut off by the end of the text counts as
  // invalid.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i + k) & 0x3F);
  }
  // Two-byte forms need no test here: leads C0 and C1, the only overlong ones, were refused above.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return 0;
  return length;
}

}  // namespace

CStdStr GetParentFolder(const CStdStr& path) {
  CStdStr folder = path;
  // "a/b/" becomes "a/b" and then "a"; "/a" ends up empty.
  if (!folder.empty() && IsSeparator(folder.back())) folder.pop_back();
  const size_t last = folder.find_last_of("/\\");
  if (last != std::string::npos) folder.resize(last);
  return folder;
}

bool ConvertAnsiToUtf8(CStdStr& text) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

CStdStr ConvertUtf8ToAnsi(const CStdStr& text) {
  CStdStr result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceLength(text, i);
    if (length == 0) {
      result += '?';
      ++i;
    } else {
      result.append(text, i, length);
      i += length;
    }
  }
  return result;
}
