/*
 * Replays a recording's metadata beside its video. Loading sets up the player in slot 0 of the
 * control object, and starting it makes the player call back with slices. Each good slice is
 * turned into a frame, evaluated against the filters if that is switched on, joined with the
 * recent alert records and stored in the ring, from which the two queries read. The order is load,
 * start, stop, unload; unloading stops a running replay itself. The callback works on the same
 * ring and history as the controlling calls, so steps that clear them are placed around the start
 * and stop of the player.
 */
#include "core/metadata/cameras/LocalFileMetaDataCamera.h"

#include "core/metadata/cameras/MetaDataCamera.h"
#include "core/metadata/cameras/WqzPackageApply.h"
#include "core/metadata/library/ControlMetaData.h"
#include "core/metadata/library/MetaErrorText.h"
#include "core/metadata/cameras/FileMetaDataQuery.h"
#include "core/runtime/LogRouter.h"

namespace {

constexpr int32_t kReplayBufferSize = 1024;
constexpr int32_t kAnyStorage = -1;
constexpr int32_t kPlay = 2;

}  // namespace

CLocalFileMetaDataCamera::CLocalFileMetaDataCamera(bool quiet, const std::string& settingsPath)
    : CLocalFileCamera(quiet), m_Control(std::make_unique<CControlMetaData>(settingsPath)) {
  SetupMetaDataSampleRing(m_Ring);
  // Most files are only played: without a registered store the camera asks for one when a
  // replay is loaded, so that a program that never replays metadata logs no refusal per file.
  if (CSaveMeta* store = GetMetaDataStore()) m_StoreSet = m_Control->SetSaveMetaPtr(store) == 1;
  // A failure is logged and construction goes on, so the camera can still play the file.
  const int32_t initialized = m_Control->FilterInitialize(0);
  if (initialized != 1) LogCode("MetaInitialize: FilterInitialize Error(Error Code = %d Error Message = %s)", initialized);
}

// The control object is declared before the ring and the history and so would be destroyed after
// them; the release therefore has to happen here in the body.
CLocalFileMetaDataCamera::~CLocalFileMetaDataCamera() {
  // The player's thread ends before the ring and the history it fills go.
  m_Control->ReleaseFilterSettings(0);
  m_Control->ReleaseCamera(0);
}

// The format must take a %d and then a %s, in that order, because both arguments are passed on
// unchecked.
void CLocalFileMetaDataCamera::LogCode(const char* format, int32_t code) {
  char message[kMetaErrorTextSize] = {};
  GetMetaDataErrorMessage(code, message, sizeof(message));
  CStdStr text;
  text.Format(format, code, message);
  Log(text.c_str(), 1);
}

bool CLocalFileMetaDataCamera::LoadMetaData(int32_t metaDataId) {
  // A second load replaces the first, and a replay still running is stopped on the way.
  if (m_Loaded.load()) UnloadMetaData();
  const CStdStr path = GetLoadFileName();
  if (!m_StoreSet) {
    // Loading goes on: the replay is refused when it starts.
    const int32_t stored = m_Control->SetSaveMetaPtr(GetMetaDataStore());
    // Stays false after a refusal, so the next load asks again.
    m_StoreSet = stored == 1;
    if (!m_StoreSet) {
      char message[kMetaErrorTextSize] = {};
      GetMetaDataErrorMessage(stored, message, sizeof(message));
      CStdStr text;
      text.Format("MetaInitialize: SetSaveMetaPtr Error(Error Code = %d Error Message = %s) File = %s", stored, message,
                  path.c_str());
      Log(text.c_str(), 1);
    }
  }
  // The player's ring takes the name for its log lines and refuses one with folders in it;
  // the replayed files come from the item store, not from this name.
  const size_t folder = path.find_last_of("/\\");
  // "/rec/a.avi" and "C:\rec\a.avi" both give "a.avi"; a path without a folder is taken whole.
  const CStdStr name = folder == CStdStr::npos ? path : CStdStr(path.substr(folder + 1));
  // The player keeps this camera as the callback's context, so it must be released before the
  // camera goes.
  const int32_t result = m_Control->MetaPlayerInitialize(0, nullptr, name.c_str(), kReplayBufferSize,
                                                         &CallbackGetMetaData, this, metaDataId, kAnyStorage);
  if (result != 1) {
    LogCode("LoadMetaData: Error MetaPlayerInitialize(Error Code = %d Error Message = %s)", result);
    return false;
  }
  m_Loaded.store(true);
  return true;
}

