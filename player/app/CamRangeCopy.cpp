#include "player/app/CamRangeCopy.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <QDir>
#include <QTemporaryDir>

#include "platform/os/File.h"
#include "platform/os/FileSystem.h"
#include "player/app/export/ExportJob.h"

namespace {

// The recording layout this copier relies on (format version 2).
constexpr uint32_t kFileHeaderSize = 62;
constexpr uint32_t kBlockHeadSize = 6;
constexpr uint16_t kTagRecordHeader = 200;
constexpr uint16_t kTagFramePackage = 202;
constexpr uint16_t kTagIndexTable = 203;
constexpr uint32_t kIndexEntrySize = 12;
// A frame package's block, its image info element's head and the info itself.
constexpr uint32_t kPackageHeadSize = 70;
constexpr uint32_t kPackageTimeAt = 30;
constexpr uint32_t kPackageTypeAt = 38;
// Header fields.
constexpr uint32_t kBlockCountAt = 4;
constexpr uint32_t kVersionAt = 6;
constexpr uint32_t kFrameCountAt = 18;
constexpr uint32_t kAlarmCountAt = 26;
constexpr uint32_t kStartTimeAt = 38;
constexpr uint32_t kEndTimeAt = 46;
constexpr uint32_t kIndexOffsetAt = 54;
constexpr uint32_t kAlarmOffsetAt = 58;

constexpr int64_t kFileTimeOfUnixEpoch = 116444736000000000;

template <typename T>
T Field(const uint8_t* bytes, uint32_t at) {
  T value;
  std::memcpy(&value, bytes + at, sizeof value);
  return value;
}

template <typename T>
void SetField(uint8_t* bytes, uint32_t at, T value) {
  std::memcpy(bytes + at, &value, sizeof value);
}

bool ReadExact(os::CFile& file, uint64_t offset, void* buffer, uint32_t count) {
  uint32_t read = 0;
  return file.ReadAt(offset, buffer, count, &read) && read == count;
}

bool WriteExact(os::CFile& file, uint64_t offset, const void* data, uint32_t count) {
  uint32_t written = 0;
  return file.WriteAt(offset, data, count, &written) && written == count;
}

// Streams `length` bytes at `from` to `to`.
bool CopyBytes(os::CFile& source, os::CFile& destination, uint64_t from, uint64_t length, uint64_t to) {
  std::vector<uint8_t> buffer(64 * 1024);
  while (length > 0) {
    const auto chunk = static_cast<uint32_t>(std::min<uint64_t>(length, buffer.size()));
    if (!ReadExact(source, from, buffer.data(), chunk) || !WriteExact(destination, to, buffer.data(), chunk)) {
      return false;
    }
    from += chunk;
    to += chunk;
    length -= chunk;
  }
  return true;
}

bool IsKeyFrame(uint8_t type) { return type == 3 || type == 5; }
bool IsInterFrameCodec(uint8_t type) { return type >= 3 && type <= 7; }

}  // namespace

// An open recording with its checked header and its frame packages in file order.
struct CCamRangeCopy::SSource {
  struct SEntry {
    uint64_t Time;
    uint64_t Offset;
  };

  os::CFile File;
  uint64_t Size = 0;
  uint8_t Header[kFileHeaderSize] = {};
  uint32_t FrameCount = 0;
  uint32_t AlarmCount = 0;
  uint64_t IndexOffset = 0;  // where the frames end: the index table, or what a scan found
  uint64_t AlarmOffset = 0;
  uint64_t DataStart = 0;  // after the header blocks
  bool HasIndex = false;
  std::vector<SEntry> Entries;

  // False when the file is no recording of format version 2; an index table is there only
  // when HasIndex says so (a recording never closed has none).
  bool ReadHeader() {
    if (!File.GetSize(&Size) || !ReadExact(File, 0, Header, kFileHeaderSize)) return false;
    if (Field<uint16_t>(Header, kVersionAt) != 2 || Field<uint16_t>(Header, 8) != kTagRecordHeader ||
        Field<uint32_t>(Header, 10) != 48) {
      return false;
    }
    DataStart = kFileHeaderSize;
    const uint16_t blocks = Field<uint16_t>(Header, kBlockCountAt);
    for (uint16_t k = 1; k < blocks; ++k) {
      uint8_t head[kBlockHeadSize];
      if (!ReadExact(File, DataStart, head, kBlockHeadSize)) return false;
      DataStart += kBlockHeadSize + uint64_t{Field<uint32_t>(head, 2)};
      if (DataStart > Size) return false;
    }
    FrameCount = Field<uint32_t>(Header, kFrameCountAt);
    AlarmCount = Field<uint32_t>(Header, kAlarmCountAt);
    IndexOffset = Field<uint32_t>(Header, kIndexOffsetAt);
    AlarmOffset = Field<uint32_t>(Header, kAlarmOffsetAt);
    uint8_t head[kBlockHeadSize];
    HasIndex = IndexOffset >= DataStart &&
               IndexOffset + kBlockHeadSize + uint64_t{FrameCount} * kIndexEntrySize <= Size &&
               ReadExact(File, IndexOffset, head, kBlockHeadSize) && Field<uint16_t>(head, 0) == kTagIndexTable;
    if (!HasIndex) {
      IndexOffset = Size;
      // The tables of a recording never closed are not there to be trusted.
      AlarmCount = 0;
    }
    return true;
  }

