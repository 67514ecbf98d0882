#pragma once
// The camera of a recording server (type 26, "Remote Camera"): it asks the server's HTTP
// interface for the pictures of the camera with its "Remote ID", reads the multipart reply
// as a stream and stores every part as one frame, with the server's time, frame type,
// geometry, position, object boxes, masks, error and recording status. Pan, tilt, zoom,
// focus, presets and tours go to the embedded remote head, as far as the model behind it
// (its "Remote Type") offers them.
//
// Threads: the worker thread runs the hooks; callers of the pan/tilt, capability and
// installation operations only queue commands. The request lock of the Digest state is
// CDigestRetryState's own; the stream's own state is TRemoteStreamDevice's; the installation
// flag is the worker thread's, atomic for readers.

#include <atomic>
#include <cstdint>

#include "core/camera/Camera.h"
#include "core/pantilt/RemotePanTilt.h"
#include "core/remote/RemotePictureParts.h"
#include "core/remote/RemoteStream.h"
#include "core/runtime/DateTime.h"

extern template class TRemoteStreamDevice<CCamera>;

class CRemoteCamera : public TRemoteStreamDevice<CCamera> {
 public:
  explicit CRemoteCamera(bool quiet);
  ~CRemoteCamera() override;

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  // The last reader gone: the camera manager deletes a camera of its remote list.
  int32_t RemoveReader() override;
  int32_t GetRecorderCount(int32_t triggerMask) override;

  // Queues the camera-installation inquiry.
  void FetchCameraInstallation();
  bool IsCameraInstallationFetched() const { return m_InstallationFetched.load(); }
  // The viewing angles of the model behind the camera, by "Remote Type".
  void ApplyRemoteTypeViewAngles();

  void SetResolutionByType(int32_t type) override;
  void SetAlternateResolutionByType(int32_t type) override;
  int32_t GetFlipAngle() override;
  bool GetMaskWithoutPosition() override;
  void ProcessTour(const CDateTime& now) override;
  bool ChangeTour(int32_t index) override;
  int32_t GetShadowTourNum() override;
  int32_t GetFixedPresets() override;
  bool IsModelTypeVariant() override;

  bool CanPanTilt() override;
  bool CanZoom() override;
  bool CanFocus() override;
  bool CanBright() override;
  bool CanDayNight() override;
  bool CanPreset() override;
  bool CanMetaData() override;
  bool CanTour() override;
  bool CanCameraTour() override;
  bool CanDynamicMasking() override;
  bool GetAudioSupport() override;
  bool CanEflip() override;
  bool CanDrelvan() override;
  bool CanClarivex() override;
  bool CanNexor() override;
  bool CanShadowTour() override;
  bool CanRendil() override;
  bool HasCapabilityBit18() override;
  bool CanFunction(uint32_t mask) override;
  int32_t GetPresetNum() override;

  // Forwarded to the head when the capability allows.
  bool StartShadowTour(int32_t number) override;
  bool StopShadowTour() override;
  bool StartRecordShadowTour(int32_t number) override;
  bool StopRecordShadowTour() override;
  bool StartPreviewShadowTour(int32_t number) override;
  bool StopPreviewShadowTour() override;
  void ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t direction) override;
  void ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t direction) override;
  void AbsolutePanTilt(int32_t pan, int32_t tilt) override;
  void AbsolutePanTiltZoom(int32_t pan, int32_t tilt, int32_t zoom, int32_t speed) override;
  void AbsolutePanTiltZoomInTime(int32_t pan, int32_t tilt, int32_t zoom, int32_t spanMs) override;
  void DirectPanTilt(int32_t pan, int32_t tilt, int32_t zoom, int32_t speed) override;
  void ContinuousZoom(int32_t speed) override;
  void AbsoluteZoom(int32_t position) override;
  void RelativeZoom(int32_t amount) override;
  void AreaZoom(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t mode) override;
  void ContinuousFocus(int32_t direction, int32_t speed) override;
  void AbsoluteFocus(int32_t position) override;
  void RelativeFocus(int32_t amount) override;
  void ContinuousBright(int32_t direction, int32_t speed) override;
  void AbsoluteBright(int32_t value) override;
  void SetPreset(int32_t index, const char* name) override;
  void ClearPreset(int32_t index) override;
  void ReloadPresetList() override;
  void SetPresets(const char* name) override;
  void CheckPresetIndex(int32_t index) override;
  IProperty* GetPresets() override;
  void RefreshPresets() override;
  void WakePanTilt() override;
  void GetCameraTourInfo() override;
  void RefreshCameraTour() override;
  bool ArePresetsFetched() override;
  bool IsPanTiltInfoReady() override;
  void PollPanTiltViewingAngles(bool on) override;
  bool GetPanTiltViewingAngles(int32_t& pan, int32_t& tilt, int32_t& viewAngle) override;

  CRemotePanTilt& GetHead() { return m_Head; }

 protected:
  void OnThreadStart() override;
  bool SendPropertyRequest(int32_t index) override;
  CStdStr MakeStreamPath(int32_t timeout, int32_t heartbeat) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;

  TListProperty<int32_t> m_RemoteType;

 private:
  // The answer of the capability of this bit: the server's for types 60 and 61, else the
  // model table's.
  bool HasRemoteCapability(uint32_t bit);
  int32_t GetMountAngle();
  CRemotePanTilt m_Head;
  CRemotePictureStore m_Pictures;
  std::atomic<uint32_t> m_RecordingStatus{0};
  std::atomic<bool> m_InstallationFetched{false};
};