// The replay is stopped first, as that also resets "Use Meta Data" and empties the ring. A
// repeated call finds both flags false and changes nothing.
bool CLocalFileMetaDataCamera::UnloadMetaData() {
  if (m_Replaying.load()) StopPlaybackMetaData();
  if (m_Loaded.load()) m_Control->ReleaseMetaPlayer(0);
  m_Loaded.store(false);
  return true;
}

bool CLocalFileMetaDataCamera::StartPlaybackMetaData(CDateTime start) {
  {
    // Cleared before the player starts; done afterwards, it could throw away the first records of
    // the new replay. A start that fails has still emptied the history.
    CSimpleLockGuard guard(m_HistoryLock);
    m_History.clear();
  }
  const int32_t result = m_Control->StartReplay(0, static_cast<int32_t>(start.ToTimeT()), kPlay);
  if (result != 1) {
    Log("StartPlaybackMetaData: Error StartReplay", 1);
    return false;
  }
  m_Replaying.store(true);
  // Until this is set, the queries answer -1 even if slices have already reached the ring.
  m_UseMetaData.InitValue(true);
  return true;
}

bool CLocalFileMetaDataCamera::PauseMetaData(bool pause) {
  m_Control->PauseReplay(0, pause);
  return true;
}

bool CLocalFileMetaDataCamera::StopPlaybackMetaData() {
  if (!m_Replaying.load()) return false;
  m_Control->StopReplay(0);
  m_Replaying.store(false);
  m_UseMetaData.InitValue(false);
  // Emptied after the player is stopped, because a running player could store further slices
  // behind the clearing. The history stays until the next start.
  m_Ring.Clear();
  return true;
}

bool CLocalFileMetaDataCamera::SynchronizeMetaData(CDateTime position) {
  if (!m_Replaying.load()) return false;
  if (m_Control->SynchronizeReplay(0, static_cast<int32_t>(position.ToTimeT())) != 1) {
    Log("SynchronizeMetaData: Error SynchronizeReplay", 1);
    return false;
  }
  return true;
}

bool CLocalFileMetaDataCamera::SetPlaybackPackageInfo(const SWqzPackage& package) {
  // Kept before it is applied, so GetPlaybackPackageInfo returns this package even when applying
  // it fails.
  m_Package = package;
  // The log function gets its target as a void pointer and casts it back to CDevice, so the
  // pointer has to be converted to CDevice before it loses its type.
  const SWqzPackageLog log{"SetPlaybackPackageInfo", "SetPlaybackPackageInfo", "SetPlaybackPackageInfo", true,
                           [](void* self, const char* text) { static_cast<CDevice*>(self)->Log(text, 1); },
                           static_cast<CDevice*>(this)};
  return ApplyWqzPackage(*m_Control, 0, package, log);
}

bool CLocalFileMetaDataCamera::GetPlaybackPackageInfo(SWqzPackage& package) {
  package = m_Package;
  return true;
}

bool CLocalFileMetaDataCamera::ClearFilterObjectCount(bool) {
  // All zeros, one per alert list: setting the counts to these is what clears them. The preview
  // argument has no effect.
  const int32_t counts[CControlMetaData::kAlertLists] = {};
  const int32_t result = m_Control->SetFilterCumlation(0, counts);
  // These two codes also count as success and are not logged.
  if (result == 1 || result == -2208 || result == -1013) return true;
  LogCode("ClearFilterObjectCount: Fatal Error. Error Code = %d Error Message = %s", result);
  return false;
}

int64_t CLocalFileMetaDataCamera::GetCurrentMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time,
                                                     const CDateTime& reference, const CTimeInterval& maxDifference,
                                                     bool preview) {
  return QueryFileMetaData(m_Ring, *this, m_UseMetaData.GetValue(), false, sample, lastIndex, time, reference,
                           maxDifference, preview);
}

int64_t CLocalFileMetaDataCamera::GetNearestMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time,
                                                     const CDateTime& reference, const CTimeInterval& maxDifference,
                                                     bool preview) {
  return QueryFileMetaData(m_Ring, *this, m_UseMetaData.GetValue(), true, sample, lastIndex, time, reference,
                           maxDifference, preview);
}