  // The packages from the index table, or, without one, from the blocks themselves: a
  // recording never closed holds whole frames up to the last one, which may be cut short
  // and is left out.
  bool ReadEntries() {
    Entries.clear();
    if (HasIndex) {
      std::vector<uint8_t> table(uint64_t{FrameCount} * kIndexEntrySize);
      if (!table.empty() && !ReadExact(File, IndexOffset + kBlockHeadSize, table.data(), static_cast<uint32_t>(table.size()))) {
        return false;
      }
      for (uint32_t k = 0; k < FrameCount; ++k) {
        Entries.push_back({Field<uint64_t>(table.data(), k * kIndexEntrySize),
                           Field<uint32_t>(table.data(), k * kIndexEntrySize + 8)});
      }
      return true;
    }
    uint64_t position = DataStart;
    while (position + kBlockHeadSize <= Size) {
      uint8_t head[kBlockHeadSize];
      if (!ReadExact(File, position, head, kBlockHeadSize)) return false;
      const uint64_t end = position + kBlockHeadSize + Field<uint32_t>(head, 2);
      if (end > Size) break;
      if (Field<uint16_t>(head, 0) == kTagFramePackage) {
        uint64_t time = 0;
        uint8_t type = 0;
        if (!ReadPackage(position, &time, &type)) break;
        Entries.push_back({time, position});
      }
      position = end;
    }
    if (position != Size && !Entries.empty()) {
      // The last frame is incomplete.
      position = Entries.back().Offset;
      Entries.pop_back();
    }
    IndexOffset = position;
    return true;
  }

  // The time and type of the frame package at `offset`; false when it is none.
  bool ReadPackage(uint64_t offset, uint64_t* time, uint8_t* type) {
    uint8_t package[kPackageHeadSize];
    if (offset < DataStart || offset + kPackageHeadSize > IndexOffset || !ReadExact(File, offset, package, kPackageHeadSize) ||
        Field<uint16_t>(package, 0) != kTagFramePackage) {
      return false;
    }
    *time = Field<uint64_t>(package, kPackageTimeAt);
    *type = package[kPackageTypeAt];
    return true;
  }
};

CCamRangeCopy::CCamRangeCopy(int64_t beginMilliseconds, int64_t endMilliseconds, Reporter report)
    : m_BeginMs(beginMilliseconds), m_EndMs(endMilliseconds), m_Report(std::move(report)) {}

CCamRangeCopy::~CCamRangeCopy() {
  DeleteTempCopies();
  // Only an empty folder goes: whatever else is there stays.
  if (!m_Folder.empty()) os::RemoveDirectory(m_Folder);
}

int CCamRangeCopy::GetMovieFileType(const std::string& path, uint8_t* type, const Reporter& report) {
  SSource source;
  uint8_t entry[kIndexEntrySize];
  uint64_t time = 0;
  // Without an index the first package follows the header blocks.
  if (!source.File.Open(path, os::kGenericRead, os::kFileShareRead | os::kFileShareWrite,
                        os::ECreationDisposition::OpenExisting) ||
      !source.ReadHeader() ||
      (source.HasIndex && (source.FrameCount == 0 ||
                           !ReadExact(source.File, source.IndexOffset + kBlockHeadSize, entry, kIndexEntrySize))) ||
      !source.ReadPackage(source.HasIndex ? Field<uint32_t>(entry, 8) : source.DataStart, &time, type)) {
    report("Get movie file type error.");
    return 0;
  }
  return 1;
}

bool CCamRangeCopy::CreateFolder(const std::string& tempRoot) {
  // Readable by this user only; a fresh name, so no file of another run is ever touched.
  QTemporaryDir folder(QDir(QString::fromStdString(tempRoot)).filePath("reelvant-export-XXXXXX"));
  if (!folder.isValid()) return false;
  folder.setAutoRemove(false);
  m_Folder = folder.path().toStdString();
  return true;
}

