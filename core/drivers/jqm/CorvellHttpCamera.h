#pragma once
// What the maker's HTTP cameras and encoder-station channels share: the HTTP channel to the
// device and its stream flag, the pan/tilt head with the operations forwarded to it, the
// flip, and the store of a finished frame.
//
// CCamera is a virtual base: the most derived class constructs it (CCamera(quiet) in its
// initialiser list), so that codec and metadata classes can share one driver.
//
// Threads: only the client thread sets the transport up; the forwarders come from any thread
// and the head serialises them; the stream and flip flags are atomics.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "core/camera/Camera.h"
#include "core/camera/CorvellPanTiltHead.h"

class CTcpIpPort;

class CCorvellHttpCamera : public virtual CCamera {
 public:
  explicit CCorvellHttpCamera(bool quiet) : CCamera(quiet) {}
  // Closes the head, removes it from the children and deletes it.
  ~CCorvellHttpCamera() override;

  // Makes the missing parts of the HTTP channel: a TCP/IP port ("0.0.0.0", port 80, 15 s
  // receive timeout), an HTTP packetiser and, unless the caller passed one, an HTTP flow
  // controller.
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;

  int32_t GetFlipAngle() override;
  // Forwarded to the head when there is one and the model can.
  void AbsolutePanTilt(int32_t pan, int32_t tilt) override;
  void AbsolutePanTiltZoom(int32_t pan, int32_t tilt, int32_t zoom, int32_t speed) override;
  void AbsolutePanTiltZoomInTime(int32_t pan, int32_t tilt, int32_t zoom, int32_t spanMs) override;
  void DirectPanTilt(int32_t pan, int32_t tilt, int32_t zoom, int32_t angle) override;
  void ContinuousZoom(int32_t speed) override;
  void AbsoluteZoom(int32_t position) override;
  void RelativeZoom(int32_t amount) override;
  void AreaZoom(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t angle) override;
  void AbsoluteFocus(int32_t position) override;
  void RelativeFocus(int32_t amount) override;
  void AbsoluteBright(int32_t value) override;
  void SetPreset(int32_t index, const char* name) override;
  void ClearPreset(int32_t index) override;
  int32_t GetFixedPresets() override;
  void SetPresets(const char* names) override;
  void CheckPresetIndex(int32_t index) override;
  IProperty* GetPresets() override;
  void RefreshPresets() override;
  bool ArePresetsFetched() override;
  void InquireCameraTours() override;
  void PollPanTiltViewingAngles(bool on) override;
  // Without a head: straight ahead with the widest view.
  bool GetPanTiltViewingAngles(int32_t& pan, int32_t& tilt, int32_t& viewAngle) override;

  // Sets the transport up for the next request: a kept connection while a stream is open,
  // else one connection per request. Codec classes add their boundaries.
  virtual void SetUpStream(bool withPath);

 protected:
  ICorvellPanTiltHead* GetHead() const { return m_Head.get(); }
  bool HasHeadAnd(bool capability) const { return m_Head != nullptr && capability; }
  // The port when it is a TCP/IP one.
  CTcpIpPort* GetTcpIpPort() const;
  // Shuts a connected TCP/IP port down and closes it.
  void CloseConnection();
  // Ends an open stream: closes the connection and clears the streaming flag.
  void EndStream();
  // The stream is open: the flag is set and the connection (when TCP/IP) is up.
  bool IsStreamOpen() const;
  // The info record of a frame request: now, the type and size, and the image settings.
  SImageInfo MakeRequestInfo(uint8_t frameType, int32_t width, int32_t height);
  // Stores the frame in the ring buffer when the recorder side takes it; the index or -1.
  int32_t StoreFrame(CDeviceFrame& parts, const CDateTime& time, bool key);
  // The kept inquiry replies ("key=value&..."; the state lock guards them) as one child per
  // key with a value; a repeated key adds a child when keepRepeats, else sets the first.
  void ExportInquiryReplies(CStructuredElement& element, std::initializer_list<const CStdStr*> replies,
                            bool keepRepeats);

  std::unique_ptr<ICorvellPanTiltHead> m_Head;
  std::atomic<bool> m_Flip{false};
  std::atomic<bool> m_Streaming{false};
};
