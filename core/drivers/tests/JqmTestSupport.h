/*
 * Lets a test drive the driver and read back what it did as lines of text. What the driver would
 * send is taken off its command queue by TakeQueued, and what it asks of a pan/tilt head ends in
 * the lists of CRecordingHead. A CRecordingHeadMakers has to exist when the driver makes its head,
 * and Last then leads to that head. The take methods empty what they return, so a test can call
 * one to clear the ground, act, and call it again to see the effect of that act alone.
 */
#pragma once
// The common camera driver under test, and a pan/tilt head that records what the camera
// asks of it, registered as the maker of a kind for as long as a test holds it.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/camera/CorvellPanTiltHead.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/drivers/jqm/CorvellJqmCamera.h"
#include "core/runtime/ListProperty.h"

// The driver with its state opened to the tests. Like a codec class without frames, its
// idle pass rests once the inquiries are queued.
class CTestJqmCamera : public CCorvellJqmCamera {
 public:
  // CCamera is a virtual base and so is constructed here, not by CCorvellJqmCamera.
  explicit CTestJqmCamera(bool quiet = true, int32_t kind = 0) : CCamera(quiet), CCorvellJqmCamera(quiet, kind) {}
  // Closes before this class is taken apart, while OnIdleCommand can still be reached through a
  // virtual call.
  ~CTestJqmCamera() override { Close(true, false); }

  // False as long as an inquiry is pending, true once none is. The event is not used.
  bool OnIdleCommand(os::CEvent*) override { return !IsInquiryPending(); }

  IProperty* Find(const char* name) { return FindProperty(name, false, false); }
  int32_t IndexOf(const IProperty* property) { return FindPropertyIndex(property); }
  CStdStr Manufacturer() { return m_Manufacturer.GetValue(); }
  CTcpIpPort& Port() { return dynamic_cast<CTcpIpPort&>(*m_Port); }
  TListProperty<int32_t>& Resolution() { return m_Resolution; }
  TProperty<int32_t>& ColorLevel() { return m_ColorLevel; }
  TListProperty<int32_t>& MountAngle() { return m_MountAngle; }
  TListProperty<int32_t>& TvStandard() { return m_TvStandard; }
  TProperty<CStdStr>& UserName() { return m_UserName; }
  TProperty<CStdStr>& Password() { return m_Password; }
  TProperty<bool>& FocusMode() { return m_FocusMode; }
  TProperty<bool>& BrightMode() { return m_BrightMode; }
  TListProperty<int32_t>& BrightExpMode() { return m_BrightExpMode; }
  TProperty<bool>& EflipMode() { return m_EflipMode; }
  TProperty<int32_t>& CameraPlatform() { return m_CameraPlatform; }
  // Reads the whole record first and changes Status alone, so that writing it back keeps the other
  // fields. The mask's bits are carried in a signed field.
  void SetCapabilityMask(uint32_t mask) {
    SShadowTourStatus record;
    GetCapabilities(record);
    record.Status = static_cast<int32_t>(mask);
    SetCapabilities(record);
  }
  void SetType(int32_t type) { m_Type.InitValue(type); }
  void SetCeilingMounted(bool on) { m_CeilingMount.store(on); }
  void SetAuthenticationFailed(bool on) { m_AuthenticationFailed.store(on); }
  // Fills the alarm members directly, without going through whatever normally sets them.
  void SetAlarm(const char* key1, const char* key2, int32_t mark1, int32_t mark2, int32_t codec) {
    m_AlarmSwitchKey1 = key1;
    m_AlarmSwitchKey2 = key2;
    m_AlarmMark1 = mark1;
    m_AlarmMark2 = mark2;
    m_AlarmBufferCodec = codec;
  }
  std::vector<bool> Associations() {
    // The three values are copied under the camera's lock, so they belong to one moment even if
    // another thread is changing them.
    CSimpleLockGuard guard(m_CameraLock);
    return {m_ImageMemoryAssociations[0], m_ImageMemoryAssociations[1], m_ImageMemoryAssociations[2]};
  }
  void SetRefreshSpan(int32_t ms) { m_RefreshCameraInfoMs = ms; }
  void ClearCameraGroup() { m_CameraGroup.clear(); }
  using CCorvellJqmCamera::GetFirmwareVersionNumber;
  using CCorvellJqmCamera::IsAuthenticationFailed;
  using CCorvellJqmCamera::IsCeilingMounted;
  using CCorvellJqmCamera::IsInquiryPending;

