/*
 * Records the frames of a source's ring buffer into a numbered series of files. StartRecording
 * takes a reading place in the ring, opens the first file and starts the thread; each idle pass
 * then picks one frame (ChooseFrame), packs it and sends it to the file port. CloseRecordingFile
 * appends the index and alarm tables and writes the record header again with their offsets.
 * SetSettings must come first, since a start without a source is refused. m_RecorderLock guards
 * what callers and the thread share, m_AlarmLock the alarm times. DeleteRecordingFiles removes old
 * files, and the factory at the end supplies recorders.
 */
#include "core/recordings/FileRecorder.h"

#include <algorithm>
#include <chrono>

#include "core/device/DeviceCategory.h"
#include "core/device/RingBuffer.h"
#include "core/device/framing/TransparentPacketiser.h"
#include "core/device/ports/FilePort.h"
#include "core/device/ports/SystemAlert.h"
#include "core/recordings/FileFlowController.h"
#include "core/recordings/RecordingFiles.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/ErrorText.h"
#include "core/runtime/FileRoutines.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MarkerFile.h"
#include "core/runtime/TextRoutines.h"
#include "platform/os/Error.h"
#include "platform/os/Event.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Thread.h"

namespace {

constexpr int32_t kFileRecorderType = eDeviceTypeFileRecorder;
// The wait after a pass that had nothing to write; after a busy pass the wait is 0.
constexpr int32_t kRecorderIdleWait = 200;
constexpr uint32_t kRecordingSystemLevel = 32;
constexpr uint32_t kRecordingEventLevel = 16;
constexpr const char* kRecordingSystemComponent = "0000-0000";
// The write error that pauses a recording until there is space; other write errors end it.
constexpr uint32_t kDiskFullError = 112;
// The system alert of a full disk: category 17, code 0, level 3, detail 2.
int32_t DiskFullEvent() { return MakeErrorCode(1, 17, 0, 3, 2); }
// Tried start seconds before a recording gives up finding a free base name.
constexpr int32_t kBaseNameAttempts = 1000;
// Ring indexes count modulo 2^31.
constexpr int64_t kRingIndexCount = int64_t{INT32_MAX} + 1;

// Both separators count, so a storage path ending in either gets no second one. An empty path
// gives false.
bool EndsWithSeparator(const CStdStr& path) { return !path.empty() && (path.back() == '/' || path.back() == '\\'); }

// True for folders as well as files, since it only asks whether attributes can be read.
bool PathExists(const CStdStr& path) { return GetFileAttributesUtf8(path.c_str()) != os::kInvalidFileAttributes; }

}  // namespace

CFileRecorder::CFileRecorder() : CDevice(false) {
  m_Type.InitValue(kFileRecorderType);
  m_Category.InitValue(eDeviceCategoryDevice);
  m_Name.InitValue("File Recorder");
  m_Manufacturer.InitValue("Corvell Corporation");
  SetThreadPriority(os::kThreadPriorityHighest);
  SetIdleWait(kRecorderIdleWait);
  // The file is closed with its tables by the recorder, never behind its back by the thread.
  SetClosePortOnThreadExit(false);
  // Three seconds of pre-recording, unless SetSettings brings another span.
  m_PreRecordSpan = CTimeInterval(3 * kTicksPerSecond);
}

// Stopping from outside ends the thread, writes what is left and closes the file while the members
// are still alive.
CFileRecorder::~CFileRecorder() { StopRecording(false); }

// Fills in only the parts that the caller left null, and owns those it made: a file port for
// writing, a packetiser that adds nothing and a flow controller that expects no answer.
void CFileRecorder::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  bool created = false;
  if (m_Port == nullptr) {
    auto* filePort = new CFilePort(IsQuiet());
    filePort->SetMode(CFilePort::kModeWrite);
    filePort->SetWriteCacheSize(kWriteCacheSize);
    m_Port = filePort;
    m_OwnsPort = true;
    created = true;
  }
  if (m_Packetiser == nullptr) {
    m_Packetiser = new CTransparentPacketiser();
    m_OwnsPacketiser = true;
    created = true;
  }
  if (m_FlowController == nullptr) {
    auto* controller = new CFileFlowController();
    // Writing to a file brings no reply, so nothing is to be read after a send.
    controller->SetNumberToReceive(0);
    m_FlowController = controller;
    m_OwnsFlowController = true;
    created = true;
  }
  if (created) SetName(GetName().c_str());
}

// Null when Create was given a port of another kind, which is why the callers test the result.
CFilePort* CFileRecorder::GetFilePort() { return dynamic_cast<CFilePort*>(m_Port); }

// The letter closes the base name of the files. A linked alarm has its own letter here, although
// the record header stores it as an alarm.
const char* CFileRecorder::TriggerLetter(int32_t trigger) {
  switch (trigger) {
    case eRecordTriggerManual: return "M";
    case eRecordTriggerSchedule: return "S";
    case eRecordTriggerAlarm: return "A";
    case eRecordTriggerLinkedAlarm: return "L";
    case eRecordTriggerEvent: return "E";
    default: return "U";
  }
}

CStdStr CFileRecorder::TriggerName() const {
  switch (m_Trigger) {
    case eRecordTriggerManual: return "Manual";
    case eRecordTriggerSchedule: return "Schedule";
    case eRecordTriggerAlarm: return "Alarm";
    case eRecordTriggerEvent: return "Event";
    default: return " - ";
  }
}

// Tells whether one more package still leaves room for the closing tables. The index is counted
// with frames + 1 entries, as the new package needs one too; two alarms add a block header and 16
// bytes, no alarms add nothing. The sum is made in 64 bits, so it cannot wrap before it is
// compared.
bool CFileRecorder::FitsInFile(uint64_t fileSize, uint64_t packageSize, uint64_t frames, uint64_t alarms) {
  const uint64_t tables = kRecordingBlockHeaderSize + (frames + 1) * kRecordingIndexEntrySize +
                          (alarms > 0 ? kRecordingBlockHeaderSize + alarms * 8 : 0);
  // Offsets and sizes of the format are 32 bits; the tables must end within them too.
  return fileSize + packageSize + tables <= UINT32_MAX;
}

void CFileRecorder::LogRecordingSystem(const CStdStr& text) {
  CLogRouter::GetInstance()->Log(nullptr, text.c_str(), kRecordingSystemLevel, kRecordingSystemComponent);
}

