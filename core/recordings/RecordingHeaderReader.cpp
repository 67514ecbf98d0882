/*
 * Reads the parts of a recording file that describe its frames, and builds the frame index from
 * the packages where no table is recorded. ReadRecordingHeader walks the file header, header
 * blocks and record header, then takes the index from its table or, for version 2, from
 * ScanRecordingPackages, and ends with the source set to the first frame. IndexEveryWholeFrame
 * needs a header filled that way and replaces its index by walking the packages themselves. They
 * all work on the source's single read position, so each step depends on where the one before left
 * it.
 */
#include "core/recordings/RecordingHeaderReader.h"

#include "core/recordings/FramePackage.h"
#include "core/recordings/RecordingMedia.h"
#include "core/runtime/LogRouter.h"
#include "platform/os/File.h"

namespace {

// Exactly `count` bytes at the position, or false, with nothing reserved, when the file
// has fewer left.
bool ReadExact(IRecordingSource& source, int64_t count, CDataArray& bytes) {
  // The sources below append to the array, so bytes left from an earlier read would spoil the
  // length test at the end.
  bytes.Empty(false);
  if (count < 0 || count > INT32_MAX) return false;
  const int64_t size = source.GetSize();
  if (size >= 0 && static_cast<int64_t>(source.GetPosition()) + count > size) return false;
  if (count == 0) return true;
  return source.Read(bytes, static_cast<int32_t>(count)) == count && bytes.GetLength() == count;
}

bool ReadBlockHeader(IRecordingSource& source, SRecordingBlockHeader& block) {
  CDataArray bytes;
  return ReadExact(source, kRecordingBlockHeaderSize, bytes) && block.Read(bytes);
}

// Moves past `length` bytes; false when that would leave the file.
bool Skip(IRecordingSource& source, uint64_t length) {
  const uint64_t target = source.GetPosition() + length;
  const int64_t size = source.GetSize();
  if (size >= 0 && target > static_cast<uint64_t>(size)) return false;
  return source.Seek(target);
}

bool Fail(SRecordingHeader& header, ERecordingHeaderFault fault, CStdStr& error, const char* text) {
  header.Fault = fault;
  error = text;
  return false;
}

// The table at `offset` of `count` entries of `entrySize` bytes, after its block header
// {tag, count x tableEntrySize} in version 2. 1: read; 0: shorter than stated (the file is
// taken as without the table); -1: a wrong block header (the error is set).
int32_t ReadTable(IRecordingSource& source, int32_t version, uint32_t offset, uint32_t count, uint16_t tag,
                  int32_t entrySize, int32_t tableEntrySize, const char* incorrectTag, CDataArray& bytes,
                  CStdStr& error) {
  if (!source.Seek(offset)) return 0;
  if (version >= 2) {
    SRecordingBlockHeader block;
    // A file cut short before its table: no table, like a short one.
    if (!ReadBlockHeader(source, block)) return 0;
    // The product is taken in 64 bits: 0x20000000 entries of 8 bytes would wrap to 0 in 32. The
    // stated length goes by tableEntrySize and the read below by entrySize; the two differ only
    // for the version 0 index, which has no block header.
    if (block.Tag != tag || block.Length != uint64_t{count} * static_cast<uint64_t>(tableEntrySize)) {
      error = incorrectTag;
      return -1;
    }
  }
  return ReadExact(source, int64_t{count} * entrySize, bytes) ? 1 : 0;
}

}  // namespace

int32_t CFileRecordingSource::Read(CDataArray& bytes, int32_t count) {
  if (count <= 0) return 0;
  const int32_t before = bytes.GetLength();
  // The array grows first so that the file is read straight into it, then is cut back to what
  // arrived. A failed read leaves the array's length and the position as they were.
  bytes.SetLength(before + count);
  uint32_t got = 0;
  const bool ok = m_File.ReadAt(m_Position, bytes.GetData(before), static_cast<uint32_t>(count), &got);
  bytes.SetLength(before + static_cast<int32_t>(ok ? got : 0));
  if (!ok) return -1;
  m_Position += got;
  return static_cast<int32_t>(got);
}

int64_t CFileRecordingSource::GetSize() {
  uint64_t size = 0;
  return m_File.GetSize(&size) ? static_cast<int64_t>(size) : -1;
}

int32_t CMemoryRecordingSource::Read(CDataArray& bytes, int32_t count) {
  // A position behind the end makes this negative: 10 bytes and position 12 give -2, and the read
  // returns 0.
  const int64_t left = static_cast<int64_t>(m_Bytes.GetLength()) - static_cast<int64_t>(m_Position);
  if (count <= 0 || left <= 0) return 0;
  const auto taken = static_cast<int32_t>(count < left ? count : left);
  bytes.AppendBytes(m_Bytes.GetData(static_cast<int32_t>(m_Position)), taken);
  m_Position += static_cast<uint64_t>(taken);
  return taken;
}

