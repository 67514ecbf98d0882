#pragma once
// Cameras, audio devices and stand-ins of the I/O manager for the camera tests, the builders
// of the frames a driver stores, and the fixture makers' writer for comparing bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/camera/AudioDevice.h"
#include "core/camera/Camera.h"
#include "core/camera/CameraIoManager.h"
#include "core/camera/CameraMemoryDownloader.h"
#include "core/device/RingBuffer.h"
#include "core/device/tests/ScriptedTransport.h"
#include "core/runtime/MultiArray.h"
#include "platform/os/tests/support/TempFolder.h"
#include "core/runtime/tests/Noon.h"


inline CDateTime Ms(CDateTime time, int64_t milliseconds) {
  return time + CTimeInterval(milliseconds * kTicksPerMillisecond);
}

// A video frame as a driver stores it: information, picture bytes and, optionally, a position.
inline CDeviceFrame VideoFrame(uint8_t type, CDateTime time, const std::string& picture, int32_t rotation = 0,
                               const SCameraPosition* position = nullptr) {
  SImageInfo info;
  info.Time = time;
  info.FrameType = type;
  info.Width = 704;
  info.Height = 480;
  info.Rotation = rotation;
  info.DataLength = static_cast<uint32_t>(picture.size());
  CDeviceFrame frame;
  frame.Add(CTaggedDataArray(eFramePartImageInfo, info.ToDataArray()));
  frame.Add(CTaggedDataArray(eFramePartImageData, picture.data(), static_cast<int32_t>(picture.size())));
  if (position != nullptr) frame.Add(CTaggedDataArray(eFramePartCameraPosition, position->ToDataArray()));
  return frame;
}

inline CDeviceFrame AudioFrame(CDateTime time, const std::string& bytes) {
  SAudioInfo info;
  info.Time = time;
  info.Codec = eAudioCodecG711;
  info.Channels = 1;
  info.SamplingFrequency = 8000;
  info.BitRate = 64000;
  info.DataLength = static_cast<uint32_t>(bytes.size());
  CDeviceFrame frame;
  frame.Add(CTaggedDataArray(eFramePartAudioInfo, info.ToDataArray()));
  frame.Add(CTaggedDataArray(eFramePartAudioData, bytes.data(), static_cast<int32_t>(bytes.size())));
  return frame;
}

// A microphone's "Request Stream" command, as its idle cycle queues it with the frame record.
inline CCommandBlock StreamCommand(const SAudioInfo& record) {
  CCommandBlock command;
  command.SetDescription("Request Stream");
  command.Info = record.ToDataArray();
  return command;
}

// A reply whose data part is the bytes.
inline CCommandBlock Reply(const std::string& bytes) {
  CCommandBlock reply;
  reply.Data = CDataArray(bytes.data(), static_cast<int32_t>(bytes.size()));
  return reply;
}

// An audio frame of a device's store, read back.
struct SStoredAudioFrame {
  CDateTime Time;
  std::string Bytes;
  SAudioInfo Info;

  int64_t MsAfter(CDateTime origin) const { return (Time - origin).GetValue() / kTicksPerMillisecond; }
};

// The frames held from the index first on, oldest first.
inline std::vector<SStoredAudioFrame> StoredAudioFrames(CFrameRingBuffer& frames, int32_t first = 0) {
  std::vector<SStoredAudioFrame> stored;
  for (int32_t index = first; index <= frames.GetNewestIndex(); ++index) {
    CDeviceFrame frame;
    SStoredAudioFrame entry;
    if (!frames.GetFrameByIndex(index, frame, nullptr, &entry.Time)) continue;
    entry.Bytes = frame[1].ToString();
    entry.Info.Read(frame[0]);
    stored.push_back(entry);
  }
  return stored;
}

// The commands queued so far on the device, in order; the queue is left empty.
inline std::vector<CCommandBlock> TakeCommands(CDevice& device) {
  std::vector<CCommandBlock> commands;
  CCommandBlock command;
  while (device.PopCommand(command)) commands.push_back(command);
  return commands;
}

// An audio device of the class given that opens its frames and queue to the tests and
// counts the frames stored so far, for a test that waits for them.
template <class TDevice>
class TWatchedAudioDevice : public TDevice {
 public:
  template <class... TArguments>
  explicit TWatchedAudioDevice(TArguments... arguments) : TDevice(arguments...) {}

  CFrameRingBuffer& Frames() { return *this->m_RingBuffer; }
  std::vector<CCommandBlock> TakeCommands() { return ::TakeCommands(*this); }
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override {
    const bool result = TDevice::OnReceived(reply, command);
    const int32_t stored = this->m_RingBuffer->GetNewestIndex() + 1;
    Record.Change([&] { Stored = stored; });
    return result;
  }

  CThreadRecord Record;
  int32_t Stored = 0;  // Record's lock
};

// A camera that opens its protected parts to the tests.
class CTestCamera : public CCamera {
 public:
  explicit CTestCamera(bool quiet = true) : CCamera(quiet) {}

  using CCamera::SetMemoryDownloader;
  using CCamera::SetSequentialReading;

