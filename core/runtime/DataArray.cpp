/*
 * Holds a byte array as a handle on a reference-counted value, so copies can share one block until
 * a changing method needs its own. Such methods call Unshare, directly or through Grow, before
 * they write, and Replace, Attach and Release keep the counts right. Length is what readers see;
 * capacity is the allocated size, and the reserve between them can be used without a new
 * allocation. Readers limit their range with CutToBytes, which also keeps them away from a handle
 * that has no value.
 */
#include "core/runtime/DataArray.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/runtime/TextRoutines.h"

namespace {

// The runtime's byte allocator: adopted blocks come from malloc, so every block does.
uint8_t* AllocateZeroed(int32_t capacity) {
  if (capacity <= 0) return nullptr;
  auto* block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(capacity), 1));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

// Resizes to exactly `capacity` bytes; bytes beyond the old capacity are zero.
uint8_t* Reallocate(uint8_t* block, int32_t oldCapacity, int32_t capacity) {
  // Freed explicitly because realloc with size 0 behaves differently between C libraries.
  if (capacity <= 0) {
    std::free(block);
    return nullptr;
  }
  auto* grown = static_cast<uint8_t*>(std::realloc(block, static_cast<size_t>(capacity)));
  // A failed realloc leaves the old block valid, and callers store the new pointer only on return,
  // so the array still owns its bytes after the exception.
  if (grown == nullptr) throw std::bad_alloc();
  if (capacity > oldCapacity) {
    std::memset(grown + std::max(oldCapacity, 0), 0,
                static_cast<size_t>(capacity - std::max(oldCapacity, 0)));
  }
  return grown;
}

// Length + extra, which must still be a 32-bit length.
int32_t Sum(int32_t length, int32_t extra) {
  // Compared by subtraction because length + extra could itself overflow; length is never negative
  // here.
  if (extra > INT32_MAX - length) throw std::bad_alloc();
  return length + extra;
}

// Cuts [position, position + count) to the bytes; false when the position is outside them.
bool CutToBytes(int32_t length, int32_t position, int32_t* count) {
  // A position equal to the length is already outside, so an empty array fails for every position
  // and callers need no null check of their own.
  if (position < 0 || position >= length) return false;
  // A negative count means "to the end": with length 10 and position 8, counts of -1 and 4 both
  // become 2.
  if (*count < 0 || *count > length - position) *count = length - position;
  return true;
}

bool IsPrintable(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

}  // namespace

CDataArray::CDataArrayValue::CDataArrayValue(const void* bytes, int32_t length, bool adopt) {
  if (length < 0) length = 0;
  // An adopted block becomes this value's property and is freed in the destructor, so the caller
  // must neither free it nor keep using it as its own.
  if (adopt) {
    m_Data = static_cast<uint8_t*>(const_cast<void*>(bytes));
  } else {
    m_Data = AllocateZeroed(length);
    if (bytes != nullptr && length > 0) std::memcpy(m_Data, bytes, static_cast<size_t>(length));
  }
  m_Capacity = m_Data != nullptr ? length : 0;
  m_Length = m_Capacity;
}

CDataArray::CDataArrayValue::~CDataArrayValue() { std::free(m_Data); }

// Corrects the caller's length as well, so a negative one is 0 when the constructors use it
// afterwards. Returns null when neither length nor capacity asks for a block; the array then stays
// without a value.
CDataArray::CDataArrayValue* CDataArray::NewValue(int32_t& length, int32_t capacity) {
  length = std::max(length, 0);
  capacity = std::max(capacity, length);
  if (capacity == 0) return nullptr;
  // Held by a unique_ptr so that the value is deleted if the allocation below throws.
  auto value = std::make_unique<CDataArrayValue>();
  value->m_Data = AllocateZeroed(capacity);
  value->m_Capacity = capacity;
  value->m_Length = length;
  return value.release();
}

CDataArray::CDataArray(int32_t length, int32_t fill, int32_t capacity) {
  CDataArrayValue* value = NewValue(length, capacity);
  if (value == nullptr) return;
  // Only the length is filled, and the reserve stays zero: length 2, fill 0xFF and capacity 4 give
  // FF FF 00 00. A fill of -1 leaves everything zero.
  if (fill != -1) std::memset(value->m_Data, fill & 0xFF, static_cast<size_t>(length));
  Replace(value);
}

