#pragma once
// The table behind the movie-file and the audio-file interface: 256 slots, each holding the
// file device (file camera or file microphone) of one open recording, its number the id's
// MovieFileId or AudioFileId; and the calls both interfaces make on a slot. Only the two
// tables' own sources include it.
//
// Locks: every call on one slot holds the table's read lock for its whole run, taken on the
// id's file number alone (an id that also carries a local id or the other kind of file id
// still locks this table); loads, unloads and the last StopMonitoring take the write lock.
// No thread ever waits for the write lock while it holds the read lock, so failed loads on
// several threads at once cannot wait for each other.

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <cstdint>

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreFileTable.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/device/ports/FilePort.h"
#include "core/recordings/RecordingTimeRange.h"
#include "core/recordings/TimeRangeSignal.h"
#include "core/runtime/CheckedMutex.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/ObvCoreTime.h"
#include "core/runtime/ReadWriteLock.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TimeInterval.h"

// What tells the two tables apart in their traces and ids.
struct SObvCoreFileSlotsKind {
  const char* Area;        // "Playback Movie"
  const char* TableClass;  // "CObvCoreMovieFile"
  const char* IdName;      // "MovieFileID"
  const char* IndexName;   // "Movie File"
  const char* Word;        // "movie"
  int32_t SObvCoreExtendedId::*FileId;
  // Failed lookups as a debug line with the code (movie files) or as a report (audio).
  bool DebugLookupErrors;
  // GetCueStatus traces the status it found.
  bool TraceCueStatus;
};

// A file's time range read from its header and index, without a device: OBV_OK (zero times
// when it tells none), 401 when there is no such file, as its load would fail.
inline int32_t ReadFileTimeRange(const char* fileName, const SRecordingMedia& media, SObvCoreTime& start,
                                 SObvCoreTime& end) {
  CDateTime first;
  CDateTime last;
  if (ReadRecordingTimeRange(fileName, media, &first, &last) == ERecordingTimeRange::Missing) {
    start = end = SObvCoreTime();
    return OBV_ERR_PLAY_FILE_FAILED;
  }
  CObvCoreUtility::TimeToApiTime(first, start);
  CObvCoreUtility::TimeToApiTime(last, end);
  return OBV_OK;
}

// TDevice: the file device kind every slot holds; TLocalDevice: the one a file load makes.
template <class TDevice, class TLocalDevice>
class TObvCoreFileSlots : public IObvCoreFileTable {
 public:
  static constexpr int32_t kSlotCount = 256;

  explicit TObvCoreFileSlots(const SObvCoreFileSlotsKind& kind) : m_Kind(kind) {
    // The log router outlives the table, which logs while it unloads at exit.
    CLogRouter::GetInstance();
  }
  TObvCoreFileSlots(const TObvCoreFileSlots&) = delete;
  TObvCoreFileSlots& operator=(const TObvCoreFileSlots&) = delete;
  virtual ~TObvCoreFileSlots() = default;

  CDevice* FindDevice(int32_t fileId) override { return InRange(fileId) ? m_Slots[fileId - 1] : nullptr; }
  void LockForRead(int32_t fileId) override {
    if (InRange(fileId)) m_Lock.LockRead();
  }
  void UnlockForRead(int32_t fileId) override {
    if (InRange(fileId)) m_Lock.UnlockRead();
  }

  // Calls f on the id's device under the read lock; the lookup's code when there is none.
  template <class F>
  int32_t Use(const SObvCoreExtendedId& id, bool ready, F&& f) {
    const int32_t fileId = id.*m_Kind.FileId;
    SReadGuard guard(*this, fileId);
    TDevice* device = nullptr;
    const int32_t code = Find(id, ready, device);
    return code == OBV_OK ? f(*device) : code;
  }

