/*
 * Decodes a little-endian metadata frame into aligned values that the getters hand out. Allocate
 * has to succeed first, since it fixes the longest frame accepted and the room for objects. Parse
 * then drops the previous result, checks the end marker and lets ScanBlocks walk the blocks and
 * fill the members. A failure during the walk drops whatever was decoded, so the getters do not
 * show a half-read frame.
 */
#include "core/metadata/analytics/HkqMetaBinary.h"

#include <new>

namespace {

constexpr size_t kBlockHeader = 12;
constexpr size_t kObjectSize = 20;
constexpr uint16_t kEndMarkerHalf = 0xFFFF;

uint16_t Read16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Read32(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift, because a top byte of 0x80 or more shifted
  // by 24 would not fit a signed int.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

SHkqMetaBinaryObjectData ReadObject(const uint8_t* p) {
  SHkqMetaBinaryObjectData object;
  object.m_ObjectId = Read32(p);
  object.m_Left = Read16(p + 4);
  object.m_Top = Read16(p + 6);
  object.m_Right = Read16(p + 8);
  object.m_Bottom = Read16(p + 10);
  object.m_Reserved = Read32(p + 12);
  object.m_Value = Read16(p + 16);
  object.m_Extra[0] = p[18];
  object.m_Extra[1] = p[19];
  return object;
}

}  // namespace

int32_t CHkqMetaBinary::Allocate(uint32_t expectedBlocks, int32_t maxObjects) {
  m_BufferSize = 0;
  m_Objects.clear();
  if (maxObjects < 0) return kNoBuffer;
  const size_t objects = kObjectSize * static_cast<size_t>(maxObjects);
  size_t size = objects + 28;
  if ((expectedBlocks & (kTimeBlock | kCameraBlock)) != 0) {
    // Object block header, objects and the 4-byte end marker: 10 objects with both optional blocks
    // give 12 + 200 + 4 + 24 = 240 bytes, and a list of 12 entries.
    size = kBlockHeader + objects + 4;
    if (expectedBlocks & kTimeBlock) size += kBlockHeader;
    if (expectedBlocks & kCameraBlock) size += kBlockHeader;
  }
  try {
    // Room for every object a frame of that size can hold.
    m_Objects.resize(size / kObjectSize);
  } catch (const std::bad_alloc&) {
    return kNoBuffer;
  }
  // Set only once the list exists, so after a failed allocation the size stays 0 and Parse answers
  // kNoFrame.
  m_BufferSize = size;
  return 0;
}

int32_t CHkqMetaBinary::Parse(const void* data, size_t length) {
  Forget();
  // The minimum of 4 keeps the read of the end marker from starting before the data.
  if (m_BufferSize == 0 || data == nullptr || length < 4 || length > m_BufferSize) return kNoFrame;
  const uint8_t* frame = static_cast<const uint8_t*>(data);
  if (Read32(frame + length - 4) != 0xFFFFFFFFu) return kNoEndMarker;
  // A time block and an object block are required; the camera block may be absent.
  if (!ScanBlocks(frame, length) || !m_HasTime || m_ObjectBlockType == 0) {
    Forget();
    return kMalformed;
  }
  return kParsed;
}

void CHkqMetaBinary::Forget() {
  m_HasTime = m_HasCamera = false;
  m_ObjectBlockType = 0;
  m_ObjectCount = 0;
}

bool CHkqMetaBinary::ScanBlocks(const uint8_t* frame, size_t length) {
  // Stays at or below length, so length - offset in the check below cannot wrap.
  size_t offset = 0;
  // Every block is checked to lie wholly within the frame before it is read.
  auto fits = [&](size_t size) { return size <= length - offset; };
  while (offset < length) {
    if (!fits(2)) return false;
    const uint16_t type = Read16(frame + offset);
    // The marker ends the walk only where a block would begin; the same bytes inside a block are
    // plain data.
    if (type == kEndMarkerHalf && fits(4) && Read16(frame + offset + 2) == kEndMarkerHalf) return true;
    switch (type) {
      case 0:
        return false;
      case kTypeTime:
        if (!fits(kBlockHeader)) return false;
        m_Time.m_Seconds = static_cast<int32_t>(Read32(frame + offset + 4));
        m_Time.m_Milliseconds = static_cast<int32_t>(Read32(frame + offset + 8));
        m_HasTime = true;
        offset += kBlockHeader;
        break;
      case kTypeCamera:
        if (!fits(kBlockHeader)) return false;
        m_Camera.m_Width = Read16(frame + offset + 2);
        m_Camera.m_Height = Read16(frame + offset + 4);
        m_HasCamera = true;
        offset += kBlockHeader;
        break;
      case kTypeMovingObjects:
      case kTypeStaticObjects:
      case kTypeMovingObjects2: {
        if (!fits(kBlockHeader)) return false;
        // Two objects make a block of 12 + 40 = 52 bytes. The count must also fit the list, which
        // is not resized here.
        const size_t count = Read16(frame + offset + 4);
        const size_t size = kBlockHeader + kObjectSize * count;
        if (!fits(size) || count > m_Objects.size()) return false;
        // A later object block replaces an earlier one.
        const uint8_t* objects = frame + offset + kBlockHeader;
        for (size_t i = 0; i < count; ++i) m_Objects[i] = ReadObject(objects + kObjectSize * i);
        m_ObjectBlockType = type;
        m_ObjectCount = static_cast<int32_t>(count);
        offset += size;
        break;
      }
      default: {
        if (!fits(4)) return false;
        const size_t size = Read16(frame + offset + 2);
        // The stated size counts from the start of the block, type and size fields included. A
        // size of 0 would leave the loop at the same offset for ever.
        if (size == 0 || !fits(size)) return false;
        offset += size;
        break;
      }
    }
  }
  // The blocks used up the frame without a marker at a block start, for example because a block's
  // stated size covered the last four bytes.
  return false;
}
