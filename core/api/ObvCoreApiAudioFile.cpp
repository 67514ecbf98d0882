/*
 * Plays recorded sound by passing each call on an open file to one process-wide table of file
 * microphones. A load fills in the id, whose AudioFileId then selects the table's entry in the
 * play, cue, step and query calls. The table registers itself with CObvCoreUtility, which is how
 * code outside this interface gets at the open files. Loading, unloading and transport calls run
 * inside a trace, while most plain queries go to the table directly. Checking a password and
 * reading a time range need only a file name and leave the table alone.
 */
#include "core/api/ObvCoreApiAudioFile.h"

#include "core/api/ObvCoreFileSlots.h"
#include "core/recordings/RecordingMedia.h"
#include "core/api/ObvCoreAudioFile.h"
#include "core/recordings/LocalFileMicrophone.h"
#include "core/remote/RemoteFileMicrophone.h"

namespace {

// The pointer to member tells the shared slot code which field of an id holds the slot number,
// here AudioFileId. The initialisers are matched by position, so their order must follow the
// struct.
constexpr SObvCoreFileSlotsKind kAudioFiles{"Playback Audio", "CObvCoreAudioFile", "AudioFileID", "Audio File",
                                            "audio", &SObvCoreExtendedId::AudioFileId, false, true};

// The first template argument is the common base the calls work on, the second the microphone for
// local files. LoadRecording names its remote class separately, at the call.
class CAudioFileTable : public TObvCoreFileSlots<CFileMicrophone, CLocalFileMicrophone> {
 public:
  // Registration is in the constructor body, where the slot base is already built, so the pointer
  // handed out refers to a usable base.
  CAudioFileTable() : TObvCoreFileSlots(kAudioFiles) { CObvCoreUtility::SetAudioFileTable(this); }
  ~CAudioFileTable() override {
    // Unregistered before the files are unloaded, so that a new lookup through CObvCoreUtility
    // does not reach a table that is being emptied.
    CObvCoreUtility::SetAudioFileTable(nullptr);
    UnloadAll();
  }
};

CAudioFileTable& AudioTable() {
  // Built on the first call that needs it, and the language makes that first construction
  // thread-safe. Registration with CObvCoreUtility therefore also waits for the first such call.
  // The destructor runs at normal process exit.
  static CAudioFileTable table;
  return table;
}

}  // namespace

int32_t CObvCoreApiAudioFile::UnLoadAllRecordings() {
  // When no file was ever opened, this call itself creates the table and then unloads nothing.
  return ObvCoreTracedCall("CObvCoreApiAudioFile::UnLoadAllRecordings()", [] { return AudioTable().UnloadAll(); });
}

int32_t CObvCoreApiAudioFile::LoadFile(SObvCoreExtendedId& id, const char* fileName, const char* displayName,
                                       const SObvCoreTime& startTime, const SObvCoreTime& endTime,
                                       const SObvCoreTime& desiredTime, int32_t numberOfFiles) {
  // The lambda borrows the arguments by reference, which works because the traced call returns the
  // lambda's result and so runs it before this function ends. The same holds for the other traced
  // calls.
  return ObvCoreTracedCall("CObvCoreApiAudioFile::LoadFile()", [&] {
    return AudioTable().Load(id, fileName, displayName, startTime, endTime, desiredTime, numberOfFiles, false);
  });
}

int32_t CObvCoreApiAudioFile::LoadRecording(SObvCoreExtendedId& id, const SObvCoreRecordingItem& item,
                                            const char* displayName, const SObvCoreTime& startTime,
                                            const SObvCoreTime& endTime, const SObvCoreTime& desiredTime,
                                            int32_t autoStep) {
  // A named string, because the trace receives only its character pointer and the text has to
  // outlive the call.
  const CStdStr text =
      "CObvCoreApiAudioFile::LoadRecording() RecordingId=" + CObvCoreApiTrace::FormatId(item.RecordingID);
  return ObvCoreTracedCall(text.c_str(), [&] {
    // The template argument makes a server-streamed recording open as a CRemoteFileMicrophone in
    // the same table, so later calls treat it like a local file. The empty lambda ignores the
    // number the table hands to its callback.
    return AudioTable().LoadRecordingItem<CRemoteFileMicrophone>(id, item, displayName, startTime, endTime, desiredTime,
                                                            autoStep, [](int32_t) {});
  });
}

int32_t CObvCoreApiAudioFile::LoadAudFile(SObvCoreExtendedId& id, const char* fileName) {
  return ObvCoreTracedCall("CObvCoreApiAudioFile::LoadAudFile()", [&] {
    const SObvCoreTime zero;
    // The count of -1 is below 0, so the series is found from the name alone and the three zero
    // times serve as placeholders. The last argument is true here and false in LoadFile.
    return AudioTable().Load(id, fileName, nullptr, zero, zero, zero, -1, true);
  });
}