  int32_t Load(SObvCoreExtendedId& id, const char* fileName, const char* displayName, const SObvCoreTime& start,
               const SObvCoreTime& end, const SObvCoreTime& desired, int32_t numberOfFiles, bool singleFile) {
    CObvCoreApiTrace::PrintMessage(
        "%s : Load file(FileName=%s, DisplayName=%s, StartTime=%s, EndTime=%s, DesiredTime=%s, NumberOfFiles=%d)",
        m_Kind.Area, Text(fileName), Text(displayName), CObvCoreApiTrace::FormatDateTime(start).c_str(),
        CObvCoreApiTrace::FormatDateTime(end).c_str(), CObvCoreApiTrace::FormatDateTime(desired).c_str(),
        numberOfFiles);
    CDateTime startTime;
    CDateTime endTime;
    CDateTime desiredTime;
    CObvCoreUtility::ApiTimeToTime(start, startTime);
    CObvCoreUtility::ApiTimeToTime(end, endTime);
    CObvCoreUtility::ApiTimeToTime(desired, desiredTime);
    const int32_t code = LoadInto(id, new TLocalDevice(), "file", [&](TDevice& device, int32_t) {
      return device.LoadFile(fileName, displayName, &startTime, &endTime, &desiredTime, numberOfFiles, singleFile);
    });
    if (code == OBV_OK)
      CObvCoreApiTrace::PrintMessage("%s : Load file successfully(%s=%s, FileName=%s)", m_Kind.Area, m_Kind.IdName,
                                     CObvCoreApiTrace::FormatId(id).c_str(), Text(fileName));
    return code;
  }

  // Puts the device (taken over) into the lowest free slot and runs load(device, slot) under
  // the read lock; a failed load frees the slot again. what: "file" or "recording" in the
  // error texts. OBV_OK, 400 when every slot is taken, 401 when the load failed; the id's
  // file number names the slot after OBV_OK and is 0 otherwise.
  template <class TLoad>
  int32_t LoadInto(SObvCoreExtendedId& id, TDevice* device, const char* what, TLoad&& load) {
    id.Clear();
    m_Lock.LockWrite();
    int32_t slot = 0;
    for (int32_t i = 0; i < kSlotCount && slot == 0; ++i) {
      if (m_Slots[i] == nullptr) slot = i + 1;
    }
    if (slot == 0) {
      m_Lock.UnlockWrite();
      delete device;
      CObvCoreApiTrace::ReportError("%s : Load %s error(over max file count)", m_Kind.Area, what);
      return OBV_ERR_PLAY_FILE_OVER_MAX_OPEN_FILE_COUNT;
    }
    m_Slots[slot - 1] = device;
    const uint64_t generation = ++m_Generations[slot - 1];
    // The read lock is taken before the write lock goes, so that nobody unloads the slot
    // before the device has loaded.
    m_Lock.LockRead();
    m_Lock.UnlockWrite();
    id.*m_Kind.FileId = slot;
    const bool loaded = load(*device, slot);
    m_Lock.UnlockRead();
    if (!loaded) {
      Remove(slot, generation);
      id.*m_Kind.FileId = 0;
      CObvCoreApiTrace::ReportError("%s : Load %s error(internal error)", m_Kind.Area, what);
      return OBV_ERR_PLAY_FILE_FAILED;
    }
    return OBV_OK;
  }

  // A recording of the recording system: one a server streams (no local id, Access 1) goes
  // to a TRemoteDevice, any other to the local device, which refuses it (401). Zero times
  // take the item's available start (start, desired) and its end. onSlot(slot) runs before
  // the device loads.
  template <class TRemoteDevice, class TOnSlot>
  int32_t LoadRecordingItem(SObvCoreExtendedId& id, const SObvCoreRecordingItem& item, const char* displayName,
                            const SObvCoreTime& start, const SObvCoreTime& end, const SObvCoreTime& desired,
                            int32_t autoStep, TOnSlot&& onSlot) {
    CObvCoreApiTrace::PrintMessage(
        "%s : Load recording(RecordinID=%s, DeviceID=%s, FileName=%s, SubDirectory=%s, StorageLocationID=%s, "
        "NumberOfFile=%d, StartTime=%s, StartAvailableTime=%s, EndTime=%s)",
        m_Kind.Area, CObvCoreApiTrace::FormatId(item.RecordingID).c_str(),
        CObvCoreApiTrace::FormatId(item.DeviceID).c_str(), item.FileName.c_str(), item.SubDirectory.c_str(),
        CObvCoreApiTrace::FormatId(item.StorageLocationID).c_str(), item.NumberOfFiles,
        CObvCoreApiTrace::FormatDateTime(item.StartTime).c_str(),
        CObvCoreApiTrace::FormatDateTime(item.StartAvailableTime).c_str(),
        CObvCoreApiTrace::FormatDateTime(item.EndTime).c_str());
    const SRecordingItem converted = CObvCoreUtility::ApiToRecordingItem(item);
    const bool remote = item.RecordingID.LocalId == 0 && item.Access == 1;
    TDevice* device = remote ? static_cast<TDevice*>(new TRemoteDevice(false)) : new TLocalDevice();
    const int32_t code = LoadInto(id, device, "recording", [&](TDevice& loading, int32_t slot) {
      onSlot(slot);
      if (!loading.LoadRecording(converted, displayName, TimeOr(start, converted.StartTimeAvailable),
                                 TimeOr(end, converted.EndTime), TimeOr(desired, converted.StartTimeAvailable),
                                 autoStep))
        return false;
      TCheckedLock guard(m_AttachedMutex);
      loading.AttachedIds[1] = converted.ID;
      return true;
    });
    if (code == OBV_OK)
      CObvCoreApiTrace::PrintMessage("%s : Load recording successfully(%s=%s, RecordinID=%s)", m_Kind.Area,
                                     m_Kind.IdName, CObvCoreApiTrace::FormatId(id).c_str(),
                                     CObvCoreApiTrace::FormatId(item.RecordingID).c_str());
    return code;
  }

