#pragma once
// The metadata side of a live camera: its analytics filter packages, their pins on the
// metadata-filter I/O box and their application to the analytics engine of the camera's
// metadata control object (slot 0 the package in force, slot 1 the preview copy).
//
// The members and operation bodies sit in CMetaDataCameraCore, which serves one camera;
// CMetaDataCamera is the mix-in a driver adds as a base (CCamera is its virtual base) and
// only forwards to it.
//
// Locks: the package list lock guards the packages, the preview package and the free ids; it
// is never held while the I/O manager's list lock is taken (that manager asks the cameras
// for their packages while it holds its lock). A camera's list replacements and pin
// rebuilds run one at a time under the replacement lock, taken before the I/O manager's.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/camera/Camera.h"
#include "core/device/RingBuffer.h"
#include "core/metadata/library/MetaDataSample.h"
#include "core/runtime/SimpleLock.h"

class CControlMetaData;
class CSaveMeta;

// The process's metadata item store, which the host registers before it makes cameras;
// while none is registered, cameras get null: their control object refuses it (logged), the
// camera works on, and its metadata is neither recorded nor replayed.
void SetMetaDataStore(CSaveMeta* store);
CSaveMeta* GetMetaDataStore();

// What the core needs of the camera it serves: the camera, its three metadata properties
// and the credentials of its metadata stream.
struct SMetaDataCameraHost {
  CCamera* Camera = nullptr;
  TProperty<bool>* UseMetaData = nullptr;
  TProperty<int32_t>* DefaultActiveWqzId = nullptr;
  TProperty<int32_t>* ActiveWqzId = nullptr;
  TProperty<CStdStr>* UserName = nullptr;
  TProperty<CStdStr>* Password = nullptr;
};

class CMetaDataCameraCore {
 public:
  static constexpr int32_t kMovingPinType = 1006;
  static constexpr int32_t kUnattendedPinType = 1007;
  static constexpr int32_t kWqzIoBoxId = 2147483645;
  static constexpr int32_t kMaxPackageId = 16;

  // Builds the control object (settings from settingsPath, or beside the program when empty)
  // and prepares its slot 0.
  explicit CMetaDataCameraCore(const SMetaDataCameraHost& host, const std::string& settingsPath = std::string());
  // With a control object of the caller's.
  CMetaDataCameraCore(const SMetaDataCameraHost& host, std::unique_ptr<CControlMetaData> control);
  // Stops a preview, leaves preview mode, stops monitoring (and recording) and releases
  // slot 0 of the control object, in that order.
  ~CMetaDataCameraCore();
  CMetaDataCameraCore(const CMetaDataCameraCore&) = delete;
  CMetaDataCameraCore& operator=(const CMetaDataCameraCore&) = delete;

  CControlMetaData& GetControl() { return *m_Control; }

  // Reading.
  bool GetWqzPackageList(std::vector<SWqzPackage>& list);
  bool GetWqzPackageInfo(int32_t id, SWqzPackage& package);
  bool GetFilter(int32_t id, int32_t position, SWqzFilter& filter);
  bool GetMaskArea(int32_t id, int32_t position, SWqzMaskArea& mask);
  bool GetComboFilter(int32_t id, SWqzComboFilter& combo);
  int32_t GetWqzPackageIdByPinNumber(int32_t pinNumber);
  int32_t GetWqzPinNumberByPackageId(int32_t id);
  int32_t GetFreeWqzId();
  bool SetWqzIdFree(int32_t id, bool free);
  bool GetPreviewPackageInfo(SWqzPackage& package);
  // 0 stops a running preview and releases the preview slot; 1 and 2 choose where edits
  // go; anything else is refused.
  void SetPreviewMode(int32_t mode);
  int32_t GetPreviewMode() const { return m_PreviewMode.load(); }

  // Preview: the preview package evaluated by slot 1 beside the active one, into a ring of
  // its own. detectionType -1 leaves the camera's detection as it is.
  bool StartMetaDataPreview(int32_t detectionType);
  bool StopMetaDataPreview();
  bool IsMetaDataPreviewRunning();
  bool UpdatePreviewSetting();
  bool PrepareDetectingToPreview(int32_t detectionType);
  bool PrepareDetectingToNormal();

  // Whole packages, with their pins.
  bool SetWqzPackageList(std::vector<SWqzPackage> list);
  bool SetWqzPackageInfo(const SWqzPackage& package);
  bool UpdateWqzPackagePins(bool create);

