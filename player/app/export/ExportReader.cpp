#include "player/app/export/ExportReader.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/media/MediaDataArray.h"
#include "platform/os/Error.h"
#include "platform/os/File.h"
#include "player/app/export/ExportJob.h"

namespace {

constexpr uint32_t kFileMagic = 0x1A3F6948;
constexpr uint32_t kStartOfFrameMagic = 0x1A2A6948;
constexpr uint32_t kImageInfoMagic = 0x1A216948;
constexpr uint32_t kAudioInfoMagic = 0x1A647541;

constexpr uint16_t kTagImageInfo = 1;
constexpr uint16_t kTagImageData = 2;
constexpr uint16_t kTagAudioInfo = 3;
constexpr uint16_t kTagAudioData = 4;
constexpr uint16_t kTagCameraView = 5;
constexpr uint16_t kTagRecordHeader = 200;
constexpr uint16_t kTagMasking = 201;
constexpr uint16_t kTagStartOfFrame = 202;
constexpr uint16_t kTagIndex = 203;
constexpr uint16_t kTagPasswordCheck = 0xFFFF;

constexpr uint32_t kFileHeaderBytes = 8;
constexpr uint32_t kBlockHeaderBytes = 6;
constexpr uint32_t kRecordHeaderBytes = 48;
constexpr uint32_t kOldFirstFrame = 56;  // versions 0 and 1: file and record header
constexpr uint32_t kStartOfFrameBytes = 10;
constexpr uint32_t kPackageHeadBytes = kBlockHeaderBytes + kStartOfFrameBytes;
constexpr uint32_t kImageInfoBytes = 48;
constexpr uint32_t kAudioInfoBytes = 40;
constexpr uint32_t kCameraViewBytes = 16;  // four values; the flag byte after them is not used
constexpr uint32_t kMaskingHeadBytes = 14;

// Bounds on what one file may ask the reader to hold.
constexpr uint32_t kMaxImageBytes = 64u << 20;
constexpr uint32_t kMaxAudioBytes = 1u << 20;
constexpr uint32_t kMaxMaskingBytes = 1u << 20;
constexpr uint32_t kMaxHeaderBlocks = 64;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

std::string Offset(uint64_t offset) { return " at offset " + std::to_string(offset); }

}  // namespace

CRecordingFile::CRecordingFile() : m_File(std::make_unique<os::CFile>()) {}
CRecordingFile::~CRecordingFile() = default;

bool CRecordingFile::Fail(const std::string& fault, uint32_t osError) {
  m_Error = m_Path + ": " + fault;
  os::SetLastError(osError);
  return false;
}

bool CRecordingFile::ReadExact(uint64_t offset, void* buffer, uint32_t count) {
  if (count == 0) return true;
  uint32_t read = 0;
  if (offset > m_Size || count > m_Size - offset || !m_File->ReadAt(offset, buffer, count, &read) || read != count) {
    return Fail("the file ends inside a record" + Offset(offset), os::kErrorHandleEof);
  }
  return true;
}

bool CRecordingFile::ReadRecordingHeader(const std::string& path, const std::vector<std::string>& rangeCopies) {
  m_Path = path;
  m_Index.clear();
  m_Masks.clear();
  m_MaskRotation = 0;
  if (!OpenPreferringTempCopy(path, rangeCopies, *m_File)) {
    const uint32_t error = os::GetLastError();
    return Fail("cannot be opened (" + os::GetErrorText(error) + ")", error);
  }
  if (!m_File->GetSize(&m_Size)) return Fail("cannot be read", os::GetLastError());
  uint8_t head[kFileHeaderBytes];
  if (!ReadExact(0, head, sizeof head)) return false;
  if (Le32(head) != kFileMagic) return Fail("is not a recording file", os::kErrorInvalidData);
  m_Version = Le16(head + 6);
  if (m_Version > 2) return Fail("has the unknown format version " + std::to_string(m_Version), os::kErrorInvalidData);

  uint8_t record[kRecordHeaderBytes];
  uint64_t firstPackage = kOldFirstFrame;
  if (m_Version == 2) {
    // Blocks before the record header are skipped; a locked file's check block comes first.
    uint64_t position = kFileHeaderBytes;
    for (uint32_t blocks = 0;; ++blocks) {
      uint8_t block[kBlockHeaderBytes];
      if (blocks == kMaxHeaderBlocks || !ReadExact(position, block, sizeof block)) {
        return Fail("has no record header", os::kErrorInvalidData);
      }
      const uint16_t tag = Le16(block);
      const uint32_t length = Le32(block + 2);
      if (tag == kTagPasswordCheck) {
        return Fail("is locked with a password and cannot be exported", os::kErrorAccessDenied);
      }
      if (tag == kTagRecordHeader) {
        if (length < kRecordHeaderBytes) return Fail("has a damaged record header", os::kErrorInvalidData);
        if (!ReadExact(position + kBlockHeaderBytes, record, sizeof record)) return false;
        position += kBlockHeaderBytes + uint64_t{length};
        break;
      }
      position += kBlockHeaderBytes + uint64_t{length};
    }
    const uint16_t blockCount = Le16(head + 4);
    if (blockCount > kMaxHeaderBlocks) return Fail("has a damaged file header", os::kErrorInvalidData);
    if (blockCount > 1 && !ReadBlockHeaders(position, blockCount - 1u)) return false;
    firstPackage = position;
  } else if (!ReadExact(kFileHeaderBytes, record, sizeof record)) {
    return false;
  }
  return ReadIndex(Le32(record + 4), Le32(record + 40), firstPackage);
}

