// The idle step that starts the instance streams and asks for frames, the fetch, check and
// store of one frame per instance, the ring-buffer choice and the video-loss report.

#include "core/device/DeviceCategory.h"
#include "core/device/RingBuffer.h"
#include "core/library/SwitchingCamera.h"
#include "core/managers/IoManager.h"
#include "core/media/ImageCodec.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "plugins/base/LibraryDevice.h"

namespace {

constexpr const char* kRequestFrame = "Request Frame";
// The gap applies to both directions of ReportVideoLoss, so a recovery that follows a loss within
// 3 s is also held back until a later call.
constexpr int64_t kVideoLossReportGapMs = 3000;

// What the receive path needs to know about one library frame kind: the type written into the
// image info, which decoder slot applies and whether the ring buffer may treat the frame as a key
// frame.
struct SFrameKind {
  uint8_t FrameType;  // 0: the template's
  bool Mpeg4;
  bool H264;
  // Handed to the ring buffer's Store. An H264 I-frame that is not an IDR frame has false here,
  // because later frames may still refer to pictures before it.
  bool Key;
  const char* Text;
};

// An unknown kind yields FrameType 0 and neither codec flag, so ReceiveInstanceFrame keeps the
// type already in the info, skips the dimension lookup and stores the frame as a key frame.
SFrameKind KindOf(int32_t kind) {
  switch (kind) {
    case 0: return {1, false, false, true, "Jpeg frame"};
    case 10: return {3, true, false, true, "Mpeg4 I-frame"};
    case 11: return {4, true, false, false, "Mpeg4 P-frame"};
    case 20: return {5, false, true, true, "H264 IDR-frame"};
    case 21: return {6, false, true, false, "H264 I-frame"};
    case 22: return {7, false, true, false, "H264 P-frame"};
    default: return {0, false, false, true, "H264 P-frame"};
  }
}

// The cast gives null when the registered manager is absent or of another type; ReportVideoLoss
// tests for that before it touches a pin.
CIoManager* IoManager() { return dynamic_cast<CIoManager*>(GetDeviceManager(eDeviceCategoryIoBox)); }

}  // namespace

// Runs the tour housekeeping first and the streams last. The pending flags tested here are cleared
// in ApplyLibraryParameters, so at most one refresh of a kind is under way while further requests
// wait.
bool CSwitchingCamera::OnIdleCommand(os::CEvent* /*stopEvent*/) {
  // A request made while a refresh of its kind waits is served after that one has run.
  if (CanCameraTour() && !m_TourRefreshPending.load() && TakeCameraTourRefreshRequest()) RefreshCameraTourInfo();
  if (CanShadowTour()) {
    // Comes before the refresh test because an expired recording requests a refresh itself, which
    // the next line can then serve in the same pass.
    EndExpiredShadowTourRecording(CDateTime::Now());
    if (!m_ShadowTourRefreshPending.load() && TakeShadowTourRefreshRequest()) RefreshShadowTourInfo();
  }
  // Streams wait until ApplyInstanceCommand has put every record through and cleared the flag;
  // starting earlier would run them with settings about to be replaced.
  if (!m_ParametersPending.load()) StartVideoInstances();
  return false;
}

