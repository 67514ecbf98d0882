/*
 * Keeps a camera's latest slices in fixed memory slots and, while recording, appends them to
 * numbered data files that an item store indexes by local hour. Add copies a slice into a slot and
 * passes it to WriteSlice, where AppendIndex first settles the hour, the item and the file number,
 * and AppendData then opens the file if needed and writes header and record. Init has to succeed
 * before Add accepts anything. Stopping takes two steps: StopRecording writes an end record, and
 * the next Add that is no replay closes the file. ParseHeader separately turns a part's header
 * text into a slice's times.
 */
#include "core/metadata/library/MetaRingBuffer.h"

#include <bit>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <random>

#include "core/metadata/library/FileUtf8.h"
#include "core/metadata/library/MetaFileLogger.h"
#include "core/metadata/library/MetaResults.h"
#include "core/runtime/FileRoutines.h"
#include "platform/os/Error.h"
#include "platform/os/LocalTime.h"
#include "platform/os/TickCount.h"

static_assert(std::endian::native == std::endian::little, "data files are written as the memory holds them");

namespace {

constexpr const char kSeparator = '/';

// A name that would lead the camera folder out of the storage folder.
bool IsUnsafeName(const char* name) {
  // Two dots are refused anywhere in the name, so "a..b" fails as well as "../a". Both kinds of
  // slash count, whichever one the platform uses.
  return std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr || std::strstr(name, "..") != nullptr;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of `count` digits at text, or -1 when one of them is not a digit.
int32_t ReadDigits(const char* text, int32_t count) {
  int32_t value = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Stopping at the first character that is no digit also stops at a terminating zero, so
    // nothing behind it is read. The callers ask for at most 4 digits, so the value cannot
    // overflow.
    if (!IsDigit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The camera time's six numbers as sscanf reads them with "%04d-%02d-%02d %*s %02d:%02d:%02d"
// (or "%02d-%02d-%04d ..." when the year comes last) from [text, end), for the text as
// cameras send it: the digits in place, single spaces around the weekday. False for any
// other text, which is left to sscanf.
bool ReadCanonicalCamTime(const char* text, const char* end, bool yearFirst, int32_t fields[6]) {
  // The longest fixed part: 10 date characters, 2 spaces, 8 time characters.
  if (end - text < 21) return false;
  // The fields keep the order of the text: 4, 2, 2 digits with the year first, otherwise 2, 2, 4.
  // ParseHeader decides later which of them is the month.
  const int32_t widths[3] = {yearFirst ? 4 : 2, 2, yearFirst ? 2 : 4};
  const char* at = text;
  for (int32_t i = 0; i < 3; ++i) {
    fields[i] = ReadDigits(at, widths[i]);
    // The length check above covers these reads: the date and the space after it take 11 of the at
    // least 21 characters.
    if (fields[i] < 0 || at[widths[i]] != (i < 2 ? '-' : ' ')) return false;
    at += widths[i] + 1;
  }
  const char* word = at;
  while (at < end && *at != '\0' && !std::isspace(static_cast<unsigned char>(*at))) ++at;
  // The weekday needs at least one character, and 9 more must follow: one space and the 8 of the
  // time. A second space fails in ReadDigits, which sends the text to sscanf.
  if (at == word || end - at < 9 || *at != ' ') return false;
  ++at;
  for (int32_t i = 3; i < 6; ++i) {
    fields[i] = ReadDigits(at, 2);
    // The last field has no colon to check, and its two digits may be the final characters of the
    // text, so at[2] is not read for it.
    if (fields[i] < 0 || (i < 5 && at[2] != ':')) return false;
    at += 3;
  }
  return true;
}

}  // namespace

// Here last is the final byte itself, not one past it, so a range of one byte has last equal to
// start. An empty or reversed range gives null, which lets ParseHeader pass a null last for an
// empty header.
const uint8_t* FindBytes(const uint8_t* last, const uint8_t* start, const void* pattern, size_t patternLength) {
  if (last == nullptr || start == nullptr || pattern == nullptr || patternLength == 0 || last < start) return nullptr;
  const size_t range = static_cast<size_t>(last - start) + 1;
  if (range < patternLength) return nullptr;
  // The stream parser searches every received chunk: memchr skips to the candidates.
  const auto* bytes = static_cast<const uint8_t*>(pattern);
  // The last position at which the whole pattern still fits. With bytes 0 to 9 and a pattern of 3,
  // it is 9 + 1 - 3 = 7, so the comparison never reads past last.
  const uint8_t* const lastStart = last + 1 - patternLength;
  for (const uint8_t* at = start; at <= lastStart; ++at) {
    // Jumps to the next byte equal to the pattern's first one. The count includes lastStart, hence
    // the + 1; after a failed comparison the loop resumes one byte further on, so overlapping
    // candidates are not missed.
    at = static_cast<const uint8_t*>(std::memchr(at, bytes[0], static_cast<size_t>(lastStart - at) + 1));
    if (at == nullptr) return nullptr;
    // The patterns are a few bytes: a loop here is cheaper than a call.
    size_t same = 1;
    while (same < patternLength && at[same] == bytes[same]) ++same;
    if (same == patternLength) return at;
  }
  return nullptr;
}

// Returns 0 when either conversion fails, and AppendIndex reads 0 as an hour not known yet. A
// local time of 09:41:17 gives the time of 09:00:00 and a name ending in "09N". If the first
// conversion fails, the name buffer is left as it was.
int32_t GetHourStart(int32_t time, char* hourName, size_t size) {
  os::SSystemTime local;
  if (!os::UnixTimeToLocal(time, &local)) return 0;
  if (hourName != nullptr && size > 0) {
    std::snprintf(hourName, size, "%04d%02d%02d%02dN", local.Year, local.Month, local.Day, local.Hour);
  }
  local.Minute = 0;
  local.Second = 0;
  int64_t start = 0;
  if (!os::LocalToUnixTime(local, &start)) return 0;
  return static_cast<int32_t>(start);
}

CMetaRingBuffer::~CMetaRingBuffer() { CloseDataFile(); }

int32_t CMetaRingBuffer::Now() const { return static_cast<int32_t>(std::time(nullptr)); }

size_t CMetaRingBuffer::GetSliceCount() {
  TCheckedLock guard(m_RingLock);
  return m_Slices.size();
}

int32_t CMetaRingBuffer::Init(int32_t slotCount, const char* storageDirectory, const char* name, int32_t unused,
                              const char* extension, CSaveMeta* store, int32_t deviceId, int32_t storageId) {
  CMetaFileLogger* log = GetMetaFileLogger();
  // Checked before the lock and before anything is reset, so a refused count leaves the present
  // ring and its file as they were.
  if (slotCount < 1 || slotCount > 1024) {
    log->Log(CMetaFileLogger::eError, "CMetaRingBuffer::Init", "[%s] Illegal buf size: %d.", m_Name.c_str(),
             slotCount);
    return kMetaErrParameter;
  }
  TCheckedLock guard(m_RingLock);
  CloseDataFile();
  m_Slots.reset();
  m_SlotCount = 0;
  m_WriteIndex = 0;
  m_Slices.clear();
  // Must be set before SetRecordInfoLocked, which builds the camera folder from it: name "cam1"
  // and extension "abc" give "cam1_abc/".
  m_Extension = std::string(extension != nullptr ? extension : "").substr(0, 16);
  m_Store = store;
  // A failure here returns while the slots are still released, so Add answers kMetaErrNotReady
  // until a later Init succeeds.
  if (const int32_t result = SetRecordInfoLocked(storageId, deviceId, storageDirectory, name); result != kMetaOk) {
    return result;
  }
  m_State = eBuffering;
  m_LastFlushedEndTime = 0;
  std::minstd_rand random(os::GetTickCount());
  // The remainder is 0 to 10, so the interval is 25 to 35 seconds. Between forced flushes the end
  // time in the store may lag behind the written slices by about that much, and the store is told
  // the figure.
  m_FlushInterval = 25 + static_cast<int32_t>(random() % 11);
  if (m_Store != nullptr) m_Store->SetLookBackStep(m_FlushInterval);

  // One block holds all slots, at most 1024 * 2048 bytes or 2 MiB, zeroed by the trailing
  // parentheses. With nothrow a failed allocation gives null instead of an exception, and
  // m_SlotCount then stays 0.
  m_Slots.reset(new (std::nothrow) uint8_t[static_cast<size_t>(slotCount) * kMetaSliceMaxLength]());
  if (!m_Slots) {
    log->Log(CMetaFileLogger::eError, "CMetaRingBuffer::Init", "[%s] Meta ringbuffer alloc err: %d.", m_Name.c_str(),
             static_cast<int32_t>(os::kErrorNotEnoughMemory));
    return kMetaErrMemory;
  }
  m_SlotCount = slotCount;
  return kMetaOk;
}

// The stream's thread flushes the record's end time while a pre-alarm changes the record.
int32_t CMetaRingBuffer::SetRecordInfo(int32_t storageId, int32_t deviceId, const char* storageDirectory,
                                       const char* name) {
  TCheckedLock guard(m_RingLock);
  return SetRecordInfoLocked(storageId, deviceId, storageDirectory, name);
}

int32_t CMetaRingBuffer::SetRecordInfoLocked(int32_t storageId, int32_t deviceId, const char* storageDirectory,
                                             const char* name) {
  // The open file belongs to the old camera folder. Closing it and zeroing the hour makes the next
  // AppendIndex look up the new camera's item, and AppendData then opens a file under the new
  // path.
  CloseDataFile();
  m_HourStart = 0;
  m_Record = SSaveMetaItem();
  if (name != nullptr && IsUnsafeName(name)) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CMetaRingBuffer::SetRecordInfo", "[%s] Illegal camera name.",
                             name);
    m_Name.clear();
    m_CameraDirectory.clear();
    return kMetaErrParameter;
  }
  m_Name = std::string(name != nullptr ? name : "").substr(0, 512);
  // Without a name there is no camera folder, and the data files go straight into the storage
  // folder.
  m_CameraDirectory = name != nullptr ? m_Name + "_" + m_Extension + kSeparator : std::string();
  CopyItemText(m_Record.DirectoryName, m_CameraDirectory);
  int32_t result = kMetaOk;
  // Null and empty differ: null makes AppendData ask the store for the path at the first file it
  // opens, while an empty string is kept as the path and no folder is made for it.
  if (storageDirectory != nullptr) {
    m_StorageDirectory = std::string(storageDirectory).substr(0, 1020);
    if (!m_StorageDirectory.empty() && !IsPathSeparator(m_StorageDirectory.back())) m_StorageDirectory += kSeparator;
    m_NoStorageDirectory = false;
    if (!m_StorageDirectory.empty()) result = MakeBaseDir(m_StorageDirectory.c_str());
  } else {
    m_StorageDirectory.clear();
    m_NoStorageDirectory = true;
  }
  // The numbers are stored even when making the folder failed; only the returned result tells of
  // that failure.
  m_StorageId = storageId;
  m_DeviceId = deviceId;
  m_Record.StorageNumber = storageId;
  m_Record.DeviceNumber = deviceId;
  return result;
}

int32_t CMetaRingBuffer::MakeBaseDir(const char* path) {
  std::string folder(path != nullptr ? path : "");
  if (!folder.empty() && IsPathSeparator(folder.back())) folder.pop_back();
  // After the trailing separator is dropped, "/" is empty and "C:/" is "C:". Such roots are not
  // created, and a folder that already exists counts as success.
  if (folder.size() <= 2) return kMetaOk;
  if (CreateDirectoryUtf8(folder.c_str()) || os::GetLastError() == os::kErrorAlreadyExists) return kMetaOk;
  GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CMetaRingBuffer::MakeBaseDir", "Fail to make BaseDir %s: %d",
                           folder.c_str(), static_cast<int32_t>(os::GetLastError()));
  return kMetaErrDirectory;
}