bool CMemoryRecordingSource::Seek(uint64_t position) {
  m_Position = position;
  return true;
}

// Walks version 2 packages from the source's current position, which must be the start of a block.
// The stated FrameCount becomes the goal and is counted afresh: with 5 stated and 3 whole packages
// in the file, the scan runs to the end and returns false with a count of 3. False therefore does
// not mean that nothing was found; index and times keep what was gathered.
bool ScanRecordingPackages(IRecordingSource& source, const SRecordingMedia& media, bool firstFileReached,
                           const RecordingLog& log, SRecordingHeader& header) {
  SRecordingRecordHeader& record = header.RecordHeader;
  const uint32_t target = record.FrameCount;
  record.FrameCount = 0;
  if (target < 1) return true;
  if (header.FileHeader.Version < 2) return false;
  const int64_t size = source.GetSize();
  CStdStr text;
  for (;;) {
    const uint64_t position = source.GetPosition();
    SRecordingBlockHeader block;
    if (!ReadBlockHeader(source, block)) {
      log("ModifyFileHeaderByIncompleteFile: Error searching tag for recording record header", eLogDebug);
      return false;
    }
    if (block.Tag != eRecordingTagStartOfFrame) {
      if (!Skip(source, block.Length)) {
        log("ModifyFileHeaderByIncompleteFile: Error searching tag for recording record header", eLogDebug);
        return false;
      }
      continue;
    }
    CDataArray bytes;
    SStartOfFrameInfo start;
    if (!ReadExact(source, kStartOfFrameSize, bytes) || !start.Read(bytes)) {
      log("ModifyFileHeaderByIncompleteFile: Error reading start of frame info", eLogError);
      return false;
    }
    if (start.Magic != kStartOfFrameMagic) {
      log("ModifyFileHeaderByIncompleteFile: No magic cookie in start of frame info", eLogError);
      return false;
    }
    // A package that the writer had not finished is no frame yet; it is read once it is
    // whole (the file may still be growing).
    const uint64_t end = position + kFramePackageHeaderSize + start.TotalLength;
    if (size >= 0 && end > static_cast<uint64_t>(size)) {
      log("ModifyFileHeaderByIncompleteFile: Last frame package is incomplete", eLogDebug);
      return false;
    }
    CDataArray info;
    // Both limits are needed: a wrong element count must not carry the walk on into the next
    // package. An element that cannot be skipped only ends this loop.
    for (uint32_t element = 0; element < start.ElementCount && source.GetPosition() < end; ++element) {
      SRecordingBlockHeader elementHeader;
      if (!ReadBlockHeader(source, elementHeader)) break;
      if (elementHeader.Tag == media.InfoTag && info.IsEmpty()) {
        if (elementHeader.Length < static_cast<uint32_t>(media.InfoSize) || !ReadExact(source, media.InfoSize, info)) {
          text.Format(media.Audio ? "ModifyFileHeaderByIncompleteFile: Error reading %s info"
                                  : "ModifyFileHeaderByIncompleteFile: Error reading start of frame info",
                      media.Word);
          log(text.c_str(), eLogError);
          return false;
        }
        if (info.GetLittleEndianDword(0) != media.InfoMagic) {
          text.Format("ModifyFileHeaderByIncompleteFile: No magic cookie in %s info", media.Word);
          log(text.c_str(), eLogError);
          return false;
        }
        if (!Skip(source, elementHeader.Length - static_cast<uint32_t>(media.InfoSize))) break;
      } else if (!Skip(source, elementHeader.Length)) {
        break;
      }
    }
    // The next package follows this one, whatever its elements claimed.
    if (!source.Seek(end)) return false;
    // A package without an info element, or with a zero time, is passed over: it enters neither
    // the index nor the count.
    if (info.IsEmpty()) continue;
    const CDateTime time(ReadLittleEndianQword(info, 8));
    if (time.IsZero()) continue;
    const uint8_t type = info.GetByte(16);
    // With firstFileReached, a type 4 frame at time 10 before a frame of a type other than 4 or 7
    // at 12 gives a ScanMinimumTime of 12, while a zero FirstFrameTime still becomes 10.
    const bool predicted = !media.Audio && (type == 4 || type == 7);
    // The first file's first frames may be predicted frames that cannot be shown: they do
    // not open the recording.
    if (!(predicted && firstFileReached) && (header.ScanMinimumTime.IsZero() || time < header.ScanMinimumTime))
      header.ScanMinimumTime = time;
    if (time > header.ScanMaximumTime) header.ScanMaximumTime = time;
    if (record.FirstFrameTime.IsZero() || time < record.FirstFrameTime) record.FirstFrameTime = time;
    if (time > record.LastFrameTime) record.LastFrameTime = time;
    // This is the byte behind the package, not its start: a package at 1000 with a TotalLength of
    // 500 gives 1516.
    header.LastFramePosition = static_cast<int64_t>(end);
    // A package at or before the last indexed offset is not added again, so a filled index can be
    // continued without duplicates.
    if (header.Index.empty() || header.Index.back().Offset < position) {
      header.Index.push_back(SRecordingIndexEntry{time, static_cast<uint32_t>(position)});
      ++record.FrameCount;
    }
    if (record.FrameCount >= target) return true;
  }
}

