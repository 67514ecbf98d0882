#pragma once
// The common driver of the maker's HTTP-CGI cameras. Each maker plug-in builds one model
// class on it (directly or through a family class): the model's constructor writes the
// device identity and capability records, and its BuildCapabilityTables writes the video
// codec list. Nothing is sent to the camera before SetConnectInfo, and a request made before
// it fails (the host is "0.0.0.0").
//
// The camera is asked for its settings one "inquiry group" at a time; a reply is one line
// of "key=value" pairs joined by "&", read with the Read* helpers below. Every request opens
// its own connection and sets the last error (code 0, -200 or -201, and a text), which an
// operation that failed through a request returns as its result.
//
// Locks, where one is taken inside another, in this order: the configuration lock
// (connection record, log file name, current video, audio and pan/tilt settings), the codec
// list lock (the codec list, the resolution filter and whatever BuildCapabilityTables
// writes), then the client's own lock and the log file table's lock. The picture-mode lock
// (the camera reply cache) is taken alone, and the alarm-source lock alone or inside the
// alarm stream lock. No lock is held while a command waits on the camera; a stream's lock
// (audio, alarm data, detection raw data) is held while a read of that stream waits, so that
// stopping it waits for the read to end.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/SimpleLock.h"
#include "platform/net/Socket.h"
#include "platform/resolution_filter/ResolutionFilterFacade.h"
#include "plugins/base/LibraryDevice.h"
#include "plugins/net/HttpCameraDevice.h"

class CFrameQueue;
namespace os {
class CEvent;
class CThread;
}  // namespace os
namespace plugins {
class CMediaStreamReader;
class CRtpReassembler;
class CRtspSession;
}  // namespace plugins

class CCorvellCommon : public plugins::CHttpCameraDevice {
 public:
  ~CCorvellCommon() override;

  // Identity, connection and last error.
  int32_t GetDeviceInfo(SLibDDeviceInfo* info) override;
  int32_t GetVideoOptionInfo(SLibDVideoOptionInfo* info) override;
  // Asks the "system" and then the "network" group; a failed second inquiry leaves what
  // the first one filled.
  int32_t InquireSystemInfo(SLibDSystemInfo* info) override;
  // The analogue video output mode: 0 ("ip") without asking the camera.
  int32_t GetVideoOutMode(int32_t* mode) override;
  // The low byte of the option becomes the IP-output flag (256 clears it).
  int32_t SetStreamOption(int32_t option) override;

  // Capability tables. The getters answer -100 when the device information's counts say the
  // model has no video, no audio or no pan/tilt. The rebuilds send nothing and store none of
  // their arguments: the standard they use, unless given, is the current video settings'.
  int32_t GetVideoCodecInfo(SLibDVideoCodecList* list) override;
  int32_t GetAudioInfo(SLibDAudioInfo* info) override;
  int32_t GetPanTiltInfo(SLibDPanTiltInfo* info) override;
  int32_t SetVideoStandard(int32_t standard) override;
  int32_t SetVideoCaptureSize(int32_t width, int32_t height) override;
  int32_t SetStedraFilter(bool on) override;
  int32_t SetImageMaxSize(int32_t width, int32_t height, int32_t standard) override;
  // -100 when the device information's I/O count is 0.
  int32_t GetIoInfo(SLibDIoInfo* info) override;
  // 1 when the mask shares a bit with the codec list's codec-support mask, else 0.
  int32_t HasCodecCapability(uint32_t mask) override;

  // Video and audio settings.
  // Reads channel n (the caller's channel number) of the "camera" group into the current
  // video settings, rebuilds the codec list when the camera's standard, capture size, Stedra
  // setting or largest image size changed, and hands back a copy of the current settings,
  // whose channel number only SetVideoChannel changes.
  int32_t InquireVideoSettings(SLibDVideoSettings* settings) override;
  int32_t SetVideoChannel(const SLibDVideoSettings* settings) override;
  // The camera's audio input codec over a copy of the stored audio settings; the stored
  // settings stay as they are.
  int32_t InquireAudioSettings(SLibDAudioSettings* settings) override;
  int32_t SetAudioCodec(const SLibDAudioSettings* settings) override;
  int32_t SetPanTiltSettings(const SLibDPanTiltSettings* settings) override;
  int32_t GetPanTiltSettings(SLibDPanTiltSettings* settings) override;

