#pragma once
// The file camera over local recordings that also replays the recording's metadata: the
// metadata player of its control object (slot 0) hands each replayed slice to the camera,
// which evaluates it with the replay package when asked to and keeps it as a sample in a
// ring that the camera's metadata queries read. "Use Meta Data" mirrors a running replay.
//
// Threads: the player's thread runs the callback (ring and alarm history have their own
// locks); the controlling thread calls the rest.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "core/camera/WqzPackage.h"
#include "core/metadata/library/MetaDataSampleRing.h"
#include "core/recordings/LocalFileCamera.h"
#include "core/runtime/SimpleLock.h"

class CControlMetaData;
struct SMetaSliceInfo;

class CLocalFileMetaDataCamera : public CLocalFileCamera {
 public:
  static constexpr size_t kHistoryCapacity = 10;

  // settingsPath: the metadata settings file; empty takes the one beside the program.
  explicit CLocalFileMetaDataCamera(bool quiet = false, const std::string& settingsPath = std::string());
  ~CLocalFileMetaDataCamera() override;

  // Loads the replay of the recording's metadata (id: the metadata's device number).
  bool LoadMetaData(int32_t metaDataId) override;
  bool UnloadMetaData() override;
  bool StartPlaybackMetaData(CDateTime start) override;
  bool PauseMetaData(bool pause) override;
  // False when no replay runs; else stops it and empties the ring.
  bool StopPlaybackMetaData() override;
  bool SynchronizeMetaData(CDateTime position) override;
  bool IsPlaybackMetaData() override { return m_Replaying.load(); }
  bool IsMetaDataLoaded() const { return m_Loaded.load(); }
  void SetMetaDataAlarmEvaluation(bool on) override { m_AlarmEvaluation.store(on); }
  // Applies filters 0 to 2, masks 0 to 5 and the combination to the replay's engine.
  bool SetPlaybackPackageInfo(const SWqzPackage& package) override;
  bool GetPlaybackPackageInfo(SWqzPackage& package) override;
  bool ClearFilterObjectCount(bool preview) override;
  // The newest sample, or the oldest at or after the reference; no preview.
  int64_t GetCurrentMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time, const CDateTime& reference,
                             const CTimeInterval& maxDifference, bool preview) override;
  int64_t GetNearestMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time, const CDateTime& reference,
                             const CTimeInterval& maxDifference, bool preview) override;
  void UnloadFile() override;

  // The player's callback (context: the camera).
  static void CallbackGetMetaData(int32_t slot, void* context, const SMetaSliceInfo* slice, int32_t code,
                                  const char* text, const char* rawPart, int32_t scaleChanged);

 protected:
  CControlMetaData& GetControl() { return *m_Control; }

 private:
  void StoreReplayedMetaData(const SMetaSliceInfo& slice);
  void LogCode(const char* format, int32_t code);

  std::unique_ptr<CControlMetaData> m_Control;
  SWqzPackage m_Package;  // the controlling thread's
  CMetaDataSampleRing m_Ring;
  CSimpleLock m_HistoryLock{"CLocalFileMetaDataCamera::m_HistoryLock"};
  std::deque<SMetaAlertRecord> m_History;  // newest first
  bool m_StoreSet = false;  // the control object holds the process's metadata store
  std::atomic<bool> m_Loaded{false};
  std::atomic<bool> m_Replaying{false};
  std::atomic<bool> m_AlarmEvaluation{false};
};