bool CRecordingFile::ReadBlockHeaders(uint64_t& position, uint32_t blockCount) {
  for (uint32_t i = 0; i < blockCount; ++i) {
    uint8_t block[kBlockHeaderBytes];
    if (!ReadExact(position, block, sizeof block)) return false;
    const uint32_t length = Le32(block + 2);
    if (length > m_Size - position - kBlockHeaderBytes) {
      return Fail("has a header block longer than the file" + Offset(position), os::kErrorInvalidData);
    }
    if (Le16(block) == kTagMasking && !ReadMasking(position + kBlockHeaderBytes, length)) return false;
    position += kBlockHeaderBytes + uint64_t{length};
  }
  return true;
}

bool CRecordingFile::ReadMasking(uint64_t offset, uint32_t length) {
  if (length == 0) return true;  // no masks
  // Masks that cannot be read would leave private areas visible: such a file is refused.
  const auto damaged = [&] { return Fail("has a damaged masking configuration", os::kErrorInvalidData); };
  if (length < kMaskingHeadBytes || length > kMaxMaskingBytes) return damaged();
  std::vector<uint8_t> block(length);
  if (!ReadExact(offset, block.data(), length)) return false;
  m_MaskRotation = (Be16(&block[2]) + 720) % 360;
  const uint16_t count = Be16(&block[4]);
  size_t position = kMaskingHeadBytes;
  for (uint16_t i = 0; i < count; ++i) {
    if (length - position < 8) return damaged();
    SRecordingMask mask;
    mask.Type = Be16(&block[position]);
    mask.Value = Be32(&block[position + 2]);
    const uint16_t points = Be16(&block[position + 6]);
    position += 8;
    if ((length - position) / 8 < points) return damaged();
    for (uint16_t k = 0; k < points; ++k, position += 8) {
      mask.Points.push_back({static_cast<int32_t>(Be32(&block[position])), static_cast<int32_t>(Be32(&block[position + 4]))});
    }
    m_Masks.push_back(std::move(mask));
  }
  return true;
}

bool CRecordingFile::ReadIndex(uint32_t frameCount, uint32_t indexOffset, uint64_t firstPackage) {
  if (frameCount == 0) return true;
  if (indexOffset == 0) {
    // Left unclosed: version 2 packages say where they are; older files cannot be found.
    return m_Version == 2 ? ScanPackages(frameCount, firstPackage) : true;
  }
  const uint32_t entryBytes = m_Version == 0 ? 16 : 12;
  uint64_t position = indexOffset;
  if (m_Version == 2) {
    uint8_t block[kBlockHeaderBytes];
    // A table cut short leaves the file without an index, as if it had never been closed.
    if (m_Size < position + kBlockHeaderBytes) return true;
    if (!ReadExact(position, block, sizeof block)) return false;
    if (Le16(block) != kTagIndex || Le32(block + 2) != uint64_t{frameCount} * 12) {
      return Fail("has a damaged index table", os::kErrorInvalidData);
    }
    position += kBlockHeaderBytes;
  }
  const uint64_t tableBytes = uint64_t{frameCount} * entryBytes;
  if (position > m_Size || tableBytes > m_Size - position) return true;
  std::vector<uint8_t> table(static_cast<size_t>(tableBytes));
  if (!ReadExact(position, table.data(), static_cast<uint32_t>(tableBytes))) return false;
  m_Index.resize(frameCount);
  for (uint32_t i = 0; i < frameCount; ++i) {
    const uint8_t* entry = &table[size_t{i} * entryBytes];
    m_Index[i] = {Le64(entry), Le32(entry + 8)};
  }
  // A frame counted but never written points at the index table itself.
  if (m_Index.back().Offset == indexOffset) m_Index.pop_back();
  return true;
}

