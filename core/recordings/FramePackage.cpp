#include "core/recordings/FramePackage.h"

#include "core/recordings/RecordingFormat.h"
#include "core/recordings/RecordingMedia.h"

namespace {

// Spare bytes behind a frame's data: decoders may read a little past the end.
constexpr int32_t kDataSpare = 8;

CTaggedDataArray DataPart(uint16_t tag, const CDataArray& bytes, int32_t position, int32_t length) {
  return CTaggedDataArray(tag, bytes.GetData(position), length, length + kDataSpare);
}

bool InfoRecordValid(const CDataArray& info, const SRecordingMedia& media) {
  return info.GetLength() >= media.InfoSize && info.GetLittleEndianDword(0) == media.InfoMagic;
}

bool Fail(CStdStr& error, const char* format, const SRecordingMedia& media) {
  error.Format(format, media.Word, media.Word);
  return false;
}

bool ParseUntagged(const CDataArray& bytes, const SRecordingMedia& media, SFramePackage& frame, CStdStr& error) {
  if (bytes.GetLength() < media.InfoSize) {
    error.Format("CraftStoreData: Can't retrieve %s Info from SendCommand", media.CapitalWord);
    return false;
  }
  const uint32_t dataLength = bytes.GetLittleEndianDword(media.InfoDataLengthAt);
  if (int64_t{dataLength} + media.InfoSize != bytes.GetLength())
    return Fail(error, "CraftStoreData: Incorrect %s data length compared with %s info", media);
  frame.Info = CDataArray(bytes.GetData(), media.InfoSize);
  frame.DataLength = dataLength;
  frame.Parts.Add(CTaggedDataArray(media.InfoTag, frame.Info));
  frame.Parts.Add(DataPart(media.DataTag, bytes, media.InfoSize, static_cast<int32_t>(dataLength)));
  return true;
}

bool ParseTagged(const CDataArray& bytes, const SRecordingMedia& media, SFramePackage& frame, CStdStr& error) {
  const int32_t length = bytes.GetLength();
  if (length < kFramePackageHeaderSize) {
    error = "CraftStoreData: Not enough data for start of frame info";
    return false;
  }
  SRecordingBlockHeader block;
  block.Read(bytes);
  if (block.Tag != eRecordingTagStartOfFrame || block.Length != kStartOfFrameSize) {
    error = "CraftStoreData: Incorrect start of frame tag found";
    return false;
  }
  SStartOfFrameInfo start;
  start.Read(bytes, kRecordingBlockHeaderSize);
  if (start.Magic != kStartOfFrameMagic) {
    error = "CraftStoreData: No magic cookie in start of frame info";
    return false;
  }
  bool haveInfo = false;
  bool haveData = false;
  int32_t position = kFramePackageHeaderSize;
  for (int32_t element = 0; element < start.ElementCount; ++element) {
    SRecordingBlockHeader header;
    if (!header.Read(bytes, position)) {
      error = "CraftStoreData: Not enough data for element tag";
      return false;
    }
    position += kRecordingBlockHeaderSize;
    int64_t elementLength = header.Length;
    // A negative length is the camera's sign of a broken element: it runs to the end of
    // the package and nothing from it on is kept.
    if (!media.Audio && header.IsNegative()) {
      elementLength = length - position;
      frame.Broken = true;
    }
    if (elementLength > length - position) {
      error = "CraftStoreData: Not enough data for element data";
      return false;
    }
    const auto size = static_cast<int32_t>(elementLength);
    if (!frame.Broken) {
      if (header.Tag == media.InfoTag) {
        CDataArray info(bytes.GetData(position), size);
        if (!InfoRecordValid(info, media))
          return Fail(error, "CraftStoreData: No magic cookie in %s info", media);
        if (info.GetByte(6) != 0 || info.GetByte(7) != 1)
          return Fail(error, "CraftStoreData: Incorrect %s info version", media);
        frame.Info = info;
        haveInfo = true;
        frame.Parts.Add(CTaggedDataArray(header.Tag, info));
      } else if (header.Tag == media.DataTag) {
        frame.DataLength = static_cast<uint32_t>(size);
        haveData = true;
        frame.Parts.Add(DataPart(header.Tag, bytes, position, size));
      } else {
        frame.OtherBytes += kRecordingBlockHeaderSize + elementLength;
        frame.Parts.Add(CTaggedDataArray(header.Tag, bytes.GetData(position), size));
      }
    }
    position += size;
  }
  if (!haveInfo || !haveData)
    return Fail(error, "CraftStoreData: No %s info or no %s data found", media);
  if (frame.Info.GetLittleEndianDword(media.InfoDataLengthAt) != frame.DataLength)
    return Fail(error, "CraftStoreData: Incorrect %s data length compared with %s info", media);
  return true;
}

}  // namespace

bool ParseFramePackage(const CDataArray& bytes, int32_t version, const SRecordingMedia& media, SFramePackage& frame,
                       CStdStr& error) {
  frame = SFramePackage();
  return version < 2 ? ParseUntagged(bytes, media, frame, error) : ParseTagged(bytes, media, frame, error);
}
