/*
 * Builds a library-backed camera and keeps its connection and stream state. One main library
 * object serves the camera as a whole, and separate instance objects deliver the video streams,
 * each instance with its own ring buffer. ApplyConnectInfo gives the same connection to all of
 * them. Close, OnDeviceNotUsed and ResetInstanceStream clear the started flags, raise
 * m_RestartStreams and stop the streams. m_InstanceLock guards the instance settings, whose number
 * decides how many instances are addressed.
 */
#include "core/library/SwitchingCamera.h"

#include <algorithm>

#include "core/device/DeviceCategory.h"
#include "core/device/RingBuffer.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/library/SwitchingPanTilt.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/media/ImageCodec.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "platform/os/Event.h"
#include "platform/os/Waitable.h"
#include "plugins/base/LibraryDevice.h"

namespace {

constexpr int32_t kInstanceRingBytes = 10485760;

// Limits a ring by age, entry count and bytes together; the byte limit is 10 MiB. The capacity
// never falls below the ring's own minimum count.
void SetUpInstanceRing(CFrameRingBuffer& ring) {
  ring.SetMaxAge(CTimeInterval(0, 0, 0, 0, 3, 0));
  ring.SetCapacity(std::max(ring.GetMinCount(), CCamera::kFrameBufferEntries));
  ring.SetMaxBytes(kInstanceRingBytes);
}

}  // namespace

CSwitchingCamera::CSwitchingCamera(bool quiet, const char* model) : CCamera(quiet), CSwitchingMetaDataCamera(quiet) {
  const CStdStr modelName(model != nullptr ? model : "");
  m_InstanceLock.Initialize();
  m_VideoLossLock.Initialize();
  m_ShadowTourRecordLock.Initialize();
  m_Type.InitValue(eDeviceTypeLibraryDevice);
  m_TypeName.SetValue(modelName);
  SetName((modelName + " Video").c_str());
  m_Manufacturer.SetValue(CStdStr("Unknown"));
  SetDeviceMode(eDeviceModeCommandOnlyClient);
  InitLibraryProperties();
  m_MainDevice = m_Binding.CreateObject(modelName.c_str());
  // One entry from the start makes InstanceCount 1, which matches the single instance object
  // created below.
  m_InstanceSettings.emplace_back();
  for (int32_t i = 0; i < kInstanceCount; ++i) {
    m_InstanceStarted[static_cast<size_t>(i)].store(false);
    m_InstanceFramePending[static_cast<size_t>(i)].store(true);
  }
  m_InstanceDevices[0] = m_Binding.CreateObject(modelName.c_str());
  for (auto& decoded : m_DecodedFrames) decoded = std::make_unique<SDecodedFrame>();
  // Instance 0's frames are the camera's own: readers of the camera base read them.
  SetUpInstanceRing(*m_RingBuffer);
  for (auto& ring : m_FurtherRingBuffers) {
    ring = std::make_unique<CFrameRingBuffer>();
    SetUpInstanceRing(*ring);
  }
  if (m_MainDevice != nullptr) {
    ReadLibraryCapabilities();
    ReadPanTiltCapabilities();
  }
  // The pan-tilt device is given the main object and does not get one of its own, so it must be
  // gone before that object is released.
  m_PanTiltDevice = new CSwitchingPanTilt(quiet, m_MainDevice, modelName.c_str());
  m_PanTiltDevice->SetParent(this);
  m_PanTiltDevice->SetName((modelName + " Pan & Tilt").c_str());
  AddChildDevice(m_PanTiltDevice);
}

CSwitchingCamera::~CSwitchingCamera() {
  for (auto& decoded : m_DecodedFrames) ResetVideoDecoder(*decoded);
  m_RingBuffer->Clear();
  for (auto& ring : m_FurtherRingBuffers) ring->Clear();
  // Taken off the child list before it is deleted, so that the base destructor does not meet a
  // dangling child. The library objects are released last, after the pan-tilt device that was
  // given the main one.
  RemoveChildDevice(m_PanTiltDevice);
  delete m_PanTiltDevice;
  m_PanTiltDevice = nullptr;
  m_Binding.ReleaseObject(m_MainDevice);
  for (CLibraryDevice*& instance : m_InstanceDevices) m_Binding.ReleaseObject(instance);
}

