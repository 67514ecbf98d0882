#pragma once
// The maker's multi-codec platform cameras: JPEG, MPEG-4 and H.264 over one
// common driver. "Default Video Codec" is the mode the camera is to run (one
// codec, or two streams of different codecs), "Video Codec" the codec of the
// live stream, whose side requests, reads and stores frames. The camera inquiry
// shows the codec the camera runs; another one than configured is corrected.
// The image settings of both streams go out in one command, the lists of sizes,
// rates and qualities follow the TV standard and the firmware, and the
// recording schedule picks the settings of the two streams. Frames of the
// second stream go to a ring buffer of their own, which schedule and alarm
// recorders of another codec than the live one read.
//
// Threads: the client thread runs the device operations;
// UpdateRecordingParameters and the list operations run on the schedule thread.
// Properties lock themselves.

#include <cstdint>
#include <memory>

#include "core/drivers/jqm/CorvellJqmH264Camera.h"
#include "core/drivers/jqm/CorvellJqmJpgCamera.h"
#include "core/drivers/jqm/CorvellJqmMpeg4Camera.h"
#include "core/drivers/jqm/JqmCodecCorrection.h"

class CCorvellJqmMultiCodecPlatformCamera : public CCorvellJqmJpgCamera,
                                            public CCorvellJqmMpeg4Camera,
                                            public CCorvellJqmH264Camera {
 public:
  // The virtual bases take the arguments only when this is the most derived
  // class.
  CCorvellJqmMultiCodecPlatformCamera(bool quiet, int32_t panTiltKind);
  ~CCorvellJqmMultiCodecPlatformCamera() override;

  // The codec kind (0 JPEG, 1 MPEG-4, 4 H.264) of the first and of the second
  // stream of a codec mode; -1 outside 0 to 6.
  static int32_t GetPrimaryCodecKind(int32_t mode);
  static int32_t GetSecondaryCodecKind(int32_t mode);

  // Device overrides.

  CFrameRingBuffer* GetRingBufferForStream(int32_t stream, int32_t* index) override;
  // 1: the second stream's buffer; any other: the live one.
  CFrameRingBuffer* GetRingBuffer(int32_t index) override;
  // Schedule recorders read the second stream when the schedule codec is not
  // the live one, alarm and event recorders when the alarm codec is not.
  int32_t GetRingBufferIndex(int32_t trigger) override;
  bool SendPropertyRequest(int32_t index) override;
  // Nothing while the device is suspended.
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  void OnSend(const CCommandBlock& command) override;
  // A camera inquiry first checks the codec the camera runs.
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;
  void OnThreadStart() override;

  // Camera overrides.

  // The lists follow a new "TV Standard" and a new "Firmware Version"; true
  // when either changed.
  bool RefreshSettings() override;
  void SetResolutionByType(int32_t type) override;
  void SetSecondaryResolutionByType(int32_t type) override;
  void SetAlternateResolutionByType(int32_t type) override;
  void SetAlternateSecondaryResolutionByType(int32_t type) override;
  bool Supports704Width() override;
  void RebuildResolutionLists() override;
  void ReplaceScheduleResolutions(bool has704x576, bool has704x480) override;
  void UpdateRecordingParameters(const std::vector<CCameraSchedule::CScheduleItem>& items, int32_t& interval,
                                 int32_t& scheduleInterval, int32_t& alarmInterval) override;
  void SetFrameBufferMaxAge(const CTimeInterval& age) override;
  void FillResolutionList() override;
  void FillFrameRateList() override;
  void FillQualityList() override;
  void SetUpStream(bool withPath) override;

 protected:
  CFrameRingBuffer& SecondaryFrames() { return *m_SecondaryRingBuffer; }

 private:
  enum class ELive { Jpeg, Mpeg4, H264 };
  ELive Live();
  // Tells the camera the configured codec when its inquiry reply shows another;
  // false for a configured mode outside the table.
  bool CheckCodec(const CStdStr& reply);
  // The one command of the pending image settings of both streams.
  bool SendImageSettingsOfStreams(IProperty& property);
  // Sets a list's value to the width of a resolution type code when it differs.
  int32_t SetWidthOfType(TListProperty<int32_t>& list, int32_t type);

  std::unique_ptr<CFrameRingBuffer> m_SecondaryRingBuffer;
  CJqmCodecCorrection m_Correction;
  // The TV standard and firmware text the lists were last built for (camera
  // lock).
  int32_t m_ListTvStandard = 0;
  CStdStr m_ListFirmwareVersion = "0.00";
};
