/*
 * Replays recorded slices by walking three levels: the items of a list, the data files of an item
 * and the records of a file. Play starts BufferPlayThread, which finds its start with
 * GetPlayMetaSlice, reads through GetCurrentMeta and GetNextMeta, waits by the time stamps and
 * hands the slice to Deliver. m_List, m_Item, m_File and m_Pos together are the read position and
 * belong to the recursive file lock. Where both locks are needed, the file lock is taken before
 * the mode lock. Initialize has to come before Play, which needs the item store.
 */
#include "core/metadata/library/MetaPlayer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/metadata/analytics/HkqMetaBinary.h"
#include "core/metadata/library/FileUtf8.h"
#include "core/metadata/library/MetaBuffer.h"
#include "core/metadata/library/MetaFileLogger.h"
#include "core/metadata/library/MetaResults.h"
#include "core/runtime/FileRoutines.h"
#include "platform/os/Error.h"

namespace {

constexpr int32_t kErrBadSlice = -1030;
constexpr uint64_t kHeaderSize = sizeof(SMetaDataFileHeader);

// An item's directory ("name_ext/") and hour name must stay one folder and one file name.
bool IsSafeItem(const SSaveMetaItem& item) {
  // The one trailing separator of "name_ext/" is dropped before the test, so "cam_x/" passes,
  // while "a/b/" leaves "a/b" and is refused. Two dots in a row are refused anywhere in either
  // name.
  std::string directory = item.DirectoryName;
  if (!directory.empty() && IsPathSeparator(directory.back())) directory.pop_back();
  const std::string hour = item.HourName;
  for (const std::string* text : {static_cast<const std::string*>(&directory), &hour}) {
    if (text->find_first_of("/\\") != std::string::npos || text->find("..") != std::string::npos) return false;
  }
  return true;
}

}  // namespace

CMetaPlayer::CMetaPlayer() : m_Header(std::make_unique<SMetaDataFileHeader>()) {}

// Stop joins the replay thread before the members it uses go away. A derived class that overrides
// WaitForWake has to call Stop in its own destructor, since its part is already gone here.
CMetaPlayer::~CMetaPlayer() {
  Stop();
  Close();
}

// The pointers are kept, not the values: Deliver writes through them from the replay thread, so
// the targets must outlive the replay. A null divisor turns off learning the scale.
void CMetaPlayer::SetScaleTargets(int16_t* divisor, int32_t* width, int32_t* height) {
  m_Divisor = divisor;
  m_Width = width;
  m_Height = height;
}

// Call it while no replay runs, because the strings the thread reads are replaced without a lock.
// When the ring fails to initialise, the callback and the store keep their former values.
int32_t CMetaPlayer::Initialize(const char* storageDirectory, const char* name, int32_t slotCount, int32_t timeSource,
                                const char* extension, MetaDataCallback callback, int32_t index, void* context,
                                CSaveMeta* store, int32_t deviceId, int32_t storageId) {
  // A null directory is remembered apart from an empty one: NextItem gives up on null when the
  // item has no path of its own, but accepts an empty string as a relative path.
  m_NoStorageDirectory = storageDirectory == nullptr;
  m_StorageDirectory = storageDirectory != nullptr ? storageDirectory : "";
  if (!m_StorageDirectory.empty() && !IsPathSeparator(m_StorageDirectory.back())) m_StorageDirectory += '/';
  m_Name = std::string(name != nullptr ? name : "").substr(0, 512);
  m_Extension = std::string(extension != nullptr ? extension : "").substr(0, 16);
  m_TimeSource = timeSource;
  {
    TCheckedLock guard(m_FileLock);
    CloseFileLocked();
  }
  if (const int32_t result =
          m_Ring.Init(slotCount, storageDirectory, name, timeSource, extension, store, deviceId, storageId);
      result != kMetaOk) {
    return result;
  }
  if (!m_Reader) {
    m_Reader.reset(new (std::nothrow) CHkqMetaBinary());
    if (!m_Reader) return kMetaErrMemory;
    m_Reader->Allocate(CHkqMetaBinary::kTimeBlock | CHkqMetaBinary::kCameraBlock, 1000);
  }
  m_Callback = callback;
  m_Index = index;
  m_Context = context;
  m_Store = store;
  m_DeviceId = deviceId;
  m_StorageId = storageId;
  return kMetaOk;
}