CDataArray::CDataArray(const void* bytes, int32_t length, int32_t capacity) {
  CDataArrayValue* value = NewValue(length, capacity);
  if (value == nullptr) return;
  // Null bytes with a positive length give that many zeros, which Concat uses to get a block to
  // write into.
  if (bytes != nullptr && length > 0)
    std::memcpy(value->m_Data, bytes, static_cast<size_t>(length));
  Replace(value);
}

CDataArray::CDataArray(const char* text)
    : CDataArray(text, text != nullptr
                           ? static_cast<int32_t>(std::min<size_t>(std::strlen(text), INT32_MAX))
                           : 0) {}

CDataArray::CDataArray(uint8_t byte) : CDataArray(&byte, 1) {}

CDataArray::CDataArray(uint16_t word) {
  // High byte first, as GetWord reads it back: 0x1234 is stored as 12 34.
  const uint8_t bytes[2] = {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
  *this = CDataArray(bytes, 2);
}

CDataArray::CDataArray(uint32_t dword) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(dword >> 24), static_cast<uint8_t>(dword >> 16),
                            static_cast<uint8_t>(dword >> 8), static_cast<uint8_t>(dword)};
  *this = CDataArray(bytes, 4);
}

CDataArray::CDataArray(CDataArrayValue* value) { Take(value); }

CDataArray& CDataArray::operator=(CDataArray&& other) noexcept {
  // Without this test, assigning an array to itself would release its own value and lose the
  // bytes.
  if (this != &other) {
    Release();
    m_Value = other.m_Value;
    other.m_Value = nullptr;
  }
  return *this;
}

// Points this handle at a value without releasing the one it held, so a caller with an old value
// must save it first and drop it afterwards, as Attach does.
void CDataArray::Take(CDataArrayValue* value) {
  if (value == nullptr) {
    m_Value = nullptr;
  } else if (value->IsShareable()) {
    value->AddReference();
    m_Value = value;
  } else {
    // Cleared first so that Replace does not drop the old value, which Attach still has to drop
    // itself. The private copy takes only the length, not the reserve.
    m_Value = nullptr;
    Replace(new CDataArrayValue(value->m_Data, value->m_Length, false));
  }
}

void CDataArray::Replace(CDataArrayValue* value) {
  // The new reference is added before the old one is dropped, so the count cannot reach zero in
  // between if both are the same value.
  value->AddReference();
  CDataArrayValue* old = m_Value;
  m_Value = value;
  if (old != nullptr && old->DropReference()) delete old;
}

void CDataArray::Attach(const CDataArray& other) {
  if (other.m_Value == m_Value) return;
  CDataArrayValue* old = m_Value;
  Take(other.m_Value);
  if (old != nullptr && old->DropReference()) delete old;
}

void CDataArray::Release() {
  CDataArrayValue* old = m_Value;
  m_Value = nullptr;
  if (old != nullptr && old->DropReference()) delete old;
}

// Gives this handle a private block of the given capacity with the first `keep` bytes of the old
// one; the other handles keep the old value. A keep above 0 needs an existing value.
void CDataArray::Unshare(int32_t capacity, int32_t keep) {
  auto* value = new CDataArrayValue();
  try {
    value->m_Data = AllocateZeroed(capacity);
  } catch (...) {
    delete value;
    throw;
  }
  value->m_Capacity = std::max(capacity, 0);
  value->m_Length = std::clamp(keep, 0, value->m_Capacity);
  if (value->m_Length > 0)
    std::memcpy(value->m_Data, m_Value->m_Data, static_cast<size_t>(value->m_Length));
  Replace(value);
}

// Lengthens the array by `extra` bytes and returns the address of the first new one, which the
// caller must fill. With length 3, capacity 8 and extra 2, the block stays and the result is data
// + 3. Earlier pointers into the array may be invalid afterwards.
uint8_t* CDataArray::Grow(int32_t extra) {
  const int32_t length = GetLength();
  // Computed before anything changes, so a length that would overflow throws and leaves the array
  // as it was.
  const int32_t needed = Sum(length, extra);
  if (m_Value == nullptr) {
    Replace(new CDataArrayValue());
  } else if (IsShared()) {
    Unshare(needed, length);
  }
  if (m_Value->m_Capacity < needed) {
    m_Value->m_Data = Reallocate(m_Value->m_Data, m_Value->m_Capacity, needed);
    m_Value->m_Capacity = needed;
  }
  uint8_t* end = m_Value->m_Data + length;
  m_Value->m_Length = needed;
  return end;
}

