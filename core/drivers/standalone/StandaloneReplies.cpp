/*
 * Turns raw reply bytes into decisions without touching a device: one reader maps a binary status
 * to a verdict, the other cuts the session cookie out of header text. Neither keeps state between
 * calls; logging, a new login and storing the cookie are left to the caller.
 */
#include "core/drivers/standalone/StandaloneReplies.h"

#include "core/runtime/DataArray.h"
#include "core/runtime/LogRouter.h"

namespace {
constexpr const char* kCookieField = "Set-Cookie: DVRSESS=";
}  // namespace

SQ18ReplyVerdict ReadQ18Reply(uint8_t commandByte, const CDataArray& reply) {
  // These three never get as far as the status byte: an empty reply is their success, and even one
  // byte is refused.
  if (commandByte == 0x32 || commandByte == 0x70 || commandByte == 0x80) {
    if (reply.IsEmpty()) return {true, false, nullptr, 0};
    return {false, false, "OnReceived: Unexpectedly received some response data", eLogError};
  }
  if (reply.GetLength() < 2) return {false, false, "OnReceived: Not enough data received", eLogError};
  switch (reply.GetByte(1)) {
    case 0x00:
      return {false, false, "OnReceived: No video input", eLogError};
    case 0x01:
      return {false, false, "OnReceived: Unauthorized IP address", eLogError};
    case 0x02:
      return {false, false, "OnReceived: Server is full", eLogError};
    case 0x03:
      return {false, false, "OnReceived: Disabled channel", eLogError};
    case 0x30:
      return {true, false, nullptr, 0};
    case 0x40:
      return {true, true, "OnReceived: Unauthorized user ", eLogError};
    case 0x41:
      return {true, true, "OnReceived: Unauthorized video access for user ", eLogError};
    case 0x42:
      return {false, false, "OnReceived: Unauthorized PTZ access", eLogError};
    case 0xA0:
      return {true, false, "OnReceived: Got response parameters", eLogDebug};
    default:
      return {false, false, "OnReceived: Unknown response data", eLogError};
  }
}

bool ReadSessionCookie(const std::string& header, std::string& cookie) {
  const size_t at = header.find(kCookieField);
  // On false the caller's cookie keeps its old content.
  if (at == std::string::npos) return false;
  // Never past the line: the value goes into a header line of the next request.
  const size_t start = at + std::char_traits<char>::length(kCookieField);
  // "DVRSESS=ab12; path=/" gives "ab12"; with no terminator the rest of the header is taken.
  const size_t end = header.find_first_of(";\r\n", start);
  cookie = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}
