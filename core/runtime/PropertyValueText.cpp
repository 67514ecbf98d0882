#include "core/runtime/PropertyValueText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace property_text {
namespace {

bool UsesFormat(const CStdStr& format, int32_t textLength) { return !format.empty() && textLength >= 1; }

template <class... Args>
CStdStr Print(const CStdStr& format, int32_t textLength, Args... args) {
  std::vector<char> buffer(static_cast<size_t>(textLength) + 33);
  const int printed = std::snprintf(buffer.data(), buffer.size(), format.c_str(), args...);
  if (printed < 1) return {};
  return CStdStr(buffer.data(), std::min(static_cast<size_t>(printed), buffer.size() - 1));
}

// Exactly one converted field; a resource id or null never reaches here (CStdStr loads it).
bool ScanInt(const CStdStr& text, const char* format, int32_t& value) {
  int scanned = 0;
  if (std::sscanf(text.c_str(), format, &scanned) != 1) return false;
  value = scanned;
  return true;
}

}  // namespace

CStdStr Format(int32_t value, const CStdStr& format, int32_t textLength) {
  if (!UsesFormat(format, textLength)) return CStdStr(std::to_string(value));
  return Print(format, textLength, value);
}

CStdStr Format(uint32_t value, const CStdStr& format, int32_t textLength) {
  if (!UsesFormat(format, textLength)) return CStdStr(std::to_string(value));
  return Print(format, textLength, value);
}

CStdStr Format(bool value, const CStdStr& format, int32_t textLength) {
  if (!UsesFormat(format, textLength)) return value ? "1" : "0";
  return Print(format, textLength, value ? 1 : 0);
}

CStdStr Format(const CStdStr& value, const CStdStr& format, int32_t textLength) {
  if (!UsesFormat(format, textLength)) return value;
  return Print(format, textLength, value.c_str());
}

CStdStr Format(const std::string& value, const CStdStr& format, int32_t textLength) {
  if (!UsesFormat(format, textLength)) return CStdStr(value);
  return Print(format, textLength, value.c_str());
}

CStdStr Format(const TRectangle<int32_t>& value, const CStdStr& format, int32_t textLength) {
  if (!UsesFormat(format, textLength)) return TRectangleToText(value);
  return Print(format, textLength, value.left, value.top, value.right, value.bottom);
}

bool Parse(const CStdStr& text, const CStdStr& format, int32_t& value) {
  return ScanInt(text, format.empty() ? "%d" : format.c_str(), value);
}

bool Parse(const CStdStr& text, const CStdStr& format, uint32_t& value) {
  int32_t bits = 0;
  if (!ScanInt(text, format.empty() ? "%d" : format.c_str(), bits)) return false;
  value = static_cast<uint32_t>(bits);
  return true;
}

bool Parse(const CStdStr& text, const CStdStr& format, bool& value) {
  int32_t number = 0;
  if (!ScanInt(text, "%d", number)) return false;
  value = number != 0;
  return true;
}

bool Parse(const CStdStr& text, const CStdStr& format, CStdStr& value) {
  value = text;
  return true;
}

bool Parse(const CStdStr& text, const CStdStr& format, std::string& value) {
  value = text;
  return true;
}

bool Parse(const CStdStr& text, const CStdStr& format, TRectangle<int32_t>& value) {
  return TRectangleFromText(text.c_str(), value);
}

int32_t ToInt(int32_t value) { return value; }

int32_t ToInt(uint32_t value) { return static_cast<int32_t>(value); }

int32_t ToInt(const CStdStr& value) {
  const long long number = std::strtoll(value.c_str(), nullptr, 10);
  return static_cast<int32_t>(
      std::clamp<long long>(number, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace property_text
