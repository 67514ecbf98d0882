#pragma once
// The per-camera controller of the metadata library: two camera slots (0 the package in
// force, 1 a preview copy), each with its analytics settings in the camera's units, the
// analytics engine they are loaded into and the buffers of the latest frame.
//
// Each slot has its own lock, held for the whole run of every settings and analytics
// operation of the slot (the frame operations run on the stream's or the replay's thread);
// no operation holds both slots' locks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/metadata/analytics/HkqJvx.h"
#include "core/metadata/library/MetaRingBuffer.h"
#include "core/metadata/library/MetaSettings.h"

class CHkqMetaBinary;
class CMetaBuffer;
class CMetaPlayer;
class CSaveMeta;

// Filter type indexes as the settings keep them; the engine receives the event bits.
enum EMetaFilterType : uint16_t {
  eMetaFilterEnter = 0,
  eMetaFilterExit = 1,
  eMetaFilterWander = 2,
  eMetaFilterCapacity = 3,
  eMetaFilterPass = 4,
  eMetaFilterPark = 5,
};

// One filter in camera units: Event is a type index, nodes and sizes camera coordinates,
// speeds coordinates per second, durations seconds.
struct SMetaFilterSetting {
  bool Active = false;
  SJvxFilterSetting Filter;
};

struct SMetaMaskSetting {
  bool Active = false;
  SJvxMaskSetting Mask;
};

// Gaps in seconds.
struct SMetaComboSetting {
  int32_t First = 0;  // stored, never read
  SJvxComboFilterSetting Combo;
};

class CControlMetaData {
 public:
  static constexpr int32_t kSlots = 2;
  static constexpr int32_t kSettings = 7;  // filters and masks 0 to 6; the engine reads 0 to 5
  static constexpr int32_t kEngineSettings = 6;
  static constexpr int32_t kAlertLists = 7;  // one per filter 0 to 5 and the combination
  static constexpr int32_t kFrameObjects = 1000;

  // Reads the settings file; slot 1's analytics records exist from the start. An empty
  // path takes the file beside the program.
  explicit CControlMetaData(const std::string& settingsPath = std::string());
  virtual ~CControlMetaData();
  CControlMetaData(const CControlMetaData&) = delete;
  CControlMetaData& operator=(const CControlMetaData&) = delete;

  int32_t SetSaveMetaPtr(CSaveMeta* saveMeta);
  // Smallest object width, frame width, smallest object height, frame height.
  int32_t SetImageSize(int32_t slot, int32_t minWidth, int32_t width, int32_t minHeight, int32_t height);
  void GetImageSize(int32_t& minWidth, int32_t& width, int32_t& minHeight, int32_t& height) const {
    minWidth = m_MinWidth;
    width = m_FrameWidth;
    minHeight = m_MinHeight;
    height = m_FrameHeight;
  }
  // 0 means the coordinates are on the frame size; otherwise camera = grid x divisor.
  void SetCoordinateDivisor(int16_t divisor) { m_Divisor = divisor; }
  int16_t GetCoordinateDivisor() const { return m_Divisor; }
  const SMetaSettings& GetSettings() const { return m_Settings; }

  // Analytics settings.
  int32_t FilterInitialize(int32_t slot);
  void ReleaseFilterSettings(int32_t slot);
  int32_t SetJvxFilterSetting(int32_t slot, int32_t index, const SMetaFilterSetting& setting);
  int32_t SetMaskFilterSetting(int32_t slot, int32_t index, const SMetaMaskSetting& setting);
  int32_t SetComboFilterSetting(int32_t slot, const SMetaComboSetting& setting);
  // Copies taken under the slot's lock.
  int32_t GetJvxFilterSetting(int32_t slot, int32_t index, SMetaFilterSetting* out);
  int32_t GetMaskFilterSetting(int32_t slot, int32_t index, SMetaMaskSetting* out);
  int32_t GetComboFilterSetting(int32_t slot, SMetaComboSetting* out);
  // f and m in engine units; c may be renumbered to the filters' ranks.
  int32_t ValidateFilter(int32_t slot, const SJvxFilterSetting& f);
  int32_t ValidateMask(int32_t slot, const SJvxMaskSetting& m);
  int32_t ValidateComboFilter(int32_t slot, SJvxComboFilterSetting& c);

  // Converts the active settings, checks them and loads them into the slot's engine. Mode
  // 0, 1, 2 or 4, otherwise -1001.
  int32_t HkqApiInitialize(int32_t slot, int32_t mode);
  // Parses one binary frame into the slot's object record; out receives the record (valid
  // until the slot's next frame) unless the slot has none.
  bool GetMetaObjInFrame(int32_t slot, const void* frame, size_t length, bool overrideTime, int32_t time,
                         SHkqMetaFrame** out);
  // Runs the engine on the frame and hands out the slot's seven alert lists (null when the
  // slot has none); the frame's boxes are left on the 160 x 120 grid.
  void GetAlarmFromJvx(int32_t slot, SHkqMetaFrame* frame, SJvxAlertDetail* lists[kAlertLists]);
  int32_t SetFilterCumlation(int32_t slot, const int32_t counts[kAlertLists]);
  // A filter setting as the engine receives it; false when its durations do not fit.
  bool ToEngineFilter(int32_t slot, const SJvxFilterSetting& cameraUnits, SJvxFilterSetting* engine) const;
  bool HasEngine(int32_t slot) const;
  int32_t GetActiveFilterCount(int32_t slot) const;