// Untraced, as are the other calls that answer 1 or 0. An error code is not 0 either: 106 or 402
// would pass a plain truth test, hence the comparison with OBV_OK.
int32_t CObvCoreApiAudioFile::IsPlaybackReady(const SObvCoreExtendedId& id) { return AudioTable().IsPlaybackReady(id); }

int32_t CObvCoreApiAudioFile::UnloadFile(const SObvCoreExtendedId& id) {
  // The id is const, so the caller's copy keeps its AudioFileId after the unload. Using it again
  // gives 106 as long as no other file is open under that number.
  return ObvCoreTracedCall("CObvCoreApiAudioFile::UnloadFile()", [&] { return AudioTable().Unload(id); });
}

int32_t CObvCoreApiAudioFile::PlayAtSpeed(const SObvCoreExtendedId& id, const SObvCoreTime& speed) {
  return ObvCoreTracedCall("CObvCoreApiAudioFile::PlayAtSpeed()", [&] { return AudioTable().PlayAtSpeed(id, speed); });
}

int32_t CObvCoreApiAudioFile::GetPlaySpeed(const SObvCoreExtendedId& id, SObvCoreTime& speed) {
  return ObvCoreTracedCall("CObvCoreApiAudioFile::GetPlaySpeed()", [&] { return AudioTable().GetPlaySpeed(id, speed); });
}

int32_t CObvCoreApiAudioFile::StepFrames(const SObvCoreExtendedId& id, int32_t count) {
  return ObvCoreTracedCall("CObvCoreApiAudioFile::StepFrames()", [&] { return AudioTable().StepFrames(id, count); });
}

int32_t CObvCoreApiAudioFile::CueToBegin(const SObvCoreExtendedId& id, const SObvCoreTime& speed, bool clearBuffer) {
  return ObvCoreTracedCall("CObvCoreApiAudioFile::CueToBegin()",
                           [&] { return AudioTable().CueToBegin(id, speed, clearBuffer); });
}

int32_t CObvCoreApiAudioFile::Cue(const SObvCoreExtendedId& id, const SObvCoreTime& cueTime, const SObvCoreTime& speed,
                                  bool clearBuffer) {
  return ObvCoreTracedCall("CObvCoreApiAudioFile::Cue()",
                           [&] { return AudioTable().Cue(id, cueTime, speed, clearBuffer); });
}

int32_t CObvCoreApiAudioFile::CueToBeforeCurrent(const SObvCoreExtendedId& id, int32_t seconds,
                                                 const SObvCoreTime& speed, bool clearBuffer) {
  return ObvCoreTracedCall("CObvCoreApiAudioFile::CueToBeforeCurrent()",
                           [&] { return AudioTable().CueToBeforeCurrent(id, seconds, speed, clearBuffer); });
}

int32_t CObvCoreApiAudioFile::GetCueStatus(const SObvCoreExtendedId& id, int32_t& status) {
  return ObvCoreTracedCall("CObvCoreApiAudioFile::GetCueStatus()", [&] { return AudioTable().GetCueStatus(id, status); });
}

int32_t CObvCoreApiAudioFile::SetTimelapseMode(const SObvCoreExtendedId& id, bool mode) {
  return ObvCoreTracedCall("CObvCoreApiAudioFile::SetTimelapseMode()", [&] { return AudioTable().SetTimelapseMode(id, mode); });
}

int32_t CObvCoreApiAudioFile::GetTimelapseMode(const SObvCoreExtendedId& id) { return AudioTable().GetTimelapseMode(id); }

int32_t CObvCoreApiAudioFile::GetStartTime(const SObvCoreExtendedId& id, SObvCoreTime& time) {
  // The pointer to member selects the time that the shared GetTime reads. The four range ends pass
  // false and the two playback-point reads pass true, so a new getter has to choose the flag as
  // well. The getters are named on CFileMicrophone, which lets local and remote files share this
  // path.
  return AudioTable().GetTime(id, false, time, &CFileMicrophone::GetStartTime);
}

int32_t CObvCoreApiAudioFile::GetEndTime(const SObvCoreExtendedId& id, SObvCoreTime& time) {
  return AudioTable().GetTime(id, false, time, &CFileMicrophone::GetEndTime);
}

int32_t CObvCoreApiAudioFile::WaitForTimeRange(const SObvCoreExtendedId& id, int32_t milliseconds) {
  return AudioTable().WaitForTimeRange(id, milliseconds);
}

int32_t CObvCoreApiAudioFile::GetFileStartTime(const SObvCoreExtendedId& id, SObvCoreTime& time) {
  // Taken from the frame times read so far, whereas GetStartTime gives the playable range. The two
  // can differ when the load was given limits.
  return AudioTable().GetTime(id, false, time, &CFileMicrophone::GetMinimumTime);
}

int32_t CObvCoreApiAudioFile::GetFileEndTime(const SObvCoreExtendedId& id, SObvCoreTime& time) {
  return AudioTable().GetTime(id, false, time, &CFileMicrophone::GetMaximumTime);
}