void CFileRecorder::SetSettings(const SDeviceRecorderSettings& settings) {
  CSimpleLockGuard guard(m_RecorderLock);
  m_Source = settings.Source;
  m_StoragePath = settings.RecordingFolder;
  m_MaxFileSize = settings.FileSizeLimit;
  m_FrameInterval = settings.FrameInterval;
  m_PreRecordSpan = settings.PreRecordingSpan;
  m_PreRecordInterval = settings.PreRecordingInterval;
  m_CallerText = settings.CallerText != nullptr ? settings.CallerText : "";
  // Emptied first, so that settings without header parts do not leave the blocks of earlier
  // settings in the next file.
  m_HeaderBlocks.RemoveAll();
  if (settings.HeaderParts != nullptr) m_HeaderBlocks = *settings.HeaderParts;
}

// Prepares everything before the thread runs: ring handle, pre-record choice, reset state, first
// file, then the recording flag and at last Open. A start while already recording, without a
// source or without a ring handle is logged and leaves the recorder as it was, not recording anew.
void CFileRecorder::StartRecording(int32_t trigger, const CDateTime* startTime, const char* extension) {
  const CStdStr sourceName = m_Source != nullptr ? m_Source->GetName() : CStdStr();
  CFrameRingBuffer* ring = nullptr;
  {
    CSimpleLockGuard guard(m_RecorderLock);
    if (m_Recording || m_Source == nullptr) {
      LogRecordingSystem("Failed to start recording: (" + sourceName + ")");
      CreateErrorLedMarker();
      return;
    }
  }
  if (!IsCreated()) Create(nullptr, nullptr, nullptr);
  SetName(("File Recorder (" + sourceName + ")").c_str());

  int32_t ringIndex = 0;
  ring = m_Source->GetRingBufferForStream(trigger, &ringIndex);
  int32_t handle = -1;
  // The handle marks this recorder's own reading place in the ring; ReleaseRingHandle gives it
  // back.
  if (ring == nullptr || !ring->AddRecorder(&handle)) {
    LogRecordingSystem("Failed to start recording: (" + sourceName + ")");
    CreateErrorLedMarker();
    return;
  }
  // A null or zero start time means now.
  const CDateTime start = startTime != nullptr && !startTime->IsZero() ? *startTime : CDateTime::Now();
  {
    CSimpleLockGuard guard(m_RecorderLock);
    m_Trigger = trigger;
    m_RingIndex = ringIndex;
    m_RecorderHandle = handle;
    // Done after the handle is taken: the list names ring entries that ChooseFrame will meet when
    // it reads from that handle.
    SelectPreRecordFrames(*ring, start);
    CStdStr localId;
    localId.Format("%d", m_Source->GetDeviceId().LocalId);
    m_DeviceFolder = MakeValidFileName(sourceName.c_str()) + " - " + localId + "/";
    // An empty base name makes OpenNextRecordingFile choose a new one for this series.
    m_BaseName.clear();
    m_Extension = extension != nullptr && *extension != '\0' ? extension : "dat";
    m_StartTime = start;
    // Until the first frame arrives, first, last and stop time all equal the start, so the time
    // queries have a sensible answer.
    m_RecordedFirst = m_RecordedLast = m_StopTime = start;
    m_Started = false;
    m_NonKeySeen = false;
    m_WaitingForSpace = false;
    m_ResumeNeedsKey = false;
    // Zero times and a zero spacing make FollowFrameSchedule take the first frame and begin its
    // estimate afresh.
    m_NextFrameDue = m_LastSeenTime = CDateTime();
    m_FrameSpacing = 0;
    m_RecordHeader = SRecordingRecordHeader();
    // The header knows a linked alarm only as an alarm; m_Trigger keeps the difference for the
    // file name and the ring choice.
    m_RecordHeader.Trigger = static_cast<uint32_t>(trigger == eRecordTriggerLinkedAlarm ? eRecordTriggerAlarm : trigger);
    m_RecordHeader.RecordingStart = start;
  }
  OpenNextRecordingFile();
  {
    CSimpleLockGuard guard(m_RecorderLock);
    // Set before Open, because a pass that finds the flag cleared only logs a warning and writes
    // nothing.
    m_Recording = true;
  }
  Open();
  CLogRouter::GetInstance()->Log(nullptr, (TriggerName() + " record starts").c_str(), kRecordingEventLevel,
                                 "File Recorder");
}

// Decides which frames already in the ring belong to the recording. It walks from the newest back
// to the start of the pre-record span and lists the chosen indexes; ChooseFrame later drops the
// held frames that are not listed.
void CFileRecorder::SelectPreRecordFrames(CFrameRingBuffer& ring, CDateTime start) {
  m_PreRecordFrames.clear();
  m_HeldAtStart = 0;
  m_NewestAtStart = ring.GetNewestIndex();
  const int32_t oldest = ring.GetOldestIndex();
  if (m_NewestAtStart < 0 || oldest < 0) {
    // With -1 ChooseFrame does no pre-record filtering, since the ring held nothing at the start.
    m_NewestAtStart = -1;
    return;
  }
  // Newest 12 and oldest 5 lie 7 apart, which makes 8 frames held.
  const int32_t held = m_HeldAtStart = CFrameRingBuffer::IndexDistance(m_NewestAtStart, oldest) + 1;
  // The list stays empty but the held count is set, so all frames from before the start are passed
  // over.
  if (m_PreRecordSpan.GetValue() <= 0) return;
  // The span reaches back from the recording's start (an alarm's moment), however late a busy
  // machine gets here; a start in the future counts from now.
  const CDateTime now = CDateTime::Now();
  const CDateTime earliest = (start < now ? start : now) - m_PreRecordSpan;
  bool all = m_PreRecordInterval.GetValue() <= 0;
  std::vector<std::pair<int32_t, CDateTime>> walked;
  for (int32_t step = 0; step < held; ++step) {
    // Adding the index count before the modulo keeps the result from going negative: newest 1 at
    // step 3 gives 2147483646, the third index before it across the wrap.
    const auto index = static_cast<int32_t>((int64_t{m_NewestAtStart} - step + kRingIndexCount) % kRingIndexCount);
    CDateTime time;
    bool key = false;
    if (!ring.GetEntryInfo(index, &time, &key)) continue;
    // The walk goes back in time, so the first frame before the span ends it.
    if (time < earliest) break;
    // Non-key frames build on the frames before them, so one of them in the span rules out
    // thinning and the whole span is taken.
    if (!key) all = true;
    walked.emplace_back(index, time);
  }
  CDateTime lastMarked;
  for (const auto& [index, time] : walked) {
    // Keeps the newest frame and then each one at least an interval older than the last kept. With
    // an interval of 1 s, frames at 10.0, 9.6, 9.0, 8.5 and 8.0 s leave 10.0, 9.0 and 8.0.
    if (all || m_PreRecordFrames.empty() || time <= lastMarked - m_PreRecordInterval) {
      m_PreRecordFrames.push_back(index);
      lastMarked = time;
    }
  }
}