// Fills the header from scratch, whatever position the source has. False comes with Fault and
// error set; a table cut short or a scan that ends early is no failure, but leaves fewer frames or
// alarms than stated.
bool ReadRecordingHeader(IRecordingSource& source, const SRecordingMedia& media, const MaskingBlockReader& masking,
                         bool firstFileReached, const RecordingLog& log, SRecordingHeader& header, CStdStr& error) {
  header = SRecordingHeader();
  CDataArray bytes;
  if (!source.Seek(0) || !ReadExact(source, kRecordingFileHeaderSize, bytes) || !header.FileHeader.Read(bytes))
    return Fail(header, ERecordingHeaderFault::FileHeader, error,
                "OnIdleCommand: Error reading recording file header");
  if (header.FileHeader.Magic != kRecordingFileMagic)
    return Fail(header, ERecordingHeaderFault::Magic, error,
                "OnIdleCommand: Magic cookie missing in recording file header");
  const int32_t version = header.FileHeader.Version;
  if (version > kRecordingMaxVersion)
    return Fail(header, ERecordingHeaderFault::Version, error, "OnIdleCommand: Unsupported recording file version");

  if (version >= 2) {
    // Blocks before the record header (a locked file's check block) are passed over.
    for (;;) {
      SRecordingBlockHeader block;
      if (!ReadBlockHeader(source, block))
        return Fail(header, ERecordingHeaderFault::NoRecordHeader, error,
                    "OnIdleCommand: Error searching tag for recording record header");
      if (block.Tag == eRecordingTagRecordHeader) break;
      if (block.Tag == eRecordingTagPasswordCheck) header.Locked = true;
      if (!Skip(source, block.Length))
        return Fail(header, ERecordingHeaderFault::NoRecordHeader, error,
                    "OnIdleCommand: Error searching tag for recording record header");
    }
  }
  // In version 2 this lies behind the block header, so it is the position of the 48 bytes
  // themselves; in versions 0 and 1 it is 8.
  header.RecordHeaderPosition = source.GetPosition();
  if (!ReadExact(source, kRecordingRecordHeaderSize, bytes) || !header.RecordHeader.Read(bytes))
    return Fail(header, ERecordingHeaderFault::RecordHeader, error,
                "OnIdleCommand: Error reading recording record header");

  const char* const blockError = media.Audio ? "OnIdleCommand: Error skipping additional headers"
                                             : "OnIdleCommand: Error searching tag for additional headers";
  if (version >= 2) {
    // BlockCount includes the record header block already read, hence the start at 1: a count of 3
    // leaves two blocks to read.
    for (int32_t block = 1; block < header.FileHeader.BlockCount; ++block) {
      SRecordingBlockHeader blockHeader;
      if (!ReadBlockHeader(source, blockHeader)) return Fail(header, ERecordingHeaderFault::HeaderBlocks, error, blockError);
      if (blockHeader.Tag == eRecordingTagMasking && masking) {
        CDataArray data;
        if (!ReadExact(source, blockHeader.Length, data) || !masking(data))
          return Fail(header, ERecordingHeaderFault::Masking, error, "OnIdleCommand: Error reading masking configuration");
        header.MaskingBlock = data;
        header.HasMaskingBlock = true;
      } else if (!Skip(source, blockHeader.Length)) {
        return Fail(header, ERecordingHeaderFault::HeaderBlocks, error, blockError);
      }
    }
    header.FirstFramePosition = source.GetPosition();
  } else {
    header.FirstFramePosition = kUntaggedFirstFramePosition;
  }

  SRecordingRecordHeader& record = header.RecordHeader;
  if (record.FrameCount > 0 && record.IndexOffset != 0) {
    const int32_t entrySize = version == 0 ? kVersion0IndexEntrySize : kRecordingIndexEntrySize;
    const int32_t read = ReadTable(source, version, record.IndexOffset, record.FrameCount, eRecordingTagIndexTable,
                                   entrySize, kRecordingIndexEntrySize, "OnIdleCommand: Incorrect index cache table tag",
                                   bytes, error);
    if (read < 0) {
      // ReadTable has set the error text already, so only the fault is added here.
      header.Fault = ERecordingHeaderFault::IndexTable;
      return false;
    }
    if (read == 0) {
      // A missing or short table leaves a recording without frames here; the packages are not
      // scanned in its place.
      record.FrameCount = 0;
      record.IndexOffset = 0;
    } else {
      header.Index.reserve(record.FrameCount);
      for (uint32_t entry = 0; entry < record.FrameCount; ++entry) {
        // Entry 2 starts at byte 32 in version 0 and at 24 otherwise. ReadExact refuses more than
        // INT32_MAX bytes, so the cast holds.
        const auto at = static_cast<int32_t>(entry * static_cast<uint32_t>(entrySize));
        header.Index.push_back(SRecordingIndexEntry{CDateTime(ReadLittleEndianQword(bytes, at)),
                                                    bytes.GetLittleEndianDword(at + 8)});
      }
    }
  } else if (version >= 2) {
    source.Seek(header.FirstFramePosition);
    // The result is not needed: an unfinished file ends the scan with false, and what was counted
    // until then stands.
    ScanRecordingPackages(source, media, firstFileReached, log, header);
  } else {
    // Frames of an old file without index are counted as they are read.
    record.FrameCount = 0;
  }

  // A table whose last entry points at the table itself counts one frame too many.
  if (record.FrameCount > 0 && record.IndexOffset != 0 && header.Index.size() == record.FrameCount &&
      header.Index.back().Offset == record.IndexOffset) {
    // Of 100 entries 99 remain. If this was the sole entry, the index ends up empty and the last
    // time falls back to the first.
    header.Index.pop_back();
    --record.FrameCount;
    record.LastFrameTime = header.Index.empty() ? record.FirstFrameTime : header.Index.back().Time;
  }

  if (!media.Audio && record.AlarmCount > 0 && record.AlarmOffset != 0) {
    const int32_t read = ReadTable(source, version, record.AlarmOffset, record.AlarmCount, eRecordingTagAlarmTable, 8,
                                   8, "OnIdleCommand: Incorrect alarm time cache table tag", bytes, error);
    if (read < 0) {
      header.Fault = ERecordingHeaderFault::AlarmTable;
      return false;
    }
    if (read == 0) {
      record.AlarmCount = 0;
      record.AlarmOffset = 0;
    } else {
      header.AlarmTimes.reserve(record.AlarmCount);
      for (uint32_t entry = 0; entry < record.AlarmCount; ++entry)
        header.AlarmTimes.emplace_back(ReadLittleEndianQword(bytes, static_cast<int32_t>(entry * 8)));
    }
  }
  source.Seek(header.FirstFramePosition);
  return true;
}