int32_t CObvCoreApiAudioFile::GetCurrentTime(const SObvCoreExtendedId& id, SObvCoreTime& time) {
  return AudioTable().GetTime(id, true, time, &CFileMicrophone::GetPlaybackTime);
}

int32_t CObvCoreApiAudioFile::GetCurrentFrameTime(const SObvCoreExtendedId& id, SObvCoreTime& time) {
  return AudioTable().GetTime(id, true, time, &CFileMicrophone::GetCurrentFrameTime);
}

int32_t CObvCoreApiAudioFile::IsReachedBegin(const SObvCoreExtendedId& id) { return AudioTable().IsReachedBegin(id); }
int32_t CObvCoreApiAudioFile::IsReachedEnd(const SObvCoreExtendedId& id) { return AudioTable().IsReachedEnd(id); }

int32_t CObvCoreApiAudioFile::GetFileName(const SObvCoreExtendedId& id, CStdStr& fileName) {
  return AudioTable().GetFileName(id, false, fileName);
}

int32_t CObvCoreApiAudioFile::SetAttachedId1(const SObvCoreExtendedId& id, const SObvCoreExtendedId& attached) {
  // The number selects one of four attached ids, counted from 1. Setter and getter must pass the
  // same one: what SetAttachedId2 stores under 2, GetAttachedId2 reads under 2.
  return AudioTable().SetAttachedId(id, 1, attached);
}
int32_t CObvCoreApiAudioFile::SetAttachedId2(const SObvCoreExtendedId& id, const SObvCoreExtendedId& attached) {
  return AudioTable().SetAttachedId(id, 2, attached);
}
int32_t CObvCoreApiAudioFile::SetAttachedId3(const SObvCoreExtendedId& id, const SObvCoreExtendedId& attached) {
  return AudioTable().SetAttachedId(id, 3, attached);
}
int32_t CObvCoreApiAudioFile::SetAttachedId4(const SObvCoreExtendedId& id, const SObvCoreExtendedId& attached) {
  return AudioTable().SetAttachedId(id, 4, attached);
}
int32_t CObvCoreApiAudioFile::GetAttachedId1(const SObvCoreExtendedId& id, SObvCoreExtendedId& attached) {
  return AudioTable().GetAttachedId(id, 1, attached);
}
int32_t CObvCoreApiAudioFile::GetAttachedId2(const SObvCoreExtendedId& id, SObvCoreExtendedId& attached) {
  return AudioTable().GetAttachedId(id, 2, attached);
}
int32_t CObvCoreApiAudioFile::GetAttachedId3(const SObvCoreExtendedId& id, SObvCoreExtendedId& attached) {
  return AudioTable().GetAttachedId(id, 3, attached);
}
int32_t CObvCoreApiAudioFile::GetAttachedId4(const SObvCoreExtendedId& id, SObvCoreExtendedId& attached) {
  return AudioTable().GetAttachedId(id, 4, attached);
}

int32_t CObvCoreApiAudioFile::SetAttachedValue(const SObvCoreExtendedId& id, int32_t value) {
  return AudioTable().SetAttachedValue(id, value);
}

int32_t CObvCoreApiAudioFile::GetAttachedValue(const SObvCoreExtendedId& id, int32_t& value) {
  return AudioTable().GetAttachedValue(id, value);
}

int32_t CObvCoreApiAudioFile::GetFrameRate(const SObvCoreExtendedId& id, float& rate) {
  return AudioTable().GetFrameRate(id, rate);
}

int32_t CObvCoreApiAudioFile::ReadTimeRange(const char* fileName, SObvCoreTime& start, SObvCoreTime& end) {
  // Works on the file by name, so nothing has to be loaded and no slot is used; the media argument
  // makes it read the file as an audio recording.
  return ReadFileTimeRange(fileName, AudioRecordingMedia(), start, end);
}

int32_t CObvCoreApiAudioFile::CheckPassword(const char* fileName, const char* password) {
  // Called on the class rather than through AudioTable(), so a check does not create the table.
  // SetPassword below needs a loaded file and goes through its id.
  return CAudioFileTable::CheckPassword(fileName, password);
}

int32_t CObvCoreApiAudioFile::SetPassword(const SObvCoreExtendedId& id, const char* password) {
  return AudioTable().SetPassword(id, password);
}

// This and the next three belong to CObvCoreAudioFile but are defined here because the table is
// private to this source file. They see the same open files as the calls above.
int32_t CObvCoreAudioFile::IsFileLoaded(const SObvCoreExtendedId& id) { return AudioTable().IsFileLoaded(id); }

int32_t CObvCoreAudioFile::GetReaderCount(const SObvCoreExtendedId& id, int32_t& count) {
  return AudioTable().GetReaderCount(id, count);
}

int32_t CObvCoreAudioFile::StartMonitoring(const SObvCoreExtendedId& id, int32_t& count) {
  return AudioTable().StartMonitoring(id, count);
}

int32_t CObvCoreAudioFile::StopMonitoring(const SObvCoreExtendedId& id, int32_t& remaining) {
  return AudioTable().StopMonitoring(id, remaining);
}
