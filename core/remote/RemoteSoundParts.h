#pragma once
// The sound parts of a recording server's multipart replies, as the live and the file
// microphone of a server both read them.

#include <cstdint>

#include "core/camera/AudioInfo.h"
#include "core/device/Device.h"
#include "core/runtime/StdStr.h"

class CRemotePartHeader;

// Fills the frame (sound information, then the sound) from one part: the command's
// template gives the frame's time, the part header the codec (by its lower-cased
// Content-Type), channels, rate and bit rate. False, nothing filled, without a template.
bool ReadRemoteSoundPart(const CRemotePartHeader& header, const CCommandBlock& reply, const CCommandBlock& command,
                         CDeviceFrame& frame, SAudioInfo& info, CDateTime& time);
// The level-4 line of a stored sound frame.
CStdStr FormatStoredSound(const SAudioInfo& info, int64_t storedIndex, int32_t indexNumber, int32_t length);
