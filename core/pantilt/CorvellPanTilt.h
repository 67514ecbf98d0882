#pragma once
// The common part of the heads of the maker's HTTP-CGI cameras: the one command sender, the
// preset-name cache with its two-step recall, the periodic position inquiry, the model
// values the camera constructors pass in, the direction codes, the replies with preset
// names and camera tours, and the error handling. The dialects turn each operation into
// their own requests and answer their own position replies.
//
// Threads: the head's device thread runs the hooks (idle pass, inquiries, replies, errors,
// thread start). The camera's callers only queue commands or touch the members under the
// head lock (a leaf: nothing else is taken while it is held); the preset items change under
// the "Presets" property's own lock.
//
// Units: angles in 1/10000 degree; the wide view angles of the limits in 1/100 degree.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/camera/CorvellPanTiltHead.h"
#include "core/pantilt/PanTilt.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/SimpleLock.h"

class CCamera;
class CTcpIpPort;

class CCorvellPanTilt : public CPanTilt, public ICorvellPanTiltHead {
 public:
  // A zoom-table row: magnification x 100 and lens position.
  struct SZoomRow {
    int32_t Ratio;
    int32_t Position;
  };

  // The order of SetPanTiltLimits' values.
  enum ELimit : int32_t {
    ePanPositionSpan,
    ePanPositionCentre,
    ePanAngleSpan,
    eTiltPositionSpan,
    eTiltPositionCentre,
    eTiltPositionOffset,
    eTiltAngleSpan,
    eZoomPositionMax,
    ePanTiltSpeedMax,
    eZoomSpeedMax,
    eMoveSpeed,
    eFocusSpeedMax,
    eFocusPositionMax,
    eWideHorizontalAngle,
    eWideVerticalAngle,
    eLimitCount
  };

  explicit CCorvellPanTilt(bool quiet);
  ~CCorvellPanTilt() override;

  CDevice& GetDevice() override { return *this; }

  // The dialects' operations (the seam's, plus these).
  virtual void InquirePosition() = 0;
  virtual void InquireBrightPosition() = 0;
  void AbsolutePanTiltZoom(int32_t pan, int32_t tilt, int32_t viewAngle, int32_t speed) override {}
  virtual bool StartShadowTour(int32_t number) { return false; }
  virtual bool StopShadowTour() { return false; }
  virtual bool StartRecordShadowTour(int32_t number) { return false; }
  virtual bool StopRecordShadowTour() { return false; }
  virtual bool StartPreviewShadowTour(int32_t number) { return false; }
  virtual bool StopPreviewShadowTour() { return false; }

  // Queues one GET of the path to the owning camera, described by the command name, after
  // taking over the camera's connection settings.
  void SendCommand(const char* path, const char* commandName);

  // Presets.
  void RefreshPresetList() override;
  // Recalls the preset of the index; a blank cache refreshes first and the refreshed reply
  // (or the next call) recalls.
  void CheckPresetIndex(int32_t index) override;
  void MakeDefaultPresetNames(int32_t count) override;
  void SetPresets(const char* names) override { CPanTilt::SetPresets(names); }
  IProperty* GetPresets() override { return &m_Presets; }
  int32_t GetFixedPresetCount() override { return m_PresetCount.load(); }
  bool ArePresetsFetched() override { return ArePresetsReady(); }
  void SetRefreshPresets() override { m_PresetRefreshPending.store(true); }

  // Position polling.
  void PollViewingAngles(bool on) override;
  bool GetViewingAngles(int32_t& pan, int32_t& tilt, int32_t& viewAngle) override;

  // Model values.
  void SetPanTiltLimits(const std::vector<int32_t>& values) override;
  void SetModelParameters(int32_t model, int32_t shutterSteps, int32_t irisSteps) override;
  void SetModelTexts(int32_t model, int32_t steps, const char* text1, const char* text2) override;
  void SetPanTiltType(int32_t type) override { m_PanTiltType.store(type); }
  void SetAreaZoomCodec(bool on) override {}
  void InitChannel(IProperty& videoSource) override {}
  void SetFlip(bool flipped) override { m_ImageFlipped.store(flipped); }
  void SetSetting(const char* name, int32_t value) override { ChangeSetting(name, value, true); }
  void InitSetting(const char* name, int32_t value) override { ChangeSetting(name, value, false); }
  int32_t GetLimit(ELimit limit);

  // The reported positions of the ASCII dialect; 0 here.
  int32_t PanPositionToAngle(int32_t position, bool flipped) override { return 0; }
  int32_t TiltPositionToAngle(int32_t position, bool flipped) override { return 0; }

  // Zoom and view angles by the built-in model tables (type code and TV standard 0 or 1).
  static bool ZoomPositionToViewAngle(int32_t position, int32_t& horizontal, int32_t& vertical, int32_t tvStandard,
                                      int32_t typeCode);
  static int16_t ViewAngleToZoomPosition(int32_t angle, int32_t tvStandard, int32_t typeCode);
  // The same by the held table of a camera that describes its own zoom.
  bool ZoomPositionToViewAngleByTable(int32_t position, int32_t& horizontal, int32_t& vertical) override;
  int16_t ViewAngleToZoomPositionByTable(int32_t angle);
  void SetZoomTable(const std::vector<int32_t>& optical, const std::vector<int32_t>& digital) override;
  virtual void BuildZoomTable(const std::vector<int32_t>& optical, const std::vector<int32_t>& digital,
                              std::vector<SZoomRow>& table);
  // 15 at the wide end down to 1 at full optical zoom, by the camera's current view angle.
  virtual int32_t GetZoomSpeedFactor();

