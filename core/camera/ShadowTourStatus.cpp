/*
 * Exchanges a capability record with XML: four numbers as attributes of the given element, and the
 * speed range as a child element through a free function that also works on its own for any range.
 */
#include "core/camera/ShadowTourStatus.h"

#include "core/runtime/StructuredElement.h"

void SShadowTourStatus::ReadXml(CStructuredElement& element, bool write) {
  if (write) {
    element.AddAttribute("Status", static_cast<long>(Status));
    element.AddAttribute("OdStatus", OdStatus);
    element.AddAttribute("PresetNum", PresetNum);
    element.AddAttribute("ShadowTourNum", ShadowTourNum);
  } else {
    // Cleared first because the getters' results are not checked; otherwise an absent attribute
    // could leave the value of an earlier read.
    Status = 0;
    OdStatus = 0;
    PresetNum = 0;
    ShadowTourNum = 0;
    element.GetAttributeLong("Status", Status);
    element.GetAttributeLong("OdStatus", OdStatus);
    element.GetAttributeInt("PresetNum", PresetNum);
    element.GetAttributeInt("ShadowTourNum", ShadowTourNum);
  }
  ReadPanTiltSpeedXml(PanTiltSpeed, element, write);
}

void ReadPanTiltSpeedXml(SValueRange& range, CStructuredElement& element, bool write) {
  if (write) {
    CStructuredElement speed("PanTiltSpeed");
    range.XmlExchange(speed, true);
    element.AddChild(speed);
    return;
  }
  for (int32_t i = 0; i < element.GetChildCount(); ++i) {
    CStructuredElement* child = element.GetChild(i);
    if (child->GetName() == "PanTiltSpeed") range.XmlExchange(*child, false);
  }
}
