/*
 * Fills in the fixed description of one camera model when the object is built, sending no
 * requests. The constructor writes device, option, codec, input/output and pan-tilt data into
 * members it does not declare here. JPEG is the only codec, so its entry is completed locally and
 * then copied into the list.
 */
#include "plugins/halvik/Halvik.h"

#include <string>
#include <utility>

CHalvik::CHalvik() {
  m_DeviceInfo.maker = "IQinvision";
  m_DeviceInfo.modelName = "Halvik";
  m_DeviceInfo.version = "V2.8/6";
  m_DeviceInfo.firstCount = 1;
  m_DeviceInfo.videoInputCount = 1;
  m_DeviceInfo.audioInputCount = 0;
  m_DeviceInfo.audioOutputCount = 0;
  m_DeviceInfo.ioCount = 1;
  m_DeviceInfo.panTiltCount = 0;
  m_DeviceInfo.multiInputEncoder = false;

  m_VideoOptionInfo.options = {true, false, false};
  m_VideoOptionInfo.fractionalRates = false;
  m_VideoOptionInfo.portRange = "0-65535";

  SLibDVideoCodecInfo jpeg;
  jpeg.codecName = "JPEG";
  // The first pair is spelled out because it fixes the element type for the bare braces after it.
  for (const auto& [width, height] : {std::pair{256, 192}, {512, 384}, {1024, 768}, {2048, 1536}}) {
    jpeg.imageSizes.push_back({std::to_string(width) + "x" + std::to_string(height), width, height, 0});
  }
  for (const int32_t rate : {1, 2, 3, 4, 5, 8, 10, 12}) jpeg.frameRates.push_back({std::to_string(rate) + "fps", rate});
  // The camera's JPEG quality runs 10 to 92.
  for (int32_t level = 1; level <= 9; ++level) jpeg.qualities.push_back({"Level " + std::to_string(level), level * 10});
  // Level times ten would give 100 here, past the limit of 92.
  jpeg.qualities.push_back({"Level 10", 92});
  for (const int32_t rate : {32, 64, 128, 256, 512, 1024, 2048}) {
    jpeg.bitRates.push_back({std::to_string(rate) + "kbit/s", rate});
  }
  jpeg.govValues = {{"none", 0}};
  m_VideoCodecList.codecs = {jpeg};
  m_VideoCodecList.codecNames = {"JPEG"};
  m_VideoCodecList.eflip = 0;
  m_VideoCodecList.integerList = {0, 180};  // the rotations offered
  // Adds this bit and keeps those already set.
  m_VideoCodecList.codecSupportMask |= 2;

  m_IoInfo.inputCount = 1;
  m_IoInfo.outputCount = 1;

  m_PanTiltInfo.protocols.push_back({"IQinvision", 0});
  SLibDPanTiltModeInfo defaultMode;
  defaultMode.modeName = "Default";
  SLibDPanTiltModeInfo irisPriority;
  irisPriority.modeName = "Iris Priority";
  m_PanTiltInfo.exposureModes = {defaultMode, irisPriority};

  // Matches the last size listed above; change both together.
  m_LargestImage = {"2048x1536", 2048, 1536, 0};
}
