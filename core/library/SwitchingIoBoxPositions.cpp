// The library I/O box's detection settings per camera position.

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "core/library/SwitchingIoBox.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/StructuredElement.h"
#include "plugins/base/LibraryDevice.h"

namespace {

constexpr int32_t kPresetPositions = 16;
// Room reserved before the library fills the vector; reserving leaves its size at 0.
constexpr int32_t kListRoom = 256;

// One default window: its switch and two corners, in the order in which they become points[0] and
// points[1] of a library window.
struct SDefaultWindow {
  int32_t On;
  SLibDPoint TopLeft;
  SLibDPoint BottomRight;
};

// Only the first window starts switched on; it spans 634 by 474 (637 - 3 and 477 - 3). The other
// three are off but still carry two corners, because a load accepts a "DetectionArea" only for a
// window that already has them.
constexpr SDefaultWindow kDefaultWindows[4] = {
    {1, {3, 3}, {637, 477}}, {0, {1, 200}, {100, 300}}, {0, {200, 1}, {300, 100}}, {0, {200, 200}, {300, 300}}};

// The threshold and the position number are not set here and keep the record type's initial
// values; SendDetectionRequests fills in the number just before sending. Mode 0 is what
// ModeOfActive gives for an active window.
SLibDDetectionParam DefaultRecord() {
  SLibDDetectionParam record;
  for (size_t w = 0; w < 4; ++w) {
    SLibDDetectionWindow& window = record.windows[w];
    window.points = {kDefaultWindows[w].TopLeft, kDefaultWindows[w].BottomRight};
    window.on = kDefaultWindows[w].On;
    window.mode = 0;
    window.minimumWidth = 16;
    window.minimumHeight = 16;
    window.maximumWidth = 639;
    window.maximumHeight = 479;
  }
  return record;
}

// "Area%dActive": a detection window is active, a mask window is not.
int32_t ModeOfActive(int32_t active) { return active != 0 ? 0 : 1; }

// Raises each coordinate to at least 1 and sets no upper limit: (0, 0, 320, 240) becomes {1, 1},
// {320, 240}. EditDetectionRecord compares these raised corners with the record and also stores
// them, so an area that starts at 0 does not count as changed on each pass.
std::vector<SLibDPoint> CornersOf(const TRectangle<int32_t>& area) {
  return {{std::max(area.left, 1), std::max(area.top, 1)}, {std::max(area.right, 1), std::max(area.bottom, 1)}};
}

// Takes the number at the start of the text, so "12x" reads as 12. Text without one returns false
// and leaves the value untouched.
bool ReadNumber(const CStructuredElement& element, const char* name, int32_t& value) {
  const CStdStr text = element.GetAttribute(name);
  return std::sscanf(text.c_str(), "%d", &value) == 1;
}

// Store: the record as attributes of the element. Load: the attributes in the same order,
// up to the first that is missing or unreadable.
void ExchangePosition(CStructuredElement& element, bool store, SLibDDetectionParam& record) {
  std::array<SLibDDetectionWindow, 4>& windows = record.windows;
  // A record whose first window has no corners is not exchanged at all: a store adds no attributes
  // and a load changes nothing.
  if (windows[0].points.empty()) return;
  char name[32];
  if (store) {
    for (int32_t w = 0; w < 4; ++w) {
      const SLibDDetectionWindow& window = windows[w];
      std::snprintf(name, sizeof name, "Area%dEnable", w + 1);
      element.AddAttribute(name, window.on);
      std::snprintf(name, sizeof name, "Area%dActive", w + 1);
      // The text is the inverse of the mode: mode 0 is written as "1". The load turns it back.
      element.AddAttribute(name, window.mode == 0 ? "1" : "0");
      CStdStr area;
      // A window with fewer than two corners is stored without coordinates; a later load stops at
      // that attribute, since it wants four numbers.
      if (window.points.size() >= 2)
        area.Format("%d,%d,%d,%d", window.points[0].x, window.points[0].y, window.points[1].x, window.points[1].y);
      std::snprintf(name, sizeof name, "DetectionArea%d", w + 1);
      element.AddAttribute(name, area.c_str());
    }
    // The load and EditDetectionRecord write the same limits into all four windows, so the first
    // window's values speak for the record.
    element.AddAttribute("OdThreshold", windows[0].threshold);
    element.AddAttribute("MinObjectWidth", windows[0].minimumWidth);
    element.AddAttribute("MinObjectHeight", windows[0].minimumHeight);
    element.AddAttribute("MaxObjectWidth", windows[0].maximumWidth);
    element.AddAttribute("MaxObjectHeight", windows[0].maximumHeight);
    return;
  }
  // Values go into the record as they are read, so stopping early keeps what was already taken.
  // Without "Area3Enable", for example, windows 1 and 2 are loaded while windows 3 and 4 and all
  // the limits keep their old values.
  for (int32_t w = 0; w < 4; ++w) {
    SLibDDetectionWindow& window = windows[w];
    std::snprintf(name, sizeof name, "Area%dEnable", w + 1);
    if (!ReadNumber(element, name, window.on)) return;
    int32_t active = 0;
    std::snprintf(name, sizeof name, "Area%dActive", w + 1);
    if (!ReadNumber(element, name, active)) return;
    window.mode = active == 1 ? 0 : 1;
    std::snprintf(name, sizeof name, "DetectionArea%d", w + 1);
    const CStdStr text = element.GetAttribute(name);
    // Parsed into locals first, so that text with only three numbers does not leave the window
    // with half-changed corners.
    SLibDPoint first;
    SLibDPoint second;
    if (window.points.size() < 2 ||
        std::sscanf(text.c_str(), "%d,%d,%d,%d", &first.x, &first.y, &second.x, &second.y) != 4)
      return;
    window.points[0] = first;
    window.points[1] = second;
  }
  // Only the first window's limits reach the camera; the others keep copies.
  int32_t SLibDDetectionWindow::*const limits[] = {
      &SLibDDetectionWindow::threshold, &SLibDDetectionWindow::minimumWidth, &SLibDDetectionWindow::minimumHeight,
      &SLibDDetectionWindow::maximumWidth, &SLibDDetectionWindow::maximumHeight};
  // Paired with the member pointers above by index: both arrays must keep the same order and
  // length.
  const char* const names[] = {"OdThreshold", "MinObjectWidth", "MinObjectHeight", "MaxObjectWidth",
                               "MaxObjectHeight"};
  for (size_t limit = 0; limit < std::size(limits); ++limit) {
    int32_t value = 0;
    if (!ReadNumber(element, names[limit], value)) return;
    for (SLibDDetectionWindow& window : windows) window.*limits[limit] = value;
  }
}

}  // namespace

