/*
 * Turns recording rows into lines of text and back, and holds them in memory between whole
 * rewrites of the file. Load fills the maps from an earlier run, Keep adds or merges a row and
 * saves, and Release counts a write off and drops the record when nothing holds it any more.
 * m_Records goes by mark and m_ByIdentity leads from a recording to its mark, so the two must
 * change together. Load belongs before the first Save, which replaces the file with what the maps
 * hold.
 */
#include "core/storage/RowJournal.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "core/device/DeviceCategory.h"
#include "core/recordings/RecordingFiles.h"
#include "core/recordings/RecordingMedia.h"
#include "core/recordings/RecordingTimeRange.h"
#include "core/runtime/FileRoutines.h"
#include "core/runtime/LogRouter.h"
#include "platform/os/Error.h"
#include "platform/os/File.h"
#include "platform/os/FileSystem.h"

namespace {

// Load skips the first line when it equals this text. With another text here, the header of a file
// already on disk would be parsed as a row and counted as unreadable.
constexpr const char* kHeader = "Reelvant kept recording rows 1";
constexpr char kSeparator = '\t';
// A line without the two last fields (not running, no files to delete) is what the first
// writers of the file wrote.
constexpr size_t kShortFieldCount = 17;
constexpr size_t kFieldCount = 19;
// Parts the names inside the last field. Escape turns the same character within a name into %7C,
// so the files "a|b" and "c" become a%7Cb|c and split back into two.
constexpr char kFileSeparator = '|';

// Tabs, line ends and the escape itself would break the line.
std::string Escape(const char* text) {
  std::string escaped;
  for (const char* c = text; *c != '\0'; ++c) {
    switch (*c) {
      case '%': escaped += "%25"; break;
      case '\t': escaped += "%09"; break;
      case '\n': escaped += "%0A"; break;
      case '\r': escaped += "%0D"; break;
      case '|': escaped += "%7C"; break;
      default: escaped += *c;
    }
  }
  return escaped;
}

// Undoes Escape, for any two hex digits and not just the codes Escape writes. In "A%7CB" the % at
// 1 takes 7C as 124, the bar, and i goes to 3, so the loop goes on at B. On failure out is left as
// it was.
bool Unescape(const std::string& text, CStdStr& out) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      plain += text[i];
      continue;
    }
    unsigned value = 0;
    if (i + 2 >= text.size()) return false;
    const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    // from_chars stops without an error at the first character it cannot use, so "%7G" would pass
    // as 7 if the end were not compared.
    if (error != std::errc() || end != text.data() + i + 3) return false;
    plain += static_cast<char>(value);
    i += 2;
  }
  out = plain.c_str();
  return true;
}

