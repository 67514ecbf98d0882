#pragma once
// The camera of a recording server whose stream carries object metadata: the server sends
// each picture's metadata as header fields of its stream part, which the camera keeps as
// samples for the core's queries; it also sends the server the metadata control commands
// (detection to the preview configuration and back, clearing the filters' counts).
//
// Threads: CraftStoreData runs on the worker thread; the queries and the commands come from
// other threads. The sample ring has its own lock.

#include <cstdint>

#include "core/metadata/library/MetaDataSampleRing.h"
#include "core/remote/RemoteCamera.h"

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
  bool PrepareDetectingToPreview(int32_t detectionType);
  bool PrepareDetectingToNormal();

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

  CMetaDataSampleRing m_Ring;
};