// Maps the property to a list index: 99, the current view, becomes 16, the last of 17 entries, and
// 3 stays 3. Without presets the list's one entry is always chosen. Other values pass unchanged,
// so 20 stays 20 and the caller must check the index against the list size.
int32_t CSwitchingIoBox::SelectedPositionIndex() {
  if (!m_PresetsAvailable) return 0;
  const int32_t position = m_DetectionPosition.GetValue();
  return position == kCurrentPosition ? kPresetPositions : position;
}

void CSwitchingIoBox::ClearPositionList() {
  CSimpleLockGuard guard(m_PositionLock);
  m_Positions.clear();
}

std::vector<SLibraryPositionParameter> CSwitchingIoBox::GetPositionList() {
  CSimpleLockGuard guard(m_PositionLock);
  return m_Positions;
}

// Replaces the whole list with 17 equal entries, or with one when there are no presets. Sent and
// Edited start out the same, so nothing looks edited yet.
void CSwitchingIoBox::BuildDefaultPositionList() {
  if (!SupportsDetection()) return;
  const SLibDDetectionParam record = DefaultRecord();
  CSimpleLockGuard guard(m_PositionLock);
  m_Positions.assign(m_PresetsAvailable ? kPresetPositions + 1 : 1, SLibraryPositionParameter{record, record});
}