int32_t CMetaRingBuffer::StartRecording() {
  // The stream's thread reads the flushed end time and the hour name under the ring lock.
  TCheckedLock guard(m_RingLock);
  if (m_State == eRecording) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eWarning, "CMetaRingBuffer::StartRecording", "[%s] Now recording.",
                             m_Name.c_str());
    return kMetaErrState;
  }
  // With the flushed time at 0, the first slice written sends its end time to the store at once
  // rather than after a full interval. The cleared hour name lets AppendIndex add an item when it
  // next works out an hour.
  m_LastFlushedEndTime = 0;
  m_LastHourName.clear();
  m_State = eRecording;
  return kMetaOk;
}

int32_t CMetaRingBuffer::StopRecording() {
  // Only the end record is written here. The next Add that is no replay sees this state, flushes
  // the end time, closes the file and goes back to buffering.
  m_State = eStopping;
  TCheckedLock guard(m_RingLock);
  // A slice of length 0 marks the end. WriteSlice drops it when no data was written since the last
  // empty record, so stopping twice adds one marker at most.
  SMetaSlice end;
  end.pcTime = Now();
  return WriteSlice(end);
}

// The record must be switched first, because the queued slices go to the folder and item that it
// selects. If it is refused, nothing is written.
int32_t CMetaRingBuffer::WritePreAlarm(int32_t storageId, int32_t deviceId, const char* storageDirectory,
                                       const char* name, int32_t seconds) {
  if (const int32_t result = SetRecordInfo(storageId, deviceId, storageDirectory, name); result != kMetaOk) {
    return result;
  }
  return RecordQueuedMetaSlices(seconds);
}

