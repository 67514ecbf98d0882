/*
 * Holds the pins of an I/O box in one list, changes them under one lock and sends notifications
 * once that lock is released. A pin is found by its number together with its type or type class,
 * so an input and an output may share a number. State reports and output requests set fields of a
 * pin and mark it changed, while whole pins go through SetPin, which also serves removal and
 * loading. Loading from XML rebuilds the list, applies each pin read through SetPin and then drops
 * the camera lists of pins that are gone.
 */
#include "core/iobox/IoBox.h"

#include <atomic>
#include <cstdlib>
#include <iterator>
#include <set>

#include "core/device/DeviceCategory.h"
#include "core/runtime/NotifyRouter.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextTable.h"

namespace {

// Both hooks are set from outside and may be null: without the lookup no camera or package ids are
// written, without the removal no camera list is dropped. They are atomic because a box may read
// them while another thread sets them.
std::atomic<CIoBox::FPackagePinLookup> g_PackagePinLookup{nullptr};
std::atomic<CIoBox::FPinCameraListRemoval> g_PinCameraListRemoval{nullptr};

void DropPinCameras(const SIoPinRef& pin) {
  if (const CIoBox::FPinCameraListRemoval removal = g_PinCameraListRemoval.load()) removal(pin);
}

// This is 16511, the last number FindFreePinNumber tries.
constexpr int32_t kLastFreePinNumber = 128 * 129 - 1;
constexpr int32_t kFirstDetectionText = 3000;
constexpr int32_t kTamperLevelText = 3037;

// An optionally signed leading decimal number; 0 when there is none.
int32_t LeadingInt(const CStdStr& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }
// Only the exact text "1" is true, so a missing field, "true" or "01" all read as false.
bool ExactOne(const CStdStr& text) { return text == "1"; }
CStdStr IntText(int32_t value) {
  CStdStr text;
  text.Format("%d", value);
  return text;
}

// The two filter types share one range of numbers: a number used by either is taken for both.
bool IsPartnerType(int32_t asked, int32_t found) {
  return (asked == CIoBox::kFilterPinA && found == CIoBox::kFilterPinB) ||
         (asked == CIoBox::kFilterPinB && found == CIoBox::kFilterPinA);
}

// The fields both pin forms carry, by name; read gives each its text (empty when missing).
template <class FRead>
void ReadPinFields(CIoBox::CIoPin& pin, FRead read) {
  // Every field is assigned, so a missing one becomes empty, 0 or false instead of keeping what
  // the pin held before.
  pin.Name = read("Name");
  pin.Type = LeadingInt(read("Type"));
  pin.PinNumber = LeadingInt(read("PinNumber"));
  pin.Enable = ExactOne(read("Enable"));
  pin.Invert = ExactOne(read("Invert"));
  pin.SelfPulseOnly = ExactOne(read("SelfPulseOnly"));
  pin.PulseDuration = LeadingInt(read("PulseDuration"));
  // WritePinFields writes no "State", so a pin saved by this code reads back with state 0.
  pin.State = LeadingInt(read("State"));
  // A detection pin loses this flag whatever the element says.
  if (pin.Type == CIoBox::kDetectionPin) pin.SelfPulseOnly = false;
}

template <class FWrite>
void WritePinFields(const CIoBox::CIoPin& pin, FWrite write) {
  write("Name", pin.Name);
  write("Type", IntText(pin.Type));
  write("PinNumber", IntText(pin.PinNumber));
  write("Enable", CStdStr(pin.Enable ? "1" : "0"));
  write("Invert", CStdStr(pin.Invert ? "1" : "0"));
  write("SelfPulseOnly", CStdStr(pin.SelfPulseOnly ? "1" : "0"));
  write("PulseDuration", IntText(pin.PulseDuration));
}

}  // namespace

// Posts what DeferNotification collected, in the order it was collected.
void PostPinNotifications(const std::vector<SPinNotification>& notifications) {
  for (const SPinNotification& notification : notifications) {
    NotifyPost(notification.Sender, notification.Group, notification.Category, notification.NotifyID,
               notification.Data, notification.Description.c_str());
  }
}

void CIoBox::SetPackagePinLookup(FPackagePinLookup lookup) { g_PackagePinLookup.store(lookup); }
void CIoBox::SetPinCameraListRemoval(FPinCameraListRemoval removal) { g_PinCameraListRemoval.store(removal); }

void CIoBox::CIoPin::Serialize(CStructuredElement& element, bool write) {
  if (write) {
    WritePinFields(*this, [&](const char* name, const CStdStr& text) {
      element.AddChild(CStructuredElement(name, text.c_str()));
    });
    return;
  }
  ReadPinFields(*this, [&](const char* name) { return element.GetChildText(name); });
}

