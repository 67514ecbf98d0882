#include "core/api/ObvCoreApiMovieFile.h"

#include "core/api/ObvCoreFileSlots.h"
#include "core/api/ObvCoreMovieFile.h"
#include "core/recordings/LocalFileCamera.h"

namespace {

constexpr SObvCoreFileSlotsKind kMovieFiles{"Playback Movie", "CObvCoreMovieFile", "MovieFileID", "Movie File",
                                            "movie", &SObvCoreExtendedId::MovieFileId, true, false};

class CMovieFileTable : public TObvCoreFileSlots<CFileCamera, CLocalFileCamera> {
 public:
  CMovieFileTable() : TObvCoreFileSlots(kMovieFiles) { CObvCoreUtility::SetMovieFileTable(this); }
  ~CMovieFileTable() override {
    CObvCoreUtility::SetMovieFileTable(nullptr);
    UnloadAll();
  }
};

CMovieFileTable& Table() {
  static CMovieFileTable table;
  return table;
}

}  // namespace

int32_t CObvCoreApiMovieFile::UnLoadAllRecordings() {
  return ObvCoreTracedCall("CObvCoreApiMovieFile::UnLoadAllRecordings()", [] { return Table().UnloadAll(); });
}

int32_t CObvCoreApiMovieFile::LoadFile(SObvCoreExtendedId& id, const char* fileName, const char* displayName,
                                       const SObvCoreTime& startTime, const SObvCoreTime& endTime,
                                       const SObvCoreTime& desiredTime, int32_t numberOfFiles) {
  return ObvCoreTracedCall("CObvCoreApiMovieFile::LoadFile()", [&] {
    return Table().Load(id, fileName, displayName, startTime, endTime, desiredTime, numberOfFiles, false);
  });
}

int32_t CObvCoreApiMovieFile::LoadCamFile(SObvCoreExtendedId& id, const char* fileName) {
  return ObvCoreTracedCall("CObvCoreApiMovieFile::LoadCamFile()", [&] {
    const SObvCoreTime zero;
    return Table().Load(id, fileName, nullptr, zero, zero, zero, -1, true);
  });
}

int32_t CObvCoreApiMovieFile::IsPlaybackReady(const SObvCoreExtendedId& id) { return Table().IsPlaybackReady(id); }

int32_t CObvCoreApiMovieFile::UnloadFile(const SObvCoreExtendedId& id) {
  return ObvCoreTracedCall("CObvCoreApiMovieFile::UnloadFile()", [&] { return Table().Unload(id); });
}

int32_t CObvCoreApiMovieFile::PlayAtSpeed(const SObvCoreExtendedId& id, const SObvCoreTime& speed) {
  return ObvCoreTracedCall(id, "CObvCoreApiMovieFile::PlayAtSpeed()", [&] { return Table().PlayAtSpeed(id, speed); });
}

int32_t CObvCoreApiMovieFile::GetPlaySpeed(const SObvCoreExtendedId& id, SObvCoreTime& speed) {
  return ObvCoreTracedCall(id, "CObvCoreApiMovieFile::GetPlaySpeed()", [&] { return Table().GetPlaySpeed(id, speed); });
}

int32_t CObvCoreApiMovieFile::StepFrames(const SObvCoreExtendedId& id, int32_t count) {
  return ObvCoreTracedCall(id, "CObvCoreApiMovieFile::StepFrames()", [&] { return Table().StepFrames(id, count); });
}

int32_t CObvCoreApiMovieFile::CueToBegin(const SObvCoreExtendedId& id, const SObvCoreTime& speed, bool clearBuffer) {
  return ObvCoreTracedCall(id, "CObvCoreApiMovieFile::CueToBegin()",
                           [&] { return Table().CueToBegin(id, speed, clearBuffer); });
}

int32_t CObvCoreApiMovieFile::Cue(const SObvCoreExtendedId& id, const SObvCoreTime& cueTime, const SObvCoreTime& speed,
                                  bool clearBuffer) {
  return ObvCoreTracedCall(id, "CObvCoreApiMovieFile::Cue()",
                           [&] { return Table().Cue(id, cueTime, speed, clearBuffer); });
}

int32_t CObvCoreApiMovieFile::CueToBeforeCurrent(const SObvCoreExtendedId& id, int32_t seconds,
                                                 const SObvCoreTime& speed, bool clearBuffer) {
  return ObvCoreTracedCall(id, "CObvCoreApiMovieFile::CueToBeforeCurrent()",
                           [&] { return Table().CueToBeforeCurrent(id, seconds, speed, clearBuffer); });
}

int32_t CObvCoreApiMovieFile::GetCueStatus(const SObvCoreExtendedId& id, int32_t& status) {
  return Table().GetCueStatus(id, status);
}

int32_t CObvCoreApiMovieFile::SetTimelapseMode(const SObvCoreExtendedId& id, bool mode) {
  return Table().SetTimelapseMode(id, mode);
}

int32_t CObvCoreApiMovieFile::GetTimelapseMode(const SObvCoreExtendedId& id) { return Table().GetTimelapseMode(id); }

int32_t CObvCoreApiMovieFile::GetStartTime(const SObvCoreExtendedId& id, SObvCoreTime& time) {
  return Table().GetTime(id, false, time, &CFileCamera::GetStartTime);
}