int32_t CMetaPlayer::GetPlayMode() {
  TCheckedLock guard(m_ModeLock);
  return m_Mode;
}

void CMetaPlayer::SetPlayMode(int32_t mode) {
  TCheckedLock guard(m_ModeLock);
  m_Mode = mode;
}

int32_t CMetaPlayer::Play(int32_t startTime, int32_t mode) {
  // Ends an earlier replay and closes its file. The new thread would otherwise start from the file
  // still open instead of searching for startTime.
  Stop();
  if (mode != eForward && mode != eReverse) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CMetaPlayer::Play", "[%s] Illegal PlayMode: %d.", m_Name.c_str(),
                             mode);
    return kMetaErrParameter;
  }
  if (m_Store == nullptr) return kMetaErrItemStore;
  // Mode, start time and state are set before the thread starts, since it reads the direction and
  // the time at once and leaves eStarting by compare-and-exchange.
  SetPlayMode(mode);
  m_StartTime = startTime;
  m_State = eStarting;
  m_FoundFirst = false;
  if (!m_Thread.Start([this] { return BufferPlayThread(); })) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CMetaPlayer::Play", "[%s] Fail _beginthreadex: %d.",
                             m_Name.c_str(), static_cast<int32_t>(os::GetLastError()));
    m_State = eStopped;
    return kMetaErrFile;
  }
  // The thread sets m_Started both when it has found a slice and when it has not; m_FoundFirst
  // tells the two apart. Waiting for the thread as well ends the wait if it returns.
  os::CWaitable* objects[] = {&m_Started, &m_Thread};
  if (os::WaitForMultipleObjects(objects, os::EWaitMode::Any, os::kInfinite) == os::kWaitFailed) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CMetaPlayer::Play", "[%s] Fail WaitForSingleObject: %d.",
                             m_Name.c_str(), static_cast<int32_t>(os::GetLastError()));
  }
  // The thread may have played a short record to its end already.
  if (m_FoundFirst) return kMetaOk;
  m_Thread.Join(os::kInfinite);
  m_Thread.Close();
  return kMetaErrFile;
}

// The state changes first, then both waits of the thread are released: Pause(false) for
// WaitWhilePaused, Wake for the pacing wait. In the opposite order the thread could wake, still
// see ePlaying and wait again. The callback must not call this, as it runs on the thread that is
// joined here.
int32_t CMetaPlayer::Stop() {
  int32_t playing = ePlaying;
  m_State.compare_exchange_strong(playing, eStopRequested);
  Pause(false);
  Wake();
  if (m_Thread.IsValid()) {
    m_Thread.Join(os::kInfinite);
    m_Thread.Close();
  }
  // Cleared after the join, so the thread can't add another slice to the emptied ring.
  m_Ring.ClearSlices();
  Close();
  return kMetaOk;
}

int32_t CMetaPlayer::Pause(bool pause) {
  TCheckedLock guard(m_ModeLock);
  if (pause) {
    // A second Pause(true) changes nothing, so m_SavedMode keeps the direction and is not
    // overwritten by ePaused.
    if (m_Mode == eForward || m_Mode == eReverse) {
      m_SavedMode = m_Mode;
      m_Mode = ePaused;
      m_Resume.Reset();
    }
  } else {
    if (m_Mode == ePaused) m_Mode = m_SavedMode;
    // m_Resume is a manual event and stays set until the next pause, so WaitWhilePaused returns at
    // once while the replay runs.
    m_Resume.Set();
  }
  return kMetaOk;
}