void CLocalFileMetaDataCamera::UnloadFile() {
  CLocalFileCamera::UnloadFile();
  UnloadMetaData();
  // UnloadMetaData empties the ring only when a replay was running, so samples left otherwise go
  // here.
  m_Ring.Clear();
}

// Runs on the player's thread. A missing slice or a code other than 1 is an error report: it is
// logged and gives no sample.
void CLocalFileMetaDataCamera::CallbackGetMetaData(int32_t, void* context, const SMetaSliceInfo* slice, int32_t code,
                                                   const char* text, const char*, int32_t scaleChanged) {
  auto* self = static_cast<CLocalFileMetaDataCamera*>(context);
  if (self == nullptr) {
    // Without a camera there is no device to log for, so the line goes to the router directly.
    if (CLogRouter* router = CLogRouter::GetInstance()) {
      router->Log(nullptr, "CallbackGetMetaData: Fatal Error. pPrivate == NULL.", 1, "LocalFileMetaDataCamera");
    }
    return;
  }
  if (slice == nullptr || code != 1) {
    CStdStr line;
    line.Format("CControlMetaData Error: Error Code = %d, Error Message = %s", code, text != nullptr ? text : "");
    self->Log(line.c_str(), 1);
    return;
  }
  if (scaleChanged != 0) {
    // Done before the slice is stored, so that this slice is already handled with the new setup. A
    // refusal is logged and the slice is stored all the same.
    const int32_t result = self->m_Control->HkqApiInitialize(0, 2);
    if (!IsMetaInitializeAccepted(result)) {
      self->LogCode("CControlMetaData HkqApiInitialize Error(Error Code = %d Error Message = %s)", result);
    }
  }
  self->StoreReplayedMetaData(*slice);
}

void CLocalFileMetaDataCamera::StoreReplayedMetaData(const SMetaSliceInfo& slice) {
  SHkqMetaFrame* frame = nullptr;
  // A negative length is raised to 0 first; cast directly, -1 would become the largest size_t.
  if (!m_Control->GetMetaObjInFrame(0, slice.data, static_cast<size_t>(std::max(slice.length, 0)), false, 0, &frame) ||
      frame == nullptr) {
    Log("SetMetaDataObjectAlarmInfo: GetMetaObjInFrame Fatal Error", 1);
    return;
  }
  // Read once per slice, so that switching evaluation meanwhile cannot make the lists and the
  // Evaluated mark disagree.
  const bool evaluate = m_AlarmEvaluation.load();
  SJvxAlertDetail* lists[CControlMetaData::kAlertLists] = {};
  uint8_t filterActive[SMetaAlertRecord::kFilters] = {};
  if (evaluate) {
    m_Control->GetAlarmFromJvx(0, frame, lists);
    for (int32_t k = 0; k < SMetaAlertRecord::kFilters; ++k) {
      SMetaFilterSetting setting;
      const int32_t result = m_Control->GetJvxFilterSetting(0, k, &setting);
      if (result != 1) {
        LogCode("SetMetaDataObjectAlarmInfo: GetJvxFilterSetting Fatal Error. Error Code = %d Error Message = %s",
                result);
        // Drops the whole slice: neither the history nor the ring gets an entry.
        return;
      }
      filterActive[k] = setting.Active ? 1 : 0;
    }
  }
  // Every replayed slice gives one alert record; without evaluation its lists stay empty.
  SMetaDataAllData sample(slice, frame, lists, filterActive, CDateTime());
  sample.Evaluated = evaluate;
  sample.FirstTime.FromUnixTime(slice.pcTime);
  sample.SecondTime.FromUnixTime(slice.camTime);
  {
    CSimpleLockGuard guard(m_HistoryLock);
    // The sample starts with its own record, which goes to the front of the history; the sample
    // then takes the whole history instead. The third slice after a start carries three records,
    // newest first, and from the tenth on each carries ten, the oldest dropping out.
    m_History.push_front(sample.Alerts.front());
    while (m_History.size() > kHistoryCapacity) m_History.pop_back();
    sample.Alerts.assign(m_History.begin(), m_History.end());
  }
  // Stored after the history lock is released, so the ring's lock is never taken inside it.
  m_Ring.Store(sample, sample.FirstTime, true);
}
