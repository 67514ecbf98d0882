#pragma once
// Inside the AVI layer: RIFF records in little-endian bytes, and a RIFF file written by
// positions whose first 12 bytes ("RIFF", size, form) are written last. Until Seal
// succeeds the file starts with zeros, so a file left unfinished, or one whose writing
// failed, never reads as complete.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/avi/AviFormats.h"
#include "platform/os/File.h"

namespace avi {

// The largest file whose sizes RIFF's 32-bit fields can state.
constexpr uint64_t kMaxRiffFileBytes = 0xFFFFFFFFull + 8;
constexpr uint64_t kRiffHeaderBytes = 12;

class CRiffBytes {
 public:
  void Put16(uint16_t value);
  void Put32(uint32_t value);
  void PutZeros(size_t count);
  void PutBytes(const void* data, size_t count);
  // A chunk header whose size EndChunk fills in from what was put since.
  size_t BeginChunk(uint32_t id);
  size_t BeginList(uint32_t listType);
  // Pads the chunk to an even length.
  void EndChunk(size_t begun);

  size_t Size() const { return m_Bytes.size(); }
  const uint8_t* Data() const { return m_Bytes.data(); }

 private:
  std::vector<uint8_t> m_Bytes;
};

constexpr uint32_t kWaveFormatBytes = 18;
void PutWaveFormat(CRiffBytes& bytes, const SWaveFormat& format);

class CRiffFile {
 public:
  // Creates the file, or empties one that exists; false with the os last error.
  bool Create(const std::string& path);
  // False with the os last error; a failed write marks the file failed for good.
  bool WriteAt(uint64_t offset, const void* data, size_t bytes);
  bool Failed() const { return m_Failed; }
  // The os error of the write that failed.
  uint32_t FailureCode() const { return m_FailureCode; }
  // Writes the data through to the disk, then the RIFF header for a file of `end` bytes.
  bool Seal(uint32_t form, uint64_t end);
  void Close() { m_File.Close(); }

 private:
  os::CFile m_File;
  bool m_Failed = false;
  uint32_t m_FailureCode = 0;
};

}  // namespace avi