// Builds the image info that serves as a template for the coming frames, starts the instances that
// should run but do not, and queues one frame request. OnReceived reads the template back out of
// that request.
void CSwitchingCamera::StartVideoInstances() {
  SImageInfo info;
  info.Time = CDateTime::Now();
  info.FrameType = 8;
  {
    CSimpleLockGuard guard(m_InstanceLock);
    if (!m_InstanceSettings.empty()) {
      info.Width = m_InstanceSettings.front().imageSize.width;
      info.Height = m_InstanceSettings.front().imageSize.height;
    }
  }
  info.Rotation = m_MountAngle.GetValue();
  info.ImageSetting1 = m_ImageQuality.GetValue();
  info.ImageSetting2 = m_ColorLevel.GetValue();

  // The start loop is entered only while instance 0 is down or a restart was asked for; otherwise
  // an idle step just queues the next request.
  if (!m_InstanceStarted[0].load() || m_RestartStreams.load()) {
    // ReportVideoLoss sets this flag on a loss, so the capture settings are read again before the
    // streams come back. It is cleared only after a successful answer, which makes a failed
    // inquiry repeat on the next pass.
    if (m_InquireVideoSettingsPending.load() && m_MainDevice != nullptr) {
      SLibDVideoChannelSetting settings;
      if (IsLibraryDone(m_MainDevice->InquireVideoSettings(&settings))) {
        // Only the values 0 and 1 are taken over; with another answer the property keeps what it
        // had.
        if ((settings.videoStandard == 0 || settings.videoStandard == 1) &&
            settings.videoStandard != m_TvStandard.GetValue())
          m_TvStandard.SetValue(settings.videoStandard);
        m_InquireVideoSettingsPending.store(false);
        bool changed = false;
        // Compared before being set, so that an unchanged capture size does not mark the device
        // dirty.
        if (settings.captureWidth != m_VidCapSizeHorizontal.GetValue()) {
          m_VidCapSizeHorizontal.SetValue(settings.captureWidth);
          changed = true;
        }
        if (settings.captureHeight != m_VidCapSizeVertical.GetValue()) {
          m_VidCapSizeVertical.SetValue(settings.captureHeight);
          changed = true;
        }
        if (changed) SetDirtyDevice(true);
      }
    }
    std::vector<SLibDVideoChannelSetting> settings = GetInstanceSettings();
    bool started = false;
    // Both bounds are needed: the settings list may be longer than the fixed arrays of devices,
    // flags and decoders that the same index addresses.
    for (int32_t i = 0; i < static_cast<int32_t>(settings.size()) && i < kInstanceCount; ++i) {
      const auto at = static_cast<size_t>(i);
      CLibraryDevice* instance = m_InstanceDevices[at];
      if (instance == nullptr || m_InstanceStarted[at].load() || settings[at].usageMask == 0) continue;
      // Each instance has two decoder states, MPEG4 at its own index and H264 kInstanceCount
      // further on. Both are reset because the new stream may use either codec and must not build
      // on old pictures.
      ResetVideoDecoder(*m_DecodedFrames[at]);
      ResetVideoDecoder(*m_DecodedFrames[at + kInstanceCount]);
      // A further instance that keeps failing is tried once in 3 s, not on every pass.
      if (i > 0 && !m_InstanceRetryAfter[at].IsZero() && CDateTime::Now().GetValue() < m_InstanceRetryAfter[at].GetValue())
        continue;
      // Set before the start, so that even the first frame of the new stream meets the wait for a
      // key frame in ReceiveInstanceFrame.
      m_InstanceFramePending[at].store(true);
      if (IsLibraryDone(instance->StartVideoStream())) {
        m_InstanceStarted[at].store(true);
        m_InstanceRetryAfter[at] = CDateTime();
        m_InstanceFailing[at] = false;
        started = true;
        continue;
      }
      // A failing further instance does not stop the others. It gets a new retry time on each
      // failure, but only the first failure in a row is logged; a successful start clears that
      // mark.
      if (i > 0) {
        m_InstanceRetryAfter[at] = CDateTime::Now() + CTimeInterval(0, 0, 0, 0, 3, 0);
        if (m_InstanceFailing[at]) continue;
        m_InstanceFailing[at] = true;
      }
      CStdStr line;
      line.Format("Failed to Start Video Streaming [Instance :  %d ]", i);
      CLogRouter::GetInstance()->Log(nullptr, line.c_str(), 0x40, "0000-0000");
      Log(line.c_str(), eLogError);
      // Without instance 0 there is no video, so its failure ends the pass. The early return
      // leaves m_RestartStreams as it was, and the remaining instances wait for a later pass.
      if (i == 0) {
        Log("Failed to Start Video Monitoring.", eLogError);
        Pause(3000);
        ReportVideoLoss(true);
        ApplyConnectInfo();
        // Retried at the next idle step, after the connection was given again.
        QueueLibraryCommand(kRequestFrame, info.ToDataArray());
        return;
      }
    }
    m_RestartStreams.store(false);
    // The modes are read back only when this pass really started a stream, not on each idle step.
    if (started) {
      ReadClarivexMode();
      ReadNexorMode();
      ReadRendilMode();
      ReadIrLedMode();
    }
  }
  QueueLibraryCommand(kRequestFrame, info.ToDataArray());
}

