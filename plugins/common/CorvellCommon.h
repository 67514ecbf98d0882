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
// (the camera reply cache) is taken alone. No lock is held while a request waits on the
// camera.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/SimpleLock.h"
#include "platform/resolution_filter/ResolutionFilterFacade.h"
#include "plugins/base/LibraryDevice.h"
#include "plugins/net/HttpCameraDevice.h"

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

  // The driver's own operations, which only its code calls.
  // Whether an H.264 slice unit read over HTTP gives its frame a known kind.
  virtual bool AcceptH264Slice(int32_t nalHeader, bool cameraPositionSeen);
  // The key of the JPEG quality in the video channel command.
  virtual std::string GetQualityParamName();
  // The reader behind GetIoStatus and the request behind SetTamperingDetection; the alarm
  // and detection code of the driver supplies them.
  virtual int32_t ReadIoStatus(SLibDIoStatusList* list);
  virtual int32_t SendTamperingSetting(bool on, int32_t level);
  // Replaces the whole video codec list with the model's full list for the standard (0 PAL,
  // 1 NTSC) and capture size (-1 for none). Called under the codec list lock, except once by
  // the model's constructor.
  virtual bool BuildCapabilityTables(int32_t standard, int32_t captureWidth, int32_t captureHeight);

  // One inquiry group: true with the reply text, false when the group is unknown (no
  // request, last error code 0) or the request or its reply failed. A reply is read up to the
  // group's limit; when it is longer, the pair cut by the limit is dropped with the rest, so
  // no value is read cut short. A zero byte ends the text.
  bool InquireGroup(const std::string& group, std::string& reply);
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
  CCorvellCommon() = default;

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
  mutable CSimpleLock m_CodecListLock;

  // Under m_ConfigurationLock.
  SLibDVideoSettings m_VideoSettings;
  SLibDAudioSettings m_AudioSettings;
  SLibDPanTiltSettings m_PanTiltSettings;
  SLibDEdgeStorageSetting m_EdgeStorageSetting;

  // The last full reply of the "camera" group, under m_PictureModeLock. InquireVideoSettings
  // empties it before its request and fills it after; the picture-mode getters fill it when
  // they find it empty.
  std::string m_CameraReply;
  CSimpleLock m_PictureModeLock;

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

 private:
  // Rebuilds the codec list and narrows it with one filter item; under the codec list lock.
  void RebuildCodecList(int32_t standard, int32_t captureWidth, int32_t captureHeight, const char* item,
                        const std::string& value);
  // The camera-wide keys of a "camera" reply into the current video settings, through the
  // filter; under the configuration lock.
  void ReadCameraWideKeys(const std::string& reply);
  // Channel n's keys of a "camera" reply; under the configuration lock.
  void ReadChannelKeys(const std::string& reply, int32_t n);
};