// The whole field must be the number: "12x", an empty text and a value too large for T fail.
template <typename T>
bool Number(const std::string& text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool Time(const std::string& text, CDateTime& time) {
  uint64_t ticks = 0;
  if (!Number(text, ticks)) return false;
  time.SetValue(ticks);
  return true;
}

// Empty fields count: n separators give n + 1 fields. The line of an open row without files ends
// in a separator and still has its 19 fields.
std::vector<std::string> Split(const std::string& line, char separator = kSeparator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t end = line.find(separator, start);
    fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

bool ReadWhole(const std::string& path, std::string& contents) {
  os::CFile file;
  if (!file.Open(path, os::kGenericRead, os::kFileShareRead, os::ECreationDisposition::OpenExisting)) return false;
  char buffer[16384];
  for (;;) {
    uint32_t read = 0;
    if (!file.Read(buffer, sizeof(buffer), &read)) return false;
    if (read == 0) return true;
    contents.append(buffer, read);
  }
}

}  // namespace

CRowJournal::CRowJournal(const std::string& store, const void* logKey) : m_LogKey(logKey) {
  m_Store = store;
  if (!m_Store.empty() && m_Store.back() != '/' && m_Store.back() != '\\') m_Store += '/';
  m_Path = m_Store + kFileName;
}

// Device, name and sub-directory stand for the recording, since its ID may still be empty when it
// is kept and is filled in later by Release.
CRowJournal::Identity CRowJournal::IdentityOf(const SRecordingItem& item) {
  return {item.Device.LocalId, item.FileName.c_str(), item.SubDirectory.c_str()};
}

// The order of the fields is the one ParseRow reads by index, so a change here needs the same
// change there.
std::string CRowJournal::FormatRow(const SKeptRow& row) {
  const SRecordingItem& item = row.Item;
  const SObvCoreDeviceId& location = item.StorageLocationID.IsEmpty() ? item.StorageLocation : item.StorageLocationID;
  std::string line;
  const auto add = [&line](const std::string& field) {
    if (!line.empty()) line += kSeparator;
    line += field;
  };
  add(std::to_string(item.ID.LocalId));
  add(std::to_string(item.Device.LocalId));
  add(std::to_string(item.Device.Category));
  add(Escape(item.FileName.c_str()));
  add(Escape(item.SubDirectory.c_str()));
  add(std::to_string(item.Trigger));
  add(std::to_string(item.StartTime.GetValue()));
  add(std::to_string(item.StartTimeAvailable.GetValue()));
  add(std::to_string(item.EndTime.GetValue()));
  add(std::to_string(item.NumberOfFiles));
  add(std::to_string(location.LocalId));
  add(Escape(item.InputGUID.c_str()));
  add(std::to_string(item.TriggerIoBoxID));
  add(std::to_string(item.TriggerIoPinID));
  add(item.MetaData ? "1" : "0");
  add(std::to_string(item.AssociatedDeviceID.LocalId));
  add(row.TimesOnly ? "1" : "0");
  if (!row.Open && row.FilesAfter.empty()) return line;
  add(row.Open ? "1" : "0");
  std::string files;
  for (const std::string& file : row.FilesAfter) {
    if (!files.empty()) files += kFileSeparator;
    files += Escape(file.c_str());
  }
  add(files);
  return line;
}

bool CRowJournal::ParseRow(const std::string& line, SKeptRow& row) {
  const std::vector<std::string> fields = Split(line);
  if (fields.size() != kFieldCount && fields.size() != kShortFieldCount) return false;
  SRecordingItem& item = row.Item;
  item = SRecordingItem();
  int32_t location = 0;
  int32_t metaData = 0;
  int32_t timesOnly = 0;
  const bool read =
      Number(fields[0], item.ID.LocalId) && Number(fields[1], item.Device.LocalId) &&
      Number(fields[2], item.Device.Category) && Unescape(fields[3], item.FileName) &&
      Unescape(fields[4], item.SubDirectory) && Number(fields[5], item.Trigger) && Time(fields[6], item.StartTime) &&
      Time(fields[7], item.StartTimeAvailable) && Time(fields[8], item.EndTime) &&
      Number(fields[9], item.NumberOfFiles) && Number(fields[10], location) && Unescape(fields[11], item.InputGUID) &&
      Number(fields[12], item.TriggerIoBoxID) && Number(fields[13], item.TriggerIoPinID) &&
      Number(fields[14], metaData) && Number(fields[15], item.AssociatedDeviceID.LocalId) &&
      Number(fields[16], timesOnly);
  if (!read || item.Device.LocalId == 0 || metaData < 0 || metaData > 1 || timesOnly < 0 || timesOnly > 1) return false;
  // The line has one location number, taken by FormatRow from StorageLocationID or, when that is
  // empty, from StorageLocation; both get it back.
  item.StorageLocation = SObvCoreDeviceId(location);
  item.StorageLocationID = item.StorageLocation;
  item.MetaData = metaData == 1;
  // Not part of the line: a row read back counts as finished, an open one too, as the run that
  // recorded it is over.
  item.Finished = true;
  row.TimesOnly = timesOnly == 1;
  row.Open = false;
  row.FilesAfter.clear();
  if (fields.size() == kShortFieldCount) return true;
  int32_t open = 0;
  if (!Number(fields[17], open) || open < 0 || open > 1) return false;
  row.Open = open == 1;
  for (const std::string& file : Split(fields[18], kFileSeparator)) {
    CStdStr plain;
    // An empty last field splits into one empty name and means no files, while an empty name
    // beside others, as in "a||b", spoils the line.
    if (file.empty() && fields[18].empty()) break;
    if (file.empty() || !Unescape(file, plain)) return false;
    row.FilesAfter.emplace_back(plain.c_str());
  }
  return true;
}

// Each recording found gets a new mark with one pending write and is not running, so a single
// Release lets its line go. The file itself is not rewritten here.
std::vector<std::pair<int64_t, CRowJournal::SKeptRow>> CRowJournal::Load() {
  std::vector<std::pair<int64_t, SKeptRow>> rows;
  std::string contents;
  if (!ReadWhole(m_Path, contents)) {
    const uint32_t error = os::GetLastError();
    if (error != os::kErrorFileNotFound && error != os::kErrorPathNotFound) {
      CLogRouter::GetInstance()->LogFormatted(m_LogKey, eLogError,
                                              "The recording rows kept in \"%s\" cannot be read (error %u)",
                                              m_Path.c_str(), error);
    }
    return rows;
  }
  int32_t unreadable = 0;
  size_t start = 0;
  bool first = true;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    if (end == std::string::npos) end = contents.size();
    const std::string line = contents.substr(start, end - start);
    start = end + 1;
    if (first) {
      first = false;
      if (line == kHeader) continue;
    }
    if (line.empty()) continue;
    SKeptRow row;
    if (!ParseRow(line, row)) {
      ++unreadable;
      continue;
    }
    if (row.Open) TakeValuesFromFiles(m_Store, row.Item);
    const Identity identity = IdentityOf(row.Item);
    const auto known = m_ByIdentity.find(identity);
    if (known != m_ByIdentity.end()) {
      // Not written by this program, but taken as the newer values of the same recording.
      m_Records[known->second].Row = row;
      continue;
    }
    const int64_t mark = m_NextMark++;
    m_Records[mark] = SRecord{row, 1, false};
    m_ByIdentity[identity] = mark;
  }
  if (unreadable > 0) {
    // Copied before the next Save, which writes just the rows that were understood and so drops
    // these lines from the file.
    const std::string aside = m_Path + ".unreadable";
    os::CopyFile(m_Path, aside, os::EExistingTarget::Replace);
    CLogRouter::GetInstance()->LogFormatted(
        m_LogKey, eLogError, "%d lines of the recording rows kept in \"%s\" cannot be read; the file is kept as \"%s\"",
        unreadable, m_Path.c_str(), aside.c_str());
  }
  for (const auto& [mark, record] : m_Records) rows.emplace_back(mark, record.Row);
  return rows;
}

