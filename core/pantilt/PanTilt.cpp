/*
 * Sets up the properties shared by pan/tilt heads and builds their HTTP requests. The constructor
 * registers the captions and gives the properties their starting values. SendHttpRequest then
 * looks up the owning camera through GetCamera, has ComposeRequest prepare the target and header
 * lines, and queues the result if FinishRequest agrees.
 */
#include "core/pantilt/PanTilt.h"

#include "core/camera/Camera.h"
#include "core/device/DeviceCategory.h"
#include "core/device/framing/CommandBlock.h"
#include "core/runtime/TextTable.h"

namespace {

constexpr uint16_t kGroup = 9;

struct SCaption {
  int32_t Id;
  const char* Text;
};

// The ids must match those passed to the properties in the constructor.
constexpr SCaption kCaptions[] = {
    {2500, "Presets"},         {2502, "Auto PanTilt Speed"}, {2018, "Focus Mode"},    {2019, "Bright Mode"},
    {2086, "Bright Exp Mode"}, {2087, "Bright Blc Mode"},    {2088, "DayNight Mode"}, {2089, "Control Number"},
};

}  // namespace

CPanTilt::CPanTilt(bool quiet)
    : CDevice(quiet),
      m_Presets(CStdStr(), kGroup, 27, 2500, "", 0),
      m_AutoPanTiltSpeed(true, kGroup, 25, 2502, "%d", 1),
      m_FocusMode(true, kGroup, 19, 2018, "%d", 1),
      m_BrightMode(true, kGroup, 20, 2019, "%d", 1),
      m_BrightExpMode(0, kGroup, 50, 2086, "", 0),
      m_BrightBlcMode(false, kGroup, 51, 2087, "%d", 1),
      m_DayNightMode(0, kGroup, 52, 2088, "", 0),
      m_ControlNumber(0, kGroup, 53, 2089, "%d", 10) {
  CTextTable& texts = *CTextTable::GetInstance();
  for (const SCaption& caption : kCaptions) texts.AddText(caption.Id, caption.Text);
  m_Presets.InitValue(CStdStr());
  m_AutoPanTiltSpeed.InitValue(true);
  m_FocusMode.InitValue(true);
  m_BrightMode.InitValue(true);
  m_BrightExpMode.InitValue(0);
  m_BrightBlcMode.InitValue(false);
  m_DayNightMode.InitValue(0);
  m_ControlNumber.SetValue(0);
  SetName("Generic Pan & Tilt");
}

CPanTilt::~CPanTilt() = default;

void CPanTilt::SetPresets(const char* text) { m_Presets.SetValue(CStdStr(text)); }

// Null without a parent or when the parent is no camera, so callers must check.
CCamera* CPanTilt::GetCamera() const {
  CDevice* parent = GetParent();
  if (parent == nullptr || parent->GetCategory() != eDeviceCategoryCamera) return nullptr;
  return dynamic_cast<CCamera*>(parent);
}

// With an empty path or no camera the command carries only its description, and still goes to
// FinishRequest.
void CPanTilt::SendHttpRequest(const char* path, const char* commandName) {
  RefreshHttpTarget();
  CCommandBlock command;
  CCamera* camera = GetCamera();
  if (path != nullptr && *path != '\0' && camera != nullptr) {
    CStdStr target(path);
    CStdStr headerLines;
    // Must run before the GET line is built, since headerLines is empty until then.
    ComposeRequest(*camera, target, headerLines);
    command.Address = CDataArray(("GET " + target).c_str());
    command.Command = CDataArray(headerLines.c_str());
  }
  command.SetDescription(commandName);
  if (FinishRequest(command)) QueueCommand(command, false);
}
