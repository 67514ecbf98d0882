#pragma once
// The export's own reader of ".cam" and ".aud" recordings: the file header and masking
// configuration, the index of frames (format versions 0, 1 and 2; a version 2 file left
// unclosed is scanned), frames read by their index entries, and the reading positions that
// walk a series of numbered files.
//
// Every length read from a file is checked against what the file holds before it is used,
// and short reads are failures. A failure leaves a text saying what was wrong (the path and
// the fault) and the os last error: the os's own for open and read failures, 13 (invalid
// data) for a damaged file, 5 for a password-locked one, which the export cannot decipher.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/DataArray.h"
#include "player/app/export/MaskPolygons.h"

namespace os {
class CFile;
}

// Results of the readers.
enum : int { kReadFrame = 1, kReadEnd = 5, kReadFailed = 7 };

// The fields of an image info that the export uses.
struct SImageInfo {
  uint64_t Time = 0;  // 100-ns units since 1601-01-01 UTC
  uint8_t FrameType = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Rotation = 0;
  uint32_t DataLength = 0;
};

struct SAudioInfo {
  uint64_t Time = 0;
  uint8_t Codec = 0;
  int32_t Channels = 0;
  int32_t SamplingRate = 0;
  int32_t BitRate = 0;
  uint32_t DataLength = 0;
};

struct SMovieFrame {
  SImageInfo Info;
  CDataArray Data;
  // The format version of the file it came from (masks exist in version 2 only).
  uint16_t FileVersion = 2;
  SCameraView View;
  std::vector<SPolygon> Polygons;
};

struct SAudioFrame {
  SAudioInfo Info;
  std::vector<uint8_t> Data;
  uint16_t FileVersion = 2;
};

struct SIndexEntry {
  uint64_t Time = 0;
  uint64_t Offset = 0;
};

// One recording file, open for reading.
class CRecordingFile {
 public:
  CRecordingFile();
  ~CRecordingFile();
  CRecordingFile(const CRecordingFile&) = delete;
  CRecordingFile& operator=(const CRecordingFile&) = delete;

  // Opens the file (from a cut copy of the same name when the export made one) and reads its
  // header, masking configuration and index. False with Error() set.
  bool ReadRecordingHeader(const std::string& path, const std::vector<std::string>& rangeCopies);

  uint16_t GetVersion() const { return m_Version; }
  // Frames that can be read: the index entries (a last entry pointing at the index table
  // itself was never written and does not count).
  uint32_t GetFrameCount() const { return static_cast<uint32_t>(m_Index.size()); }
  const std::vector<SIndexEntry>& GetIndex() const { return m_Index; }
  const std::vector<SRecordingMask>& GetMasks() const { return m_Masks; }
  // Degrees, 0..359.
  int GetMaskRotation() const { return m_MaskRotation; }

  // Frame k of the file; the polygons of a movie frame are made for its picture size.
  bool ReadMovieFrame(uint32_t k, SMovieFrame& frame);
  bool ReadAudioFrame(uint32_t k, SAudioFrame& frame);

  const std::string& GetPath() const { return m_Path; }
  const std::string& Error() const { return m_Error; }

 private:
  bool Fail(const std::string& fault, uint32_t osError);
  bool ReadExact(uint64_t offset, void* buffer, uint32_t count);
  bool ReadBlockHeaders(uint64_t& position, uint32_t blockCount);
  bool ReadMasking(uint64_t offset, uint32_t length);
  bool ReadIndex(uint32_t frameCount, uint32_t indexOffset, uint64_t firstPackage);
  bool ScanPackages(uint32_t frameCount, uint64_t firstPackage);
  // The elements of the version 2 package at `offset` (tag 202 header first).
  bool ReadImageDataAndMasks(uint64_t offset, SMovieFrame& frame);
  bool ReadOldImageFrame(uint64_t offset, SMovieFrame& frame);
  bool ReadAudioPackage(uint64_t offset, SAudioFrame& frame);
  bool ReadOldAudioFrame(uint64_t offset, SAudioFrame& frame);
  // Calls `element` with the tag, offset and length of each element of the version 2 package
  // at `offset`, each checked to lie inside the package; stops at its first false.
  bool WalkPackage(uint64_t offset, const std::function<bool(uint16_t, uint64_t, uint32_t)>& element);
  bool ReadInfoRecord(uint64_t offset, uint32_t length, uint32_t size, uint32_t magic, const char* what, uint8_t* bytes);
  bool ReadImageInfo(uint64_t offset, uint32_t length, SImageInfo& info);
  bool ReadAudioInfo(uint64_t offset, uint32_t length, SAudioInfo& info);
  bool ReadData(uint64_t offset, uint32_t length, uint32_t limit, CDataArray& data);
  bool ReadAudioData(uint64_t offset, uint32_t length, std::vector<uint8_t>& data);

  std::unique_ptr<os::CFile> m_File;
  uint64_t m_Size = 0;
  std::string m_Path;
  std::string m_Error;
  uint16_t m_Version = 0;
  std::vector<SIndexEntry> m_Index;
  std::vector<SRecordingMask> m_Masks;
  int m_MaskRotation = 0;
};

// The reading position in one series of numbered files (movie or audio).
class CSeriesReader {
 public:
  // `files` in order; an empty entry is a file without a name, which fails when it is reached.
  CSeriesReader(std::vector<std::string> files, std::vector<std::string> rangeCopies);
  ~CSeriesReader();
  CSeriesReader(const CSeriesReader&) = delete;
  CSeriesReader& operator=(const CSeriesReader&) = delete;

  // The next frame of the series: kReadFrame, kReadEnd after the last one (the last file is
  // closed) or kReadFailed (Error() and the os last error say why).
  int ReadNextMovieFrame(SMovieFrame& frame);
  int ReadNextAudioFrame(SAudioFrame& frame);
  // Back to the start: the next read opens the first file again.
  void Reset();
  // Frames read since the start.
  int64_t GetFramesRead() const { return m_FramesRead; }
  const std::string& Error() const { return m_Error; }

 private:
  // The open file with a frame left, opening the following files as needed.
  int NextFile();

  const std::vector<std::string> m_Files;
  const std::vector<std::string> m_RangeCopies;
  std::unique_ptr<CRecordingFile> m_File;
  uint32_t m_FramesReadInFile = 0;
  int m_NextFileNumber = 1;
  int64_t m_FramesRead = 0;
  std::string m_Error;
};

// Every frame time of the movie files in order; false (with `error` and the os last error)
// when a file cannot be read.
bool LoadFrameTimeTable(const std::vector<std::string>& files, const std::vector<std::string>& rangeCopies,
                        std::vector<uint64_t>& times, std::string& error);
