/*
 * Plays a list of JQM files, a RIFF format of chunks, one after another into the camera's ring
 * buffer. AddFile starts the first file; from then on the device thread's idle call reads the file
 * header, queues one chunk request at a time and opens the next file when one ends. CraftStoreData
 * sorts the replies: header chunks fill the current file's entry, picture chunks are cut into
 * frames, timed and stored. The load state leads through this: 1 means the header is due, 2 that
 * it was read, 0 that neither holds. The list, the states and the times are shared between threads
 * under m_JqmLock.
 */
#include "core/recordings/LocalJQMFileCamera.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "core/camera/ImageInfo.h"
#include "core/device/RingBuffer.h"
#include "core/device/framing/JQMFileCameraFlowController.h"
#include "core/device/framing/MediaFraming.h"
#include "core/device/framing/TransparentPacketiser.h"
#include "core/device/ports/FilePort.h"
#include "core/recordings/FileRecorder.h"
#include "core/recordings/RecordingFlowControl.h"
#include "core/recordings/RecordingPlayback.h"
#include "core/runtime/ErrorText.h"
#include "core/runtime/FileRoutines.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"

namespace {

constexpr int32_t kLocalJQMFileCameraType = 34;
constexpr int32_t kCameraIdleWait = 300;
constexpr int32_t kChunkHeadSize = 8;
// The characters R, I, F, F read as a little-endian dword, so that 'R' (0x52) is the lowest byte;
// the form constant below is built the same way.
constexpr uint32_t kRiff = 0x46464952;
constexpr uint32_t kFormJqmf = 0x464D514A;
constexpr uint32_t kVisualObjectSequence = 0x000001B0;
constexpr uint32_t kUserData = 0x000001B2;
constexpr uint32_t kVideoObjectPlane = 0x000001B6;
// Used for both the start time in the main header and the stamp inside a picture.
constexpr const char* kStampFormat = "%Y-%O-%D %%%%%% %H:%M:%S";
// Time intervals count in units of 100 ns, 10000 to the millisecond.
constexpr int64_t kMillisecond = 10000;

bool IsChunk(const CDataArray& bytes, const char* identifier) {
  return bytes.GetLength() >= 4 && std::equal(identifier, identifier + 4, bytes.GetData());
}

// Only the bytes are lowered, so the text must be given in lower case. Four bytes are read without
// a check; the caller must have made sure of the length.
bool EqualsNoCase(const uint8_t* bytes, const char* text) {
  for (int32_t i = 0; i < 4; ++i) {
    if (std::tolower(bytes[i]) != text[i]) return false;
  }
  return true;
}

uint32_t BigEndianAt(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// The position of the next of the given start codes at or after `from`; `end` when none.
int32_t FindStartCode(const uint8_t* data, int32_t from, int32_t end, bool videoObjectPlaneOnly) {
  // Other start codes are stepped over: on 0x00000120 the loop goes on one byte later. A code cut
  // off by the end counts as none, so four bytes can be read at each hit.
  for (int32_t at = from; at + 4 <= end; ++at) {
    const uint8_t* found = MediaFraming::FindMpeg4StartCode(data + at, static_cast<size_t>(end - at));
    if (found == nullptr || found + 4 > data + end) break;
    at = static_cast<int32_t>(found - data);
    const uint32_t code = BigEndianAt(data + at);
    if (code == kVideoObjectPlane || (!videoObjectPlaneOnly && (code == kVisualObjectSequence || code == kUserData)))
      return at;
  }
  return end;
}

}  // namespace

// The type number is the same as that of CLocalFileCamera; the name tells the two apart. The ring
// buffer is bounded by the number of frames alone, not by age or bytes.
CLocalJQMFileCamera::CLocalJQMFileCamera(bool quiet) : CFileCamera(quiet) {
  m_Type.InitValue(kLocalJQMFileCameraType);
  m_Name.InitValue("Local JQM File Camera");
  m_Manufacturer.InitValue("Corvell Corporation");
  SetReceiveBufferSize(1024);
  SetIdleWait(kCameraIdleWait);
  m_RingBuffer->SetMaxAge(CTimeInterval());
  m_RingBuffer->SetMaxBytes(0);
  m_RingBuffer->SetMinCount(kRingCapacity);
  m_RingBuffer->SetCapacity(kRingCapacity);
}

CLocalJQMFileCamera::~CLocalJQMFileCamera() { Close(true, false); }

// Only missing parts are made, the port before the flow controller, because the controller's
// source of remaining bytes is bound to it.
void CLocalJQMFileCamera::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  bool created = false;
  if (m_Port == nullptr) {
    auto* filePort = new CFilePort(IsQuiet());
    filePort->SetMode(CFilePort::kModeRead);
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
    auto* controller = new CJQMFileCameraFlowController();
    controller->SetRemainingBytesSource(MakeFilePortRemainingBytes(m_Port));
    m_FlowController = controller;
    m_OwnsFlowController = true;
    created = true;
  }
  if (created) SetName(GetName().c_str());
}

