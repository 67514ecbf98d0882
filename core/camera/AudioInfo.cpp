/*
 * Turns the audio record into its fixed byte layout and back; both directions must list the four
 * 32-bit values in the same order.
 */
#include "core/camera/AudioInfo.h"

#include "core/camera/RecordBytes.h"

CDataArray SAudioInfo::ToDataArray() const {
  const std::array<uint32_t, 4> values = {static_cast<uint32_t>(Channels), static_cast<uint32_t>(SamplingFrequency),
                                          static_cast<uint32_t>(BitRate), DataLength};
  return record_bytes::Write(kSize, *this, Codec, values);
}

bool SAudioInfo::Read(const CDataArray& bytes) {
  // Read into locals first, so that a failed read can return before any field has changed.
  SFrameRecordHead head(0, 0);
  uint8_t codec = 0;
  std::array<uint32_t, 4> values{};
  if (!record_bytes::Read(bytes, kSize, head, codec, values)) return false;
  static_cast<SFrameRecordHead&>(*this) = head;
  Codec = codec;
  Channels = static_cast<int32_t>(values[0]);
  SamplingFrequency = static_cast<int32_t>(values[1]);
  BitRate = static_cast<int32_t>(values[2]);
  DataLength = values[3];
  return true;
}