int32_t CMetaPlayer::Synchronize(int32_t time) {
  // The new time is stored before the wake, so the woken thread compares against it. A time of 0
  // means no synchronisation.
  m_SyncTime = time;
  Wake();
  return kMetaOk;
}

void CMetaPlayer::CloseFileLocked() {
  if (m_File != nullptr) std::fclose(m_File);
  m_File = nullptr;
  m_FileOffset = kOffsetUnknown;
}

bool CMetaPlayer::ReadFileAt(uint64_t pos, void* buffer, size_t size) {
  // Stepping forward reads on where the last read ended: a seek there would cost a system
  // call and drop the stream's buffer for every header and body.
  if (pos != m_FileOffset && fseeko(m_File, static_cast<off_t>(pos), SEEK_SET) != 0) {
    m_FileOffset = kOffsetUnknown;
    return false;
  }
  const bool read = std::fread(buffer, 1, size, m_File) == size;
  // Reading 20 bytes at 1000 leaves the offset at 1020, where the body follows without a seek.
  // After a short read the offset is unknown, which forces the next read to seek.
  m_FileOffset = read ? pos + size : kOffsetUnknown;
  return read;
}

int32_t CMetaPlayer::Close() {
  TCheckedLock guard(m_FileLock);
  CloseFileLocked();
  CSaveMeta::ReleaseRecItemList(m_List);
  m_List = nullptr;
  return kMetaOk;
}

// 0 means the event was signalled. A timeout gives false, which the replay loop takes as the
// moment to deliver.
bool CMetaPlayer::WaitForWake(uint32_t timeoutMs) { return os::WaitForSingleObject(m_Wake, timeoutMs) == 0; }

void CMetaPlayer::WaitWhilePaused() { os::WaitForSingleObject(m_Resume, os::kInfinite); }

// Items come off the front of the work in list order and are gone from the list afterwards. An
// item whose names IsSafeItem refuses is logged and skipped, whereas a missing directory ends the
// search.
bool CMetaPlayer::NextItem() {
  for (;;) {
    if (!CSaveMeta::PopRecItem(m_List, &m_Item)) return false;
    if (!IsSafeItem(m_Item)) {
      GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CMetaPlayer::GetNextMeta", "[%s] Data file is not open.",
                               m_Name.c_str());
      continue;
    }
    // A storage path recorded with the item goes before the directory given to Initialize.
    m_ItemDirectory = m_Item.StoragePath[0] != 0 ? m_Item.StoragePath : m_StorageDirectory;
    if (m_ItemDirectory.empty() && m_NoStorageDirectory) {
      GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CMetaPlayer::GetPlayMetaSlice",
                               "[%s] GetStorageLocationPath fail.", m_Name.c_str());
      return false;
    }
    if (!m_ItemDirectory.empty() && !IsPathSeparator(m_ItemDirectory.back())) m_ItemDirectory += '/';
    return true;
  }
}

int32_t CMetaPlayer::OpenDataFile(int32_t number) {
  CloseFileLocked();
  if (number < 0 || number >= m_Item.DataFileCount) return kMetaErrFile;
  char suffix[32];
  // File 3 of an hour gets the suffix "_000003.", followed by the extension.
  std::snprintf(suffix, sizeof(suffix), "_%06d.", number);
  const std::string path = m_ItemDirectory + m_Item.DirectoryName + m_Item.HourName + suffix + m_Extension;
  m_File = OpenFileUtf8(path.c_str(), "rb");
  if (m_File == nullptr) return kMetaErrFile;
  SMetaDataFileHeader& header = *m_Header;
  off_t size = 0;
  if (fseeko(m_File, 0, SEEK_END) == 0) size = ftello(m_File);
  // Measuring the size left the stream at the end, so the header read below has to seek back to 0.
  m_FileOffset = kOffsetUnknown;
  m_FileSize = size > 0 ? static_cast<uint64_t>(size) : 0;
  // A header whose count or sizes point outside the file is no data file to read.
  bool good = ReadFileAt(0, &header, sizeof(header)) && header.count >= 0 && header.count <= kMetaFileMaxRecords;
  uint64_t total = kHeaderSize;
  // A record takes its 20-byte header at least; a smaller size would step backwards nowhere.
  for (int32_t i = 0; good && i < header.count; ++i) {
    good = header.sizes[i] >= kMetaSliceHeaderSize;
    total += header.sizes[i];
  }
  // Header plus the sum of the sizes must fit into the file. GetNextMeta relies on this when it
  // steps backwards or jumps to the last record by these sizes.
  if (!good || total > m_FileSize) {
    CloseFileLocked();
    return kErrBadSlice;
  }
  m_FileNumber = number;
  m_FirstTime = header.firstTime;
  m_LastTime = header.lastTime;
  m_Pos = kHeaderSize;
  return kMetaOk;
}