  CFrameRingBuffer& Frames() { return *m_RingBuffer; }
  void SetType(int32_t type) { m_Type.InitValue(type); }
  TListProperty<int32_t>& DefaultResolution() { return m_DefaultResolution; }
  TListProperty<int32_t>& TvStandard() { return m_TvStandard; }
  TListProperty<int32_t>& DefaultVideoCodec() { return m_DefaultVideoCodec; }
  TListProperty<int32_t>& VideoCodec() { return m_VideoCodec; }
  TProperty<bool>& AlertVideoLoss() { return m_AlertVideoLoss; }
  TProperty<bool>& UseAlarmBuffer() { return m_UseAlarmBuffer; }
  void SetImageMemoryAssociation(int32_t index, bool on) {
    CSimpleLockGuard guard(m_CameraLock);
    m_ImageMemoryAssociations[index] = on;
  }
  void SetViewingAngles(int32_t horizontal, int32_t vertical) {
    CSimpleLockGuard guard(m_CameraLock);
    m_HorizontalViewingAngle = horizontal;
    m_VerticalViewingAngle = vertical;
  }
  TProperty<int32_t>& DefaultInterval() { return m_DefaultInterval; }
  TProperty<int32_t>& Interval() { return m_Interval; }
  TProperty<int32_t>& DefaultImageQuality() { return m_DefaultImageQuality; }
  TProperty<int32_t>& ImageQuality() { return m_ImageQuality; }
  TListProperty<int32_t>& Resolution() { return m_Resolution; }
  TProperty<int32_t>& ColorLevel() { return m_ColorLevel; }
  // The TV standard's lists, as a driver registers them.
  void RegisterTvStandard() { AddProperty(&m_TvStandard, false, true, true, true); }
  void SetRetail(bool running, int32_t processing) {
    CSimpleLockGuard guard(m_CameraLock);
    m_RetailRunning = running;
    m_RunningRetailItem.Processing = processing;
  }
  void SetLastScheduleCheck(CDateTime time) {
    CSimpleLockGuard guard(m_ScheduleCheckLock);
    m_LastScheduleCheck = time;
  }

  void FillFrameRateList() override { ++FrameRateListFills; }
  int32_t FrameRateListFills = 0;
};

// An audio device of one G.711 channel.
class CTestAudioDevice : public CAudioDevice {
 public:
  explicit CTestAudioDevice(bool quiet = true) : CAudioDevice(quiet) {}

  CFrameRingBuffer& Frames() { return *m_RingBuffer; }
  int32_t GetAudioCodec() override { return eAudioCodecG711; }
  int32_t GetChannelCount() override { return 1; }
  int32_t GetSamplingFrequency() override { return 8000; }
};

// The I/O manager as the cameras see it, with one motion-detection box whose pins the test
// lists, and the calls it was asked.
class CFakeCameraIoManager : public ICameraIoManager {
 public:
  struct SPin {
    SObvCoreDeviceId Box;
    int32_t Number;
    int32_t Type;
    std::string Name;
  };

  CFakeCameraIoManager() { SetCameraIoManager(this); }
  ~CFakeCameraIoManager() override { SetCameraIoManager(nullptr); }

  bool IsKnownDevice(const SObvCoreDeviceId& id) override {
    for (const SPin& pin : Pins) {
      if (pin.Box.Equals(id)) return true;
    }
    return false;
  }
  bool HasPin(const SObvCoreDeviceId& box, int32_t pinNumber, int32_t pinType) override {
    return FindPin(box, pinNumber, pinType) != nullptr;
  }
  void RenameCameraPin(int32_t cameraId, const char* name, const std::function<bool()>& wanted) override {
    ++RenameCalls;
    SPin* pin = FindPin(SObvCoreDeviceId(kMotionDetectionIoBoxLocalId, 0, nullptr), cameraId, kMotionDetectionPinType);
    if (pin != nullptr && wanted()) pin->Name = name;
  }

  SPin* FindPin(const SObvCoreDeviceId& box, int32_t number, int32_t type) {
    for (SPin& pin : Pins) {
      if (pin.Box.Equals(box) && pin.Number == number && pin.Type == type) return &pin;
    }
    return nullptr;
  }

  std::vector<SPin> Pins;
  int32_t RenameCalls = 0;
};

class CRecordingDownloader : public ICameraMemoryDownloader {
 public:
  explicit CRecordingDownloader(std::vector<std::string>* folders) : m_Folders(folders) {}
  void SetUpRecordingDirectory(const char* cameraName) override { m_Folders->push_back(cameraName); }

 private:
  std::vector<std::string>* m_Folders;
};

// Runs a shell command; its exit status and what it wrote on both outputs.
inline int RunCommand(const CTempFolder& folder, const std::string& command, std::string* output = nullptr) {
  const std::string outputPath = folder / "command-output.txt";
  const int status = std::system((command + " >" + outputPath + " 2>&1").c_str());
  if (output != nullptr) *output = CTempFolder::ReadText(outputPath);
  return status == -1 ? -1 : WEXITSTATUS(status);
}

inline std::string Hex(const CDataArray& bytes) { return bytes.ToDisplayText("x", 0, -1); }

// The bytes of a Python expression over the fixture makers' own writer, in the same
// hexadecimal form.
inline std::string FixtureHex(const CTempFolder& folder, const std::string& bytes) {
  const std::string script =
      "import sys; from reelfix.recording import *; "
      "sys.stdout.write(''.join('%02x' % b for b in " + bytes + "))";
  std::string output;
  const int status = RunCommand(folder, "PYTHONPATH=" REELVANT_SOURCE_DIR "/tools/fixtures /usr/bin/python3 -c \"" +
                                            script + "\"", &output);
  EXPECT_EQ(status, 0) << output;
  return output;
}
