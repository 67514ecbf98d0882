/*
 * Expands G.711 mu-law and G.726 audio to 16-bit samples. AudioG7xxDecode checks the arguments,
 * picks the decoder by type and logs the result. G.726 input is first unpacked into one code per
 * byte and then decoded with the decoder kept in CG726State, which carries over between calls and
 * is rebuilt when the type changes. In the decoding calls outBytes is the buffer size going in and
 * the bytes produced coming out.
 */
#include "core/media/G7xxDecoding.h"

#include <new>
#include <vector>

#include "core/media/MediaLog.h"
#include "core/runtime/StdStr.h"
#include "platform/codecs/G711.h"
#include "platform/codecs/G726Decoder.h"

namespace {

enum : int { kStatusBadType = -5, kStatusNoMemory = -9 };

// The smallest run of bytes that holds whole codes: 5 bytes are 40 bits, or 8 codes of 5 bits.
// Entry 0 of the table only fills the place before type 1.
struct SPacking {
  int GroupBytes;
  int CodesPerGroup;
  int BitsPerCode;
};

// Indexed by type 1 to 4.
constexpr SPacking kPackings[] = {{0, 0, 0}, {5, 8, 5}, {1, 2, 4}, {3, 8, 3}, {1, 4, 2}};

void LogAudio(const char* text, uint32_t level) { MediaLog(eLogCallerAudioGlobal, text, level); }

}  // namespace

CG726State::CG726State() = default;
CG726State::~CG726State() = default;

int DecodeG711(const uint8_t* in, int16_t* out, int inLength, int& outBytes) {
  // Each input byte becomes one 2-byte sample, and input that does not fit is cut: 160 bytes into
  // a 200-byte buffer give 100 samples.
  const int count = std::min(inLength, outBytes / 2);
  if (count <= 0) {
    outBytes = 0;
    return 0;
  }
  codecs::ExpandMuLaw(in, out, count);
  outBytes = count * 2;
  return 0;
}

int CreateG726Decoder(CG726State& state, int type) {
  if (type < kG726Rate40 || type > kG726Rate16) return kStatusBadType;
  // The nothrow form turns a failed allocation into a null pointer and so into a status code. The
  // state takes the decoder only once Init has succeeded.
  auto decoder = std::unique_ptr<codecs::CG726Decoder>(new (std::nothrow) codecs::CG726Decoder);
  if (!decoder) return kStatusNoMemory;
  if (int status = decoder->Init(kPackings[type].BitsPerCode); status != 0) return status;
  state.decoder = std::move(decoder);
  return 0;
}

void FreeG726Decoder(CG726State& state) { state.decoder.reset(); }

// codeCount is the room in `codes` on entry and the number written on return. Only whole groups
// are unpacked: 12 bytes of type 1 give 16 codes, and the last 2 bytes are dropped.
void UnpackG726Codes(int type, uint8_t* codes, const uint8_t* in, int inLength, int& codeCount) {
  const int capacity = codeCount;
  codeCount = 0;
  if (type < kG726Rate40 || type > kG726Rate16 || !codes || !in) return;
  const SPacking packing = kPackings[type];
  const int mask = (1 << packing.BitsPerCode) - 1;
  for (int group = 0; (group + 1) * packing.GroupBytes <= inLength; ++group) {
    if (codeCount + packing.CodesPerGroup > capacity) break;
    // The group as one big-endian number, codes taken from its top down.
    const uint8_t* bytes = in + group * packing.GroupBytes;
    // Needs 64 bits, since a type 1 group fills 40.
    uint64_t bits = 0;
    for (int i = 0; i < packing.GroupBytes; ++i) bits = (bits << 8) | bytes[i];
    for (int k = packing.CodesPerGroup - 1; k >= 0; --k) {
      // For type 4 the byte 0x1B (00 01 10 11) is shifted by 6, 4, 2 and 0, giving the codes 0, 1,
      // 2, 3.
      codes[codeCount++] = static_cast<uint8_t>((bits >> (k * packing.BitsPerCode)) & mask);
    }
  }
}

int DecodeG726(CG726State& state, const uint8_t* in, int16_t* out, int inLength, int& outBytes,
               int type) {
  // The decoder's memory of earlier samples fits one type only, so a change of type starts afresh.
  // After a failure the state holds no decoder, and the next call tries again.
  if (!state.decoder || state.type != type) {
    state.type = type;
    FreeG726Decoder(state);
    if (int status = CreateG726Decoder(state, type); status != 0) {
      FreeG726Decoder(state);
      return status;
    }
  }
  std::vector<uint8_t> codes;
  try {
    // One code yields one 2-byte sample, so half the output size bounds the codes. For type 2, 80
    // input bytes and a 640-byte buffer give room for 320 codes, 160 unpacked and outBytes 320.
    codes.resize(static_cast<size_t>(outBytes / 2));
  } catch (const std::bad_alloc&) {
    FreeG726Decoder(state);
    return kStatusNoMemory;
  }
  int count = static_cast<int>(codes.size());
  UnpackG726Codes(type, codes.data(), in, inLength, count);
  const int status = state.decoder->Decode(codes.data(), count, out);
  outBytes = count * 2;
  return status;
}

bool AudioG7xxDecode(const uint8_t* in, int16_t* out, int inLength, int& outBytes, int type,
                     CG726State& state) {
  // Asking first saves formatting the text when debug logging is off.
  if (MediaLogIsEnabled(eLogDebug, eLogCallerAudioGlobal)) {
    LogAudio("AudioG7xxDecode : Start G7xx Decoder", eLogDebug);
    CStdStr text;
    text.Format("%s%d%s%d%s", "AudioG7xxDecode : ", inLength, " Samples are to be decoded to ",
                outBytes, " Bytes buffer");
    LogAudio(text.c_str(), eLogDebug);
  }
  if (!in || !out || outBytes <= 0 || inLength <= 0) {
    LogAudio("AudioG7xxDecode : Invalid Argument", eLogError);
    return false;
  }
  CStdStr text;
  if (type == kG711MuLaw) {
    if (int status = DecodeG711(in, out, inLength, outBytes); status != 0) {
      text.Format("%s%d", "AudioG7xxDecode : G711 Decoder Failed, Code : ", status);
      LogAudio(text.c_str(), eLogError);
      return false;
    }
    LogAudio("AudioG7xxDecode : G711 Decoder Success", eLogDebug);
    return true;
  }
  // Any type other than mu-law comes here; one outside the G.726 range is turned down by
  // CreateG726Decoder with kStatusBadType.
  if (int status = DecodeG726(state, in, out, inLength, outBytes, type); status != 0) {
    text.Format("%s%d", "AudioG7xxDecode : G726 Decoder Failed, Code : ", status);
    LogAudio(text.c_str(), eLogError);
    return false;
  }
  text.Format("%s%d%s", "AudioG7xxDecode : G726 Decoder Success", outBytes, " Bytes Decoded");
  LogAudio(text.c_str(), eLogDebug);
  return true;
}
