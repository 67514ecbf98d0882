/*
 * Describes one fixed camera model whose image sizes are a common list plus a tail chosen by
 * capture size. The constructor builds the tables once and then adds codec flag bits and the
 * fixed-camera records; a later BuildCapabilityTables call replaces the codec list.
 */
#include "plugins/models/CorvellJqmQ22.h"

#include <vector>

#include "plugins/models/ModelTables.h"

CCorvellJqmQ22::CCorvellJqmQ22() {
  models::SetIdentity(m_DeviceInfo, m_VideoOptionInfo, {"JQM-Q22", 1, 0, 1, false});
  CCorvellJqmQ22::BuildCapabilityTables(0, -1, -1);
  m_VideoCodecList.codecSupportMask |= 0x090;
  models::SetFixedCameraRecords(m_AudioInfo, m_IoInfo, m_PanTiltInfo, 1);
}

bool CCorvellJqmQ22::BuildCapabilityTables(int32_t, int32_t captureWidth, int32_t captureHeight) {
  models::SetCodecListScalars(m_VideoCodecList, {2, 2, {true, false, false, false, true}, {227, 149, 108, 0}});
  const auto [width, height] = models::CaptureSize(captureWidth, captureHeight, 1280, 720);
  m_IoInfo.detectionWidth = width;
  m_IoInfo.detectionHeight = height;
  std::vector<SLibDResolution> sizes =
      models::ImageSizes({{320, 192}, {320, 240}, {384, 288}, {640, 368}, {640, 480}, {704, 576}, {720, 480},
                          {720, 576}, {768, 576}, {800, 480}, {800, 600}, {1024, 576}});
  // The tail is appended to the 12 common sizes: 1280 x 720 gives 13 sizes in all, any other
  // capture size 17. 1280x720 is in both tails, so it is offered either way.
  const std::vector<SLibDResolution> larger =
      width == 1280 && height == 720
          ? models::ImageSizes({{1280, 720}})
          : models::ImageSizes({{1024, 768}, {1280, 720}, {1280, 800}, {1280, 960}, {1280, 1024}});
  sizes.insert(sizes.end(), larger.begin(), larger.end());
  models::ReplaceCodecs(m_VideoCodecList, models::ThreeStandardCodecs(sizes, sizes), false);
  return true;
}