int32_t CMetaRingBuffer::RecordQueuedMetaSlices(int32_t seconds) {
  if (m_State == eRecording) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CMetaRingBuffer::RecordQueuedMetaSlices", "[%s] Recording now.",
                             m_Name.c_str());
    return kMetaErrState;
  }
  TCheckedLock guard(m_RingLock);
  const int32_t now = Now();
  size_t first = m_Slices.size();
  // The oldest slice of the list is never counted.
  while (first > 1) {
    const SEntry& entry = m_Slices[first - 1];
    // The scan runs from the newest slice back and stops at the first one already written or too
    // old, so the slices chosen are consecutive. With now 1000 and 5 seconds, a pcTime of 995 is
    // taken and 994 ends the scan.
    if (!entry.Pending || now - entry.Slice.pcTime > seconds) break;
    --first;
  }
  // Written oldest first to keep the file in time order. Each success is marked at once, so a call
  // repeated after a failure starts at the slice that failed, if it is still within the seconds,
  // and does not write the earlier ones twice.
  for (size_t i = first; i < m_Slices.size(); ++i) {
    const int32_t result = WriteSlice(m_Slices[i].Slice);
    if (result != kMetaOk) return result;
    m_Slices[i].Pending = false;
  }
  return kMetaOk;
}

int32_t CMetaRingBuffer::Add(const SMetaSlice& slice, const uint8_t* data, int32_t length, bool replay) {
  TCheckedLock guard(m_RingLock);
  CMetaFileLogger* log = GetMetaFileLogger();
  if (!m_Slots) {
    log->Log(CMetaFileLogger::eError, "CMetaRingBuffer::Add", "[%s] No ring buffer.", m_Name.c_str());
    return kMetaErrNotReady;
  }
  // A cut frame is no frame: a body that does not fit a slot is refused whole.
  if (length < 0 || length > kMetaSliceMaxLength || (length > 0 && data == nullptr)) {
    log->Log(CMetaFileLogger::eError, "CMetaRingBuffer::Add", "[%s] Illegal data length: %d.", m_Name.c_str(), length);
    return kMetaErrParameter;
  }
  int32_t slot = 0;
  // Slots are handed out in order until all are used; after that the oldest entry gives up its
  // slot. m_WriteIndex equals the number of entries until the ring is full, so front() has an
  // entry here. Returning between this step and the push_back below would lose a slot.
  if (m_WriteIndex < m_SlotCount) {
    slot = m_WriteIndex++;
  } else {
    slot = m_Slices.front().Slot;
    m_Slices.pop_front();
  }
  uint8_t* buffer = m_Slots.get() + static_cast<size_t>(slot) * kMetaSliceMaxLength;
  if (length > 0) {
    std::memcpy(buffer, data, static_cast<size_t>(length));
  } else {
    std::memset(buffer, 0, kMetaSliceMaxLength);
  }
  SEntry entry;
  entry.Slot = slot;
  entry.Slice = slice;
  entry.Slice.length = length;
  // The entry points into the ring, not at the caller's buffer, so the caller may reuse its data
  // after the call. The pointer holds good until the slot is handed out again.
  entry.Slice.data = buffer;

  int32_t result = kMetaOk;
  if (!replay) {
    if (m_State == eRecording) {
      if (length != 0) m_PendingData = true;
      result = WriteSlice(entry.Slice);
      // A slice whose write failed stays pending and is still buffered, so the caller gets the
      // error but the ring keeps the data.
      if (result == kMetaOk) entry.Pending = false;
    } else if (m_State == eStopping) {
      // Forced, because the last slices may fall inside the flush interval and their end time
      // would otherwise not reach the store. The slice that brings this about is only buffered.
      FlushEndTimeLocked(true);
      CloseDataFile();
      m_State = eBuffering;
    }
  }
  m_Slices.push_back(entry);
  return result;
}

