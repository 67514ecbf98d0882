/*
 * Moves the shadow-tour settings between their records and XML, with one ReadXml per record
 * serving both directions through its write switch. The outer record delegates to the two inner
 * ones, which on reading search the parent for their own element, take its values and remove it.
 * That removal drives the outer loop: the next search finds the next element, and the loop ends
 * when the parent has no children left.
 */
#include "core/camera/ShadowTourInfo.h"

#include "core/runtime/StructuredElement.h"

namespace {

void ReadIfPresent(const CStructuredElement& element, const char* name, int32_t& field) {
  int32_t value = 0;
  if (element.GetAttributeInt(name, value)) field = value;
}

void ReadIfPresent(const CStructuredElement& element, const char* name, bool& field) {
  bool value = false;
  if (element.GetAttributeBool(name, value)) field = value;
}

}  // namespace

void SShadowTourSingleSettings::ReadXml(CStructuredElement& parent, bool write) {
  if (write) {
    CStructuredElement settings("SingleSettings");
    settings.AddAttribute("ShadowTourEnable", ShadowTourEnable);
    settings.AddAttribute("ResumeTime", ResumeTime);
    settings.AddAttribute("MaxRecordTime", MaxRecordTime);
    parent.AddChild(settings);
    return;
  }
  CStructuredElement* settings = parent.FindChild("SingleSettings", true);
  if (settings == nullptr) return;
  ReadIfPresent(*settings, "ShadowTourEnable", ShadowTourEnable);
  ReadIfPresent(*settings, "ResumeTime", ResumeTime);
  ReadIfPresent(*settings, "MaxRecordTime", MaxRecordTime);
  parent.RemoveChild(settings);
}

void SShadowTourEachSettings::ReadXml(CStructuredElement& parent, bool write) {
  if (write) {
    CStructuredElement settings("EachSettings");
    settings.AddAttribute("Enable", Enable);
    settings.AddAttribute("PeriodType", PeriodType);
    settings.AddAttribute("RecordedTime", RecordedTime);
    parent.AddChild(settings);
    return;
  }
  CStructuredElement* settings = parent.FindChild("EachSettings", true);
  if (settings == nullptr) return;
  ReadIfPresent(*settings, "Enable", Enable);
  // Set before the read, so a record that already held a period type loses it when the attribute
  // is absent, while Enable and RecordedTime keep theirs.
  PeriodType = 0;
  ReadIfPresent(*settings, "PeriodType", PeriodType);
  ReadIfPresent(*settings, "RecordedTime", RecordedTime);
  parent.RemoveChild(settings);
}

void SShadowTourInfo::ReadXml(CStructuredElement& element, bool write) {
  if (write) {
    CStructuredElement tour("ShadowTour");
    SingleSettings.ReadXml(tour, true);
    for (auto& [number, settings] : EachSettings) settings.ReadXml(tour, true);
    element.AddChild(tour);
    return;
  }
  // Has to come before the loop, which empties the element and would drop the "SingleSettings"
  // child unread.
  SingleSettings.ReadXml(element, false);
  EachSettings.clear();
  // Each round consumes one child, so a child of another name cannot hold the loop.
  for (int32_t number = 1; element.GetChildCount() > 0;) {
    // With two "EachSettings" and one foreign child, two rounds make entries 1 and 2; the third
    // finds no match, drops the rest and stops.
    if (element.FindChild("EachSettings", true) == nullptr) {
      element.RemoveAllChildren();
      break;
    }
    // A fresh record each round, so an absent attribute gives the default and not the previous
    // entry's value.
    SShadowTourEachSettings settings;
    settings.ReadXml(element, false);
    EachSettings[number++] = settings;
  }
}
