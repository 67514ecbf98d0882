/*
 * Gives a filter package its starting values, exchanges it with XML and copies its combination
 * filter into the engine's setting. Writing nests the filter list, the mask list and the
 * combination under one new element. Reading goes by position: child k of a list fills slot k if
 * it has the expected name. Most fields keep their value when their attribute is missing, so the
 * result also depends on what the package held before. The sections are read in the order filters,
 * masks, combination, and the first one missing ends the read, leaving the later ones untouched.
 */
#include "core/camera/WqzPackage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/runtime/StructuredElement.h"

namespace {

// The most corners an area takes in the XML form. The Points array of a mask area has exactly this
// size, so an index into it must stay below 8.
constexpr uint16_t kMaxNodes = 8;

// The format must hold exactly one int conversion, since the number is the only argument. snprintf
// cuts at the array size and terminates the text.
void SetName(char (&name)[SWqzPackage::kNameSize], const char* format, int32_t number) {
  std::snprintf(name, sizeof(name), format, number);
}

// Each reader leaves its field alone when the attribute is absent or does not parse.
template <class T>
void ReadInt(const CStructuredElement& element, const char* name, T& field) {
  int32_t value = 0;
  // The cast fits the value to the field's type. An 8-bit field keeps the low byte, so -1 arrives
  // as 255, the value the combination's Filter entries start with.
  if (element.GetAttributeInt(name, value)) field = static_cast<T>(value);
}

void ReadFloat(const CStructuredElement& element, const char* name, float& field) {
  const CStdStr text = element.GetAttribute(name);
  float value = 0.0f;
  // sscanf takes a leading number and ignores what follows: "12abc" gives 12, while "abc" fails
  // and leaves the field as it was.
  if (element.FindAttribute(name) != nullptr && std::sscanf(text.c_str(), "%f", &value) == 1) field = value;
}

void ReadName(const CStructuredElement& element, char (&name)[SWqzPackage::kNameSize]) {
  // The presence test separates an absent name, which keeps the old one, from an empty name, which
  // is copied and clears it.
  if (element.FindAttribute("Name") != nullptr) CopyPackageName(name, element.GetAttribute("Name").c_str());
}

// Absent or unparsable: off.
bool ReadActive(const CStructuredElement& element) {
  int32_t value = 0;
  // Any positive number is on: 1 and 5 alike, while 0 and -1 are off.
  return element.GetAttributeInt("Active", value) && value > 0;
}

// The element's child at that position when it has exactly that name.
const CStructuredElement* ChildNamed(const CStructuredElement& element, int32_t index, const char* name) {
  // Callers ask for fixed slot numbers without looking at the child count, so a null child is an
  // ordinary case here.
  const CStructuredElement* child = element.GetChild(index);
  return child != nullptr && child->GetName() == name ? child : nullptr;
}

// Reads an owner's corners; the template lets the count have the owner's own type. Without an
// "Area" as first child, both the count and the corners stay as they were.
template <class TCount>
void ReadArea(const CStructuredElement& owner, TCount& nodeCount, SWqzPoint* nodes) {
  const CStructuredElement* area = ChildNamed(owner, 0, "Area");
  if (area == nullptr) return;
  int32_t count = 0;
  if (area->GetAttributeInt("Node", count)) {
    // The number is cut to 16 bits before the limit applies, so the stored count lies between 0
    // and 8: 12 gives 8, and -1 becomes 65535 and gives 8 too.
    nodeCount = static_cast<TCount>(std::min<uint16_t>(static_cast<uint16_t>(count), kMaxNodes));
  }
  // Clamped again because, without a "Node" attribute, the count is whatever the owner already
  // held. This bound keeps k inside the corner array.
  const int32_t points = std::clamp<int32_t>(nodeCount, 0, kMaxNodes);
  for (int32_t k = 0; k < points; ++k) {
    const CStructuredElement* point = ChildNamed(*area, k, "Point");
    int32_t x = 0;
    int32_t y = 0;
    // A corner is replaced only when both coordinates can be read, so a new X is never paired with
    // an old Y.
    if (point != nullptr && point->GetAttributeInt("X", x) && point->GetAttributeInt("Y", y)) nodes[k] = {x, y};
  }
}

void WriteArea(CStructuredElement& owner, int32_t nodeCount, const SWqzPoint* nodes) {
  CStructuredElement area("Area");
  area.AddAttribute("Node", nodeCount);
  // "Node" carries the count as stored, but at most 8 points follow it: a count of 10 writes 10
  // and 8 points, and ReadArea brings the count back to 8.
  for (int32_t k = 0; k < std::clamp<int32_t>(nodeCount, 0, kMaxNodes); ++k) {
    CStructuredElement point("Point");
    point.AddAttribute("X", nodes[k].m_x);
    point.AddAttribute("Y", nodes[k].m_y);
    area.AddChild(point);
  }
  owner.AddChild(area);
}

void AddFloat(CStructuredElement& element, const char* name, float value) {
  CStdStr text;
  // The limits travel as whole numbers: 2.7 is written as "3" and reads back as 3.
  text.Format("%.0f", static_cast<double>(value));
  element.AddAttribute(name, text.c_str());
}

void WriteFilter(CStructuredElement& list, const SWqzFilter& filter) {
  const SJvxFilterSetting& s = filter.Setting;
  CStructuredElement element("Filter");
  element.AddAttribute("Name", filter.Name);
  element.AddAttribute("No", filter.No);
  element.AddAttribute("Active", static_cast<int32_t>(filter.Active ? 1 : 0));
  element.AddAttribute("Event", static_cast<int32_t>(s.Event));
  element.AddAttribute("WidthLowerLimit", s.WidthLowerLimit);
  element.AddAttribute("WidthUpperLimit", s.WidthUpperLimit);
  element.AddAttribute("HeightLowerLimit", s.HeightLowerLimit);
  element.AddAttribute("HeightUpperLimit", s.HeightUpperLimit);
  AddFloat(element, "DvLowerLimit", s.DvLowerLimit);
  AddFloat(element, "DvUpperLimit", s.DvUpperLimit);
  element.AddAttribute("DvActive", static_cast<int32_t>(s.DvActive));
  element.AddAttribute("DurationTimeLowerLimit", static_cast<int32_t>(s.DurationTimeLowerLimit));
  element.AddAttribute("DurationTimeUpperLimit", static_cast<int32_t>(s.DurationTimeUpperLimit));
  element.AddAttribute("CapacityLowerLimit", static_cast<int32_t>(s.CapacityLowerLimit));
  element.AddAttribute("CapacityUpperLimit", static_cast<int32_t>(s.CapacityUpperLimit));
  element.AddAttribute("MovingDirection", static_cast<int32_t>(s.MovingDirection));
  element.AddAttribute("Collision", static_cast<int32_t>(s.Collision));
  element.AddAttribute("AreaIntersection", static_cast<int32_t>(s.AreaIntersection));
  element.AddAttribute("SparseAlertInterval", static_cast<int32_t>(s.SparseAlertInterval));
  // The area must remain the filter's first child, because ReadArea looks for it at index 0 only.
  WriteArea(element, s.NodeCount, s.m_nodeList);
  list.AddChild(element);
}

// Mirrors WriteFilter key by key. A key changed in only one of the two no longer survives the
// trip, and since a missing attribute is not an error, nothing reports it.
void ReadFilter(const CStructuredElement& element, SWqzFilter& filter) {
  SJvxFilterSetting& s = filter.Setting;
  ReadName(element, filter.Name);
  ReadInt(element, "No", filter.No);
  filter.Active = ReadActive(element);
  ReadInt(element, "Event", s.Event);
  ReadInt(element, "WidthLowerLimit", s.WidthLowerLimit);
  ReadInt(element, "WidthUpperLimit", s.WidthUpperLimit);
  ReadInt(element, "HeightLowerLimit", s.HeightLowerLimit);
  ReadInt(element, "HeightUpperLimit", s.HeightUpperLimit);
  ReadFloat(element, "DvLowerLimit", s.DvLowerLimit);
  ReadFloat(element, "DvUpperLimit", s.DvUpperLimit);
  ReadInt(element, "DvActive", s.DvActive);
  ReadInt(element, "DurationTimeLowerLimit", s.DurationTimeLowerLimit);
  ReadInt(element, "DurationTimeUpperLimit", s.DurationTimeUpperLimit);
  ReadInt(element, "CapacityLowerLimit", s.CapacityLowerLimit);
  ReadInt(element, "CapacityUpperLimit", s.CapacityUpperLimit);
  ReadInt(element, "MovingDirection", s.MovingDirection);
  ReadInt(element, "Collision", s.Collision);
  ReadInt(element, "AreaIntersection", s.AreaIntersection);
  ReadInt(element, "SparseAlertInterval", s.SparseAlertInterval);
  ReadArea(element, s.NodeCount, s.m_nodeList);
}

// Key k belongs to array entry k. Three filters in a row have two links between them, hence two
// logic and two interval keys; the loops that use these tables count to 3 and 2.
const char* const kComboFilterKeys[] = {"Filter0", "Filter1", "Filter2"};
const char* const kComboLogicKeys[] = {"Logic0", "Logic1"};
const char* const kComboIntervalKeys[] = {"Interval0", "Interval1"};

}  // namespace