  // The queued commands, taken off the queue: description, then address and header lines.
  std::vector<std::string> TakeQueued() {
    // A command becomes "description|address|header lines", for example "Request Frame|GET
    // /x|Host: ...". Popping removes it, so a second call shows new commands only.
    std::vector<std::string> taken;
    CCommandBlock command;
    while (PopCommand(command))
      taken.push_back(command.GetDescription() + "|" + command.Address.ToString() + "|" + command.Command.ToString());
    return taken;
  }
};

// Records each call as a line; the settings and the members keep what they were given.
class CRecordingHead : public ICorvellPanTiltHead {
 public:
  CRecordingHead() : m_Device(true) {}

  // Hands over the lines and leaves an empty list in one step under the lock, so a call noted
  // meanwhile is in this result or the next, not lost.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::exchange(m_Calls, {});
  }

  CDevice& GetDevice() override { return m_Device; }
  // Arguments follow the name in the order of the call: 10, -5, 2 gives "ContinuousPanTiltScaled
  // 10 -5 2".
  void ContinuousPanTiltScaled(int32_t p, int32_t t, int32_t d) override { Note("ContinuousPanTiltScaled", {p, t, d}); }
  void ContinuousPanTilt(int32_t p, int32_t t, int32_t d) override { Note("ContinuousPanTilt", {p, t, d}); }
  void AbsolutePanTilt(int32_t p, int32_t t) override { Note("AbsolutePanTilt", {p, t}); }
  void AbsolutePanTiltZoom(int32_t p, int32_t t, int32_t z, int32_t s) override {
    Note("AbsolutePanTiltZoom", {p, t, z, s});
  }
  void AbsolutePanTiltZoomInTime(int32_t p, int32_t t, int32_t z, int32_t s) override {
    Note("AbsolutePanTiltZoomInTime", {p, t, z, s});
  }
  void DirectPanTilt(int32_t p, int32_t t, int32_t z, int32_t a) override { Note("DirectPanTilt", {p, t, z, a}); }
  void ContinuousZoom(int32_t s) override { Note("ContinuousZoom", {s}); }
  void AbsoluteZoom(int32_t p) override { Note("AbsoluteZoom", {p}); }
  void RelativeZoom(int32_t a) override { Note("RelativeZoom", {a}); }
  void AreaZoom(int32_t l, int32_t t, int32_t r, int32_t b, int32_t a) override { Note("AreaZoom", {l, t, r, b, a}); }
  void ContinuousFocus(int32_t s, int32_t f) override { Note("ContinuousFocus", {s, f}); }
  void AbsoluteFocus(int32_t p) override { Note("AbsoluteFocus", {p}); }
  void RelativeFocus(int32_t a) override { Note("RelativeFocus", {a}); }
  void ContinuousBright(int32_t s, int32_t f) override { Note("ContinuousBright", {s, f}); }
  void AbsoluteBright(int32_t v) override { Note("AbsoluteBright", {v}); }
  // The text comes before the number: preset 3 named Door gives "SetPreset Door 3". The name must
  // not be null, as it is appended to a string.
  void SetPreset(int32_t i, const char* n) override { Note(std::string("SetPreset ") + n, {i}); }
  void ClearPreset(int32_t i) override { Note("ClearPreset", {i}); }
  void SetPresets(const char* n) override { Note(std::string("SetPresets ") + n, {}); }
  void CheckPresetIndex(int32_t i) override { Note("CheckPresetIndex", {i}); }
  void RefreshPresetList() override { Note("RefreshPresetList", {}); }
  // Only the fact of the call is noted; the tour itself is not.
  void SetCameraTours(SCameraTourInfo) override { Note("SetCameraTours", {}); }
  void InquireCameraTours() override { Note("InquireCameraTours", {}); }
  void PollViewingAngles(bool on) override { Note("PollViewingAngles", {on ? 1 : 0}); }
  // Fills in 1, 2 and 3 but answers false, so a caller that uses the values despite the answer
  // shows itself by these numbers.
  bool GetViewingAngles(int32_t& pan, int32_t& tilt, int32_t& view) override {
    pan = 1;
    tilt = 2;
    view = 3;
    Note("GetViewingAngles", {});
    return false;
  }
  // Positions scaled by 10, negated when flipped, so that the tests see which conversion ran.
  int32_t PanPositionToAngle(int32_t position, bool flipped) override { return (flipped ? -10 : 10) * position; }
  // Twice the pan factor, so a mixed-up axis shows: position 3 gives 60 for tilt and 30 for pan,
  // and -60 and -30 when flipped.
  int32_t TiltPositionToAngle(int32_t position, bool flipped) override { return (flipped ? -20 : 20) * position; }
  // Zoom 2 gives 14 across and 10 down; the different factors reveal swapped results. A negative
  // zoom fails and leaves both outputs as they were.
  bool ZoomPositionToViewAngleByTable(int32_t zoom, int32_t& horizontal, int32_t& vertical) override {
    if (zoom < 0) return false;
    horizontal = 7 * zoom;
    vertical = 5 * zoom;
    return true;
  }
  // The model values, kept apart from the calls.
  void SetPanTiltLimits(const std::vector<int32_t>& values) override { NoteModel("SetPanTiltLimits", values); }
  void SetModelParameters(int32_t f, int32_t s, int32_t s2) override { NoteModel("SetModelParameters", {f, s, s2}); }
  void SetPanTiltType(int32_t variant) override { NoteModel("SetPanTiltType", {variant}); }
  void SetModelTexts(int32_t, int32_t, const char*, const char*) override {}
  void SetZoomTable(const std::vector<int32_t>&, const std::vector<int32_t>&) override {}
  void MakeDefaultPresetNames(int32_t) override {}
  void SetAreaZoomCodec(bool on) override { NoteModel("SetAreaZoomCodec", {on ? 1 : 0}); }
  std::vector<std::string> TakeModel() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::exchange(m_ModelCalls, {});
  }
  void InitChannel(IProperty&) override {}
  void SetFlip(bool flipped) override { Note("SetFlip", {flipped ? 1 : 0}); }
  int32_t GetFixedPresetCount() override { return 6; }
  // Reports the presets as not fetched, whatever was called before.
  bool ArePresetsFetched() override { return false; }
  void SetRefreshPresets() override { Note("SetRefreshPresets", {}); }
  // The setting's name is part of the line: a value of 1 for Speed gives "Set Speed 1", and
  // InitSetting gives "Init Speed 1", so the two ways stay apart.
  void SetSetting(const char* name, int32_t value) override { Note(std::string("Set ") + name, {value}); }
  void InitSetting(const char* name, int32_t value) override { Note(std::string("Init ") + name, {value}); }
  // Points into this head, so it must not be used after the head is gone.
  IProperty* GetPresets() override { return &m_Presets; }

  TListProperty<int32_t> m_Presets{0, 0, "%d", 10};

 private:
  // The line is put together before the lock is taken; the lock covers the list alone.
  void Note(const std::string& name, std::initializer_list<int32_t> values) {
    std::string line = name;
    for (int32_t value : values) line += " " + std::to_string(value);
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Calls.push_back(line);
  }

  void NoteModel(const std::string& name, const std::vector<int32_t>& values) {
    std::string line = name;
    for (int32_t value : values) line += " " + std::to_string(value);
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_ModelCalls.push_back(line);
  }

  CDevice m_Device;
  // Guards both lists, since the driver's threads may call the head while a test takes the lines.
  std::mutex m_Mutex;
  std::vector<std::string> m_Calls;
  std::vector<std::string> m_ModelCalls;
};

