/*
 * Lets tests run recording code with no disk access. While a CRecordingStub exists it serves as
 * recorder factory and as storage locations. The recorders it makes share one counter with it,
 * from which Recording() tells how many are on, and recording items handed to the storage are kept
 * for Items().
 */
#pragma once
// Recording without files: a recorder factory whose recorders only note that they record,
// and a storage with one location, both registered while they exist.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "core/device/DeviceRecorder.h"
#include "core/device/DeviceStorageLocations.h"

class CStubRecorder : public IDeviceRecorder {
 public:
  explicit CStubRecorder(std::shared_ptr<std::atomic<int>> recording) : m_Recording(std::move(recording)) {}
  // A recorder destroyed while it records takes itself off the count; after a stop this changes
  // nothing.
  ~CStubRecorder() override { StopRecording(false); }
  void SetSettings(const SDeviceRecorderSettings&) override {}
  void StartRecording(int32_t trigger, const CDateTime*, const char*) override {
    m_Trigger = trigger;
    // exchange gives the old state, so a repeated start is not counted: two starts and one stop
    // take the count from 0 to 1 and back to 0.
    if (!m_On.exchange(true)) ++*m_Recording;
  }
  void StopRecording(bool) override {
    if (m_On.exchange(false)) --*m_Recording;
  }
  CTimeInterval GetDuration() override { return {}; }
  void SetDuration(CTimeInterval) override {}
  CStdStr GetCallerText() override { return {}; }
  int32_t GetFileCount() override { return 1; }
  bool IsRecording() override { return m_On; }
  CDateTime GetStartTime() override { return m_Start; }
  CDateTime GetStopTime() override { return m_Start; }
  CDateTime GetFirstFrameTime() override { return m_Start; }
  CDateTime GetLastFrameTime() override { return m_Start; }
  CStdStr GetRecordingFolder() override { return "/stub"; }
  CStdStr GetTriggerLetter() override { return "M"; }

 private:
  // Shared ownership keeps the counter valid for a recorder that outlives the stub that made it.
  std::shared_ptr<std::atomic<int>> m_Recording;
  std::atomic<bool> m_On{false};
  int32_t m_Trigger = 0;
  CDateTime m_Start = CDateTime::Now();
};

class CRecordingStub : public IDeviceRecorderFactory, public IDeviceStorageLocations {
 public:
  CRecordingStub() {
    // The earlier factory is put back on destruction; the storage locations are reset to null
    // instead.
    m_PreviousFactory = GetDeviceRecorderFactory();
    SetDeviceRecorderFactory(this);
    SetDeviceStorageLocations(this);
  }
  ~CRecordingStub() override {
    SetDeviceRecorderFactory(m_PreviousFactory);
    SetDeviceStorageLocations(nullptr);
  }

  std::unique_ptr<IDeviceRecorder> CreateRecorder() override { return std::make_unique<CStubRecorder>(m_Recording); }
  void RemoveStorageLocationItem(const STypedExtendedId&, const SObvCoreDeviceId&) override {}
  SObvCoreDeviceId GetAvailableStorageLocation(const STypedExtendedId&, int32_t) override { return SObvCoreDeviceId(1); }
  CStdStr GetStorageLocationFullPath(const SObvCoreDeviceId&) override { return "/stub"; }
  int32_t GetStorageLocationMaxFileSize(const SObvCoreDeviceId&) override { return 1000000; }
  void AddRecordingItem(const SRecordingItem& item) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Items.push_back(item);
  }
  // Gives a copy and keeps the items, so a later call sees the whole list again.
  std::vector<SRecordingItem> Items() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Items;
  }
  // Recorders that record now.
  int Recording() const { return *m_Recording; }

 private:
  IDeviceRecorderFactory* m_PreviousFactory = nullptr;
  std::shared_ptr<std::atomic<int>> m_Recording = std::make_shared<std::atomic<int>>(0);
  std::mutex m_Mutex;
  std::vector<SRecordingItem> m_Items;
};
