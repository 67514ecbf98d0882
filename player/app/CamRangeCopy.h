#pragma once
// Cut copies of ".cam" recordings for the export of a time range: the first file of the range
// from the begin time on, the last up to the end time, each a recording of its own (header,
// masking block, frames, index table, alarm table) that the core and the export read like the
// original. The copies live in a private folder of their own that the copier makes and removes;
// nothing else is ever deleted.
//
// Every length read from a recording is checked against the file before it is used: a damaged
// recording gives no copy, never a damaged one.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace os {
class CFile;
}

class CCamRangeCopy {
 public:
  // Mode of a copy.
  static constexpr int kEndCopy = 0;    // the frames up to the end time
  static constexpr int kStartCopy = 1;  // from the begin time to the end of the file

  // Shows a failure to the user (the message box of the export's title by default).
  using Reporter = std::function<void(const std::string& message)>;

  // The range in milliseconds since 1970-01-01 UTC, both ends included: the frames shown
  // from the begin time to the end time, as the recording times them.
  CCamRangeCopy(int64_t beginMilliseconds, int64_t endMilliseconds, Reporter report);
  // Deletes the copies made and the private folder.
  ~CCamRangeCopy();
  CCamRangeCopy(const CCamRangeCopy&) = delete;
  CCamRangeCopy& operator=(const CCamRangeCopy&) = delete;

  // The type byte of the file's first frame: 1 read, 0 not readable (after its message).
  static int GetMovieFileType(const std::string& path, uint8_t* type, const Reporter& report);

  // Makes the private folder under `tempRoot`; false when it cannot be made.
  bool CreateFolder(const std::string& tempRoot);
  const std::string& Folder() const { return m_Folder; }

  // The start copy of `source` (kept under its own file name in the folder). False after the
  // message when no copy was made.
  bool MakeStartCopy(const std::string& source, uint8_t type);
  // The end copy of `source` (the frames up to the end time); when the start copy was made
  // from the same file, that copy is cut again so that one copy holds just the range. 1 made;
  // 0 when no frame of the file lies within the range (no copy, and no start copy of it
  // either); -1 failed after its message.
  int MakeEndCopy(const std::string& source, uint8_t type);
  // The copies that exist, for the export to read in place of their recordings.
  std::vector<std::string> Copies() const;
  // Deletes the copies made (not the folder).
  void DeleteTempCopies();

  // One copy: 1 copied, 0 no frame lies within the range (nothing written), -1 failed
  // (after its message).
  int CopyCamRange(int mode, uint8_t type, const std::string& destination, const std::string& source);

 private:
  struct SSource;
  // Where the copy's frames begin (start copy) or end (end copy, the first package left
  // out; the end of the frames when none is): 0 found (*boundary set), -1 not found.
  int FindRangePosition(int mode, SSource& source, uint8_t type, uint64_t* boundary);
  // Copies the frames of the range, then writes the index and alarm tables and the header.
  bool CopyRangeFrames(int mode, SSource& source, os::CFile& destination, uint64_t boundary, uint32_t* frames);

  int64_t m_BeginMs;
  int64_t m_EndMs;
  Reporter m_Report;
  std::string m_Folder;
  std::string m_StartCopy;  // empty while no start copy is made
  std::string m_StartSource;
  std::string m_EndCopy;
};
