// A program that records as an integrating application does: it holds the core's process
// objects, starts the core through its interface (the recording database from
// REELVANT_DATABASE), adds a storage location and a camera aimed at 127.0.0.1 and records by
// hand. It takes one command a line on its standard input and answers each with one line
// starting "ok" or "error"; the core's error and recording-system lines come in between as
// "LOG <text>".
//
//   start <folder> <max file size> <camera port> [<camera>]
//                        the core, the location, the camera ("jqm", a JQM-Q01, unless
//                        "discovered": a self-describing camera, recorded once the core
//                        discovered what it is), and a manual recording every frame
//   await <pictures>     until the camera has stored that many frames and the recorder has
//                        written the last of them
//   cleanup <seconds>    a forced cleanup of the location up to that many seconds ago;
//                        answers "ok <recordings> <files> <writing> <cutoff>", where
//                        <writing> is the number of the newest file as the cleanup began
//   stop                 stops the manual recording
//   cut                  stops the manual recording as soon as the camera has stored one more
//                        frame; answers "ok <pictures>", the frames it had stored before the
//                        stop
//   remove               removes the camera as soon as it has stored one more frame;
//                        answers "ok <pictures>" as cut does
//   quit                 finalises the core and ends
// The cutoff is in 100-ns ticks since 1601 in UTC, as the recording files hold times.

#include "core/api/ObvCoreProcessObjects.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "core/api/ObvCoreApiDevice.h"
#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreRecording.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/device/RingBuffer.h"
#include "core/managers/DeviceManager.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/LogListener.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/runtime/ObvCoreTime.h"

namespace {

std::mutex g_Output;

void Say(const std::string& line) {
  std::lock_guard<std::mutex> guard(g_Output);
  std::cout << line << std::endl;
}

// The core's error lines, the warnings of its rings (frames dropped before a recorder read
// them) and the recording system's data lines.
class CPrintingListener : public CObvCoreLogListener {
 public:
  static constexpr uint32_t kRecordingSystem = 32;