CFilePort* CLocalJQMFileCamera::GetFilePort() { return dynamic_cast<CFilePort*>(m_Port); }

void CLocalJQMFileCamera::LogLine(const CStdStr& text, uint32_t level) { Log(text.c_str(), level); }

// The first file of the list is set up for reading here; a later one is just appended, and the
// idle call comes to it in its turn. CueToBegin takes m_JqmLock again while it is held here, so
// the lock must let its owner in twice.
bool CLocalJQMFileCamera::AddFile(const char* path, bool reset) {
  bool open = false;
  {
    CSimpleLockGuard guard(m_JqmLock);
    if (m_Port == nullptr) Create(nullptr, nullptr, nullptr);
    if (reset) m_Files.clear();
    if (path == nullptr || *path == '\0') return false;
    SCameraFileInfo file;
    file.Path = path;
    m_Files.push_back(file);
    // A further file means the end is no longer reached, even if the camera had already stopped
    // there.
    m_AtBegin = m_AtEnd = false;
    if (m_Files.size() == 1) {
      m_ClearBuffer = true;
      m_EarliestFrameTime = m_LatestFrameTime = CDateTime();
      m_LoadState = 0;
      m_CurrentFile = 0;
      m_NextFileRequest = false;
      if (GetFileAttributesUtf8(path) == os::kInvalidFileAttributes) {
        LogLine(CStdStr("LoadFile: File ") + path + " doesn't exist", eLogError);
        // The missing file stays in the list as entry 0. With the next file already requested, a
        // second file added later is opened as entry 1.
        m_AtBegin = m_AtEnd = true;
        m_NextFileRequest = true;
        return false;
      }
      // Named before it closes: a request of the device thread that opens the port meanwhile
      // opens this file, not the one before.
      if (CFilePort* port = GetFilePort()) {
        port->SetFileName(path);
        port->Close();
      }
      const CTimeInterval still;
      CueToBegin(&still, false);
      SetKeptActive(true);
      m_RingBuffer->Clear();
      // From here on replies to older requests are dropped, until the device thread has read the
      // new header.
      m_LoadState = 1;
      open = true;
    }
  }
  // Done after the guard has ended, so that m_JqmLock is not held during the usage update or the
  // opening.
  if (open) UpdateUsage(false);
  if (!IsRunning()) Open();
  return true;
}

void CLocalJQMFileCamera::StopPlayback() { Close(true, false); }

// Always refuses: files come in through AddFile.
bool CLocalJQMFileCamera::LoadFile(const char*, const char*, const CDateTime*, const CDateTime*, const CDateTime*,
                                   int32_t, bool) {
  return false;
}

// There is no playback point to move, so speed and step count are ignored and the call only wakes
// the device thread.
void CLocalJQMFileCamera::Play(const CTimeInterval*) { OnPropertySet(); }
void CLocalJQMFileCamera::Step(int32_t) { OnPropertySet(); }

// Does not move the reading position. The request to clear is kept until the next complete picture
// arrives, so the old frames stay available until then.
void CLocalJQMFileCamera::CueToBegin(const CTimeInterval*, bool clearBuffer) {
  {
    CSimpleLockGuard guard(m_JqmLock);
    if (clearBuffer) m_ClearBuffer = true;
  }
  OnPropertySet();
}

void CLocalJQMFileCamera::CueToTime(const CDateTime* cueTime, const CTimeInterval* speed, bool clearBuffer) {
  if (cueTime == nullptr || cueTime->IsZero()) return;
  CueToBegin(speed, clearBuffer);
}

void CLocalJQMFileCamera::CueToBeforeCurrent(const int32_t*, const CTimeInterval*, bool) {}
void CLocalJQMFileCamera::SetTimelapse(bool) {}