void CSwitchingCamera::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  if (m_OwnsPort && m_Port == nullptr) m_Port = MakeLibraryDevicePort(GetName(), IsQuiet());
  UnregisterLogCallers(true, true);
}

int32_t CSwitchingCamera::InstanceCount() {
  CSimpleLockGuard guard(m_InstanceLock);
  return static_cast<int32_t>(m_InstanceSettings.size());
}

// Returns a copy, so the caller can walk the settings without holding the lock while another
// thread replaces them.
std::vector<SLibDVideoChannelSetting> CSwitchingCamera::GetInstanceSettings() {
  CSimpleLockGuard guard(m_InstanceLock);
  return m_InstanceSettings;
}

void CSwitchingCamera::SetInstanceSettings(const std::vector<SLibDVideoChannelSetting>& settings) {
  CSimpleLockGuard guard(m_InstanceLock);
  m_InstanceSettings = settings;
}

SLibDPanTiltSettings CSwitchingCamera::GetPanTiltSettings() {
  CSimpleLockGuard guard(m_InstanceLock);
  return m_PanTiltSettings;
}

// The main object must accept the connection first; if it refuses, the instances are not touched.
// A failed system inquiry only leaves the MAC address as it was. One refusing instance makes the
// result false, but the others still get the connection.
bool CSwitchingCamera::ApplyConnectInfo() {
  if (m_MainDevice == nullptr || m_Port == nullptr) return false;
  SLibDConnectInfo info;
  if (!FillLibraryConnectInfo(m_Port, m_UserName.GetValue(), m_Password.GetValue(), info)) return false;
  if (!IsLibraryDone(m_MainDevice->SetConnectInfo(&info))) return false;
  if (m_ReconnectReadsCapabilities) ReadLibraryCapabilities();
  SLibDSystemInfo system;
  if (IsLibraryDone(m_MainDevice->InquireSystemInfo(&system))) {
    if (auto* tcpIp = dynamic_cast<CTcpIpPort*>(m_Port)) {
      tcpIp->SetMacAddress(system.macAddress.c_str());
      tcpIp->SetDirtyDevice(true);
    }
  }
  const int32_t count = InstanceCount();
  bool all = true;
  // Bounded twice, because SetInstanceSettings takes a list of any length while the object array
  // is fixed.
  for (int32_t i = 0; i < count && i < kInstanceCount; ++i) {
    CLibraryDevice* instance = m_InstanceDevices[static_cast<size_t>(i)];
    if (instance != nullptr && !IsLibraryDone(instance->SetConnectInfo(&info))) all = false;
  }
  return all;
}

// Unlike OnDeviceNotUsed, this neither clears the ring buffers nor connects again. The flags are
// set even without a main object.
void CSwitchingCamera::Close(bool closeChildren, bool graceful) {
  for (auto& started : m_InstanceStarted) started.store(false);
  m_InquireVideoSettingsPending.store(true);
  m_RestartStreams.store(true);
  if (m_MainDevice != nullptr) {
    const int32_t count = InstanceCount();
    for (int32_t i = 0; i < count && i < kInstanceCount; ++i)
      if (CLibraryDevice* instance = m_InstanceDevices[static_cast<size_t>(i)]) instance->StopVideoStream();
  }
  CCamera::Close(closeChildren, graceful);
}

void CSwitchingCamera::XmlExchangeProperties(CStructuredElement& element, bool store) {
  CCamera::XmlExchangeProperties(element, store);
  if (!store) ApplyConnectInfo();
}

void CSwitchingCamera::OnError(const CCommandBlock& command, int32_t kind) {
  CCamera::OnError(command, kind);
  OnDeviceNotUsed();
}