  // The metadata stream. A request needs a slot without a stream buffer (-1022 otherwise).
  // The four operations that start and stop a camera's stream and recording are virtual, so
  // that a test can watch what a metadata camera asks for.
  virtual int32_t StartMonitoringRequest(int32_t slot, const char* baseDirectory, const char* deviceName, const char* host,
                                 uint16_t port, const char* user, const char* password, int32_t ringSize,
                                 int32_t timeoutSeconds, const char* proxyHost, uint16_t proxyPort,
                                 MetaDataCallback callback, void* context, int32_t minWidth, int32_t minHeight);
  // As above with the caller's request path; the two last texts answer a Digest challenge.
  int32_t StartPreviewRequest(int32_t slot, const char* baseDirectory, const char* deviceName, const char* host,
                              uint16_t port, int32_t ringSize, int32_t timeoutSeconds, const char* proxyHost,
                              uint16_t proxyPort, MetaDataCallback callback, void* context, const char* path,
                              const char* user, const char* password, const char* digestUser,
                              const char* digestPassword, int32_t minWidth, int32_t minHeight);
  virtual int32_t StartMonitoring(int32_t slot);
  void StopMonitoring(int32_t slot);
  int32_t PrepareDetectingToCamera(int32_t slot, bool moving);
  virtual int32_t RecordMetaPreAlarm(int32_t slot, int32_t storage, int32_t device, const char* folder, const char* name,
                             int32_t seconds);
  virtual int32_t StopRecording(int32_t slot);
  void ReleaseMetaBuffer(int32_t slot);
  CMetaBuffer* GetMetaBuffer(int32_t slot) const;
  int32_t GetStreamTimeout() const { return m_StreamTimeoutMs; }

  // Replay of recorded metadata.
  int32_t MetaPlayerInitialize(int32_t slot, const char* directory, const char* name, int32_t size,
                               MetaDataCallback callback, void* context, int32_t device, int32_t storage);
  // Mode below 0 steps to the first sample at or after the time; 2 and 3 play.
  int32_t StartReplay(int32_t slot, int32_t time, int32_t mode);
  // The next sample of a stepped replay into out; 1000 past the end time.
  int32_t GetReplayNextMeta(int32_t slot, SMetaSliceInfo* out);
  void StopReplay(int32_t slot);
  int32_t PauseReplay(int32_t slot, bool pause);
  int32_t SynchronizeReplay(int32_t slot, int32_t time);
  // 0 for none; StartReplay with a play mode clears it.
  void SetReplayEndTime(int32_t slot, int32_t time);
  int32_t GetReplayTime(int32_t slot) const;
  CMetaPlayer* GetMetaPlayer(int32_t slot) const;
  void ReleaseMetaPlayer(int32_t slot);

  // Deletes the slot's engine, stream buffer and player.
  void ReleaseCamera(int32_t slot);

 private:
  struct SSlot;

  static bool IsSlot(int32_t slot) { return slot >= 0 && slot < kSlots; }
  int32_t ValidateFilterLocked(int32_t slot, const SJvxFilterSetting& f) const;
  int32_t ValidateMaskLocked(int32_t slot, const SJvxMaskSetting& m) const;
  int32_t ValidateComboLocked(int32_t slot, SJvxComboFilterSetting& c) const;
  void ReleaseLocked(SSlot& s);
  void ScaleBoxes(SHkqMetaFrame* frame) const;
  bool ConvertFilter(int32_t slot, SJvxFilterSetting& f) const;
  void ConvertNodes(uint16_t count, SJvxPoint* nodes) const;

  // The common part of both requests, from the slot's check to the minimum object size text.
  int32_t MetaBufferInitialize(int32_t slot, bool monitoring, const char* baseDirectory, const char* deviceName,
                               const char* host, uint16_t port, int32_t ringSize, int32_t timeoutSeconds,
                               const char* proxyHost, uint16_t proxyPort, MetaDataCallback callback, void* context,
                               const char* path, const char* user, const char* password, int32_t minWidth,
                               int32_t minHeight);
  CMetaPlayer* PlayerOf(int32_t slot, const char* component, const char* format) const;
  // The slot's stream buffer, or null with the failure logged under the component.
  CMetaBuffer* BufferOf(int32_t slot, const char* component) const;

  SMetaSettings m_Settings;
  std::string m_SettingsPath;
  CSaveMeta* m_pSaveMeta = nullptr;
  int16_t m_Divisor = 2;
  int32_t m_MinWidth = 8;
  int32_t m_FrameWidth = 320;
  int32_t m_MinHeight = 8;
  int32_t m_FrameHeight = 240;
  int32_t m_StreamTimeoutMs = 0;
  bool m_Monitoring = true;
  int32_t m_DeviceNumber = 0;
  int32_t m_StorageNumber = 0;
  std::string m_MinSizeText;
  std::unique_ptr<SSlot> m_Slots[kSlots];
};
