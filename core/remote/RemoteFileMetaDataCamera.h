#pragma once
// The remote file camera in the form the core's movie player makes it: beside the pictures
// it sends the server's metadata commands ("/recording/metadata/..." over the controller's
// connection) and keeps the metadata that the stream's part headers carry, newest sample
// only. The flags follow the commands sent, not the server's answers; no command waits for
// an answer, and none goes out before the playback has its handle.
//
// Threads: CraftStoreData runs on the worker thread; the commands and queries come from the
// core interface's threads. The ring has its own lock; the package lock, a leaf, guards the
// stored package.

#include <atomic>
#include <cstdint>

#include "core/camera/WqzPackage.h"
#include "core/metadata/library/MetaDataSampleRing.h"
#include "core/remote/RemoteFileCamera.h"
#include "core/runtime/SimpleLock.h"

class CRemoteFileMetaDataCamera : public CRemoteFileCamera {
 public:
  explicit CRemoteFileMetaDataCamera(bool quiet = false);
  ~CRemoteFileMetaDataCamera() override;

  // The six server commands: false, nothing sent, while there is no playback handle.
  bool LoadMetaData(int32_t metaDataId) override;
  bool StartPlaybackMetaData(CDateTime start) override;
  bool PauseMetaData(bool pause) override;
  bool StopPlaybackMetaData() override;
  bool ClearFilterObjectCount(bool preview) override;
  // Sends the package in its "PackageInfo" form and keeps it.
  bool SetPlaybackPackageInfo(const SWqzPackage& package) override;

  // Nothing is sent for these.
  bool UnloadMetaData() override;
  bool SynchronizeMetaData(CDateTime position) override;
  void SetMetaDataAlarmEvaluation(bool on) override;
  bool GetPlaybackPackageInfo(SWqzPackage& package) override;
  bool IsPlaybackMetaData() override { return m_Replaying.load(); }
  bool IsMetaDataLoaded() const { return m_Loaded.load(); }
  bool IsPackageSent() const { return m_PackageSent.load(); }

  int64_t GetCurrentMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time, const CDateTime& reference,
                             const CTimeInterval& maxDifference, bool preview) override;
  int64_t GetNearestMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time, const CDateTime& reference,
                             const CTimeInterval& maxDifference, bool preview) override;
  // The playback as a remote file camera loads it; the camera can deliver metadata exactly
  // when the recording has metadata.
  bool LoadRecording(const SRecordingItem& item, const char* name, const CDateTime& start, const CDateTime& end,
                     const CDateTime& cueTime, int32_t autostep) override;
  // The playback's unload, then the metadata's; the samples go.
  void UnloadFile() override;

 protected:
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;

 private:
  // The playback handle, or -1 with the operation's not-ready line logged.
  int32_t HandleFor(const char* operation);
  void StoreHeaderSample(const CCommandBlock& reply);
  bool UsesMetaData();

  CMetaDataSampleRing m_Ring;
  // Also guards the camera's "Use Meta Data", which the stream's thread sets from the server's
  // reply while queries read it: a file camera's property has no owner to lock it. Innermost:
  // nothing is called or locked while it is held.
  CSimpleLock m_PackageLock{"CRemoteFileMetaDataCamera::m_PackageLock"};
  SWqzPackage m_Package;  // package lock
  std::atomic<bool> m_Loaded{false};
  std::atomic<bool> m_Replaying{false};
  std::atomic<bool> m_PackageSent{false};
};