// A record starts with five 32-bit fields, 20 bytes in all, followed by its data. headerRead lets
// the caller tell the end of a file from a damaged record. On success slice->data points into
// m_Data, which the next read overwrites, or is null for a length of 0.
int32_t CMetaPlayer::ReadSliceAt(uint64_t pos, SMetaSlice* slice, bool* headerRead) {
  int32_t fields[5] = {};
  *headerRead = m_File != nullptr && ReadFileAt(pos, fields, sizeof(fields));
  if (!*headerRead) return kMetaErrNotFound;
  SMetaSlice read;
  read.index = fields[0];
  read.pcTime = fields[1];
  read.camTime = fields[2];
  read.timeStamp = static_cast<uint32_t>(fields[3]);
  read.length = fields[4];
  // The writer's slots hold 2048 bytes.
  if (read.length < 0 || read.length > kMetaSliceMaxLength) {
    slice->data = nullptr;
    return kErrBadSlice;
  }
  if (read.length > 0 && !ReadFileAt(pos + kMetaSliceHeaderSize, m_Data, static_cast<size_t>(read.length))) {
    slice->data = nullptr;
    return kErrBadSlice;
  }
  read.data = read.length > 0 ? m_Data : nullptr;
  *slice = read;
  return kMetaOk;
}

// On success the file stays open, m_Pos stands on the slice found, and m_List keeps the items
// still to come. On failure the list is released.
int32_t CMetaPlayer::GetPlayMetaSlice(int32_t t, int32_t mode, bool force) {
  static constexpr const char* kSource = "CMetaPlayer::GetPlayMetaSlice";
  if (mode != eForward && mode != eReverse) return kMetaErrState;
  TCheckedLock guard(m_FileLock);
  CSaveMeta::ReleaseRecItemList(m_List);
  m_List = nullptr;
  if (m_Store == nullptr) return kMetaErrItemStore;
  const int32_t found = m_Store->GetRecItemList(m_DeviceId, m_StorageId, nullptr, t, -1, mode == eForward, &m_List);
  if (found != SVM_OK) {
    m_List = nullptr;
    if (found == SVM_ERR_NOT_FOUND) {
      GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] GetRecItemList fail.", m_Name.c_str());
      return kMetaErrNotFound;
    }
    return kMetaErrItemStore;
  }
  auto fail = [&](int32_t result) {
    CSaveMeta::ReleaseRecItemList(m_List);
    m_List = nullptr;
    return result;
  };
  if (m_List == nullptr || m_List->empty()) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] GetNext fail.", m_Name.c_str());
    return fail(kMetaErrItemStore);
  }
  if (!NextItem()) return fail(kMetaErrNotFound);  // no item to read
  // Without force, t has to lie within reach of the first item: forward, t = 100 fails for an item
  // that starts at 120. With force the replay begins at 120.
  if (!force && ((mode == eForward && t < m_Item.StartTime) || (mode == eReverse && t > m_Item.EndTime))) {
    return fail(kMetaErrNotFound);
  }
  CloseFileLocked();
  bool unreadable = false;
  do {
    for (int32_t number = 0; number < m_Item.DataFileCount; ++number) {
      if (const int32_t opened = OpenDataFile(number); opened != kMetaOk) {
        // A file that can't be used is skipped, but a damaged header is remembered, so that the
        // final result is kErrBadSlice instead of "not found" when no other file serves.
        unreadable |= opened == kErrBadSlice;
        continue;
      }
      // A file that ends before t is passed over without reading its records. The walk below runs
      // from the first record on in both directions.
      if (t <= m_LastTime) {
        // The first slice at or after t.
        for (uint64_t pos = kHeaderSize;;) {
          int32_t fields[5] = {};
          if (!ReadFileAt(pos, fields, sizeof(fields))) break;
          if (fields[1] >= t) {
            m_Pos = pos;
            SetPlayMode(mode);
            return kMetaOk;
          }
          if (fields[4] < 0 || fields[4] > kMetaSliceMaxLength) break;
          // Moves on by header and data: a slice of 100 bytes advances pos by 120.
          pos += kMetaSliceHeaderSize + static_cast<uint64_t>(fields[4]);
        }
      }
      CloseFileLocked();
    }
  } while (NextItem());
  return fail(unreadable ? kErrBadSlice : kMetaErrNotFound);
}

