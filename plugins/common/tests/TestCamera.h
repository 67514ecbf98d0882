/*
 * Stands in for a real model so that tests can drive the common driver code and look into its
 * state. The constructor fills the records and runs BuildCapabilityTables once; rebuilds by the
 * driver go through the same override, which logs its arguments until TakeBuilds collects them.
 * Accessors to data the driver changes on other threads take the matching lock. The others take
 * none and belong in the set-up or in moments when no other thread uses the camera.
 */
#pragma once
// A camera model for the driver's tests, built the way the maker's models are: its
// constructor writes the identity and capability records, its table builder the codec list.
// Its image sizes depend on the capture size and its 720-wide size on the standard, so a
// test sees which arguments a rebuild used; it also keeps every builder call.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "plugins/common/CorvellCommon.h"

struct SBuildCall {
  int32_t Standard;
  int32_t CaptureWidth;
  int32_t CaptureHeight;
  // Comparing member by member lets a test check a whole list of calls at once.
  bool operator==(const SBuildCall&) const = default;
};

class CTestCamera : public CCorvellCommon {
 public:
  static SLibDDeviceInfo DefaultDeviceInfo() {
    SLibDDeviceInfo info;
    info.maker = "Corvell Corporation";
    info.modelName = "TEST-CAM";
    info.version = "1.00";
    info.firstCount = 1;
    info.videoInputCount = 1;
    info.ioCount = 1;
    info.panTiltCount = 1;
    return info;
  }

  explicit CTestCamera(const SLibDDeviceInfo& info = DefaultDeviceInfo()) {
    m_DeviceInfo = info;
    m_VideoOptionInfo.portRange = "80,1024-65535";
    // The first logged call is therefore always 0, -1, -1; a test interested only in later
    // rebuilds has to take it off first. The call reaches this class's builder even when a derived
    // class is being constructed.
    BuildCapabilityTables(0, -1, -1);
    SLibDAudioCodecInfo g711;
    g711.codecName = "G711";
    g711.bitRates = {{"64 Kbps", 64000}};
    g711.frameSizes = {{"1280 bytes", 1280}};
    g711.samplingRates = {{"8 kHz", 8000}};
    m_AudioInfo.codecs = {g711};
    m_AudioInfo.items = {{"low", 0}, {"high", 0}};
    m_PanTiltInfo.protocols = {{"Default", 0}};
    // Valid preset indexes are thus 0 to 19.
    m_PanTiltInfo.presetCount = 20;
  }

  // Takes no lock itself, although TakeBuilds and SetEflip guard the same members with
  // m_CodecListLock, so once other threads use the camera the caller has to hold it.
  bool BuildCapabilityTables(int32_t standard, int32_t captureWidth, int32_t captureHeight) override {
    m_Builds.push_back({standard, captureWidth, captureHeight});
    std::vector<SLibDResolution> sizes;
    // One unknown dimension is enough for the wide sizes: -1 by 960 gives the same list as 1920 by
    // 1080, while 1280 by 960 gives the 4:3 sizes.
    if ((captureWidth == -1 || captureHeight == -1) || (captureWidth == 1920 && captureHeight == 1080)) {
      sizes = {Size(640, 360), Size(1280, 720), Size(1920, 1080)};
    } else {
      sizes = {Size(320, 240), Size(640, 480), Size(1280, 960), Size(1600, 1200)};
    }
    // Only standard 1 gives 720x480; 0 and all other values give 720x576.
    sizes.push_back(standard == 1 ? Size(720, 480) : Size(720, 576));
    // Entry by entry, as a model does: a reader that is not kept out sees a half-built list.
    m_VideoCodecList.codecs.clear();
    m_VideoCodecList.codecNames.clear();
    for (const char* name : {"JPEG", "MPEG4"}) {
      SLibDVideoCodecInfo codec;
      codec.codecName = name;
      codec.imageSizes = sizes;
      codec.frameRates = {{"1fps", 1}, {"15fps", 15}, {"30fps", 30}};
      // JPEG is set by quality level and MPEG4 by bit rate, so each codec leaves the other list
      // empty.
      if (codec.codecName == "JPEG") {
        codec.qualities = {{"Level 1", 1}, {"Level 2", 2}};
      } else {
        codec.bitRates = {{"64kbit/s", 64}, {"512kbit/s", 512}};
      }
      codec.govValues = {{"none", 0}};
      m_VideoCodecList.codecs.push_back(codec);
      m_VideoCodecList.codecNames.push_back(name);
    }
    // Taken from m_Eflip, so what SetEflip chose outlasts a rebuild. The channel counts below are
    // reset to 2 each time, so SetChannelCounts holds only until the next one.
    m_VideoCodecList.eflip = m_Eflip ? 1 : 0;
    m_VideoCodecList.channelCount = 2;
    m_VideoCodecList.secondChannelCount = 2;
    return true;
  }

