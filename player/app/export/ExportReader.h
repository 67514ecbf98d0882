#pragma once
// The export's reading of ".cam" and ".aud" recordings, through the core's reader of the
// format: the file header and masking configuration, the index of frames (format versions
// 0, 1 and 2; a file left unclosed is indexed by its whole frames), frames read by their index entries
// (deciphered when the file is locked and its password was given), and the reading positions
// that walk a series of numbered files.
//
// Every length read from a file is checked against what the file holds before it is used,
// and short reads are failures. A failure leaves a text saying what was wrong (the path and
// the fault) and the os last error: the os's own for open and read failures, 13 (invalid
// data) for a damaged file, 5 for a password-locked one without its password.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/DataArray.h"
#include "player/app/export/MaskPolygons.h"

class CFilePort;
struct SCameraPosition;
struct SRecordingHeader;
enum class EFramePackageFault;
namespace os {
class CFile;
}

// The password of a locked recording; none given: a locked file cannot be read.
using RecordingPassword = std::optional<std::string>;

// Results of the readers.
enum : int { kReadFrame = 1, kReadEnd = 5, kReadFailed = 7 };

// The fields of an image info that the export uses.
struct SExportImageInfo {
  uint64_t Time = 0;  // 100-ns units since 1601-01-01 UTC
  uint8_t FrameType = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Rotation = 0;
  uint32_t DataLength = 0;
};

struct SExportAudioInfo {
  uint64_t Time = 0;
  uint8_t Codec = 0;
  int32_t Channels = 0;
  int32_t SamplingRate = 0;
  int32_t BitRate = 0;
  uint32_t DataLength = 0;
};

struct SMovieFrame {
  SExportImageInfo Info;
  CDataArray Data;
  // The format version of the file it came from (masks exist in version 2 only).
  uint16_t FileVersion = 2;
  SCameraView View;
  std::vector<SPolygon> Polygons;
};

struct SAudioFrame {
  SExportAudioInfo Info;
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
  // header, masking configuration and index; a file whose index table is missing (never
// closed, or cut short) is indexed by its whole frames. A ".aud" file is read as sound, any other as
  // pictures. False with Error() set.
  bool ReadRecordingHeader(const std::string& path, const std::vector<std::string>& rangeCopies,
                           const RecordingPassword& password = std::nullopt);

  uint16_t GetVersion() const { return m_Version; }
  // Frames that can be read: the index entries (a last entry pointing at the index table
  // itself was never written and does not count).
  uint32_t GetFrameCount() const { return static_cast<uint32_t>(m_Index.size()); }
  const std::vector<SIndexEntry>& GetIndex() const { return m_Index; }
  const std::vector<SRecordingMask>& GetMasks() const { return m_Masks; }
  // Degrees, 0..359.
  int GetMaskRotation() const { return m_MaskRotation; }

  // Frame k of the file; the polygons of a movie frame are made for its picture size (the
  // whole picture when the masking configuration hides it for the frame).
  bool ReadMovieFrame(uint32_t k, SMovieFrame& frame);
  bool ReadAudioFrame(uint32_t k, SAudioFrame& frame);

  // The time and frame type of movie frame k.
  bool ReadFrameStamp(uint32_t k, uint64_t* time, uint8_t* type);
  // Frame k's package as the file stores it (still enciphered in a locked file).
  bool ReadStoredPackage(uint32_t k, CDataArray& bytes);
  // The header as read (its index is GetIndex()).
  const SRecordingHeader& GetHeader() const { return *m_Header; }

  const std::string& GetPath() const { return m_Path; }
  const std::string& Error() const { return m_Error; }

 private:
  bool Fail(const std::string& fault, uint32_t osError);
  bool FailHeader(const SRecordingHeader& header);
  EFramePackageFault ReadStored(uint32_t k, CDataArray& bytes);
  // The frame's package read, deciphered and cut into its parts; false with Error() set.
  bool ReadPackage(uint32_t k, CDataArray& info, CDataArray& data, std::optional<SCameraPosition>* position);

  std::unique_ptr<os::CFile> m_File;
  std::unique_ptr<SRecordingHeader> m_Header;
  // Deciphers the packages of a locked file.
  std::unique_ptr<CFilePort> m_Cipher;
  bool m_Audio = false;
  std::string m_Path;
  std::string m_Error;
  uint16_t m_Version = 0;
  std::vector<SIndexEntry> m_Index;
  std::vector<SRecordingMask> m_Masks;
  int m_MaskRotation = 0;
  // The masking configuration's settings: the whole picture is hidden in frames without a
  // camera position, and in those taken while the head moved.
  bool m_MaskWithoutPosition = false;
  bool m_MaskWhenMoving = false;
};

// The reading position in one series of numbered files (movie or audio).
class CSeriesReader {
 public:
  // `files` in order; an empty entry is a file without a name, which fails when it is reached.
  CSeriesReader(std::vector<std::string> files, std::vector<std::string> rangeCopies,
                RecordingPassword password = std::nullopt);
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
  const RecordingPassword m_Password;
  std::unique_ptr<CRecordingFile> m_File;
  uint32_t m_FramesReadInFile = 0;
  int m_NextFileNumber = 1;
  int64_t m_FramesRead = 0;
  std::string m_Error;
};

// Every frame time of the movie files in order; false (with `error` and the os last error)
// when a file cannot be read.
bool LoadFrameTimeTable(const std::vector<std::string>& files, const std::vector<std::string>& rangeCopies,
                        std::vector<uint64_t>& times, std::string& error,
                        const RecordingPassword& password = std::nullopt);
