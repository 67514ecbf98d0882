#pragma once
// What a camera of the maker asks of its pan/tilt head: the head is a device of its own
// (a child of the camera) that sends its own commands for the camera. The heads come with
// the pan/tilt subsystem, which registers a maker per kind (1 Zuvo, 2 ASCII, 3 the
// station's) and the per-model table that turns a zoom position into viewing angles. Without
// a maker a camera has no head; without the table a zoom position has no viewing angle.
//
// Angles are in 1/10000 degree. The operations run on the caller's thread; the head queues
// its commands under its own locks. Registration happens once, before cameras are built.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/camera/CameraTourInfo.h"

class CDevice;
class IProperty;

class ICorvellPanTiltHead {
 public:
  virtual ~ICorvellPanTiltHead() = default;

  // The head as a device: the camera attaches it as its child and names it.
  virtual CDevice& GetDevice() = 0;

  // Movements, presets and tours; each sends the head's own command.
  virtual void ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t direction) = 0;
  virtual void ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t direction) = 0;
  virtual void AbsolutePanTilt(int32_t pan, int32_t tilt) = 0;
  virtual void AbsolutePanTiltZoom(int32_t pan, int32_t tilt, int32_t zoom, int32_t speed) = 0;
  virtual void AbsolutePanTiltZoomInTime(int32_t pan, int32_t tilt, int32_t zoom, int32_t spanMs) = 0;
  virtual void DirectPanTilt(int32_t pan, int32_t tilt, int32_t zoom, int32_t angle) = 0;
  virtual void ContinuousZoom(int32_t speed) = 0;
  virtual void AbsoluteZoom(int32_t position) = 0;
  virtual void RelativeZoom(int32_t amount) = 0;
  virtual void AreaZoom(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t angle) = 0;
  virtual void ContinuousFocus(int32_t speed, int32_t flag) = 0;
  virtual void AbsoluteFocus(int32_t position) = 0;
  virtual void RelativeFocus(int32_t amount) = 0;
  virtual void ContinuousBright(int32_t speed, int32_t flag) = 0;
  virtual void AbsoluteBright(int32_t value) = 0;
  virtual void SetPreset(int32_t index, const char* name) = 0;
  virtual void ClearPreset(int32_t index) = 0;
  virtual void SetPresets(const char* names) = 0;
  virtual void CheckPresetIndex(int32_t index) = 0;
  virtual void RefreshPresetList() = 0;
  virtual void SetCameraTours(SCameraTourInfo info) = 0;
  virtual void InquireCameraTours() = 0;
  virtual void PollViewingAngles(bool on) = 0;
  // Where the head looks; true when known.
  virtual bool GetViewingAngles(int32_t& pan, int32_t& tilt, int32_t& viewAngle) = 0;

  // The head's own conversions of reported positions.
  virtual int32_t PanPositionToAngle(int32_t position, bool flipped) = 0;
  virtual int32_t TiltPositionToAngle(int32_t position, bool flipped) = 0;
  // By the head's own zoom table (SetZoomTable); false when it has none for the position.
  virtual bool ZoomPositionToViewAngleByTable(int32_t zoom, int32_t& horizontal, int32_t& vertical) = 0;

  // Model values the camera constructors give.
  // Pan span, second pan value, pan degrees x 10, tilt span, second tilt value, tilt
  // horizontal position, tilt degrees x 10, zoom maximum, velocity maximum, zoom velocity
  // maximum, second velocity maximum, focus velocity maximum, focus range maximum, and the
  // horizontal and vertical angle of view (1/100 degree).
  virtual void SetPanTiltLimits(const std::vector<int32_t>& values) = 0;
  virtual void SetModelParameters(int32_t family, int32_t speedCount, int32_t secondSpeedCount) = 0;
  virtual void SetPanTiltType(int32_t variant) = 0;
  virtual void SetModelTexts(int32_t family, int32_t value, const char* text1, const char* text2) = 0;
  virtual void SetZoomTable(const std::vector<int32_t>& optical, const std::vector<int32_t>& digital) = 0;
  // The fixed-preset count (held to 0..16) with "Preset %d" for missing names.
  virtual void MakeDefaultPresetNames(int32_t count) = 0;
  // ASCII heads: the area-zoom command names the camera's live codec.
  virtual void SetAreaZoomCodec(bool on) = 0;
  // Station heads: the camera's "Video Source" is the channel of their commands.
  virtual void InitChannel(IProperty& videoSource) = 0;

  // Members the camera reads and writes.
  virtual void SetFlip(bool flipped) = 0;
  virtual int32_t GetFixedPresetCount() = 0;
  virtual bool ArePresetsFetched() = 0;
  // Sets the refresh-presets flag; the camera then wakes the head's device.
  virtual void SetRefreshPresets() = 0;
  // The head's settings of the camera's names "Bright Mode", "Bright Exp Mode", "Bright Blc
  // Mode", "DayNight Mode", "Focus Mode" and "Auto PanTilt Speed" (bools as 0 and 1): set,
  // which sends the head's command, or initialised, which sends nothing. Other names are
  // ignored.
  virtual void SetSetting(const char* name, int32_t value) = 0;
  virtual void InitSetting(const char* name, int32_t value) = 0;
  // The head's list property of preset names ("Presets").
  virtual IProperty* GetPresets() = 0;
};

// Kinds of head a camera asks for.
enum ECorvellPanTiltKind : int32_t {
  eCorvellPanTiltNone = 0,
  eCorvellPanTiltZuvo = 1,
  eCorvellPanTiltAscii = 2,
  eCorvellPanTiltVtz = 3,
};

// Makes a head of one kind for a camera (quiet: the camera's property-manager flag).
using FCorvellPanTiltHeadMaker = std::unique_ptr<ICorvellPanTiltHead> (*)(bool quiet);
// The per-model table: (zoom position, out horizontal, out vertical, "TV Standard", type
// code) -> false when the model or position has no angles.
using FCorvellZoomToViewAngle = bool (*)(int32_t zoom, int32_t& horizontal, int32_t& vertical, int32_t tvStandard,
                                         int32_t type);

// Null removes the maker of the kind; kinds other than 1, 2 and 3 are ignored.
void RegisterCorvellPanTiltHeadMaker(int32_t kind, FCorvellPanTiltHeadMaker maker);
// A new head of the kind; null without a maker.
std::unique_ptr<ICorvellPanTiltHead> MakeCorvellPanTiltHead(int32_t kind, bool quiet);
void RegisterCorvellZoomToViewAngle(FCorvellZoomToViewAngle table);
// False without a registered table.
bool ZoomPositionToViewAngle(int32_t zoom, int32_t& horizontal, int32_t& vertical, int32_t tvStandard, int32_t type);

// The camera's Zuvo pan and tilt positions (signed 16-bit) as angles, one body for the
// drivers and the Zuvo head: 64-bit products, division truncating toward zero.
int32_t ZuvoPanPositionToAngle(int32_t position);
int32_t ZuvoTiltPositionToAngle(int32_t position);
