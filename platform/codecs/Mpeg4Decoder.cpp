/*
 * Runs an MPEG-4 Part 2 stream on CAvVideo and reads picture sizes from the layer header itself,
 * bit by bit, without asking the decoder. Init records the header's size as both the initialised
 * and the announced one; GetInfo replaces only the announced one, so comparing the two reveals a
 * size change. GetFrame decodes and converts in one step. Both calls return an error until Init
 * has succeeded.
 */
#include "platform/codecs/Mpeg4Decoder.h"

#include "platform/codecs/AvVideo.h"

namespace codecs {

namespace {

class CBitReader {
 public:
  CBitReader(const uint8_t* data, int size) : m_Data(data), m_Bits(static_cast<long>(size) * 8) {}

  // Takes bits most significant first. Running past the end returns 0 and sets a flag that stays
  // set, so the parser can read field after field and check Overrun once, before it uses the
  // sizes.
  uint32_t Read(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (m_Position >= m_Bits) {
        m_Overrun = true;
        return 0;
      }
      const int bit = (m_Data[m_Position >> 3] >> (7 - (m_Position & 7))) & 1;
      value = (value << 1) | static_cast<uint32_t>(bit);
      ++m_Position;
    }
    return value;
  }
  bool Overrun() const { return m_Overrun; }

 private:
  const uint8_t* m_Data;
  long m_Bits;
  long m_Position = 0;
  bool m_Overrun = false;
};

enum : uint32_t { kShapeRectangular = 0, kShapeBinaryOnly = 2, kShapeGreyscale = 3 };

}  // namespace

bool ReadMpeg4LayerSize(const uint8_t* data, int size, SVideoInfo& info) {
  if (!data) return false;
  int start = -1;
  for (int i = 0; i + 4 <= size; ++i) {
    // The low four bits of the last start code byte number the layer, so 0x20 to 0x2F all match.
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0xF0) == 0x20) {
      start = i + 4;
      break;
    }
  }
  if (start < 0) return false;

  // video_object_layer() of ISO/IEC 14496-2, up to the layer's width and height.
  CBitReader bits(data + start, size - start);
  bits.Read(1);  // random_accessible_vol
  bits.Read(8);  // video_object_type_indication
  uint32_t version = 1;
  if (bits.Read(1)) {  // is_object_layer_identifier
    version = bits.Read(4);
    bits.Read(3);  // priority
  }
  if (bits.Read(4) == 0xF) {  // aspect_ratio_info: extended PAR
    bits.Read(8);
    bits.Read(8);
  }
  if (bits.Read(1)) {  // vol_control_parameters
    bits.Read(2);      // chroma_format
    bits.Read(1);      // low_delay
    if (bits.Read(1)) {  // vbv_parameters
      bits.Read(15), bits.Read(1), bits.Read(15), bits.Read(1);  // bit rate
      bits.Read(15), bits.Read(1), bits.Read(3);                 // buffer size
      bits.Read(11), bits.Read(1), bits.Read(15), bits.Read(1);  // occupancy
    }
  }
  const uint32_t shape = bits.Read(2);
  if (shape == kShapeGreyscale && version != 1) bits.Read(4);
  bits.Read(1);  // marker
  const uint32_t resolution = bits.Read(16);
  bits.Read(1);  // marker
  if (resolution == 0) return false;
  if (bits.Read(1)) {  // fixed_vop_rate
    // The field is just wide enough for values below `resolution`, and at least one bit: 25 needs
    // 5 bits (1 << 5 is 32), 30000 needs 15. A wrong width here would shift the picture size read
    // after it.
    int increment = 1;
    while ((1u << increment) < resolution) ++increment;
    bits.Read(increment);
  }
  if (shape != kShapeRectangular) return false;
  bits.Read(1);
  const uint32_t width = bits.Read(13);
  bits.Read(1);
  const uint32_t height = bits.Read(13);
  if (bits.Overrun() || width == 0 || height == 0) return false;
  info.Width = static_cast<int>(width);
  info.Height = static_cast<int>(height);
  return true;
}

CMpeg4Decoder::CMpeg4Decoder() : CVideoDecoder(EStandard::Mpeg4) {}

int CMpeg4Decoder::Init(const uint8_t* data, int size) {
  m_Started = false;
  SVideoInfo info;
  // Read before Open, so a frame without a usable layer header fails without touching the
  // libavcodec context.
  if (!ReadMpeg4LayerSize(data, size, info)) return kStatusError;
  if (int status = m_Video->Open(); status != kStatusOk) return status;
  m_Initialised = m_Announced = info;
  m_Started = true;
  return kStatusOk;
}

int CMpeg4Decoder::GetInfo(const uint8_t* header, int size, SVideoInfo& info) {
  if (!m_Started) return kStatusError;
  if (header) {
    // Parsed into a local, so an unreadable header leaves the last announced size in place.
    SVideoInfo announced;
    if (!ReadMpeg4LayerSize(header, size, announced)) return kStatusError;
    m_Announced = announced;
  }
  info = m_Announced;
  const bool changed = m_Announced.Width != m_Initialised.Width ||
                       m_Announced.Height != m_Initialised.Height;
  return changed ? kStatusSizeChanged : kStatusOk;
}

int CMpeg4Decoder::GetFrame(const uint8_t* data, int size, const SBgrPicture& picture) {
  if (!m_Started) return kStatusError;
  if (int status = m_Video->Decode(data, size); status != kStatusOk) return status;
  return m_Video->Convert(picture);
}

}  // namespace codecs
