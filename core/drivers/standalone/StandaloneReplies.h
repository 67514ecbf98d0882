#pragma once
// The readers of the standalone devices' replies, on their own so that they can be tried
// with any bytes: the JQM-Q18's binary reply statuses and the recorder's session cookie.

#include <cstdint>
#include <string>

class CDataArray;

// What the JQM-Q18 makes of a binary reply.
struct SQ18ReplyVerdict {
  bool Accepted = false;
  bool Reauthenticate = false;  // the camera forgot the user: authenticate again
  const char* Text = nullptr;   // the log line (the user name goes after a text ending in a blank); null for none
  uint32_t Level = 0;
};

// The reply to a binary command (its first byte); commands 0x32, 0x70 and 0x80 expect none.
SQ18ReplyVerdict ReadQ18Reply(uint8_t commandByte, const CDataArray& reply);

// The value after "Set-Cookie: DVRSESS=" up to its attributes (";") or the line's end; false
// when the header has no such field.
bool ReadSessionCookie(const std::string& header, std::string& cookie);
