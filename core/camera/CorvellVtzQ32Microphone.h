#pragma once
// The microphone of the maker's video encoder. Unlike the cameras' it pulls two channels of
// G.711 from "/command/soundreceive.cgi" without Basic authorisation and has no codec
// command: a change of the codec or the credentials only drops the stream, which the next
// idle cycle opens again. The audio manager creates it without G.726.

#include <cstdint>

#include "core/camera/CorvellModelMicrophone.h"

class CCorvellVtzQ32Microphone : public CCorvellModelMicrophone {
 public:
  CCorvellVtzQ32Microphone(bool quiet, bool withG726);

 protected:
  // Settles the request. A codec setting (both are settled together) or new credentials
  // drop the stream, to be opened anew, and answer true; nothing is sent. Other settings
  // answer false, as the camera microphone's do.
  bool SetAudioCodec(int32_t index) override;
  // As the cameras', with a G.711 record of two channels at 64 kbit/s whatever "Audio
  // Quality" says.
  bool RequestStream(os::CEvent* stopEvent) override;
};