// Builds device name, start time and trigger letter into a name and moves the time on by one
// second for each attempt until no file of that name is found. If all attempts are taken, the last
// name is returned, and OpenNextRecordingFile then refuses to write over an existing file.
CStdStr CFileRecorder::ChooseBaseName(const CStdStr& folder, const CStdStr& deviceName, CDateTime start) {
  CStdStr base;
  for (int32_t attempt = 0; attempt < kBaseNameAttempts; ++attempt) {
    const CDateTime named(start.GetValue() + static_cast<uint64_t>(attempt) * static_cast<uint64_t>(kTicksPerSecond));
    base = MakeValidFileName(deviceName.c_str()) + named.Format(" %D%O%y %H%M%S ") + TriggerLetter(m_Trigger);
    // A recording that started in the same second, or before the clock was set back, may
    // have the name already: its files must stay as they are.
    SFindDataUtf8 found;
    // The star stands for the file number, so one file of any number with this extension makes the
    // name taken.
    const CStdStr pattern = folder + MakeValidFileName(base.c_str()) + " *." + m_Extension;
    if (FindFirstFileUtf8(pattern.c_str(), &found) == nullptr) {
      if (attempt > 0) Log(("OpenNextRecordingFile: Recording name taken, using " + base).c_str(), eLogWarning);
      return base;
    }
  }
  return base;
}

// Starts the next file of the series: clears what belongs to one file, opens the port and writes
// the head, made of file header, record header and the caller's blocks. File index, trigger and
// recording start carry on. It returns nothing; callers see a failure by the port being closed.
void CFileRecorder::OpenNextRecordingFile() {
  m_RecordHeader.FrameCount = 0;
  m_RecordHeader.AlarmCount = 0;
  m_RecordHeader.FirstFrameTime = CDateTime();
  m_RecordHeader.LastFrameTime = CDateTime();
  m_RecordHeader.IndexOffset = 0;
  m_RecordHeader.AlarmOffset = 0;
  m_Index.clear();
  m_WriteFailed = false;
  CFilePort* port = GetFilePort();
  if (port == nullptr) return;

  const CStdStr folder = m_StoragePath + (EndsWithSeparator(m_StoragePath) ? "" : "/") + m_DeviceFolder;
  if (!PathExists(folder) && !CreateDirectoryUtf8(folder.c_str())) {
    const CStdStr text = "OpenNextRecordingFile: Error creating directory " + folder + " (" +
                         GetSystemErrorText(nullptr, nullptr) + ")";
    Log(text.c_str(), eLogError);
    LogRecordingSystem(text);
    CreateErrorLedMarker();
  }
  // Later files keep the base name, which holds the series together; only the first file chooses
  // one.
  if (m_RecordHeader.FileIndex == 0 || m_BaseName.empty()) {
    const CStdStr base = ChooseBaseName(folder, m_Source != nullptr ? m_Source->GetName() : CStdStr(), m_StartTime);
    CSimpleLockGuard guard(m_RecorderLock);
    m_BaseName = base;
  }
  CStdStr number;
  // The index counts from 0 and the names from 1: index 0 gives " 000001." before the extension.
  number.Format(" %06d.", static_cast<int32_t>(m_RecordHeader.FileIndex + 1));
  const CStdStr path = folder + MakeValidFileName(m_BaseName.c_str()) + number + m_Extension;
  // Set even if the open fails below; CloseRecordingFile clears the path again when it finds the
  // port closed.
  SetCurrentFilePath(path);
  port->Close();
  if (PathExists(path)) {
    // Never written over: the idle pass finds the port closed and ends the recording.
    Log(("OpenNextRecordingFile: File " + path + " exists already, it is not overwritten").c_str(), eLogError);
    return;
  }
  port->SetFileName(path.c_str());
  port->Open(nullptr, false);
  if (!port->IsOpen()) return;

  SRecordingFileHeader fileHeader;
  // One more than the caller's blocks, for the record header block written before them.
  fileHeader.BlockCount = static_cast<uint16_t>(m_HeaderBlocks.GetSize() + 1);
  fileHeader.Version = kRecordingMaxVersion;
  CDataArray bytes;
  fileHeader.AppendTo(bytes);
  SRecordingBlockHeader{eRecordingTagRecordHeader, kRecordingRecordHeaderSize}.AppendTo(bytes);
  // Remembered because the record header is written over in place, with each package and once more
  // at the close.
  m_RecordHeaderPosition = static_cast<uint64_t>(bytes.GetLength());
  bytes.Append(m_RecordHeader.ToDataArray());
  for (const CTaggedDataArray& block : m_HeaderBlocks) {
    SRecordingBlockHeader{static_cast<uint16_t>(block.GetTag()), static_cast<uint32_t>(block.GetLength())}.AppendTo(
        bytes);
    bytes.Append(block);
  }
  // A short write is only marked here. The next frame finds the mark and goes to OnWriteFailed
  // instead of being sent.
  if (port->Send(bytes, nullptr) != bytes.GetLength()) m_WriteFailed = true;
}

