/*
 * Turns a stored frame into its parts in two steps that can also be used apart. ReadFramePackage
 * works out from the leading fixed-size record how many bytes the package has and collects exactly
 * those from the source. ParseFramePackage then cuts such a buffer into tagged parts and checks
 * that info and data agree. Both choose the layout by the same test, version below 2 or not, so
 * the same version and media must be passed to both. The reader checks only what it needs to trust
 * the size; elements are looked at by the parser alone.
 */
#include "core/recordings/FramePackage.h"

#include "core/recordings/RecordingFormat.h"
#include "core/recordings/RecordingHeaderReader.h"
#include "core/recordings/RecordingMedia.h"

namespace {

// Spare bytes behind a frame's data: decoders may read a little past the end.
constexpr int32_t kDataSpare = 8;

// The last argument asks for room beyond the data: 100 bytes of data are passed with 108. The
// part's length stays 100, so the spare bytes never count as data.
CTaggedDataArray DataPart(uint16_t tag, const CDataArray& bytes, int32_t position, int32_t length) {
  return CTaggedDataArray(tag, bytes.GetData(position), length, length + kDataSpare);
}

// The length is tested first, so the magic is read only from a record that is long enough. A
// record longer than the media's info size is accepted.
bool InfoRecordValid(const CDataArray& info, const SRecordingMedia& media) {
  return info.GetLength() >= media.InfoSize && info.GetLittleEndianDword(0) == media.InfoMagic;
}

// The media word is passed twice because some texts name it twice; a text with a single %s leaves
// the second argument unused. A format given here must therefore hold no other placeholder and at
// most two.
bool Fail(SFramePackage& frame, EFramePackageFault fault, CStdStr& error, const char* format,
          const SRecordingMedia& media) {
  frame.Fault = fault;
  error.Format(format, media.Word, media.Word);
  return false;
}

bool Fail(SFramePackage& frame, EFramePackageFault fault, CStdStr& error, const char* text) {
  frame.Fault = fault;
  error = text;
  return false;
}

// Exactly `count` bytes at the position, appended; false when the file has fewer.
bool ReadBytes(IRecordingSource& source, uint64_t position, int64_t count, CDataArray& bytes) {
  // A negative size means the source does not know its length; then only the byte count of the
  // read below can show that the file ended.
  const int64_t size = source.GetSize();
  if (count < 0 || count > INT32_MAX) return false;
  if (size >= 0 && position + static_cast<uint64_t>(count) > static_cast<uint64_t>(size)) return false;
  // An empty payload succeeds without a seek or a read, as for a frame with no data that ends
  // exactly at the end of the file.
  if (count == 0) return true;
  const int32_t before = bytes.GetLength();
  // Read must add to what the buffer already holds, since callers fetch the head first and the
  // rest behind it. Both the returned count and the growth of the buffer have to match.
  return source.Seek(position) && source.Read(bytes, static_cast<int32_t>(count)) == count &&
         bytes.GetLength() == before + count;
}

bool ParseUntagged(const CDataArray& bytes, const SRecordingMedia& media, SFramePackage& frame, CStdStr& error) {
  if (bytes.GetLength() < media.InfoSize) {
    // Worded here rather than through Fail because this text takes the capitalised media word.
    frame.Fault = EFramePackageFault::Short;
    error.Format("CraftStoreData: Can't retrieve %s Info from SendCommand", media.CapitalWord);
    return false;
  }
  const uint32_t dataLength = bytes.GetLittleEndianDword(media.InfoDataLengthAt);
  // The sum is made in 64 bits, so a huge claimed length cannot wrap round to a match. With an
  // info record of 40 bytes and a claimed 1000, the buffer must hold exactly 1040. Once this
  // holds, the length also fits the 32-bit cast below.
  if (int64_t{dataLength} + media.InfoSize != bytes.GetLength())
    return Fail(frame, EFramePackageFault::DataLength, error,
                "CraftStoreData: Incorrect %s data length compared with %s info", media);
  frame.Info = CDataArray(bytes.GetData(), media.InfoSize);
  frame.DataLength = dataLength;
  frame.Parts.Add(CTaggedDataArray(media.InfoTag, frame.Info));
  frame.Parts.Add(DataPart(media.DataTag, bytes, media.InfoSize, static_cast<int32_t>(dataLength)));
  return true;
}

// Walks the elements one after the other: each header gives the tag and length, and the position
// moves past header and data together. The element count of the start record bounds the walk, and
// the order of info and data does not matter because they are compared only after the loop.
bool ParseTagged(const CDataArray& bytes, const SRecordingMedia& media, SFramePackage& frame, CStdStr& error) {
  const int32_t length = bytes.GetLength();
  if (length < kFramePackageHeaderSize)
    return Fail(frame, EFramePackageFault::Short, error, "CraftStoreData: Not enough data for start of frame info");
  SRecordingBlockHeader block;
  block.Read(bytes);
  if (block.Tag != eRecordingTagStartOfFrame || block.Length != kStartOfFrameSize)
    return Fail(frame, EFramePackageFault::StartTag, error, "CraftStoreData: Incorrect start of frame tag found");
  SStartOfFrameInfo start;
  start.Read(bytes, kRecordingBlockHeaderSize);
  if (start.Magic != kStartOfFrameMagic)
    return Fail(frame, EFramePackageFault::StartMagic, error, "CraftStoreData: No magic cookie in start of frame info");
  bool haveInfo = false;
  bool haveData = false;
  int32_t position = kFramePackageHeaderSize;
  for (int32_t element = 0; element < start.ElementCount; ++element) {
    SRecordingBlockHeader header;
    if (!header.Read(bytes, position))
      return Fail(frame, EFramePackageFault::ElementTag, error, "CraftStoreData: Not enough data for element tag");
    position += kRecordingBlockHeaderSize;
    int64_t elementLength = header.Length;
    // A negative length is the camera's sign of a broken element: it runs to the end of
    // the package and nothing from it on is kept.
    if (!media.Audio && header.IsNegative()) {
      elementLength = length - position;
      frame.Broken = true;
    }
    // Compared with the bytes left, in 64 bits, before the length is narrowed: at position 150 of
    // a 200-byte package an element may have 50 bytes at most. A length of 0 passes.
    if (elementLength > length - position)
      return Fail(frame, EFramePackageFault::ElementData, error, "CraftStoreData: Not enough data for element data");
    const auto size = static_cast<int32_t>(elementLength);
    if (!frame.Broken) {
      if (header.Tag == media.InfoTag) {
        CDataArray info(bytes.GetData(position), size);
        if (!InfoRecordValid(info, media))
          return Fail(frame, EFramePackageFault::InfoMagic, error, "CraftStoreData: No magic cookie in %s info", media);
        // Bytes 6 and 7 may be read because InfoRecordValid has just established the record's
        // minimum length.
        if (info.GetByte(6) != 0 || info.GetByte(7) != 1)
          return Fail(frame, EFramePackageFault::InfoVersion, error, "CraftStoreData: Incorrect %s info version",
                      media);
        // If a package carries several info or data elements, all of them stay among the parts,
        // while Info and DataLength describe the last one of each.
        frame.Info = info;
        haveInfo = true;
        frame.Parts.Add(CTaggedDataArray(header.Tag, info));
      } else if (header.Tag == media.DataTag) {
        frame.DataLength = static_cast<uint32_t>(size);
        haveData = true;
        frame.Parts.Add(DataPart(header.Tag, bytes, position, size));
      } else {
        // The header is counted along with the data, so an element of 20 bytes adds 26.
        frame.OtherBytes += kRecordingBlockHeaderSize + elementLength;
        frame.Parts.Add(CTaggedDataArray(header.Tag, bytes.GetData(position), size));
      }
    }
    position += size;
  }
  // Has to come before the length comparison, which reads from Info and would otherwise find it
  // empty.
  if (!haveInfo || !haveData)
    return Fail(frame, EFramePackageFault::NoInfoOrData, error, "CraftStoreData: No %s info or no %s data found",
                media);
  if (frame.Info.GetLittleEndianDword(media.InfoDataLengthAt) != frame.DataLength)
    return Fail(frame, EFramePackageFault::DataLength, error,
                "CraftStoreData: Incorrect %s data length compared with %s info", media);
  return true;
}

}  // namespace