  int32_t Unload(const SObvCoreExtendedId& id) {
    const int32_t fileId = id.*m_Kind.FileId;
    if (!InRange(fileId)) return ReportLookup(OBV_ERR_DEVICE_MANAGER_INVALID_EXTENDED_ID, "invalid parameter(%s)", id);
    CWriteLockGuard guard(m_Lock);
    TDevice* device = m_Slots[fileId - 1];
    if (device == nullptr) return ReportNotFound(id);
    Destroy(fileId);
    return OBV_OK;
  }

  int32_t UnloadAll() {
    CWriteLockGuard guard(m_Lock);
    for (int32_t slot = 1; slot <= kSlotCount; ++slot) {
      if (m_Slots[slot - 1] != nullptr) Destroy(slot);
    }
    return OBV_OK;
  }

  int32_t IsFileLoaded(const SObvCoreExtendedId& id) {
    const int32_t fileId = id.*m_Kind.FileId;
    SReadGuard guard(*this, fileId);
    if (!InRange(fileId)) return OBV_ERR_DEVICE_MANAGER_INVALID_EXTENDED_ID;
    return m_Slots[fileId - 1] != nullptr ? OBV_OK : OBV_FALSE;
  }

  int32_t GetReaderCount(const SObvCoreExtendedId& id, int32_t& count) {
    count = 0;
    return Use(id, false, [&](TDevice& device) {
      count = device.GetReaderCount();
      return OBV_OK;
    });
  }

  int32_t StartMonitoring(const SObvCoreExtendedId& id, int32_t& count) {
    count = 0;
    return Use(id, false, [&](TDevice& device) {
      count = device.AddReader();
      return OBV_OK;
    });
  }

  // One reader less; the device unloads and deletes itself with the last.
  int32_t StopMonitoring(const SObvCoreExtendedId& id, int32_t& count) {
    count = 0;
    CWriteLockGuard guard(m_Lock);
    TDevice* device = nullptr;
    const int32_t code = Find(id, false, device);
    if (code != OBV_OK) return code;
    count = device->RemoveReader();
    if (count <= 0) {
      m_Slots[id.*m_Kind.FileId - 1] = nullptr;
      OnSlotFreed(id.*m_Kind.FileId);
      CObvCoreApiTrace::PrintMessage("%s : StopMonitoring(Unload recording)(%s=%s)", m_Kind.Area, m_Kind.IdName,
                                     CObvCoreApiTrace::FormatId(id).c_str());
    }
    return OBV_OK;
  }

  int32_t PlayAtSpeed(const SObvCoreExtendedId& id, const SObvCoreTime& speed) {
    const int64_t span = CObvCoreUtility::ApiTimeToSpan(speed);
    CObvCoreApiTrace::DebugInfo("%s::PlayAtSpeed() %s=%s, Speed=%s", m_Kind.TableClass, m_Kind.IdName,
                                CObvCoreApiTrace::FormatId(id).c_str(), CObvCoreApiTrace::FormatSpeed(span).c_str());
    return Use(id, true, [&](TDevice& device) {
      const CTimeInterval interval(span);
      device.Play(&interval);
      return OBV_OK;
    });
  }

