/*
 * Turns error numbers from three sources into text and joins prefix, text and suffix through
 * Surround. In each routine -1 selects the current error, which is read in the first statement,
 * before another call can overwrite it.
 */
#include "core/runtime/ErrorText.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/net/NetError.h"
#include "platform/os/Error.h"

namespace {

CStdStr Surround(const char* prefix, const std::string& text, const char* suffix) {
  CStdStr result(prefix ? prefix : "");
  result += text;
  result += suffix ? suffix : "";
  return result;
}

}  // namespace

CStdStr GetSystemErrorText(const char* prefix, const char* suffix, int32_t code) {
  const uint32_t number = code == -1 ? os::GetLastError() : static_cast<uint32_t>(code);
  std::string text = os::GetErrorText(number);
  const size_t last = text.find_last_not_of("\t\r\n .");
  // A message made only of these characters gives npos; the erase then starts at 0 and leaves an
  // empty text for the fallback below. "Access is denied.\r\n" becomes "Access is denied".
  text.erase(last == std::string::npos ? 0 : last + 1);
  if (text.empty()) text = "Unknown error";
  return Surround(prefix, text, suffix);
}

CStdStr GetCrtErrorText(const char* prefix, const char* suffix, int32_t number) {
  if (number == -1) number = errno;
  // Null for a number the library does not know; unlike strerror it shares no buffer.
  const char* text = number < 0 ? nullptr : strerrordesc_np(number);
  return Surround(prefix, text ? text : "Unknown error", suffix);
}

CStdStr GetWinsockErrorText(const char* prefix, const char* suffix, int32_t code) {
  if (code == -1) code = net::GetLastError();
  return Surround(prefix, net::GetErrorText(code), suffix);
}