  // Live video (CorvellCommonStream.cpp). A start stops what runs first and starts the
  // stream thread, which reads frame after frame into the frame queue; the host takes them
  // with GetVideoFrame from any thread. StopVideoStream waits for the stream thread to end:
  // never call it from that thread. A second stop while one runs returns 0 at once.
  int32_t SetFrameQueueLimit(uint32_t count) override;
  int32_t StartVideoStream() override;
  int32_t StopVideoStream() override;
  int32_t GetVideoFrame(SLibDFrame* frame) override;
  // Plays one recording of the camera's memory over RTSP, its frames stamped with their
  // time. The name goes into the path percent-encoded; a line break or a path longer than
  // 259 characters is refused (-101).
  int32_t StartEdgeStoragePlayback(const SLibDPlaybackRequest* request) override;
  // Writes the RTSP time-outs of 60 seconds to the camera and reads its clip-recording
  // session time-out back, from which the keep-alive interval follows.
  bool PrepareRtspTimeout();
  // The camera position text that came with the frames ("CamPos: " and 16 characters).
  std::string GetCameraPositionText() const;
  // That text as pan, tilt and zoom; 0 when it is missing or malformed, or when the zoom
  // does not convert (the moving flag may be set by then).
  int32_t GetCameraPosition(SLibDCameraPosition* position) override;

  // Edge storage (CorvellCommonEdgeStorage.cpp). Names and addresses go into the requests
  // percent-encoded; a line break in them is refused (-101) before anything is sent.
  int32_t GetEdgeStorageInfo(SLibDEdgeStorageInfo* info) override;
  int32_t SetEdgeStorage(const SLibDEdgeStorageSetting* setting) override;
  int32_t SearchEdgeStorage(SLibDRecordedClipList* list) override;
  int32_t DeleteAllEdgeStorage() override;
  int32_t DeleteEdgeStorageRecording(const std::string& name) override;
  int32_t SetEdgeStorageOption(bool keep) override;
  // The card's free space in kilobytes; 0 when the camera names none, -1 when the
  // inquiry failed.
  int32_t ReadEdgeStorageFreeSpace();
  // "YYYYMMDDThhmmss" as UTC seconds since 1970, modulo 2^32; fields that do not parse are 0.
  static int64_t ParseEdgeStorageTime(const char* text);
  // The clips of a search reply, appended up to 256: 1, or -103 when an entry breaks the
  // format (the clips before it stay).
  static int32_t ParseClipList(const std::string& body, SLibDRecordedClipList& list);

  // Pan, tilt, zoom and focus: one command each, positions and levels given as 0..10000 and
  // speeds as -10000..10000, scaled into the pan/tilt information's ranges. The system
  // inquiry's continuous flag chooses between the "ContinuousPanTiltZoom=" and "Move="
  // dialects.
  int32_t MovePanTilt(int32_t panSpeed, int32_t tiltSpeed) override;
  int32_t SetPanTiltPosition(int32_t pan, int32_t tilt) override;
  int32_t ZoomToPoint(int32_t x, int32_t y, const SLibDImageArea* area) override;
  int32_t MoveZoom(int32_t speed) override;
  int32_t SetZoomPosition(int32_t position) override;
  // -100..100 percent of the camera's relative zoom range.
  int32_t SetZoomRelative(int32_t step) override;
  int32_t ZoomToArea(int32_t x, int32_t y, int32_t width, int32_t height, const SLibDImageArea* area) override;
  int32_t SetFocusMode(bool automatic) override;
  int32_t MoveFocus(int32_t speed) override;
  int32_t SetFocusPosition(int32_t position) override;

