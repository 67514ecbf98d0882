#pragma once
// The most recent metadata slices of one camera in memory, and while recording every slice
// written to data files on disk: one set of files per local hour, "<hour name>_nnnnnn.<ext>"
// in the camera folder "<name>_<ext>/" of the storage folder, each set registered as an
// item of the item store. The ring gives the pre-alarm: the slices of the last seconds that
// were only buffered are written when recording starts.
//
// Init, SetRecordInfo, Add, RecordQueuedMetaSlices, StartRecording, StopRecording and
// FlushEndTime hold the ring lock while they write; the other fields change only through
// them or while the owner's thread is stopped.
// The item store's and the file logger's locks are taken inside the ring lock, never the
// other way round.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "core/metadata/library/SaveMeta.h"
#include "core/runtime/CheckedMutex.h"
#include "platform/os/File.h"

constexpr int32_t kMetaSliceMaxLength = 2048;
constexpr int32_t kMetaSliceHeaderSize = 20;
constexpr int32_t kMetaFileMaxRecords = 4096;
constexpr int32_t kMetaFileMagic = 1001;

// One slice: the first five fields are its 20-byte header on disk.
struct SMetaSlice {
  int32_t index = 0;
  int32_t pcTime = 0;
  int32_t camTime = 0;
  uint32_t timeStamp = 0;
  int32_t length = 0;
  const uint8_t* data = nullptr;
};

// What the callback receives with each slice.
struct SMetaSliceInfo {
  int32_t camTime = 0;
  uint32_t timeStamp = 0;
  int32_t pcTime = 0;
  int32_t length = 0;
  const char* data = nullptr;  // null when length is 0
};

// (index, context, slice or null, code, text or null, raw part or null, scale changed): a
// slice comes with code 1 and no text, a failure with no slice, a negative code and a text.
// The raw part is the slice's part header alone, from its "--myboundary" line to its last
// header line, as a terminated text valid for the call.
using MetaDataCallback = void (*)(int32_t index, void* context, const SMetaSliceInfo* info, int32_t code,
                                  const char* text, const char* rawPart, int32_t scaleChanged);

// The header of a data file, little-endian on disk: the size of record k (20 + its data
// length) at offset 4 + 2k, then the record count and the first and last pcTime.
struct SMetaDataFileHeader {
  int32_t magic = 0;
  uint16_t sizes[kMetaFileMaxRecords] = {};
  int32_t count = 0;
  int32_t firstTime = 0;
  int32_t lastTime = 0;
  uint8_t zero[8] = {};
};
static_assert(sizeof(SMetaDataFileHeader) == 8216 && offsetof(SMetaDataFileHeader, count) == 8196 &&
              offsetof(SMetaDataFileHeader, lastTime) == 8204);

class CMetaRingBuffer {
 public:
  enum EState : int32_t { eStopping = 0, eBuffering = 1, eRecording = 2 };

  CMetaRingBuffer() = default;
  CMetaRingBuffer(const CMetaRingBuffer&) = delete;
  CMetaRingBuffer& operator=(const CMetaRingBuffer&) = delete;
  virtual ~CMetaRingBuffer();