  // Filters and masks, as the preview mode says.
  bool SetWqzFilter(int32_t id, int32_t position, const SWqzFilter& filter);
  bool SetFilterName(int32_t id, int32_t position, const char* name);
  bool SetFilterActive(int32_t id, int32_t position, uint8_t active);
  bool SetFilterEvent(int32_t id, int32_t position, uint16_t event);
  bool SetFilterArea(int32_t id, int32_t position, const int32_t* point);
  bool ClearFilterArea(int32_t id, int32_t position);
  bool SetMaskArea(int32_t id, int32_t position, const int32_t* point);
  bool ClearMaskArea(int32_t id, int32_t position);
  bool SetMaskActive(int32_t id, int32_t position, uint8_t active);
  bool SetFilterMinimumSize(int32_t id, int32_t position, int32_t width, int32_t height);
  bool SetFilterMaximumSize(int32_t id, int32_t position, int32_t width, int32_t height);
  bool SetFilterDvLowerLimit(int32_t id, int32_t position, uint32_t limit);
  bool SetFilterDvUpperLimit(int32_t id, int32_t position, uint32_t limit);
  bool SetFilterDurationTime(int32_t id, int32_t position, int32_t lower, int32_t upper);
  bool SetFilterCapacityLimits(int32_t id, int32_t position, int32_t lower, int32_t upper);
  bool SetFilterMovingDirection(int32_t id, int32_t position, uint16_t direction);
  bool SetFilterCollision(int32_t id, int32_t position, uint16_t collision);
  // The stored package only, whatever the preview mode.
  bool ResetFilter(int32_t id, int32_t position, uint16_t event);

  // Activation.
  bool SetWqzPackageConfiguration(const SWqzPackage& package, bool preview, bool prepareCamera);
  bool UpdateActiveWqzPackage(bool prepareCamera);
  bool ClearFilterObjectCount(bool preview);
  void HkqApiInitialize(int32_t slot);
  bool ReleaseMetaController();

  // Monitoring: the camera's metadata stream through slot 0. Start and stop hold the
  // monitoring lock; a stop ends a recording first (the recording lock inside it).
  bool StartMetaMonitoring(bool restart);
  bool StopMetaMonitoring();
  // Stops for good: later starts are refused.
  bool RequestStopMetaMonitoring();
  // Keeps monitoring in step with "Use Meta Data".
  void CheckMetaDataStreaming();
  int32_t IsMetaMonitoring() const { return m_MonitoringCount.load(); }
  // Recording beside the video, with the buffered seconds before the start; starts
  // monitoring when it does not run.
  bool StartMetaRecording(int32_t recordType, int32_t preAlarmSeconds);
  bool StopMetaRecording();
  int32_t GetMetaDataState();
  // Before a video recorder is added: starts the metadata recording when "Use Meta Data" is
  // on; true when it runs. After one was deleted: stops it when no recorder is left.
  bool StartRecordingForRecorder(int32_t recordType, const CTimeInterval* preAlarm);
  void StopRecordingWithoutRecorders();
  // The stream's callback (context: the core); on the stream thread.
  static void CallbackGetMetaData(int32_t slot, void* context, const SMetaSliceInfo* slice, int32_t code,
                                  const char* text, const char* rawPart, int32_t scaleChanged);
  int32_t GetLastPinState() const { return m_LastPinState.load(); }