// Finishes the current file in a fixed order: tables appended through the port, port closed, size
// compared, record header written over, timestamp set. The offsets go into the header only once
// the tables' places are known. Without a current path there is nothing to do, so a second call is
// harmless.
void CFileRecorder::CloseRecordingFile() {
  m_RecordHeader.FrameCount = static_cast<uint32_t>(m_Index.size());
  CFilePort* port = GetFilePort();
  if (port == nullptr || m_CurrentPath.empty()) return;
  if (!port->IsOpen()) {
    SetCurrentFilePath(CStdStr());
    return;
  }
  if (m_Index.empty() && m_RecordHeader.FileIndex > 0) {
    // The next file of the series is opened before a picture is chosen for it: one that the
    // recording left without a picture (it stopped or paused first) is not one of its files.
    // Its alarm times go with the next file, if one comes.
    port->Close();
    if (!DeleteFileUtf8(m_CurrentPath.c_str()))
      Log(("CloseRecordingFile: Error deleting " + m_CurrentPath + " (" + GetSystemErrorText(nullptr, nullptr) + ")")
              .c_str(),
          eLogError);
    SetCurrentFilePath(CStdStr());
    return;
  }
  // The first size leaves out what is still in the write cache, the second includes it; the
  // difference goes into the error text.
  const uint32_t written = port->GetFileSize(false);
  const uint32_t withCache = port->GetFileSize(true);
  bool whole = !m_WriteFailed && withCache != CFilePort::kNoSize;
  int64_t indexBytes = 0;
  int64_t alarmBytes = 0;
  if (whole) {
    // The table is appended, so it begins where the file now ends, cached bytes included.
    m_RecordHeader.IndexOffset = withCache;
    if (!m_Index.empty()) {
      std::vector<SRecordingIndexEntry> entries;
      entries.reserve(m_Index.size());
      for (const SWrittenFrame& frame : m_Index) entries.push_back(frame.Entry);
      CDataArray table;
      AppendIndexTable(table, kRecordingMaxVersion, entries);
      whole = port->Send(table, nullptr) == table.GetLength();
      indexBytes = table.GetLength();
    }
  }
  // Held to the end of the method: an alarm time added between writing the table and clearing the
  // list would be lost. AddAlarmTime waits instead, and its time goes with the next file.
  CSimpleLockGuard alarms(m_AlarmLock);
  if (whole && !m_AlarmTimes.empty()) {
    m_RecordHeader.AlarmCount = static_cast<uint32_t>(m_AlarmTimes.size());
    m_RecordHeader.AlarmOffset = port->GetFileSize(true);
    CDataArray table;
    AppendAlarmTable(table, kRecordingMaxVersion, m_AlarmTimes);
    whole = port->Send(table, nullptr) == table.GetLength();
    alarmBytes = table.GetLength();
  }
  port->Close();
  const uint32_t finalSize = port->GetFileSize(false);
  // 5000 bytes before the tables, 200 of index and 24 of alarms must give 5224 after the close; a
  // smaller size means that cached bytes did not reach the file.
  const int64_t expected = int64_t{withCache} + indexBytes + alarmBytes;
  if (withCache == CFilePort::kNoSize || finalSize != expected) {
    CStdStr text;
    text.Format(
        "CloseRecordingFile: Error closing file %s, %d frames, written %d (cached %d), index table %d, alarm time %d, "
        "final size %d (instead of %d)",
        m_CurrentPath.c_str(), static_cast<int32_t>(m_Index.size()), static_cast<int32_t>(withCache),
        static_cast<int32_t>(withCache - written), static_cast<int32_t>(indexBytes), static_cast<int32_t>(alarmBytes),
        static_cast<int32_t>(finalSize), static_cast<int32_t>(expected));
    Log(text.c_str(), eLogError);
    whole = false;
  }
  if (!whole) {
    // What reached the file is kept readable: the header counts only the packages that
    // lie whole in it and claims no tables, so readers find the frames by their scan.
    size_t kept = 0;
    while (kept < m_Index.size() && finalSize != CFilePort::kNoSize && m_Index[kept].End <= finalSize) ++kept;
    m_RecordHeader.FrameCount = static_cast<uint32_t>(kept);
    m_RecordHeader.IndexOffset = 0;
    m_RecordHeader.AlarmCount = 0;
    m_RecordHeader.AlarmOffset = 0;
    m_RecordHeader.FirstFrameTime = kept > 0 ? m_Index.front().Entry.Time : CDateTime();
    m_RecordHeader.LastFrameTime = kept > 0 ? m_Index[kept - 1].Entry.Time : CDateTime();
    if (kept == 0 && m_WriteFailed) {
      // Nothing of it is readable: the series goes on under its number.
      if (!DeleteFileUtf8(m_CurrentPath.c_str()))
        Log(("CloseRecordingFile: Error deleting " + m_CurrentPath + " (" + GetSystemErrorText(nullptr, nullptr) + ")")
                .c_str(),
            eLogError);
      m_Index.clear();
      m_AlarmTimes.clear();
      SetCurrentFilePath(CStdStr());
      return;
    }
  }
  // The port is closed by now, so the file is opened again by its path, as an existing one, to
  // change only the header.
  os::CFile file = CreateFileUtf8(m_CurrentPath.c_str(), os::kGenericWrite, os::kFileShareRead,
                                  os::ECreationDisposition::OpenExisting);
  if (!file.IsOpen()) {
    Log(("CloseRecordingFile: Fail to open " + m_CurrentPath + " to adjust the timestamp").c_str(), eLogError);
  } else {
    const CDataArray header = m_RecordHeader.ToDataArray();
    uint32_t count = 0;
    if (!file.WriteAt(m_RecordHeaderPosition, header.GetData(), static_cast<uint32_t>(header.GetLength()), &count) ||
        count != static_cast<uint32_t>(header.GetLength()))
      Log(("CloseRecordingFile: Error writing record header of " + m_CurrentPath).c_str(), eLogError);
    // Comes after the header write, which would set the time to now again. DeleteRecordingFiles
    // compares this time with its cutoff, so files age by their last picture and not by when they
    // were closed.
    if (!m_RecordHeader.LastFrameTime.IsZero() && !file.SetLastWriteTime(m_RecordHeader.LastFrameTime.GetValue()))
      Log(("CloseRecordingFile: Fail to adjust the timestamp of " + m_CurrentPath).c_str(), eLogError);
    file.Close();
  }
  // Only a file that stays moves the number on; the early returns above leave it for the next
  // file.
  ++m_RecordHeader.FileIndex;
  m_Index.clear();
  m_AlarmTimes.clear();
  SetCurrentFilePath(CStdStr());
  CSimpleLockGuard guard(m_RecorderLock);
  ++m_FilesClosed;
}

void CFileRecorder::SetCurrentFilePath(const CStdStr& path) {
  CSimpleLockGuard guard(m_RecorderLock);
  m_CurrentPath = path;
}

void CFileRecorder::SetFrameInterval(CTimeInterval interval) {
  CSimpleLockGuard guard(m_RecorderLock);
  m_FrameInterval = interval;
}

// Callers hold m_RecorderLock. The handle becomes -1, so a second call does nothing.
void CFileRecorder::ReleaseRingHandle() {
  if (m_RecorderHandle < 0 || m_Source == nullptr) return;
  if (CFrameRingBuffer* ring = m_Source->GetRingBuffer(m_RingIndex)) ring->RemoveRecorder(m_RecorderHandle);
  m_RecorderHandle = -1;
}

