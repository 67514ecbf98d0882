#pragma once
// The layout of the recording files (".cam", ".aud", ".dat"): an 8-byte file header, header
// blocks (version 2: a password check block in locked files, the record header block, the
// masking configuration), one package per frame, and once the file is closed the index and
// alarm time tables. Everything is packed little-endian; only the masking block's contents
// are big-endian. Versions 0 and 1 carry no block headers: the record header follows the
// file header and each frame is its info record directly followed by its data.

#include <cstdint>
#include <vector>

#include "core/runtime/DataArray.h"
#include "core/runtime/DateTime.h"

constexpr uint32_t kRecordingFileMagic = 0x1A3F6948;
constexpr uint32_t kStartOfFrameMagic = 0x1A2A6948;
constexpr uint16_t kRecordingMaxVersion = 2;

enum ERecordingTag : uint16_t {
  eRecordingTagPasswordCheck = 0xFFFF,
  eRecordingTagRecordHeader = 200,
  eRecordingTagMasking = 201,
  eRecordingTagStartOfFrame = 202,
  eRecordingTagIndexTable = 203,
  eRecordingTagAlarmTable = 204,
};

constexpr int32_t kRecordingFileHeaderSize = 8;
constexpr int32_t kRecordingBlockHeaderSize = 6;
constexpr int32_t kRecordingRecordHeaderSize = 48;
constexpr int32_t kStartOfFrameSize = 10;
// Block header and start-of-frame record: what opens every version 2 package.
constexpr int32_t kFramePackageHeaderSize = kRecordingBlockHeaderSize + kStartOfFrameSize;
constexpr int32_t kRecordingIndexEntrySize = 12;
// Version 0 index entries carry 4 further bytes that nothing reads.
constexpr int32_t kVersion0IndexEntrySize = 16;
// Versions 0 and 1: file header and record header, then the first frame.
constexpr int32_t kUntaggedFirstFramePosition = 56;
constexpr int32_t kMaskingHeaderSize = 14;

struct SRecordingFileHeader {
  uint32_t Magic = kRecordingFileMagic;
  // Version 2: header blocks from the record header block on; versions 0 and 1: 56.
  uint16_t BlockCount = 0;
  uint16_t Version = 0;

  // False, record untouched, for fewer than 8 bytes.
  bool Read(const CDataArray& bytes);
  void AppendTo(CDataArray& bytes) const;
};

struct SRecordingBlockHeader {
  uint16_t Tag = 0;
  uint32_t Length = 0;  // of the data that follows

  bool Read(const CDataArray& bytes, int32_t position = 0);
  void AppendTo(CDataArray& bytes) const;
  // Element lengths of 2^31 or more count as negative: broken.
  bool IsNegative() const { return Length > 0x7FFFFFFF; }
};

struct SRecordingRecordHeader {
  uint32_t FileIndex = 0;
  uint32_t FrameCount = 0;
  uint32_t Trigger = 0;
  uint32_t AlarmCount = 0;
  CDateTime RecordingStart;
  CDateTime FirstFrameTime;
  CDateTime LastFrameTime;
  uint32_t IndexOffset = 0;
  uint32_t AlarmOffset = 0;

  bool Read(const CDataArray& bytes);
  CDataArray ToDataArray() const;
};

struct SStartOfFrameInfo {
  uint32_t Magic = kStartOfFrameMagic;
  uint16_t ElementCount = 0;
  uint32_t TotalLength = 0;  // sum over the elements of 6 + their data length

  bool Read(const CDataArray& bytes, int32_t position = 0);
  void AppendTo(CDataArray& bytes) const;
};

struct SRecordingIndexEntry {
  CDateTime Time;
  uint32_t Offset = 0;  // of the package's tag 202 header; versions 0/1: of its info record

  void AppendTo(CDataArray& bytes) const;
};

// The index table as a closed file of the version ends with it: version 2 behind its block
// header, versions 0 and 1 bare (version 0 entries padded to 16 bytes).
void AppendIndexTable(CDataArray& bytes, int32_t version, const std::vector<SRecordingIndexEntry>& index);
// The alarm time table likewise.
void AppendAlarmTable(CDataArray& bytes, int32_t version, const std::vector<CDateTime>& times);

// Appends the low `count` bytes of the value, least significant first.
void AppendLittleEndian(CDataArray& bytes, uint64_t value, int32_t count);

// The 64-bit little-endian value at a position (fewer bytes read when fewer are left).
uint64_t ReadLittleEndianQword(const CDataArray& bytes, int32_t position);
