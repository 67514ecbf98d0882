// The capability tables the host reads, and their rebuilds through the resolution filter.

#include <string>

#include "plugins/common/CorvellCommon.h"

namespace {

std::string SizeText(int32_t width, int32_t height) { return std::to_string(width) + "," + std::to_string(height); }

}  // namespace

int32_t CCorvellCommon::GetVideoCodecInfo(SLibDVideoCodecList* list) {
  if (m_DeviceInfo.videoInputCount == 0) return kLibDNotSupported;
  if (list == nullptr) return kLibDOutOfRange;
  // RebuildCodecList rewrites the list under the same lock, so the copy holds either the old list
  // or the finished new one.
  CSimpleLockGuard guard(m_CodecListLock);
  *list = m_VideoCodecList;
  return kLibDDone;
}

int32_t CCorvellCommon::GetAudioInfo(SLibDAudioInfo* info) {
  if (m_DeviceInfo.audioInputCount == 0 && m_DeviceInfo.audioOutputCount == 0) return kLibDNotSupported;
  if (info == nullptr) return kLibDOutOfRange;
  *info = m_AudioInfo;
  // Set in the caller's copy only; m_AudioInfo stays as it is.
  info->keepBitOrder = true;
  return kLibDDone;
}

int32_t CCorvellCommon::GetPanTiltInfo(SLibDPanTiltInfo* info) {
  if (m_DeviceInfo.panTiltCount == 0) return kLibDNotSupported;
  if (info == nullptr) return kLibDOutOfRange;
  *info = m_PanTiltInfo;
  return kLibDDone;
}

int32_t CCorvellCommon::GetIoInfo(SLibDIoInfo* info) {
  if (m_DeviceInfo.ioCount == 0) return kLibDNotSupported;
  if (info == nullptr) return kLibDOutOfRange;
  CSimpleLockGuard guard(m_CodecListLock);  // the builder writes the detection image size
  *info = m_IoInfo;
  return kLibDDone;
}

int32_t CCorvellCommon::HasCodecCapability(uint32_t mask) {
  CSimpleLockGuard guard(m_CodecListLock);
  // One shared bit is enough: mask 6 against support 4 gives 1, while mask 0 gives 0.
  return (static_cast<uint32_t>(m_VideoCodecList.codecSupportMask) & mask) != 0 ? 1 : 0;
}

int32_t CCorvellCommon::SetVideoStandard(int32_t standard) {
  // Without an item name the tables are built but the resolution filter is not run.
  RebuildCodecList(standard, -1, -1, nullptr, std::string());
  return kLibDDone;
}

int32_t CCorvellCommon::SetVideoCaptureSize(int32_t width, int32_t height) {
  // Held through the rebuild, which takes m_CodecListLock inside it. Code that needs both locks
  // must keep this order, configuration first, or two threads can block each other.
  CSimpleLockGuard guard(m_ConfigurationLock);
  RebuildCodecList(m_VideoSettings.videoStandard, width, height, "VideoCapSizeFilter", SizeText(width, height));
  return kLibDDone;
}

int32_t CCorvellCommon::SetStedraFilter(bool on) {
  CSimpleLockGuard guard(m_ConfigurationLock);
  RebuildCodecList(m_VideoSettings.videoStandard, -1, -1, "StedraFilter", on ? "on" : "off");
  return kLibDDone;
}

int32_t CCorvellCommon::SetImageMaxSize(int32_t width, int32_t height, int32_t standard) {
  // The standard comes from the caller, not from m_VideoSettings, so m_ConfigurationLock is not
  // needed here.
  RebuildCodecList(standard, width, height, "ImageMaxSizeFilter", SizeText(width, height));
  return kLibDDone;
}

void CCorvellCommon::RebuildCodecList(int32_t standard, int32_t captureWidth, int32_t captureHeight,
                                      const char* item, const std::string& value) {
  // Held from the build to the end of the filtering, so a reader such as GetVideoCodecInfo cannot
  // copy the list between the two steps.
  CSimpleLockGuard guard(m_CodecListLock);
  BuildCapabilityTables(standard, captureWidth, captureHeight);
  if (item == nullptr) return;
  // The filter is prepared for the model and given its one criterion before it works on the codecs
  // just built; a later rebuild starts again from fresh tables.
  m_ResolutionFilter.Initialize(m_DeviceInfo.modelName);
  m_ResolutionFilter.SetFilterItemCriteria(item, value);
  m_ResolutionFilter.GetFilteredResolutionList(m_VideoCodecList.codecs);
}
