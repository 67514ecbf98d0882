/*
 * Hands the sound frames of a local recording to callers and keeps the format of the last one
 * stored. GetCurrentFrame unpacks the audio info and data of the entry the playback chose.
 * OnPlaybackFrameInfo notes a change of format under the playback lock, and OnFrameStored reports
 * it to listeners once that lock is free.
 */
#include "core/recordings/LocalFileMicrophone.h"

#include "core/camera/AudioInfo.h"
#include "core/device/RingBuffer.h"
#include "core/recordings/FileMicrophoneFlowController.h"
#include "core/recordings/RecordingMedia.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"

namespace {

constexpr int32_t kLocalFileMicrophoneType = 46;

const char* CodecText(int32_t codec) {
  switch (codec) {
    case eAudioCodecMp3: return "MP3";
    case eAudioCodecG711: return "G711";
    case eAudioCodecG726: return "G726";
    default: return "Other ";
  }
}

}  // namespace

CLocalFileMicrophone::CLocalFileMicrophone(bool quiet) : TLocalFileDevice(quiet, AudioRecordingMedia(), nullptr) {
  m_Type.InitValue(kLocalFileMicrophoneType);
  m_Name.InitValue("Local File Microphone");
}

CLocalFileMicrophone::~CLocalFileMicrophone() { Close(true, false); }

// On -1 the caller's data, info and frame stay as they were: they are written only after both
// parts are found and the info is read.
int32_t CLocalFileMicrophone::GetCurrentFrame(CDataArray& data, SAudioInfo& info, int32_t lastIndex,
                                              CDeviceFrame* frame) {
  CDeviceFrame entry;
  const int32_t index = m_Playback.TakeCurrentFrame(lastIndex, &entry, nullptr);
  if (index < 0) return -1;
  CTaggedDataArray infoPart;
  CTaggedDataArray dataPart;
  SAudioInfo record;
  if (!entry.FindTag(eFramePartAudioInfo, infoPart) || !entry.FindTag(eFramePartAudioData, dataPart) ||
      !record.Read(infoPart))
    return -1;
  data = dataPart;
  info = record;
  if (frame != nullptr) *frame = entry;
  if (index != lastIndex && IsPlaybackLogEnabled(eLogDebug)) {
    CStdStr text;
    text.Format("GetCurrentFrame: Returned %s frame with index %d, timestamp %s", CodecText(record.Codec), index,
                record.Time.Format("%H:%M:%S.%03L").c_str());
    Log(text.c_str(), eLogDebug);
  }
  return index;
}

// Each of the three getters locks for itself, so values read one after another may lie on both
// sides of a format change.
int32_t CLocalFileMicrophone::GetAudioCodec() {
  CSimpleLockGuard guard(m_Playback.GetLock());
  return m_Codec;
}

int32_t CLocalFileMicrophone::GetChannelCount() {
  CSimpleLockGuard guard(m_Playback.GetLock());
  return m_Channels;
}

int32_t CLocalFileMicrophone::GetSamplingFrequency() {
  CSimpleLockGuard guard(m_Playback.GetLock());
  return m_Frequency;
}

CRecordingFlowController* CLocalFileMicrophone::MakeFlowController() { return new CFileMicrophoneFlowController(); }

// Flag read and reset are one locked step, so a change is reported once. The property gets its own
// value again, just to notify.
void CLocalFileMicrophone::OnFrameStored() {
  bool changed = false;
  {
    CSimpleLockGuard guard(m_Playback.GetLock());
    changed = m_FormatChanged;
    m_FormatChanged = false;
  }
  if (changed) {
    m_SamplingFrequency.SetValue(m_SamplingFrequency.GetValue());
    m_SamplingFrequency.ConfirmRequest();
  }
}

// Takes no lock, so the caller must hold the playback lock. A first frame with 1 channel at 8000
// Hz differs from the initial zeros and counts as a change.
void CLocalFileMicrophone::OnPlaybackFrameInfo(const CDataArray& info) {
  SAudioInfo record;
  if (!record.Read(info)) return;
  if (record.Codec == m_Codec && record.Channels == m_Channels && record.SamplingFrequency == m_Frequency) return;
  m_Codec = record.Codec;
  m_Channels = record.Channels;
  m_Frequency = record.SamplingFrequency;
  m_FormatChanged = true;
}
