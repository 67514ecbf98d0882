/*
 * Describes a four-channel encoder whose tables depend on the video standard and not on the
 * capture size. The constructor builds them for standard 0, then sets the I/O record and the
 * pan/tilt ranges. A later BuildCapabilityTables call with another standard replaces the codec
 * list and the detection height.
 */
#include "plugins/models/CorvellVtzKb71.h"

#include <utility>
#include <vector>

#include "plugins/models/ModelTables.h"

namespace {

constexpr int32_t kNtsc = 1;

}  // namespace

CCorvellVtzKb71::CCorvellVtzKb71() {
  models::SetIdentity(m_DeviceInfo, m_VideoOptionInfo, {"VTZ-KB71", 4, 0, 4, true});
  CCorvellVtzKb71::BuildCapabilityTables(0, -1, -1);
  m_VideoCodecList.codecSupportMask |= 0x010;
  // The encoder offers no audio: its audio lists stay empty.
  models::SetIoInfo(m_IoInfo, {0, 0, {1, 1, 0}, false});
  SLibDPanTiltInfo& panTilt = m_PanTiltInfo;
  // Assigns the whole record, so it has to come before the ranges below or it would wipe them.
  panTilt = models::DefaultPanTiltInfo();
  panTilt.panSpeed = {1, 100, 1};
  panTilt.tiltSpeed = {1, 100, 1};
  panTilt.zoomReferenceA = {0, 4200, 0};
  panTilt.zoomReferenceB = {0, 3210, 0};
  panTilt.panSpan = {0, 4896, 0};
  panTilt.panAngle = {0, 3400, 0};
  panTilt.tiltSpan = {0, 1656, 0};
  panTilt.tiltAngle = {0, 1150, 0};
  panTilt.zoomSpeed = {1, 8, 1};
  panTilt.zoomPosition = {0, 16384, 0};
  // Starts at 16384, exactly where zoomPosition ends.
  panTilt.zoomPositionEnd = {16384, 30464, 0};
  panTilt.focusSpeed = {1, 8, 1};
  panTilt.focusPosition = {4096, 49152, 0};
  m_LodDetection = true;
}

bool CCorvellVtzKb71::BuildCapabilityTables(int32_t standard, int32_t, int32_t) {
  models::SetCodecListScalars(m_VideoCodecList, {2, 2, {false, true, true, false, false}, {153, 103, 73, 0}});
  // Every standard other than 1 is treated as PAL, including the 0 passed by the constructor.
  // Standard 1 gives 720x480 and up to 30 frames per second, the rest 720x576 and up to 25.
  const bool ntsc = standard == kNtsc;
  m_IoInfo.detectionWidth = 720;
  m_IoInfo.detectionHeight = ntsc ? 480 : 576;
  const std::vector<SLibDResolution> sizes =
      models::ImageSizes({{320, 240}, {384, 288}, {640, 480}, {704, 576}, {720, ntsc ? 480 : 576}});
  const std::vector<SLibDNamedValue> rates =
      ntsc ? models::FrameRates({1, 2, 3, 4, 5, 6, 8, 10, 15, 20, 25, 30})
           : models::FrameRates({1, 2, 3, 4, 5, 6, 8, 12, 16, 20, 25});
  std::vector<SLibDVideoCodecInfo> codecs = models::ThreeStandardCodecs(sizes, sizes);
  // Overwrites the frame rates of each codec from ThreeStandardCodecs with those of the standard.
  for (SLibDVideoCodecInfo& codec : codecs) codec.frameRates = rates;
  models::ReplaceCodecs(m_VideoCodecList, std::move(codecs), false);
  return true;
}