void CopyPackageName(char (&target)[SWqzPackage::kNameSize], const char* name) {
  // Zeroing the whole array supplies the terminator for each length up to 128 and leaves no rest
  // of a longer old name. The source must not be the target itself, whose text is gone after this.
  std::memset(target, 0, sizeof(target));
  if (name == nullptr) return;
  size_t length = std::strlen(name);
  constexpr size_t kMax = SWqzPackage::kNameSize - 1;
  if (length > kMax) {
    // Example: 127 ASCII bytes and a two-byte character make 129 bytes. The length becomes 128,
    // name[128] is a continuation byte, and one step back gives 127, so the split character is
    // dropped whole. If name[128] is a lead byte or ASCII, the first 128 bytes already end on a
    // full character and are kept.
    length = kMax;
    // Back off over continuation bytes to the lead byte of the character that was cut.
    if ((static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
      while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    }
  }
  std::memcpy(target, name, length);
}

void SWqzMaskArea::Reset() {
  No = 0;
  Active = false;
  NodeCount = 0;
  for (SWqzPoint& point : Points) point = SWqzPoint();
}

SWqzPackage::SWqzPackage() {
  for (int32_t k = 0; k < kFilterCount; ++k) {
    SWqzFilter& filter = Filters[k];
    filter.No = k;
    SetName(filter.Name, "Filter %1d", k + 1);
    SetPackageFilterDefaults(filter.Setting);
  }
  for (int32_t k = 0; k < kMaskAreaCount; ++k) {
    MaskAreas[k].No = k;
    SetName(MaskAreas[k].Name, "MaskArea %1d", k + 1);
  }
  std::snprintf(ComboFilter.Name, sizeof(ComboFilter.Name), "%s", "Sequential");
}

void SWqzPackage::Exchange(SWqzPackage& package, CStructuredElement& element, bool write) {
  package.XmlExchange(element, write);
}

void SWqzPackage::XmlExchange(CStructuredElement& element, bool write) {
  if (write) {
    CStructuredElement info("PackageInfo");
    info.AddAttribute("Name", Name.c_str());
    info.AddAttribute("ID", ID);
    info.AddAttribute("PinNumber", PinNumber);
    info.AddAttribute("PackageType", PackageType);
    info.AddAttribute("DetectionType", DetectionType);
    CStructuredElement filters("FilterList");
    // Each slot is written, active or not, because reading matches by position and a gap would
    // shift the slots after it.
    for (const SWqzFilter& filter : Filters) WriteFilter(filters, filter);
    info.AddChild(filters);
    CStructuredElement masks("MaskList");
    for (const SWqzMaskArea& mask : MaskAreas) {
      CStructuredElement child("Mask");
      child.AddAttribute("Name", mask.Name);
      child.AddAttribute("No", mask.No);
      child.AddAttribute("Active", static_cast<int32_t>(mask.Active ? 1 : 0));
      WriteArea(child, mask.NodeCount, mask.Points);
      masks.AddChild(child);
    }
    info.AddChild(masks);
    CStructuredElement combo("ComboFilter");
    combo.AddAttribute("Name", ComboFilter.Name);
    combo.AddAttribute("No", ComboFilter.No);
    for (int32_t k = 0; k < 3; ++k) combo.AddAttribute(kComboFilterKeys[k], static_cast<int32_t>(ComboFilter.Filter[k]));
    for (int32_t k = 0; k < 2; ++k) combo.AddAttribute(kComboLogicKeys[k], static_cast<int32_t>(ComboFilter.Logic[k]));
    for (int32_t k = 0; k < 2; ++k) combo.AddAttribute(kComboIntervalKeys[k], ComboFilter.Interval[k]);
    info.AddChild(combo);
    element.AddChild(info);
    return;
  }

  Name = element.GetAttribute("Name");
  ReadInt(element, "ID", ID);
  // Cleared here because ReadInt leaves a field alone when its attribute is absent. PackageType
  // therefore falls back to 0, not to the 1 of a new package.
  PinNumber = 0;
  PackageType = 0;
  DetectionType = 0;
  ReadInt(element, "PinNumber", PinNumber);
  ReadInt(element, "PackageType", PackageType);
  ReadInt(element, "DetectionType", DetectionType);

  const CStructuredElement* filters = element.FindChild("FilterList");
  if (filters == nullptr) return;
  for (int32_t k = 0; k < kFilterCount; ++k) {
    // Later children do not move up: if the second child has another name, Filters[1] keeps its
    // content and the third child still fills Filters[2].
    if (const CStructuredElement* child = ChildNamed(*filters, k, "Filter")) ReadFilter(*child, Filters[k]);
  }
  const CStructuredElement* masks = element.FindChild("MaskList");
  if (masks == nullptr) return;
  for (int32_t k = 0; k < kMaskAreaCount; ++k) {
    const CStructuredElement* child = ChildNamed(*masks, k, "Mask");
    if (child == nullptr) continue;
    SWqzMaskArea& mask = MaskAreas[k];
    ReadName(*child, mask.Name);
    ReadInt(*child, "No", mask.No);
    mask.Active = ReadActive(*child);
    ReadArea(*child, mask.NodeCount, mask.Points);
  }
  const CStructuredElement* combo = element.FindChild("ComboFilter");
  if (combo == nullptr) return;
  ReadName(*combo, ComboFilter.Name);
  ReadInt(*combo, "No", ComboFilter.No);
  for (int32_t k = 0; k < 3; ++k) ReadInt(*combo, kComboFilterKeys[k], ComboFilter.Filter[k]);
  for (int32_t k = 0; k < 2; ++k) ReadInt(*combo, kComboLogicKeys[k], ComboFilter.Logic[k]);
  for (int32_t k = 0; k < 2; ++k) ReadInt(*combo, kComboIntervalKeys[k], ComboFilter.Interval[k]);
}

void SWqzPackage::CopyComboFilterSetting(SJvxComboFilterSetting& setting) const {
  for (int32_t k = 0; k < 3; ++k) setting.Filter[k] = ComboFilter.Filter[k];
  for (int32_t k = 0; k < 2; ++k) {
    setting.Logic[k] = ComboFilter.Logic[k];
    // The interval goes to the engine as an unsigned gap; the conversion wraps, so -1 would arrive
    // as 4294967295.
    setting.Gap[k] = static_cast<uint32_t>(ComboFilter.Interval[k]);
  }
}
