#pragma once
// What the tests of the metadata cameras share: a wait for what the stream thread does, video
// recorders that record nothing, and a package whose rule fires on any object.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "core/camera/WqzPackage.h"
#include "core/device/DeviceRecorder.h"

// The stream thread works behind the test's back: the test looks until the condition holds
// (the seconds given at the most).
inline bool Eventually(const std::function<bool()>& condition, int32_t seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The information line a recording server sends before a recording's objects.
inline constexpr char kMetaDataInfoLine[] =
    "MetaDataInfo: 14-12-2026 10:20:30.250,14-12-2026 10:20:29.500,1765707630,1765707629,1765707630,1\r\n";

class CIdleRecorder : public IDeviceRecorder {
 public:
  void SetSettings(const SDeviceRecorderSettings&) override {}
  void StartRecording(int32_t, const CDateTime*, const char*) override { m_Recording = true; }
  void StopRecording(bool) override { m_Recording = false; }
  CTimeInterval GetDuration() override { return {}; }
  void SetDuration(CTimeInterval) override {}
  CStdStr GetCallerText() override { return {}; }
  int32_t GetFileCount() override { return 0; }
  bool IsRecording() override { return m_Recording; }
  CDateTime GetStartTime() override { return {}; }
  CDateTime GetStopTime() override { return {}; }
  CDateTime GetFirstFrameTime() override { return {}; }
  CDateTime GetLastFrameTime() override { return {}; }
  CStdStr GetRecordingFolder() override { return {}; }
  CStdStr GetTriggerLetter() override { return "U"; }

 private:
  bool m_Recording = false;
};

class CIdleRecorderFactory : public IDeviceRecorderFactory {
 public:
  std::unique_ptr<IDeviceRecorder> CreateRecorder() override { return std::make_unique<CIdleRecorder>(); }
};

// Filters 0 and 2 see an object enter anywhere in the picture.
inline SWqzPackage EnterPackage(int32_t id, const char* name = "Watch") {
  SWqzPackage package;
  package.ID = id;
  package.Name = name;
  for (int32_t k : {0, 2}) {
    SWqzFilter& filter = package.Filters[k];
    filter.Active = true;
    filter.Setting.Event = 0;
    filter.Setting.NodeCount = 4;
    filter.Setting.m_nodeList[0] = {0, 0};
    filter.Setting.m_nodeList[1] = {320, 0};
    filter.Setting.m_nodeList[2] = {320, 240};
    filter.Setting.m_nodeList[3] = {0, 240};
  }
  return package;
}