// Of a run of empty slices only the first after data is written: lengths 100, 0, 0, 50, 0 become
// the records 100, 0, 50, 0. AppendIndex goes first because AppendData builds the file name from
// the hour name and file count it sets. No lock is taken here; Add, StopRecording and
// RecordQueuedMetaSlices hold it.
int32_t CMetaRingBuffer::WriteSlice(SMetaSlice& slice) {
  if (slice.length == 0) {
    if (!m_PendingData) return kMetaOk;
    m_PendingData = false;
  }
  if (slice.length < 0 || slice.length > kMetaSliceMaxLength) return kMetaErrParameter;
  const int32_t result = AppendIndex(slice.pcTime);
  if (result != kMetaOk) return result;
  const int32_t written = AppendData(slice, slice.pcTime);
  if (written == kMetaOk && slice.length != 0) m_PendingData = true;
  return written;
}

int32_t CMetaRingBuffer::AppendIndex(int32_t time) {
  static constexpr const char* kSource = "CMetaRingBuffer::AppendIndex";
  CMetaFileLogger* log = GetMetaFileLogger();
  // An hour of 0 means that this record has not been matched with the store yet, as after
  // SetRecordInfo. An item found there is continued, so a restart within the hour goes on with its
  // numbering.
  if (m_HourStart == 0) {
    CMetaItemList* list = nullptr;
    const int32_t found = m_Store != nullptr ? m_Store->GetRecItemList(m_DeviceId, m_StorageId, m_Record.DirectoryName,
                                                                       -1, -1, false, &list)
                                             : SVM_ERR_DB_NOT_CONNECT;
    // Not found is no error: the hour stays 0, the test below passes for any present-day time, and
    // a new item is added. Without a store the code differs and the slice fails.
    if (found != SVM_ERR_NOT_FOUND) {
      if (found != SVM_OK) {
        log->Log(CMetaFileLogger::eError, kSource, "[%s] GetRecItem fail.", m_Name.c_str());
        return kMetaErrItemStore;
      }
      SSaveMetaItem item;
      const bool popped = CSaveMeta::PopRecItem(list, &item);
      // Released before the result is looked at, so the failure path does not leak the list.
      CSaveMeta::ReleaseRecItemList(list);
      if (!popped) {
        log->Log(CMetaFileLogger::eError, kSource, "[%s] GetNext fail.", m_Name.c_str());
        return kMetaErrItemStore;
      }
      // EndTime is not taken over. It stays 0 until a slice is written, and a forced flush before
      // that leaves the stored end time alone.
      m_Record.DataFileCount = item.DataFileCount;
      m_Record.StartTime = item.StartTime;
      m_Record.Value1 = item.Value1;
      std::memcpy(m_Record.HourName, item.HourName, sizeof(m_Record.HourName));
      m_Record.CreationTime = item.CreationTime;
      m_HourStart = GetHourStart(item.CreationTime);
    }
  }

  // Widened to 64 bits so that adding 3600 cannot overflow. For an hour starting at 7200, a time
  // of 10799 still belongs to it and 10800 begins the next.
  if (static_cast<int64_t>(time) >= static_cast<int64_t>(m_HourStart) + 3600) {
    // The old item's last end time has to reach the store before the fields below are overwritten
    // for the new hour.
    if (FlushEndTimeLocked(true) != kMetaOk) {
      log->Log(CMetaFileLogger::eError, "CMetaRingBuffer::FlushEndTime", "[%s] FlushEndTime fail.", m_Name.c_str());
      return kMetaErrItemStore;
    }
    m_HourStart = GetHourStart(time, m_Record.HourName, sizeof(m_Record.HourName));
    m_Record.StorageNumber = m_StorageId;
    // A local hour that repeats when clocks go back has the same name, so the current item goes on
    // instead of a second one being added under that name.
    if (m_LastHourName != m_Record.HourName) {
      m_LastHourName = m_Record.HourName;
      m_Record.DeviceNumber = m_DeviceId;
      m_Record.StorageNumber = m_StorageId;
      m_Record.DataFileCount = 1;
      m_Record.CreationTime = time;
      m_Record.StartTime = time;
      m_Record.EndTime = time;
      // Closing makes AppendData open a new file, and with a count of 1 its number is 000000.
      CloseDataFile();
      if (m_Store == nullptr || m_Store->AddRecItem(m_Record) != SVM_OK) {
        log->Log(CMetaFileLogger::eError, kSource, "[%s] AddRecItem fail.", m_Name.c_str());
        return kMetaErrItemStore;
      }
      return kMetaOk;
    }
  }

  if (!m_File.IsOpen()) {
    // A file is missing inside a known hour after a restart, a full file or a failed create. The
    // count rises before the file exists: a stored 3 becomes 4, and AppendData names the file
    // 000003. If the store refuses, the count is taken back.
    ++m_Record.DataFileCount;
    if (m_Store == nullptr || m_Store->UpdateItem(m_Record, kSaveMetaDataFileCount) != SVM_OK) {
      log->Log(CMetaFileLogger::eError, kSource, "[%s] UpdateRecItem fail.", m_Name.c_str());
      --m_Record.DataFileCount;
      return kMetaErrItemStore;
    }
  }
  m_Record.EndTime = time;
  return FlushEndTimeLocked(false);
}

