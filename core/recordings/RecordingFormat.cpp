#include "core/recordings/RecordingFormat.h"

uint64_t ReadLittleEndianQword(const CDataArray& bytes, int32_t position) {
  return uint64_t{bytes.GetLittleEndianDword(position)} | uint64_t{bytes.GetLittleEndianDword(position + 4)} << 32;
}

bool SRecordingFileHeader::Read(const CDataArray& bytes) {
  if (bytes.GetLength() < kRecordingFileHeaderSize) return false;
  Magic = bytes.GetLittleEndianDword(0);
  BlockCount = bytes.GetLittleEndianWord(4);
  Version = bytes.GetLittleEndianWord(6);
  return true;
}

bool SRecordingBlockHeader::Read(const CDataArray& bytes, int32_t position) {
  if (position < 0 || bytes.GetLength() - position < kRecordingBlockHeaderSize) return false;
  Tag = bytes.GetLittleEndianWord(position);
  Length = bytes.GetLittleEndianDword(position + 2);
  return true;
}

bool SRecordingRecordHeader::Read(const CDataArray& bytes) {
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
  CDataArray bytes(kRecordingRecordHeaderSize, 0, 0);
  uint8_t* out = bytes.GetData();
  const auto put = [out](int32_t at, uint64_t value, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put(0, FileIndex, 4);
  put(4, FrameCount, 4);
  put(8, Trigger, 4);
  put(12, AlarmCount, 4);
  put(16, RecordingStart.GetValue(), 8);
  put(24, FirstFrameTime.GetValue(), 8);
  put(32, LastFrameTime.GetValue(), 8);
  put(40, IndexOffset, 4);
  put(44, AlarmOffset, 4);
  return bytes;
}

bool SStartOfFrameInfo::Read(const CDataArray& bytes, int32_t position) {
  if (position < 0 || bytes.GetLength() - position < kStartOfFrameSize) return false;
  Magic = bytes.GetLittleEndianDword(position);
  ElementCount = bytes.GetLittleEndianWord(position + 4);
  TotalLength = bytes.GetLittleEndianDword(position + 6);
  return true;
}
