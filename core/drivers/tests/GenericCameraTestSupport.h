#pragma once
// The self-describing camera with its state opened to the tests, its error lines, and a
// camera manager whose store and list the camera's limitation look-ups reach.

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/camera/ImageInfo.h"
#include "core/device/RingBuffer.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/drivers/generic/CorvellJqmGenericCamera.h"
#include "core/drivers/jqm/JqmSecondaryStream.h"
#include "core/managers/CameraManager.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/GenericLimitationStore.h"
#include "core/runtime/LogListener.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/runtime/StructuredElement.h"

class CTestGenericCamera : public CCorvellJqmGenericCamera {
 public:
  // port > 0: created, its port naming that port of 127.0.0.1.
  // Not quiet: its error lines reach the log listeners.
  explicit CTestGenericCamera(const char* typeName, int32_t port = 0)
      : CCamera(false), CCorvellJqmCamera(false, 2), CCorvellJqmGenericCamera(false, typeName) {
    if (port <= 0) return;
    Create(nullptr, nullptr, nullptr);
    Port().SetServerName("127.0.0.1");
    Port().SetServerPort(port);
  }
  ~CTestGenericCamera() override { Close(true, false); }

  // As if discovery had completed: the common driver inquires and streams only then.
  void SetDiscovered() {
    SetDescriptionRead(true);
    SetBitmapRead(true);
    SetLimitationRead(true);
    SetModelConfirmed(true);
  }

  IProperty* Find(const char* name) { return FindProperty(name, false, false); }
  int32_t ValueOf(const char* name) {
    auto* property = dynamic_cast<TProperty<int32_t>*>(Find(name));
    return property != nullptr ? property->GetValue() : -100;
  }
  CTcpIpPort& Port() { return dynamic_cast<CTcpIpPort&>(*m_Port); }
  void SetFirmware(const char* version) { m_FirmwareVersion.SetValue(CStdStr(version)); }
  TListProperty<int32_t>& VideoCodec() { return m_VideoCodec; }
  TListProperty<int32_t>& DefaultVideoCodec() { return m_DefaultVideoCodec; }
  TListProperty<int32_t>& ScheduleVideoCodec() { return m_ScheduleVideoCodec; }
  TListProperty<int32_t>& AlarmVideoCodec() { return m_AlarmVideoCodec; }
  TListProperty<int32_t>& JpegResolutionList() { return m_JpegResolutionList; }
  TListProperty<int32_t>& ScheduleJpegResolutionList() { return m_ScheduleJpegResolutionList; }
  TListProperty<int32_t>& AlarmJpegResolutionList() { return m_AlarmJpegResolutionList; }
  TProperty<int32_t>& StreamType() { return m_StreamType; }
  int32_t IndexOf(const IProperty* property) { return FindPropertyIndex(property); }
  TListProperty<int32_t>& TvStandard() { return m_TvStandard; }
  TListProperty<int32_t>& Mpeg4BitRates() { return m_Mpeg4BitRateList; }
  void SetAuthenticationFailed(bool on) { m_AuthenticationFailed.store(on); }
  bool SecondaryStopAsked() { return IsSecondaryStopAsked(); }
  // Live JPEG and MPEG-4, schedule JPEG and MPEG-4, alarm JPEG and MPEG-4.
  std::vector<TListProperty<int32_t>*> FrameRateLists() {
    return {&m_JpegFrameRateList,         &m_Mpeg4FrameRateList,      &m_ScheduleJpegFrameRateList,
            &m_ScheduleMpeg4FrameRateList, &m_AlarmJpegFrameRateList, &m_AlarmMpeg4FrameRateList};
  }
  void SetWaitSpan(int32_t ms) { SetArrivalWaitSpan(CTimeInterval(int64_t{ms} * 10000)); }
  // A live frame with a position record whose moving flag is the one given.
  void StorePosition(bool moving, const CDateTime& time) {
    SCameraPosition position;
    position.Moving = moving ? 1 : 0;
    CDeviceFrame parts;
    parts.Add(CTaggedDataArray(eFramePartCameraPosition, position.ToDataArray()));
    m_RingBuffer->Store(parts, time, true);
  }
  TProperty<CStdStr>& UserName() { return m_UserName; }
  TProperty<CStdStr>& Password() { return m_Password; }
  CFrameRingBuffer& Live() { return *m_RingBuffer; }
  CFrameRingBuffer& Secondary() { return SecondaryFrames(); }
  SJqmSecondaryStream& State() { return SecondaryState(); }
  template <class TChange>
  void Describe(TChange change) {
    ChangeParameters(change);
  }
  void CodecModes(std::vector<std::pair<int32_t, int32_t>> modes) { SetCodecModes(std::move(modes)); }

  // The queued commands, taken off the queue: description, then address.
  std::vector<std::string> TakeQueued() {
    std::vector<std::string> taken;
    CCommandBlock command;
    while (PopCommand(command)) taken.push_back(command.GetDescription() + "|" + command.Address.ToString());
    return taken;
  }
};

// The device's error lines while in scope.
class CErrorLines : public CObvCoreLogListener {
 public:
  explicit CErrorLines(CDevice& device) : m_Key(&device) {
    SetLevelMask(eLogError);
    CLogRouter::GetInstance()->AddListener(this);
  }
  ~CErrorLines() override { CLogRouter::GetInstance()->RemoveListener(this); }
  void OnLog(const void* key, const SObvCoreTime&, const char*, const char*, const char* text) override {
    if (key != m_Key) return;
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Lines.emplace_back(text != nullptr ? text : "");
  }
  int32_t Count(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return static_cast<int32_t>(std::count(m_Lines.begin(), m_Lines.end(), text));
  }
  int32_t Total() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return static_cast<int32_t>(m_Lines.size());
  }

 private:
  const void* m_Key;
  std::mutex m_Mutex;
  std::vector<std::string> m_Lines;
};

// A camera manager that makes test cameras for type 60 while it exists.
class CGenericCameraManager {
 public:
  CGenericCameraManager() : m_Former(FindDeviceClass(9, 60)) {
    RegisterDeviceClass(9, 60, [](bool, const char* model) -> CDevice* { return new CTestGenericCamera(model); });
  }
  ~CGenericCameraManager() { RegisterDeviceClass(9, 60, m_Former); }

  bool Store(const char* model, const char* firmware, const std::string& xml) {
    CStructuredElement document;
    if (!document.ImportFromXml(xml.c_str())) return false;
    return Manager.GetLimitationStore().ParseLimitationCategories(model, firmware, document);
  }
  // Listed by the manager, which owns it.
  CTestGenericCamera* AddCamera(const char* model, const char* firmware) {
    const SObvCoreDeviceId key(++m_LastId);
    auto* camera = dynamic_cast<CTestGenericCamera*>(Manager.AddDevice(60, model, "", nullptr, &key));
    if (camera != nullptr) camera->SetFirmware(firmware);
    return camera;
  }

  CCameraManager Manager;

 private:
  FDeviceConstructor m_Former;
  int32_t m_LastId = 0;
};
