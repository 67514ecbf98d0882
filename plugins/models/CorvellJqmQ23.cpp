/*
 * Describes one fixed camera model with constant tables: BuildCapabilityTables ignores all its
 * arguments, so each call sets the same sizes.
 */
#include "plugins/models/CorvellJqmQ23.h"

#include <vector>

#include "plugins/models/ModelTables.h"

CCorvellJqmQ23::CCorvellJqmQ23() {
  models::SetIdentity(m_DeviceInfo, m_VideoOptionInfo, {"JQM-Q23", 1, 0, 1, false});
  CCorvellJqmQ23::BuildCapabilityTables(0, -1, -1);
  m_VideoCodecList.codecSupportMask |= 0x410;
  models::SetFixedCameraRecords(m_AudioInfo, m_IoInfo, m_PanTiltInfo, 1);
}

bool CCorvellJqmQ23::BuildCapabilityTables(int32_t, int32_t, int32_t) {
  models::SetCodecListScalars(m_VideoCodecList, {2, 2, {true, false, false, false, false}, {227, 149, 108, 0}});
  // The detection image is larger than the largest stream size, 800x600, so detection coordinates
  // must not be taken as stream pixels.
  m_IoInfo.detectionWidth = 1280;
  m_IoInfo.detectionHeight = 1024;
  const std::vector<SLibDResolution> sizes =
      models::ImageSizes({{320, 240}, {352, 288}, {640, 480}, {704, 576}, {720, 480}, {720, 576}, {800, 600}});
  models::ReplaceCodecs(m_VideoCodecList, models::ThreeStandardCodecs(sizes, sizes), false);
  return true;
}
