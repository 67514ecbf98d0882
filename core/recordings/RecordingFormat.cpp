/*
 * Converts the fixed records of a recording file to and from packed little-endian bytes, field by
 * field, so that neither struct padding nor the machine's byte order reaches the file. The Read
 * methods check the length first and leave the record as it was when bytes are short; they do not
 * judge magic, tag or version, which is up to the caller. The writing side adds to the end of an
 * array through AppendLittleEndian, so the order of calls is the order in the file.
 */
#include "core/recordings/RecordingFormat.h"

uint64_t ReadLittleEndianQword(const CDataArray& bytes, int32_t position) {
  // Each half is widened to 64 bits before the shift, as shifting a 32-bit value by 32 is
  // undefined.
  return uint64_t{bytes.GetLittleEndianDword(position)} | uint64_t{bytes.GetLittleEndianDword(position + 4)} << 32;
}

void AppendLittleEndian(CDataArray& bytes, uint64_t value, int32_t count) {
  // The buffer sets the limit: count may be at most 8. The value 0x1234 with count 4 comes out as
  // the bytes 34 12 00 00.
  uint8_t out[8];
  for (int32_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
  bytes.AppendBytes(out, count);
}

void SRecordingFileHeader::AppendTo(CDataArray& bytes) const {
  AppendLittleEndian(bytes, Magic, 4);
  AppendLittleEndian(bytes, BlockCount, 2);
  AppendLittleEndian(bytes, Version, 2);
}

void SRecordingBlockHeader::AppendTo(CDataArray& bytes) const {
  AppendLittleEndian(bytes, Tag, 2);
  AppendLittleEndian(bytes, Length, 4);
}

void SStartOfFrameInfo::AppendTo(CDataArray& bytes) const {
  AppendLittleEndian(bytes, Magic, 4);
  AppendLittleEndian(bytes, ElementCount, 2);
  AppendLittleEndian(bytes, TotalLength, 4);
}

void SRecordingIndexEntry::AppendTo(CDataArray& bytes) const {
  AppendLittleEndian(bytes, Time.GetValue(), 8);
  AppendLittleEndian(bytes, Offset, 4);
}

bool SRecordingFileHeader::Read(const CDataArray& bytes) {
  if (bytes.GetLength() < kRecordingFileHeaderSize) return false;
  Magic = bytes.GetLittleEndianDword(0);
  BlockCount = bytes.GetLittleEndianWord(4);
  Version = bytes.GetLittleEndianWord(6);
  return true;
}

bool SRecordingBlockHeader::Read(const CDataArray& bytes, int32_t position) {
  // A position past the end makes the difference negative and fails the same test.
  if (position < 0 || bytes.GetLength() - position < kRecordingBlockHeaderSize) return false;
  Tag = bytes.GetLittleEndianWord(position);
  Length = bytes.GetLittleEndianDword(position + 2);
  return true;
}

bool SRecordingRecordHeader::Read(const CDataArray& bytes) {
  // The last field starts at 44 and takes 4 bytes, which makes up the 48 checked here; ToDataArray
  // must keep the same order and widths.
  if (bytes.GetLength() < kRecordingRecordHeaderSize) return false;
  FileIndex = bytes.GetLittleEndianDword(0);
  FrameCount = bytes.GetLittleEndianDword(4);
  Trigger = bytes.GetLittleEndianDword(8);
  AlarmCount = bytes.GetLittleEndianDword(12);
  RecordingStart = CDateTime(ReadLittleEndianQword(bytes, 16));
  FirstFrameTime = CDateTime(ReadLittleEndianQword(bytes, 24));
  LastFrameTime = CDateTime(ReadLittleEndianQword(bytes, 32));
  IndexOffset = bytes.GetLittleEndianDword(40);
  AlarmOffset = bytes.GetLittleEndianDword(44);
  return true;
}

CDataArray SRecordingRecordHeader::ToDataArray() const {
  CDataArray bytes;
  AppendLittleEndian(bytes, FileIndex, 4);
  AppendLittleEndian(bytes, FrameCount, 4);
  AppendLittleEndian(bytes, Trigger, 4);
  AppendLittleEndian(bytes, AlarmCount, 4);
  AppendLittleEndian(bytes, RecordingStart.GetValue(), 8);
  AppendLittleEndian(bytes, FirstFrameTime.GetValue(), 8);
  AppendLittleEndian(bytes, LastFrameTime.GetValue(), 8);
  AppendLittleEndian(bytes, IndexOffset, 4);
  AppendLittleEndian(bytes, AlarmOffset, 4);
  return bytes;
}

bool SStartOfFrameInfo::Read(const CDataArray& bytes, int32_t position) {
  if (position < 0 || bytes.GetLength() - position < kStartOfFrameSize) return false;
  Magic = bytes.GetLittleEndianDword(position);
  ElementCount = bytes.GetLittleEndianWord(position + 4);
  TotalLength = bytes.GetLittleEndianDword(position + 6);
  return true;
}

void AppendIndexTable(CDataArray& bytes, int32_t version, const std::vector<SRecordingIndexEntry>& index) {
  // The block length counts 12 bytes per entry: 100 entries give 1200. The 16-byte entries belong
  // to version 0 alone, which has no block header.
  if (version >= 2)
    SRecordingBlockHeader{eRecordingTagIndexTable, static_cast<uint32_t>(index.size() * kRecordingIndexEntrySize)}
        .AppendTo(bytes);
  for (const SRecordingIndexEntry& entry : index) {
    entry.AppendTo(bytes);
    if (version == 0) AppendLittleEndian(bytes, 0, kVersion0IndexEntrySize - kRecordingIndexEntrySize);
  }
}

void AppendAlarmTable(CDataArray& bytes, int32_t version, const std::vector<CDateTime>& times) {
  // Times take 8 bytes in each version, so version 0 gets no padding here.
  if (version >= 2) SRecordingBlockHeader{eRecordingTagAlarmTable, static_cast<uint32_t>(times.size() * 8)}.AppendTo(bytes);
  for (const CDateTime& time : times) AppendLittleEndian(bytes, time.GetValue(), 8);
}
