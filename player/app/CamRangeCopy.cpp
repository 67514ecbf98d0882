#include "player/app/CamRangeCopy.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QDir>
#include <QTemporaryDir>

#include "core/recordings/RecordingFormat.h"
#include "core/recordings/RecordingHeaderReader.h"
#include "core/runtime/LogRouter.h"
#include "platform/os/File.h"
#include "platform/os/FileSystem.h"
#include "player/app/export/ExportJob.h"
#include "player/app/export/ExportReader.h"

namespace {

constexpr int64_t kFileTimeOfUnixEpoch = 116444736000000000;

bool ReadExact(os::CFile& file, uint64_t offset, void* buffer, uint32_t count) {
  uint32_t read = 0;
  return file.ReadAt(offset, buffer, count, &read) && read == count;
}

bool WriteExact(os::CFile& file, uint64_t offset, const CDataArray& bytes) {
  uint32_t written = 0;
  const auto count = static_cast<uint32_t>(bytes.GetLength());
  return file.WriteAt(offset, bytes.GetData(), count, &written) && written == count;
}

bool IsKeyFrame(uint8_t type) { return type == 3 || type == 5; }
bool IsInterFrameCodec(uint8_t type) { return type >= 3 && type <= 7; }

}  // namespace

CCamRangeCopy::CCamRangeCopy(int64_t beginMilliseconds, int64_t endMilliseconds, Reporter report,
                             std::optional<std::string> password)
    : m_BeginMs(beginMilliseconds),
      m_EndMs(endMilliseconds),
      m_Report(std::move(report)),
      m_Password(std::move(password)) {}

CCamRangeCopy::~CCamRangeCopy() {
  DeleteTempCopies();
  // Only an empty folder goes: whatever else is there stays.
  if (!m_Folder.empty()) os::RemoveDirectory(m_Folder);
}

int CCamRangeCopy::GetMovieFileType(const std::string& path, uint8_t* type, const Reporter& report,
                                    const std::optional<std::string>& password) {
  CRecordingFile source;
  uint64_t time = 0;
  if (!source.ReadRecordingHeader(path, {}, password) || source.GetFrameCount() == 0 ||
      !source.ReadFrameStamp(0, &time, type)) {
    report("Get movie file type error.");
    return 0;
  }
  return 1;
}

bool CCamRangeCopy::CreateFolder(const std::string& tempRoot) {
  // Readable by this user only; a fresh name, so no file of another run is ever touched.
  QTemporaryDir folder(QDir(QString::fromStdString(tempRoot)).filePath("reelvant-export-XXXXXX"));
  if (!folder.isValid()) return false;
  folder.setAutoRemove(false);
  m_Folder = folder.path().toStdString();
  return true;
}

bool CCamRangeCopy::MakeStartCopy(const std::string& source, uint8_t type) {
  const std::string copy = m_Folder + "/" + FileNamePart(source);
  if (CopyCamRange(kStartCopy, type, copy, source) != 1) return false;
  m_StartCopy = copy;
  m_StartSource = source;
  return true;
}

int CCamRangeCopy::MakeEndCopy(const std::string& source, uint8_t type) {
  const std::string copy = m_Folder + "/" + FileNamePart(source);
  if (m_StartCopy.empty() || m_StartSource != source) {
    const int made = CopyCamRange(kEndCopy, type, copy, source);
    if (made == 1) m_EndCopy = copy;
    return made;
  }
  // The range lies in one file: cut the start copy again, from a name of its own.
  std::string intermediate = copy;
  do {
    intermediate = m_Folder + "/Tmp" + FileNamePart(intermediate);
  } while (os::GetFileAttributes(intermediate) != os::kInvalidFileAttributes);
  if (!os::MoveFile(copy, intermediate, os::EExistingTarget::Fail)) {
    m_Report("TemporaryCamFile create error.");
    return -1;
  }
  m_StartCopy.clear();
  const int made = CopyCamRange(kEndCopy, type, copy, intermediate);
  os::DeleteFile(intermediate);
  if (made == 1) m_EndCopy = copy;
  return made;
}

std::vector<std::string> CCamRangeCopy::Copies() const {
  std::vector<std::string> copies;
  if (!m_StartCopy.empty()) copies.push_back(m_StartCopy);
  if (!m_EndCopy.empty()) copies.push_back(m_EndCopy);
  return copies;
}

void CCamRangeCopy::DeleteTempCopies() {
  if (!m_StartCopy.empty()) os::DeleteFile(m_StartCopy);
  if (!m_EndCopy.empty()) os::DeleteFile(m_EndCopy);
  m_StartCopy.clear();
  m_EndCopy.clear();
}