  // Exposure and picture modes. The exposure value and level act on the shutter in
  // "Shutter Priority" and on the iris in "Iris Priority" (the stored pan/tilt settings'
  // exposure mode); in any other mode they answer -102.
  int32_t SetExposureMode(const std::string& mode) override;
  int32_t SetBacklightCompensation(bool on) override;
  // One choice up (a positive step) or down the mode's list; only the sign counts.
  int32_t SetExposureValue(int32_t step) override;
  // 0..10000 onto 0 .. the last value of the mode's list, rounded half up.
  int32_t SetExposureLevel(int32_t level) override;
  // 10 automatic, 20 manual off, 30 manual on; -1 with 0 for anything else.
  int32_t GetDayNightMode(int32_t* mode) override;
  int32_t SetDayNightMode(int32_t mode) override;
  // The getters read the camera reply cache, which they fill only when it is empty.
  // Clarivex and Nexor: 0 "high", 1 "mid", 2 "low", 3 "off"; Rendil 0 "off", 1 "on".
  int32_t GetClarivexMode(int32_t* mode) override;
  int32_t SetClarivexMode(int32_t mode) override;
  int32_t GetNexorMode(int32_t* mode) override;
  int32_t SetNexorMode(int32_t mode) override;
  int32_t GetRendilMode(int32_t* mode) override;
  int32_t SetRendilMode(int32_t mode) override;
  // Mode 0 "off", 1 "daynight"; maximum strength 1..6.
  int32_t GetIrLedMode(int32_t* mode, int32_t* maximumStrength) override;
  int32_t SetIrLedMode(int32_t mode, int32_t maximumStrength) override;

  // Presets (0-based here, 1-based in the camera's commands), tours and shadow tours
  // (lettered "A" to "E"), read back from the "presetposition" group.
  int32_t GetPresetList(std::vector<SLibDPreset>* list) override;
  int32_t ClearPreset(int32_t index) override;
  int32_t SetPreset(const SLibDPreset* preset) override;
  int32_t CallPreset(int32_t index) override;
  int32_t InquireTours(SLibDTourList* list) override;
  int32_t SetTour(const SLibDTourList* list) override;
  int32_t InquireShadowTours(SLibDShadowTourList* list) override;
  int32_t SetShadowTour(const SLibDShadowTourList* list) override;
  int32_t StartShadowTour(int32_t tour) override;
  int32_t StopShadowTour() override;
  int32_t StartShadowTourRecord(int32_t tour) override;
  int32_t StopShadowTourRecord() override;
  int32_t StartShadowTourPreview(int32_t tour) override;
  int32_t StopShadowTourPreview() override;

  // Alarms and I/O: the pins are the sensor inputs, the alarm outputs and one pin each for
  // detection, tampering and audio detection. GetIoStatus turns one message of the alarm
  // data stream into pin states per call (the first call after the start gives the sensor
  // inquiry's states), and clears the camera's tampering status once its pin has been on
  // for a minute.
  int32_t InquireAlarmSources(SLibDAlarmSourceList* list) override;
  int32_t SetWqzAlarm(int32_t on) override;
  int32_t StartAlarmMonitoring() override;
  int32_t StopAlarmMonitoring() override;
  int32_t GetIoStatus(SLibDIoStatusList* list) override;
  int32_t SetAlarmOutput(const SLibDIoOutput* output) override;

  // Detection settings: object detection through "objectdetection.cgi", or the LOD kind
  // (size class and sensitivity in window group 1) on a model with the LOD flag.
  int32_t GetDetectionParam(std::vector<SLibDDetectionParam>* list, int32_t* positionMode) override;
  int32_t SetDetectionParam(const SLibDDetectionParam* param) override;
  int32_t SetDetectionPositionMode(int32_t current) override;
  int32_t StartDetectionRawData() override;
  int32_t StopDetectionRawData() override;
  // The four windows' values of the next raw data part; a window the part leaves out keeps
  // its value.
  int32_t GetDetectionRawData(int32_t* values) override;
  // Levels 1 "low", 2 "middle", 3 "high".
  int32_t SetTamperingDetection(bool on, int32_t level) override;
  int32_t SetAudioDetection(bool on) override;

