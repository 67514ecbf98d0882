/*
 * Joins parts of two stored texts into a recording's name by counting blanks from the right; a
 * null text counts as empty and adds nothing.
 */
#include "core/storage/RecordingName.h"

#include <string_view>

namespace {

// Position of the n-th blank counted from the end (1: the last); npos when there are fewer.
size_t BlankFromEnd(std::string_view text, int32_t n) {
  size_t position = text.size();
  for (int32_t i = 0; i < n; ++i) {
    // At position 0 nothing is left to search, and position - 1 would wrap round and restart rfind
    // at the end.
    if (position == 0) return std::string_view::npos;
    position = text.rfind(' ', position - 1);
    if (position == std::string_view::npos) return position;
  }
  return position;
}

}  // namespace

CStdStr SpliceRecordingName(const char* name, const char* path) {
  const std::string_view pathText = path != nullptr ? path : "";
  const std::string_view nameText = name != nullptr ? name : "";
  CStdStr spliced;
  const size_t pathEnd = BlankFromEnd(pathText, 2);
  if (pathEnd != std::string_view::npos) spliced.append(pathText.substr(0, pathEnd));
  const size_t nameStart = BlankFromEnd(nameText, 3);
  if (nameStart != std::string_view::npos) spliced.append(nameText.substr(nameStart));
  return spliced;
}