// The same fields as Serialize, but as attributes instead of children. The camera and package ids
// are extra output for filter pins and are not read back.
void CIoBox::CIoPin::SerializeWithIds(CStructuredElement& element, bool write) {
  if (!write) {
    ReadPinFields(*this, [&](const char* name) { return element.GetAttribute(name); });
    return;
  }
  WritePinFields(*this, [&](const char* name, const CStdStr& text) { element.AddAttribute(name, text.c_str()); });
  const FPackagePinLookup lookup = g_PackagePinLookup.load();
  int32_t cameraId = 0;
  int32_t packageId = 0;
  // The ids are written only when the lookup succeeds and names a package other than 0.
  if (CIoBox::IsFilterType(Type) && lookup != nullptr && lookup(PinNumber, cameraId, packageId) && packageId != 0) {
    element.AddAttribute("CameraId", cameraId);
    element.AddAttribute("PackageId", packageId);
  }
}

void SGenericObjectDetectionLimit::SerializeToXml(CStructuredElement& element, bool write) {
  struct SRangeChild {
    const char* Name;
    SValueRange* Range;
  };
  // One table pairs each child name with its range, so writing and reading cannot drift apart; a
  // new range needs only a line here.
  const SRangeChild ranges[] = {
      {"OdWinAreaXPos", &OdWinAreaXPos},         {"OdWinAreaYPos", &OdWinAreaYPos},
      {"OdThreshold", &OdThreshold},             {"ReleaseTimeRange", &ReleaseTimeRange},
      {"OdObjectSizeWidth", &OdObjectSizeWidth}, {"OdObjectSizeHeight", &OdObjectSizeHeight},
  };
  constexpr const char* kSizeName = "OdMinDetectionAreaSize";
  if (write) {
    element.AddAttribute("OdStatus", OdStatus);
    element.AddAttribute("OdPresetNum", OdPresetNum);
    element.AddAttribute("OdFrameNum", OdFrameNum);
    for (const SRangeChild& range : ranges) {
      CStructuredElement child(range.Name);
      range.Range->XmlExchange(child, true);
      element.AddChild(child);
    }
    CStructuredElement size(kSizeName);
    XmlExchangeSize(size, true, OdMinDetectionAreaWidth, OdMinDetectionAreaHeight);
    element.AddChild(size);
    return;
  }
  OdStatus = LeadingInt(element.GetAttribute("OdStatus"));
  OdPresetNum = LeadingInt(element.GetAttribute("OdPresetNum"));
  OdFrameNum = LeadingInt(element.GetAttribute("OdFrameNum"));
  for (int32_t index = 0; index < element.GetChildCount(); ++index) {
    CStructuredElement* child = element.GetChild(index);
    const CStdStr name = child->GetName();
    if (name == kSizeName) {
      XmlExchangeSize(*child, false, OdMinDetectionAreaWidth, OdMinDetectionAreaHeight);
      continue;
    }
    for (const SRangeChild& range : ranges) {
      if (name == range.Name) range.Range->XmlExchange(*child, false);
    }
  }
}