  // The live audio stream, handed over in blocks as received.
  int32_t StartAudioStream() override;
  int32_t StopAudioStream() override;
  int32_t GetAudioFrame(SLibDAudioFrame* frame) override;
  // Nothing is sent when neither channel count of the codec list exceeds 1.
  int32_t StopVideoChannel(int32_t channel) override;

  // The driver's own operations, which only its code calls.
  // Whether an H.264 slice unit read over HTTP gives its frame a known kind.
  virtual bool AcceptH264Slice(int32_t nalHeader, bool cameraPositionSeen);
  // The key of the JPEG quality in the video channel command.
  virtual std::string GetQualityParamName();
  // The reader behind GetIoStatus and the request behind SetTamperingDetection; the alarm
  // and detection code of the driver supplies them.
  virtual int32_t ReadIoStatus(SLibDIoStatusList* list);
  virtual int32_t SendTamperingSetting(bool on, int32_t level);
  // One message of the alarm data stream into a mask of the pins it names and a mask of
  // their states (bit i: pin i + 1): 1; 0 when no complete message came within the
  // time-out, -1 on an error.
  int32_t ParseAlarmMessage(net::CSocket& socket, int32_t* presentMask, int32_t* stateMask);
  // The field-of-view pair of a zoom position by the zoom table: false when the table is
  // empty or does not cover the position, with both results untouched.
  bool ConvertZoomPosition(int32_t zoomPosition, int32_t* first, int32_t* second);
  // Moves the value one place along the shutter (iris) list of the exposure mode at the
  // index: 0 when it moved, 1 when it stays. The shutter steps forward for a step of 0 or
  // less, the iris backward.
  int32_t StepShutterValue(int32_t step, int32_t& value, unsigned modeIndex);
  int32_t StepIrisValue(int32_t step, int32_t& value, unsigned modeIndex);
  // Replaces the whole video codec list with the model's full list for the standard (0 PAL,
  // 1 NTSC) and capture size (-1 for none). Called under the codec list lock, except once by
  // the model's constructor.
  virtual bool BuildCapabilityTables(int32_t standard, int32_t captureWidth, int32_t captureHeight);

  // One inquiry group: true with the reply text, false when the group is unknown (no
  // request, last error code 0) or the request or its reply failed. A reply is read up to the
  // group's limit; when it is longer, the pair cut by the limit is dropped with the rest, so
  // no value is read cut short. A zero byte ends the text.
  bool InquireGroup(const std::string& group, std::string& reply);
  // The same with a time-out of its own for the request and its reply.
  bool InquireGroup(const std::string& group, std::string& reply, int32_t timeoutMs);
  // The largest reply of a group, 0 for a group the cameras do not have.
  static int32_t GetInquiryLimit(const std::string& group);

  // Reading a reply: the key (a text ending in "=") is found by a plain, case-sensitive
  // search anywhere in the reply, and its value runs to the next "&" or the end, as it
  // stands. The value when the key is there (perhaps empty).
  static bool FindReplyValue(const std::string& reply, const std::string& key, std::string& value);
  // True only for a value that is not empty.
  static bool ReadReplyValue(const std::string& reply, const std::string& key, std::string& value);
  // The value's leading decimal integer (0 when it has none). False, with the value left
  // alone, for an empty value or a number out of the 32-bit range.
  static bool ReadReplyInt(const std::string& reply, const std::string& key, int32_t& value);
  // The numbers after "&Shutter=" and "&Iris=": a key at the very start of the reply is not
  // found. The value is left alone when there is none.
  static void ReadShutterValue(const std::string& reply, int32_t& value);
  static void ReadIrisValue(const std::string& reply, int32_t& value);
  // Appends comma-separated integers ("1,2,3"). An empty text gives true with nothing
  // appended; a text without a comma, or with a number out of the 32-bit range, false with
  // nothing appended.
  static bool ParseIntList(std::string text, std::vector<int32_t>& out);
  // The leading decimal integer of a text as atoi reads it (blanks, a sign, digits; 0 when
  // there are none). False, with the value left alone, for a number out of the 32-bit range.
  static bool ReadLeadingInt(const std::string& text, int32_t& value);
  // Two numbers with a comma between, as scanf's "%d,%d" reads them ("1280,720"). False,
  // with the values left alone, for anything else or a number out of the 32-bit range.
  static bool ReadIntPair(const std::string& text, int32_t& first, int32_t& second);

