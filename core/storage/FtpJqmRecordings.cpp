// Recordings of the camera made from its downloaded alarm-buffer files.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/device/RingBuffer.h"
#include "core/iobox/IoBox.h"
#include "core/managers/DeviceManager.h"
#include "core/recordings/LocalJQMFileCamera.h"
#include "core/runtime/FileRoutines.h"
#include "core/runtime/LogRouter.h"
#include "core/storage/CurrentRecordingDatabase.h"
#include "core/storage/FtpJqmDownloader.h"
#include "core/storage/StorageLocationManager.h"
#include "platform/os/TickCount.h"

namespace {

// An alarm recording made from downloaded files.
constexpr int32_t kDownloadedTrigger = 8;
// A finished recording waits for the file camera while it replays, and gives up after this
// long without a new picture.
constexpr int32_t kReplayStallMs = 5000;
// How long the finish waits for the recorder to write what was replayed.
constexpr uint32_t kRecorderWriteWaitMs = 30000;

// The I/O box named like the camera is the recording's trigger source: its id and the number
// of its first alarm input pin.
void FindTriggerSource(const CStdStr& cameraName, int32_t& boxId, int32_t& pinNumber) {
  boxId = 0;
  pinNumber = 0;
  CDeviceManager* manager = GetDeviceManager(eDeviceCategoryIoBox);
  if (manager == nullptr) return;
  CReadLockGuard guard(manager->GetListLock());
  auto* box = dynamic_cast<CIoBox*>(manager->FindDeviceByName(cameraName.c_str(), true, false, false));
  if (box == nullptr) return;
  boxId = box->GetDeviceId().LocalId;
  std::vector<SIoPinRef> pins;
  box->GetPinList(pins, 1009, false);
  for (const SIoPinRef& pin : pins) {
    if (pin.PinType == 1002 || pin.PinType == 1004) {
      pinNumber = pin.PinNumber;
      return;
    }
  }
}

}  // namespace

CStdStr CFtpJqmDownloader::GetSuccessorName(const CStdStr& name) {
  const int32_t length = static_cast<int32_t>(name.size());
  for (int32_t dot = length - 2; dot >= 14 && dot >= length - 14; --dot) {
    if (name[static_cast<size_t>(dot)] != '.') continue;
    int32_t sequence = -1;
    if (sscanf(name.c_str() + dot - 2, "%d.", &sequence) != 1 || sequence < 0) continue;
    if (sequence >= 99) return "No_Such_File.ext";
    CStdStr successor;
    successor.Format("%s%02d.%s", name.substr(0, static_cast<size_t>(dot - 2)).c_str(), sequence + 1,
                     name.c_str() + dot + 1);
    return successor;
  }
  return CStdStr();
}

void CFtpJqmDownloader::RecordDownloadedFile(const CStdStr& localPath, const CStdStr& name) {
  if (name.size() < 3 || m_Camera == nullptr) return;
  const CStdStr successor = GetSuccessorName(name);
  if (m_RecordingOpen) {
    if (!successor.empty() && name == m_ExpectedNextFile) {
      Log("JQMF Recorder append new JQM File \"" + name + "\" to recoding list.", eLogDebug);
      m_ExpectedNextFile = successor;
      m_FileCamera->AddFile(localPath.c_str(), false);
      m_FilesToDelete.push_back(localPath);
      TakeRecordingHistory();
      return;
    }
    FinishDownloadedRecording();
  }
  if (successor.empty()) return;

  m_ExpectedNextFile = successor;
  CDateTime start;
  {
    CLocalJQMFileCamera scratch;
    start = scratch.ReadStartTime(localPath.c_str());
  }
  if (IsWanted(eLogDebug)) {
    CStdStr text;
    text.Format("JQMF Recorder start with new record. JQM Filename: %s (Preloaded StartTime: %s)", name.c_str(),
                start.Format("%D/%O/%Y %H:%M:%S").c_str());
    Log(text, eLogDebug);
  }
  if (!m_FileCamera) m_FileCamera = std::make_unique<CLocalJQMFileCamera>();
  const CStdStr cameraName = m_Camera->GetFullName();
  m_FileCamera->SetDeviceId(m_Camera->GetDeviceId());
  m_FileCamera->SetName(cameraName.c_str());
  int32_t boxId = 0;
  int32_t pinNumber = 0;
  FindTriggerSource(cameraName, boxId, pinNumber);
  m_FileCamera->SetSequenceNumber(m_Camera->NextSequenceNumber());
  const CTimeInterval noPreRecording;
  m_RecorderHandle = m_FileCamera->AddRecorder(0, 0, kDownloadedTrigger, &start, &noPreRecording, nullptr, nullptr,
                                               boxId, pinNumber);
  if (m_RecorderHandle == 0) Log("JQM to CAM recording for device " + m_FileCamera->GetFullName() + " failed", eLogError);
  m_RecordingOpen = true;
  m_IndexBeforeRecording = m_FileCamera->GetRingBuffer(0)->GetNewestIndex();
  m_FileCamera->AddFile(localPath.c_str(), true);
  if (CLogRouter* router = CLogRouter::GetInstance())
    router->SetCallerName(m_FileCamera.get(), (m_FileCamera->GetFullName() + "JQM File Camera").c_str());
  if (!m_FilesToDelete.empty()) Log("some JQM Files would be remained.", eLogError);
  m_FirstFileOfRecording = m_FilesToDelete.size();
  m_FilesToDelete.push_back(localPath);
  TakeRecordingHistory();
}

void CFtpJqmDownloader::TakeRecordingHistory() {
  TCheckedLock guard(m_Lock);
  m_RecordingHistory = {m_HistoryDirectory, m_HistoryFile};
}

