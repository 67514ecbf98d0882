#pragma once
// The core's byte buffer: a handle to a reference-counted block. Copying a handle shares the
// block; an operation that changes the bytes of a shared block first gives its handle a
// private copy (copy on write), so no change made through one handle is seen through
// another. GetData is the exception: it never unshares, and bytes written through it are
// seen by every handle sharing the block.
//
// Threads: like std::shared_ptr. Handles that share a block may be read, copied, changed and
// destroyed on different threads at the same time without a lock (the count is atomic). One
// handle object used by several threads at once, with any of them changing or assigning
// it, needs the caller's lock, as does a sequence of calls that must see one state.
//
// Positions and counts are 32-bit; a count of -1 (any negative count) means up to the end.
// Reads outside the bytes give 0, an empty array, an empty string or -1; writes outside the
// bytes do nothing. Growth is exact (no spare room): size a buffer with SetLength first.
// Running out of memory throws std::bad_alloc.

#include <cstdint>
#include <string>

#include "core/runtime/ReferenceCountedObject.h"

class CDataArray {
 public:
  class CDataArrayValue : public CReferenceCountedObject {
   public:
    CDataArrayValue() = default;
    // With adopt, takes over `bytes`, a block from malloc, as its data (length = capacity =
    // length); otherwise copies the bytes into a block of its own.
    CDataArrayValue(const void* bytes, int32_t length, bool adopt);
    ~CDataArrayValue() override;

    int32_t GetCapacity() const { return m_Capacity; }
    int32_t GetLength() const { return m_Length; }
    uint8_t* GetData() const { return m_Data; }

   private:
    friend class CDataArray;
    int32_t m_Capacity = 0;
    int32_t m_Length = 0;
    uint8_t* m_Data = nullptr;
  };

  CDataArray() = default;
  // `length` bytes set to `fill` (0 when fill is -1) in a zeroed block of max(capacity,
  // length) bytes.
  CDataArray(int32_t length, int32_t fill, int32_t capacity);
  // A copy of `length` bytes (zeros when bytes is null) in a block of max(capacity, length).
  CDataArray(const void* bytes, int32_t length, int32_t capacity = 0);
  // The text's bytes without the terminator; null gives an empty array.
  CDataArray(const char* text);  // NOLINT: implicit, so a text can be assigned
  explicit CDataArray(uint8_t byte);
  // Two or four bytes, most significant first.
  explicit CDataArray(uint16_t word);
  explicit CDataArray(uint32_t dword);
  // Takes a reference to the value (a private copy when it is not shareable).
  explicit CDataArray(CDataArrayValue* value);
  CDataArray(const CDataArray& other) { Take(other.m_Value); }
  CDataArray(CDataArray&& other) noexcept : m_Value(other.m_Value) { other.m_Value = nullptr; }
  CDataArray& operator=(const CDataArray& other) {
    Attach(other);
    return *this;
  }
  CDataArray& operator=(CDataArray&& other) noexcept;
  ~CDataArray() { Release(); }

  // Shares the other's value, releasing this handle's own.
  void Attach(const CDataArray& other);
  // Drops this handle's reference; the handle is empty afterwards.
  void Release();

  int32_t GetLength() const { return m_Value != nullptr ? m_Value->m_Length : 0; }
  int32_t GetCapacity() const { return m_Value != nullptr ? m_Value->m_Capacity : 0; }
  bool IsEmpty() const {
    return m_Value == nullptr || m_Value->m_Length <= 0 || m_Value->m_Data == nullptr;
  }
  // The byte at an offset of the block, not unshared; null without a block or for an offset
  // outside [0, capacity]. Valid until the array is next changed.
  uint8_t* GetData(int32_t offset = 0);
  const uint8_t* GetData(int32_t offset = 0) const;

