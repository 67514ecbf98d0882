/*
 * Adds metadata to the remote file camera in two directions. Commands from the interface's threads
 * fetch the playback handle through HandleFor, build a path and queue it with the controller's
 * SendServerRequest, then set the local flags. In the other direction the worker thread passes
 * each stream part through CraftStoreData, where StoreHeaderSample reads a sample from the part
 * header into a ring that holds one. GetCurrentMetaData and GetNearestMetaData answer from that
 * ring without asking the server. LoadRecording has to set the metadata capability before the
 * stream opens, because samples are stored only while it is present.
 */
#include "core/remote/RemoteFileMetaDataCamera.h"

#include "core/camera/ShadowTourStatus.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/managers/CameraDetailsXml.h"
#include "core/remote/RemoteMetaDataCamera.h"
#include "core/metadata/cameras/FileMetaDataQuery.h"
#include "core/remote/RemoteMedia.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/StructuredElement.h"

CRemoteFileMetaDataCamera::CRemoteFileMetaDataCamera(bool quiet) : CRemoteFileCamera(quiet) {
  // The newest sample only, however old.
  m_Ring.SetMinCount(1);
  m_Ring.SetCapacity(1);
}

CRemoteFileMetaDataCamera::~CRemoteFileMetaDataCamera() = default;

// Each command calls this once and uses the returned value for its whole request, so the check and
// the path cannot see different handles.
int32_t CRemoteFileMetaDataCamera::HandleFor(const char* operation) {
  const int32_t handle = m_Playback.GetHandle();
  if (handle == -1) Log((CStdStr(operation) + ": Not ready(PlaybackHandle)").c_str(), eLogError);
  return handle;
}

bool CRemoteFileMetaDataCamera::LoadMetaData(int32_t metaDataId) {
  const int32_t handle = HandleFor("LoadFileMetaData");
  if (handle == -1) return false;
  CStdStr path;
  // Handle 7 and id 12 give "/recording/metadata/loadfile?handle=7&id=12". The cast to long
  // matches %ld.
  path.Format("/recording/metadata/loadfile?handle=%d&id=%ld", handle, static_cast<long>(metaDataId));
  GetController().SendServerRequest(path.c_str(), nullptr, "loadfile");
  m_Loaded.store(true);
  return true;
}

bool CRemoteFileMetaDataCamera::StartPlaybackMetaData(CDateTime start) {
  const int32_t handle = HandleFor("StartPlaybackMetaData");
  if (handle == -1) return false;
  CStdStr path;
  path.Format("/recording/metadata/control?handle=%d&command=start&time=%s", handle,
              RemotePlaybackTimeValue(start).c_str());
  // The description is also the purge key: a second start replaces one still unsent, but does not
  // touch a waiting pause or stop.
  GetController().SendServerRequest(path.c_str(), nullptr, "startmetadata");
  m_Replaying.store(true);
  return true;
}

// Leaves m_Replaying alone, so IsPlaybackMetaData stays true during a pause. Pause and resume
// share one description; of two unsent ones only the last goes out.
bool CRemoteFileMetaDataCamera::PauseMetaData(bool pause) {
  const int32_t handle = HandleFor("PauseMetaData");
  if (handle == -1) return false;
  CStdStr path;
  path.Format("/recording/metadata/control?handle=%d&command=pause&pause=%d", handle, pause ? 1 : 0);
  GetController().SendServerRequest(path.c_str(), nullptr, "pausemetadata");
  return true;
}

bool CRemoteFileMetaDataCamera::StopPlaybackMetaData() {
  const int32_t handle = HandleFor("StopPlaybackMetaData");
  if (handle == -1) return false;
  CStdStr path;
  path.Format("/recording/metadata/control?handle=%d&command=stop", handle);
  GetController().SendServerRequest(path.c_str(), nullptr, "stopmetadata");
  m_Replaying.store(false);
  return true;
}

bool CRemoteFileMetaDataCamera::ClearFilterObjectCount(bool /*preview*/) {
  const int32_t handle = HandleFor("ClearFilterObjectCount");
  if (handle == -1) return false;
  CStdStr path;
  path.Format("/recording/metadata/control?handle=%d&command=clearcount", handle);
  GetController().SendServerRequest(path.c_str(), nullptr, "clearcount");
  m_Replaying.store(false);
  return true;
}

bool CRemoteFileMetaDataCamera::SetPlaybackPackageInfo(const SWqzPackage& package) {
  const int32_t handle = HandleFor("SetPlaybackPackageInfo");
  if (handle == -1) return false;
  const FWqzPackageXmlExchange exchange = GetWqzPackageXmlExchange();
  CStructuredElement tree;
  // The exchange function gets a copy, as the caller's package is const and has to be stored
  // unchanged below.
  SWqzPackage written = package;
  // Without a registered exchange function the tree stays empty, FindChild finds nothing, and the
  // call ends in the error branch below.
  if (exchange != nullptr) exchange(written, tree, true);
  const CStructuredElement* info = tree.FindChild("PackageInfo");
  if (info == nullptr) {
    // Without the package's form there is nothing the server could read.
    Log("SetPlaybackPackageInfo: No PackageInfo form of the package", eLogError);
    return false;
  }
  CStdStr path;
  path.Format("/recording/metadata/setfilter?handle=%d", handle);
  // The XML body makes this a POST, unlike the other metadata commands.
  GetController().SendServerRequest(path.c_str(), info->ExportToXml().c_str(), "setfilter");
  {
    // Taken only after the request is queued, which keeps the controller's locks from being
    // acquired under this innermost lock. A package that could not be sent never replaces the
    // stored one.
    CSimpleLockGuard guard(m_PackageLock);
    m_Package = package;
  }
  m_PackageSent.store(true);
  return true;
}