int32_t CMetaRingBuffer::WriteFailure(const char* format) {
  // Read first, since logging may itself change the last error.
  const int32_t error = static_cast<int32_t>(os::GetLastError());
  GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CMetaRingBuffer::AppendData", format, m_Name.c_str(), error);
  return error == static_cast<int32_t>(os::kErrorDiskFull) ? kMetaErrDiskFull : kMetaErrFile;
}

bool CMetaRingBuffer::WriteHeader(int32_t record, int32_t count) {
  uint32_t written = 0;
  if (record == 0) {
    // Works on a copy because the count in memory runs one ahead of the number of records on disk.
    SMetaDataFileHeader header = m_Header;
    header.count = count;
    return m_File.WriteAt(0, &header, sizeof(header), &written);
  }
  // After the first record only its size entry, the count and the times change: the rest of
  // the header on disk is already what memory holds.
  const int32_t countAndTimes[3] = {count, m_Header.firstTime, m_Header.lastTime};
  // For record 3 the size entry lies at 4 + 2 * 3 = 10. The count and both times are adjacent in
  // the header, so one 12-byte write covers them.
  return m_File.WriteAt(offsetof(SMetaDataFileHeader, sizes) + sizeof(uint16_t) * record, &m_Header.sizes[record],
                        sizeof(uint16_t), &written) &&
         m_File.WriteAt(offsetof(SMetaDataFileHeader, count), countAndTimes, sizeof(countAndTimes), &written);
}