int64_t CRowJournal::Keep(const SRecordingItem& item, bool timesOnly, bool last,
                          const std::vector<std::string>& filesAfter) {
  const Identity identity = IdentityOf(item);
  int64_t mark = 0;
  const auto known = m_ByIdentity.find(identity);
  if (known != m_ByIdentity.end()) {
    mark = known->second;
    SRecord& record = m_Records[mark];
    const int32_t id = record.Row.Item.ID.LocalId;
    record.Row.Item = item;
    // A copy taken before the row had its ID must not wipe the ID learned since.
    if (record.Row.Item.ID.IsEmpty()) record.Row.Item.ID.LocalId = id;
    // A row that may not be there yet is to be made whole.
    record.Row.TimesOnly = record.Row.TimesOnly && timesOnly;
    // A write that comes after the last one (a cleanup's copy taken before the finish) does
    // not make the recording running again.
    record.Running = record.Running && !last;
    for (const std::string& file : filesAfter) {
      if (std::find(record.Row.FilesAfter.begin(), record.Row.FilesAfter.end(), file) == record.Row.FilesAfter.end())
        record.Row.FilesAfter.push_back(file);
    }
    ++record.Pending;
  } else {
    mark = m_NextMark++;
    m_Records[mark] = SRecord{SKeptRow{item, timesOnly, false, filesAfter}, 1, !last};
    m_ByIdentity[identity] = mark;
  }
  SRecord& record = m_Records[mark];
  record.Row.Open = record.Running;
  if (Save()) return mark;
  // Takes back this call's pending write. The record goes with it unless other writes are pending
  // or the recording runs on, in which case a later Save writes it.
  Release(mark, 0);
  return 0;
}