  // Samples. One received slice, on the stream thread: its objects (evaluated by the active
  // package) into the normal ring, and the package's verdict onto its pin.
  void SetMetaDataObjectAlarmInfo(const SMetaSliceInfo& slice);
  // The newest sample, or the one nearest to the reference; its index, -1 for none or when
  // it lies further than maxDifference (both non-zero) from the reference.
  int64_t GetCurrentMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time,
                             const CDateTime& reference, const CTimeInterval& maxDifference, bool preview);
  int64_t GetNearestMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time,
                             const CDateTime& reference, const CTimeInterval& maxDifference, bool preview);
  // The clock of the samples and pin decisions: the system's unless a test sets one.
  void SetClock(std::function<CDateTime()> clock) { m_Clock = std::move(clock); }

 private:
  // Logged when an operation asks for metadata of a camera that has none.
  static constexpr const char* kNotSupported = "MetaDataDevice: Error Not support Meta Data";

  template <class TSelect, class TEdit>
  bool Edit(int32_t id, int32_t position, bool idZeroShortcut, bool filter, TSelect select, TEdit edit);
  bool RunEventResets(int32_t id, int32_t position, uint16_t oldEvent, uint16_t newEvent);
  SWqzPackage* FindLocked(int32_t id);
  void Log(const char* text);
  void LogCode(const char* format, int32_t code);
  // The folder recordings of the record type go to, empty with the failure logged; the
  // messages begin with the operation's name. *locationId receives the location.
  CStdStr FindRecordingFolder(const char* operation, int32_t recordType, SObvCoreDeviceId* locationId);
  CStdStr RecordingName();
  CStdStr PinName(const CStdStr& packageName);
  static int32_t PinType(const SWqzPackage& package) {
    return package.DetectionType == 0 ? kMovingPinType : kUnattendedPinType;
  }

  int64_t ReadSample(bool nearest, SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time, const CDateTime& reference,
                     const CTimeInterval& maxDifference, bool preview);
  // Under the preview lock: the frame evaluated by the preview slot into the preview ring;
  // false when the slot's filters cannot be read.
  bool StorePreviewSample(const SMetaSliceInfo& slice, SHkqMetaFrame* frame, const std::vector<SHkqMetaBinaryObjectData>* boxes,
                          const CDateTime& now);

  SMetaDataCameraHost m_Host;
  std::unique_ptr<CControlMetaData> m_Control;
  CSimpleLock m_MonitoringLock{"CMetaDataCameraCore::m_MonitoringLock"};
  CSimpleLock m_RecordingLock{"CMetaDataCameraCore::m_RecordingLock"};
  std::atomic<int32_t> m_MonitoringCount{0};
  int32_t m_RecordingCount = 0;  // recording lock
  std::atomic<bool> m_StopRequested{false};
  CSimpleLock m_PackageLock{"CMetaDataCameraCore::m_PackageLock"};
  CSimpleLock m_ReplaceLock{"CMetaDataCameraCore::m_ReplaceLock"};
  std::vector<SWqzPackage> m_Packages;
  SWqzPackage m_PreviewPackage;
  bool m_FreeIds[kMaxPackageId + 1];
  std::atomic<int32_t> m_PreviewMode{0};
  std::atomic<int32_t> m_LastAppliedActiveId{0};
  // Read by the stream thread without a lock.
  std::atomic<int32_t> m_LastPinState{-1};
  std::atomic<bool> m_RecordingBusy{false};
  std::atomic<bool> m_Stopping{false};
  CRingBuffer<SMetaDataAllData> m_NormalRing;
  // The stream thread's alone: the alert records of the last frames, newest first.
  std::deque<SMetaAlertRecord> m_History;
  size_t m_HistoryCapacity = 10;
  std::function<CDateTime()> m_Clock;
  // Guards the preview ring, its history and the running and detection-switched flags.
  CSimpleLock m_PreviewLock{"CMetaDataCameraCore::m_PreviewLock"};
  std::unique_ptr<CRingBuffer<SMetaDataAllData>> m_PreviewRing;
  std::deque<SMetaAlertRecord> m_PreviewHistory;
  bool m_PreviewRunning = false;
  bool m_DetectionSwitched = false;
};

class CMetaDataCamera : public virtual CCamera {
 public:
  // Registers "Use Meta Data", "Default Active WQZ ID" and "Active WQZ ID" with their captions.
  explicit CMetaDataCamera(const std::string& settingsPath = std::string());
  explicit CMetaDataCamera(std::unique_ptr<CControlMetaData> control);
  ~CMetaDataCamera() override;

  CMetaDataCameraCore& GetMetaData() { return *m_Meta; }

  // The mix-in's own operation: applies a package to slot 1 (preview) or slot 0.
  virtual bool SetWqzPackageConfiguration(const SWqzPackage& package, bool preview, bool prepareCamera);
  using CCamera::SetWqzPackageConfiguration;