bool CRemoteFileMetaDataCamera::UnloadMetaData() {
  // Only the flag changes; the sample stays in the ring until UnloadFile clears it.
  m_Loaded.store(false);
  return true;
}

bool CRemoteFileMetaDataCamera::SynchronizeMetaData(CDateTime /*position*/) { return true; }

void CRemoteFileMetaDataCamera::SetMetaDataAlarmEvaluation(bool /*on*/) {}

bool CRemoteFileMetaDataCamera::UsesMetaData() {
  CSimpleLockGuard guard(m_PackageLock);
  return m_UseMetaData.GetValue();
}

// Also succeeds before any package was sent and then hands out the default-constructed one;
// IsPackageSent tells the two cases apart.
bool CRemoteFileMetaDataCamera::GetPlaybackPackageInfo(SWqzPackage& package) {
  CSimpleLockGuard guard(m_PackageLock);
  package = m_Package;
  return true;
}

int64_t CRemoteFileMetaDataCamera::GetCurrentMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time,
                                                      const CDateTime& reference,
                                                      const CTimeInterval& maxDifference, bool preview) {
  // UsesMetaData has released the package lock before the query starts, so that lock is not held
  // while the ring takes its own. GetNearestMetaData differs only in the true passed after it.
  return QueryFileMetaData(m_Ring, *this, UsesMetaData(), false, sample, lastIndex, time, reference,
                           maxDifference, preview);
}

int64_t CRemoteFileMetaDataCamera::GetNearestMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time,
                                                      const CDateTime& reference,
                                                      const CTimeInterval& maxDifference, bool preview) {
  return QueryFileMetaData(m_Ring, *this, UsesMetaData(), true, sample, lastIndex, time, reference,
                           maxDifference, preview);
}

bool CRemoteFileMetaDataCamera::LoadRecording(const SRecordingItem& item, const char* name, const CDateTime& start,
                                              const CDateTime& end, const CDateTime& cueTime, int32_t autostep) {
  // Set before the playback opens: the stream's first part may carry a sample.
  SShadowTourStatus capabilities;
  // Read first and written back, so that the other capability bits survive.
  GetCapabilities(capabilities);
  const auto bit = static_cast<int32_t>(eCameraCanMetaData);
  // Were the bit 8, a status of 5 would become 13 for a recording with metadata, and 13 would
  // become 5 for one without. The clearing matters when the same camera loads another recording.
  capabilities.Status = item.MetaData ? (capabilities.Status | bit) : (capabilities.Status & ~bit);
  SetCapabilities(capabilities);
  return CRemoteFileCamera::LoadRecording(item, name, start, end, cueTime, autostep);
}

void CRemoteFileMetaDataCamera::UnloadFile() {
  CRemoteFileCamera::UnloadFile();
  UnloadMetaData();
  // Cleared after the base class has unloaded, so a sample stored while that runs goes too.
  m_Ring.Clear();
}

bool CRemoteFileMetaDataCamera::CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply,
                                               const CCommandBlock& command, CDateTime& time, bool& key) {
  // Done before the base class handles the picture, so the sample is kept even if the picture is
  // then rejected.
  if (command.GetDescription() == kRequestFrame) StoreHeaderSample(reply);
  return CRemoteFileCamera::CraftStoreData(frame, reply, command, time, key);
}

void CRemoteFileMetaDataCamera::StoreHeaderSample(const CCommandBlock& reply) {
  if (!CanMetaData()) return;
  const CRemotePartHeader header(reply, true);
  bool use = false;
  {
    CSimpleLockGuard guard(m_PackageLock);
    // A header without the field leaves the property as it was, and the next line reads the
    // property back into use. Parts saying true, nothing, then false therefore give store, store,
    // skip.
    if (header.GetBool("UseMetaData", use) && use != m_UseMetaData.GetValue()) m_UseMetaData.InitValue(use);
    use = m_UseMetaData.GetValue();
  }
  if (!use) return;
  int32_t active = 0;
  // Updated before the sample is read, so a part without a usable sample still brings the active
  // id up to date.
  if (header.GetInt("ActiveWqzId", active) && active != m_ActiveWqzId.GetValue()) m_ActiveWqzId.InitValue(active);
  SMetaDataAllData sample;
  if (!ReadRemoteMetaDataSample(header, sample)) return;
  // With a capacity of one this replaces the previous sample.
  m_Ring.Store(sample, sample.FirstTime, true);
}