bool CRecordingFile::ScanPackages(uint32_t frameCount, uint64_t position) {
  while (m_Index.size() < frameCount && position < m_Size && m_Size - position >= kBlockHeaderBytes) {
    uint8_t head[kPackageHeadBytes + kBlockHeaderBytes + kImageInfoBytes] = {};
    if (!ReadExact(position, head, kBlockHeaderBytes)) return false;
    const uint32_t length = Le32(head + 2);
    if (Le16(head) != kTagStartOfFrame) {
      position += kBlockHeaderBytes + uint64_t{length};
      continue;
    }
    // A package cut short by the stopped writer ends the scan.
    if (m_Size - position < kPackageHeadBytes || !ReadExact(position, head, kPackageHeadBytes)) break;
    const uint64_t end = position + kPackageHeadBytes + Le32(head + 12);
    if (length != kStartOfFrameBytes || Le32(head + 6) != kStartOfFrameMagic || end > m_Size) break;
    uint8_t* element = head + kPackageHeadBytes;
    if (end - position >= kPackageHeadBytes + kBlockHeaderBytes + 16 &&
        ReadExact(position + kPackageHeadBytes, element, kBlockHeaderBytes + 16)) {
      const uint16_t tag = Le16(element);
      const bool info = (tag == kTagImageInfo && Le32(element + 6) == kImageInfoMagic) ||
                        (tag == kTagAudioInfo && Le32(element + 6) == kAudioInfoMagic);
      const uint64_t time = Le64(element + kBlockHeaderBytes + 8);
      if (info && time != 0) m_Index.push_back({time, position});
    }
    position = end;
  }
  return true;
}

bool CRecordingFile::ReadInfoRecord(uint64_t offset, uint32_t length, uint32_t size, uint32_t magic, const char* what,
                                    uint8_t* bytes) {
  if (length < size) return Fail(std::string("has a damaged ") + what + Offset(offset), os::kErrorInvalidData);
  if (!ReadExact(offset, bytes, size)) return false;
  if (Le32(bytes) != magic || bytes[6] != 0 || bytes[7] != 1) {
    return Fail(std::string("has a damaged ") + what + Offset(offset), os::kErrorInvalidData);
  }
  return true;
}

bool CRecordingFile::ReadImageInfo(uint64_t offset, uint32_t length, SImageInfo& info) {
  uint8_t bytes[kImageInfoBytes];
  if (!ReadInfoRecord(offset, length, kImageInfoBytes, kImageInfoMagic, "image info", bytes)) return false;
  info.Time = Le64(bytes + 8);
  info.FrameType = bytes[16];
  info.Width = static_cast<int32_t>(Le32(bytes + 20));
  info.Height = static_cast<int32_t>(Le32(bytes + 24));
  info.Rotation = static_cast<int32_t>(Le32(bytes + 28));
  info.DataLength = Le32(bytes + 40);
  return true;
}

bool CRecordingFile::ReadAudioInfo(uint64_t offset, uint32_t length, SAudioInfo& info) {
  uint8_t bytes[kAudioInfoBytes];
  if (!ReadInfoRecord(offset, length, kAudioInfoBytes, kAudioInfoMagic, "audio info", bytes)) return false;
  info.Time = Le64(bytes + 8);
  info.Codec = bytes[16];
  info.Channels = static_cast<int32_t>(Le32(bytes + 20));
  info.SamplingRate = static_cast<int32_t>(Le32(bytes + 24));
  info.BitRate = static_cast<int32_t>(Le32(bytes + 28));
  info.DataLength = Le32(bytes + 32);
  return true;
}