  // Keypad codes: 0 up-left .. 4 stop .. 8 down-right.
  static int32_t GetPanTiltDirection(int32_t pan, int32_t tilt);
  // 0 stop, 1 negative, 2 positive.
  static int32_t GetZoomFocusDirection(int32_t value);
  // 0 stop, 1 brighter, 2 darker; the sign turns in shutter mode.
  int32_t GetBrightDirection(int32_t value);

  // Reads the camera-tour keys of a reply into the owning camera's tour record.
  void ParseTourParameters(const char* text);

  bool IsAuthorizationFailed() const { return m_AuthorizationFailed.load(); }
  bool IsPresetRefreshPending() const { return m_PresetRefreshPending.load(); }
  bool IsRecallRetryPending() const { return m_RecallRetryPending.load(); }
  bool IsImageFlipped() const { return m_ImageFlipped.load(); }
  int32_t GetPanTiltType() const { return m_PanTiltType.load(); }

 protected:
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  void OnThreadStart() override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  bool SendInquiry(int32_t index) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  void OnError(const CCommandBlock& command, int32_t kind) override;
  void OnParentPortConnected() override;
  bool SendPropertyRequest(int32_t index) override { return false; }
  // A GET to the camera names its host and, with the camera's credentials, authorises by
  // Basic; nothing goes out without a TCP/IP port.
  void ComposeRequest(CCamera& camera, CStdStr& target, CStdStr& headerLines) override;
  bool FinishRequest(CCommandBlock& command) override;

  // An area's centre relative to the image centre and its size, in pixels of the image
  // turned by the mount angle. x and y are 0..10000 of the image, the sizes packed as
  // MakeZuvoSize does; false for arguments out of range.
  struct SAreaPixels {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
  };
  static bool GetAreaPixels(int32_t x, int32_t y, int32_t areaSize, int32_t imageSize, int32_t mountAngle,
                            SAreaPixels& pixels);
  // A point of the image (x, y 0..10000) on the 640 x 480 grid (1..640, 1..480) of the
  // image turned by the mount angle; false for a point outside.
  static bool GetGridPoint(int32_t x, int32_t y, int32_t mountAngle, int32_t& px, int32_t& py);
  // The first preset item named as the value of "Presets" when it is one of the first 16;
  // -1 otherwise.
  int32_t GetRecallItem();
  // "DayNightMode=..." of a "DayNight Mode" value; empty for an unknown one.
  static const char* DayNightText(int32_t mode);
  // Checks the preset index (logging a bad one) and, without fixed presets, updates the
  // cached name; false for a bad index.
  bool UpdatePresetCache(int32_t index, const char* name);
  // Sends a command that stores or clears a named preset; without fixed presets the names
  // are read back after it.
  void SendPresetCommand(const char* path, const char* commandName);

  // The owner's capability, or true without a camera.
  bool OwnerCan(bool (CCamera::*test)());
  // Queues the camera-tour requests of the head's pan/tilt type; a sequence too long for
  // the dialect is cut with a warning.
  void SendCameraTours(const SCameraTourInfo& info);

  // The idle pass at a given time (OnIdleCommand takes now).
  bool PollPosition(CDateTime now);
  // The camera's "Name", or "null" without an owner.
  CStdStr GetCameraName() const;
  // "[SMSG <camera name>] " + the formatted text, at error level.
  void LogHead(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The camera's "TV Standard" and type code; 0 and 0 without an owner.
  void GetCameraModel(int32_t& tvStandard, int32_t& typeCode) const;

  CSimpleLock m_HeadLock{"CCorvellPanTilt::m_HeadLock"};  // PanAngle, TiltAngle, ViewAngle, polling, limits, zoom table
  int32_t m_PanAngle = 0;
  int32_t m_TiltAngle = 0;
  int32_t m_ViewAngle = 450000;
  bool m_PollAngles = false;
  CDateTime m_LastPositionInquiry;
  CDateTime m_PollUntil;
  std::array<int32_t, eLimitCount> m_Limits{};
  std::vector<SZoomRow> m_ZoomTable;
  int32_t m_BrightModel = 0;
  int32_t m_ShutterSteps = 0;
  int32_t m_IrisSteps = 0;
  int32_t m_ExposureCompensationSteps = 10;
  CStdStr m_ExposureText1;
  CStdStr m_ExposureText2;
  int32_t m_BrightPosition = 0;
  int32_t m_BrightStep = 0;

  std::atomic<bool> m_PresetRefreshPending{true};
  std::atomic<bool> m_AuthorizationFailed{false};
  std::atomic<int32_t> m_PresetCount{0};
  std::atomic<bool> m_ImageFlipped{false};
  std::atomic<int32_t> m_PanTiltType{0};
  std::atomic<bool> m_RecallRetryPending{false};
  std::atomic<int32_t> m_RecallIndex{0};

 private:
  void HandlePresetReply(const CStdStr& body);
  CTcpIpPort* GetTcpIpPort() const;
  IProperty* FindSetting(const char* name);
  // Sets (sending the head's command) or initialises one of the camera's settings.
  void ChangeSetting(const char* name, int32_t value, bool send);
};