  // The system inquiry's fields: maker, model name, software version, serial number, and the
  // driver's continuous pan/tilt/zoom flag and channel id. Keys that are absent change
  // nothing.
  void ParseSystemReply(const std::string& reply, SLibDSystemInfo& info);
  // The network inquiry's MAC address.
  static void ParseNetworkReply(const std::string& reply, SLibDSystemInfo& info);

 protected:
  CCorvellCommon();

  // Written by the model's constructor, read without a lock afterwards; the I/O
  // information's detection image size, which BuildCapabilityTables writes, is under
  // m_CodecListLock.
  SLibDDeviceInfo m_DeviceInfo;
  SLibDVideoOptionInfo m_VideoOptionInfo;
  SLibDAudioInfo m_AudioInfo;
  SLibDIoInfo m_IoInfo;
  SLibDPanTiltInfo m_PanTiltInfo;
  SLibDAlarmSourceList m_AlarmSources;

  // Under m_CodecListLock after construction.
  SLibDVideoCodecList m_VideoCodecList;
  CResolutionFilterFacade m_ResolutionFilter;
  mutable CSimpleLock m_CodecListLock{"CCorvellCommon::m_CodecListLock"};

  // Under m_ConfigurationLock.
  SLibDVideoSettings m_VideoSettings;
  SLibDAudioSettings m_AudioSettings;
  SLibDPanTiltSettings m_PanTiltSettings;
  SLibDEdgeStorageSetting m_EdgeStorageSetting;

  // The last full reply of the "camera" group, under m_PictureModeLock. InquireVideoSettings
  // empties it before its request and fills it after; the picture-mode getters fill it when
  // they find it empty.
  std::string m_CameraReply;
  CSimpleLock m_PictureModeLock{"CCorvellCommon::m_PictureModeLock"};

  // From the system inquiry.
  std::atomic<bool> m_ContinuousPanTiltZoom{false};
  std::atomic<int32_t> m_ChannelId{0};

  // Texts and flags that a model may replace in its constructor.
  std::string m_DataLengthKey = "DataLen:";
  std::string m_TamperingClearCommand = "/command/system.cgi?TamperingStatusClear=on";
  std::atomic<bool> m_IpOutput{true};  // read by the family classes' system inquiry
  // Detection settings go through "/command/lod.cgi" and the "lod" group, and the alarm
  // data carries "MdWin" entries.
  bool m_LodDetection = false;

  // The live stream. The stop flag and event end the stream thread; the stream control
  // lock guards the stop mark and is held by a start throughout. The event stays signalled
  // while any stop is under way, so that a stop from another thread also ends the waits of
  // a start's handshake (counted under the stop signal lock).
  std::unique_ptr<plugins::CMediaStreamReader> m_StreamReader;
  std::unique_ptr<CFrameQueue> m_FrameQueue;
  std::unique_ptr<os::CThread> m_StreamThread;
  std::unique_ptr<os::CEvent> m_StopEvent;
  std::atomic<bool> m_StopFlag{false};
  CSimpleLock m_StreamControlLock{"CCorvellCommon::m_StreamControlLock"};
  bool m_StopInProgress = false;
  CSimpleLock m_StopSignalLock{"CCorvellCommon::m_StopSignalLock"};
  int32_t m_PendingStops = 0;
  // Stopping an RTSP stream leaves the session on the camera.
  std::atomic<bool> m_KeepRtspSession{false};
  // An RTSP stream, live or played: the session and the frames rebuilt from its packets.
  // Set by a start before the stream thread runs, read by that thread.
  std::unique_ptr<plugins::CRtspSession> m_RtspSession;
  std::unique_ptr<plugins::CRtpReassembler> m_RtpReassembler;
  bool m_Rtsp = false;
  std::string m_StreamCodecName;