// The earlier of the first stamp seen and the earliest frame time, where zero means not known yet.
// ReadStartTime polls for the first value that is not zero.
CDateTime CLocalJQMFileCamera::GetStartTime() {
  CSimpleLockGuard guard(m_JqmLock);
  if (m_EarliestFrameTime.IsZero()) return m_StartTime;
  if (!m_StartTime.IsZero() && m_StartTime < m_EarliestFrameTime) return m_StartTime;
  return m_EarliestFrameTime;
}

CDateTime CLocalJQMFileCamera::GetEndTime() {
  CSimpleLockGuard guard(m_JqmLock);
  return m_LatestFrameTime;
}

CDateTime CLocalJQMFileCamera::GetPlaybackTime() { return CDateTime(); }
CDateTime CLocalJQMFileCamera::GetCurrentFrameTime() { return CDateTime(); }

bool CLocalJQMFileCamera::IsAtBegin() {
  CSimpleLockGuard guard(m_JqmLock);
  return m_AtBegin;
}

bool CLocalJQMFileCamera::IsAtEnd() {
  CSimpleLockGuard guard(m_JqmLock);
  return m_AtEnd;
}

// The mean over the listed files: 25 and 30 frames per second give 27.5.
float CLocalJQMFileCamera::GetFrameRate() {
  CSimpleLockGuard guard(m_JqmLock);
  if (m_Files.empty()) return 0;
  int64_t sum = 0;
  for (const SCameraFileInfo& file : m_Files) sum += file.FramesPerSecond;
  if (sum < 1) return 0;
  return static_cast<float>(sum) / static_cast<float>(m_Files.size());
}

std::vector<SCameraFileInfo> CLocalJQMFileCamera::GetFiles() {
  CSimpleLockGuard guard(m_JqmLock);
  return m_Files;
}

// Gives -1 on the device thread, for an unknown recorder, for one that writes no files and on
// timeout, so 0 really means that no frame was written.
int32_t CLocalJQMFileCamera::WaitForRecorderWrites(uint8_t id, uint32_t timeoutMs) {
  if (IsDeviceThread()) return -1;
  // Held while waiting, so that the recorder stays; the recorder's thread never takes it.
  CSimpleLockGuard guard(m_LifecycleLock);
  SDeviceRecorder* recorder = FindRecorder(id);
  auto* file = recorder != nullptr ? dynamic_cast<CFileRecorder*>(recorder->Recorder.get()) : nullptr;
  if (file == nullptr || !file->WaitUntilWritten(timeoutMs)) return -1;
  return file->GetFramesWritten();
}

// The count is taken after the stop, while the lifecycle lock still keeps the recorder in place.
int32_t CLocalJQMFileCamera::StopRecorderFiles(uint8_t id) {
  if (IsDeviceThread()) return -1;
  CSimpleLockGuard guard(m_LifecycleLock);
  SDeviceRecorder* recorder = FindRecorder(id);
  if (recorder == nullptr) return -1;
  recorder->Recorder->StopRecording(false);
  return recorder->Recorder->GetFileCount();
}

// Reads 12 bytes: the identifier at 0, a size at 4 that is not looked at, and the form at 8. On
// success the port stands at 12, on the first chunk.
bool CLocalJQMFileCamera::ReadFileHeader(CFilePort& port) {
  // Set before the first check, so that each failing exit leaves 0 and the same header is not
  // tried again.
  m_LoadState = 0;
  if (!port.IsOpen()) port.Open(nullptr, false);
  CDataArray header;
  if (!port.IsOpen() || !port.SetFilePosition(0) || port.Receive(header, 12, nullptr) != 12) {
    LogLine("OnIdleCommand: Error reading recording file header", eLogError);
    return false;
  }
  const uint32_t identifier = header.GetLittleEndianDword(0);
  if (identifier != kRiff) {
    CStdStr text;
    text.Format("OnIdleCommand: The identifier of the first chunk is \"%#x\", it must be \"%#x\"", identifier, kRiff);
    LogLine(text, eLogError);
    return false;
  }
  if (header.GetLittleEndianDword(8) != kFormJqmf) {
    LogLine("OnIdleCommand: Unsupported JQM file type", eLogError);
    return false;
  }
  m_LoadState = 2;
  return true;
}