  int32_t GetPlaySpeed(const SObvCoreExtendedId& id, SObvCoreTime& speed) {
    return Use(id, false, [&](TDevice& device) {
      CObvCoreUtility::SpanToApiTime(device.GetPlaySpeed(), speed);
      return OBV_OK;
    });
  }

  int32_t StepFrames(const SObvCoreExtendedId& id, int32_t count) {
    return Use(id, true, [&](TDevice& device) {
      device.Step(count);
      return OBV_OK;
    });
  }

  int32_t CueToBegin(const SObvCoreExtendedId& id, const SObvCoreTime& speed, bool clearBuffer) {
    const int64_t span = CObvCoreUtility::ApiTimeToSpan(speed);
    CObvCoreApiTrace::DebugInfo("%s::CueToBegin() %s=%s, Speed=%s, bClearBuffer=%d)", m_Kind.TableClass,
                                m_Kind.IdName, CObvCoreApiTrace::FormatId(id).c_str(),
                                CObvCoreApiTrace::FormatSpeed(span).c_str(), clearBuffer ? 1 : 0);
    return Use(id, true, [&](TDevice& device) {
      const CTimeInterval interval(span);
      device.CueToBegin(&interval, clearBuffer);
      return OBV_OK;
    });
  }

  int32_t Cue(const SObvCoreExtendedId& id, const SObvCoreTime& cueTime, const SObvCoreTime& speed, bool clearBuffer) {
    const int64_t span = CObvCoreUtility::ApiTimeToSpan(speed);
    CObvCoreApiTrace::DebugInfo("%s::Cue() %s=%s, CueTime=%s, Speed=%s, bClearBuffer=%d)", m_Kind.TableClass,
                                m_Kind.IdName, CObvCoreApiTrace::FormatId(id).c_str(),
                                CObvCoreApiTrace::FormatDateTime(cueTime).c_str(),
                                CObvCoreApiTrace::FormatSpeed(span).c_str(), clearBuffer ? 1 : 0);
    return Use(id, true, [&](TDevice& device) {
      CDateTime time;
      CObvCoreUtility::ApiTimeToTime(cueTime, time);
      const CTimeInterval interval(span);
      device.CueToTime(&time, &interval, clearBuffer);
      return OBV_OK;
    });
  }

  int32_t CueToBeforeCurrent(const SObvCoreExtendedId& id, int32_t seconds, const SObvCoreTime& speed,
                             bool clearBuffer) {
    const int64_t span = CObvCoreUtility::ApiTimeToSpan(speed);
    CObvCoreApiTrace::DebugInfo("%s::CueToBeforeCurrent() %s=%s, CueTime=%d, Speed=%s, bClearBuffer=%d)",
                                m_Kind.TableClass, m_Kind.IdName, CObvCoreApiTrace::FormatId(id).c_str(), seconds,
                                CObvCoreApiTrace::FormatSpeed(span).c_str(), clearBuffer ? 1 : 0);
    return Use(id, true, [&](TDevice& device) {
      const CTimeInterval interval(span);
      device.CueToBeforeCurrent(&seconds, &interval, clearBuffer);
      return OBV_OK;
    });
  }

  int32_t GetCueStatus(const SObvCoreExtendedId& id, int32_t& status) {
    status = 2;
    return Use(id, true, [&](TDevice& device) {
      status = device.GetCueStatus();
      if (m_Kind.TraceCueStatus) CObvCoreApiTrace::DebugInfo("%s::GetCueStatus() CueStatus=%d)", m_Kind.TableClass, status);
      return OBV_OK;
    });
  }

  int32_t SetTimelapseMode(const SObvCoreExtendedId& id, bool mode) {
    return Use(id, true, [&](TDevice& device) {
      device.SetTimelapse(mode);
      return OBV_OK;
    });
  }

  int32_t GetTimelapseMode(const SObvCoreExtendedId& id) {
    return Use(id, false, [](TDevice& device) { return device.IsTimelapse() ? OBV_OK : OBV_FALSE; });
  }

