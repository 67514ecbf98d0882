#pragma once
// The camera of a library-served model (type 61). A main library object answers every
// question about the model and applies every setting; one object per video instance (up
// to three) delivers the frames of that instance's stream. The model's codecs, sizes,
// rates, qualities and pan/tilt abilities become the camera's lists and capability bits;
// a changed setting becomes a queued command that the worker thread applies through the
// library; each idle pass starts the streams that should run and fetches at most one frame
// per instance into that instance's ring buffer (instance 0's is the camera's own).
//
// Threads: the worker thread (command-only client mode) runs the idle step, the frame
// fetch and the queued commands. Property requests, ring-buffer choice, the pre-buffer age
// and the pan/tilt operations come from callers' threads. The instance lock guards the two
// lists of instance records and the pan/tilt record; readers copy under it and call the
// library outside it. Flags read across threads are atomics. Without a library for the
// model the camera keeps its default properties and every library call is skipped.
// Lock order: none of the camera's three locks is taken under another.
//   instance     also held while ReplaceInstanceSettings creates or stops instance objects
//                (library calls that must not call back into the camera); no camera lock
//                is taken under it
//   shadow-tour record  taken after the pan/tilt head has answered, never around it; under
//                it only CCamera's shadow-tour lock (SetShadowTourRecording)
//   video loss   a leaf: it guards the time of the last report, and the report itself
//                (error status, I/O manager) happens after it is released

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/library/LibraryBinding.h"
#include "core/library/LibraryFrames.h"
#include "core/library/SwitchingMetaDataCamera.h"
#include "plugins/base/LibraryDeviceRecords.h"

class CLibraryDevice;
class CSwitchingPanTilt;

// The lists of one recording mode for its codec.
struct SSwitchingModeLists {
  TListProperty<int32_t>* Codec = nullptr;
  TListProperty<int32_t>* Resolution = nullptr;
  TListProperty<int32_t>* FrameRate = nullptr;
  TListProperty<int32_t>* Quality = nullptr;  // quality (JPEG) or bit rate
  TListProperty<int32_t>* JpegFrameRate = nullptr;
};

class CSwitchingCamera : public CSwitchingMetaDataCamera {
 public:
  static constexpr int32_t kInstanceCount = 3;
  // The values of the video codec lists.
  static constexpr int32_t kVideoCodecJpeg = 0;
  static constexpr int32_t kVideoCodecMpeg4 = 1;
  static constexpr int32_t kVideoCodecH264 = 4;
  static constexpr int32_t kVideoCodecMpeg4IFrame = 7;

  CSwitchingCamera(bool quiet, const char* model);
  ~CSwitchingCamera() override;

  // Device overrides.
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  void Close(bool closeChildren, bool graceful) override;
  void XmlExchangeProperties(CStructuredElement& element, bool store) override;
  // The lists learned from the library, as "libraryparam" of the device details; read only
  // into a camera not yet numbered, and only into its empty lists.
  void XmlExchangeLibraryParameters(CStructuredElement& element, bool store) override;
  void OnError(const CCommandBlock& command, int32_t kind) override;
  bool SendInquiry(int32_t index) override;
  void OnThreadStart() override;
  void OnDeviceNotUsed() override;
  bool SendPropertyRequest(int32_t index) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  // The device's send hook is ApplyLibraryParameters.
  void OnSend(const CCommandBlock& command) override { ApplyLibraryParameters(command); }
  // "Request Frame": at most one frame of every instance.
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  CFrameRingBuffer* GetRingBufferForStream(int32_t trigger, int32_t* index) override;
  CFrameRingBuffer* GetRingBuffer(int32_t index) override;
  int32_t GetRingBufferIndex(int32_t trigger) override;

