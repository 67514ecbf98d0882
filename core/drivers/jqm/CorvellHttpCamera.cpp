/*
 * Forwards camera operations to an optional pan/tilt head and looks after the HTTP connection that
 * codec classes stream over. Without a head the forwarders do nothing or return a neutral answer,
 * and most also ask whether the model has the capability. The streaming flag ties the connection
 * methods together: SetUpStream prepares the transport by it, IsStreamOpen combines it with the
 * socket's state, and EndStream clears it after closing. Finished frames pass through StoreFrame
 * to the ring buffer.
 */
#include "core/drivers/jqm/CorvellHttpCamera.h"

#include "core/camera/HttpTransport.h"
#include "core/device/RingBuffer.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/drivers/jqm/JqmHttpChannel.h"
#include "core/runtime/StructuredElement.h"

CCorvellHttpCamera::~CCorvellHttpCamera() {
  if (m_Head != nullptr) {
    // The order matters: the child list holds a plain pointer to the head's device, so the device
    // is closed and taken off the list while m_Head still exists. After reset() there would be no
    // head left to ask for it.
    m_Head->GetDevice().Close(true, false);
    RemoveChildDevice(&m_Head->GetDevice());
    m_Head.reset();
  }
}

void CCorvellHttpCamera::AbsoluteBright(int32_t value) {
  // The capability is an argument, so it is evaluated before HasHeadAnd looks at the head, and is
  // asked even when there is none.
  if (HasHeadAnd(CanBright())) m_Head->AbsoluteBright(value);
}

void CCorvellHttpCamera::AbsoluteFocus(int32_t position) {
  if (HasHeadAnd(CanFocus())) m_Head->AbsoluteFocus(position);
}

void CCorvellHttpCamera::AbsolutePanTilt(int32_t pan, int32_t tilt) {
  if (HasHeadAnd(CanPanTilt())) m_Head->AbsolutePanTilt(pan, tilt);
}

void CCorvellHttpCamera::AbsolutePanTiltZoom(int32_t pan, int32_t tilt, int32_t zoom, int32_t speed) {
  if (HasHeadAnd(CanPanTilt() || CanZoom())) m_Head->AbsolutePanTiltZoom(pan, tilt, zoom, speed);
}

void CCorvellHttpCamera::AbsolutePanTiltZoomInTime(int32_t pan, int32_t tilt, int32_t zoom, int32_t spanMs) {
  if (HasHeadAnd(CanPanTilt() || CanZoom())) m_Head->AbsolutePanTiltZoomInTime(pan, tilt, zoom, spanMs);
}

void CCorvellHttpCamera::AbsoluteZoom(int32_t position) {
  if (HasHeadAnd(CanZoom())) m_Head->AbsoluteZoom(position);
}

void CCorvellHttpCamera::AreaZoom(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t angle) {
  // Both capabilities are required here, while the combined absolute moves above go to the head
  // when either one is present.
  if (HasHeadAnd(CanPanTilt() && CanZoom())) m_Head->AreaZoom(left, top, right, bottom, angle);
}

void CCorvellHttpCamera::CheckPresetIndex(int32_t index) {
  if (HasHeadAnd(CanPreset())) m_Head->CheckPresetIndex(index);
}

void CCorvellHttpCamera::ClearPreset(int32_t index) {
  if (HasHeadAnd(CanPreset())) m_Head->ClearPreset(index);
}

void CCorvellHttpCamera::CloseConnection() {
  if (CTcpIpPort* port = GetTcpIpPort(); port != nullptr && port->IsSocketOpen()) port->ShutdownAndCloseSocket(true);
}

void CCorvellHttpCamera::ContinuousZoom(int32_t speed) {
  if (HasHeadAnd(CanZoom())) m_Head->ContinuousZoom(speed);
}

void CCorvellHttpCamera::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  // The address of a part's pointer is handed over only where the device owns that part, so the
  // call has no slot through which to replace one that belongs to someone else.
  MakeHttpTransport(GetName(), IsQuiet(), m_OwnsPort ? &m_Port : nullptr, m_OwnsPacketiser ? &m_Packetiser : nullptr,
                    m_OwnsFlowController ? &m_FlowController : nullptr);
  UnregisterLogCallers(true, true);
}

void CCorvellHttpCamera::DirectPanTilt(int32_t pan, int32_t tilt, int32_t zoom, int32_t angle) {
  if (HasHeadAnd(CanPanTilt())) m_Head->DirectPanTilt(pan, tilt, zoom, angle);
}

void CCorvellHttpCamera::EndStream() {
  // A connection that carries no stream is left open; CloseConnection is the call that closes it
  // regardless.
  if (m_Streaming.load()) CloseConnection();
  m_Streaming.store(false);
}

int32_t CCorvellHttpCamera::GetFlipAngle() { return m_Flip.load() ? 180 : 0; }
bool CCorvellHttpCamera::GetPanTiltViewingAngles(int32_t& pan, int32_t& tilt, int32_t& viewAngle) {
  if (m_Head != nullptr) return m_Head->GetViewingAngles(pan, tilt, viewAngle);
  pan = 0;
  tilt = 0;
  viewAngle = 450000;
  return true;
}