bool CCamRangeCopy::MakeStartCopy(const std::string& source, uint8_t type) {
  const std::string copy = m_Folder + "/" + FileNamePart(source);
  if (CopyCamRange(kStartCopy, type, copy, source) != 1) return false;
  m_StartCopy = copy;
  m_StartSource = source;
  return true;
}

int CCamRangeCopy::MakeEndCopy(const std::string& source, uint8_t type) {
  const std::string copy = m_Folder + "/" + FileNamePart(source);
  if (m_StartCopy.empty() || m_StartSource != source) {
    const int made = CopyCamRange(kEndCopy, type, copy, source);
    if (made == 1) m_EndCopy = copy;
    return made;
  }
  // The range lies in one file: cut the start copy again, from a name of its own.
  std::string intermediate = copy;
  do {
    intermediate = m_Folder + "/Tmp" + FileNamePart(intermediate);
  } while (os::GetFileAttributes(intermediate) != os::kInvalidFileAttributes);
  if (!os::MoveFile(copy, intermediate, os::EExistingTarget::Fail)) {
    m_Report("TemporaryCamFile create error.");
    return -1;
  }
  m_StartCopy.clear();
  const int made = CopyCamRange(kEndCopy, type, copy, intermediate);
  os::DeleteFile(intermediate);
  if (made == 1) m_EndCopy = copy;
  return made;
}

std::vector<std::string> CCamRangeCopy::Copies() const {
  std::vector<std::string> copies;
  if (!m_StartCopy.empty()) copies.push_back(m_StartCopy);
  if (!m_EndCopy.empty()) copies.push_back(m_EndCopy);
  return copies;
}

void CCamRangeCopy::DeleteTempCopies() {
  if (!m_StartCopy.empty()) os::DeleteFile(m_StartCopy);
  if (!m_EndCopy.empty()) os::DeleteFile(m_EndCopy);
  m_StartCopy.clear();
  m_EndCopy.clear();
}

int CCamRangeCopy::CopyCamRange(int mode, uint8_t type, const std::string& destination, const std::string& source) {
  os::CFile output;
  if (!output.Open(destination, os::kGenericRead | os::kGenericWrite, os::kFileShareRead | os::kFileShareWrite,
                   os::ECreationDisposition::CreateAlways)) {
    m_Report("TemporaryCamFile open error.");
    return -1;
  }
  SSource input;
  if (!input.File.Open(source, os::kGenericRead, os::kFileShareRead | os::kFileShareWrite,
                       os::ECreationDisposition::OpenExisting)) {
    m_Report("OriginalCamFile open error.");
    output.Close();
    os::DeleteFile(destination);
    return -1;
  }
  uint64_t boundary = 0;
  uint32_t count = 0;
  if (!input.ReadHeader() || !input.ReadEntries() || FindRangePosition(mode, input, type, &boundary) != 0 ||
      !CopyRangeFrames(mode, input, output, boundary, &count)) {
    m_Report("TemporaryCamFile create error.");
    output.Close();
    os::DeleteFile(destination);
    return -1;
  }
  if (count == 0) {
    // The range ends before the file's first frame: a copy without frames is no recording.
    output.Close();
    os::DeleteFile(destination);
    return 0;
  }
  return 1;
}

int CCamRangeCopy::FindRangePosition(int mode, SSource& source, uint8_t type, uint64_t* boundary) {
  const std::vector<SSource::SEntry>& entries = source.Entries;
  const int64_t cut = mode == kStartCopy ? m_BeginMs : m_EndMs;
  // Compared as the player shows times: to the millisecond.
  const auto milliseconds = [](uint64_t time) {
    return (static_cast<int64_t>(time) - kFileTimeOfUnixEpoch) / 10000;
  };
  if (mode == kEndCopy) {
    // The first frame after the end time; every frame is kept when there is none.
    *boundary = source.IndexOffset;
    for (const SSource::SEntry& entry : entries) {
      if (milliseconds(entry.Time) > cut) {
        *boundary = entry.Offset;
        break;
      }
    }
    return 0;
  }
  if (entries.empty()) return -1;
  // The frame shown at the begin time: the one at it, else the last one before it.
  size_t first = 0;
  while (first < entries.size() && milliseconds(entries[first].Time) < cut) ++first;
  if (first == entries.size()) return -1;
  if (first > 0 && milliseconds(entries[first].Time) > cut) --first;
  if (IsInterFrameCodec(type)) {
    // A picture of an inter-frame codec needs the key frame it is built on; before the first
    // key frame nothing decodes, so the copy begins with that one.
    const auto isKey = [&](size_t k) {
      uint64_t time = 0;
      uint8_t frameType = 0;
      return source.ReadPackage(entries[k].Offset, &time, &frameType) && IsKeyFrame(frameType);
    };
    size_t key = first;
    while (key > 0 && !isKey(key)) --key;
    if (!isKey(key)) {
      key = first;
      while (key < entries.size() && !isKey(key)) ++key;
      if (key == entries.size()) return -1;
    }
    first = key;
  }
  *boundary = entries[first].Offset;
  return 0;
}