bool CRecordingFile::ReadData(uint64_t offset, uint32_t length, uint32_t limit, CDataArray& data) {
  if (length > limit) return Fail("has a frame too large to be real" + Offset(offset), os::kErrorInvalidData);
  // A new block each frame: the previous one may still be shared by a picture.
  data = CDataArray(static_cast<int32_t>(length), -1, static_cast<int32_t>(length));
  return ReadExact(offset, ArrayBytes(data), length);
}

bool CRecordingFile::WalkPackage(uint64_t offset, const std::function<bool(uint16_t, uint64_t, uint32_t)>& element) {
  uint8_t head[kPackageHeadBytes];
  if (!ReadExact(offset, head, sizeof head)) return false;
  const uint64_t end = offset + kPackageHeadBytes + Le32(head + 12);
  const auto damaged = [&] { return Fail("has a damaged frame package" + Offset(offset), os::kErrorInvalidData); };
  if (Le16(head) != kTagStartOfFrame || Le32(head + 2) != kStartOfFrameBytes || Le32(head + 6) != kStartOfFrameMagic ||
      end > m_Size) {
    return damaged();
  }
  const uint16_t elements = Le16(head + 10);
  uint64_t position = offset + kPackageHeadBytes;
  for (uint16_t i = 0; i < elements; ++i) {
    uint8_t block[kBlockHeaderBytes];
    if (end - position < kBlockHeaderBytes || !ReadExact(position, block, sizeof block)) return damaged();
    const uint32_t length = Le32(block + 2);
    const uint64_t body = position + kBlockHeaderBytes;
    if (length > end - body) return damaged();
    if (!element(Le16(block), body, length)) return false;
    position = body + length;
  }
  return true;
}

bool CRecordingFile::ReadImageDataAndMasks(uint64_t offset, SMovieFrame& frame) {
  bool hasInfo = false;
  bool hasData = false;
  frame.View = SCameraView();
  const bool walked = WalkPackage(offset, [&](uint16_t tag, uint64_t body, uint32_t length) {
    if (tag == kTagImageInfo && !hasInfo) {
      hasInfo = true;
      return ReadImageInfo(body, length, frame.Info);
    }
    if (tag == kTagImageData && !hasData) {
      hasData = true;
      return ReadData(body, length, kMaxImageBytes, frame.Data);
    }
    if (tag == kTagCameraView && length >= kCameraViewBytes) {
      uint8_t view[kCameraViewBytes];
      if (!ReadExact(body, view, sizeof view)) return false;
      frame.View = {static_cast<int32_t>(Le32(view)), static_cast<int32_t>(Le32(view + 4)),
                    static_cast<int32_t>(Le32(view + 8)), static_cast<int32_t>(Le32(view + 12))};
    }
    return true;
  });
  if (!walked) return false;
  if (!hasInfo || !hasData || frame.Info.DataLength != static_cast<uint32_t>(frame.Data.GetLength())) {
    return Fail("has a frame without its picture" + Offset(offset), os::kErrorInvalidData);
  }
  frame.Polygons = MakeFramePolygons(m_Masks, frame.Info.Width, frame.Info.Height, m_MaskRotation, frame.View);
  return true;
}

bool CRecordingFile::ReadOldImageFrame(uint64_t offset, SMovieFrame& frame) {
  if (!ReadImageInfo(offset, kImageInfoBytes, frame.Info)) return false;
  frame.View = SCameraView();
  frame.Polygons.clear();
  return ReadData(offset + kImageInfoBytes, frame.Info.DataLength, kMaxImageBytes, frame.Data);
}

bool CRecordingFile::ReadAudioPackage(uint64_t offset, SAudioFrame& frame) {
  bool hasInfo = false;
  bool hasData = false;
  const bool walked = WalkPackage(offset, [&](uint16_t tag, uint64_t body, uint32_t length) {
    if (tag == kTagAudioInfo && !hasInfo) {
      hasInfo = true;
      return ReadAudioInfo(body, length, frame.Info);
    }
    if (tag == kTagAudioData && !hasData) {
      hasData = true;
      return ReadAudioData(body, length, frame.Data);
    }
    return true;
  });
  if (!walked) return false;
  if (!hasInfo || !hasData || frame.Info.DataLength != frame.Data.size()) {
    return Fail("has a frame without its sound" + Offset(offset), os::kErrorInvalidData);
  }
  return true;
}