  // Camera overrides.
  bool RefreshSettings() override;
  bool RefreshCameraInfo() override;
  bool RefreshTourInfo(SCameraTourInfo& info) override;
  // Only 1 counts as done: a refused setting is logged with its code.
  bool ApplyTourInfo(const SCameraTourInfo& info) override;
  void GetTourStatus(SValueRange& status) override;
  void FillResolutionList() override;
  void FillFrameRateList() override;
  void FillQualityList() override;
  void ReadClarivexMode() override;
  void ReadNexorMode() override;
  void ReadRendilMode() override;
  void ReadIrLedMode() override;
  void SetFrameBufferMaxAge(const CTimeInterval& age) override;
  // Splits or shares the video instances between the recording modes (models with several
  // streams), or derives the one stream's settings (models with fractional rates).
  void UpdateRecordingParameters(const std::vector<CCameraSchedule::CScheduleItem>& items, int32_t& interval,
                                 int32_t& scheduleInterval, int32_t& alarmInterval) override;
  int32_t GetFlipAngle() override;
  void SetFlipState(bool flipped) override;
  void ProcessTour(const CDateTime& now) override;
  // The camera's tour operations are SetCameraTourInfo and RefreshCameraTourInfo.
  void SetCameraTours() override { SetCameraTourInfo(); }
  void InquireCameraTours() override { RefreshCameraTourInfo(); }
  void SendShadowTourInfo() override;
  void RefreshShadowTourInfo() override;
  void ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t speed) override;
  void ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t speed) override;
  void AbsolutePanTilt(int32_t pan, int32_t tilt) override;
  // The point (0..10000 each) on a picture of the packed size (width low, height high).
  void DirectPanTilt(int32_t x, int32_t y, int32_t imageSize, int32_t fourth) override;
  void ContinuousZoom(int32_t speed) override;
  void AbsoluteZoom(int32_t position) override;
  void RelativeZoom(int32_t step) override;
  // The area of the packed area size around the point, on a picture of the packed size.
  void AreaZoom(int32_t x, int32_t y, int32_t areaSize, int32_t imageSize, int32_t fifth) override;
  void ContinuousFocus(int32_t speed, int32_t move) override;
  void AbsoluteFocus(int32_t position) override;
  void ContinuousBright(int32_t value, int32_t second) override;
  void AbsoluteBright(int32_t level) override;
  void SetPreset(int32_t index, const char* name) override;
  void ClearPreset(int32_t index) override;
  void SetPresets(const char* name) override;
  void CheckPresetIndex(int32_t index) override;
  IProperty* GetPresets() override;
  void RefreshPresets() override;
  bool ArePresetsFetched() override;
  bool StartShadowTour(int32_t count) override;
  bool StopShadowTour() override;
  bool StartRecordShadowTour(int32_t index) override;
  bool StopRecordShadowTour() override;
  bool StartPreviewShadowTour(int32_t index) override;
  bool StopPreviewShadowTour() override;
  // The shadow tours through the head; a fetch also takes the longest recording time.
  bool FetchShadowTours(SShadowTourInfo& info);
  bool ApplyShadowTours(const SShadowTourInfo& info);
  // Ends a shadow-tour recording that ran its longest time (the idle step's check); as a
  // stopped recording does, it asks for a shadow-tour refresh.
  void EndExpiredShadowTourRecording(const CDateTime& now);

  // The camera's own operations.
  // The queued parameter commands, applied through the library (worker thread).
  void ApplyLibraryParameters(const CCommandBlock& command);
  // Queue "Set CameraTourInfo" and "Refresh CameraTourInfo"; the refresh counts as pending
  // until its command has run.
  void SetCameraTourInfo();
  void RefreshCameraTourInfo();
  virtual bool ApplyConnectInfo();
  virtual void SyncScheduleAlarmCodecLists();
  virtual void ReadLibraryCapabilities();
  virtual void LogCodecCapabilities(const SLibDVideoCodecList& codecs);
  virtual void InitLibraryProperties();
  bool ReadPanTiltCapabilities();
  // The frames per second, at least 1, that the schedule asks of a model with fractional
  // rates at most; 0 for other models.
  int32_t GetFrameRateLoad();
  // The codec of that library name with its lists; false when the model has none.
  bool FindCodecInfo(SLibDVideoCodecInfo& codec, const std::string& name);
  // Which recording modes share a stream by one kind of value of their codecs' lists: 7 all
  // three agree, 3 monitoring and schedule, 5 monitoring and alarm, 6 schedule and alarm, 0
  // none.
  int32_t GetCodecShareMask();
  // Never 0: three different sizes pair monitoring with schedule (3) while alarm recording
  // is used or schedule recording is not, else with alarm (5).
  int32_t GetResolutionShareMask(bool alarmUsed, bool scheduleUsed);
  // Of the quality list (JPEG) or the bit-rate list of each mode's codec.
  int32_t GetQualityShareMask();
  // A JPEG mode's rate does not matter; jpeg tells whether the sharing modes are JPEG ones.
  int32_t GetFrameRateShareMask(bool& jpeg);
  // The modes that share in all three masks: equal masks give that mask, 7 and another the
  // other, any other pair 0.
  static int32_t CombineShareMasks(int32_t codec, int32_t resolution, int32_t quality);
  // Whether the stream lists changed and the instance records were computed anew.
  bool ApplyStreamSettingsIfChanged();
  void QueueLibraryCommand(const char* description, const CDataArray& data);
  // Video loss (true) or its end, at most once in 3 s; true when the system I/O box took it.
  bool ReportVideoLoss(bool lost);
  // Stops one instance's stream and empties its buffer; 0 when it did, else the index.
  int32_t ResetInstanceStream(int32_t index);

  // The instance records for the modes' settings: into the pending list with applyAll
  // (all modes count as used), else in place of the current ones.
  void UpdateStreamSettings(bool applyAll, const std::vector<CCameraSchedule::CScheduleItem>& items,
                            int32_t& interval, int32_t& scheduleInterval, int32_t& alarmInterval);
  std::vector<SLibDVideoChannelSetting> GetPendingSettings() {
    CSimpleLockGuard guard(m_InstanceLock);
    return m_PendingSettings;
  }

  // What tests and the stream modes read.
  std::vector<SLibDVideoChannelSetting> GetInstanceSettings();
  void SetInstanceSettings(const std::vector<SLibDVideoChannelSetting>& settings);
  bool IsInstanceStarted(int32_t index) const { return m_InstanceStarted[static_cast<size_t>(index)].load(); }
  bool AreParametersPending() const { return m_ParametersPending.load(); }
  bool HasFractionalRates() const { return m_HasFractionalRates; }
  SLibDPanTiltSettings GetPanTiltSettings();
  CSwitchingPanTilt* GetPanTiltHead() const { return m_PanTiltDevice; }
  CLibraryDevice* GetMainDevice() const { return m_MainDevice; }
  CLibraryDevice* GetInstanceDevice(int32_t index) const { return m_InstanceDevices[static_cast<size_t>(index)]; }

 protected:
  void StartVideoInstances();
  // Fetches and stores one frame of the instance; false when none was stored.
  bool ReceiveInstanceFrame(int32_t index, SImageInfo& info);
  void AttachCameraPosition(CDeviceFrame& frame);

 private:
  // One pass over the codec list (ReadLibraryCapabilities steps on the codecs).
  void ReadCodecLists(const SLibDVideoCodecList& codecs);
  SLibDVideoCodecList ReadCodecList();
  void SetCapabilityBits(uint32_t bits, bool on);
  int32_t InstanceCount();
  void ApplyInstanceCommand(bool all);
  void ApplyPanTiltCommand();
  // The ring buffer of the instance's own frames (instance 0's is the camera's).
  CFrameRingBuffer& InstanceRing(int32_t index);
  SSwitchingModeLists ModeLists(int32_t mode);
  SLibDVideoChannelSetting BuildInstanceSetting(const SLibDVideoCodecInfo& codec, const std::string& codecText,
                                                int32_t source, int32_t modeMask);
  void ComputeSharedJpegIntervals(int32_t type, int32_t rate, std::array<int32_t*, 3> intervals);
  std::vector<SLibDVideoChannelSetting> BuildInstanceSettings(int32_t resolutionMask, int32_t rateMask, bool jpeg,
                                                              bool alarmUsed, bool scheduleUsed, bool threeStreams,
                                                              std::array<int32_t*, 3> intervals);
  void ReplaceInstanceSettings(const std::vector<SLibDVideoChannelSetting>& list, bool changed);
  void UpdateSingleStreamParameters(int32_t& interval, int32_t& scheduleInterval, int32_t& alarmInterval);
  void LogLibraryError(const char* prefix, int32_t code);
  // Waits on the thread's stop event, so that a closing camera does not wait it out.
  void Pause(uint32_t milliseconds);
  bool IsVtzQ71();
  // The model's audio follows the video input (audio on input 1 only).
  bool AdjustAudioForVideoSource();

  CLibraryBinding m_Binding;
  CLibraryDevice* m_MainDevice = nullptr;
  std::array<CLibraryDevice*, kInstanceCount> m_InstanceDevices{};
  CSimpleLock m_InstanceLock{"CSwitchingCamera::m_InstanceLock"};
  std::vector<SLibDVideoChannelSetting> m_InstanceSettings;  // instance lock
  std::vector<SLibDVideoChannelSetting> m_PendingSettings;   // instance lock
  SLibDPanTiltSettings m_PanTiltSettings;                    // instance lock
  CSwitchingPanTilt* m_PanTiltDevice = nullptr;
  std::array<std::atomic<bool>, kInstanceCount> m_InstanceStarted{};
  std::array<std::atomic<bool>, kInstanceCount> m_InstanceFramePending{};
  std::atomic<bool> m_ParametersPending{true};
  std::atomic<bool> m_Flipped{false};
  std::atomic<bool> m_RestartStreams{true};
  std::atomic<bool> m_InquireVideoSettingsPending{true};
  std::atomic<bool> m_VideoLossReported{false};
  std::atomic<bool> m_TourRefreshPending{false};
  std::atomic<bool> m_ShadowTourRefreshPending{false};
  // Per instance: MPEG-4 contexts 0 to 2, H.264 contexts 3 to 5 (worker thread).
  std::array<std::unique_ptr<SDecodedFrame>, 2 * kInstanceCount> m_DecodedFrames;
  std::array<std::unique_ptr<CFrameRingBuffer>, kInstanceCount - 1> m_FurtherRingBuffers;
  CLibraryFrameBuffer m_ReceiveBuffer;  // worker thread
  // A failing further instance: when it may be tried again, and whether it was logged.
  std::array<CDateTime, kInstanceCount> m_InstanceRetryAfter{};  // worker thread
  std::array<bool, kInstanceCount> m_InstanceFailing{};          // worker thread
  bool m_HasFractionalRates = false;
  bool m_SingleSetting = false;
  bool m_ReconnectReadsCapabilities = false;
  bool m_BacklightSupported = false;
  int32_t m_LastStreamType = 0;
  int32_t m_LastCaptureWidth = 0;
  int32_t m_LastCaptureHeight = 0;
  int32_t m_LastVideoStandard = -1;
  std::array<int32_t, 2> m_PanTiltFurtherValues{};
  CSimpleLock m_ShadowTourRecordLock{"CSwitchingCamera::m_ShadowTourRecordLock"};
  CDateTime m_ShadowTourRecordStart;      // shadow-tour record lock; 0: none
  int32_t m_ShadowTourMaxRecordSeconds = 0;  // shadow-tour record lock
  CDateTime m_LastVideoLossReport;  // worker thread and property callers; 0: never
  CSimpleLock m_VideoLossLock{"CSwitchingCamera::m_VideoLossLock"};
};

// Registers the library-backed camera with the camera manager's factory (type 61).
void RegisterLibraryCameraClass();