bool ParseFramePackage(const CDataArray& bytes, int32_t version, const SRecordingMedia& media, SFramePackage& frame,
                       CStdStr& error) {
  // Starts from a fresh frame, so a reused one keeps no parts or flags of the frame before. After
  // a failure it can still hold the parts cut before the fault.
  frame = SFramePackage();
  return version < 2 ? ParseUntagged(bytes, media, frame, error) : ParseTagged(bytes, media, frame, error);
}

// Reads in two steps: a head of fixed size, then, once its checks and the size limit are passed,
// the rest that the head announces. Both go into the one buffer, which is emptied first because
// ReadBytes appends. After a fault the buffer may hold the head alone, so only a result of None
// makes it usable.
EFramePackageFault ReadFramePackage(IRecordingSource& source, uint64_t offset, int32_t version,
                                    const SRecordingMedia& media, int64_t maxBytes, CDataArray& bytes) {
  bytes.Empty(false);
  if (version < 2) {
    if (!ReadBytes(source, offset, media.InfoSize, bytes)) return EFramePackageFault::FileEnds;
    if (bytes.GetLittleEndianDword(0) != media.InfoMagic) return EFramePackageFault::InfoMagic;
    if (bytes.GetByte(6) != 0 || bytes.GetByte(7) != 1 || bytes.GetLittleEndianWord(4) != media.InfoSize)
      return EFramePackageFault::InfoVersion;
    // Held in 64 bits, so adding the info size for the limit test cannot overflow even for the
    // largest 32-bit length.
    const int64_t dataLength = bytes.GetLittleEndianDword(media.InfoDataLengthAt);
    if (media.InfoSize + dataLength > maxBytes) return EFramePackageFault::TooLarge;
    return ReadBytes(source, offset + static_cast<uint64_t>(media.InfoSize), dataLength, bytes)
               ? EFramePackageFault::None
               : EFramePackageFault::FileEnds;
  }
  if (!ReadBytes(source, offset, kFramePackageHeaderSize, bytes)) return EFramePackageFault::FileEnds;
  SRecordingBlockHeader block;
  block.Read(bytes);
  if (block.Tag != eRecordingTagStartOfFrame || block.Length != kStartOfFrameSize) return EFramePackageFault::StartTag;
  SStartOfFrameInfo start;
  start.Read(bytes, kRecordingBlockHeaderSize);
  if (start.Magic != kStartOfFrameMagic) return EFramePackageFault::StartMagic;
  // The total length counts only what follows the start-of-frame block, so the block is added
  // before comparing: with a block of 16 bytes and a limit of 1000, up to 984 bytes of elements
  // are read.
  if (kFramePackageHeaderSize + int64_t{start.TotalLength} > maxBytes) return EFramePackageFault::TooLarge;
  return ReadBytes(source, offset + kFramePackageHeaderSize, start.TotalLength, bytes) ? EFramePackageFault::None
                                                                                        : EFramePackageFault::FileEnds;
}
