// The image settings of the MPEG-4 and H.264 streams.

#include <algorithm>

#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/drivers/jqm/CorvellJqmCamera.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"

namespace {

// The first item of the list, in list order, at or above the value; the value when none is.
int32_t RaiseToListItem(const TListProperty<int32_t>& list, int32_t value) {
  const int32_t count = list.GetItemCount();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t item = list.GetItemValue(i);
    if (item >= value) return item;
  }
  return value;
}

}  // namespace

bool CCorvellJqmCamera::SendStreamSettings(IProperty& property, const SStreamSettingKeys& keys) {
  if (m_AuthenticationFailed.load()) {
    property.RemoveRequest();
    const char* what = &property == &m_Interval        ? "image interval "
                       : &property == &m_Resolution    ? "image size"
                       : &property == &m_ImageQuality  ? "image quality"
                                                        : "color level";
    CStdStr text;
    text.Format("SendPropertyRequest: Will not set %s because of earlier authentication failure", what);
    Log(text.c_str(), eLogError);
    return false;
  }
  CStdStr path;
  bool equalsDefault = false;
  const auto append = [&](const char* key, int32_t value) {
    if (path.empty())
      path.Format("/command/%s?%s=%d", m_CgiName.c_str(), key, value);
    else
      path.AppendFormat("&%s=%d", key, value);
  };
  if (m_Interval.IsRequestPending()) {
    m_Interval.RemoveRequest();
    const int32_t interval = m_Interval.GetValue();
    equalsDefault = equalsDefault || interval == m_DefaultInterval.GetValue();
    const int32_t limit = m_TvStandard.GetValue() == 1 ? 30 : 25;
    append(keys.FrameRate, interval == 0 ? limit : std::clamp(1000 / interval, 1, limit));
  }
  if (m_Resolution.IsRequestPending()) {
    m_Resolution.RemoveRequest();
    const int32_t value = m_Resolution.GetValue();
    equalsDefault = equalsDefault || value == m_DefaultResolution.GetValue();
    append(keys.ImageSize, value);
  }
  if (m_ImageQuality.IsRequestPending()) {
    m_ImageQuality.RemoveRequest();
    const int32_t value = m_ImageQuality.GetValue();
    equalsDefault = equalsDefault || value == m_DefaultImageQuality.GetValue();
    const int32_t rate = keys.Mpeg4 ? std::clamp(RaiseToListItem(m_Mpeg4BitRateList, value * 2048 / 100), 64, 2048)
                                    : std::clamp(32 + value * 1504 / 100, 32, 1536);
    append(keys.BitRate, rate);
  }
  if (m_ColorLevel.IsRequestPending()) {
    m_ColorLevel.RemoveRequest();
    const int32_t value = m_ColorLevel.GetValue();
    equalsDefault = equalsDefault || value == m_DefaultColorLevel.GetValue();
    append("Saturation", std::clamp(value / 15, 0, 6));
  }
  if (path.empty()) return false;
  if (!equalsDefault) path.AppendFormat("&%s", m_TemporarySuffix.c_str());
  EndStream();
  SendGetCommand(path.c_str(), ("Set " + property.GetName()).c_str(), CDataArray());
  m_InquiryPending.store(true);
  return true;
}

void CCorvellJqmCamera::SendWithinStream(const CCommandBlock& command) {
  CCorvellJqmCamera::OnSend(command);
  if (command.GetDescription() != "Request Frame" && m_Streaming.load()) {
    CloseConnection();
    m_Streaming.store(false);
    SetUpStream(true);
  }
  if (!command.Address.IsEmpty()) m_ReceiveRemainder.Release();
}

void CCorvellJqmCamera::SetUpStartCodeStream(bool withPath, std::initializer_list<uint32_t> boundaries,
                                             std::initializer_list<uint32_t> terminators) {
  const bool streaming = m_Streaming.load();
  const auto codes = [streaming](std::initializer_list<uint32_t> list) {
    CMultiArray<CDataArray> arrays;
    if (!streaming) return arrays;
    for (const uint32_t code : list) {
      const uint8_t bytes[4] = {static_cast<uint8_t>(code >> 24), static_cast<uint8_t>(code >> 16),
                                static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
      arrays.Add(CDataArray(bytes, 4));
    }
    return arrays;
  };
  if (auto* flowController = dynamic_cast<CHttpFlowController*>(m_FlowController)) {
    flowController->SetNoLengthFraming(streaming);
    flowController->SetBoundaries(codes(boundaries));
    flowController->SetTerminators(codes(terminators));
  }
  if (auto* packetiser = dynamic_cast<CHttpPacketiser*>(m_Packetiser)) packetiser->SetJoinReplies(streaming && !withPath);
}

int32_t CCorvellJqmCamera::StreamWidthOfType(int32_t type) {
  if (type >= 1 && type <= 6) return 160;
  if (type >= 10 && type <= 15) return 640;
  if (type == 16) return 384;
  return 320;
}