// Rebuilds the index from the packages, ignoring any stored table. The header must have been read
// before, as its version and FirstFramePosition decide how and where the walk starts.
void IndexEveryWholeFrame(IRecordingSource& source, const SRecordingMedia& media, SRecordingHeader& header) {
  header.Index.clear();
  source.Seek(header.FirstFramePosition);
  if (header.FileHeader.Version >= 2) {
    // The scan takes FrameCount as its goal; the highest value makes it run on until the file ends
    // or a package is broken.
    header.RecordHeader.FrameCount = UINT32_MAX;
    ScanRecordingPackages(source, media, true, [](const char*, uint32_t) {}, header);
    header.RecordHeader.FrameCount = static_cast<uint32_t>(header.Index.size());
    return;
  }
  const int64_t size = source.GetSize();
  uint64_t position = header.FirstFramePosition;
  CDataArray bytes;
  while (size < 0 || position < static_cast<uint64_t>(size)) {
    // Index offsets are 32 bits wide, so the walk ends at a package that starts beyond 4 GiB. An
    // unknown size is passed as INT32_MAX.
    if (ReadFramePackage(source, position, header.FileHeader.Version, media, size < 0 ? INT32_MAX : size, bytes) !=
            EFramePackageFault::None ||
        position > UINT32_MAX) {
      break;
    }
    // In these versions a package opens with its info record, so the time is at byte 8 of the
    // package, and the package's full length leads to the next one.
    const CDateTime time(ReadLittleEndianQword(bytes, 8));
    header.Index.push_back(SRecordingIndexEntry{time, static_cast<uint32_t>(position)});
    position += static_cast<uint64_t>(bytes.GetLength());
  }
  header.RecordHeader.FrameCount = static_cast<uint32_t>(header.Index.size());
}