// True ends the caller's request for a next file, false keeps it alive so that the next idle call
// tries again. That is how a file appended after the end was reached still gets played.
bool CLocalJQMFileCamera::OpenRecordingFile(int32_t index) {
  // Tells from the index which end of the list was hit; the idle call passes the current index
  // plus 1, which sets the end flag.
  const auto flag = [&] {
    if (index == m_CurrentFile - 1) m_AtBegin = true;
    if (index == m_CurrentFile + 1) m_AtEnd = true;
  };
  // Entry 0 is refused too, as AddFile sets up the first file itself.
  if (index <= 0 || index >= static_cast<int32_t>(m_Files.size())) {
    flag();
    return false;
  }
  const CStdStr& path = m_Files[static_cast<size_t>(index)].Path;
  if (GetFileAttributesUtf8(path.c_str()) == os::kInvalidFileAttributes) {
    LogLine("OpenRecordingFile: File " + path + " doesn't exist (" + GetSystemErrorText(nullptr, nullptr) + ")",
            eLogDebug);
    flag();
    m_NextFileRequest = true;
    return false;
  }
  // Closing before naming is fine here, unlike in AddFile: the device thread changes the file
  // itself, so no request of its own can come in between.
  if (CFilePort* port = GetFilePort()) {
    port->Close();
    port->SetFileName(path.c_str());
    port->Open(nullptr, false);
    // True although nothing was opened: with load state 0 and no file request left, the next idle
    // call queues a chunk request.
    if (!port->IsOpen()) {
      m_LoadState = 0;
      flag();
      return true;
    }
  }
  m_LoadState = 1;
  m_CurrentFile = index;
  return true;
}

// One step per call: read a due header, or open the next file, or queue one chunk request. A
// header that was read well is followed by the first request in the same call.
bool CLocalJQMFileCamera::OnIdleCommand(os::CEvent* /*stopEvent*/) {
  SetIdleWait(kCameraIdleWait);
  CFilePort* port = GetFilePort();
  if (port == nullptr) return true;
  bool queue = false;
  {
    CSimpleLockGuard guard(m_JqmLock);
    if (m_LoadState == 1 && !ReadFileHeader(*port)) {
      m_NextFileRequest = true;
      return true;
    }
    if (m_NextFileRequest) {
      if (OpenRecordingFile(m_CurrentFile + 1)) {
        m_NextFileRequest = false;
        // The new file's header is due, so the next call should come at once; that call sets the
        // normal wait again.
        SetIdleWait(0);
      }
      return true;
    }
    if (m_LoadState == 0) {
      queue = true;
    } else {
      const uint32_t size = port->GetFileSize(false);
      const uint64_t position = port->GetFilePosition();
      // With 1000 bytes, position 999 still asks for a chunk. Position 1000 ends the file as fully
      // read; an unknown size or position moves on without that mark.
      if (size != CFilePort::kNoSize && position != CFilePort::kNoPosition && position < size) {
        queue = true;
      } else {
        if (size != CFilePort::kNoSize && position == size) EndCurrentFile();
        m_NextFileRequest = true;
      }
    }
  }
  if (queue) {
    CCommandBlock command;
    command.SetDescription(CRecordingPlayback::kRequestFrame);
    QueueCommand(command, false);
  }
  return true;
}

// Only errors of the flow controller move on to the next file. One from a request made for the
// file before must not skip the file just opened.
void CLocalJQMFileCamera::OnError(const CCommandBlock& command, int32_t kind) {
  CCamera::OnError(command, kind);
  if (kind == eDeviceErrorFlowController) {
    CSimpleLockGuard guard(m_JqmLock);
    if (!IsRequestOfAnEarlierFile()) m_NextFileRequest = true;
  }
}

// Reached through the index chunk or through the exact end of the file. A single dropped picture
// is enough to keep the file from counting as read whole.
void CLocalJQMFileCamera::EndCurrentFile() {
  if (m_CurrentFile < 0 || m_CurrentFile >= static_cast<int32_t>(m_Files.size())) return;
  SCameraFileInfo& file = m_Files[static_cast<size_t>(m_CurrentFile)];
  file.ReadWhole = !file.PictureDropped;
}

bool CLocalJQMFileCamera::IsRequestOfAnEarlierFile() const {
  // No chunk of a file is asked for before its header is read: a request that ends while the
  // header is still to be read was made for the file (or the nothing) before it, and it read
  // the new file from wherever the port stood.
  return m_LoadState == 1;
}