void CSwitchingIoBox::ReadDetectionParameters() {
  std::vector<SLibDDetectionParam> list;
  list.reserve(kListRoom);
  int32_t positionMode = 0;
  // A failed read leaves the position list and the received flag as they were; the list is
  // released on this path too.
  if (!IsLibraryDone(m_LibraryDevice->GetDetectionParam(&list, &positionMode))) {
    m_LibraryDevice->ReleaseDetectionParam(&list);
    return;
  }
  // The list goes back to the library on the next line, so the records used from here on must be
  // these copies.
  const std::vector<SLibDDetectionParam> copies = list;
  m_LibraryDevice->ReleaseDetectionParam(&list);
  {
    // Cleared and refilled under one guard, so no other thread can copy a half-filled list.
    CSimpleLockGuard guard(m_PositionLock);
    m_Positions.clear();
    for (const SLibDDetectionParam& record : copies) m_Positions.push_back({record, record});
  }
  // Set only after the list has been replaced, so a reader that sees true finds the new records. A
  // successful read of zero records sets it too.
  m_PositionsReceived.store(true);
}

// Works through the raw data stream, the position mode and then the selected record. The first two
// can pause for 3000 milliseconds and so come before the position lock is taken. A failed start, a
// failed mode change or a position outside the list gives false; a refused SetDetectionParam is
// logged and still gives true.
bool CSwitchingIoBox::SendDetectionRequests() {
  if (m_RawDataObject != nullptr && m_AlarmStreamType.IsRequestPending()) {
    // Confirmed whatever the value is: 0 stops the raw data, 1 starts it, and any other value
    // leads to no library call.
    m_AlarmStreamType.ConfirmRequest();
    const int32_t streamType = m_AlarmStreamType.GetValue();
    if (streamType == 0) {
      m_RawDataObject->StopDetectionRawData();
    } else if (streamType == 1) {
      if (!IsLibraryDone(m_RawDataObject->StartDetectionRawData())) {
        Log("Failed to Start Getting Mod RawData.", eLogError);
        Pause(3000);
        m_RawDataObject->StopDetectionRawData();
        return false;
      }
      QueueNamedCommand("Moving Object Detection RawData");
    }
  }
  if (m_PositionMode.IsRequestPending() && m_PresetsAvailable) {
    m_PositionMode.ConfirmRequest();
    if (m_LibraryDevice != nullptr &&
        !IsLibraryDone(m_LibraryDevice->SetDetectionPositionMode(m_PositionMode.GetValue() != 0 ? 1 : 0))) {
      Log("Failed to Change PresetMode.", eLogError);
      Pause(3000);
      OnDeviceNotUsed();
      return false;
    }
  }
  // Held until the return, across the library call as well: entry refers into the vector, and a
  // ClearPositionList from another thread would leave it dangling.
  CSimpleLockGuard positions(m_PositionLock);
  const int32_t index = SelectedPositionIndex();
  if (index < 0 || index >= static_cast<int32_t>(m_Positions.size())) return false;
  SLibraryPositionParameter& entry = m_Positions[static_cast<size_t>(index)];
  SLibDDetectionParam working = entry.Edited;
  // The library gets the property's own number, not the list index: 99 for the current view,
  // although its entry is at index 16.
  working.number = m_DetectionPosition.GetValue();
  const bool changed = EditDetectionRecord(working, entry.Edited);
  if (changed && m_LibraryDevice != nullptr) {
    bool allowed = true;
    {
      // Position lock first, then pin lock, in the order all users must follow. The first library
      // pin alone decides, and with no such pin sending stays allowed. The block ends before the
      // library call so that the pin lock is not held over it.
      CSimpleLockGuard pins(m_PinLock);
      for (const CIoPin& pin : m_Pins) {
        if (pin.Type != kLibraryPin) continue;
        allowed = pin.Enable;
        break;
      }
    }
    if (allowed && m_VMDType.GetValue() != 1) {
      if (IsLibraryDone(m_LibraryDevice->SetDetectionParam(&working))) {
        entry.Sent = entry.Edited;
      } else {
        // The camera kept its settings: the sent set stays what the camera has.
        Log("SendPropertyRequest: SetDetectionParam is Error.", eLogError);
      }
    } else if (allowed) {
      // With type 1 nothing is sent, yet Sent follows Edited. When the pin is disabled neither
      // happens, and Sent stays behind the edit.
      entry.Sent = entry.Edited;
    }
  }
  // Clears the local copy only; the entry in the list keeps its own windows and corners.
  if (m_LibraryDevice != nullptr) m_LibraryDevice->ClearDetectionParam(&working);
  return true;
}

