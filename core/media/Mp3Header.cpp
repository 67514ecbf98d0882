/*
 * Checks a frame header field by field, refusing at the first unsupported one, then derives frame
 * length and duration from the table values. Outputs are written only after the last check, so a
 * refusal leaves them untouched.
 */
#include "core/media/Mp3Header.h"

#include "core/media/MediaLog.h"

namespace {

constexpr int kBitRates[2][16] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1},  // MPEG-1
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},      // MPEG-2
};
constexpr int kSampleRates[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};

bool Refuse(const char* text) {
  MediaLog(eLogCallerAudioGlobal, text, eLogWarning);
  return false;
}

}  // namespace

bool ExamineMp3Header(const uint8_t header[4], int* frameLength, int* bitRate, CTimeInterval* duration,
                      int* channels, int* sampleRate) {
  // Byte 0 lands in the top bits, so the shifts below count from the header's last bit.
  const uint32_t h = (static_cast<uint32_t>(header[0]) << 24) | (header[1] << 16) |
                     (header[2] << 8) | header[3];
  if ((h & 0xFFE00000u) != 0xFFE00000u) {
    return Refuse("ExamineMp3Header: Didn't find MP3 frame synchronisation");
  }
  const uint32_t version = (h >> 19) & 3;
  if (version != 3 && version != 2) {
    return Refuse("ExamineMp3Header: Incorrect MPEG version, only version 1 and 2 supported");
  }
  const int table = version == 3 ? 0 : 1;
  if (((h >> 17) & 3) != 1) {
    return Refuse("ExamineMp3Header: Incorrect MPEG layer, only layer 3 supported");
  }
  if (((h >> 16) & 1) == 0) return Refuse("ExamineMp3Header: MP3 data is CRC protected");
  const int rate = kBitRates[table][(h >> 12) & 0xF];
  // Must return here: the duration below divides by the rate.
  if (rate == 0) return false;  // free format
  if (rate < 0) return Refuse("ExamineMp3Header: Free or bad bit rate");
  const int channelCount = ((h >> 6) & 3) == 3 ? 1 : 2;
  const uint32_t rateIndex = (h >> 10) & 3;
  if (rateIndex == 3) return Refuse("ExamineMp3Header: Incorrect sample rate");
  const int hertz = kSampleRates[table][rateIndex];
  const int padding = (h >> 9) & 1;
  // 128 kbit/s at 44100 Hz gives 18432000 / 44100 = 417 bytes, 418 with padding.
  int length = 144000 * rate / hertz;
  // An MPEG-2 Layer III frame carries 576 samples, half of MPEG-1's 1152.
  if (table == 1) length /= 2;
  length += padding;

  if (frameLength) *frameLength = length;
  if (bitRate) *bitRate = rate;
  // Bits divided by kbit/s are milliseconds: 417 * 8 / 128 = 26, the fraction dropped.
  if (duration) *duration = CTimeInterval(0, 0, 0, 0, 0, length * 8 / rate);
  if (channels) *channels = channelCount;
  if (sampleRate) *sampleRate = hertz;
  return true;
}