// Handles the answer to a frame request by collecting one frame from each existing instance. Other
// commands return true at once, untouched.
bool CSwitchingCamera::OnReceived(const CCommandBlock& /*reply*/, const CCommandBlock& command) {
  if (command.GetDescription() != kRequestFrame) return true;
  if (m_MainDevice == nullptr || !m_InstanceStarted[0].load()) return false;
  SImageInfo info;
  const CDataArray data = command.GetInfo();
  // The length is checked before the read, so a block of another size is never taken apart as
  // image info.
  if (data.GetLength() != SImageInfo::kSize || !info.Read(data)) {
    Log("OnReceived: Can't retrieve Image Info from SendCommand", eLogError);
    return false;
  }
  const int32_t count = std::min(InstanceCount(), kInstanceCount);
  bool all = true;
  for (int32_t i = 0; i < count; ++i) {
    // An absent instance is skipped and does not count as a failure. A failed one turns the result
    // false, but the instances after it still get their turn.
    if (m_InstanceDevices[static_cast<size_t>(i)] == nullptr) continue;
    if (!ReceiveInstanceFrame(i, info)) all = false;
  }
  return all;
}

// Fetches one frame, checks it by its codec, fills in the image info and stores the assembled
// parts in the ring buffer of the instance. It returns true only when the frame was stored. The
// receive buffer is shared by all instances, so calls must not overlap.
bool CSwitchingCamera::ReceiveInstanceFrame(int32_t index, SImageInfo& info) {
  const auto at = static_cast<size_t>(index);
  CLibraryDevice* instance = m_InstanceDevices[at];
  SLibDFrame frame;
  frame.buffer = &m_ReceiveBuffer;
  // Emptied first, so the length read later belongs to this fetch and not to the previous frame.
  m_ReceiveBuffer.SetLength(0);
  const int32_t result = instance->GetVideoFrame(&frame);
  // Having no frame ready is ordinary: nothing is logged and no video loss is reported.
  if (result == kLibDNoFrame) return false;
  if (result == kLibDFrameTooLarge) {
    // Larger than the receive buffer may grow: the camera is not lost, the frame is.
    Log("CSwitchingCamera::OnReceived: Frame larger than the receive buffer dropped.", eLogError);
    return false;
  }
  // A silent further instance only has its own stream reset, while a silent instance 0 concerns
  // the whole camera.
  if (result == kLibDTimeout) {
    if (index > 0) {
      ResetInstanceStream(index);
    } else {
      ReportVideoLoss(true);
      // Tests the status bit rather than the timeout itself. If a good frame was reported 1 s ago,
      // ReportVideoLoss returns early, the bit stays clear and the device is kept; a timeout after
      // the 3 s gap sets the bit and gives the device up.
      if ((GetErrorStatus() & kErrorStatusCommunication) != 0) OnDeviceNotUsed();
    }
    return false;
  }
  // Any other failure on instance 0 gives the device up at once, without the status test used for
  // a timeout.
  if (!IsLibraryFrame(result)) {
    if (index == 0) {
      ReportVideoLoss(true);
      OnDeviceNotUsed();
    }
    return false;
  }
  // Called for each good frame of instance 0, so a recovery suppressed by the report gap is picked
  // up by a later frame.
  if (index == 0) ReportVideoLoss(false);
  const CDateTime now = CDateTime::Now();
  int32_t length = m_ReceiveBuffer.GetLength();
  const SFrameKind kind = KindOf(frame.kind);
  if (kind.FrameType != 0) info.FrameType = kind.FrameType;

  if (frame.kind == kLibDFrameJpeg) {
    m_InstanceFramePending[at].store(false);
    EJpegFrameCheck check = EJpegFrameCheck::Valid;
    // The check returns the length to use from here on, so the stored bytes, the info and the
    // statistics agree on it.
    length = CheckJpegFrame(m_ReceiveBuffer.GetBytes(), length, check);
    if (check == EJpegFrameCheck::TooShort) {
      Log("CSwitchingCamera::OnReceived:Not enough Jpeg data in Receive Frame.", eLogError);
      return false;
    }
    if (check == EJpegFrameCheck::NoEnd) {
      Log("CSwitchingCamera::OnReceived:Jpeg data end signature (FF D9) not found.", eLogError);
      return false;
    }
  }
  const CDataArray bytes(m_ReceiveBuffer.GetBytes(), length);
  if (frame.kind == kLibDFrameJpeg) {
    int width = 0;
    int height = 0;
    // A JPEG whose size cannot be read is dropped, whereas an MPEG4 or H264 frame without readable
    // dimensions is stored with the size the info already has.
    if (!GetJpegDimensions(bytes, width, height)) {
      Log("CSwitchingCamera::OnReceived: GetJpegDimensions Error.", eLogError);
      return false;
    }
    info.Width = width;
    info.Height = height;
  } else if (kind.Mpeg4 || kind.H264) {
    const bool startsStream = kind.Mpeg4 ? frame.kind == kLibDFrameMpeg4Key : frame.kind == kLibDFrameH264Key;
    // After a start, frames are discarded until the key kind of the codec arrives. In the sequence
    // P, P, key, P the first two are dropped and the last two go on, since a decoder cannot begin
    // with a P-frame.
    if (m_InstanceFramePending[at].load()) {
      if (!startsStream) return false;
      m_InstanceFramePending[at].store(false);
    }
    SDecodedFrame& decoded = *m_DecodedFrames[kind.Mpeg4 ? at : at + kInstanceCount];
    decoded.codec = info.FrameType;
    decoded.rotation = info.Rotation;
    decoded.compressed = bytes;
    int width = 0;
    int height = 0;
    if (GetVideoDimensions(decoded, width, height)) {
      info.Width = width;
      info.Height = height;
    }
  }
  info.DataLength = static_cast<uint32_t>(length);
  RecordFrameStatistics(length);
  info.Time = now;
  CDeviceFrame parts;
  parts.Add(CTaggedDataArray(eFramePartImageInfo, info.ToDataArray()));
  parts.Add(CTaggedDataArray(eFramePartImageData, bytes));
  AttachCameraPosition(parts);
  // Instance 0 goes through ProcessImage, the others only receive the detection result part. A
  // false from either keeps the frame out of the ring buffer.
  if (!(index == 0 ? ProcessImage(parts) : AddDetectionResultPart(parts))) return false;
  const int32_t stored = InstanceRing(index).Store(parts, now, kind.Key);
  // Tested before formatting, because this would otherwise build a text for every frame.
  if (!IsQuiet() && CLogRouter::GetInstance()->IsEnabled(eLogInfo, static_cast<CDevice*>(this))) {
    CStdStr line;
    line.Format("OnReceived: Stored %s of %d bytes in ringbuffer, index %ld", kind.Text, length,
                static_cast<long>(stored));
    Log(line.c_str(), eLogInfo);
  }
  return true;
}