// A start kept with last false and a finish kept with last true leave Pending at 2 and Running
// false: the first Release leaves 1 and the line stays, the second leaves 0 and it goes. Mark 0 is
// never in the map, as marks begin at 1, so releasing the result of a failed Keep has no effect.
void CRowJournal::Release(int64_t mark, int32_t id) {
  const auto found = m_Records.find(mark);
  if (found == m_Records.end()) return;
  SRecord& record = found->second;
  // Later writes, and the next start, find the row by its ID.
  const bool learned = id != 0 && record.Row.Item.ID.IsEmpty();
  if (learned) record.Row.Item.ID.LocalId = id;
  if (--record.Pending > 0 || record.Running) {
    if (learned && record.Pending == 0) Save();
    return;
  }
  m_ByIdentity.erase(IdentityOf(record.Row.Item));
  m_Records.erase(found);
  Save();
}

// Counts the files whose name is the recording's, a space, 6 characters and the extension, and
// reads the time range of the highest-numbered one. Files 3, 4 and 5 give a count of 3 and the end
// from file 5. A missing folder or no match leaves the item as it was.
void CRowJournal::TakeValuesFromFiles(const std::string& store, SRecordingItem& item) {
  const bool audio = item.Device.Category == eDeviceCategoryAudio;
  const SRecordingMedia& media = audio ? AudioRecordingMedia() : MovieRecordingMedia();
  const std::string extension = std::string(".") + media.DefaultExtension;
  const std::string prefix = std::string(item.FileName.c_str()) + " ";
  std::error_code error;
  std::filesystem::directory_iterator files(std::filesystem::path(store) / item.SubDirectory.c_str(), error);
  int32_t count = 0;
  int32_t newest = -1;
  std::string newestPath;
  for (; !error && files != std::filesystem::directory_iterator(); files.increment(error)) {
    const std::string name = files->path().filename().string();
    // The exact length keeps out longer names: for "Door", a file of "Door 2" has two characters
    // too many.
    if (name.size() != prefix.size() + 6 + extension.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
      continue;
    const int32_t number = GetFileNumberFromName(name.c_str());
    if (number < 0) continue;
    ++count;
    if (number > newest) {
      newest = number;
      newestPath = files->path().string();
    }
  }
  if (count == 0) return;
  item.NumberOfFiles = count;
  CDateTime first;
  CDateTime last;
  ReadRecordingTimeRange(newestPath.c_str(), media, &first, &last);
  // The end moves forward or not at all; a zero time changes nothing.
  if (!last.IsZero() && last > item.EndTime) item.EndTime = last;
}

bool CRowJournal::Save() {
  if (m_Records.empty()) {
    if (os::DeleteFile(m_Path) || os::GetLastError() == os::kErrorFileNotFound) return true;
    CLogRouter::GetInstance()->LogFormatted(m_LogKey, eLogError,
                                            "The recording rows kept in \"%s\" cannot be removed (error %u)",
                                            m_Path.c_str(), os::GetLastError());
    return false;
  }
  std::string contents = std::string(kHeader) + "\n";
  for (const auto& [mark, record] : m_Records) contents += FormatRow(record.Row) + "\n";
  const std::string temporary = m_Path + ".new";
  // The inner block ends the file object's life before MoveFile, so it does not still hold the
  // temporary file when that is renamed.
  bool saved = false;
  {
    os::CFile file;
    uint32_t written = 0;
    saved = file.Open(temporary, os::kGenericWrite, 0, os::ECreationDisposition::CreateAlways) &&
            file.Write(contents.data(), static_cast<uint32_t>(contents.size()), &written) &&
            written == contents.size() && file.Flush();
  }
  saved = saved && os::MoveFile(temporary, m_Path, os::EExistingTarget::Replace);
  if (!saved) {
    // Taken before DeleteFile, which may set an error of its own.
    const uint32_t error = os::GetLastError();
    os::DeleteFile(temporary);
    CLogRouter::GetInstance()->LogFormatted(m_LogKey, eLogError,
                                            "The recording rows cannot be kept in \"%s\" (error %u)", m_Path.c_str(),
                                            error);
  }
  return saved;
}
