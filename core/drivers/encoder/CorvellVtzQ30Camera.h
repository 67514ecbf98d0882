#pragma once
// The VTZ-Q30, a four-input JPEG encoder with its own CGI: one camera object per input
// ("Video Source" 1 to 4). It fetches single pictures or a multipart stream whose parts end in
// "\n\n--myboundary\n", streams by itself when the picture interval is short, and sends no
// setting commands: every setting goes into the next picture request (in one of three URL
// dialects, by "Old Firmware" and the picture size), and a changed setting restarts the
// connection.

#include <cstdint>
#include <string>

#include "core/camera/Camera.h"

class CCorvellVtzQ30Camera : public CCamera {
 public:
  explicit CCorvellVtzQ30Camera(bool quiet);
  ~CCorvellVtzQ30Camera() override;

  // The HTTP channel's missing parts: small receive blocks, replies up to 500000 bytes.
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  // Streams while "Interval" is at most 40 ms (1000 ms with old firmware).
  bool OnStartCommandCheck(os::CEvent* stopEvent) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  // Nothing is sent; a setting of the picture request restarts the connection.
  bool SendPropertyRequest(int32_t index) override;
  void OnDeviceNotUsed() override;
  void OnError(const CCommandBlock& command, int32_t kind) override;
  void OnSend(const CCommandBlock& command) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;
  void SetResolutionByType(int32_t type) override;
  void SetAlternateResolutionByType(int32_t type) override;

  // The path of the next picture request; empty while it reads on in an open stream.
  CStdStr BuildPicturePath();
  // The frame rate asked for in stream mode: 30 for 33 ms, 1000 / interval from 41 to 999 ms,
  // 1 from 1000 ms on, else 25.
  static int32_t StreamFrameRate(int32_t intervalMs);
  // A picture folder usable as one path element: no "/", "?", "#", "&", "%", blanks,
  // control characters or "..".
  static bool IsPathElement(const std::string& text);

 protected:
  TProperty<std::string> m_ImageDirectory;
  // Client thread only.
  CDateTime m_LastRequestTime;
  bool m_StreamOpen = false;
  // The bytes of the reply's picture (before the next part's boundary).
  int32_t m_PictureLength = -1;

 private:
  void RequestPicture();
  void SendGetCommand(const CStdStr& path, const char* description, const CDataArray& info);
  // The folder of the dialect: "Image Directory" when usable, else the default.
  CStdStr Directory(const char* fallback);
  int32_t ResolutionOfType(int32_t type);
  std::string m_RefusedDirectory;
};
