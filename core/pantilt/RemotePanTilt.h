#pragma once
// The head of a camera on a remote recording server. It never talks to the camera: every
// operation is a GET of the server's camera interface ("/camera/ptz", "/camera/tour",
// "/camera/shadowtour") naming the camera by its "Remote ID", with the camera's user name
// and password as query values (each URL-encoded) and the server's Digest authentication.
// The first request after start goes out without Digest; the server's challenge is answered
// once and the request re-sent at the front of the queue. The head caches the server's 64
// preset names and polls the server for the angles while asked to.
//
// Threads: the server camera's callers run the request builders; the head's device thread
// runs the hooks. The Digest state is under its own lock, the angles under the state lock.

#include <atomic>
#include <cstdint>

#include "core/device/HttpAuthorization.h"
#include "core/device/framing/CommandBlock.h"
#include "core/device/ports/RequestBackoff.h"
#include "core/pantilt/PanTilt.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/TimeInterval.h"

class CCamera;

class CRemotePanTilt : public CPanTilt {
 public:
  explicit CRemotePanTilt(bool quiet);
  ~CRemotePanTilt() override;

  // Queues one GET of the path (its query follows "?") to the server, described by the
  // command name.
  void SendRequest(const char* path, const char* commandName);

  void PanTiltAutoSpeed(int32_t pan, int32_t tilt, int32_t mountAngle);
  void PanTiltSpeed(int32_t pan, int32_t tilt, int32_t mountAngle);
  void PanTiltAbsolute(int32_t pan, int32_t tilt);
  void AbsolutePanTiltZoom(int32_t pan, int32_t tilt, int32_t viewAngle, int32_t speed);
  void AbsolutePanTiltZoomInTime(int32_t pan, int32_t tilt, int32_t viewAngle, CTimeInterval span);
  // Sizes packed as width in the low 16 bits, height in the high 16 bits.
  void PanTiltDirect(int32_t x, int32_t y, int32_t imageSize, int32_t mountAngle);
  void ZoomSpeed(int32_t speed);
  void ZoomAbsolute(int32_t position);
  void ZoomRelative(int32_t percentage);
  void AreaZoom(int32_t x, int32_t y, int32_t areaSize, int32_t imageSize, int32_t mountAngle);
  void FocusSpeed(int32_t speed, int32_t enforce);
  void FocusAbsolute(int32_t position);
  void FocusRelative(int32_t percentage);
  void BrightSpeed(int32_t speed, int32_t enforce);
  void BrightAbsolute(int32_t position);
  bool SetTour(int32_t index);
  void RefreshCameraTour();
  virtual bool StartShadowTour(int32_t number);
  virtual bool StopShadowTour();
  virtual bool StartRecordShadowTour(int32_t number);
  virtual bool StopRecordShadowTour();
  virtual bool StartPreviewShadowTour(int32_t number);
  virtual bool StopPreviewShadowTour();

  void SetPreset(int32_t index, const char* name);
  void ClearPreset(int32_t index);
  // Recalls the preset of the index; a blank cache refreshes first and the refreshed reply
  // (or the next call) recalls.
  bool CheckPresetIndex(int32_t index);
  void RefreshPresetList();
  // The camera asks for its tours again: one inquiry pass, no request of its own.
  void RefreshTours();

  void PollViewingAngles(bool on);
  bool GetViewingAngles(int32_t& pan, int32_t& tilt, int32_t& viewAngle);

  bool IsPresetRefreshPending() const { return m_PresetRefreshPending.load(); }
  bool IsRecallRetryPending() const { return m_RecallRetryPending.load(); }
  bool IsDigestUnavailable() const { return m_DigestUnavailable.load(); }

 protected:
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  void OnThreadStart() override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  bool SendInquiry(int32_t index) override;
  bool SendPropertyRequest(int32_t index) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  void OnError(const CCommandBlock& command, int32_t kind) override;
  void OnParentPortConnected() override;
  // The query names the camera by its "Remote ID" and carries its credentials; the block
  // gets the Digest answer of the server's last challenge.
  void ComposeRequest(CCamera& camera, CStdStr& target, CStdStr& headerLines) override;
  bool FinishRequest(CCommandBlock& command) override;

 private:
  // The error line of a failed angle inquiry, naming what the server did.
  void LogAngleFailure(int32_t kind);
  // "[CMSG <camera name>] " + the text, at error level.
  void LogHead(const char* format, ...) __attribute__((format(printf, 2, 3)));
  CStdStr GetServerName() const;
  // Ends the head's connection; the next request opens a new one.
  void CloseConnection();
  bool CheckPresetArgument(int32_t index);
  void StoreAngles(int32_t pan, int32_t tilt, int32_t viewAngle);
  void HandlePresetReply(const CStdStr& body);

  std::atomic<bool> m_PresetRefreshPending{false};
  std::atomic<bool> m_InquiryRoundPending{false};
  CSimpleLock m_AngleLock{"CRemotePanTilt::m_AngleLock"};  // angles, polling
  int32_t m_PanAngle = 0;
  int32_t m_TiltAngle = 0;
  int32_t m_ViewAngle = 450000;
  bool m_PollAngles = false;
  // The angles are the server's answer to the last inquiry (not requested ones, not an
  // answer from before a failure).
  bool m_AnglesFresh = false;
  // Failed angle inquiries in a row hold the next one.
  CRequestBackoff m_AngleBackoff{CRequestBackoff::kPollLongestMs};
  bool m_AngleFailureHeld = false;  // the last inquiry's failure has started its hold
  CDateTime m_LastPositionInquiry;
  CDateTime m_PollUntil;
  CSimpleLock m_DigestLock{"CRemotePanTilt::m_DigestLock"};  // the Digest state
  DigestAuthorizationInfo m_Digest;
  // The request whose challenge was answered last, and the answer sent for it.
  CCommandBlock m_Challenged;
  CCommandBlock m_Answer;
  std::atomic<bool> m_DigestUnavailable{false};
  std::atomic<bool> m_RecallRetryPending{false};
  std::atomic<int32_t> m_RecallIndex{0};
};
