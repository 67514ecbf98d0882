/*
 * Describes one fixed camera model through the shared table helpers. The constructor sets the
 * identity, builds the tables, then adds codec flag bits and the audio, I/O and pan/tilt records.
 * BuildCapabilityTables can run again for another capture size and then replaces the codec list.
 */
#include "plugins/models/CorvellJqmQ21.h"

#include <vector>

#include "plugins/models/ModelTables.h"

CCorvellJqmQ21::CCorvellJqmQ21() {
  models::SetIdentity(m_DeviceInfo, m_VideoOptionInfo, {"JQM-Q21", 1, 0, 1, false});
  CCorvellJqmQ21::BuildCapabilityTables(0, -1, -1);
  m_VideoCodecList.codecSupportMask |= 0x110;
  models::SetFixedCameraRecords(m_AudioInfo, m_IoInfo, m_PanTiltInfo, 1);
}

bool CCorvellJqmQ21::BuildCapabilityTables(int32_t, int32_t captureWidth, int32_t captureHeight) {
  models::SetCodecListScalars(m_VideoCodecList, {2, 2, {true, false, false, false, true}, {328, 200, 140, 245}});
  const auto [width, height] = models::CaptureSize(captureWidth, captureHeight, 1920, 1080);
  m_IoInfo.detectionWidth = width;
  m_IoInfo.detectionHeight = height;
  // One list serves all three codecs here. Only exactly 1920 x 1080 selects the 16:9 sizes;
  // anything else gets the 13 sizes ending at 1920x1440.
  const std::vector<SLibDResolution> sizes =
      width == 1920 && height == 1080
          ? models::SixteenByNineImageSizes()
          : models::ImageSizes({{320, 240}, {384, 288}, {640, 480}, {704, 576}, {720, 480}, {720, 576}, {768, 576},
                                {800, 600}, {1024, 768}, {1280, 960}, {1280, 1024}, {1600, 1200}, {1920, 1440}});
  models::ReplaceCodecs(m_VideoCodecList, models::ThreeStandardCodecs(sizes, sizes), false);
  return true;
}