// Gives a frame its time and advances the file's clock, so it must run exactly once per frame.
// Without a readable stamp the start time from the main header stands in, and the frames count up
// from there.
CDateTime CLocalJQMFileCamera::SetFrameTime(const CDataArray& bytes) {
  SCameraFileInfo& file = m_Files[static_cast<size_t>(m_CurrentFile)];
  CDateTime stamped = file.StartTime;
  const int32_t marker = bytes.Find(CDataArray("CamTim:"));
  if (marker >= 0) {
    // Skips the 7 characters of the marker; the stamp runs to the line end or, without one, to the
    // end of the data.
    const int32_t from = marker + 7;
    int32_t end = bytes.Find(CDataArray("\r\n"), from);
    if (end < 0) end = bytes.GetLength();
    CDateTime parsed;
    const std::string text = bytes.ToString(from, end - from);
    if (parsed.ParseFormatted(text.c_str(), kStampFormat) > 0) stamped = parsed;
  }
  if (!file.FirstFrameTime.IsZero()) {
    // Stamps carry whole seconds. At 25 frames per second, three frames stamped 10:00:00 get
    // 10:00:00.000, .040 and .080, and the first one stamped 10:00:01 sets the clock to
    // 10:00:01.000.
    if (stamped == file.LastStampedTime) {
      file.FrameTime += file.FramePeriod;
    } else {
      file.LastStampedTime = file.FrameTime = stamped;
    }
  } else {
    file.LastStampedTime = stamped;
    // If the file before ended at 10:00:05.080 with stamp 10:00:05 and this one starts with the
    // same stamp, its first frame gets 10:00:05.120 at a period of 40 ms.
    const SCameraFileInfo* previous = m_CurrentFile > 0 ? &m_Files[static_cast<size_t>(m_CurrentFile) - 1] : nullptr;
    // A file that goes on in the second where the one before ended continues its times.
    file.FrameTime = previous != nullptr && stamped == previous->LastStampedTime
                         ? previous->FrameTime + file.FramePeriod
                         : stamped;
    file.FirstFrameTime = file.FrameTime;
    if (m_StartTime.IsZero()) m_StartTime = stamped;
  }
  // Both bounds are compared for each frame, because a stamp may also jump back.
  if (m_EarliestFrameTime.IsZero() || file.FrameTime < m_EarliestFrameTime) m_EarliestFrameTime = file.FrameTime;
  if (file.FrameTime > m_LatestFrameTime) m_LatestFrameTime = file.FrameTime;
  return file.FrameTime;
}

// The time is read from stamped, while the picture and its length come from stored; they differ
// when user data was cut out. Needs a valid current file and the lock held.
void CLocalJQMFileCamera::StoreFrame(const CDataArray& stored, const CDataArray& stamped, uint8_t frameType,
                                     bool key) {
  const SCameraFileInfo& file = m_Files[static_cast<size_t>(m_CurrentFile)];
  RecordFrameStatistics(stored.GetLength());
  const CDateTime time = SetFrameTime(stamped);
  SImageInfo info;
  info.Time = time;
  info.FrameType = frameType;
  info.Width = file.Width;
  info.Height = file.Height;
  info.DataLength = static_cast<uint32_t>(stored.GetLength());
  CDeviceFrame frame;
  frame.Add(CTaggedDataArray(eFramePartImageInfo, info.ToDataArray()));
  frame.Add(CTaggedDataArray(eFramePartImageData, stored.GetData(), stored.GetLength(), stored.GetLength() + 8));
  m_RingBuffer->Store(frame, time, key);
}

// The length from the chunk head leaves out the padding behind the picture. Each JPEG stands
// alone, so each is a key frame.
void CLocalJQMFileCamera::StoreJpeg(const CDataArray& chunk, uint32_t size) {
  const CDataArray picture = chunk.SubArray(kChunkHeadSize, static_cast<int32_t>(size));
  StoreFrame(picture, picture, 1, true);
}