CIoBox::CIoBox(bool quiet, int32_t type)
    : CDevice(quiet),
      m_PollInterval(250, eDeviceCategoryIoBox, 0, 3000, "%d", 0),
      m_UserName(CStdStr(), eDeviceCategoryIoBox, 1, 3001, nullptr, 0),
      m_Password(CStdStr(), eDeviceCategoryIoBox, 2, 3002, nullptr, 0),
      m_Threshold(1, eDeviceCategoryIoBox, 6, 3003, "%d", 0),
      m_Sensitivity(1, eDeviceCategoryIoBox, 7, 3004, "%d", 0),
      m_ActivityArea(1, 1, 640, 480, eDeviceCategoryIoBox, 8, 3005, nullptr, 0),
      m_Threshold1(0, eDeviceCategoryIoBox, 6, 3006, "%d", 0),
      m_Threshold2(0, eDeviceCategoryIoBox, 6, 3007, "%d", 0),
      m_Threshold3(0, eDeviceCategoryIoBox, 6, 3008, "%d", 0),
      m_Threshold4(0, eDeviceCategoryIoBox, 6, 3009, "%d", 0),
      m_Sensitivity1(0, eDeviceCategoryIoBox, 7, 3010, "%d", 0),
      m_Sensitivity2(0, eDeviceCategoryIoBox, 7, 3011, "%d", 0),
      m_Sensitivity3(0, eDeviceCategoryIoBox, 7, 3012, "%d", 0),
      m_Sensitivity4(0, eDeviceCategoryIoBox, 7, 3013, "%d", 0),
      m_DetectionArea1(1, 1, 100, 100, eDeviceCategoryIoBox, 18, 3014, nullptr, 0),
      m_DetectionArea2(1, 200, 100, 100, eDeviceCategoryIoBox, 19, 3015, nullptr, 0),
      m_DetectionArea3(200, 1, 100, 100, eDeviceCategoryIoBox, 20, 3016, nullptr, 0),
      m_DetectionArea4(200, 200, 100, 100, eDeviceCategoryIoBox, 21, 3017, nullptr, 0),
      m_Area1Active(0, eDeviceCategoryIoBox, 9, 3018, "%d", 0),
      m_Area2Active(0, eDeviceCategoryIoBox, 11, 3019, "%d", 0),
      m_Area3Active(0, eDeviceCategoryIoBox, 13, 3020, "%d", 0),
      m_Area4Active(0, eDeviceCategoryIoBox, 15, 3021, "%d", 0),
      m_Area1Enable(0, eDeviceCategoryIoBox, 10, 3022, "%d", 0),
      m_Area2Enable(0, eDeviceCategoryIoBox, 12, 3023, "%d", 0),
      m_Area3Enable(0, eDeviceCategoryIoBox, 14, 3024, "%d", 0),
      m_Area4Enable(0, eDeviceCategoryIoBox, 16, 3025, "%d", 0),
      m_MDDisableDuration(0, eDeviceCategoryIoBox, 17, 3026, "%d", 0),
      m_AlarmStreamType(0, eDeviceCategoryIoBox, 37, 3027, "%d", 0),
      m_PositionMode(0, eDeviceCategoryIoBox, 31, 3028, "%d", 0),
      m_DetectionPosition(0, eDeviceCategoryIoBox, 22, 3029, "%d", 0),
      m_DetectionType(0, eDeviceCategoryIoBox, 23, 3030, "%d", 0),
      m_MinObjectWidth(8, eDeviceCategoryIoBox, 24, 3031, "%d", 0),
      m_MinObjectHeight(8, eDeviceCategoryIoBox, 25, 3032, "%d", 0),
      m_MaxObjectWidth(639, eDeviceCategoryIoBox, 26, 3033, "%d", 0),
      m_MaxObjectHeight(479, eDeviceCategoryIoBox, 27, 3034, "%d", 0),
      m_UnattendedDetectionTime(40, eDeviceCategoryIoBox, 17, 3035, "%d", 0),
      m_TamperLevel(0, eDeviceCategoryIoBox, 35, 3037, "%d", 0),
      // Capabilities without an item of their own: they post no events.
      m_SupportDCU(0, 3038, "%d", 0),
      m_SupportMOD(0, 3039, "%d", 0),
      m_SupportUOD(0, 3040, "%d", 0),
      m_SupportEdgeWQZ(0, 3041, "%d", 0),
      m_VMDType(0, eDeviceCategoryIoBox, 36, 3042, "%d", 0) {
  CTextTable& texts = *CTextTable::GetInstance();
  const char* const names[] = {"Poll Interval", "User Name", "Password", "Threshold", "Sensitivity", "Activity Area",
                               "Threshold1", "Threshold2", "Threshold3", "Threshold4", "Sensitivity1",
                               "Sensitivity2", "Sensitivity3", "Sensitivity4", "DetectionArea1", "DetectionArea2",
                               "DetectionArea3", "DetectionArea4", "Area1Active", "Area2Active", "Area3Active",
                               "Area4Active", "Area1Enable", "Area2Enable", "Area3Enable", "Area4Enable",
                               "MDDisableDuration", "AlarmStreamType"};
  // The text id is 3000 plus the place in the list, so the order of the names must match the ids
  // given to the properties above: "Threshold" is the fourth name and gets 3003, the id of
  // m_Threshold. A name put in the middle would shift all later ones.
  for (int32_t index = 0; index < static_cast<int32_t>(std::size(names)); ++index) {
    texts.AddText(kFirstDetectionText + index, names[index]);
  }
  texts.AddText(kTamperLevelText, "TamperLevel");
  // Read back once, not twice, after each set.
  m_Threshold.SetReadingCountdown(1);
  m_Sensitivity.SetReadingCountdown(1);
  m_Type.InitValue(type);
  m_Category.InitValue(eDeviceCategoryIoBox);
  // Only these two are registered for every box. A derived class adds the others it uses, as the
  // user name and password need for boxes that log in.
  AddProperty(&m_PollInterval, false, true, true, true);
  AddProperty(&m_ParentId, true, true, true, true);
}