bool CSwitchingCamera::SendInquiry(int32_t index) {
  // No inquiry is sent for any property; asking for the mount angle resets the streams and the
  // connection instead.
  if (GetProperty(index) == &m_MountAngle) OnDeviceNotUsed();
  return true;
}

void CSwitchingCamera::OnThreadStart() {
  CCamera::OnThreadStart();
  if (m_VideoSource.IsSupported()) m_VideoSource.SetValue(m_VideoSource.GetValue());
  m_ControlNumber.SetValue(m_ControlNumber.GetValue());
  m_Protocol.SetValue(m_Protocol.GetValue());
  ApplyConnectInfo();
  m_VideoCodec.SetValue(m_VideoCodec.GetValue());
}

// Resets all streams and then connects again. The flags change before the streams stop, and each
// ring is emptied so that readers do not get frames from before the reset.
void CSwitchingCamera::OnDeviceNotUsed() {
  m_Interval.SetValue(m_Interval.GetValue());
  m_Resolution.SetValue(m_Resolution.GetValue());
  m_ImageQuality.SetValue(m_ImageQuality.GetValue());
  for (auto& started : m_InstanceStarted) started.store(false);
  m_InquireVideoSettingsPending.store(true);
  m_RestartStreams.store(true);
  if (m_MainDevice != nullptr) {
    const int32_t count = InstanceCount();
    for (int32_t i = 0; i < count && i < kInstanceCount; ++i) {
      CLibraryDevice* instance = m_InstanceDevices[static_cast<size_t>(i)];
      if (instance == nullptr) continue;
      instance->StopVideoStream();
      InstanceRing(i).Clear();
    }
  }
  ApplyConnectInfo();
}

// Resets one instance and leaves the connection alone. An index out of range changes nothing, but
// a valid one clears its flag and asks for a restart even if it has no object to stop. The result
// is 0 after a reset.
int32_t CSwitchingCamera::ResetInstanceStream(int32_t index) {
  if (index < 0 || index >= kInstanceCount) return index;
  m_InstanceStarted[static_cast<size_t>(index)].store(false);
  m_RestartStreams.store(true);
  CLibraryDevice* instance = m_InstanceDevices[static_cast<size_t>(index)];
  if (m_MainDevice == nullptr || index >= InstanceCount() || instance == nullptr) return index;
  instance->StopVideoStream();
  InstanceRing(index).Clear();
  return 0;
}

// The further rings start at instance 1, so index 1 uses slot 0 and index 2 uses slot 1. Indexes
// below 0 fall to the camera's own ring and those above the range to the last one, so a reference
// is always returned.
CFrameRingBuffer& CSwitchingCamera::InstanceRing(int32_t index) {
  return index <= 0 ? *m_RingBuffer : *m_FurtherRingBuffers[static_cast<size_t>(std::min(index, kInstanceCount - 1) - 1)];
}

int32_t CSwitchingCamera::GetFlipAngle() { return m_Flipped.load() ? 180 : 0; }
void CSwitchingCamera::SetFlipState(bool flipped) { m_Flipped.store(flipped); }
// Overridden with an empty body, so a tour step does nothing on this camera.
void CSwitchingCamera::ProcessTour(const CDateTime& /*now*/) {}

void CSwitchingCamera::Pause(uint32_t milliseconds) {
  if (const std::shared_ptr<os::CEvent> stop = GetThreadStopEvent()) {
    os::WaitForSingleObject(*stop, milliseconds);
  }
}

bool CSwitchingCamera::IsVtzQ71() { return m_TypeName.GetValue() == "VTZ-Q71"; }

// The type given here is the one the constructor stores in m_Type, so the two must change
// together. The factory returns a plain new object that its caller has to delete.
void RegisterLibraryCameraClass() {
  RegisterDeviceClass(eDeviceCategoryCamera, eDeviceTypeLibraryDevice,
                      [](bool quiet, const char* model) -> CDevice* { return new CSwitchingCamera(quiet, model); });
}
