#pragma once
// A RIFF WAVE file being written, as winmm's RIFF writing is to the export: a "fmt " chunk
// of 18 bytes (the format record) and one "data" chunk that grows with every Write; Close
// fills in the sizes. The bytes go straight to the file, in the order written.
//
// Failures are results with the os last error (112 disk full). A write that fails marks
// the file failed: later writes and Close fail, and the file keeps zeros where its RIFF
// header belongs, so it never reads as a complete WAVE file (the caller deletes it). Only
// Close completes a file; one destroyed unclosed stays unfinished the same way.
// One thread at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/avi/AviFormats.h"

namespace avi {

class CRiffFile;

class CWaveFile {
 public:
  // Creates the file at a UTF-8 path, or empties the one there. False with the os last
  // error: 87 for a format without channels, rate or block size, or with ExtraSize.
  static bool Create(const std::string& path, const SWaveFormat& format, std::unique_ptr<CWaveFile>& file);

  ~CWaveFile();
  CWaveFile(const CWaveFile&) = delete;
  CWaveFile& operator=(const CWaveFile&) = delete;

  // Appends to the "data" chunk. False when the disk refuses it (the file is failed), or
  // with 223 when the file would pass the 4 GiB RIFF sizes can state (nothing written; the
  // file stays usable).
  bool Write(const void* data, uint32_t bytes);

  // Pads the data to an even length, writes the headers and closes the file. False when
  // that fails or a write failed before (the os last error says why), or when closed
  // already (6); the file is then closed and not complete.
  bool Close();

 private:
  CWaveFile(const SWaveFormat& format);

  std::unique_ptr<CRiffFile> m_File;
  SWaveFormat m_Format;
  uint64_t m_DataBytes = 0;
  bool m_Closed = false;
};

}  // namespace avi