uint8_t* CDataArray::GetData(int32_t offset) {
  // The limit is the capacity, not the length, so the reserve can be reached too; an offset equal
  // to the capacity gives the end pointer, which must not be read. No private copy is made here:
  // handles sharing the value see what is written through the pointer.
  if (m_Value == nullptr || m_Value->m_Data == nullptr || offset < 0 ||
      offset > m_Value->m_Capacity) {
    return nullptr;
  }
  return m_Value->m_Data + offset;
}

const uint8_t* CDataArray::GetData(int32_t offset) const {
  return const_cast<CDataArray*>(this)->GetData(offset);
}

uint16_t CDataArray::GetWord(int32_t position) const {
  int32_t count = 2;
  // Near the end only the bytes present are used: in 01 02 03, position 1 gives 0x0203 and
  // position 2 gives 0x0003. Outside the array the result is 0, which looks the same as stored
  // zeros.
  if (!CutToBytes(GetLength(), position, &count)) return 0;
  uint16_t value = 0;
  for (int32_t i = 0; i < count; ++i)
    value = static_cast<uint16_t>(value << 8 | m_Value->m_Data[position + i]);
  return value;
}

uint32_t CDataArray::GetDword(int32_t position) const {
  int32_t count = 4;
  if (!CutToBytes(GetLength(), position, &count)) return 0;
  uint32_t value = 0;
  for (int32_t i = 0; i < count; ++i) value = value << 8 | m_Value->m_Data[position + i];
  return value;
}

uint16_t CDataArray::GetLittleEndianWord(int32_t position) const {
  return static_cast<uint16_t>(GetLittleEndian(position, 2));
}

uint32_t CDataArray::GetLittleEndianDword(int32_t position) const { return GetLittleEndian(position, 4); }

uint32_t CDataArray::GetLittleEndian(int32_t position, int32_t count) const {
  if (!CutToBytes(GetLength(), position, &count)) return 0;
  uint32_t value = 0;
  // Goes from the last byte to the first, so the first ends up lowest: 34 12 gives 0x1234. A cut
  // range works likewise, with 34 alone giving 0x34.
  for (int32_t i = count - 1; i >= 0; --i) value = value << 8 | m_Value->m_Data[position + i];
  return value;
}

bool CDataArray::EqualsText(const char* text) const {
  if (text == nullptr) return false;
  const size_t length = std::strlen(text);
  if (static_cast<size_t>(GetLength()) != length) return false;
  // An empty array may have no value, so length 0 is settled before m_Value is used.
  return length == 0 || std::memcmp(m_Value->m_Data, text, length) == 0;
}

bool CDataArray::EqualsByte(uint8_t byte) const {
  return GetLength() == 1 && m_Value->m_Data[0] == byte;
}

int32_t CDataArray::Find(const CDataArray& other, int32_t start, int32_t count) const {
  if (start < 0 || other.IsEmpty() || IsEmpty()) return -1;
  const int32_t length = GetLength();
  // A start beyond the end makes the count negative here, and the length test below then returns
  // -1.
  if (count < 0 || count > length - start) count = length - start;
  const int32_t patternLength = other.GetLength();
  if (count < patternLength) return -1;
  const uint8_t* data = m_Value->m_Data;
  const uint8_t* pattern = other.m_Value->m_Data;
  const int32_t last = start + count - patternLength;  // last position where it still fits
  for (int32_t i = start; i <= last;) {
    // memchr jumps to the next possible first byte, and only there is the rest compared. Searching
    // "aab" for "ab" fails at 0, goes on from 1 and returns 1, so overlapping starts are not
    // missed.
    const void* hit = std::memchr(data + i, pattern[0], static_cast<size_t>(last - i + 1));
    if (hit == nullptr) return -1;
    const auto position = static_cast<int32_t>(static_cast<const uint8_t*>(hit) - data);
    if (std::memcmp(data + position + 1, pattern + 1, static_cast<size_t>(patternLength - 1)) ==
        0) {
      return position;
    }
    i = position + 1;
  }
  return -1;
}

