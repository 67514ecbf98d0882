#pragma once
// A synthetic source for the file recorder: a device whose ring buffer the test fills with
// frames taken from recordings that the independent fixture writer made with ffmpeg media,
// and the helpers that read recorded files back with the fixture dumper.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/device/Device.h"
#include "core/device/RingBuffer.h"
#include "core/recordings/FileRecorder.h"
#include "core/recordings/FramePackage.h"
#include "core/recordings/RecordingHeaderReader.h"
#include "core/recordings/RecordingMedia.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"

class CSyntheticSource : public CDevice {
 public:
  CSyntheticSource(const char* name, int32_t localId, int32_t category = 1) : CDevice(true) {
    m_Name.InitValue(name);
    m_Category.InitValue(category);
    SetDeviceId(localId);
    m_RingBuffer->SetMaxAge(CTimeInterval());
    // Held whole: a camera's ring keeps its pre-record seconds the same way.
    m_RingBuffer->SetMinCount(5000);
  }
  ~CSyntheticSource() override { Close(true, false); }

  void Store(const CDeviceFrame& frame, CDateTime time, bool key) { m_RingBuffer->Store(frame, time, key); }
};

// What a source hands a recorder it starts: the settings, then the start.
struct SRecorderStart {
  SRecorderStart(std::string folder, CDateTime start, int32_t maxFileSize = CFileRecorder::kDefaultMaxFileSize,
                 const char* extension = "cam", int32_t trigger = 1)
      : Folder(std::move(folder)), Start(start), MaxFileSize(maxFileSize), Extension(extension), Trigger(trigger) {}

  std::string Folder;
  CDateTime Start;
  int32_t MaxFileSize = CFileRecorder::kDefaultMaxFileSize;
  const char* Extension = "cam";
  int32_t Trigger = 1;
  CTimeInterval PreRecordingSpan;
  CTimeInterval PreRecordingInterval;
  // The settings carry the frame interval: one set on the recorder before goes with them.
  CTimeInterval FrameInterval;
};

inline void StartRecorder(CFileRecorder& recorder, CDevice& source, const SRecorderStart& start) {
  SDeviceRecorderSettings settings;
  settings.Source = &source;
  settings.RecordingFolder = start.Folder.c_str();
  settings.FileSizeLimit = start.MaxFileSize;
  settings.PreRecordingSpan = start.PreRecordingSpan;
  settings.PreRecordingInterval = start.PreRecordingInterval;
  settings.FrameInterval = start.FrameInterval;
  recorder.SetSettings(settings);
  recorder.Create(nullptr, nullptr, nullptr);
  recorder.StartRecording(start.Trigger, &start.Start, start.Extension);
}

struct SSourceFrame {
  CDeviceFrame Parts;
  CDateTime Time;
  bool Key = true;
};

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The frames of one recording file, as the recorder's source would hold them.
inline std::vector<SSourceFrame> LoadFrames(const std::string& path, const SRecordingMedia& media) {
  std::vector<SSourceFrame> frames;
  const std::string bytes = ReadFileBytes(path);
  const CDataArray file(bytes.data(), static_cast<int32_t>(bytes.size()));
  CMemoryRecordingSource source(file);
  SRecordingHeader header;
  CStdStr error;
  if (!ReadRecordingHeader(source, media, {}, true, [](const char*, uint32_t) {}, header, error)) return frames;
  for (const SRecordingIndexEntry& entry : header.Index) {
    const CDataArray head = file.SubArray(static_cast<int32_t>(entry.Offset), kFramePackageHeaderSize);
    SStartOfFrameInfo start;
    if (!start.Read(head, kRecordingBlockHeaderSize)) break;
    const CDataArray package =
        file.SubArray(static_cast<int32_t>(entry.Offset), kFramePackageHeaderSize + static_cast<int32_t>(start.TotalLength));
    SFramePackage frame;
    if (!ParseFramePackage(package, 2, media, frame, error)) break;
    const uint8_t type = frame.Info.GetByte(16);
    frames.push_back({frame.Parts, entry.Time, media.Audio || (type != 4 && type != 7)});
  }
  return frames;
}

// What the fixture dumper prints of the files, without the lines naming the file; empty
// when it fails on one of them.
inline std::string DumpRecording(const std::vector<std::string>& paths) {
  std::string command = "/usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) + "/tools/fixtures/dump_recording";
  for (const std::string& path : paths) command += " '" + path + "'";
  command += " 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t count = 0;
    while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, count);
    if (pclose(pipe) != 0) return "";
  }
  std::string kept;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    if (line.rfind("file ", 0) != 0) kept += line + "\n";
    start = end + 1;
  }
  return kept;
}