// The position is asked of instance 0 whichever instance delivered the frame. If the camera gives
// none, the frame simply goes on without that part.
void CSwitchingCamera::AttachCameraPosition(CDeviceFrame& frame) {
  if (m_MainDevice == nullptr || m_InstanceDevices[0] == nullptr) return;
  SLibDCameraPosition reported;
  if (!IsLibraryDone(m_InstanceDevices[0]->GetCameraPosition(&reported))) return;
  SCameraPosition position;
  position.Pan = reported.pan;
  position.Tilt = reported.tilt;
  position.HorizontalView = reported.zoomA;
  position.VerticalView = reported.zoomB;
  position.Moving = reported.moving ? 1 : 0;
  {
    // The lock covers only the copy; the library call above is made without it.
    CSimpleLockGuard guard(m_PositionLock);
    m_LastCameraPosition = position;
  }
  frame.Add(CTaggedDataArray(eFramePartCameraPosition, position.ToDataArray()));
}

// Gathers a snapshot of stream type, codec differences and running usages and leaves the choice to
// ChooseRingBufferIndex. A codec differs when the schedule or alarm codec is not the live one.
int32_t CSwitchingCamera::GetRingBufferIndex(int32_t trigger) {
  SRingBufferChoice choice;
  choice.StreamType = m_StreamType.GetValue();
  choice.ScheduleCodecDiffers = m_VideoCodec.GetValue() != m_ScheduleVideoCodec.GetValue();
  choice.AlarmCodecDiffers = m_VideoCodec.GetValue() != m_AlarmVideoCodec.GetValue();
  {
    CSimpleLockGuard guard(m_InstanceLock);
    // An instance that is not running reports usage 0, so its configured usage does not enter the
    // choice.
    for (size_t i = 0; i < m_InstanceSettings.size() && i < choice.RunningUsage.size(); ++i)
      choice.RunningUsage[i] = m_InstanceStarted[i].load() ? m_InstanceSettings[i].usageMask : 0;
  }
  return ChooseRingBufferIndex(choice, trigger);
}