// Works in two passes: first the chunk is cut into frames, then they are stored. An error in the
// first pass stores nothing; one in the second leaves the frames before it stored.
bool CLocalJQMFileCamera::StoreMpeg4(const CDataArray& chunk, uint32_t size) {
  const CDataArray data = chunk.SubArray(kChunkHeadSize, static_cast<int32_t>(size));
  const uint8_t* bytes = data.GetData();
  const int32_t length = data.GetLength();
  struct SCut {
    int32_t Begin;
    int32_t End;
    int32_t Plane;
  };
  std::vector<SCut> frames;
  for (int32_t at = 0; at + 4 <= length;) {
    const uint32_t code = BigEndianAt(bytes + at);
    if (code != kVisualObjectSequence && code != kUserData && code != kVideoObjectPlane) {
      CStdStr text;
      text.Format("OnReceived: Next MPEG4 frame start with \"%#x\", it must start with Visual Object Sequence, User "
                  "Data or Video Object Plane code ",
                  code);
      LogLine(text, eLogError);
      return false;
    }
    // A frame runs from its leading headers through its plane to the next start code looked for.
    // With user data at 0, a plane at 40 and user data at 500, the first cut is 0 to 500 with its
    // plane at 40.
    const int32_t plane = FindStartCode(bytes, at, length, true);
    // Headers at the end with no plane behind them make no frame and are left out.
    if (plane >= length) break;
    const int32_t end = FindStartCode(bytes, plane + 4, length, false);
    frames.push_back({at, end, plane});
    at = end;
  }
  if (frames.empty()) {
    LogLine("OnReceived: No MPEG frames present", eLogError);
    return false;
  }
  for (const SCut& cut : frames) {
    // The coding type sits in the byte right after the four bytes of the start code, so that byte
    // must belong to this frame.
    if (cut.Plane + 4 >= cut.End) {
      LogLine("OnReceived: Not enough data in Video Object Plane to read coding type", eLogError);
      return false;
    }
    const int32_t codingType = bytes[cut.Plane + 4] >> 6;
    if (codingType > 1) {
      LogLine("OnReceived: Unsupported frame coding type, not I or P frame", eLogError);
      return false;
    }
    // The camera's stamp is read from the whole frame: the user data that carries it leaves
    // the stored frame.
    const CDataArray whole = data.SubArray(cut.Begin, cut.End - cut.Begin);
    // The length is passed along because the pattern begins with zero bytes, which would end a
    // plain C string.
    const int32_t userData = whole.Find(CDataArray("\x00\x00\x01\xB2", 4));
    CDataArray frame = whole;
    const int32_t plane = cut.Plane - cut.Begin;
    // With user data at 30 and the plane at 70, bytes 0 to 29 and those from 70 on are kept. User
    // data behind the plane's start stays in.
    if (userData >= 0 && userData < plane)
      frame = whole.SubArray(0, userData).Concat(whole.SubArray(plane));
    StoreFrame(frame, whole, codingType == 0 ? 3 : 4, codingType == 0);
  }
  return true;
}

