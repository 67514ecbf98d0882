#include "core/camera/AudioInfo.h"

#include "core/camera/RecordBytes.h"

CDataArray SAudioInfo::ToDataArray() const {
  const std::array<uint32_t, 4> values = {static_cast<uint32_t>(Channels), static_cast<uint32_t>(SamplingFrequency),
                                          static_cast<uint32_t>(BitRate), DataLength};
  return record_bytes::Write(kSize, {Magic, Size, Zero, Version, Time.GetValue(), Codec}, values);
}

bool SAudioInfo::Read(const CDataArray& bytes) {
  record_bytes::SHead head;
  std::array<uint32_t, 4> values{};
  if (!record_bytes::Read(bytes, kSize, head, values)) return false;
  Magic = head.Magic;
  Size = head.Size;
  Zero = head.Zero;
  Version = head.Version;
  Time = CDateTime(head.Time);
  Codec = head.Type;
  Channels = static_cast<int32_t>(values[0]);
  SamplingFrequency = static_cast<int32_t>(values[1]);
  BitRate = static_cast<int32_t>(values[2]);
  DataLength = values[3];
  return true;
}