  // The byte at a position; 0 outside the bytes.
  uint8_t GetAt(int32_t position) const { return GetByte(position); }
  uint8_t GetByte(int32_t position) const {
    return position >= 0 && position < GetLength() ? m_Value->m_Data[position] : 0;
  }
  // Big-endian values at a position; fewer bytes left give the value of those that are.
  uint16_t GetWord(int32_t position) const;
  uint32_t GetDword(int32_t position) const;
  // The same for little-endian values (the byte order of the recording files).
  uint16_t GetLittleEndianWord(int32_t position) const;
  uint32_t GetLittleEndianDword(int32_t position) const;

  // Exactly the text's bytes (an empty array equals ""; null equals nothing).
  bool EqualsText(const char* text) const;
  bool EqualsByte(uint8_t byte) const;
  // Position of the first occurrence of the other's bytes lying wholly inside
  // [start, start + count); -1 when there is none or the other is empty.
  int32_t Find(const CDataArray& other, int32_t start = 0, int32_t count = -1) const;
  // Copies min(maximum, count cut to the end) bytes from the position; the number copied.
  int32_t CopyOut(void* destination, int32_t maximum, int32_t position = 0,
                  int32_t count = -1) const;
  CDataArray SubArray(int32_t position, int32_t count = -1) const;
  std::string ToString(int32_t position = 0, int32_t count = -1) const;
  // A printable dump. Options: 'M'/'m' mixed (printable bytes as characters, the others in
  // upper/lower-case hexadecimal), 'C'/'c' characters only ('.' for the others), 'X'/'x'
  // hexadecimal only; a blank separates bytes; '.' appends " ..." when the dump ends before
  // the array does. Null means "M .". Printable is ASCII 0x20-0x7E.
  std::string ToDisplayText(const char* options = "M .", int32_t position = 0,
                            int32_t count = -1) const;
  // These bytes followed by the other's, in a new array.
  CDataArray Concat(const CDataArray& other) const;

  // Appending to an array with neither bytes nor block shares the other's value.
  CDataArray& Append(const CDataArray& other);
  CDataArray& AppendText(const char* text);
  CDataArray& AppendBytes(const void* bytes, int32_t length);
  CDataArray& AppendByte(uint8_t byte);
  CDataArray& AppendWord(uint16_t word);
  CDataArray& AppendDword(uint32_t dword);

  // Length 0; with freeBlock the block goes too (capacity 0), without it stays for reuse
  // (zeroed).
  void Empty(bool freeBlock = false);
  // -1 keeps the length or the capacity; the capacity is raised to the length. The block
  // is resized to exactly the capacity; with a fill other than -1 the bytes from the old
  // length to the capacity are set to it. Bytes that appear without a fill are zero, also
  // after a shrink, unless they were written through GetData into the room behind the length
  // (a receive buffer's way of filling itself).
  void SetLength(int32_t length, int32_t capacity = -1, int32_t fill = -1);
  // Sets count bytes from the position to `byte`; nothing for a byte of -1 or a position
  // outside the bytes.
  void Fill(int32_t position, int32_t count, int32_t byte);

 private:
  // The little-endian value of up to count bytes at a position (those that are there).
  uint32_t GetLittleEndian(int32_t position, int32_t count) const;
  // Takes a reference to a value, or a private copy of one that is not shareable.
  void Take(CDataArrayValue* value);
  // Replaces the value by `value`, whose first reference this handle takes.
  void Replace(CDataArrayValue* value);
  // A zeroed value of `capacity` bytes (at least `length`, which is made non-negative), or
  // null when both are 0.
  static CDataArrayValue* NewValue(int32_t& length, int32_t capacity);
  // Makes the value this handle's own, with `capacity` bytes and the first `keep` bytes of
  // the current one; no block for a capacity of 0.
  void Unshare(int32_t capacity, int32_t keep);
  // Makes room for `extra` more bytes behind the current ones, unsharing first.
  uint8_t* Grow(int32_t extra);
  bool IsShared() const { return m_Value != nullptr && m_Value->GetReferenceCount() > 1; }

  // Null stands for an empty value without a block.
  CDataArrayValue* m_Value = nullptr;
};