// Ends the recording from outside or, with fromThread, from within a pass. The thread cannot wait
// for its own end, so it only raises the stop and finish flags, whereas a call from outside ends
// the thread first and closes the device itself. The call that finds the recording flag set does
// the work; a later one from outside just closes the device.
void CFileRecorder::StopRecording(bool fromThread) {
  bool wasRecording = false;
  {
    // Taken at once, so that a stop from the thread and one from outside do not both close.
    CSimpleLockGuard guard(m_RecorderLock);
    wasRecording = m_Recording;
    m_Recording = false;
    // AbortRecording sets no stop time, so the stop that follows it does so here.
    if (!wasRecording) m_StopTime = CDateTime::Now();
  }
  if (!wasRecording) {
    if (!fromThread) Close(true, false);
    return;
  }
  if (!fromThread) {
    // The thread must be gone before the last frames are written from here, as both would use the
    // same file and index.
    EndThreads(false);
    WriteFramesBeforeStop();
  }
  CloseRecordingFile();
  if (fromThread) {
    // The flag is set before the event, so that a wait ended by the event finds the request
    // already there.
    m_StopRequested.store(true, std::memory_order_release);
    if (const std::shared_ptr<os::CEvent> event = GetThreadStopEvent()) event->Set();
    m_FinishRequested.store(true, std::memory_order_release);
  } else {
    Close(true, false);
  }
  bool released = false;
  int32_t skipped = 0;
  int64_t intervalMs = 0;
  {
    CSimpleLockGuard guard(m_RecorderLock);
    m_StopTime = CDateTime::Now();
    // Noted before the handle is given back, so the stop is logged only by the call that really
    // released it.
    released = m_RecorderHandle >= 0;
    ReleaseRingHandle();
    skipped = m_FramesSkipped;
    intervalMs = m_FrameInterval.GetValue() / kTicksPerMillisecond;
  }
  if (skipped > 0) {
    CStdStr text;
    text.Format("StopRecording: %d frames were passed over to keep the frame interval of %lld ms", skipped,
                static_cast<long long>(intervalMs));
    Log(text.c_str(), eLogInfo);
  }
  if (released)
    CLogRouter::GetInstance()->Log(nullptr, (TriggerName() + " record stops").c_str(), kRecordingEventLevel,
                                   "File Recorder");
}

// Runs on the stopping caller's thread after the worker has ended. The newest index is taken once
// as the limit, so a source that goes on delivering cannot hold up the stop.
void CFileRecorder::WriteFramesBeforeStop() {
  // The worker takes the frames between its waits: those the source received since its last
  // pass would be lost with the file.
  if (m_WaitingForSpace || m_WriteFailed || m_Source == nullptr) return;
  CFilePort* port = GetFilePort();
  if (port == nullptr || !port->IsOpen()) return;
  {
    CSimpleLockGuard guard(m_RecorderLock);
    CFrameRingBuffer* ring = m_RecorderHandle >= 0 ? m_Source->GetRingBuffer(m_RingIndex) : nullptr;
    m_LastFrameBeforeStop = ring != nullptr ? ring->GetNewestIndex() : -1;
  }
  if (m_LastFrameBeforeStop < 0) return;
  // Lets WriteNextFrame work although m_Recording is already cleared.
  m_WritingLastFrames = true;
  // Ends when the ring has no more frames, a frame lies past the limit or a write fails.
  while (!WriteNextFrame(nullptr)) {
  }
  m_WritingLastFrames = false;
}

// Ends a recording whose file port can no longer be used. As the recording flag is cleared here, a
// later StopRecording does no more than close the device.
void CFileRecorder::AbortRecording(const char* reason) {
  Log((CStdStr("OnIdleCommand: ") + reason).c_str(), eLogError);
  {
    CSimpleLockGuard guard(m_RecorderLock);
    m_Recording = false;
    ReleaseRingHandle();
  }
  m_FinishRequested.store(true, std::memory_order_release);
  const CStdStr sourceName = m_Source != nullptr ? m_Source->GetName() : CStdStr();
  LogRecordingSystem(CStdStr("Stop record unexpectedly: ") + reason + " (" + sourceName + ")");
  CreateErrorLedMarker();
}

// Sorts a failed write into pause or end: a full disk closes the file and waits for space,
// anything else stops the recording. It is reached from WriteNextFrame and from OnError, so the
// same failure can arrive twice; the waiting flag stops the second.
void CFileRecorder::OnWriteFailed() {
  if (m_WaitingForSpace) return;
  CFilePort* port = GetFilePort();
  m_WriteFailed = true;
  // Without a file port the cause is unknown and is treated like other errors.
  if (port == nullptr || port->GetLastWriteError() != kDiskFullError) {
    Log("Recording was forced to be stopped", eLogError);
    StopRecording(true);
    return;
  }
  // Said at once: closing the file still writes to the full disk.
  const CStdStr path = GetCurrentFilePath();
  // Must be set before CloseRecordingFile, whose own writes can fail on the full disk and come
  // back here through OnError.
  m_WaitingForSpace = true;
  SetSystemAlertPin(DiskFullEvent(), true, kVideoLossPin);
  const CStdStr sourceName = m_Source != nullptr ? m_Source->GetName() : CStdStr();
  Log(("OnIdleCommand: The disk is full, recording pauses after " + path + " until there is space again").c_str(),
      eLogError);
  LogRecordingSystem("Recording paused, the disk is full (" + sourceName + ")");
  CloseRecordingFile();
}

// Tried on each pass during a pause. True means that a new file is open and writing can go on;
// false leaves the pause as it is for the next pass.
bool CFileRecorder::ResumeAfterFullDisk() {
  {
    CSimpleLockGuard guard(m_RecorderLock);
    CFrameRingBuffer* ring = m_Source->GetRingBuffer(m_RingIndex);
    CDeviceFrame frame;
    // Reads the frames of the pause and drops them, so that the recording goes on with current
    // pictures and the reading place does not fall behind.
    while (ring != nullptr && ring->GetNextForRecorder(m_RecorderHandle, frame)) {
    }
  }
  const CStdStr folder = m_StoragePath + (EndsWithSeparator(m_StoragePath) ? "" : "/") + m_DeviceFolder;
  uint64_t available = 0;
  // Asks for room for at least one full write cache before a new file is begun.
  if (!os::GetDiskFreeSpace(folder, &available, nullptr, nullptr) || available < kWriteCacheSize) return false;
  OpenNextRecordingFile();
  CFilePort* port = GetFilePort();
  if (port == nullptr || !port->IsOpen()) return false;
  m_WaitingForSpace = false;
  // The dropped frames may be the ones that the next non-key frame builds on, so ChooseFrame waits
  // for a key frame.
  m_ResumeNeedsKey = true;
  SetSystemAlertPin(DiskFullEvent(), false, kVideoLossPin);
  const CStdStr sourceName = m_Source != nullptr ? m_Source->GetName() : CStdStr();
  Log(("OnIdleCommand: There is space again, recording goes on with " + GetCurrentFilePath()).c_str(), eLogInfo);
  LogRecordingSystem("Recording resumed (" + sourceName + ")");
  return true;
}

void CFileRecorder::OnError(const CCommandBlock& command, int32_t kind) {
  CDevice::OnError(command, kind);
  CFilePort* port = GetFilePort();
  // StopRecording clears the flag before it closes the file, so a disk found full during that
  // close does not begin a pause.
  if (port != nullptr && port->GetLastWriteError() == kDiskFullError && IsRecording()) OnWriteFailed();
}