int32_t CObvCoreApiMovieFile::GetEndTime(const SObvCoreExtendedId& id, SObvCoreTime& time) {
  return Table().GetTime(id, false, time, &CFileCamera::GetEndTime);
}

int32_t CObvCoreApiMovieFile::GetFileStartTime(const SObvCoreExtendedId& id, SObvCoreTime& time) {
  return Table().GetTime(id, false, time, &CFileCamera::GetMinimumTime);
}

int32_t CObvCoreApiMovieFile::GetFileEndTime(const SObvCoreExtendedId& id, SObvCoreTime& time) {
  return Table().GetTime(id, false, time, &CFileCamera::GetMaximumTime);
}

int32_t CObvCoreApiMovieFile::GetCurrentTime(const SObvCoreExtendedId& id, SObvCoreTime& time) {
  return Table().GetTime(id, true, time, &CFileCamera::GetPlaybackTime);
}

int32_t CObvCoreApiMovieFile::GetCurrentFrameTime(const SObvCoreExtendedId& id, SObvCoreTime& time) {
  return Table().GetTime(id, true, time, &CFileCamera::GetCurrentFrameTime);
}

int32_t CObvCoreApiMovieFile::IsReachedBegin(const SObvCoreExtendedId& id) { return Table().IsReachedBegin(id); }
int32_t CObvCoreApiMovieFile::IsReachedEnd(const SObvCoreExtendedId& id) { return Table().IsReachedEnd(id); }

int32_t CObvCoreApiMovieFile::GetFileName(const SObvCoreExtendedId& id, CStdStr& fileName) {
  return Table().GetFileName(id, true, fileName);
}

int32_t CObvCoreApiMovieFile::SetAttachedId1(const SObvCoreExtendedId& id, const SObvCoreExtendedId& attached) {
  return Table().SetAttachedId(id, 1, attached);
}
int32_t CObvCoreApiMovieFile::SetAttachedId2(const SObvCoreExtendedId& id, const SObvCoreExtendedId& attached) {
  return Table().SetAttachedId(id, 2, attached);
}
int32_t CObvCoreApiMovieFile::SetAttachedId3(const SObvCoreExtendedId& id, const SObvCoreExtendedId& attached) {
  return Table().SetAttachedId(id, 3, attached);
}
int32_t CObvCoreApiMovieFile::SetAttachedId4(const SObvCoreExtendedId& id, const SObvCoreExtendedId& attached) {
  return Table().SetAttachedId(id, 4, attached);
}
int32_t CObvCoreApiMovieFile::GetAttachedId1(const SObvCoreExtendedId& id, SObvCoreExtendedId& attached) {
  return Table().GetAttachedId(id, 1, attached);
}
int32_t CObvCoreApiMovieFile::GetAttachedId2(const SObvCoreExtendedId& id, SObvCoreExtendedId& attached) {
  return Table().GetAttachedId(id, 2, attached);
}
int32_t CObvCoreApiMovieFile::GetAttachedId3(const SObvCoreExtendedId& id, SObvCoreExtendedId& attached) {
  return Table().GetAttachedId(id, 3, attached);
}
int32_t CObvCoreApiMovieFile::GetAttachedId4(const SObvCoreExtendedId& id, SObvCoreExtendedId& attached) {
  return Table().GetAttachedId(id, 4, attached);
}

int32_t CObvCoreApiMovieFile::SetAttachedValue(const SObvCoreExtendedId& id, int32_t value) {
  return Table().SetAttachedValue(id, value);
}

int32_t CObvCoreApiMovieFile::GetAttachedValue(const SObvCoreExtendedId& id, int32_t& value) {
  return Table().GetAttachedValue(id, value);
}

int32_t CObvCoreApiMovieFile::GetFrameRate(const SObvCoreExtendedId& id, float& rate) {
  return Table().GetFrameRate(id, rate);
}

int32_t CObvCoreApiMovieFile::GetMaskWithoutPosition(const SObvCoreExtendedId& id) {
  return Table().Use(id, true, [](CFileCamera& camera) { return camera.GetMaskWithoutPosition() ? OBV_OK : OBV_FALSE; });
}

int32_t CObvCoreApiMovieFile::GetFlipAngle(const SObvCoreExtendedId& id, int32_t& angle) {
  return Table().Use(id, false, [&](CFileCamera& camera) {
    angle = camera.GetFlipAngle();
    return OBV_OK;
  });
}

int32_t CObvCoreApiMovieFile::CheckPassword(const char* fileName, const char* password) {
  return CMovieFileTable::CheckPassword(fileName, password);
}

int32_t CObvCoreApiMovieFile::SetPassword(const SObvCoreExtendedId& id, const char* password) {
  return Table().SetPassword(id, password);
}

int32_t CObvCoreMovieFile::IsFileLoaded(const SObvCoreExtendedId& id) { return Table().IsFileLoaded(id); }

int32_t CObvCoreMovieFile::GetReaderCount(const SObvCoreExtendedId& id, int32_t& count) {
  return Table().GetReaderCount(id, count);
}

int32_t CObvCoreMovieFile::StartMonitoring(const SObvCoreExtendedId& id, int32_t& count) {
  return Table().StartMonitoring(id, count);
}

int32_t CObvCoreMovieFile::StopMonitoring(const SObvCoreExtendedId& id, int32_t& remaining) {
  return Table().StopMonitoring(id, remaining);
}
