/*
 * Registers the three pan/tilt head makers and the zoom-to-angle conversion with the camera
 * drivers, and returns an object that forwards the opposite conversion, angle to zoom, to
 * CCorvellPanTilt.
 */
#include "core/api/PanTiltServices.h"

#include "core/api/ObvCoreCameraServices.h"
#include "core/pantilt/CorvellAsciiPanTilt.h"
#include "core/pantilt/CorvellVtzPanTilt.h"
#include "core/pantilt/CorvellZuvoPanTilt.h"

namespace {

class CCorvellPanTiltTables final : public IObvCorePanTiltTables {
 public:
  int16_t ViewAngleToZoomPosition(int32_t viewingAngle, int32_t table, int32_t type) override {
    return CCorvellPanTilt::ViewAngleToZoomPosition(viewingAngle, table, type);
  }
};

}  // namespace

IObvCorePanTiltTables& RegisterCorvellPanTiltServices() {
  // Static, so the returned reference stays valid after the call and a repeated call returns the
  // same object.
  static CCorvellPanTiltTables tables;
  RegisterCorvellPanTiltHeadMaker(eCorvellPanTiltZuvo, &MakeCorvellZuvoPanTilt);
  RegisterCorvellPanTiltHeadMaker(eCorvellPanTiltAscii, &MakeCorvellAsciiPanTilt);
  RegisterCorvellPanTiltHeadMaker(eCorvellPanTiltVtz, &MakeCorvellVtzPanTilt);
  RegisterCorvellZoomToViewAngle(&CCorvellPanTilt::ZoomPositionToViewAngle);
  return tables;
}
