#include "core/recordings/RecordingTimeRange.h"

#include <vector>

#include "core/camera/MaskingBlock.h"
#include "core/recordings/RecordingHeaderReader.h"
#include "core/recordings/RecordingMedia.h"
#include "core/recordings/RecordingSeries.h"
#include "core/runtime/FileRoutines.h"
#include "core/runtime/LogRouter.h"
#include "platform/os/File.h"

ERecordingTimeRange ReadRecordingTimeRange(const char* path, const SRecordingMedia& media, CDateTime* start,
                                           CDateTime* end) {
  *start = CDateTime();
  *end = CDateTime();
  if (path == nullptr || *path == '\0' || GetFileAttributesUtf8(path) == os::kInvalidFileAttributes) {
    return ERecordingTimeRange::Missing;
  }
  os::CFile file = CreateFileUtf8(path, os::kGenericRead, os::kFileShareRead | os::kFileShareWrite,
                                  os::ECreationDisposition::OpenExisting);
  if (!file.IsOpen()) return ERecordingTimeRange::Read;
  const CStdStr component = "Playback " + MakePlaybackDisplayName(path, media.TriggerLetters);
  const RecordingLog log = [&component](const char* text, uint32_t level) {
    if (CLogRouter* router = CLogRouter::GetInstance()) router->Log(nullptr, text, level, component.c_str());
  };
  // A movie's masking block is read as the camera reads it: one cut short refuses the file.
  MaskingBlockReader masking;
  if (!media.Audio) {
    masking = [](const CDataArray& block) {
      std::vector<SPrivacyMask> masks;
      bool withoutPosition = false;
      bool setting = false;
      int32_t flip = 0;
      return ReadMaskingBlock(block, masks, withoutPosition, setting, flip);
    };
  }
  CFileRecordingSource source(file);
  SRecordingHeader header;
  CStdStr error;
  // A file loaded alone is the first and the last of its series.
  if (!ReadRecordingHeader(source, media, masking, true, log, header, error)) {
    log(error.c_str(), eLogError);
    return ERecordingTimeRange::Read;
  }
  // The earliest and latest frame times the scan found, widened by the record header's, as
  // a loaded file's series has them.
  WidenTimeRange(*start, *end, header.ScanMinimumTime, header.ScanMaximumTime);
  WidenTimeRange(*start, *end, header.RecordHeader.FirstFrameTime, header.RecordHeader.LastFrameTime);
  return ERecordingTimeRange::Read;
}
