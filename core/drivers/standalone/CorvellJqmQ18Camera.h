#pragma once
// The JQM-Q18 (type 15): a wavelet camera that talks either HTTP under "/cgi-bin/" with the
// credentials in the query, or a binary protocol of one command byte, a data block and an
// 8-byte reply header, over one TCP connection ("Binary Mode"). Frames come one per request
// (polling) or, over HTTP with "Stream Mode", as a push stream of wavelet bitmaps. The
// transport is the Fenlo packetiser and flow controller, set up again before each request.
//
// Threads: the per-connection flags belong to the client thread; settings change on any
// thread and are read under the property manager's lock.

#include <atomic>
#include <cstdint>

#include "core/camera/Camera.h"

class CTcpIpPort;

class CCorvellJqmQ18Camera : public CCamera {
 public:
  explicit CCorvellJqmQ18Camera(bool quiet);
  ~CCorvellJqmQ18Camera() override;

  void OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) override;
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  bool OnStartCommandCheck(os::CEvent* stopEvent) override;
  bool SendPropertyRequest(int32_t index) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  void OnSend(const CCommandBlock& command) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;
  // Drops the connection and, with it, the authentication, the initial settings and the stream.
  void OnDeviceNotUsed() override;
  // Binary mode only: queues the 20-byte user and password block (command 0x32).
  void Authenticate() override;
  void SetResolutionByType(int32_t type) override;
  void SetAlternateResolutionByType(int32_t type) override;

  // The index of the resolution list for a generic resolution type code.
  static int32_t ResolutionIndexFromType(int32_t type);
  // "Image Quality" / 10, within 0-9.
  static int32_t QualityLevel(int32_t imageQuality);

 protected:
  // The frame path of the HTTP dialect with the settings now.
  CStdStr MakeFramePath();
  CStdStr MakeQualityPath();
  bool IsStreamOpen() const { return m_StreamOpen.load(); }

 private:
  void SetUpStream(bool frameRequest);
  void SendGetCommand(const char* path, const char* name, const CDataArray& info);
  void SendBinaryCommand(uint8_t commandByte, const CDataArray& data, const char* name, const CDataArray& info);
  void RequestFrame();
  // Sets "Video Source" (binary mode) and "Image Quality" to their own values, so that the
  // new connection gets them again.
  void RequestInitialSettings();
  CTcpIpPort* GetTcpIpPort() const;

  CDateTime m_LastFrameRequest;  // client thread; 0 = never
  std::atomic<bool> m_Authenticated{false};
  std::atomic<bool> m_InitialSettingsSent{false};
  std::atomic<bool> m_StreamOpen{false};
};
