// The readers of a camera's RTSP replies over any text: the length that makes a reply whole
// never passes the reply limit, a status line has its reason, a session id is sent back
// without a line break or its parameters, and a clock read from the SDP is a time of day. Input: the reply as the camera sent it.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/net/RtspSession.h"
#include "tools/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const std::string reply(reinterpret_cast<const char*>(data), size);
  using plugins::CRtspSession;

  const int64_t whole = CRtspSession::WholeReplyLength(reply);
  Check(whole >= -1 && whole <= 65536);
  if (whole == 0) Check(reply.size() <= 65536);

  int32_t status = 0;
  std::string reason;
  if (CRtspSession::ReadStatusLine(reply, status, reason)) {
    Check(status >= 0);
    Check(!reason.empty() && reason.find_first_of("\r\n") == std::string::npos);
  }

  int32_t clockRate = -1;
  plugins::SRtspClock clock;
  std::string error;
  if (CRtspSession::ReadDescribeReply(reply, clockRate, clock, error)) {
    Check(clockRate >= 0);
    Check(clock.Microseconds >= 0 && clock.Microseconds < 1000000);
  } else {
    Check(!error.empty());
  }

  CRtspSession::SSetupReply setup;
  error.clear();
  if (CRtspSession::ReadSetupReply(reply, setup, error)) {
    Check(!setup.SessionId.empty());
    Check(setup.SessionId.find_first_of("\r\n;") == std::string::npos);
  } else {
    Check(!error.empty() && setup.SessionId.empty());
  }
  return 0;
}