int32_t CMetaRingBuffer::AppendData(SMetaSlice& slice, int32_t time) {
  static constexpr const char* kSource = "CMetaRingBuffer::AppendData";
  CMetaFileLogger* log = GetMetaFileLogger();
  // In memory the count is the number of records plus one, so 4097 means a full file. AppendIndex
  // is called again with the file closed so that it raises the file count, or starts a new hour,
  // before the next name is built.
  if (m_File.IsOpen() && m_Header.count - 1 >= kMetaFileMaxRecords) {
    CloseDataFile();
    if (const int32_t result = AppendIndex(time); result != kMetaOk) return result;
  }
  if (!m_File.IsOpen()) {
    if (m_NoStorageDirectory) {
      char path[kSaveMetaTextSize] = {};
      if (m_Store == nullptr || m_Store->GetStorageLocationPath(m_StorageId, path) != SVM_OK) {
        log->Log(CMetaFileLogger::eError, kSource, "[%s] GetStorageLocationPath fail.", m_Name.c_str());
        return kMetaErrItemStore;
      }
      m_StorageDirectory = path;
      if (!m_StorageDirectory.empty() && !IsPathSeparator(m_StorageDirectory.back())) m_StorageDirectory += kSeparator;
      // The path from the store is kept, so it is asked for once and not again until SetRecordInfo
      // gets a null directory.
      m_NoStorageDirectory = false;
    }
    MakeBaseDir((m_StorageDirectory + m_Record.DirectoryName).c_str());
    char number[16];
    std::snprintf(number, sizeof(number), "_%06d", m_Record.DataFileCount - 1);
    const std::string path =
        m_StorageDirectory + m_Record.DirectoryName + m_Record.HourName + number + "." + m_Extension;
    m_File = CreateFileUtf8(path.c_str(), os::kGenericRead | os::kGenericWrite,
                            os::kFileShareRead | os::kFileShareWrite | os::kFileShareDelete,
                            os::ECreationDisposition::CreateAlways);
    if (!m_File.IsOpen()) {
      const int32_t error = static_cast<int32_t>(os::GetLastError());
      log->Log(CMetaFileLogger::eError, kSource, "Fail to create data file %s: %d.", path.c_str(), error);
      // AppendIndex will add 1 again at the next slice, so the same file number is tried again and
      // no gap arises in the numbering.
      --m_Record.DataFileCount;
      return error == static_cast<int32_t>(os::kErrorDiskFull) ? kMetaErrDiskFull : kMetaErrFile;
    }
    m_Header = SMetaDataFileHeader();
    m_Header.magic = kMetaFileMagic;
    // Starts at 1 with no record present: the record number is count - 1, which makes the first
    // one 0.
    m_Header.count = 1;
    m_Header.firstTime = time;
    m_FileEnd = sizeof(SMetaDataFileHeader);
  }

  const int32_t record = m_Header.count - 1;
  const int32_t previousLastTime = m_Header.lastTime;
  // At most 20 + 2048 = 2068, which fits the 16-bit entry.
  m_Header.sizes[record] = static_cast<uint16_t>(kMetaSliceHeaderSize + slice.length);
  m_Header.lastTime = time;
  uint32_t written = 0;
  // The header is written before the record and already counts it. If the record then fails, the
  // header has to be written again with the old count, as done below.
  if (!WriteHeader(record, record + 1)) return WriteFailure("[%s] Fail to write data file header: %d.");

  slice.index = record;
  uint8_t bytes[kMetaSliceHeaderSize + kMetaSliceMaxLength];
  // The order of these five values is the record's header on disk. Header and data are joined in
  // one buffer so that a single write stores both.
  const int32_t fields[5] = {slice.index, slice.pcTime, slice.camTime, static_cast<int32_t>(slice.timeStamp),
                             slice.length};
  std::memcpy(bytes, fields, sizeof(fields));
  if (slice.length != 0) std::memcpy(bytes + kMetaSliceHeaderSize, slice.data, static_cast<size_t>(slice.length));
  const uint32_t size = static_cast<uint32_t>(kMetaSliceHeaderSize + slice.length);
  // The record goes after the last good one; a part a failed write left is cut off again.
  if (!m_File.WriteAt(m_FileEnd, bytes, size, &written)) {
    // Back to the records present: the part written is cut off and the header says so.
    const uint32_t error = os::GetLastError();
    m_File.Truncate(m_FileEnd);
    m_Header.sizes[record] = 0;
    m_Header.lastTime = previousLastTime;
    WriteHeader(record, record);
    // Truncating and rewriting the header may replace the last error, and WriteFailure must report
    // the one from the failed write to tell a full disk apart.
    os::SetLastError(error);
    return WriteFailure(written < kMetaSliceHeaderSize ? "[%s] Fail to write frame header: %d."
                                                       : "[%s] Fail to write frame data: %d.");
  }
  ++m_Header.count;
  m_FileEnd += size;
  return kMetaOk;
}