  std::string GetQualityParamName() override {
    // An empty name means that the driver's own default applies.
    return m_QualityParamName.empty() ? CCorvellCommon::GetQualityParamName() : m_QualityParamName;
  }

  // What the tests look at and set, outside the interface.
  std::vector<SBuildCall> TakeBuilds() {
    CSimpleLockGuard guard(m_CodecListLock);
    // Hands the log over and empties it under one lock, so no call is lost or reported twice.
    return std::exchange(m_Builds, {});
  }
  void SetEflip(bool on) {
    CSimpleLockGuard guard(m_CodecListLock);
    m_Eflip = on;
    m_VideoCodecList.eflip = on ? 1 : 0;
  }
  void SetQualityParamName(const std::string& name) { m_QualityParamName = name; }
  std::string CameraReply() {
    CSimpleLockGuard guard(m_PictureModeLock);
    return m_CameraReply;
  }
  SLibDVideoSettings StoredVideoSettings() {
    CSimpleLockGuard guard(m_ConfigurationLock);
    return m_VideoSettings;
  }
  SLibDAudioSettings StoredAudioSettings() {
    CSimpleLockGuard guard(m_ConfigurationLock);
    return m_AudioSettings;
  }
  void SetStoredAudioSettings(const SLibDAudioSettings& settings) {
    CSimpleLockGuard guard(m_ConfigurationLock);
    m_AudioSettings = settings;
  }
  bool ContinuousPanTiltZoom() const { return m_ContinuousPanTiltZoom; }
  void SetContinuousPanTiltZoom(bool on) { m_ContinuousPanTiltZoom = on; }
  // The reference lets a test change limits in place, such as presetCount or tourCount, and the
  // next command is checked against them.
  SLibDPanTiltInfo& PanTiltInfo() { return m_PanTiltInfo; }
  SLibDIoInfo& IoInfo() { return m_IoInfo; }
  void SetZoomTable(const std::vector<SLibDZoomEntry>& table) { m_ZoomTable = table; }
  void SetLodDetection(bool on) { m_LodDetection = on; }
  void SetTamperingClearCommand(const std::string& command) { m_TamperingClearCommand = command; }
  void SetSecondsClock(std::function<int64_t()> clock) { m_SecondsClock = std::move(clock); }
  void SetChannelCounts(int32_t first, int32_t second) {
    CSimpleLockGuard guard(m_CodecListLock);
    m_VideoCodecList.channelCount = first;
    m_VideoCodecList.secondChannelCount = second;
  }
  // Read while no other thread runs.
  int32_t StoredTamperingLevel() const { return m_AlarmSources.tamperingLevel; }
  int32_t ChannelId() const { return m_ChannelId; }

  static SLibDResolution Size(int32_t width, int32_t height) {
    return {std::to_string(width) + "x" + std::to_string(height), width, height, 0};
  }

 private:
  std::vector<SBuildCall> m_Builds;
  bool m_Eflip = false;
  std::string m_QualityParamName;
};
