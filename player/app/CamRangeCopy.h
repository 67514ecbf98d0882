#pragma once
// Cut copies of ".cam" recordings for the export of a time range: the first file of the range
// from the begin time on, the last up to the end time, each a recording of its own (header
// blocks, frames, index table, alarm table) in the source's format version, that the core and
// the export read like the original. A locked recording is read with its password and its
// copy stays locked alike. The copies live in a private folder of their own that the copier
// makes and removes; nothing else is ever deleted.
//
// The recordings are read through the export's reader: a copy is never damaged. A frame of the
// range that cannot be read ends the copy at the frame before it, as play ends the file there,
// and the reporter is told where and why.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CRecordingFile;
namespace os {
class CFile;
}

class CCamRangeCopy {
 public:
  // Mode of a copy.
  static constexpr int kEndCopy = 0;    // the frames up to the end time
  static constexpr int kStartCopy = 1;  // from the begin time to the end of the file

  // Shows a failure, or where a damaged recording ends the copy, to the user (the message box
  // of the export's title by default).
  using Reporter = std::function<void(const std::string& message)>;

  // The range in milliseconds since 1970-01-01 UTC, both ends included: the frames shown
  // from the begin time to the end time, as the recording times them.
  // `password`: of locked recordings, when the user gave it.
  CCamRangeCopy(int64_t beginMilliseconds, int64_t endMilliseconds, Reporter report,
                std::optional<std::string> password = std::nullopt);
  // Deletes the copies made and the private folder.
  ~CCamRangeCopy();
  CCamRangeCopy(const CCamRangeCopy&) = delete;
  CCamRangeCopy& operator=(const CCamRangeCopy&) = delete;

  // The type byte of the file's first frame: 1 read, 0 not readable (after its message).
  static int GetMovieFileType(const std::string& path, uint8_t* type, const Reporter& report,
                              const std::optional<std::string>& password = std::nullopt);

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
  // The index of the source's frame where the copy begins (start copy) or the first one it
  // leaves out (end copy; the frame count when none is); -1 when the range holds no frame
  // that a start copy can begin with.
  int64_t FindRangePosition(int mode, CRecordingFile& source, uint8_t type);
  // Writes the copy: header blocks, the frames [from, until) up to the first one that cannot
  // be read (its index in `damaged`, left alone when every one is read), index and alarm
  // tables. `original` is the source's file, open for reading. False when nothing could be
  // written, or no frame before a damaged one.
  static bool WriteCopy(CRecordingFile& source, os::CFile& original, os::CFile& destination, uint32_t from,
                        uint32_t until, uint32_t* damaged);

  int64_t m_BeginMs;
  int64_t m_EndMs;
  Reporter m_Report;
  std::optional<std::string> m_Password;
  std::string m_Folder;
  std::string m_StartCopy;  // empty while no start copy is made
  std::string m_StartSource;
  std::string m_EndCopy;
};
