#pragma once
// The camera of a recording server whose stream carries object metadata: the server sends
// each picture's metadata as header fields of its stream part, which the camera keeps as
// samples for the core's queries; it also sends the server the metadata control commands
// (detection to the preview configuration and back, clearing the filters' counts).
//
// In preview (RemoteMetaDataPreview.cpp) the camera fetches the server's raw metadata through
// a control object of its own and evaluates a package the user edits on it, into a preview
// ring that the queries read with their preview flag.
//
// Threads: CraftStoreData runs on the worker thread, the preview callback on the preview
// stream's thread; the queries, commands and preview operations come from other threads.
// The sample rings have their own locks; the preview lock guards the preview state and is
// never held while the preview stream stops; the package lock guards the preview package.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "core/camera/WqzPackage.h"
#include "core/metadata/library/MetaDataSampleRing.h"
#include "core/remote/RemoteCamera.h"
#include "core/runtime/SimpleLock.h"

class CControlMetaData;
class CRemotePartHeader;
struct SMetaSliceInfo;

// The metadata fields of one stream part of a recording server ("MetaDataInfo",
// "MetaData-ObjectInfo", "MetaData-Object" and the ten alert pairs) into a fresh sample;
// false when the part has neither information field (nothing to store).
bool ReadRemoteMetaDataSample(const CRemotePartHeader& header, SMetaDataAllData& sample);

class CRemoteMetaDataCamera : public CRemoteCamera {
 public:
  explicit CRemoteMetaDataCamera(bool quiet = false);
  ~CRemoteMetaDataCamera() override;

  int64_t GetCurrentMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time, const CDateTime& reference,
                             const CTimeInterval& maxDifference, bool preview) override;
  int64_t GetNearestMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time, const CDateTime& reference,
                             const CTimeInterval& maxDifference, bool preview) override;
  // Without the preview flag: the server zeroes its counts; true once the job is queued.
  bool ClearFilterObjectCount(bool preview) override;
  // The server's detection to its preview configuration (of the detection type) and back;
  // true once the job is queued, the answer is not awaited.
  bool PrepareDetectingToPreview(int32_t detectionType) override;
  bool PrepareDetectingToNormal() override;

  // Preview: mode 1 or 2 makes the preview's control object, 0 stops a preview and drops it.
  void SetPreviewMode(int32_t mode) override;
  int32_t GetMetaDataPreviewMode() override;
  bool GetPreviewPackageInfo(SWqzPackage& package) override;
  // Edits of the preview package (in preview mode only).
  bool SetWqzPackageInfo(const SWqzPackage& package) override;
  bool SetWqzFilter(int32_t id, int32_t position, const SWqzFilter& filter) override;
  // Loads the package into the preview's engine.
  bool SetWqzPackageConfiguration(const SWqzPackage& package) override;
  bool UpdatePreviewSetting() override;
  // detectionType -1 leaves the server's detection as it is. A failed start leaves nothing
  // running.
  bool StartMetaDataPreview(int32_t detectionType) override;
  bool StopMetaDataPreview() override;
  bool IsMetaDataPreviewRunning() override;
  static void CallbackGetMetaData(int32_t slot, void* context, const SMetaSliceInfo* slice, int32_t code,
                                  const char* text, const char* rawPart, int32_t scaleChanged);

 protected:
  // The part's metadata fields into a sample, then the picture as the base stores it.
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;

 private:
  // Queues the request path to the camera's server; operation names the failure texts.
  bool SendControl(const char* operation, const CStdStr& path);
  void StoreHeaderSample(const CCommandBlock& reply);
  int64_t Query(EMetaSampleChoice choice, const char* operation, SMetaDataAllData& sample, int64_t lastIndex,
                CDateTime* time, const CDateTime& reference, const CTimeInterval& maxDifference, bool preview);

  // Under the preview lock: one raw frame evaluated into the preview ring.
  void SetMetaDataObjectAlarmInfo(const SMetaSliceInfo& slice, const char* rawPart);
  // The start's work under the preview lock; streamStarted tells whether a stream buffer
  // was made.
  bool StartPreviewLocked(int32_t detectionType, bool& streamStarted);
  // Without the preview lock: the preview stream stopped and its buffer released.
  void ReleasePreviewStream();

  CMetaDataSampleRing m_Ring;
  CSimpleLock m_PackageLock{"CRemoteMetaDataCamera::m_PackageLock"};
  SWqzPackage m_PreviewPackage;
  CSimpleLock m_PreviewLock{"CRemoteMetaDataCamera::m_PreviewLock"};
  std::unique_ptr<CControlMetaData> m_Preview;
  int32_t m_PreviewMode = 0;
  bool m_PreviewRunning = false;
  std::unique_ptr<CMetaDataSampleRing> m_PreviewRing;
  std::deque<SMetaAlertRecord> m_History;  // newest first, at most 10
  std::atomic<bool> m_Stopping{false};
};
