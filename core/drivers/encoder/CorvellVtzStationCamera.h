#pragma once
// The maker's video-encoder stations: one camera object per station input, the channel its
// "Video Source" selects ("Input 1" to "Input 4"). Every request names the channel; each
// object owns its own connection, command queue and frame ring buffer, so frames of two
// inputs never meet. The base reads the station's inquiries, sends the image size and
// forwards pan/tilt operations to its head; the JPEG and MPEG-4 classes over it request and
// cut the frames, and the dual-codec class picks one of them by "Video Codec".
//
// Threads: the client thread sends, receives and sets the transport up. Setters, pan/tilt
// forwarders and RefreshCameraInfo come from other threads; the flags both sides read are
// atomics, the kept inquiry replies are under the device's state lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>

#include "core/drivers/jqm/CorvellHttpCamera.h"
#include "core/runtime/CheckedMutex.h"

class CTcpIpPort;

class CCorvellVtzStationMultiCamera : public CCorvellHttpCamera {
 public:
  // Kind 1 a Zuvo head, 2 an ASCII head, 3 the station's head bound to "Video Source";
  // any other kind none.
  CCorvellVtzStationMultiCamera(bool quiet, int32_t panTiltKind);

  // Device overrides.

  // Wakes a RefreshCameraInfo waiting for a reply that will not come now, then closes.
  void Close(bool closeChildren, bool graceful) override;
  void OnThreadStart() override;
  // Closes the connection, makes the image settings pending again, empties the frame
  // buffer and suspends frames until the inquiries ran.
  void OnDeviceNotUsed() override;
  // A 401 marks the credentials as refused; any other failure resets the channel.
  void OnError(const CCommandBlock& command, int32_t kind) override;
  // The image size; head settings go to the head; credentials reset; stream settings close
  // the stream. True when a command was queued.
  bool SendPropertyRequest(int32_t index) override;
  // The index of "Mount Angle" queues the inquiries of every group.
  bool SendInquiry(int32_t index) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  // The kept inquiry replies, one child element per key with a value.
  void XmlExportQueryParameters(CStructuredElement& element) override;
  // After loading, tells the station's own I/O box a new channel or picture size.
  void XmlExchangePropertyAttributes(CStructuredElement& element, bool store) override;

  // Camera overrides.

  // Asks the video-format group and waits for its reply, up to 30 s; false at once without
  // that group, when the device is not running, and as soon as it closes.
  bool RefreshCameraInfo() override;
  void ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t direction) override;
  void ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t direction) override;
  void ContinuousFocus(int32_t speed, int32_t mode) override;
  void ContinuousBright(int32_t speed, int32_t mode) override;
  // The head reads the preset names of the channel again.
  void ReloadPresetList() override;

  // The station's own.

  using CCamera::SetCameraTours;
  virtual void SetCameraTours(SCameraTourInfo info);

  // Queues a GET of the path at the back (an empty path reads on in an open stream); nothing
  // without a TCP/IP port.
  void SendGetCommand(const char* path, const char* description, const CDataArray& info);
  // Turns a "CamPos: " text into the position part (tag 5) of the frame.
  void ParseCamPos(const CStdStr& text, CDeviceFrame& frame);

  // Picture size of a "Default Resolution" value, as the station's I/O box counts it.
  static void PictureSizeOfResolution(int32_t resolution, int32_t& width, int32_t& height);

 protected:
  // Queues a setting command: ends a stream, sends, and suspends frames until the next
  // inquiries.
  bool SendSetting(const CStdStr& path, const IProperty& property);
  // The codec classes' OnSend: the device's, then a stream ends before any other command,
  // and a request that goes out empties the carry-over.
  void SendWithinStream(const CCommandBlock& command);
  // Waits out "Interval" between single pictures; true when the idle call should rest.
  bool WaitForInterval(const CDateTime& now);
  // "TvStandard=1" is PAL (0), "TvStandard=0" NTSC (1).
  void ReadTvStandard(const CStdStr& text);

  // Inquiry groups (empty: not asked) and CGI paths.
  CStdStr m_SystemGroup = "system";
  CStdStr m_VideoInfoGroup;
  CStdStr m_VideoFormatGroup;
  CStdStr m_NetworkGroup = "tcpip";
  CStdStr m_SystemCgi = "/command/system.cgi";
  CStdStr m_ImageCgi;
  CStdStr m_VideoSelectCgi;
  CStdStr m_VideoSetCgi;
  int32_t m_PanTiltKind;
  int32_t m_RefreshCameraInfoMs = 30000;

  std::atomic<bool> m_CeilingMount{true};
  std::atomic<bool> m_SettingsSent{true};
  std::atomic<bool> m_AuthenticationFailed{false};
  std::atomic<uint16_t> m_FirmwareVersion{0};
  // Client thread only.
  CDateTime m_LastRequestTime;

 private:
  // The station's own I/O box: a local I/O box of the camera's name, type 48, on the same
  // server and port; null (and the message) otherwise.
  class IStationChannelLink* FindStationIoBox(const char* what);

  CStdStr m_SystemReply;
  CStdStr m_VideoInfoReply;
  CStdStr m_VideoFormatReply;
  CCheckedMutex m_RefreshMutex{"CCorvellVtzStationMultiCamera::m_RefreshMutex"};
  std::condition_variable_any m_RefreshSignal;
  bool m_RefreshDone = false;
  uint32_t m_Closes = 0;
};