// Reads on from the recorder's place until a frame passes all tests, and returns false when the
// ring has no more. Frames that fail are used up and do not come again. WriteNextFrame calls it
// with m_RecorderLock held.
bool CFileRecorder::ChooseFrame(CDeviceFrame& frame, int32_t* index, CDateTime* time) {
  CFrameRingBuffer* ring = m_Source->GetRingBuffer(m_RingIndex);
  if (ring == nullptr) return false;
  for (;;) {
    bool key = false;
    if (!ring->GetNextForRecorder(m_RecorderHandle, frame, index, time, &key)) return false;
    // After a pause the stream takes up again at a key frame.
    if (m_ResumeNeedsKey && !key) continue;
    m_ResumeNeedsKey = false;
    // With 100 as the newest at the start and 8 frames held, indexes 93 to 100 lie 0 to 7 away and
    // are taken only if SelectPreRecordFrames listed them.
    if (m_NewestAtStart >= 0 && CFrameRingBuffer::IndexDistance(m_NewestAtStart, *index) < m_HeldAtStart &&
        std::find(m_PreRecordFrames.begin(), m_PreRecordFrames.end(), *index) == m_PreRecordFrames.end())
      continue;
    CTimeInterval frameInterval;
    {
      // The caller already holds this lock, so it has to be one that the same thread can take
      // again.
      CSimpleLockGuard guard(m_RecorderLock);
      frameInterval = m_FrameInterval;
    }
    if (frameInterval.GetValue() > 0) {
      if (!key) {
        // Once a non-key frame was seen, the schedule no longer drops anything: a gap in such a
        // stream would leave later frames without their base.
        m_NonKeySeen = true;
        if (m_FramesWritten == 0) continue;
      }
      // Frames up to the start were already thinned by the pre-record interval and must not be
      // thinned again.
      const bool beforeStart = !m_RecordHeader.RecordingStart.IsZero() && *time <= m_RecordHeader.RecordingStart;
      if (!FollowFrameSchedule(*time, frameInterval, m_NonKeySeen || beforeStart)) {
        ++m_FramesSkipped;
        continue;
      }
      return true;
    }
    // The first frame written must be a key frame, as nothing comes before it to build on.
    if (!key && m_FramesWritten == 0) {
      m_NonKeySeen = true;
      continue;
    }
    return true;
  }
}

// Decides whether a frame is due and moves the due time on. With always set, the frame is taken in
// any case, but spacing and due time are still kept up for the frames after it.
bool CFileRecorder::FollowFrameSchedule(CDateTime time, CTimeInterval interval, bool always) {
  const int64_t step = interval.GetValue();
  // Until its pictures tell otherwise, the camera is taken to send at the interval.
  if (m_FrameSpacing <= 0) m_FrameSpacing = step;
  if (!m_LastSeenTime.IsZero()) {
    const int64_t spacing = std::max<int64_t>(0, (time - m_LastSeenTime).GetValue());
    // A running mean that moves an eighth of the way to each new spacing: at an estimate of 1000
    // ms, a gap of 200 ms gives 900 ms. Times that run backwards count as a gap of 0.
    m_FrameSpacing += (spacing - m_FrameSpacing) / 8;
  }
  m_LastSeenTime = time;
  if (!always && !m_NextFrameDue.IsZero()) {
    // Takes the frame nearest to the due time, even if slightly early. With an interval of 1000 ms
    // and frames each 200 ms, 100 ms are allowed: due at 5.00 s, a frame at 4.92 s is taken and
    // one at 4.88 s is not.
    const int64_t early = std::min(step, m_FrameSpacing) / 2;
    if (time < m_NextFrameDue - CTimeInterval(early)) return false;
  }
  const CTimeInterval lag(std::max(step, kTicksPerSecond));
  // Counts on from the due time and not from the frame, so small delays do not add up: due 5.0 s,
  // interval 0.2 s, frame at 5.04 s gives 5.2 s. After a gap the due time may trail by the lag
  // only: a frame at 9.0 s then gives 8.2 s, not a long run of overdue frames.
  m_NextFrameDue = m_NextFrameDue.IsZero() ? time + interval : std::max(m_NextFrameDue, time - lag) + interval;
  return true;
}

bool CFileRecorder::OnIdleCommand(os::CEvent* stopEvent) {
  // A pass that wrote a frame is followed by the next at once; an idle one waits.
  const bool busy = !WriteNextFrame(stopEvent);
  {
    CSimpleLockGuard guard(m_RecorderLock);
    m_Writing = false;
  }
  // Signalled after m_Writing is cleared; the other way round, a woken WaitUntilWritten could
  // still see the flag and wait for one more pass.
  m_PassDone.Set();
  SetIdleWait(busy ? 0 : kRecorderIdleWait);
  return !busy;
}

// True once the ring has no unread frame for this recorder and none is on its way to the port;
// false at the timeout or when the recording has ended. The steady clock keeps the deadline right
// if the system time is changed.
bool CFileRecorder::WaitUntilWritten(uint32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      CSimpleLockGuard guard(m_RecorderLock);
      if (!m_Recording) return false;
      CFrameRingBuffer* ring = m_Source->GetRingBuffer(m_RingIndex);
      // Both tests are needed: a frame taken from the ring is no longer unread there, but it is
      // not written until its pass is over.
      if (!m_Writing && (ring == nullptr || !ring->HasUnreadForRecorder(m_RecorderHandle))) return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // A frame stored meanwhile wakes the thread within its idle wait; each pass signals.
    os::WaitForSingleObject(m_PassDone, static_cast<uint32_t>(left.count()));
  }
}

