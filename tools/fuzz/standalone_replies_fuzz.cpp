// The JQM-Q18's binary reply reading and the recorder's session cookie over any bytes: a
// reply is accepted only with a status the camera knows, re-authentication only with an
// accepted one, and a cookie never holds a line break or an attribute.
// Input: a command byte, then the reply (also read as the recorder's header text).

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/drivers/standalone/StandaloneReplies.h"
#include "core/runtime/DataArray.h"
#include "tools/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  const uint8_t commandByte = data[0];
  const CDataArray reply(data + 1, static_cast<int32_t>(size - 1));
  const SQ18ReplyVerdict verdict = ReadQ18Reply(commandByte, reply);
  Check(!verdict.Reauthenticate || verdict.Accepted);
  const bool silent = commandByte == 0x32 || commandByte == 0x70 || commandByte == 0x80;
  if (silent) Check(verdict.Accepted == reply.IsEmpty());
  if (!silent && verdict.Accepted) {
    const uint8_t status = reply.GetByte(1);
    Check(status == 0x30 || status == 0x40 || status == 0x41 || status == 0xA0);
  }

  const std::string header(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string cookie;
  if (ReadSessionCookie(header, cookie)) {
    Check(cookie.find_first_of(";\r\n") == std::string::npos);
    Check(header.find("Set-Cookie: DVRSESS=" + cookie) != std::string::npos);
  } else {
    Check(header.find("Set-Cookie: DVRSESS=") == std::string::npos);
  }
  return 0;
}
