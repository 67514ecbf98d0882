#pragma once
// G.711 µ-law and G.726 (40, 32, 24, 16 kbit/s) decoding to 16-bit linear PCM. Statuses: 0
// success, -5 unknown G.726 type, -9 memory exhausted, other negative values from the decoder.

#include <cstdint>
#include <memory>

namespace codecs {
class CG726Decoder;
}

// G.7xx type numbers.
enum : int { kG711MuLaw = 0, kG726Rate40 = 1, kG726Rate32 = 2, kG726Rate24 = 3, kG726Rate16 = 4 };

// The adaptive state of one G.726 stream and the type it was made for. Each audio decoder
// object keeps its own, so streams decoded at the same time stay apart; one thread at a time.
class CG726State {
 public:
  CG726State();
  ~CG726State();
  CG726State(const CG726State&) = delete;
  CG726State& operator=(const CG726State&) = delete;

  int type = -1;
  std::unique_ptr<codecs::CG726Decoder> decoder;
};

// outBytes: in, the capacity of `out` in bytes; out, the PCM bytes written. `state` serves the
// G.726 types.
bool AudioG7xxDecode(const uint8_t* in, int16_t* out, int inLength, int& outBytes, int type,
                     CG726State& state);

// Expands min(inLength, outBytes / 2) codes: never reads past the input.
int DecodeG711(const uint8_t* in, int16_t* out, int inLength, int& outBytes);

int DecodeG726(CG726State& state, const uint8_t* in, int16_t* out, int inLength, int& outBytes,
               int type);
int CreateG726Decoder(CG726State& state, int type);
void FreeG726Decoder(CG726State& state);

// Unpacks whole groups of packed codes (5, 1, 3, 1 bytes for types 1 to 4, most significant
// bits first) into one code per byte. codeCount: in, the capacity of `codes`; out, the codes
// written. A trailing part group, or a group that would not fit, is left.
void UnpackG726Codes(int type, uint8_t* codes, const uint8_t* in, int inLength, int& codeCount);
