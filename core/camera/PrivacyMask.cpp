/*
 * Carries a privacy mask, a type, a data word and a list of corners, to and from XML and a packed
 * form of 8 bytes plus 8 for each corner. Unpack returns the position after the mask, so that
 * masks can be read one after the other. Numbers in XML are scanned leniently, whereas a packed
 * mask that runs past the end of its bytes is refused.
 */
#include "core/camera/PrivacyMask.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "core/runtime/DataArray.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextRoutines.h"

namespace {

constexpr int32_t kHeadBytes = 8;
constexpr int32_t kCornerBytes = 8;
// The packed corner count is a 16-bit word, which sets this limit.
constexpr size_t kMaximumCorners = 0xFFFF;

// sscanf's "%lX" into a 32-bit unsigned long: white space, a sign, an optional "0x" and hex
// digits; a value past 32 bits gives the largest. False, value untouched, without digits.
bool ScanHexWord(const CStdStr& text, uint32_t& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would be
  // taken for one of this call.
  errno = 0;
  const unsigned long long scanned = std::strtoull(begin, &end, 16);
  if (end == begin) return false;
  const char* first = begin;
  while (*first == ' ' || (*first >= '\t' && *first <= '\r')) ++first;
  // strtoull has already applied the sign in 64 bits, so "-2" arrives as a huge number whose low
  // 32 bits, 0xFFFFFFFE, are the wanted result. Without a minus, "100000000" is truly too large
  // and gives 0xFFFFFFFF instead of being cut to 0.
  const bool negative = *first == '-';
  if (errno == ERANGE || (!negative && scanned > 0xFFFFFFFFULL)) {
    value = 0xFFFFFFFFU;
  } else {
    value = static_cast<uint32_t>(scanned);
  }
  return true;
}

}  // namespace

// The two directions expect different elements: writing adds a new "Mask" child to the given
// element, reading takes the given element as the mask itself.
void SPrivacyMask::SerializeXml(CStructuredElement& element, bool write) {
  if (write) {
    CStructuredElement mask("Mask");
    mask.AddAttribute("Type", Type);
    mask.AddAttribute("Data", CStdStr().Format("%X", Data).c_str());
    for (const SAnglePair& corner : Corners) {
      CStructuredElement pair("AnglePair");
      pair.AddAttribute("Horizontal", corner.Horizontal);
      pair.AddAttribute("Vertical", corner.Vertical);
      mask.AddChild(pair);
    }
    element.AddChild(mask);
    return;
  }
  Type = ScanInt32(element.GetAttribute("Type"));
  // ScanHexWord leaves its target alone when there are no digits, so the old value has to be
  // cleared first.
  Data = 0;
  ScanHexWord(element.GetAttribute("Data"), Data);
  Corners.clear();
  for (int32_t index = 0; index < element.GetChildCount(); ++index) {
    const CStructuredElement& child = *element.GetChild(index);
    if (child.GetName() != "AnglePair") continue;
    Corners.push_back({ScanInt32(child.GetAttribute("Horizontal")), ScanInt32(child.GetAttribute("Vertical"))});
  }
}

CDataArray SPrivacyMask::Pack() const {
  // Corners past the limit are left out, so the stored count matches the corners that follow it.
  const size_t count = std::min(Corners.size(), kMaximumCorners);
  CDataArray bytes;
  bytes.SetLength(0, kHeadBytes + kCornerBytes * static_cast<int32_t>(count));
  bytes.AppendWord(static_cast<uint16_t>(Type));
  bytes.AppendDword(Data);
  bytes.AppendWord(static_cast<uint16_t>(count));
  for (size_t index = 0; index < count; ++index) {
    bytes.AppendDword(static_cast<uint32_t>(Corners[index].Horizontal));
    bytes.AppendDword(static_cast<uint32_t>(Corners[index].Vertical));
  }
  return bytes;
}

int32_t SPrivacyMask::Unpack(const CDataArray& bytes, int32_t offset) {
  Type = 0;
  Data = 0;
  Corners.clear();
  const int64_t length = bytes.GetLength();
  // The sum is formed in 64 bits, as an offset near the int32_t maximum would overflow.
  if (offset < 0 || length < int64_t{offset} + kHeadBytes) return -1;
  // The stored word is widened with its sign, so a type of -1, packed as 0xFFFF, comes back as -1.
  Type = static_cast<int16_t>(bytes.GetWord(offset));
  Data = bytes.GetDword(offset + 2);
  const int32_t count = bytes.GetWord(offset + 6);
  const int64_t end = int64_t{offset} + kHeadBytes + int64_t{kCornerBytes} * count;
  // The whole corner list must fit before one corner is read; on this failure the list stays
  // empty. A count of 0 is valid and gives a mask without corners.
  if (length < end) return -1;
  Corners.reserve(count);
  for (int32_t at = offset + kHeadBytes; at < end; at += kCornerBytes)
    Corners.push_back({static_cast<int32_t>(bytes.GetDword(at)), static_cast<int32_t>(bytes.GetDword(at + 4))});
  return static_cast<int32_t>(end);
}