  int32_t IsPlaybackReady(const SObvCoreExtendedId& id) {
    return Use(id, false, [](TDevice& device) { return device.IsPlaybackReady() ? OBV_OK : OBV_FALSE; });
  }

  // A time of the device, converted.
  template <class G>
  int32_t GetTime(const SObvCoreExtendedId& id, bool ready, SObvCoreTime& time, G getter) {
    return Use(id, ready, [&](TDevice& device) {
      CObvCoreUtility::TimeToApiTime((device.*getter)(), time);
      return OBV_OK;
    });
  }

  // Until the slot's time range is settled (IFileDevice::IsTimeRangeSettled), at most
  // `milliseconds`, holding no lock of the table meanwhile: OBV_OK settled, OBV_FALSE not in
  // time or the device cannot tell, else the lookup's code.
  int32_t WaitForTimeRange(const SObvCoreExtendedId& id, int32_t milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    for (;;) {
      std::shared_ptr<CTimeRangeSignal> signal;
      uint64_t serial = 0;
      bool settled = false;
      const int32_t code = Use(id, false, [&](TDevice& device) {
        signal = device.GetTimeRangeSignal();
        // Taken before the look, so that a change after it ends the wait below.
        if (signal) serial = signal->GetSerial();
        settled = device.IsTimeRangeSettled();
        return OBV_OK;
      });
      if (code != OBV_OK) return code;
      if (settled) return OBV_OK;
      if (!signal || !signal->WaitPast(serial, deadline)) return OBV_FALSE;
    }
  }

  int32_t IsReachedBegin(const SObvCoreExtendedId& id) {
    return Use(id, true, [](TDevice& device) { return device.IsAtBegin() ? OBV_OK : OBV_FALSE; });
  }

  int32_t IsReachedEnd(const SObvCoreExtendedId& id) {
    return Use(id, true, [](TDevice& device) { return device.IsAtEnd() ? OBV_OK : OBV_FALSE; });
  }

  int32_t GetFileName(const SObvCoreExtendedId& id, bool ready, CStdStr& fileName) {
    return Use(id, ready, [&](TDevice& device) {
      fileName = device.GetLoadFileName();
      return OBV_OK;
    });
  }

  // Attached identifier 1 to 4.
  int32_t SetAttachedId(const SObvCoreExtendedId& id, int32_t number, const SObvCoreExtendedId& attached) {
    return Use(id, false, [&](TDevice& device) {
      TCheckedLock guard(m_AttachedMutex);
      device.AttachedIds[number - 1] =
          SObvCoreDeviceId(attached.LocalId, attached.RemoteId, attached.RemoteServerName.c_str());
      return OBV_OK;
    });
  }

  int32_t GetAttachedId(const SObvCoreExtendedId& id, int32_t number, SObvCoreExtendedId& attached) {
    return Use(id, false, [&](TDevice& device) {
      TCheckedLock guard(m_AttachedMutex);
      const SObvCoreDeviceId& key = device.AttachedIds[number - 1];
      attached = SObvCoreExtendedId(key.LocalId, key.RemoteId, key.ServerName.c_str(), 0, 0);
      return OBV_OK;
    });
  }

  int32_t SetAttachedValue(const SObvCoreExtendedId& id, int32_t value) {
    return Use(id, false, [&](TDevice& device) {
      TCheckedLock guard(m_AttachedMutex);
      device.AttachedValue = value;
      return OBV_OK;
    });
  }

  int32_t GetAttachedValue(const SObvCoreExtendedId& id, int32_t& value) {
    return Use(id, false, [&](TDevice& device) {
      TCheckedLock guard(m_AttachedMutex);
      value = device.AttachedValue;
      return OBV_OK;
    });
  }

  int32_t GetFrameRate(const SObvCoreExtendedId& id, float& rate) {
    return Use(id, true, [&](TDevice& device) {
      rate = device.GetFrameRate();
      return OBV_OK;
    });
  }

  // The port's answer: 1 taken, 0 not (it has one, or the device reads no file), 2200 no
  // key; a caller learns that a wrong or late password did nothing.
  int32_t SetPassword(const SObvCoreExtendedId& id, const char* password) {
    return Use(id, false, [&](TDevice& device) {
      const int32_t result = device.SetPassword(password);
      return result == 1 ? OBV_OK : result == 0 ? OBV_FALSE : OBV_ERR_FATAL_ERROR;
    });
  }