// Reads at m_Pos without moving it. GetNextMeta and MoveToSetTime call this while they hold the
// file lock, which is why that lock is recursive.
int32_t CMetaPlayer::GetCurrentMeta(SMetaSlice* slice) {
  static constexpr const char* kSource = "CMetaPlayer::GetCurrentMeta";
  TCheckedLock guard(m_FileLock);
  if (m_File == nullptr) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] Data file is not open.", m_Name.c_str());
    return kMetaErrNoOpenFile;
  }
  bool headerRead = false;
  const int32_t result = ReadSliceAt(m_Pos, slice, &headerRead);
  if (!headerRead) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] Could not read any data.", m_Name.c_str());
    return kMetaErrNotFound;
  }
  if (result != kMetaOk) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] Could not read the size of data.", m_Name.c_str());
  }
  return result;
}

int32_t CMetaPlayer::EndOfRecord() {
  {
    TCheckedLock guard(m_ModeLock);
    // The direction is kept so that MoveToSetTime can play again the same way. A paused player has
    // saved it already.
    if (m_Mode == eForward || m_Mode == eReverse) m_SavedMode = m_Mode;
    m_Mode = eEnd;
  }
  CSaveMeta::ReleaseRecItemList(m_List);
  m_List = nullptr;
  GetMetaFileLogger()->Log(CMetaFileLogger::eInfo, "CMetaPlayer::GetNextMeta", "[%s] Record end point.",
                           m_Name.c_str());
  return kEndOfRecord;
}