  // Ratio and position pairs in ascending order of position; no model fills it.
  std::vector<SLibDZoomEntry> m_ZoomTable;

  // The time in seconds that the streams' silence and the tampering pin's minute are
  // measured by.
  std::function<int64_t()> m_SecondsClock;

 private:
  // A reader that heard nothing for longer than the time-out: -200 with a text that says
  // which, so that the caller's report is not empty.
  int32_t ReaderTimedOut(const char* what);
  uint32_t StreamThreadProc();
  // The stop itself: ends the thread, closes the connection, empties the queue.
  int32_t StopStream();
  // The common part of both starts once the connection is open: the reader's settings, the
  // frame queue and the stream thread.
  int32_t RunStream(const SLibDConnectInfo& info, const std::string& liveCodecName);
  // Opens the RTSP session of the path for the stream thread: 1, or the start's failure.
  int32_t OpenRtspStream(const SLibDConnectInfo& info, const std::string& path, bool playback, int32_t scale);
  int64_t NowSeconds() const;
  // One command as SendCommand sends it, with a longer time-out of its own for commands that
  // the camera is slow to answer; the connection record's time-out stays as it is.
  int32_t SendSlowCommand(const char* format, ...) __attribute__((format(printf, 2, 3)));
  static constexpr int32_t kSlowRequestMs = 10000;
  // The camera reply cache, filled by a "camera" inquiry when it is empty.
  bool ReadCameraReplyCache(std::string& reply);
  // The cached reply's value of the key among the words, whose index becomes the mode.
  int32_t ReadCachedMode(const char* key, const char* const* words, size_t count, int32_t* mode);
  int32_t SendTamperingClear();

  // m_AlarmSources, whose WQZ alarm flag and tampering level the setters write while the
  // alarm stream reads them.
  CSimpleLock m_AlarmSourceLock{"CCorvellCommon::m_AlarmSourceLock"};

  // The pulled streams, each with the time of its last data and its own lock; a read holds
  // the lock while it waits for data.
  net::CSocket m_AudioSocket;
  int64_t m_AudioLastData = 0;
  CSimpleLock m_AudioLock{"CCorvellCommon::m_AudioLock"};
  net::CSocket m_AlarmSocket;
  int64_t m_AlarmLastData = 0;
  // The sensor states read at the start of monitoring, handed out by the first status read.
  SLibDIoStatusList m_IoStates;
  // The bits of the sensor numbers that inquiry reported; they stay inputs in the stream.
  uint32_t m_InquiredSensors = 0;
  CSimpleLock m_AlarmLock{"CCorvellCommon::m_AlarmLock"};
  std::atomic<int64_t> m_TamperingSeen{0};  // when the tampering pin was first seen on; 0 none
  net::CSocket m_RawDataSocket;
  int64_t m_RawDataLastData = 0;
  CSimpleLock m_RawDataLock{"CCorvellCommon::m_RawDataLock"};

  // Rebuilds the codec list and narrows it with one filter item; under the codec list lock.
  void RebuildCodecList(int32_t standard, int32_t captureWidth, int32_t captureHeight, const char* item,
                        const std::string& value);
  // The camera-wide keys of a "camera" reply into the current video settings, through the
  // filter; under the configuration lock.
  void ReadCameraWideKeys(const std::string& reply);
  // Channel n's keys of a "camera" reply; under the configuration lock.
  void ReadChannelKeys(const std::string& reply, int32_t n);
};
