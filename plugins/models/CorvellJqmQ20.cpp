/*
 * Fills in the capability records of one fixed camera model. The constructor sets the identity,
 * builds the codec tables once, then adds codec flag bits and the records for audio, I/O and
 * pan/tilt. BuildCapabilityTables writes the detection size and replaces the codec list according
 * to the capture size it is given.
 */
#include "plugins/models/CorvellJqmQ20.h"

#include <vector>

#include "plugins/models/ModelTables.h"

CCorvellJqmQ20::CCorvellJqmQ20() {
  models::SetIdentity(m_DeviceInfo, m_VideoOptionInfo, {"JQM-Q20", 1, 0, 1, false});
  CCorvellJqmQ20::BuildCapabilityTables(0, -1, -1);
  m_VideoCodecList.codecSupportMask |= 0x110;
  models::SetFixedCameraRecords(m_AudioInfo, m_IoInfo, m_PanTiltInfo, 0);
  // Follows SetFixedCameraRecords because that call is handed the same pan/tilt record.
  m_PanTiltInfo.dayNightModes = {0, 10};
}

bool CCorvellJqmQ20::BuildCapabilityTables(int32_t, int32_t captureWidth, int32_t captureHeight) {
  models::SetCodecListScalars(m_VideoCodecList, {2, 2, {true, false, false, false, false}, {227, 149, 108, 155}});
  const auto [width, height] = models::CaptureSize(captureWidth, captureHeight, 1920, 1080);
  m_IoInfo.detectionWidth = width;
  m_IoInfo.detectionHeight = height;
  // Both dimensions must match: a width of 1920 with any other height takes the longer list below.
  if (width == 1920 && height == 1080) {
    const std::vector<SLibDResolution> sizes = models::SixteenByNineImageSizes();
    models::ReplaceCodecs(m_VideoCodecList, models::ThreeStandardCodecs(sizes, sizes), true);
    return true;
  }
  std::vector<SLibDResolution> sizes =
      models::ImageSizes({{176, 144}, {320, 240}, {352, 288}, {384, 288}, {640, 480}, {704, 576}, {720, 480},
                          {720, 576}, {768, 576}, {800, 600}, {1024, 768}, {1280, 960}, {1280, 1024}, {1600, 1200}});
  std::vector<SLibDResolution> jpegSizes = sizes;
  // ImageSizes works on lists, so front() takes out the single record. Only the copy grows, to 15
  // sizes against 14 for the other codecs.
  jpegSizes.push_back(models::ImageSizes({{2048, 1536}}).front());
  models::ReplaceCodecs(m_VideoCodecList, models::ThreeStandardCodecs(jpegSizes, sizes), true);
  return true;
}
