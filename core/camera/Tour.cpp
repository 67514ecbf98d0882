/*
 * Exchanges software tours with XML. A tour builds its element and passes it to each position,
 * which appends itself, so document order is list order; reading walks the children in the same
 * order and rebuilds the list.
 */
#include "core/camera/Tour.h"

#include "core/runtime/StructuredElement.h"

namespace {

// An absent or unreadable number reads 0, not the field's default.
int32_t AttributeOrZero(const CStructuredElement& element, const char* name) {
  int32_t value = 0;
  // The getter's result decides, not the local, so a failed read gives 0 whatever the getter left
  // behind.
  return element.GetAttributeInt(name, value) ? value : 0;
}

}  // namespace

void STourPosition::ReadXml(CStructuredElement& element, bool write) {
  if (write) {
    CStructuredElement position("Position");
    position.AddAttribute("Name", Name.c_str());
    position.AddAttribute("PanAngle", PanAngle);
    position.AddAttribute("TiltAngle", TiltAngle);
    position.AddAttribute("ViewingAngle", ViewingAngle);
    position.AddAttribute("MoveDuration", MoveDuration);
    position.AddAttribute("MoveSpeed", MoveSpeed);
    position.AddAttribute("StayDuration", StayDuration);
    element.AddChild(position);
    return;
  }
  Name = element.GetAttribute("Name");
  PanAngle = AttributeOrZero(element, "PanAngle");
  TiltAngle = AttributeOrZero(element, "TiltAngle");
  ViewingAngle = AttributeOrZero(element, "ViewingAngle");
  // A position without this attribute moves with a duration of 0, not the 3000 a new position
  // starts with; StayDuration behaves alike.
  MoveDuration = AttributeOrZero(element, "MoveDuration");
  MoveSpeed = AttributeOrZero(element, "MoveSpeed");
  StayDuration = AttributeOrZero(element, "StayDuration");
}

void STour::ReadXml(CStructuredElement& element, bool write) {
  if (write) {
    CStructuredElement tour("Tour");
    tour.AddAttribute("Name", Name.c_str());
    for (STourPosition& position : Positions) position.ReadXml(tour, true);
    element.AddChild(tour);
    return;
  }
  Name = element.GetAttribute("Name");
  // Cleared first, so reading into a filled tour replaces its positions instead of adding to them.
  Positions.clear();
  for (int32_t i = 0; i < element.GetChildCount(); ++i) {
    CStructuredElement* child = element.GetChild(i);
    if (child->GetName() != "Position") continue;
    STourPosition position;
    position.ReadXml(*child, false);
    Positions.push_back(position);
  }
}