int CCamRangeCopy::CopyCamRange(int mode, uint8_t type, const std::string& destination, const std::string& source) {
  os::CFile output;
  if (!output.Open(destination, os::kGenericRead | os::kGenericWrite, os::kFileShareRead | os::kFileShareWrite,
                   os::ECreationDisposition::CreateAlways)) {
    m_Report("TemporaryCamFile open error.");
    return -1;
  }
  const auto fail = [&](const char* message) {
    m_Report(message);
    output.Close();
    os::DeleteFile(destination);
    return -1;
  };
  os::CFile original;
  if (!original.Open(source, os::kGenericRead, os::kFileShareRead | os::kFileShareWrite,
                     os::ECreationDisposition::OpenExisting)) {
    return fail("OriginalCamFile open error.");
  }
  CRecordingFile input;
  if (!input.ReadRecordingHeader(source, {}, m_Password)) return fail("TemporaryCamFile create error.");
  const int64_t boundary = FindRangePosition(mode, input, type);
  if (boundary < 0) return fail("TemporaryCamFile create error.");
  const auto from = static_cast<uint32_t>(mode == kEndCopy ? 0 : boundary);
  const auto until = static_cast<uint32_t>(mode == kEndCopy ? boundary : input.GetFrameCount());
  if (from >= until) {
    // The range ends before the file's first frame: a copy without frames is no recording.
    output.Close();
    os::DeleteFile(destination);
    return 0;
  }
  uint32_t damaged = until;
  if (!WriteCopy(input, original, output, from, until, &damaged)) {
    if (damaged == from) {
      // Not one frame of the range before the damage: there is nothing to export from here.
      return fail(("TemporaryCamFile create error: " + input.Error() + " (frame " + std::to_string(damaged) +
                   "), the first of the range.")
                      .c_str());
    }
    return fail("TemporaryCamFile create error.");
  }
  if (damaged < until) {
    // As play does, the file ends at its last good frame; the user learns where and why.
    const std::string note = input.Error() + " (frame " + std::to_string(damaged) +
                             "): the export takes this file's frames up to the one before it.";
    CLogRouter::GetInstance()->Log(nullptr, note.c_str(), eLogWarning, "Player");
    m_Report(note);
  }
  return 1;
}

int64_t CCamRangeCopy::FindRangePosition(int mode, CRecordingFile& source, uint8_t type) {
  const std::vector<SIndexEntry>& entries = source.GetIndex();
  const int64_t cut = mode == kStartCopy ? m_BeginMs : m_EndMs;
  // Compared as the player shows times: to the millisecond.
  const auto milliseconds = [](uint64_t time) {
    return (static_cast<int64_t>(time) - kFileTimeOfUnixEpoch) / 10000;
  };
  if (mode == kEndCopy) {
    // The first frame after the end time; every frame is kept when there is none.
    size_t end = 0;
    while (end < entries.size() && milliseconds(entries[end].Time) <= cut) ++end;
    return static_cast<int64_t>(end);
  }
  if (entries.empty()) return -1;
  // The frame shown at the begin time: the one at it, else the last one before it.
  size_t first = 0;
  while (first < entries.size() && milliseconds(entries[first].Time) < cut) ++first;
  if (first == entries.size()) return -1;
  if (first > 0 && milliseconds(entries[first].Time) > cut) --first;
  if (IsInterFrameCodec(type)) {
    // A picture of an inter-frame codec needs the key frame it is built on; before the first
    // key frame nothing decodes, so the copy begins with that one.
    const auto isKey = [&](size_t k) {
      uint64_t time = 0;
      uint8_t frameType = 0;
      return source.ReadFrameStamp(static_cast<uint32_t>(k), &time, &frameType) && IsKeyFrame(frameType);
    };
    size_t key = first;
    while (key > 0 && !isKey(key)) --key;
    if (!isKey(key)) {
      key = first;
      while (key < entries.size() && !isKey(key)) ++key;
      if (key == entries.size()) return -1;
    }
    first = key;
  }
  return static_cast<int64_t>(first);
}

bool CCamRangeCopy::WriteCopy(CRecordingFile& source, os::CFile& original, os::CFile& destination, uint32_t from,
                              uint32_t until, uint32_t* damaged) {
  const SRecordingHeader& header = source.GetHeader();
  const int32_t version = header.FileHeader.Version;
  // The header blocks go along as they are (a locked file's check block, the masking
  // configuration); only the record header is the copy's own.
  CDataArray blocks;
  blocks.SetLength(static_cast<int32_t>(header.FirstFramePosition));
  if (header.FirstFramePosition > INT32_MAX ||
      !ReadExact(original, 0, blocks.GetData(), static_cast<uint32_t>(blocks.GetLength()))) {
    return false;
  }
  uint64_t written = header.FirstFramePosition;
  std::vector<SRecordingIndexEntry> index;
  const std::vector<SIndexEntry>& entries = source.GetIndex();
  CDataArray package;
  for (uint32_t k = from; k < until; ++k) {
    if (!source.ReadStoredPackage(k, package)) {
      *damaged = k;
      break;
    }
    if (written > UINT32_MAX || !WriteExact(destination, written, package)) return false;
    index.push_back(SRecordingIndexEntry{CDateTime(entries[k].Time), static_cast<uint32_t>(written)});
    written += static_cast<uint64_t>(package.GetLength());
  }

  if (index.empty()) return false;
  SRecordingRecordHeader record = header.RecordHeader;
  record.FrameCount = static_cast<uint32_t>(index.size());
  record.FirstFrameTime = index.front().Time;
  record.LastFrameTime = index.back().Time;
  record.IndexOffset = static_cast<uint32_t>(written);
  CDataArray tables;
  AppendIndexTable(tables, version, index);
  record.AlarmCount = static_cast<uint32_t>(header.AlarmTimes.size());
  record.AlarmOffset = 0;
  if (!header.AlarmTimes.empty()) {
    record.AlarmOffset = static_cast<uint32_t>(written + static_cast<uint64_t>(tables.GetLength()));
    AppendAlarmTable(tables, version, header.AlarmTimes);
  }
  if (written + static_cast<uint64_t>(tables.GetLength()) > UINT32_MAX || !WriteExact(destination, written, tables))
    return false;
  const CDataArray recordBytes = record.ToDataArray();
  std::copy(recordBytes.GetData(), recordBytes.GetData() + recordBytes.GetLength(),
            blocks.GetData(static_cast<int32_t>(header.RecordHeaderPosition)));
  return WriteExact(destination, 0, blocks);
}