  bool GetWqzPackageList(std::vector<SWqzPackage>& list) override;
  bool GetWqzPackageInfo(int32_t id, SWqzPackage& package) override;
  bool GetFilter(int32_t id, int32_t position, SWqzFilter& filter) override;
  bool GetMaskArea(int32_t id, int32_t position, SWqzMaskArea& mask) override;
  bool GetComboFilter(int32_t id, SWqzComboFilter& combo) override;
  bool SetWqzPackageList(const std::vector<SWqzPackage>& list) override;
  bool SetWqzPackageInfo(const SWqzPackage& package) override;
  bool SetWqzFilter(int32_t id, int32_t position, const SWqzFilter& filter) override;
  // Mode non-zero restarts a running monitoring.
  bool StartMetaMonitoring(int32_t mode) override;
  bool StopMetaMonitoring() override;
  bool RequestStopMetaMonitoring() override;
  void CheckMetaDataStreaming() override;
  int32_t GetMetaDataState() override;
  // Metadata recording follows the video recorders: it starts before the first one is
  // added (and stops again when that fails) and stops when the last one is deleted.
  uint8_t AddRecorder(int32_t intervalMs, int32_t spanMs, int32_t trigger, const CDateTime* startTime,
                      const CTimeInterval* preRecordingInterval, const CDeviceFrame* headerParts,
                      const char* callerText, int32_t alarmDevice, int32_t alarmPin) override;
  int32_t DeleteRecorders(int32_t triggerMask, bool updateUsage) override;
  bool DeleteRecorder(uint8_t id) override;
  int32_t GetMetaMonitoringStatus() override;
  int32_t GetWqzPackageIdByPinNumber(int32_t pinNumber) override;
  bool SetFilterName(int32_t id, int32_t position, const char* name) override;
  bool SetFilterActive(int32_t id, int32_t position, uint8_t active) override;
  bool SetFilterEvent(int32_t id, int32_t position, uint16_t event) override;
  bool SetFilterArea(int32_t id, int32_t position, const int32_t* point) override;
  bool ClearFilterArea(int32_t id, int32_t position) override;
  bool SetMaskArea(int32_t id, int32_t position, const int32_t* point) override;
  bool ClearMaskArea(int32_t id, int32_t position) override;
  bool SetMaskActive(int32_t id, int32_t position, uint8_t active) override;
  bool SetFilterMinimumSize(int32_t id, int32_t position, int32_t width, int32_t height) override;
  bool SetFilterMaximumSize(int32_t id, int32_t position, int32_t width, int32_t height) override;
  bool SetFilterDvLowerLimit(int32_t id, int32_t position, uint32_t limit) override;
  bool SetFilterDvUpperLimit(int32_t id, int32_t position, uint32_t limit) override;
  bool SetFilterDurationTime(int32_t id, int32_t position, int32_t lower, int32_t upper) override;
  bool SetFilterCapacityLimits(int32_t id, int32_t position, int32_t lower, int32_t upper) override;
  bool SetFilterMovingDirection(int32_t id, int32_t position, uint16_t direction) override;
  bool SetFilterCollision(int32_t id, int32_t position, uint16_t collision) override;
  bool ResetFilter(int32_t id, int32_t position, uint16_t event) override;
  bool UpdateActiveWqzPackage(bool prepareCamera) override;
  bool UpdateWqzPackagePins(bool create) override;
  bool ClearFilterObjectCount(bool preview) override;
  void SetPreviewMode(int32_t mode) override;
  int32_t GetMetaDataPreviewMode() override;
  bool GetPreviewPackageInfo(SWqzPackage& package) override;
  int32_t GetFreeWqzId() override;
  bool SetWqzIdFree(int32_t id, bool free) override;
  bool StartMetaDataPreview(int32_t detectionType) override { return m_Meta->StartMetaDataPreview(detectionType); }
  bool StopMetaDataPreview() override { return m_Meta->StopMetaDataPreview(); }
  bool IsMetaDataPreviewRunning() override { return m_Meta->IsMetaDataPreviewRunning(); }
  bool UpdatePreviewSetting() override { return m_Meta->UpdatePreviewSetting(); }
  bool PrepareDetectingToPreview(int32_t detectionType) override {
    return m_Meta->PrepareDetectingToPreview(detectionType);
  }
  bool PrepareDetectingToNormal() override { return m_Meta->PrepareDetectingToNormal(); }
  int64_t GetCurrentMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time, const CDateTime& reference,
                             const CTimeInterval& maxDifference, bool preview) override;
  int64_t GetNearestMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time, const CDateTime& reference,
                             const CTimeInterval& maxDifference, bool preview) override;

 private:
  SMetaDataCameraHost MakeHost();

  std::unique_ptr<CMetaDataCameraCore> m_Meta;
};