// Only working is compared; edited is just written. That holds because the caller makes working as
// a copy of edited, so both agree in all the values looked at here.
bool CSwitchingIoBox::EditDetectionRecord(SLibDDetectionParam& working, SLibDDetectionParam& edited) {
  bool any = false;
  // A group counts as changed when a property has a request waiting or differs from the
  // record; then its requests are confirmed and its values written into both records.
  auto group = [&](std::initializer_list<IProperty*> properties, bool differs, auto write) {
    bool pending = false;
    for (IProperty* property : properties) pending = pending || property->IsRequestPending();
    if (!pending && !differs) return;
    for (IProperty* property : properties)
      if (property->IsRequestPending()) property->ConfirmRequest();
    write(working);
    write(edited);
    any = true;
  };

  const int32_t threshold = m_Threshold.GetValue();
  // One differing window is enough to rewrite the threshold in all four. The size limits further
  // down are compared with the first window only.
  group({&m_Threshold},
        std::any_of(working.windows.begin(), working.windows.end(),
                    [&](const SLibDDetectionWindow& window) { return window.threshold != threshold; }),
        [&](SLibDDetectionParam& record) {
          for (SLibDDetectionWindow& window : record.windows) window.threshold = threshold;
        });

  TProperty<int32_t>* const enables[] = {&m_Area1Enable, &m_Area2Enable, &m_Area3Enable, &m_Area4Enable};
  TProperty<int32_t>* const actives[] = {&m_Area1Active, &m_Area2Active, &m_Area3Active, &m_Area4Active};
  TRectangleProperty<int32_t>* const areas[] = {&m_DetectionArea1, &m_DetectionArea2, &m_DetectionArea3,
                                                &m_DetectionArea4};
  for (size_t w = 0; w < 4; ++w) {
    const int32_t on = enables[w]->GetValue();
    group({enables[w]}, working.windows[w].on != on, [&](SLibDDetectionParam& record) { record.windows[w].on = on; });
    const int32_t mode = ModeOfActive(actives[w]->GetValue());
    group({actives[w]}, working.windows[w].mode != mode,
          [&](SLibDDetectionParam& record) { record.windows[w].mode = mode; });
    const std::vector<SLibDPoint> corners = CornersOf(areas[w]->GetValue());
    const std::vector<SLibDPoint>& points = working.windows[w].points;
    // The count is tested first, so the corners are indexed only when there are exactly two.
    const bool differs = points.size() != 2 || points[0].x != corners[0].x || points[0].y != corners[0].y ||
                         points[1].x != corners[1].x || points[1].y != corners[1].y;
    group({areas[w]}, differs, [&](SLibDDetectionParam& record) { record.windows[w].points = corners; });
  }

  const int32_t minimumWidth = m_MinObjectWidth.GetValue();
  const int32_t minimumHeight = m_MinObjectHeight.GetValue();
  // Width and height form one group: a change of either confirms both requests and writes both
  // values.
  group({&m_MinObjectWidth, &m_MinObjectHeight},
        working.windows[0].minimumWidth != minimumWidth || working.windows[0].minimumHeight != minimumHeight,
        [&](SLibDDetectionParam& record) {
          for (SLibDDetectionWindow& window : record.windows) {
            window.minimumWidth = minimumWidth;
            window.minimumHeight = minimumHeight;
          }
        });
  const int32_t maximumWidth = m_MaxObjectWidth.GetValue();
  const int32_t maximumHeight = m_MaxObjectHeight.GetValue();
  group({&m_MaxObjectWidth, &m_MaxObjectHeight},
        working.windows[0].maximumWidth != maximumWidth || working.windows[0].maximumHeight != maximumHeight,
        [&](SLibDDetectionParam& record) {
          for (SLibDDetectionWindow& window : record.windows) {
            window.maximumWidth = maximumWidth;
            window.maximumHeight = maximumHeight;
          }
        });
  return any;
}