// current has to be the slice at m_Pos, because its length (forward) or its index (reverse) gives
// the distance to the neighbour.
int32_t CMetaPlayer::GetNextMeta(SMetaSlice current, SMetaSlice* next) {
  static constexpr const char* kSource = "CMetaPlayer::GetNextMeta";
  TCheckedLock guard(m_FileLock);
  if (m_File == nullptr) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] Data file is not open.", m_Name.c_str());
    return kMetaErrNoOpenFile;
  }
  const int32_t mode = GetPlayMode();
  bool headerRead = false;
  if (mode == eForward) {
    // With m_Pos at 5000 and 100 bytes of data the next header is at 5000 + 20 + 100 = 5120.
    const uint64_t pos = m_Pos + kMetaSliceHeaderSize + static_cast<uint64_t>(std::max(current.length, 0));
    const int32_t result = ReadSliceAt(pos, next, &headerRead);
    if (headerRead) {
      // The position moves once a header was there, even if its data is bad; the error is still
      // returned.
      m_Pos = pos;
      return result;
    }
    // The end of the file: the next file of the item, else the next item.
    for (int32_t number = m_FileNumber + 1;; ++number) {
      if (number >= m_Item.DataFileCount) {
        if (!NextItem()) {
          CloseFileLocked();
          return EndOfRecord();
        }
        // A new item starts at its file 0. Files that don't open are logged and passed over, while
        // a damaged header ends the call with kErrBadSlice.
        number = 0;
      }
      if (const int32_t opened = OpenDataFile(number); opened == kMetaOk) {
        break;
      } else if (opened == kErrBadSlice) {
        return kErrBadSlice;
      }
      GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] Data file is not open.", m_Name.c_str());
    }
    return GetCurrentMeta(next);
  }
  if (mode == eReverse) {
    const SMetaDataFileHeader& header = *m_Header;
    // The index counts from 0 within the file: for index 3 the record before has size sizes[2].
    // Index 0 is the first record, so the step goes to another file. The comparison with m_Pos
    // keeps the position from falling before the first record.
    if (current.index > 0 && current.index <= header.count && header.sizes[current.index - 1] <= m_Pos - kHeaderSize) {
      const uint64_t pos = m_Pos - header.sizes[current.index - 1];
      const int32_t result = ReadSliceAt(pos, next, &headerRead);
      if (headerRead) {
        m_Pos = pos;
        return result;
      }
    }
    int32_t number = m_FileNumber - 1;
    if (number < 0) {
      if (!NextItem()) {
        CloseFileLocked();
        return EndOfRecord();
      }
      // Going backwards, an item is entered at its last file. For an item without files this gives
      // -1, which OpenDataFile refuses.
      number = m_Item.DataFileCount - 1;
    }
    if (const int32_t opened = OpenDataFile(number); opened == kErrBadSlice) {
      return kErrBadSlice;
    } else if (opened != kMetaOk || m_Header->count < 1) {
      CloseFileLocked();
      GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] Data file is not open.", m_Name.c_str());
      return kMetaErrFile;
    }
    // The last record, by the sizes of those before it (checked against the file's length).
    m_Pos = kHeaderSize;
    // Sizes of 120, 80 and 50 put m_Pos 200 bytes behind the header, at the start of the third
    // record.
    for (int32_t i = 0; i + 1 < m_Header->count; ++i) m_Pos += m_Header->sizes[i];
    return GetCurrentMeta(next);
  }
  // In any other mode, such as paused, nothing is read and next stays as it was.
  return kMetaOk;
}