int32_t CMetaRingBuffer::FlushEndTime(bool force) {
  TCheckedLock guard(m_RingLock);
  return FlushEndTimeLocked(force);
}

int32_t CMetaRingBuffer::FlushEndTimeLocked(bool force) {
  const int32_t end = m_Record.EndTime;
  // With the last flush at 1000 and an interval of 30, an end time of 1029 is skipped and 1030 is
  // sent. The sum is done in 64 bits to avoid overflow.
  if (!force && static_cast<int64_t>(end) < static_cast<int64_t>(m_LastFlushedEndTime) + m_FlushInterval) {
    return kMetaOk;
  }
  // Set before the store is called, so after a failed update the next unforced attempt waits a
  // full interval instead of coming with each slice.
  m_LastFlushedEndTime = end;
  if (end != 0 && (m_Store == nullptr || m_Store->UpdateItem(m_Record, kSaveMetaEndTime) != SVM_OK)) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CMetaRingBuffer::FlushEndTime", "[%s] UpdateRecItem fail.",
                             m_Name.c_str());
    return kMetaErrItemStore;
  }
  return kMetaOk;
}

int32_t CMetaRingBuffer::ParseHeader(const char* header, int32_t length, SMetaSlice& slice) {
  static constexpr const char* kSource = "CMetaRingBuffer::ParseHeader";
  CMetaFileLogger* log = GetMetaFileLogger();
  slice.pcTime = Now();
  const auto* start = reinterpret_cast<const uint8_t*>(header);
  const uint8_t* last = header != nullptr && length > 0 ? start + length - 1 : nullptr;
  // The rest of the header from an offset, as a terminated text: the header need not be.
  auto textFrom = [&](const uint8_t* at, size_t skip) {
    const size_t offset = static_cast<size_t>(at - start) + skip;
    return offset < static_cast<size_t>(length) ? std::string(header + offset, static_cast<size_t>(length) - offset)
                                                : std::string();
  };

  if (const uint8_t* at = FindBytes(last, start, "CamTim:", 7); at == nullptr) {
    log->Log(CMetaFileLogger::eWarning, kSource, "[%s] CamTim not found.", m_Name.c_str());
    slice.camTime = 0;
  } else {
    const char* format = m_DateFormat == 0 ? "%04d-%02d-%02d %*s %02d:%02d:%02d" : "%02d-%02d-%04d %*s %02d:%02d:%02d";
    int32_t n[6] = {};
    // Skips the 7 characters of "CamTim:" and the one after it.
    const size_t offset = static_cast<size_t>(at - start) + 8;
    std::string copy;
    // The text is copied only when the quick reader refuses it. Fields it had already filled do no
    // harm, since sscanf must deliver all six again; the skipped weekday is not counted.
    if (!(offset < static_cast<size_t>(length) &&
          ReadCanonicalCamTime(header + offset, header + length, m_DateFormat == 0, n)) &&
        std::sscanf((copy = textFrom(at, 8)).c_str(), format, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]) < 6) {
      log->Log(CMetaFileLogger::eWarning, kSource, "[%s] Illegal time string: %s.", m_Name.c_str(), copy.c_str());
      slice.camTime = 0;
    } else {
      os::SSystemTime local;
      local.Year = m_DateFormat == 0 ? n[0] : n[2];
      // For a text beginning "05-06-", format 1 reads month 5 and day 6, and other nonzero formats
      // read day 5 and month 6.
      local.Month = m_DateFormat == 0 ? n[1] : m_DateFormat == 1 ? n[0] : n[1];
      local.Day = m_DateFormat == 0 ? n[2] : m_DateFormat == 1 ? n[1] : n[0];
      local.Hour = n[3];
      local.Minute = n[4];
      local.Second = n[5];
      const int32_t fields[6] = {local.Year, local.Month, local.Day, local.Hour, local.Minute, local.Second};
      if (!m_LastCamKnown || std::memcmp(fields, m_LastCamFields, sizeof(fields)) != 0) {
        int64_t seconds = 0;
        // This return leaves timeStamp unread. The remembered fields change only after a
        // conversion succeeds, so a bad time is not taken for a known one later.
        if (!os::LocalToUnixTime(local, &seconds) || seconds < INT32_MIN || seconds > INT32_MAX) return kMetaErrTime;
        std::memcpy(m_LastCamFields, fields, sizeof(fields));
        m_LastCamTime = static_cast<int32_t>(seconds);
        m_LastCamKnown = true;
      }
      slice.camTime = m_LastCamTime;
    }
  }

  if (const uint8_t* at = FindBytes(last, start, "TimStamp:", 9); at == nullptr) {
    log->Log(CMetaFileLogger::eWarning, kSource, "[%s] TimStamp not found.", m_Name.c_str());
    slice.timeStamp = 0;
  } else {
    // Cameras send "TimStamp: " and up to 18 digits; sscanf reads anything else.
    const uint8_t* const end = start + length;
    const bool spaced = end - at >= 10 && at[9] == ' ';
    const uint8_t* const digits = at + (spaced ? 10 : 9);
    const uint8_t* stop = digits;
    while (stop < end && stop - digits < 18 && IsDigit(static_cast<char>(*stop))) ++stop;
    // A 19th digit, a missing space or no digit at all makes the text go to sscanf instead.
    const bool canonical = spaced && stop > digits && (stop == end || !IsDigit(static_cast<char>(*stop)));
    unsigned long value = 0;
    if (canonical) {
      for (const uint8_t* digit = digits; digit < stop; ++digit) value = value * 10 + (*digit - '0');
      // Only the low 32 bits are kept: 4294967301 becomes 5. Unsigned arithmetic wraps, so the
      // result is the same where unsigned long has 32 bits.
      slice.timeStamp = static_cast<uint32_t>(value);
    } else if (std::sscanf(textFrom(at, 0).c_str(), "TimStamp: %lu", &value) != 1) {
      log->Log(CMetaFileLogger::eWarning, kSource, "[%s] Illegal TimStamp value.", m_Name.c_str());
      slice.timeStamp = 0;
    } else {
      slice.timeStamp = static_cast<uint32_t>(value);
    }
  }
  return kMetaOk;
}

void CMetaRingBuffer::ClearSlices() {
  TCheckedLock guard(m_RingLock);
  // Index and list must be reset together: Add takes a free slot by the index and otherwise
  // expects an entry at the front. The slots stay allocated, and the recording state and the open
  // file are not touched.
  m_WriteIndex = 0;
  m_Slices.clear();
}

// Called whether or not a file is open. The header in memory stays as it was; AppendData starts a
// fresh one with the next file.
void CMetaRingBuffer::CloseDataFile() { m_File.Close(); }