CIoBox::~CIoBox() { OnPropertyChanged(eDeviceCategoryIoBox, 2, 0, "IO Box Destruction"); }

// Callers must hold the pin lock, and the index is good only while they hold it. With exactType
// the type itself must match, otherwise its class is enough; the first match in the list wins, and
// -1 means none.
int32_t CIoBox::IndexOfPin(int32_t number, int32_t type, bool exactType) const {
  for (size_t index = 0; index < m_Pins.size(); ++index) {
    const CIoPin& pin = m_Pins[index];
    if (pin.PinNumber != number) continue;
    if (exactType ? pin.Type == type : IsSameClass(pin.Type, type)) return static_cast<int32_t>(index);
  }
  return -1;
}

// Any pin of the input class answers, not just plain inputs; -1 means there is no such pin.
int32_t CIoBox::GetPinState(int32_t number) {
  CSimpleLockGuard guard(m_PinLock);
  const int32_t index = IndexOfPin(number, kInputPin, false);
  return index >= 0 ? m_Pins[index].State : -1;
}

int32_t CIoBox::GetOutputPinState(int32_t number) {
  CSimpleLockGuard guard(m_PinLock);
  const int32_t index = IndexOfPin(number, kAlarmOutputPin, false);
  return index >= 0 ? m_Pins[index].State : -1;
}

bool CIoBox::GetPinValues(int32_t number, int32_t type, int32_t& value1, int32_t& value2, int32_t& value3,
                          int32_t& value4) {
  CSimpleLockGuard guard(m_PinLock);
  const int32_t index = IndexOfPin(number, type, false);
  if (index < 0) return false;
  const CIoPin& pin = m_Pins[index];
  value1 = pin.Value1;
  value2 = pin.Value2;
  value3 = pin.Value3;
  value4 = pin.Value4;
  return true;
}

// Returns a copy, so changing it does not change the box. A pin numbered -1 means not found.
CIoBox::CIoPin CIoBox::GetPin(int32_t number, int32_t type) {
  CSimpleLockGuard guard(m_PinLock);
  const int32_t index = IndexOfPin(number, type, false);
  if (index >= 0) return m_Pins[index];
  CIoPin none;
  none.PinNumber = -1;
  return none;
}

CIoBox::CIoPin CIoBox::GetPinByIndex(int32_t index) {
  CSimpleLockGuard guard(m_PinLock);
  // Outside the list a default pin comes back, without the -1 that GetPin sets.
  if (index < 0 || index >= static_cast<int32_t>(m_Pins.size())) return CIoPin();
  return m_Pins[index];
}

CStdStr CIoBox::GetPinName(int32_t number, int32_t type) {
  CSimpleLockGuard guard(m_PinLock);
  const int32_t index = IndexOfPin(number, type, false);
  return index >= 0 ? m_Pins[index].Name : CStdStr();
}

int32_t CIoBox::GetPinCount() {
  CSimpleLockGuard guard(m_PinLock);
  return static_cast<int32_t>(m_Pins.size());
}

int32_t CIoBox::GetPinList(std::vector<SIoPinRef>& pins, int32_t type, bool enabledOnly) {
  pins.clear();
  // Read before locking, so that GetDeviceId does not run under the pin lock.
  const SObvCoreDeviceId id = GetDeviceId();
  CSimpleLockGuard guard(m_PinLock);
  for (const CIoPin& pin : m_Pins) {
    // The type selects a whole class here, whereas GetPinsOfType wants the exact type.
    if (type != kAllPins && !IsSameClass(pin.Type, type)) continue;
    if (enabledOnly && !pin.Enable) continue;
    pins.emplace_back(id, pin.PinNumber, pin.Type);
  }
  return static_cast<int32_t>(pins.size());
}

std::vector<CIoBox::CIoPin> CIoBox::GetPinsOfType(int32_t type) {
  CSimpleLockGuard guard(m_PinLock);
  std::vector<CIoPin> pins;
  for (const CIoPin& pin : m_Pins) {
    if (pin.Type == type) pins.push_back(pin);
  }
  return pins;
}

bool CIoBox::HasPinOfType(int32_t number, int32_t type) {
  CSimpleLockGuard guard(m_PinLock);
  return IndexOfPin(number, type, true) >= 0;
}

bool CIoBox::HasPin(int32_t number, int32_t type) {
  CSimpleLockGuard guard(m_PinLock);
  for (const CIoPin& pin : m_Pins) {
    if (pin.PinNumber != number) continue;
    // A pin of the partner filter type with this number ends the search with false, so it is not
    // mistaken for the type asked for.
    if (IsPartnerType(type, pin.Type)) return false;
    if (IsSameClass(pin.Type, type)) return true;
  }
  return false;
}