int32_t CDataArray::CopyOut(void* destination, int32_t maximum, int32_t position,
                            int32_t count) const {
  if (destination == nullptr || maximum <= 0 || !CutToBytes(GetLength(), position, &count))
    return 0;
  count = std::min(count, maximum);
  std::memcpy(destination, m_Value->m_Data + position, static_cast<size_t>(count));
  return count;
}

CDataArray CDataArray::SubArray(int32_t position, int32_t count) const {
  if (!CutToBytes(GetLength(), position, &count)) return CDataArray();
  // The bytes are copied, so the result is independent of this array and has no reserve.
  return CDataArray(m_Value->m_Data + position, count, count);
}

std::string CDataArray::ToString(int32_t position, int32_t count) const {
  if (!CutToBytes(GetLength(), position, &count)) return std::string();
  return std::string(reinterpret_cast<const char*>(m_Value->m_Data + position),
                     static_cast<size_t>(count));
}

std::string CDataArray::ToDisplayText(const char* options, int32_t position, int32_t count) const {
  const int32_t length = GetLength();
  if (!CutToBytes(length, position, &count)) return std::string();
  if (options == nullptr) options = "M .";
  auto has = [options](char c) { return std::strchr(options, c) != nullptr; };
  enum { kMixed, kCharacters, kHex } mode = kMixed;
  bool lower = false;
  // The first kind found wins, in the order m, c, x, and without any of these letters the text is
  // mixed. A small m or x also selects lower-case hex digits; for c the case makes no difference.
  if (has('m') || has('M')) {
    lower = has('m');
  } else if (has('c') || has('C')) {
    mode = kCharacters;
  } else if (has('x') || has('X')) {
    mode = kHex;
    lower = has('x');
  }
  const bool spaced = has(' ') && mode != kCharacters;
  std::string text;
  text.reserve(static_cast<size_t>(count) * 3 + 4);
  const uint8_t* bytes = m_Value->m_Data + position;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    const bool printable = IsPrintable(byte);
    // In mixed mode a space is left out only between two printable characters, so 41 42 0D 0A 43
    // reads "AB 0D 0A C". In hex mode it separates every pair of bytes.
    if (spaced && i > 0 && (mode == kHex || !printable || !IsPrintable(bytes[i - 1]))) text += ' ';
    if (mode == kCharacters) {
      text += printable ? static_cast<char>(byte) : '.';
    } else if (mode == kMixed && printable) {
      text += static_cast<char>(byte);
    } else {
      AppendHexByte(text, byte, lower);
    }
  }
  // Shown only when bytes follow the chosen range, not when the range merely starts late.
  if (has('.') && position + count < length) text += " ...";
  return text;
}

CDataArray CDataArray::Concat(const CDataArray& other) const {
  const int32_t length = GetLength();
  const int32_t otherLength = other.GetLength();
  // If both are empty the result has no value, and the two length tests keep it from being used.
  CDataArray result(nullptr, Sum(length, otherLength));
  if (length > 0) std::memcpy(result.m_Value->m_Data, m_Value->m_Data, static_cast<size_t>(length));
  if (otherLength > 0) {
    std::memcpy(result.m_Value->m_Data + length, other.m_Value->m_Data,
                static_cast<size_t>(otherLength));
  }
  return result;
}

CDataArray& CDataArray::Append(const CDataArray& other) {
  if (other.IsEmpty()) return *this;
  // With no bytes and no reserve the other's value can simply be taken over; a reserved block is
  // kept and copied into instead.
  if (GetLength() == 0 && GetCapacity() == 0) {
    Attach(other);
    return *this;
  }
  // A second handle keeps the other's bytes in place should Grow move this block.
  const CDataArray source(other);
  // Read before Grow, since appending an array to itself changes the length of `other` too.
  const int32_t count = source.GetLength();
  std::memcpy(Grow(count), source.m_Value->m_Data, static_cast<size_t>(count));
  return *this;
}

CDataArray& CDataArray::AppendText(const char* text) {
  if (text == nullptr) return *this;
  return AppendBytes(text, static_cast<int32_t>(std::min<size_t>(std::strlen(text), INT32_MAX)));
}

