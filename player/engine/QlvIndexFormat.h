#pragma once
// Reading of index files (".qlx"): one recording of one camera and the movie and audio files
// that hold it. Three readers share the format with different tolerances: the strict reader of
// index mode, the lenient reader of the select-file engine and the header reader of the index
// list. File names come from outside: a name that would leave its folder is refused.

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/ObvCoreTime.h"
#include "core/runtime/StdStr.h"
#include "player/engine/FileInformationLite.h"

struct SQlvIndexHeader {
  CStdStr recordingName;
  CStdStr cameraName;
  int32_t startSeconds = 0;
  int32_t startMicroseconds = 0;
  int32_t endSeconds = 0;
  int32_t endMicroseconds = 0;
};

struct SQlvIndexContents {
  CStdStr recordingName;  // index mode only
  SObvCoreTime begin;
  SObvCoreTime end;
  std::vector<SFileInformationLite> movies;  // in file order, index = position
  std::vector<SFileInformationLite> audios;
  bool hasAudioLine = false;
  // One line per file name refused because it leaves its folder; the file is not played.
  std::vector<CStdStr> refusedNames;
  // Why the strict reader refused the file, for the user.
  CStdStr failure;
};

class CQlvIndexFormat {
 public:
  // Index mode: 0, or 1 when the file cannot be opened, a key of lines 1 to 7 is wrong, no
  // "audfn" line was read or no movie file was found. Only files that exist are listed.
  static int ReadStrict(const CStdStr& indexPath, SQlvIndexContents& contents);
  // Select-file mode: 0, or 1 when the file cannot be opened. Files are not looked up.
  static int ReadLenient(const CStdStr& indexPath, SQlvIndexContents& contents);
  // Index list: false when the file cannot be opened; missing lines leave fields empty or 0.
  static bool ReadHeader(const CStdStr& indexPath, SQlvIndexHeader& header);

  // Drops six leading spaces, only when all six are there.
  static CStdStr RemoveIndent(const CStdStr& text);
  // True when folder + name, or failing that folder + trimmed name, can be opened for
  // reading; folder then holds the full path, and name the trimmed form when that was found.
  static bool FindFile(CStdStr& folder, CStdStr& name);
  // A plain name within its folder: no separator, not "." or "..", no zero byte.
  static bool IsConfinedName(const CStdStr& name);
  // The refusal shown for a name that is not confined.
  static CStdStr RefusalText(const CStdStr& indexPath, const CStdStr& name);

  // The folder part of a path (up to its last separator, without it); empty when none.
  static CStdStr FolderOf(const CStdStr& path);
};