bool CRecordingFile::ReadAudioData(uint64_t offset, uint32_t length, std::vector<uint8_t>& data) {
  if (length > kMaxAudioBytes) return Fail("has a frame too large to be real" + Offset(offset), os::kErrorInvalidData);
  data.resize(length);
  return ReadExact(offset, data.data(), length);
}

bool CRecordingFile::ReadOldAudioFrame(uint64_t offset, SAudioFrame& frame) {
  if (!ReadAudioInfo(offset, kAudioInfoBytes, frame.Info)) return false;
  return ReadAudioData(offset + kAudioInfoBytes, frame.Info.DataLength, frame.Data);
}

bool CRecordingFile::ReadMovieFrame(uint32_t k, SMovieFrame& frame) {
  if (k >= m_Index.size()) return Fail("has no frame " + std::to_string(k + 1), os::kErrorInvalidData);
  frame.FileVersion = m_Version;
  const uint64_t offset = m_Index[k].Offset;
  return m_Version == 2 ? ReadImageDataAndMasks(offset, frame) : ReadOldImageFrame(offset, frame);
}

bool CRecordingFile::ReadAudioFrame(uint32_t k, SAudioFrame& frame) {
  if (k >= m_Index.size()) return Fail("has no frame " + std::to_string(k + 1), os::kErrorInvalidData);
  frame.FileVersion = m_Version;
  const uint64_t offset = m_Index[k].Offset;
  return m_Version == 2 ? ReadAudioPackage(offset, frame) : ReadOldAudioFrame(offset, frame);
}

CSeriesReader::CSeriesReader(std::vector<std::string> files, std::vector<std::string> rangeCopies)
    : m_Files(std::move(files)), m_RangeCopies(std::move(rangeCopies)) {}

CSeriesReader::~CSeriesReader() = default;

void CSeriesReader::Reset() {
  m_File.reset();
  m_FramesReadInFile = 0;
  m_NextFileNumber = 1;
  m_FramesRead = 0;
}

int CSeriesReader::NextFile() {
  while (!m_File || m_FramesReadInFile >= m_File->GetFrameCount()) {
    m_File.reset();
    if (m_NextFileNumber > static_cast<int>(m_Files.size())) return kReadEnd;
    const std::string& path = m_Files[static_cast<size_t>(m_NextFileNumber - 1)];
    if (path.empty()) {
      m_Error = "file " + std::to_string(m_NextFileNumber) + " of the series has no name";
      os::SetLastError(os::kErrorInvalidName);
      return kReadFailed;
    }
    auto file = std::make_unique<CRecordingFile>();
    if (!file->ReadRecordingHeader(path, m_RangeCopies)) {
      m_Error = file->Error();
      return kReadFailed;
    }
    ++m_NextFileNumber;
    m_FramesReadInFile = 0;
    m_File = std::move(file);
  }
  return kReadFrame;
}

int CSeriesReader::ReadNextMovieFrame(SMovieFrame& frame) {
  if (const int result = NextFile(); result != kReadFrame) return result;
  if (!m_File->ReadMovieFrame(m_FramesReadInFile, frame)) {
    m_Error = m_File->Error();
    return kReadFailed;
  }
  ++m_FramesReadInFile;
  ++m_FramesRead;
  return kReadFrame;
}

int CSeriesReader::ReadNextAudioFrame(SAudioFrame& frame) {
  if (const int result = NextFile(); result != kReadFrame) return result;
  if (!m_File->ReadAudioFrame(m_FramesReadInFile, frame)) {
    m_Error = m_File->Error();
    return kReadFailed;
  }
  ++m_FramesReadInFile;
  ++m_FramesRead;
  return kReadFrame;
}

bool LoadFrameTimeTable(const std::vector<std::string>& files, const std::vector<std::string>& rangeCopies,
                        std::vector<uint64_t>& times, std::string& error) {
  times.clear();
  for (size_t k = 0; k < files.size(); ++k) {
    if (files[k].empty()) {
      error = "file " + std::to_string(k + 1) + " of the series has no name";
      os::SetLastError(os::kErrorInvalidName);
      return false;
    }
    CRecordingFile file;
    if (!file.ReadRecordingHeader(files[k], rangeCopies)) {
      error = file.Error();
      return false;
    }
    for (const SIndexEntry& entry : file.GetIndex()) times.push_back(entry.Time);
  }
  return true;
}