std::vector<CStdStr> CFtpJqmDownloader::FindMissingPictures(uint32_t writeWaitMs) {
  std::vector<CStdStr> missing;
  if (!m_FileCamera || m_RecorderHandle == 0) return {"no recorder"};
  // A file the camera left early (unreadable, cut short, a picture it could not take) has
  // pictures that only the file holds.
  for (const SCameraFileInfo& file : m_FileCamera->GetFiles()) {
    if (!file.ReadWhole) missing.push_back(file.Path + " was not replayed whole");
  }
  const int32_t replayed =
      CFrameRingBuffer::IndexDistance(m_FileCamera->GetRingBuffer(0)->GetNewestIndex(), m_IndexBeforeRecording);
  const int32_t written = m_FileCamera->WaitForRecorderWrites(m_RecorderHandle, writeWaitMs);
  if (replayed <= 0 || written != replayed) {
    CStdStr text;
    text.Format("the recording holds %d of the %d pictures replayed", written, replayed);
    missing.push_back(text);
  }
  return missing;
}

void CFtpJqmDownloader::FinishDownloadedRecording() {
  Log("JQMF Recorder Finished.", eLogDebug);
  // The files go only once the recording holds every picture of them, stop or not: the
  // reader must have replayed them all into the ring, and the recorder written all of it.
  bool complete = false;
  CDateTime lastPicture;
  if (m_FileCamera) {
    CFrameRingBuffer* ring = m_FileCamera->GetRingBuffer(0);
    int32_t stored = ring->GetNewestIndex();
    for (int32_t stalled = 0; m_RecorderHandle != 0 && stalled < kReplayStallMs && !m_FileCamera->IsAtEnd();) {
      os::Sleep(10);
      const int32_t now = ring->GetNewestIndex();
      stalled = now == stored ? stalled + 10 : 0;
      stored = now;
    }
    if (m_RecorderHandle != 0 && m_FileCamera->IsAtEnd()) {
      const std::vector<CStdStr> missing = FindMissingPictures(kRecorderWriteWaitMs);
      for (const CStdStr& text : missing) Log("JQMF Recorder: " + text, eLogError);
      complete = missing.empty();
      lastPicture = m_FileCamera->GetEndTime();
    }
    m_FileCamera->UnloadFile();
  }
  if (m_RecorderHandle != 0 && m_FileCamera) {
    const STypedExtendedId camera(m_Camera->GetDeviceId(), eDeviceCategoryCamera);
    auto* manager = dynamic_cast<CStorageLocationManager*>(GetDeviceStorageLocations());
    SRecordingItem item;
    item.RecorderId = m_RecorderHandle;
    item.Device = camera;
    if (!CStorageLocationManager::ReadRecorder(*m_FileCamera, item)) Log("GetRecorderInfo error", eLogError);
    CStorageLocationManager::TakeRecorderValues(
        item, manager != nullptr ? manager->GetStorageLocationFullPath(item.StorageLocation) : CStdStr());
    item.StartTimeAvailable = item.StartTime;
    // The files' pictures are older than the finish: the recording ends at its last one.
    if (complete && !lastPicture.IsZero()) {
      item.EndTime = lastPicture;
    } else if (!item.LastFrameTime.IsZero()) {
      item.EndTime = item.LastFrameTime;
    }
    item.Finished = true;

    // The files it keeps are known once it stopped: a full disk may have closed the last one
    // already, and a file that kept no picture is not kept.
    const int32_t kept = m_FileCamera->StopRecorderFiles(m_RecorderHandle);
    item.NumberOfFiles = std::max(kept, 0);

    if (!complete) Log("JQMF Recorder: the files are not all in the recording, they are kept", eLogError);
    // The files go once the row is written, which waits in the database's queue while the
    // server is away or busy, and with the row on disk for the next start when the program
    // ends first (by their full paths then: the folder is the working directory's). Files an
    // earlier recording kept stay: this recording holds only its own.
    std::vector<std::string> files;
    if (complete) {
      for (size_t i = m_FirstFileOfRecording; i < m_FilesToDelete.size(); ++i) {
        std::error_code error;
        const std::filesystem::path full = std::filesystem::absolute(m_FilesToDelete[i].c_str(), error);
        files.push_back(error ? std::string(m_FilesToDelete[i].c_str()) : full.string());
      }
    }
    // The downloader may be gone when the row is written: it is only the log's key then.
    const void* key = this;
    auto written = [key](bool done) {
      if (done) return;
      if (CLogRouter* router = CLogRouter::GetInstance())
        router->Log(key, "JQMF Recorder: the recording could not be saved, the downloaded files are kept", eLogError);
    };
    // Ended before its recorder goes, whose own end then finds it no longer running.
    bool queued = false;
    if (manager != nullptr) {
      queued = manager->FinishFilledRecordingItem(item, written, files);
    } else {
      queued = recording_db::QueueSaveRecording(
          item, false, true, [written](const SRecordingItem&, bool done) { written(done); }, files);
    }
    if (!queued) {
      Log("JQMF Recorder: no recording database, the downloaded files are kept", eLogError);
    } else if (complete) {
      m_FilesToDelete.resize(m_FirstFileOfRecording);
    }
    m_FileCamera->DeleteRecorder(m_RecorderHandle);
    m_RecorderHandle = 0;
  }
  m_RecordingOpen = false;
  // Its row is kept now (the queue keeps it on disk before it waits for the server): the next
  // job starts after its files, which a kill from here on no longer makes it fetch again.
  TCheckedLock guard(m_Lock);
  if (m_RecordingHistory.first.empty() || m_RecordingHistory.second.empty()) return;
  m_KeptHistory = m_RecordingHistory;
  m_RecordingHistory = {};
  WriteHistory(m_RecordingFolder, true, true, true);
}