// Null without a head, so callers must test the result.
IProperty* CCorvellHttpCamera::GetPresets() { return m_Head != nullptr ? m_Head->GetPresets() : nullptr; }
CTcpIpPort* CCorvellHttpCamera::GetTcpIpPort() const { return jqm_channel::AsTcpIpPort(m_Port); }
void CCorvellHttpCamera::InquireCameraTours() {
  if (HasHeadAnd(CanCameraTour())) m_Head->InquireCameraTours();
}

bool CCorvellHttpCamera::IsStreamOpen() const {
  if (!m_Streaming.load()) return false;
  CTcpIpPort* port = GetTcpIpPort();
  // A port that is not TCP/IP has no socket to ask, and the flag alone decides. With TCP/IP a
  // dropped socket gives false even though the flag is still set.
  return port == nullptr || port->IsSocketOpen();
}

SImageInfo CCorvellHttpCamera::MakeRequestInfo(uint8_t frameType, int32_t width, int32_t height) {
  SImageInfo info;
  info.Time = CDateTime::Now();
  info.FrameType = frameType;
  info.Width = width;
  info.Height = height;
  info.Rotation = m_MountAngle.GetValue();
  info.ImageSetting1 = m_ImageQuality.GetValue();
  info.ImageSetting2 = m_ColorLevel.GetValue();
  return info;
}

void CCorvellHttpCamera::PollPanTiltViewingAngles(bool on) {
  if (m_Head != nullptr) m_Head->PollViewingAngles(on);
}

void CCorvellHttpCamera::RefreshPresets() {
  if (!HasHeadAnd(CanPreset())) return;
  // The mark is set before the notification, so whatever OnPropertySet starts already sees it.
  m_Head->SetRefreshPresets();
  m_Head->GetDevice().OnPropertySet();
}

void CCorvellHttpCamera::RelativeFocus(int32_t amount) {
  if (HasHeadAnd(CanFocus())) m_Head->RelativeFocus(amount);
}

void CCorvellHttpCamera::RelativeZoom(int32_t amount) {
  if (HasHeadAnd(CanZoom())) m_Head->RelativeZoom(amount);
}

void CCorvellHttpCamera::SetPreset(int32_t index, const char* name) {
  if (HasHeadAnd(CanPreset())) m_Head->SetPreset(index, name);
}

void CCorvellHttpCamera::SetPresets(const char* names) {
  if (HasHeadAnd(CanPreset())) m_Head->SetPresets(names);
}

// The argument has no effect here. The streaming flag alone selects the kind of connection, so it
// must have its new value before this call.
void CCorvellHttpCamera::SetUpStream(bool /*withPath*/) {
  SetReceiveBufferSize(jqm_channel::kStreamBufferBytes);
  jqm_channel::SetUpStream(m_Port, m_Packetiser, m_FlowController, m_Streaming.load());
}

int32_t CCorvellHttpCamera::StoreFrame(CDeviceFrame& parts, const CDateTime& time, bool key) {
  if (!ProcessImage(parts)) return -1;
  return m_RingBuffer->Store(parts, time, key);
}


int32_t CCorvellHttpCamera::GetFixedPresets() { return HasHeadAnd(CanPreset()) ? m_Head->GetFixedPresetCount() : 0; }

// True when there are no presets to fetch, so that a caller waiting for them does not wait for
// nothing.
bool CCorvellHttpCamera::ArePresetsFetched() { return HasHeadAnd(CanPreset()) ? m_Head->ArePresetsFetched() : true; }

void CCorvellHttpCamera::ExportInquiryReplies(CStructuredElement& element,
                                              std::initializer_list<const CStdStr*> replies, bool keepRepeats) {
  CStdStr text;
  {
    // The replies are joined under the lock and parsed after its release, which keeps the lock
    // short while elements are built.
    CSimpleLockGuard guard(m_StateLock);
    for (const CStdStr* reply : replies) {
      if (reply->empty()) continue;
      if (!text.empty()) text += "&";
      text += *reply;
    }
  }
  element.Clear();
  size_t start = 0;
  // An empty text makes one pass with an empty item and adds nothing. For "a=1" the first pass
  // ends at 3, start becomes 4 and the loop stops.
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const size_t equals = item.find('=');
    // Items without a key or a value are skipped, such as "=5", "Name=" or "Name". The first
    // equals sign splits, so "a=b=c" gives key "a" with value "b=c".
    if (equals != std::string::npos && equals > 0 && equals + 1 < item.size()) {
      if (keepRepeats) {
        CStructuredElement child(item.substr(0, equals).c_str());
        child.SetText(item.substr(equals + 1).c_str());
        element.AddChild(child);
      } else {
        element.SetChildText(item.substr(0, equals).c_str(), item.substr(equals + 1).c_str());
      }
    }
    start = end + 1;
  }
}
