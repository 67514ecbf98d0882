#include "core/device/ports/TraceText.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/runtime/DataArray.h"

namespace {

constexpr std::string_view kHeader = "authorization:";
// A password passed as a query value ("...&password=secret HTTP/1.1").
constexpr std::string_view kQueryPassword = "password=";
// The short form some cameras take ("...&NM=user&PW=secret"); only as a whole query name.
constexpr std::string_view kQueryShortPassword = "pw=";
// How far back the start of the line shown first is looked for; no header line is longer.
constexpr int32_t kLineLookBack = 64 * 1024;

}  // namespace

std::string MaskCredentials(const CDataArray& bytes, int32_t position, int32_t count) {
  const int32_t length = bytes.GetLength();
  if (position < 0 || position >= length) return std::string();
  const int32_t end = count < 0 || count > length - position ? length : position + count;
  const uint8_t* data = bytes.GetData();
  int32_t start = position;
  const int32_t farthest = std::max(0, position - kLineLookBack);
  while (start > farthest && data[start - 1] != '\n') --start;

  std::string text(reinterpret_cast<const char*>(data + start), static_cast<size_t>(end - start));
  std::string lowered = text;
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (size_t at = lowered.find(kHeader); at != std::string::npos; at = lowered.find(kHeader, at)) {
    at += kHeader.size();
    for (; at < text.size() && text[at] != '\r' && text[at] != '\n'; ++at) {
      if (text[at] != ' ') text[at] = '*';
    }
  }
  const auto starQueryValues = [&](std::string_view name, bool wholeName) {
    for (size_t at = lowered.find(name); at != std::string::npos; at = lowered.find(name, at)) {
      const bool whole = at > 0 && (text[at - 1] == '?' || text[at - 1] == '&');
      at += name.size();
      if (wholeName && !whole) continue;
      for (; at < text.size() && text[at] != '&' && text[at] != ' ' && text[at] != '\r' && text[at] != '\n'; ++at)
        text[at] = '*';
    }
  };
  starQueryValues(kQueryPassword, false);
  starQueryValues(kQueryShortPassword, true);
  return text.substr(static_cast<size_t>(position - start));
}

std::string TraceText(const CDataArray& bytes, const char* options, int32_t position, int32_t count) {
  const std::string masked = MaskCredentials(bytes, position, count);
  CDataArray shown;
  shown.AppendBytes(masked.data(), static_cast<int32_t>(masked.size()));
  // The dump of the copy cannot see what follows it: " ..." is added here.
  if (options == nullptr) options = "M .";
  std::string ownOptions(options);
  std::erase(ownOptions, '.');
  std::string text = shown.ToDisplayText(ownOptions.c_str(), 0, -1);
  const bool more = position >= 0 && position + static_cast<int64_t>(masked.size()) < bytes.GetLength();
  if (std::strchr(options, '.') != nullptr && more) text += " ...";
  return text;
}