// Buffer 0 is the main one and the others are shifted by one: buffer 2 is m_FurtherRingBuffers[1].
// The camera keeps ownership of the returned buffer.
CFrameRingBuffer* CSwitchingCamera::GetRingBuffer(int32_t index) {
  const int32_t buffer = RingBufferOfIndex(m_StreamType.GetValue(), index);
  return buffer == 0 ? m_RingBuffer.get() : m_FurtherRingBuffers[static_cast<size_t>(buffer - 1)].get();
}

// Passes the chosen index back as well, if the caller gave a place for it, so that index and
// buffer come from the same choice.
CFrameRingBuffer* CSwitchingCamera::GetRingBufferForStream(int32_t trigger, int32_t* index) {
  const int32_t chosen = GetRingBufferIndex(trigger);
  if (index != nullptr) *index = chosen;
  return GetRingBuffer(chosen);
}

void CSwitchingCamera::SetFrameBufferMaxAge(const CTimeInterval& age) {
  m_RingBuffer->SetMaxAge(age);
  const std::vector<SLibDVideoChannelSetting> settings = GetInstanceSettings();
  for (size_t i = 1; i < settings.size() && i < static_cast<size_t>(kInstanceCount); ++i) {
    const int32_t usage = settings[i].usageMask;
    // Usage is a bit mask, and these values are the bit 4 alone, with 1, or with 2. Further
    // buffers with another mask keep their age.
    if (usage == 4 || usage == 5 || usage == 6) m_FurtherRingBuffers[i - 1]->SetMaxAge(age);
  }
}

// Updates the error status and, on a change, the video-loss pin. It returns true only when the pin
// was set, so false does not mean that the status was left alone.
bool CSwitchingCamera::ReportVideoLoss(bool lost) {
  {
    CSimpleLockGuard guard(m_VideoLossLock);
    const CDateTime now = CDateTime::Now();
    if (!m_LastVideoLossReport.IsZero() &&
        now.GetValue() - m_LastVideoLossReport.GetValue() < static_cast<uint64_t>(kVideoLossReportGapMs * kTicksPerMillisecond))
      return false;
    m_LastVideoLossReport = now;
  }
  // The status bit follows the state even when alerts are switched off; the alert conditions come
  // afterwards.
  if (lost) {
    m_ErrorStatus.SetBits(kErrorStatusCommunication);
    m_InquireVideoSettingsPending.store(true);
  } else {
    m_ErrorStatus.ClearBits(kErrorStatusCommunication);
  }
  CIoManager* io = IoManager();
  if (m_Port == nullptr || !m_AlertVideoLoss.GetValue() || io == nullptr || !io->GetSystemAlertSettings().UseVideoLoss ||
      lost == m_VideoLossReported.load())
    return false;
  const int32_t code = MakeErrorCode(1, eDeviceCategoryCamera, GetDeviceIdNumber(), 3, 1);
  const CStdStr line = "CameraName=" + GetFullName() + " Video loss";
  CLogRouter::GetInstance()->Log(nullptr, line.c_str(), 0x40, "0000-0000");
  const SObvCoreDeviceId systemBox(CIoManager::kSystemIoBoxId, 0, "");
  // The reported state is stored only after the pin was set, so a failed attempt still counts as a
  // change and is tried again by a later call.
  if (!io->SetPinState(code, lost, systemBox, CIoManager::kSystemAlertPinNumber)) return false;
  m_VideoLossReported.store(lost);
  return true;
}