bool CCamRangeCopy::CopyRangeFrames(int mode, SSource& source, os::CFile& destination, uint64_t boundary,
                                    uint32_t* frames) {
  struct SEntry {
    uint64_t Time;
    uint32_t Offset;
  };
  std::vector<SEntry> entries;
  uint64_t written = source.DataStart;
  const uint64_t from = mode == kEndCopy ? source.DataStart : boundary;
  const uint64_t until = mode == kEndCopy ? boundary : source.IndexOffset;
  for (uint64_t position = from; position < until;) {
    uint8_t head[kBlockHeadSize];
    if (!ReadExact(source.File, position, head, kBlockHeadSize)) return false;
    const uint64_t end = position + kBlockHeadSize + Field<uint32_t>(head, 2);
    if (end > source.IndexOffset) return false;
    if (Field<uint16_t>(head, 0) == kTagFramePackage) {
      uint64_t time = 0;
      uint8_t frameType = 0;
      if (!source.ReadPackage(position, &time, &frameType) || written > UINT32_MAX) return false;
      entries.push_back({time, static_cast<uint32_t>(written)});
    }
    if (!CopyBytes(source.File, destination, position, end - position, written)) return false;
    written += end - position;
    position = end;
  }

  // The index table, then the alarm table, as the recorder lays them out.
  const uint64_t indexOffset = written;
  const auto count = static_cast<uint32_t>(entries.size());
  *frames = count;
  std::vector<uint8_t> table(kBlockHeadSize + entries.size() * kIndexEntrySize);
  SetField<uint16_t>(table.data(), 0, kTagIndexTable);
  SetField<uint32_t>(table.data(), 2, count * kIndexEntrySize);
  for (size_t k = 0; k < entries.size(); ++k) {
    SetField<uint64_t>(table.data(), kBlockHeadSize + k * kIndexEntrySize, entries[k].Time);
    SetField<uint32_t>(table.data(), kBlockHeadSize + k * kIndexEntrySize + 8, entries[k].Offset);
  }
  if (indexOffset + table.size() > UINT32_MAX ||
      !WriteExact(destination, indexOffset, table.data(), static_cast<uint32_t>(table.size()))) {
    return false;
  }
  written += table.size();

  uint8_t header[kFileHeaderSize];
  std::memcpy(header, source.Header, kFileHeaderSize);
  // The alarm table goes along whatever the codec: the header would point into the frames.
  SetField<uint32_t>(header, kAlarmCountAt, source.AlarmCount);
  if (source.AlarmCount == 0) SetField<uint32_t>(header, kAlarmOffsetAt, 0);
  if (source.AlarmCount != 0) {
    uint8_t head[kBlockHeadSize];
    if (!ReadExact(source.File, source.AlarmOffset, head, kBlockHeadSize)) return false;
    const uint64_t length = kBlockHeadSize + uint64_t{Field<uint32_t>(head, 2)};
    if (source.AlarmOffset + length > source.Size || written + length > UINT32_MAX ||
        !CopyBytes(source.File, destination, source.AlarmOffset, length, written)) {
      return false;
    }
    SetField<uint32_t>(header, kAlarmOffsetAt, static_cast<uint32_t>(written));
  }
  // The copy's own first and last frame times (a recording never closed has none yet).
  if (!entries.empty()) {
    if (mode == kStartCopy) SetField<uint64_t>(header, kStartTimeAt, entries.front().Time);
    SetField<uint64_t>(header, kEndTimeAt, entries.back().Time);
  }
  SetField<uint32_t>(header, kFrameCountAt, count);
  SetField<uint32_t>(header, kIndexOffsetAt, static_cast<uint32_t>(indexOffset));
  return WriteExact(destination, 0, header, kFileHeaderSize) &&
         CopyBytes(source.File, destination, kFileHeaderSize, source.DataStart - kFileHeaderSize, kFileHeaderSize);
}