bool CSwitchingIoBox::SetAllInitialParameters() {
  if (!SupportsDetection()) return false;
  CSimpleLockGuard guard(m_PositionLock);
  if (m_Positions.empty()) {
    Log("SetAllInitialParameters: PositionParamList is empty.", eLogError);
    return false;
  }
  if (m_LibraryDevice == nullptr) return false;
  // The front entry is "Preset0" when there are presets, otherwise the only entry. The position
  // lock stays held during the library call.
  const SLibDDetectionParam first = m_Positions.front().Sent;
  if (IsLibraryDone(m_LibraryDevice->SetDetectionParam(&first))) return true;
  Log("SetAllInitialParameters: SetDetectionParam is Error.", eLogError);
  return false;
}

void CSwitchingIoBox::SerializePositionList(CStructuredElement& element, bool store, bool sent) {
  if (!SupportsDetection()) return;
  // The last entry is "Current" and the others are numbered from 0: 17 entries give "Preset0" to
  // "Preset15" and "Current", while a single entry is just "Current".
  auto nameOf = [](int32_t index, int32_t count) {
    CStdStr name;
    if (index == count - 1) {
      name = "Current";
    } else {
      name.Format("Preset%d", index);
    }
    return name;
  };
  if (store) {
    CSimpleLockGuard guard(m_PositionLock);
    const int32_t count = static_cast<int32_t>(m_Positions.size());
    for (int32_t index = 0; index < count; ++index) {
      CStructuredElement child(nameOf(index, count).c_str());
      SLibraryPositionParameter& entry = m_Positions[static_cast<size_t>(index)];
      ExchangePosition(child, true, sent ? entry.Sent : entry.Edited);
      element.AddChild(child);
    }
    return;
  }
  bool empty = false;
  {
    CSimpleLockGuard guard(m_PositionLock);
    empty = m_Positions.empty();
  }
  // BuildDefaultPositionList takes the position lock itself, so the check above has let go of it
  // by now. For another device number an empty list stays empty, and the size check below then
  // skips each child.
  if (GetDeviceIdNumber() == 0 && empty) BuildDefaultPositionList();
  // The expected names follow the number of stored children, not the length of the list.
  const int32_t count = element.GetChildCount();
  for (int32_t index = 0; index < count; ++index) {
    CStructuredElement* child = element.GetChild(index);
    if (child == nullptr) {
      Log("SerializePositionList: Error retrieving position element", eLogError);
      continue;
    }
    if (child->GetName() != nameOf(index, count)) {
      Log("SerializePositionList: Incorrect pin element found", eLogError);
      continue;
    }
    // Locked anew for each child, so the list may have changed in between and its size is checked
    // each time.
    CSimpleLockGuard guard(m_PositionLock);
    if (index >= static_cast<int32_t>(m_Positions.size())) continue;
    SLibraryPositionParameter& entry = m_Positions[static_cast<size_t>(index)];
    ExchangePosition(*child, false, sent ? entry.Sent : entry.Edited);
  }
}