// Tries the open file first, then searches through the item store; at the end of the record it
// starts a new replay instead. A running replay is paused meanwhile, and resume lets it go on from
// the new position.
int32_t CMetaPlayer::MoveToSetTime(int32_t t) {
  static constexpr const char* kSource = "CMetaPlayer::MoveToSetTime";
  TCheckedLock guard(m_FileLock);
  const int32_t mode = GetPlayMode();
  if (m_File == nullptr && mode != eNone) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] Data file is not open.", m_Name.c_str());
    return kMetaErrNoOpenFile;
  }
  if (mode == eForward || mode == eReverse) Pause(true);
  const bool paused = GetPlayMode() == ePaused;
  auto resume = [&] {
    if (paused) {
      // Slices from before the move are dropped from the ring before the replay goes on.
      m_Ring.ClearSlices();
      Pause(false);
    }
  };
  if (m_File != nullptr && t >= m_FirstTime && t <= m_LastTime) {
    for (uint64_t pos = kHeaderSize;;) {
      int32_t fields[5] = {};
      if (!ReadFileAt(pos, fields, sizeof(fields))) break;
      if (fields[1] >= t) {
        m_Pos = pos;
        // Errors are negative and kMetaOk is 1. A slice that can't be read leaves the loop, and
        // the search through the store follows.
        if (GetCurrentMeta(&m_Current) < 0) break;
        resume();
        return kMetaOk;
      }
      if (fields[4] < 0 || fields[4] > kMetaSliceMaxLength) break;
      pos += kMetaSliceHeaderSize + static_cast<uint64_t>(fields[4]);
    }
  }
  int32_t result = kMetaOk;
  const int32_t now = GetPlayMode();
  if (now == ePaused || now == eNone) {
    CloseFileLocked();
    int32_t direction = eForward;
    {
      TCheckedLock modeGuard(m_ModeLock);
      if (m_SavedMode == eReverse) direction = eReverse;
    }
    // A player that never played steps forward from t, as Play starts.
    result = GetPlayMetaSlice(t, direction, now == eNone);
    // GetPlayMetaSlice has set the mode to the direction on success. The pause is put back until
    // resume, so m_Current is read first.
    if (paused) SetPlayMode(ePaused);
  } else {
    // At the end of the record: play again from t in the direction that ended.
    Pause(false);
    // Play joins the old replay thread, which needs the file lock to finish; holding it here would
    // block both.
    guard.unlock();
    int32_t direction = eForward;
    {
      TCheckedLock modeGuard(m_ModeLock);
      if (m_SavedMode == eReverse) direction = eReverse;
    }
    if (Play(t, direction) == kMetaOk) return kMetaOk;
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] Not found data.", m_Name.c_str());
    return kMetaErrNotFound;
  }
  if (result != kMetaOk) {
    resume();
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, kSource, "[%s] Not found data.", m_Name.c_str());
    return result == kMetaErrItemStore ? result : kMetaErrNotFound;
  }
  // The replay thread steps on from m_Current, so it has to match the new m_Pos.
  if (m_File != nullptr) GetCurrentMeta(&m_Current);
  resume();
  return kMetaOk;
}

// Runs on the replay thread. info is a local and its data points into the read buffer, so a
// callback that needs them later has to copy them.
void CMetaPlayer::Deliver(const SMetaSlice& slice) {
  m_Ring.Add(slice, slice.data, slice.length, true);
  if (m_Callback == nullptr) return;
  SMetaSliceInfo info;
  info.camTime = slice.camTime;
  info.timeStamp = slice.timeStamp;
  info.pcTime = slice.pcTime;
  info.length = slice.length;
  info.data = slice.length > 0 ? reinterpret_cast<const char*>(slice.data) : nullptr;
  int32_t changed = 0;
  // The scale is looked for until it is learnt once. The callback gets changed = 1 just for the
  // slice that altered the divisor: from 1 to 10 gives 1, from 10 to 10 gives 0.
  if (slice.length > 0 && !m_ScaleKnown && m_Divisor != nullptr && m_Reader) {
    const int16_t before = *m_Divisor;
    if (LearnMetaScale(*m_Reader, slice.data, slice.length, m_Divisor, m_Width, m_Height)) {
      m_ScaleKnown = true;
      changed = *m_Divisor != before ? 1 : 0;
    }
  }
  m_Callback(m_Index, m_Context, &info, kMetaOk, nullptr, nullptr, changed);
}