int32_t CIoBox::FindFreePinNumber(int32_t type) {
  // One lock section: two callers must not be handed the same number.
  std::set<int32_t> used;
  {
    CSimpleLockGuard guard(m_PinLock);
    for (const CIoPin& pin : m_Pins) {
      if (pin.Type == type || IsPartnerType(type, pin.Type)) used.insert(pin.PinNumber);
    }
  }
  // The lowest gap wins: with 1, 2 and 4 in use the answer is 3. When every number is taken it is
  // -1.
  for (int32_t number = 1; number <= kLastFreePinNumber; ++number) {
    if (used.count(number) == 0) return number;
  }
  return -1;
}

// Gives one more than the highest number of the class and, unlike FindFreePinNumber, leaves gaps
// alone: 1, 2 and 4 give 5. A type that is neither input nor output gives 1.
int32_t CIoBox::GetNextPinNumber(int32_t type) {
  const bool input = IsInputClass(type);
  if (!input && !IsOutputClass(type)) return 1;
  CSimpleLockGuard guard(m_PinLock);
  bool systemPin = false;
  for (const CIoPin& pin : m_Pins) {
    if (pin.Type == kSystemAlertPin && pin.PinNumber == kFirstSystemPinNumber) systemPin = true;
  }
  // The comparison uses the size of the whole list, outputs included, and applies only when inputs
  // are asked for and the system pin is present.
  if (input && systemPin && m_Pins.size() == static_cast<size_t>(kFirstSystemPinNumber)) return -1;
  int32_t highest = 0;
  for (const CIoPin& pin : m_Pins) {
    if (!IsSameClass(pin.Type, type)) continue;
    // System numbers must not push up the ordinary ones. Outputs skip them at all times, inputs
    // only when the system alert pin exists.
    if (pin.PinNumber >= kFirstSystemPinNumber && (!input || systemPin)) continue;
    if (pin.PinNumber > highest) highest = pin.PinNumber;
  }
  return highest + 1;
}

// Needs the exact detection type and sets only the first value. True means the pin exists; a
// disabled pin also gives true but stays as it was.
bool CIoBox::SetDetectionInputState(int32_t number, int32_t state, int32_t value) {
  CSimpleLockGuard guard(m_PinLock);
  const int32_t index = IndexOfPin(number, kDetectionPin, true);
  if (index < 0) return false;
  CIoPin& pin = m_Pins[index];
  if (pin.Enable) {
    pin.State = state;
    pin.Value1 = value;
    pin.Changed = true;
  }
  return true;
}

bool CIoBox::SetLibraryPinState(int32_t number, int32_t state, int32_t value, int32_t value2, int32_t value3,
                                int32_t value4) {
  return SetDetectionPinState(kLibraryPin, number, state, value, value2, value3, value4);
}

// Sets the state and all four values together under one lock, so a reader such as GetPinValues
// never sees a mix of two reports. It posts no notification, only marks the pin changed, and
// ignores a disabled pin while still returning true.
bool CIoBox::SetDetectionPinState(int32_t type, int32_t number, int32_t state, int32_t value, int32_t value2,
                                  int32_t value3, int32_t value4) {
  CSimpleLockGuard guard(m_PinLock);
  const int32_t index = IndexOfPin(number, type, true);
  if (index < 0) return false;
  CIoPin& pin = m_Pins[index];
  if (pin.Enable) {
    pin.State = state;
    pin.Value1 = value;
    pin.Value2 = value2;
    pin.Value3 = value3;
    pin.Value4 = value4;
    pin.Changed = true;
  }
  return true;
}

bool CIoBox::SetPinType(int32_t number, int32_t type) {
  CSimpleLockGuard guard(m_PinLock);
  for (CIoPin& pin : m_Pins) {
    if (pin.PinNumber != number) continue;
    pin.Type = type;
    return true;
  }
  return false;
}

bool CIoBox::SetPinName(int32_t number, int32_t type, const char* name) {
  CSimpleLockGuard guard(m_PinLock);
  const int32_t index = IndexOfPin(number, type, true);
  if (index < 0) return false;
  // A null name is stored as an empty one.
  m_Pins[index].Name = name != nullptr ? name : "";
  return true;
}

bool CIoBox::ClearPin(int32_t number, int32_t type) {
  bool output = false;
  {
    CSimpleLockGuard guard(m_PinLock);
    const int32_t index = IndexOfPin(number, type, false);
    if (index < 0) return false;
    m_Pins[index].State = 0;
    m_Pins[index].Value1 = 0;
    // Remembered under the lock, because the notification is sent after it is released: item 4 for
    // outputs, item 3 for inputs.
    output = IsOutputClass(m_Pins[index].Type);
  }
  OnPropertyChanged(eDeviceCategoryIoBox, output ? 4 : 3, number, output ? "Clear Output" : "Clear Input");
  return true;
}