// Takes one chunk per reply: four characters of identifier, a little-endian size, then the
// content. Frames go into the ring buffer from here, so the result is always false and the output
// parameters stay untouched. Chunks of other kinds are passed over.
bool CLocalJQMFileCamera::CraftStoreData(CDeviceFrame& /*frame*/, const CCommandBlock& reply,
                                         const CCommandBlock& command, CDateTime& /*time*/, bool& /*key*/) {
  if (command.GetDescription() != CRecordingPlayback::kRequestFrame) return false;
  const CDataArray& data = reply.Data;
  CSimpleLockGuard guard(m_JqmLock);
  if (IsRequestOfAnEarlierFile()) return false;
  if (data.GetLength() < kChunkHeadSize) {
    LogLine("CraftStoreData: Can't retrieve Chunk Info from SendCommand", eLogError);
    return false;
  }
  if (m_CurrentFile < 0 || m_CurrentFile >= static_cast<int32_t>(m_Files.size())) return false;
  SCameraFileInfo& file = m_Files[static_cast<size_t>(m_CurrentFile)];
  const uint32_t size = data.GetLittleEndianDword(4);
  const uint8_t* bytes = data.GetData();
  // The index is taken as the end of the pictures, so the rest of the file is not read.
  if (IsChunk(data, "idx1")) {
    LogLine("Index: " + file.Path, eLogDebug);
    EndCurrentFile();
    m_NextFileRequest = true;
  } else if (IsChunk(data, "LIST")) {
    if (data.GetLength() < 12) LogLine("CraftStoreData: Not enough data for JQM File list chunk", eLogError);
  } else if (IsChunk(data, "jqmh")) {
    // The start time fills bytes 152 to 183, so at least 184 bytes are needed.
    if (data.GetLength() <= 183) {
      LogLine("CraftStoreData: Not enough data for JQM File main header", eLogError);
    } else {
      const std::string text = data.ToString(kChunkHeadSize + 144, 32);
      CDateTime start;
      if (start.ParseFormatted(text.c_str(), kStampFormat) > 0) file.StartTime = start;
    }
  } else if (IsChunk(data, "movh")) {
    if (data.GetLength() < 24) {
      LogLine("CraftStoreData: Not enough data for JQM File movie header", eLogError);
    } else {
      // Codec 1 goes to StoreJpeg later, any other value to StoreMpeg4.
      file.VideoCodec = EqualsNoCase(bytes + 8, "jpeg") ? 1 : EqualsNoCase(bytes + 8, "mpeg") ? 3 : 8;
      file.Width = static_cast<int32_t>(data.GetLittleEndianDword(12));
      file.Height = static_cast<int32_t>(data.GetLittleEndianDword(16));
      file.FramesPerSecond = static_cast<int32_t>(data.GetLittleEndianDword(20));
      // Whole milliseconds: 25 frames per second give 40, 30 give 33, and a rate of zero or below
      // falls back to 33.
      file.FramePeriod = CTimeInterval((file.FramesPerSecond > 0 ? 1000 / file.FramesPerSecond : 33) * kMillisecond);
    }
  } else if (IsChunk(data, "audh")) {
    if (data.GetLength() < 16) {
      LogLine("CraftStoreData: Not enough data for JQM File audio header", eLogError);
    } else if (EqualsNoCase(bytes + 8, "g711")) {
      file.AudioCodec = EqualsNoCase(bytes + 12, "64kb") ? 1 : 3;
      file.G726Rate = 0;
    } else if (EqualsNoCase(bytes + 8, "g726")) {
      static const char* const kRates[] = {"40kb", "32kb", "24kb", "16kb"};
      // Stays 3 when the rate is not in the table; otherwise the rate number is the place in the
      // table counted from 1, so "32kb" gives 2.
      file.AudioCodec = 3;
      for (int32_t rate = 0; rate < 4; ++rate) {
        if (EqualsNoCase(bytes + 12, kRates[rate])) {
          file.AudioCodec = 2;
          file.G726Rate = rate + 1;
        }
      }
    }
  } else if (IsChunk(data, "00dc")) {
    // Content is padded to a multiple of four: size 1001 needs 1004 bytes plus the head of 8, so
    // 1012. The sum is made in 64 bits, as a size close to the 32-bit limit would wrap. A match
    // also proves that the size fits the int32_t casts further on.
    if (int64_t{data.GetLength()} != kChunkHeadSize + ((int64_t{size} + 3) & ~int64_t{3})) {
      LogLine("CraftStoreData: Not enough data for JQM File image data", eLogError);
      file.PictureDropped = true;
      return false;
    }
    // The old frames go only now, when a complete picture chunk is there to replace them.
    if (m_ClearBuffer) {
      m_RingBuffer->Clear();
      m_ClearBuffer = false;
    }
    if (file.VideoCodec == 1) {
      StoreJpeg(data, size);
    } else if (!StoreMpeg4(data, size)) {
      file.PictureDropped = true;
    }
  }
  return false;
}

// Borrows the empty camera to read a single file and leaves the list empty again. It blocks while
// the device thread reads, so it must not be called on that thread. A camera that already has
// files is left alone and gives an empty time.
CDateTime CLocalJQMFileCamera::ReadStartTime(const char* path) {
  {
    CSimpleLockGuard guard(m_JqmLock);
    if (!m_Files.empty()) return CDateTime();
  }
  AddFile(path, true);
  CDateTime start;
  // The device thread reads the file; its first time stamp is all that is wanted. The end
  // may come between two looks: the stamp read before it still counts.
  for (;;) {
    const bool atEnd = IsAtEnd();
    start = GetStartTime();
    if (!start.IsZero() || atEnd) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    CSimpleLockGuard guard(m_JqmLock);
    // Stops the stepping through files before the unload, which runs without the lock.
    m_LoadState = 0;
    m_NextFileRequest = false;
  }
  UnloadFile();
  CSimpleLockGuard guard(m_JqmLock);
  m_RingBuffer->Clear();
  m_Files.clear();
  // With -1 a late reply finds no current file, and CraftStoreData drops it.
  m_CurrentFile = -1;
  m_StartTime = m_EarliestFrameTime = m_LatestFrameTime = CDateTime();
  return start;
}