  static int32_t CheckPassword(const char* fileName, const char* password) {
    return CFilePort::CheckPassword(fileName, password);
  }

 protected:
  static bool IsEmpty(const SObvCoreTime& time) { return time.Seconds == 0 && time.Microseconds == 0 && time.Span == 0; }
  // The given time, or the other when the given one is all zero.
  static CDateTime TimeOr(const SObvCoreTime& given, const CDateTime& otherwise) {
    if (IsEmpty(given)) return otherwise;
    CDateTime time;
    CObvCoreUtility::ApiTimeToTime(given, time);
    return time;
  }
  // A slot was emptied (under the write lock): what the table keeps for it goes too.
  virtual void OnSlotFreed(int32_t /*slot*/) {}

 private:
  // The read lock on the table for one file number (nothing for a number outside 1 to 256).
  struct SReadGuard {
    SReadGuard(TObvCoreFileSlots& table, int32_t fileId) : Table(table), FileId(fileId) { Table.LockForRead(FileId); }
    ~SReadGuard() { Table.UnlockForRead(FileId); }
    SReadGuard(const SReadGuard&) = delete;
    SReadGuard& operator=(const SReadGuard&) = delete;
    TObvCoreFileSlots& Table;
    int32_t FileId;
  };

  static bool InRange(int32_t fileId) { return fileId >= 1 && fileId <= kSlotCount; }
  static const char* Text(const char* text) { return text != nullptr ? text : "(null)"; }

  // Under a lock of the table.
  int32_t Find(const SObvCoreExtendedId& id, bool ready, TDevice*& device) {
    const int32_t fileId = id.*m_Kind.FileId;
    if (!InRange(fileId)) return ReportLookup(OBV_ERR_DEVICE_MANAGER_INVALID_EXTENDED_ID, "invalid parameter(%s)", id);
    device = m_Slots[fileId - 1];
    if (device == nullptr) return ReportNotFound(id);
    if (ready && !device->IsPlaybackReady()) {
      CStdStr text;
      text.Format("illegal timing(Remote %s recording not ready. %%s)", m_Kind.Word);
      return ReportLookup(OBV_ERR_PLAY_NOT_READY_RECORDING, text.c_str(), id);
    }
    return OBV_OK;
  }

  int32_t ReportNotFound(const SObvCoreExtendedId& id) {
    CStdStr text;
    text.Format("invalid parameter(%s index not found. %%s)", m_Kind.IndexName);
    return ReportLookup(OBV_ERR_DEVICE_MANAGER_INVALID_EXTENDED_ID, text.c_str(), id);
  }

  // "Area : " + what, the id's text in place of its %s.
  int32_t ReportLookup(int32_t code, const char* what, const SObvCoreExtendedId& id) {
    CStdStr detail;
    detail.Format(what, CObvCoreApiTrace::FormatId(id).c_str());
    if (m_Kind.DebugLookupErrors) {
      CObvCoreApiTrace::DebugError(code, "%s : %s", m_Kind.Area, detail.c_str());
    } else {
      CObvCoreApiTrace::ReportError("%s : %s", m_Kind.Area, detail.c_str());
    }
    return code;
  }

  // Under the write lock.
  void Destroy(int32_t slot) {
    TDevice* device = m_Slots[slot - 1];
    m_Slots[slot - 1] = nullptr;
    OnSlotFreed(slot);
    if (device->IsRunning()) device->UnloadFile();
    delete device;
  }

  // A failed load's slot, unless it was unloaded meanwhile (and perhaps taken again).
  void Remove(int32_t slot, uint64_t generation) {
    CWriteLockGuard guard(m_Lock);
    if (m_Slots[slot - 1] != nullptr && m_Generations[slot - 1] == generation) Destroy(slot);
  }

  const SObvCoreFileSlotsKind& m_Kind;
  CReadWriteLock m_Lock{"TObvCoreFileSlots::m_Lock"};
  std::array<TDevice*, kSlotCount> m_Slots{};
  // Counts the devices a slot has held.
  std::array<uint64_t, kSlotCount> m_Generations{};
  CCheckedMutex m_AttachedMutex{"TObvCoreFileSlots::m_AttachedMutex"};
};

