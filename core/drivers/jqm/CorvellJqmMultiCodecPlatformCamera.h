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
// recorders of another codec than the live one read. In the modes 2 and 3 a child
// device, "Secondary Stream", fetches that stream over a connection of its own.
// The metadata part (CMetaDataCamera) answers the camera's metadata operations: the
// filter packages, the monitoring and recording of the metadata stream beside the
// recorders, the preview and the object alarms.
//
// Threads: the client thread runs the device operations and opens, closes and
// signals the secondary-stream device; that device's thread runs the child hooks
// and alone sets up its transport and cuts its chunks. UpdateRecordingParameters
// and the list operations run on the schedule thread. Properties lock
// themselves.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/drivers/jqm/CorvellJqmH264Camera.h"
#include "core/drivers/jqm/CorvellJqmJpgCamera.h"
#include "core/drivers/jqm/CorvellJqmMpeg4Camera.h"
#include "core/drivers/jqm/JqmCodecCorrection.h"
#include "core/drivers/jqm/JqmSecondaryStream.h"
#include "core/metadata/cameras/MetaDataCamera.h"

class CCorvellJqmMultiCodecPlatformCamera : public CCorvellJqmJpgCamera,
                                            public CCorvellJqmMpeg4Camera,
                                            public CCorvellJqmH264Camera,
                                            public CMetaDataCamera {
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
  // Closes the secondary-stream device too, also when the camera's thread opened it
  // again meanwhile.
  void Close(bool closeChildren, bool graceful) override;

  // The secondary stream (child hooks, on its device's thread).

  // Queues the next request of the stream: its path while no stream is open (or the
  // open one is of another codec, or was told to stop), else an empty one that reads on.
  bool OnChildIdleCommand(CDevice* child, os::CEvent* stopEvent) override;
  // A request that goes out drops the carry-over.
  void OnChildSend(CDevice* child, const CCommandBlock& command) override;
  // Stores the chunk of a "Request Secondary Frame" by the codec of the second stream.
  bool OnChildReceived(CDevice* child, const CCommandBlock& reply, const CCommandBlock& command) override;
  // A failed request while streaming ends the stream; the next idle pass starts it anew.
  void OnChildError(CDevice* child, const CCommandBlock& command, int32_t kind) override;

  // With check mode, opens the secondary-stream device in the modes 2 and 3 and closes it
  // in the others. Off the camera's thread, also sets the device's transport up for the
  // next request (a new one, or one that reads on in the open stream).
  void SetUpSecondaryStream(bool newRequest, bool checkMode);
  // Queues a GET of the path (empty: read on) on the secondary-stream device, whose
  // connection follows the camera's first; nothing for any other device.
  virtual void QueueHttpGet(CDevice* device, const CStdStr& path, const char* description, const CDataArray& info);
  CDevice& GetSecondaryDevice() { return m_SecondaryDevice; }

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
  SJqmSecondaryStream& SecondaryState() { return *m_Secondary; }

 private:
  // The values of the 704-pixel sizes in the resolution lists (width x 1000 + height); the
  // camera takes 704 for both.
  static constexpr int32_t kPal704 = 704576;
  static constexpr int32_t kNtsc704 = 704480;
  enum class ELive { Jpeg, Mpeg4, H264 };
  ELive Live();
  // Tells the camera the configured codec when its inquiry reply shows another;
  // false for a configured mode outside the table.
  bool CheckCodec(const CStdStr& reply);
  // The one command of the pending image settings of both streams.
  bool SendImageSettingsOfStreams(IProperty& property);
  // Sets a list's value to the width of a resolution type code when it differs.
  int32_t SetWidthOfType(TListProperty<int32_t>& list, int32_t type);

  // The codec kind of the second stream: of the live codec.
  int32_t SecondaryKind();

  std::unique_ptr<CFrameRingBuffer> m_SecondaryRingBuffer;
  std::unique_ptr<SJqmSecondaryStream> m_Secondary;
  // Set by the camera's thread: the open stream is to end before the next request.
  std::atomic<bool> m_SecondaryStop{false};
  // The codec kind of the open stream (secondary device's thread).
  int32_t m_SecondaryStreamKind = -1;
  CJqmSecondaryStreamDevice m_SecondaryDevice;
  CJqmCodecCorrection m_Correction;
  // The TV standard and firmware text the lists were last built for (camera
  // lock).
  int32_t m_ListTvStandard = 0;
  CStdStr m_ListFirmwareVersion = "0.00";
};