// Each round reads one slice, waits until it is due and delivers it. The waits follow the time
// stamps, while the comparison with the synchronisation time uses camTime or pcTime, as
// m_TimeSource selects.
uint32_t CMetaPlayer::BufferPlayThread() {
  static constexpr const char* kSource = "BufferPlayThread";
  const bool camTime = m_TimeSource != 0;
  auto chosen = [&](const SMetaSlice& slice) { return camTime ? slice.camTime : slice.pcTime; };
  m_Ring.ClearSlices();
  bool opened = false;
  {
    TCheckedLock guard(m_FileLock);
    opened = m_File != nullptr || GetPlayMetaSlice(m_StartTime, GetPlayMode(), true) == kMetaOk;
  }
  if (!opened) {
    int32_t starting = eStarting;
    if (m_State.compare_exchange_strong(starting, eStopped)) m_Started.Set();
    SetPlayMode(eNone);
    return 0;
  }
  m_SyncTime = 0;
  // Has to be set before m_Started, because Play reads it as soon as it wakes.
  m_FoundFirst = true;
  int32_t starting = eStarting;
  if (m_State.compare_exchange_strong(starting, ePlaying)) m_Started.Set();
  bool first = true;
  while (m_State == ePlaying) {
    WaitWhilePaused();
    // Stop also releases the pause, so the state is checked again before anything is read.
    if (m_State != ePlaying) break;
    uint32_t wait = 0;
    int32_t read = kMetaOk;
    if (first) {
      read = GetCurrentMeta(&m_Next);
      m_Current = m_Next;
      // pcTime counts seconds: a start at 100 and a first slice at 103 give 3000 ms. The 64-bit
      // subtraction can't overflow.
      wait = static_cast<uint32_t>(std::abs(static_cast<int64_t>(m_Next.pcTime) - m_StartTime) * 1000);
      first = false;
    } else {
      read = GetNextMeta(m_Current, &m_Next);
      const int64_t difference = static_cast<int64_t>(m_Next.timeStamp) - static_cast<int64_t>(m_Current.timeStamp);
      // Time stamps count milliseconds and fall in reverse, hence the absolute value: from 5000 to
      // 4960 is a wait of 40.
      wait = static_cast<uint32_t>(std::abs(difference));
    }
    if (read != kMetaOk) break;
    // Slices with equal stamps still go through a wait of 1 ms, where a wake can reach the thread.
    if (wait == 0) wait = 1;
    bool end = false;
    // Goes round again after each wake, since the synchronisation time, the mode or the state may
    // have changed. A timeout or now leaves the loop to deliver; end leaves it without delivering.
    for (;;) {
      const int32_t cur = chosen(m_Current);
      const int32_t next = chosen(m_Next);
      const int32_t sync = m_SyncTime;
      GetMetaFileLogger()->Log(CMetaFileLogger::eDebug, kSource, "[%s] Current[%ld] Next[%ld] SyncTime[%ld]",
                               m_Name.c_str(), static_cast<long>(cur), static_cast<long>(next),
                               static_cast<long>(sync));
      const int32_t mode = GetPlayMode();
      uint32_t thisWait = wait;
      bool now = false;
      if (mode == eForward) {
        // With cur = 10 and next = 12, a sync of 11 keeps the normal pace. A sync of 8 holds the
        // slice for up to 2000 ms, and a sync of 12 or more delivers it at once.
        if (sync == 0 || (cur == sync && sync == next) || (cur <= sync && sync < next)) {
        } else if (sync < cur) {
          thisWait = static_cast<uint32_t>((static_cast<int64_t>(cur) - sync) * 1000);
          // The hold has used up the time between the slices, so a later round at normal pace
          // waits 1 ms.
          wait = 1;
        } else {
          now = true;
        }
      } else if (mode == eReverse) {
        // The mirror of the forward case: with cur = 12 and next = 10, a sync of 11 keeps the
        // pace, 14 holds for up to 2000 ms, and 10 or less delivers at once.
        if (sync == 0 || (cur == sync && sync == next) || (next < sync && sync <= cur)) {
        } else if (sync > cur) {
          thisWait = static_cast<uint32_t>((static_cast<int64_t>(sync) - cur) * 1000);
          wait = 1;
        } else {
          now = true;
        }
      } else if (mode != ePaused) {
        // The mode has become eNone or eEnd, so the replay is over and the slice just read is not
        // delivered.
        end = true;
        break;
      }
      if (now || !WaitForWake(thisWait)) break;
      if (m_State != ePlaying) {
        end = true;
        break;
      }
    }
    if (end) break;
    Deliver(m_Next);
    // Becomes the base for the next step and the next wait, so it must follow the delivery.
    m_Current = m_Next;
  }
  {
    TCheckedLock guard(m_FileLock);
    // The file is closed before the state turns to eStopped; the item list stays until Stop or
    // Close releases it.
    CloseFileLocked();
  }
  m_State = eStopped;
  SetPlayMode(eNone);
  return 0;
}
