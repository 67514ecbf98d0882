#pragma once
// What a device needs of the file recorder that writes its frames into recording files. The
// recorder itself lives in the recordings layer above the devices; that layer registers a
// factory here, and a device creates, starts, stops and reads its recorders only through
// these interfaces.
//
// Threads: a device calls its recorders under its lifecycle lock; each accessor and setter
// takes the recorder's own state lock, so the recorder's thread may run meanwhile.

#include <cstdint>
#include <memory>

#include "core/runtime/DateTime.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TimeInterval.h"

class CDevice;
class CTaggedDataArray;
template <class TElement>
class CMultiArray;

// Written once, before the start.
struct SDeviceRecorderSettings {
  CDevice* Source = nullptr;  // the recorded device; it owns the recorder
  CStdStr RecordingFolder;    // the storage location's full path
  int32_t FileSizeLimit = 0;
  // The least media time between two written frames (the recorder's duration); 0 writes
  // every frame.
  CTimeInterval FrameInterval;
  CTimeInterval PreRecordingSpan;
  CTimeInterval PreRecordingInterval;
  uint16_t FormatVersion = 2;
  // Null when not given; the recorder copies what it keeps.
  const CMultiArray<CTaggedDataArray>* HeaderParts = nullptr;
  const char* CallerText = nullptr;
};

class IDeviceRecorder {
 public:
  virtual ~IDeviceRecorder() = default;

  virtual void SetSettings(const SDeviceRecorderSettings& settings) = 0;
  // Takes a recorder handle on the source's ring buffer and opens the first file. trigger is
  // one trigger bit (8 for a linked alarm); extension "cam", "aud" or "dat". The start,
  // stop, first-frame and last-frame times all become the start time.
  virtual void StartRecording(int32_t trigger, const CDateTime* startTime, const char* extension) = 0;
  // Closes the current file and releases the ring-buffer handle; may be called twice.
  virtual void StopRecording(bool flag) = 0;

  // The frame interval, also while the recorder writes.
  virtual CTimeInterval GetDuration() = 0;
  virtual void SetDuration(CTimeInterval duration) = 0;
  virtual CStdStr GetCallerText() = 0;
  // Recording files closed so far.
  virtual int32_t GetFileCount() = 0;
  // True while the recorder writes; false once it stopped, also by itself.
  virtual bool IsRecording() = 0;
  virtual CDateTime GetStartTime() = 0;
  virtual CDateTime GetStopTime() = 0;
  virtual CDateTime GetFirstFrameTime() = 0;
  virtual CDateTime GetLastFrameTime() = 0;
  virtual CStdStr GetRecordingFolder() = 0;
  // "M", "S", "A", "E", "L" or "U".
  virtual CStdStr GetTriggerLetter() = 0;
  // The name its files share before " 000001.cam"; chosen when the first file opens, so
  // known as soon as StartRecording returns.
  virtual CStdStr GetBaseName() { return {}; }
  // An alarm of the source while the recorder writes; the file keeps it in its alarm table.
  virtual void AddAlarmTime(CDateTime time) {}
};

class IDeviceRecorderFactory {
 public:
  virtual ~IDeviceRecorderFactory() = default;
  // A new recorder, created with its own transport; null when none can be made.
  virtual std::unique_ptr<IDeviceRecorder> CreateRecorder() = 0;
};

// Null while no factory is registered; then no recorder can be added. The recordings layer
// registers during start-up and unregisters (null) before it goes, on one thread.
IDeviceRecorderFactory* GetDeviceRecorderFactory();
void SetDeviceRecorderFactory(IDeviceRecorderFactory* factory);