  CPrintingListener() {
    SetLevelMask(eLogError | eLogWarning | kRecordingSystem);
    CLogRouter::GetInstance()->AddListener(this);
    // The recording system's lines come without a source.
    CLogRouter::GetInstance()->SetLevels(nullptr, this, eLogError | kRecordingSystem);
    // A ring's source passes on its errors only, unless told otherwise.
    CLogRouter::GetInstance()->SetLevels(CLogRouter::MakeKey(eLogCallerRingBuffer), this, eLogError | eLogWarning);
  }
  ~CPrintingListener() override { CLogRouter::GetInstance()->RemoveListener(this); }
  void OnLog(const void*, const SObvCoreTime&, const char*, const char*, const char* text) override {
    Say(std::string("LOG ") + (text != nullptr ? text : ""));
  }
  void OnData(const char*, uint32_t, const char* text) override {
    Say(std::string("LOG ") + (text != nullptr ? text : ""));
  }
};

CStdStr Ticks(const SObvCoreTime& time) {
  CDateTime value;
  CObvCoreUtility::ApiTimeToTime(time, value);
  CStdStr text;
  text.Format("%llu", static_cast<unsigned long long>(value.GetValue()));
  return text;
}

class CRecordingProgram {
 public:
  std::string Start(const std::string& folder, int32_t maxFileSize, int32_t port, const std::string& kind) {
    if (const int32_t code = CObvCoreApiSystem::Initialize(); code != OBV_OK) return Error("Initialize", code);
    m_Location.ID.LocalId = 1;
    m_Location.Name = "Recordings";
    m_Location.FullPath = folder.back() == '/' ? folder : folder + "/";
    m_Location.MaxFileSize = maxFileSize;
    m_Location.RecordType = kTriggers;
    int32_t position = -1;
    if (const int32_t code = CObvCoreRecording::AddStorageLocation(m_Location, position); code != OBV_OK)
      return Error("AddStorageLocation", code);
    m_Camera.LocalId = 5;
    const int32_t type = kind == "discovered" ? eDeviceTypeGenericCamera : eDeviceTypeJqmQ01;
    if (const int32_t code = CObvCoreApiDevice::AddDevice(eDeviceCategoryCamera, type, "Gate", false, false, m_Camera, 0);
        code != OBV_OK)
      return Error("AddDevice", code);
    if (const int32_t code = CObvCoreApiDevice::SetPropertyValue(m_Camera, "Port Server Name", "127.0.0.1");
        code != OBV_OK)
      return Error("SetPropertyValue", code);
    if (const int32_t code = CObvCoreApiDevice::SetPropertyValue(m_Camera, "Port Server Port", port); code != OBV_OK)
      return Error("SetPropertyValue", code);
    if (const int32_t code = CObvCoreRecording::AddStorageLocationItem(m_Camera, m_Location.ID, kTriggers);
        code != OBV_OK)
      return Error("AddStorageLocationItem", code);
    // A self-describing camera records once its discovery is complete.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      const int32_t code = CObvCoreRecording::StartRecord(m_Camera, 1, 0, 0);
      if (code == OBV_OK) return "ok";
      if (code != OBV_ERR_APP_API_ILLEGAL_TIMING || std::chrono::steady_clock::now() > deadline)
        return Error("StartRecord", code);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::string Await(int32_t pictures) {
    CDevice* camera = CObvCoreUtility::GetDevice(m_Camera, true, false, false);
    if (camera == nullptr) return "error no camera";
    const std::vector<uint8_t> recorders = camera->GetRecorderIds(1);
    if (recorders.size() != 1) return "error no recorder";
    CFrameRingBuffer* ring = camera->GetRingBuffer(camera->GetRingBufferIndex(1));
    if (ring == nullptr) return "error no ring";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      CDateTime written;
      camera->GetRecorderInfo(recorders[0], nullptr, nullptr, nullptr, nullptr, &written, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      const int32_t received = ring->GetNewestIndex() + 1;
      if (received >= pictures && written == ring->GetNewestTime()) return "ok";
      if (std::chrono::steady_clock::now() > deadline) return "error received " + std::to_string(received);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::string Cleanup(int32_t seconds) {
    // The file being written as the cleanup begins has the highest number then; it and any file
    // opened during the cleanup may still be open when the cleanup reads the series' new start.
    const int32_t writing = NewestFileNumber();
    SObvCoreTime cutoff = SObvCoreTime::Now();
    cutoff.Seconds -= seconds;
    int32_t files = 0;
    int32_t recordings = 0;
    if (const int32_t code = CObvCoreRecording::Cleanup(m_Location, cutoff, true, true, &files, recordings);
        code != OBV_OK)
      return Error("Cleanup", code);
    return "ok " + std::to_string(recordings) + " " + std::to_string(files) + " " + std::to_string(writing) + " " +
           Ticks(cutoff).c_str();
  }

  // The highest file number (" %06d.cam") of the location's recordings, 0 without any.
  int32_t NewestFileNumber() const {
    int32_t newest = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_Location.FullPath, error)) {
      const std::string name = entry.path().filename().string();
      const size_t dot = name.rfind(".cam");
      if (dot == std::string::npos || dot + 4 != name.size() || dot < 7 || name[dot - 7] != ' ') continue;
      newest = std::max(newest, std::atoi(name.substr(dot - 6, 6).c_str()));
    }
    return newest;
  }

  // Ends the recording right after a picture came in: by its stop, or by removing the camera.
  std::string Cut(bool remove) {
    CDevice* camera = CObvCoreUtility::GetDevice(m_Camera, true, false, false);
    if (camera == nullptr) return "error no camera";
    CFrameRingBuffer* ring = camera->GetRingBuffer(camera->GetRingBufferIndex(1));
    if (ring == nullptr) return "error no ring";
    // Right after a picture came in, while the recorder may still be waiting for its next pass.
    const int32_t newest = ring->GetNewestIndex();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ring->GetNewestIndex() == newest) {
      if (std::chrono::steady_clock::now() > deadline) return "error no picture came";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int32_t received = ring->GetNewestIndex() + 1;
    if (remove) {
      CDeviceManager* cameras = GetDeviceManager(eDeviceCategoryCamera);
      if (cameras == nullptr || !cameras->RemoveDevice(SObvCoreDeviceId(m_Camera.LocalId)))
        return "error RemoveDevice";
    } else if (const int32_t code = CObvCoreRecording::StopRecord(m_Camera, 1); code != OBV_OK) {
      return Error("StopRecord", code);
    }
    return "ok " + std::to_string(received);
  }

  std::string Stop() {
    if (const int32_t code = CObvCoreRecording::StopRecord(m_Camera, 1); code != OBV_OK)
      return Error("StopRecord", code);
    return "ok";
  }

 private:
  static constexpr int32_t kTriggers = 1 | 2 | 4 | 16;
  static std::string Error(const char* call, int32_t code) {
    return std::string("error ") + call + " " + std::to_string(code);
  }

  SObvCoreStorageLocation m_Location;
  SObvCoreExtendedId m_Camera;
};

}  // namespace

int main() {
  CPrintingListener listener;
  CRecordingProgram program;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "start") {
      std::string folder;
      int32_t maxFileSize = 0;
      int32_t port = 0;
      std::string kind;
      words >> folder >> maxFileSize >> port >> kind;
      Say(program.Start(folder, maxFileSize, port, kind));
    } else if (command == "await") {
      int32_t pictures = 0;
      words >> pictures;
      Say(program.Await(pictures));
    } else if (command == "cleanup") {
      int32_t seconds = 0;
      words >> seconds;
      Say(program.Cleanup(seconds));
    } else if (command == "cut") {
      Say(program.Cut(false));
    } else if (command == "remove") {
      Say(program.Cut(true));
    } else if (command == "stop") {
      Say(program.Stop());
    } else if (command == "quit") {
      const int32_t code = CObvCoreApiSystem::Finalize();
      Say(code == OBV_OK ? "ok" : "error Finalize " + std::to_string(code));
      return 0;
    } else {
      Say("error unknown command " + command);
    }
  }
  return 1;
}