CDataArray& CDataArray::AppendBytes(const void* bytes, int32_t length) {
  if (bytes == nullptr || length <= 0) return *this;
  const auto* source = static_cast<const uint8_t*>(bytes);
  // Tested against the capacity, because GetData also hands out pointers into the reserve.
  if (m_Value != nullptr && m_Value->m_Data != nullptr && source >= m_Value->m_Data &&
      source < m_Value->m_Data + m_Value->m_Capacity) {
    // Bytes of this very block: Grow may move them.
    const CDataArray copy(source, length);
    return Append(copy);
  }
  std::memcpy(Grow(length), source, static_cast<size_t>(length));
  return *this;
}

CDataArray& CDataArray::AppendByte(uint8_t byte) {
  *Grow(1) = byte;
  return *this;
}

CDataArray& CDataArray::AppendWord(uint16_t word) {
  uint8_t* end = Grow(2);
  end[0] = static_cast<uint8_t>(word >> 8);
  end[1] = static_cast<uint8_t>(word);
  return *this;
}

CDataArray& CDataArray::AppendDword(uint32_t dword) {
  uint8_t* end = Grow(4);
  end[0] = static_cast<uint8_t>(dword >> 24);
  end[1] = static_cast<uint8_t>(dword >> 16);
  end[2] = static_cast<uint8_t>(dword >> 8);
  end[3] = static_cast<uint8_t>(dword);
  return *this;
}

void CDataArray::Empty(bool freeBlock) {
  if (m_Value == nullptr) return;
  // A shared block must stay as it is for the other handles, so only this handle's reference goes.
  // Otherwise the block is kept for reuse, unless the caller wants it freed.
  if (IsShared() || freeBlock) {
    Release();
  } else {
    // The kept block's bytes must not reappear when the length grows again.
    if (m_Value->m_Data != nullptr && m_Value->m_Length > 0)
      std::memset(m_Value->m_Data, 0, static_cast<size_t>(m_Value->m_Length));
    m_Value->m_Length = 0;
  }
}

void CDataArray::SetLength(int32_t length, int32_t capacity, int32_t fill) {
  const int32_t oldLength = GetLength();
  const int32_t oldCapacity = GetCapacity();
  // A negative length or capacity keeps the present one, and the capacity is never below the
  // length. With length 6 and capacity 10, SetLength(2, 4) leaves 2 bytes in a block of 4, with
  // bytes 2 and 3 cleared.
  if (length < 0) length = oldLength;
  if (capacity < 0) capacity = oldCapacity;
  capacity = std::max(capacity, length);
  const bool fills = fill != -1 && capacity > oldLength;
  // Returning here also avoids a needless private copy of a shared block.
  if (length == oldLength && capacity == oldCapacity && !fills) return;
  if (m_Value == nullptr) {
    Replace(new CDataArrayValue());
  } else if (IsShared()) {
    // Unshared also for a change of capacity alone: another handle may be reading the
    // block that a resize would move.
    Unshare(capacity, std::min(length, oldLength));
  }
  if (m_Value->m_Capacity != capacity) {
    m_Value->m_Data = Reallocate(m_Value->m_Data, m_Value->m_Capacity, capacity);
    m_Value->m_Capacity = capacity;
  }
  // Bytes cut off stay zero until written again, so a later growth without a fill shows zeros.
  if (length < oldLength && m_Value->m_Data != nullptr) {
    std::memset(m_Value->m_Data + length, 0, static_cast<size_t>(std::min(oldLength, capacity) - length));
  }
  // The fill runs from the old length to the capacity, past the new length: going from length 2 to
  // length 4, capacity 8, fill 0xFF sets bytes 2 to 7, and a later growth shows them.
  if (fills && m_Value->m_Data != nullptr) {
    std::memset(m_Value->m_Data + oldLength, fill & 0xFF,
                static_cast<size_t>(capacity - oldLength));
  }
  m_Value->m_Length = length;
}

void CDataArray::Fill(int32_t position, int32_t count, int32_t byte) {
  // The range is checked before unsharing, so a call that changes nothing makes no copy. Fill(2,
  // -1, 0) clears everything from byte 2 to the end of the length.
  if (byte == -1 || !CutToBytes(GetLength(), position, &count)) return;
  if (IsShared()) Unshare(GetLength(), GetLength());
  std::memset(m_Value->m_Data + position, byte & 0xFF, static_cast<size_t>(count));
}