// JPEG pictures of one channel, singly ("/CH%d/oneshotimage.jpg") or as a multipart stream.
class CCorvellVtzStationJpegMultiCamera : public virtual CCorvellVtzStationMultiCamera {
 public:
  // Builds the station base only as the most derived class.
  CCorvellVtzStationJpegMultiCamera(bool quiet, int32_t panTiltKind);
  ~CCorvellVtzStationJpegMultiCamera() override;

  void SetResolutionByType(int32_t type) override;
  void SetAlternateResolutionByType(int32_t type) override;
  void OnSend(const CCommandBlock& command) override;
  bool SendPropertyRequest(int32_t index) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  void SetUpStream(bool withPath) override;
  void FillResolutionList() override;

  // The station's resolution value of a type code.
  static int32_t MapStationResolutionType(int32_t type);
  // The level of an "Image Quality" on a scale of levels: 1..levels.
  static int32_t QualityLevel(int32_t quality, int32_t levels);
  // The frame rate of an interval: 0 for the full rate (at or above the maximum), at least 1.
  static int32_t StationFrameRate(int32_t intervalMs, int32_t tvStandard);

 protected:
  void RequestFrame();
  CStdStr m_QualityKey;

 private:
  bool OnStreamPiece(const CDataArray& data, const SImageInfo& info);
  bool m_RequestHadPath = false;
  CStdStr m_NextCamPos;
};

// The channel's MPEG-4 stream, each frame headed "FrameSize: N".
class CCorvellVtzStationMpeg4MultiCamera : public virtual CCorvellVtzStationMultiCamera {
 public:
  CCorvellVtzStationMpeg4MultiCamera(bool quiet, int32_t panTiltKind);
  ~CCorvellVtzStationMpeg4MultiCamera() override;

  void SetResolutionByType(int32_t type) override;
  void SetAlternateResolutionByType(int32_t type) override;
  void OnSend(const CCommandBlock& command) override;
  bool SendPropertyRequest(int32_t index) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  void SetUpStream(bool withPath) override;

  // The bit rate (kbit/s) sent for an "Image Quality": its share of 2048, raised to the next
  // step of the station's list (64..2048).
  static int32_t StationBitRate(int32_t quality);
  // The largest frame a "FrameSize:" may announce.
  static constexpr int32_t kMaximumFrameSize = 1200000;

 protected:
  void RequestFrame();
};

// Both codecs over one station base; "Video Codec" (0 JPEG, 1 MPEG-4) picks the one that
// serves the channel, and a video-information reply showing the other codec on the channel
// sends "Set Video Codec".
class CCorvellVtzStationJpegAndMpeg4MultiCamera : public CCorvellVtzStationJpegMultiCamera,
                                                  public CCorvellVtzStationMpeg4MultiCamera {
 public:
  CCorvellVtzStationJpegAndMpeg4MultiCamera(bool quiet, int32_t panTiltKind);
  ~CCorvellVtzStationJpegAndMpeg4MultiCamera() override;

  void SetResolutionByType(int32_t type) override;
  void SetAlternateResolutionByType(int32_t type) override;
  void OnSend(const CCommandBlock& command) override;
  bool SendPropertyRequest(int32_t index) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  void SetUpStream(bool withPath) override;
  void FillResolutionList() override;
  void FillFrameRateList() override;
  void FillQualityList() override;
  bool CanDynamicMasking() override { return m_DynamicMasking; }

 protected:
  bool IsMpeg4() { return m_VideoCodec.GetValue() == 1; }
  // Set by nothing: the station masks no moving privacy zones.
  bool m_DynamicMasking = false;
};

// The VTZ-Q32 encoder station (type 48): its channels drive a pan/tilt camera through the
// station, which speaks the "Protocol" of that camera; without one ("Others", 99) the
// channel has no pan/tilt, zoom, focus or brightness control.
class CCorvellVtzQ32Camera : public CCorvellVtzStationJpegAndMpeg4MultiCamera {
 public:
  explicit CCorvellVtzQ32Camera(bool quiet);
  ~CCorvellVtzQ32Camera() override;

  // Sends channel, protocol and codec again on the new connection.
  void Open() override;
  bool SendPropertyRequest(int32_t index) override;
  void ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t direction) override;
  void ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t direction) override;
  bool CanPanTilt() override { return HasProtocol(); }
  bool CanZoom() override { return HasProtocol(); }
  bool CanFocus() override { return HasProtocol(); }
  bool CanBright() override { return HasProtocol(); }
  bool GetMaskWithoutPosition() override { return HasProtocol(); }

 private:
  bool HasProtocol() { return m_Protocol.GetValue() != 99; }
  int32_t HeadDirection(int32_t direction) { return (direction + m_MountAngle.GetValue()) % 360; }
  // The camera's number on the station: the channel, less 5 from 5 on.
  int32_t CameraNumber() {
    const int32_t channel = m_VideoSource.GetValue();
    return channel >= 5 ? channel - 5 : channel;
  }
};