  // 1 to 1024 slots of 2048 bytes (-1001 otherwise); the store may be null, and then every
  // item operation fails with -1003. A camera name holding a separator or ".." is refused
  // with -1001 so that the camera folder stays inside the storage folder.
  int32_t Init(int32_t slotCount, const char* storageDirectory, const char* name, int32_t unused,
               const char* extension, CSaveMeta* store, int32_t deviceId, int32_t storageId);
  // Closes the data file and starts a new item record for the camera; -1001 for a name
  // that is refused, else 1 (or MakeBaseDir's failure for the storage folder).
  int32_t SetRecordInfo(int32_t storageId, int32_t deviceId, const char* storageDirectory, const char* name);
  int32_t StartRecording();
  int32_t StopRecording();
  int32_t WritePreAlarm(int32_t storageId, int32_t deviceId, const char* storageDirectory, const char* name,
                        int32_t seconds);
  int32_t RecordQueuedMetaSlices(int32_t seconds);
  // Buffers a slice (a body over 2048 bytes is refused with -1001 before copying); while
  // recording and not replaying it is also written.
  int32_t Add(const SMetaSlice& slice, const uint8_t* data, int32_t length, bool replay);
  int32_t WriteSlice(SMetaSlice& slice);
  int32_t AppendIndex(int32_t time);
  int32_t AppendData(SMetaSlice& slice, int32_t time);
  // Under the ring lock: the stream's thread flushes while a pre-alarm writes on the caller's.
  int32_t FlushEndTime(bool force);
  // Fills pcTime (now), camTime ("CamTim:") and timeStamp ("TimStamp:") from a stream
  // part's header text; only an unconvertible camera time fails (-1032).
  int32_t ParseHeader(const char* header, int32_t length, SMetaSlice& slice);
  void ClearSlices();
  void CloseDataFile();
  int32_t MakeBaseDir(const char* path);

  void SetDateFormat(int32_t format) { m_DateFormat = format; }
  int32_t GetState() const { return m_State; }
  int32_t GetFlushInterval() const { return m_FlushInterval; }
  size_t GetSliceCount();
  const std::string& GetCameraDirectory() const { return m_CameraDirectory; }

 protected:
  // Seconds since 1970; tests replace it.
  virtual int32_t Now() const;

 private:
  struct SEntry {
    int32_t Slot = 0;
    bool Pending = true;
    SMetaSlice Slice;
  };

  int32_t FlushEndTimeLocked(bool force);
  int32_t SetRecordInfoLocked(int32_t storageId, int32_t deviceId, const char* storageDirectory, const char* name);
  // Logs the os layer's last error with the format; -1015 for a full disk, else -1004.
  int32_t WriteFailure(const char* format);
  // Writes the header with the count of records on disk (the whole header for record 0).
  bool WriteHeader(int32_t record, int32_t count);

  std::atomic<int32_t> m_State{eBuffering};  // set by the control thread, read by the owner's
  std::string m_Name;
  std::string m_Extension;
  std::string m_StorageDirectory;
  bool m_NoStorageDirectory = true;
  std::string m_CameraDirectory;
  int32_t m_DateFormat = 0;
  // The last camera time converted, by its fields: a camera repeats each second's text for
  // every frame in it, and the local-time conversion costs more than the rest of a part.
  int32_t m_LastCamFields[6] = {};
  int32_t m_LastCamTime = 0;
  bool m_LastCamKnown = false;

  int32_t m_SlotCount = 0;
  std::unique_ptr<uint8_t[]> m_Slots;
  int32_t m_WriteIndex = 0;
  std::deque<SEntry> m_Slices;

  CSaveMeta* m_Store = nullptr;
  int32_t m_DeviceId = 0;
  int32_t m_StorageId = 0;
  SSaveMetaItem m_Record;
  int32_t m_HourStart = 0;
  std::string m_LastHourName;

  os::CFile m_File;
  SMetaDataFileHeader m_Header;
  uint64_t m_FileEnd = 0;  // where the next record goes

  int32_t m_LastFlushedEndTime = 0;
  int32_t m_FlushInterval = 30;
  bool m_PendingData = false;
  CCheckedMutex m_RingLock{"CMetaRingBuffer::m_RingLock"};
};

// The first position in [start, last] at which all bytes of the pattern lie; null when
// there is none or the range is shorter than the pattern.
const uint8_t* FindBytes(const uint8_t* last, const uint8_t* start, const void* pattern, size_t patternLength);

// The start of the local hour of the time; with a buffer, its hour name "%Y%m%d%HN".
int32_t GetHourStart(int32_t time, char* hourName = nullptr, size_t size = 0);
