#pragma once
// The rule by which the family classes keep a camera's video output on IP: a camera whose
// "system" reply gives a video output mode without "ip" in it is told to switch back.

#include <cstdint>
#include <string>

class CCorvellCommon;

// Sends "/command/system.cgi?VideoOutMode=ip" when the reply's "VideoOutMode=" value lacks
// "ip"; nothing when the key is absent. 1, or the request's error code.
int32_t ApplyIpOutputRule(CCorvellCommon& driver, const std::string& systemReply);