// One pass: checks the file, takes one frame, packs and sends it. True means that there is nothing
// to do for now, or that the recording paused or ended; false asks for another call at once. Used
// by the thread's idle command and, after the thread has ended, by WriteFramesBeforeStop.
bool CFileRecorder::WriteNextFrame(os::CEvent* /*stopEvent*/) {
  {
    CSimpleLockGuard guard(m_RecorderLock);
    if (!m_Recording && !m_WritingLastFrames) {
      Log("OnIdleCommand: Not recording, but thread is running", eLogWarning);
      return true;
    }
  }
  if (m_WaitingForSpace && !ResumeAfterFullDisk()) return true;
  CFilePort* port = GetFilePort();
  if (port != nullptr) {
    if (!port->IsOpen()) {
      AbortRecording("File port is unexpectedly closed, aborting recording");
      return true;
    }
    const uint32_t size = port->GetFileSize(true);
    if (size == CFilePort::kNoSize) {
      AbortRecording("Error reading file size, aborting recording");
      return true;
    }
    // Checked before a frame is added, so a file may pass the limit by its last package: limit
    // 1000000, size 990000 and a package of 30000 give 1020000, and the next pass changes the
    // file. A limit of 0 or less means none.
    if (m_MaxFileSize > 0 && size >= static_cast<uint32_t>(m_MaxFileSize)) {
      if (!m_Index.empty()) {
        CloseRecordingFile();
        OpenNextRecordingFile();
        // The new file's port is checked at the top of the next pass.
        return false;
      }
      // The file's head alone reaches the limit: a file of one frame is the least there is,
      // or every pass would open and close an empty file.
      if (!m_SmallLimitLogged) {
        m_SmallLimitLogged = true;
        CStdStr text;
        text.Format("OnIdleCommand: File size limit of %d bytes is below a file with one frame, each file takes one",
                    m_MaxFileSize);
        Log(text.c_str(), eLogWarning);
      }
    }
  }

  CDeviceFrame frame;
  int32_t index = -1;
  CDateTime time;
  {
    CSimpleLockGuard guard(m_RecorderLock);
    // The source may assign another ring to this trigger during the recording; the reading place
    // then moves there.
    const int32_t ringIndex = m_Source->GetRingBufferIndex(m_Trigger);
    if (ringIndex != m_RingIndex) {
      // The limit for the last frames is an index of the old ring and says nothing about another
      // one.
      if (m_WritingLastFrames) return true;
      ReleaseRingHandle();
      CFrameRingBuffer* ring = m_Source->GetRingBuffer(ringIndex);
      int32_t handle = -1;
      if (ring == nullptr || !ring->AddRecorder(&handle)) return true;
      m_RingIndex = ringIndex;
      m_RecorderHandle = handle;
      // The pre-record list holds indexes of the old ring, so its filter is switched off.
      m_NewestAtStart = -1;
    }
    if (!ChooseFrame(frame, &index, &time)) return true;
    if (m_WritingLastFrames) {
      // A frame that came after the stop is not the recording's.
      const int32_t after = CFrameRingBuffer::IndexDistance(index, m_LastFrameBeforeStop);
      // Index 103 against a stop at 100 gives 3 and ends the writing. The half range tells later
      // from earlier across the wrap of the indexes.
      if (after > 0 && after < kRingIndexCount / 2) return true;
    }
    ++m_FramesWritten;
    // Set under the same lock under which the frame left the ring, so WaitUntilWritten never sees
    // it in neither place.
    m_Writing = true;
    if (!time.IsZero()) {
      if (!m_Started) {
        m_RecordedFirst = time;
        // Gives a recording of a single frame a length of one second. A second frame 0.2 s later
        // leaves the end alone, one 3 s later moves it.
        m_RecordedLast = time + CTimeInterval(kTicksPerSecond);
        m_Started = true;
      } else {
        // Minimum and maximum, since a frame's time may lie before that of the one written
        // earlier.
        m_RecordedFirst = std::min(m_RecordedFirst, time);
        m_RecordedLast = std::max(m_RecordedLast, time);
      }
    }
  }
  if (port == nullptr) return false;

  CDataArray package;
  uint32_t total = 0;
  // The length covers the parts with their block headers but not the start-of-frame block itself:
  // parts of 100 and 900 bytes give 1000 plus two block headers.
  for (const CTaggedDataArray& part : frame) total += kRecordingBlockHeaderSize + static_cast<uint32_t>(part.GetLength());
  SRecordingBlockHeader{eRecordingTagStartOfFrame, kStartOfFrameSize}.AppendTo(package);
  SStartOfFrameInfo start;
  start.ElementCount = static_cast<uint16_t>(frame.GetSize());
  start.TotalLength = total;
  start.AppendTo(package);
  for (const CTaggedDataArray& part : frame) {
    SRecordingBlockHeader{static_cast<uint16_t>(part.GetTag()), static_cast<uint32_t>(part.GetLength())}.AppendTo(
        package);
    package.Append(part);
  }

  // Cached bytes included, this is the offset at which the package will begin.
  uint32_t size = port->GetFileSize(true);
  size_t alarms = 0;
  {
    CSimpleLockGuard guard(m_AlarmLock);
    alarms = m_AlarmTimes.size();
  }
  // A file without frames is not changed for another, as a new one would offer no more room.
  if (!m_Index.empty() && !FitsInFile(size, static_cast<uint64_t>(package.GetLength()), m_Index.size(), alarms)) {
    CloseRecordingFile();
    OpenNextRecordingFile();
    if (!port->IsOpen()) return false;
    // The offset belongs to the new file now, behind its head.
    size = port->GetFileSize(true);
  }

  // At size 5000, a package of 1200 bytes is noted as ending at 6200. The entry is made before the
  // write; if that fails, CloseRecordingFile uses the end to tell whether the package lies whole
  // in the file.
  m_Index.push_back({{time, size}, uint64_t{size} + static_cast<uint64_t>(package.GetLength())});
  if (m_RecordHeader.FirstFrameTime.IsZero()) m_RecordHeader.FirstFrameTime = time;
  m_RecordHeader.LastFrameTime = time;
  if (CLogRouter::GetInstance()->IsEnabled(eLogInfo, this)) {
    CStdStr text;
    text.Format("OnIdleCommand: Recording image with index %d, timestamped %s", index,
                time.Format("%H:%M:%S.%03L").c_str());
    Log(text.c_str(), eLogInfo);
  }
  m_RecordHeader.FrameCount = static_cast<uint32_t>(m_Index.size());
  // The header is renewed in place with the new count, then the position goes back to the end.
  // Without that step the package would be written over the blocks behind the header.
  if (m_WriteFailed || !port->SetWriteFilePosition(m_RecordHeaderPosition) ||
      port->Send(m_RecordHeader.ToDataArray(), nullptr) != kRecordingRecordHeaderSize ||
      !port->SetWriteFilePosition(size) || port->Send(package, nullptr) != package.GetLength()) {
    {
      // It did not reach the file.
      CSimpleLockGuard guard(m_RecorderLock);
      // Takes back the count made when the frame was chosen.
      --m_FramesWritten;
    }
    OnWriteFailed();
    return true;
  }
  return false;
}

// The times gather here until a file is closed and go into that file's alarm table, whatever frame
// was being written when they came.
void CFileRecorder::AddAlarmTime(CDateTime time) {
  CSimpleLockGuard guard(m_AlarmLock);
  m_AlarmTimes.push_back(time);
}

CStdStr CFileRecorder::GetCurrentFilePath() {
  CSimpleLockGuard guard(m_RecorderLock);
  return m_CurrentPath;
}

int32_t CFileRecorder::GetFramesSkipped() {
  CSimpleLockGuard guard(m_RecorderLock);
  return m_FramesSkipped;
}

int32_t CFileRecorder::GetFramesWritten() {
  CSimpleLockGuard guard(m_RecorderLock);
  return m_FramesWritten;
}

// What the interface calls duration is the frame interval, the same value that SetFrameInterval
// sets.
CTimeInterval CFileRecorder::GetDuration() {
  CSimpleLockGuard guard(m_RecorderLock);
  return m_FrameInterval;
}

void CFileRecorder::SetDuration(CTimeInterval duration) {
  CSimpleLockGuard guard(m_RecorderLock);
  m_FrameInterval = duration;
}