// Makes recording heads for every kind while it lives; the last head made stays reachable.
class CRecordingHeadMakers {
 public:
  CRecordingHeadMakers() {
    for (int32_t kind : {1, 2, 3}) RegisterCorvellPanTiltHeadMaker(kind, &Make);
  }
  // Takes the makers away again, so that a later test does not get recording heads it did not ask
  // for.
  ~CRecordingHeadMakers() {
    for (int32_t kind : {1, 2, 3}) RegisterCorvellPanTiltHeadMaker(kind, nullptr);
  }
  // The driver that asked for the head owns it, so this pointer is good only while that owner
  // keeps the head. It is null before the first head is made.
  static CRecordingHead* Last() { return s_Last; }

 private:
  static std::unique_ptr<ICorvellPanTiltHead> Make(bool) {
    auto head = std::make_unique<CRecordingHead>();
    // Noted before the unique pointer is handed on, because ownership leaves this function with
    // the return.
    s_Last = head.get();
    return head;
  }
  static inline CRecordingHead* s_Last = nullptr;
};

// A reply block with the body.
inline CCommandBlock JqmReply(const std::string& body) {
  CCommandBlock reply;
  // Passed as a C string without a length, so the body must be text without zero bytes.
  reply.Data = CDataArray(body.c_str());
  return reply;
}

// A command with nothing but a description, for callbacks that go by it. Address, data and Info
// stay as a new block has them, which also serves the tests of a missing Info.
inline CCommandBlock Named(const char* description) {
  CCommandBlock command;
  command.SetDescription(description);
  return command;
}