void CIoBox::AddInputPins(int32_t count) {
  for (int32_t number = 1; number <= count; ++number) {
    // Existing pins are skipped, so a repeated call or a larger count adds just the missing
    // numbers and keeps names and settings.
    if (HasPinOfType(number, kInputPin)) continue;
    CIoPin pin;
    pin.Type = kInputPin;
    pin.PinNumber = number;
    pin.Name.Format("Input %d", number);
    pin.Enable = false;
    AddPin(pin);
  }
}

void CIoBox::AddOutputPins(int32_t count, bool selfPulseOnly) {
  for (int32_t number = 1; number <= count; ++number) {
    if (HasPinOfType(number, kAlarmOutputPin)) continue;
    CIoPin pin;
    pin.Type = kAlarmOutputPin;
    pin.PinNumber = number;
    pin.Name.Format("Output %d", number);
    pin.SelfPulseOnly = selfPulseOnly;
    pin.Enable = false;
    AddPin(pin);
  }
}

void CIoBox::AddNamedPins(int32_t count, const char* name) {
  std::vector<SIoPinRef> inputs;
  // The first number is the count of input-class pins plus one, so four inputs make it 5. This
  // relies on those pins being numbered from 1 without gaps.
  const int32_t first = GetPinList(inputs, kInputPin, false) + 1;
  for (int32_t i = 0; i < count; ++i) {
    CIoPin pin;
    pin.Type = kLibraryPin;
    pin.PinNumber = first + i;
    pin.Name = name != nullptr ? name : "";
    pin.Enable = false;
    AddPin(pin);
  }
}

void CIoBox::DeferNotification(std::vector<SPinNotification>& deferred, int32_t group, int32_t notifyId,
                               uint32_t data, const char* text) {
  // A quiet box collects nothing.
  if (IsQuiet()) return;
  SPinNotification notification;
  notification.Sender = static_cast<CPropertyManager*>(this);
  notification.Group = group;
  notification.Category = eDeviceCategoryIoBox;
  notification.NotifyID = notifyId;
  notification.Data = data;
  notification.Description = CStdStr("Property Manager (") + GetName() + " - " + text + ")";
  deferred.push_back(notification);
}

// With a list the notification is stored for PostPinNotifications to send later; without one it
// goes out at once.
void CIoBox::PostSetInput(int32_t number, std::vector<SPinNotification>* deferred) {
  if (deferred != nullptr) {
    DeferNotification(*deferred, GetNotifyGroup(), 3, static_cast<uint32_t>(number), "Set Input");
  } else {
    OnPropertyChanged(eDeviceCategoryIoBox, 3, number, "Set Input");
  }
}

// Unlike the detection setters, this returns false for a disabled pin as well as for a missing
// one. The lock is released before the notification.
bool CIoBox::SetInputState(int32_t number, int32_t value, bool notify, std::vector<SPinNotification>* deferred) {
  {
    CSimpleLockGuard guard(m_PinLock);
    const int32_t index = IndexOfPin(number, kInputPin, false);
    if (index < 0 || !m_Pins[index].Enable) return false;
    CIoPin& pin = m_Pins[index];
    // The level itself is kept only from 2 upwards. Level 5 on a normal pin gives state 1 and
    // value 5, level 1 gives state 1 and value 0, and level 0 on an inverted pin gives state 1 and
    // value 0.
    pin.Value1 = value < 2 ? 0 : value;
    pin.State = ((value > 0) != pin.Invert) ? 1 : 0;
    pin.Changed = true;
  }
  if (notify) PostSetInput(number, deferred);
  OnPropertySet();
  return true;
}

// Copies state, values, Enable and Invert from the old pin of the same number and exact type.
// Name, pulse settings and the rest stay as read; a pin with no predecessor is left alone.
void CIoBox::CarryRuntimeState(CIoPin& pin, const std::vector<CIoPin>& old) {
  for (const CIoPin& before : old) {
    if (before.PinNumber != pin.PinNumber || before.Type != pin.Type) continue;
    pin.State = before.State;
    pin.Value1 = before.Value1;
    pin.Value2 = before.Value2;
    pin.Value3 = before.Value3;
    pin.Value4 = before.Value4;
    pin.Enable = before.Enable;
    pin.Invert = before.Invert;
    return;
  }
}

