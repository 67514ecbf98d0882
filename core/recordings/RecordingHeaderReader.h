#pragma once
// Reads what precedes the frames of a recording file, and its tables: the file header, the
// record header, the further header blocks, the index table (rebuilt by a scan of the
// packages when the file was never closed) and the alarm time table. Every length read from
// the file is checked against what remains of the file before anything is reserved or read.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/recordings/RecordingFormat.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/StdStr.h"

struct SRecordingMedia;
namespace os {
class CFile;
}

// Positional reading of one file: the file port, or bytes in memory.
class IRecordingSource {
 public:
  virtual ~IRecordingSource() = default;
  // Appends up to `count` bytes read at the position and moves past them; the number read,
  // 0 or less at the end or on failure.
  virtual int32_t Read(CDataArray& bytes, int32_t count) = 0;
  virtual bool Seek(uint64_t position) = 0;
  virtual uint64_t GetPosition() = 0;
  // Negative when unknown.
  virtual int64_t GetSize() = 0;
};

// Why a file's header cannot be read.
enum class ERecordingHeaderFault {
  None,
  FileHeader,      // fewer than 8 bytes
  Magic,           // not a recording
  Version,         // a version above 2
  NoRecordHeader,  // version 2 without a record header block
  RecordHeader,    // the record header is cut short
  HeaderBlocks,    // a further header block runs past the end
  Masking,         // the masking configuration cannot be read
  IndexTable,      // the index table's block header is wrong
  AlarmTable,      // the alarm table's block header is wrong
};

struct SRecordingHeader {
  SRecordingFileHeader FileHeader;
  // A password check block comes first: the file is locked.
  bool Locked = false;
  ERecordingHeaderFault Fault = ERecordingHeaderFault::None;
  SRecordingRecordHeader RecordHeader;
  // The masking configuration block's data (tag 201), when the file has one.
  CDataArray MaskingBlock;
  bool HasMaskingBlock = false;
  // Where the record header's 48 bytes begin.
  uint64_t RecordHeaderPosition = 0;
  // Where the first frame package begins.
  uint64_t FirstFramePosition = 0;
  std::vector<SRecordingIndexEntry> Index;
  std::vector<CDateTime> AlarmTimes;
  // Found by the scan of a file without index: the earliest and latest frame times (the
  // earliest without predicted frames when the first file of a series is known), and the
  // position after the last info record read (-1: none).
  CDateTime ScanMinimumTime;
  CDateTime ScanMaximumTime;
  int64_t LastFramePosition = -1;
};

// Takes the masking block's data; false when it cannot be read.
using MaskingBlockReader = std::function<bool(const CDataArray& block)>;
// Where the reader's lines go (text, level).
using RecordingLog = std::function<void(const char* text, uint32_t level)>;

// The header of the file at the source, read from its start; the source is left at the
// first frame package. False with the reason in `error` (the "OnIdleCommand: " texts) when
// it is no readable recording. A table that is shorter than its header says leaves the file
// without it. A version 2 file without index table is scanned for its frames (up to the
// frame count of its record header, and only frames that lie whole within the file); the
// scan's lines go to the log. A movie reader passes a masking reader: the block is then
// interpreted; an audio reader passes none and the block is skipped.
bool ReadRecordingHeader(IRecordingSource& source, const SRecordingMedia& media, const MaskingBlockReader& masking,
                         bool firstFileReached, const RecordingLog& log, SRecordingHeader& header, CStdStr& error);

// The scan on its own, from the source's position, for the frames that follow (version 2).
// Fills the header's index, frame count, frame times and scan results; false when it ended
// on something that is no package.
bool ScanRecordingPackages(IRecordingSource& source, const SRecordingMedia& media, bool firstFileReached,
                           const RecordingLog& log, SRecordingHeader& header);

// Every whole frame of a file whose index table is missing, from its first frame on, into the
// header's index (the record header's frame count is not trusted): the scan of the packages
// in version 2, a walk of the info records in versions 0 and 1, which carry no index of
// their own until closed.
void IndexEveryWholeFrame(IRecordingSource& source, const SRecordingMedia& media, SRecordingHeader& header);

// A source over a file opened for reading.
class CFileRecordingSource : public IRecordingSource {
 public:
  explicit CFileRecordingSource(os::CFile& file) : m_File(file) {}
  int32_t Read(CDataArray& bytes, int32_t count) override;
  bool Seek(uint64_t position) override {
    m_Position = position;
    return true;
  }
  uint64_t GetPosition() override { return m_Position; }
  int64_t GetSize() override;

 private:
  os::CFile& m_File;
  uint64_t m_Position = 0;
};

// A source over bytes in memory.
class CMemoryRecordingSource : public IRecordingSource {
 public:
  explicit CMemoryRecordingSource(CDataArray bytes) : m_Bytes(std::move(bytes)) {}
  int32_t Read(CDataArray& bytes, int32_t count) override;
  bool Seek(uint64_t position) override;
  uint64_t GetPosition() override { return m_Position; }
  int64_t GetSize() override { return m_Bytes.GetLength(); }

 private:
  CDataArray m_Bytes;
  uint64_t m_Position = 0;
};