CStdStr CFileRecorder::GetCallerText() {
  CSimpleLockGuard guard(m_RecorderLock);
  return m_CallerText;
}

// Counts files closed and kept; the one being written and those deleted at the close are not in
// it.
int32_t CFileRecorder::GetFileCount() {
  CSimpleLockGuard guard(m_RecorderLock);
  return m_FilesClosed;
}

bool CFileRecorder::IsRecording() {
  CSimpleLockGuard guard(m_RecorderLock);
  return m_Recording;
}

CDateTime CFileRecorder::GetStartTime() {
  CSimpleLockGuard guard(m_RecorderLock);
  return m_StartTime;
}

CDateTime CFileRecorder::GetStopTime() {
  CSimpleLockGuard guard(m_RecorderLock);
  return m_StopTime;
}

CDateTime CFileRecorder::GetFirstFrameTime() {
  CSimpleLockGuard guard(m_RecorderLock);
  return m_RecordedFirst;
}

// After the first frame this is at least one second later than that frame's time.
CDateTime CFileRecorder::GetLastFrameTime() {
  CSimpleLockGuard guard(m_RecorderLock);
  return m_RecordedLast;
}

// Ends with a separator, because the device folder does once a recording was started.
CStdStr CFileRecorder::GetRecordingFolder() {
  CSimpleLockGuard guard(m_RecorderLock);
  return m_StoragePath + (EndsWithSeparator(m_StoragePath) ? "" : "/") + m_DeviceFolder;
}

CStdStr CFileRecorder::GetTriggerLetter() {
  CSimpleLockGuard guard(m_RecorderLock);
  return TriggerLetter(m_Trigger);
}

CStdStr CFileRecorder::GetBaseName() {
  CSimpleLockGuard guard(m_RecorderLock);
  return m_BaseName;
}

// Deletes the files that begin with the prefix and were last written before the cutoff, and
// returns how many. Files in use, kept or not deletable are passed over and the search goes on. If
// files went, newStart receives the first frame time of the file that follows them. When nothing
// matches the pattern, 0 is returned and attempts is not set.
int32_t DeleteRecordingFiles(const char* prefix, const char* extension, const CDateTime* cutoff, CDateTime* newStart,
                             const std::vector<CStdStr>* keep, int32_t* attempts) {
  const auto log = [](const CStdStr& text, uint32_t level) {
    CLogRouter::GetInstance()->Log(nullptr, text.c_str(), level, "File Recorder");
  };
  const CStdStr base = prefix != nullptr ? prefix : "";
  const CStdStr ext = extension != nullptr ? extension : "";
  const CStdStr pattern = base + "*." + ext;
  SFindDataUtf8 data;
  FindHandleUtf8 find = FindFirstFileUtf8(pattern.c_str(), &data);
  if (find == nullptr) return 0;
  if (attempts != nullptr) *attempts = 0;
  CStdStr folder;
  SplitPathUtf8(pattern.c_str(), nullptr, &folder, nullptr, nullptr);
  int32_t deleted = 0;
  int32_t highest = -1;
  do {
    const CStdStr name = data.FileName;
    // A file is kept if its name begins with one of the given names, so a base name covers its
    // whole series; empty entries are ignored, as they would match everything.
    if (keep != nullptr && std::any_of(keep->begin(), keep->end(), [&](const CStdStr& kept) {
          return !kept.empty() && name.rfind(kept, 0) == 0;
        }))
      continue;
    const CStdStr path = MakePathUtf8(nullptr, folder.c_str(), name.c_str(), nullptr);
    os::SFileAttributeData attributes;
    if (!GetFileAttributesExUtf8(path.c_str(), &attributes)) {
      log("DeleteRecordingFiles: Error checking attributes on file " + path + " (" +
              GetSystemErrorText(nullptr, nullptr) + ")",
          eLogError);
      continue;
    }
    // Without a cutoff nothing is deleted. The write time is that of the last frame, set by
    // CloseRecordingFile.
    if (attributes.LastWriteTime == 0 || cutoff == nullptr || attributes.LastWriteTime >= cutoff->GetValue()) continue;
    if (attempts != nullptr) ++*attempts;
    // A recorder or a playback of this process still holds it: refused, as a locked file.
    if (CFilePort::IsFileInUse(path.c_str())) {
      log("DeleteRecordingFiles: Error deleting  file " + path + " (in use)", eLogWarning);
      continue;
    }
    if (!DeleteFileUtf8(path.c_str())) {
      log("DeleteRecordingFiles: Error deleting  file " + path + " (" + GetSystemErrorText(nullptr, nullptr) + ")",
          eLogWarning);
      continue;
    }
    if (path.rfind(base, 0) == 0) {
      highest = std::max(highest, ParseFileNumber(name));
      ++deleted;
    }
  } while (FindNextFileUtf8(find.get(), &data));
  find.reset();

  // The file after the highest number deleted is taken as the new beginning: after 7 the name with
  // " 000008." is read.
  if (highest > 0) {
    CStdStr number;
    number.Format(" %06d.", highest + 1);
    const CStdStr next = base + number + ext;
    SRecordingRecordHeader record;
    switch (ReadClosedRecordHeader(next.c_str(), true, record)) {
      case ERecordHeaderRead::Read:
        // Left as it was when the header has no first frame time or cannot be read.
        if (!record.FirstFrameTime.IsZero() && newStart != nullptr) *newStart = record.FirstFrameTime;
        break;
      case ERecordHeaderRead::NotOpened:
        log("DeleteRecordingFiles: Error opening existing file for record header", eLogError);
        break;
      case ERecordHeaderRead::NoFileHeader:
        log("DeleteRecordingFiles: Error reading file header", eLogWarning);
        break;
      case ERecordHeaderRead::NoRecordHeader:
        log("DeleteRecordingFiles: Error searching tag for recording record header", eLogError);
        break;
      case ERecordHeaderRead::NotClosed:
        log("DeleteRecordingFiles: Error reading record header", eLogWarning);
        break;
    }
  }
  return deleted;
}

CFileRecorderFactory::CFileRecorderFactory() { SetDeviceRecorderFactory(this); }

CFileRecorderFactory::~CFileRecorderFactory() {
  // Takes itself out only if it is still the registered one, so a factory set later stays in
  // place.
  if (GetDeviceRecorderFactory() == this) SetDeviceRecorderFactory(nullptr);
}

// The recorder comes with its default port, packetiser and flow controller and belongs to the
// caller; it still needs SetSettings before a start.
std::unique_ptr<IDeviceRecorder> CFileRecorderFactory::CreateRecorder() {
  auto recorder = std::make_unique<CFileRecorder>();
  recorder->Create(nullptr, nullptr, nullptr);
  return recorder;
}