// Uses the same rules as SetInputState but touches the pin only when something differs, and the
// result tells the caller whether it did. It takes no lock itself, so a pin from the list must be
// passed with the pin lock held.
bool CIoBox::ApplyLevel(CIoPin& pin, int32_t level) {
  const int32_t value = level >= 2 ? level : 0;
  const int32_t state = ((level > 0) != pin.Invert) ? 1 : 0;
  if (value == pin.Value1 && state == pin.State) return false;
  pin.Value1 = value;
  pin.State = state;
  pin.Changed = true;
  return true;
}

// Callers hold the pin lock. A system alert pin at the end stays last: with three pins and the
// alert at index 2, the new pin takes index 2 and the alert moves to 3, so size 4 minus 2 is the
// index returned.
int32_t CIoBox::AddPinLocked(const CIoPin& pin) {
  if (!m_Pins.empty() && m_Pins.back().Type == kSystemAlertPin) {
    m_Pins.insert(m_Pins.end() - 1, pin);
    return static_cast<int32_t>(m_Pins.size()) - 2;
  }
  m_Pins.push_back(pin);
  return static_cast<int32_t>(m_Pins.size()) - 1;
}

int32_t CIoBox::AddPin(const CIoPin& pin) {
  CSimpleLockGuard guard(m_PinLock);
  return AddPinLocked(pin);
}

bool CIoBox::SetOutput(int32_t number, int32_t state, const std::vector<SObvCoreDeviceId>& sources) {
  CIoPin changed;
  {
    CSimpleLockGuard guard(m_PinLock);
    const int32_t index = IndexOfPin(number, kAlarmOutputPin, false);
    if (index < 0) return false;
    CIoPin& pin = m_Pins[index];
    // A disabled output counts as handled: true comes back, but nothing is stored or announced.
    if (!pin.Enable) return true;
    pin.State = state;
    pin.Changed = true;
    pin.SourceDeviceIds = sources;
    // The copy lets OnPinChanged run without the lock and still see the pin exactly as it was set.
    changed = pin;
  }
  OnPropertyChanged(eDeviceCategoryIoBox, 4, number, "Set Output");
  OnPinChanged(changed);
  OnPropertySet();
  return true;
}

// Replaces the pin of the same number and exact type, then reports it after the lock is released.
// For inputs the state given is not taken over but worked out anew, and only inputs post "Set
// Pin"; outputs keep the given state and reach the derived class through OnPinChanged.
bool CIoBox::SetPin(const CIoPin& given) {
  CIoPin applied;
  bool post = false;
  {
    CSimpleLockGuard guard(m_PinLock);
    const int32_t index = IndexOfPin(given.PinNumber, given.Type, true);
    if (index < 0) return false;
    CIoPin& pin = m_Pins[index];
    // The old settings must be saved before the assignment below overwrites the whole pin.
    const int32_t oldState = pin.State;
    const bool oldEnable = pin.Enable;
    const bool oldInvert = pin.Invert;
    pin = given;
    const bool enableChanged = oldEnable != pin.Enable;
    const bool invertChanged = oldInvert != pin.Invert;
    // A new Invert alone matters only on an enabled pin.
    const bool changed = given.State != oldState || enableChanged || (pin.Enable && invertChanged);
    if (IsInputClass(pin.Type)) {
      // Inputs of an ordinary box start again from 0, as do the system box cases not listed below.
      int32_t state = 0;
      if (IsSystemBox()) {
        if (oldEnable && pin.Enable) {
          // A pin that stays enabled keeps its state, or flips it when Invert was switched: old
          // state 0 becomes 1, old state 1 becomes 0.
          state = invertChanged ? (oldState <= 0 ? 1 : 0) : oldState;
        } else if (!oldEnable && pin.Enable) {
          // A newly enabled pin starts at rest, which is 1 when it is inverted.
          state = pin.Invert ? 1 : 0;
        } else if (!pin.Enable && !enableChanged && !invertChanged) {
          state = oldState;
        }
      }
      pin.State = state;
      pin.Value1 = 0;
      post = changed;
    }
    applied = pin;
  }
  if (post) OnPropertyChanged(eDeviceCategoryIoBox, 3, applied.PinNumber, "Set Pin");
  OnPinChanged(applied);
  OnPropertySet();
  return true;
}

bool CIoBox::RemovePin(const SIoPinRef& ref) {
  CIoPin off;
  {
    CSimpleLockGuard guard(m_PinLock);
    const int32_t index = IndexOfPin(ref.PinNumber, ref.PinType, true);
    if (index < 0) return false;
    // The pin is put to state 0 and sent through SetPin before it is erased, so derived classes
    // can act on its last state while it is still in the list.
    m_Pins[index].State = 0;
    off = m_Pins[index];
  }
  SetPin(off);
  {
    CSimpleLockGuard guard(m_PinLock);
    // Looked up again, because the list may have changed while the lock was free for SetPin.
    const int32_t index = IndexOfPin(ref.PinNumber, ref.PinType, true);
    if (index < 0) return false;
    m_Pins.erase(m_Pins.begin() + index);
  }
  DropPinCameras(ref);
  SetDirtyDevice(true);
  return true;
}

