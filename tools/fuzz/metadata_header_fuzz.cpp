// The header of a metadata stream part, as the ring buffer reads its camera time and time
// stamp: the first byte picks the date format, the rest is the header, which is not
// terminated. Built without the item store, which ParseHeader never reaches.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/metadata/library/MetaRingBuffer.h"
#include "tools/fuzz/FuzzCheck.h"
#include "tools/fuzz/MetaStoreStubs.h"

namespace {

class CFuzzRing : public CMetaRingBuffer {
 protected:
  int32_t Now() const override { return 1365145800; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static CFuzzRing ring;
  ring.SetDateFormat(data[0] % 3);
  // An exact copy, so that reading past the end is caught.
  std::vector<char> header(data + 1, data + size);
  SMetaSlice slice;
  const int32_t result =
      ring.ParseHeader(header.empty() ? nullptr : header.data(), static_cast<int32_t>(header.size()), slice);
  Check(result == 1 || result == -1032);
  Check(slice.pcTime == 1365145800);
  return 0;
}