void CIoBox::SerializePins(CStructuredElement& element, bool write) {
  if (write) {
    CSimpleLockGuard guard(m_PinLock);
    for (CIoPin& pin : m_Pins) {
      CStructuredElement child("pin");
      pin.SerializeWithIds(child, true);
      element.AddChild(child);
    }
    return;
  }
  // Two copies are made of each pin: the list gets one with the old runtime state, this vector
  // keeps the one read. SetPin can then compare old with new.
  std::vector<CIoPin> read;
  {
    CSimpleLockGuard guard(m_PinLock);
    std::vector<CIoPin> old;
    old.swap(m_Pins);
    // Every child is taken as a pin, whatever its name.
    for (int32_t index = 0; index < element.GetChildCount(); ++index) {
      CIoPin pin;
      pin.SerializeWithIds(*element.GetChild(index), false);
      CIoPin kept = pin;
      CarryRuntimeState(kept, old);
      m_Pins.push_back(kept);
      read.push_back(pin);
    }
  }
  // Runs after the lock section, as SetPin takes the lock itself. If a pin was enabled and the
  // element says "0", the list still holds it enabled here, so SetPin sees the change.
  for (const CIoPin& pin : read) SetPin(pin);
  if (!IsRunning()) Open();
}

// Loads the pins and then drops the camera lists of those that did not come back. With empty set,
// the list is cleared first, so SerializePins finds no old pins to carry state from; otherwise
// state is carried over. A null element leaves the pins alone.
void CIoBox::PinsFromXml(CStructuredElement* pins, bool empty) {
  if (pins != nullptr) {
    {
      CSimpleLockGuard guard(m_PinLock);
      // Must be saved before the load, as it is the list the missing pins are found from.
      m_PreviousPins = m_Pins;
      if (empty) m_Pins.clear();
    }
    SerializePins(*pins, false);
    const SObvCoreDeviceId id = GetDeviceId();
    std::vector<SIoPinRef> gone;
    {
      CSimpleLockGuard guard(m_PinLock);
      for (const CIoPin& old : m_PreviousPins) {
        // A pin whose type changed counts as gone, even if its number is still used.
        if (IndexOfPin(old.PinNumber, old.Type, true) < 0) gone.emplace_back(id, old.PinNumber, old.Type);
      }
    }
    // The removal hook is outside code and is called without the pin lock.
    for (const SIoPinRef& pin : gone) DropPinCameras(pin);
  }
  // Reached without a pins element too, so the box is opened either way.
  if (!IsRunning()) Open();
}

void CIoBox::XmlExchangeProperties(CStructuredElement& element, bool store) {
  CDevice::XmlExchangeProperties(element, store);
  if (!store) {
    // This form replaces the pins outright, while the "pins" element of the attribute form keeps
    // the runtime state of pins that stay.
    PinsFromXml(element.FindChild("Pins", true), true);
    return;
  }
  // A box without pins writes no element, and loading such a record leaves the pins of the box as
  // they are.
  if (GetPinCount() == 0) return;
  CStructuredElement pins("Pins");
  SerializePins(pins, true);
  element.AddChild(pins);
}

void CIoBox::XmlExchangePropertyAttributes(CStructuredElement& element, bool store) {
  CDevice::XmlExchangePropertyAttributes(element, store);
  if (!store) {
    PinsFromXml(element.FindChild("pins"), false);
    return;
  }
  if (GetPinCount() == 0) return;
  CStructuredElement pins("pins");
  SerializePins(pins, true);
  element.AddChild(pins);
}

// The pins as they stood before the last load that had a pins element; empty until there was one.
std::vector<CIoBox::CIoPin> CIoBox::GetPreviousPins() {
  CSimpleLockGuard guard(m_PinLock);
  return m_PreviousPins;
}

void CIoBox::GetObjectDetectionRecord(SGenericObjectDetectionLimit& record) {
  // The pin lock also guards this record, so a reader gets all its numbers from the same report.
  CSimpleLockGuard guard(m_PinLock);
  record = m_ObjectDetectionLimit;
}

void CIoBox::SetObjectDetectionRecord(SGenericObjectDetectionLimit record) {
  CSimpleLockGuard guard(m_PinLock);
  m_ObjectDetectionLimit = record;
}
