/*
 * Registers the Corvell pan-tilt services and checks that zoom conversion and the making of heads
 * then work, both through the returned object and through free functions.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "core/api/ObvCoreCameraServices.h"
#include "core/api/PanTiltServices.h"
#include "core/camera/CorvellPanTiltHead.h"
#include "core/device/Device.h"

namespace {

TEST(PanTiltServices, RegisteredForTheDriversAndTheCoreInterface) {
  EXPECT_EQ(RegisterCorvellPanTiltServices().ViewAngleToZoomPosition(240000, 0, 58), 5638);
  int32_t horizontal = 0;
  int32_t vertical = 0;
  // Comes after the registration above, because it goes through the free function and not through
  // the returned object.
  EXPECT_TRUE(::ZoomPositionToViewAngle(16384, horizontal, vertical, 0, 51));
  EXPECT_EQ(horizontal, 16153);
  const std::pair<int32_t, const char*> kinds[] = {{eCorvellPanTiltZuvo, "ZUVO Pan & Tilt"},
                                                   {eCorvellPanTiltAscii, "ASCII Pan & Tilt"},
                                                   {eCorvellPanTiltVtz, "VTZ Pan & Tilt"}};
  for (const auto& [kind, name] : kinds) {
    std::unique_ptr<ICorvellPanTiltHead> head = MakeCorvellPanTiltHead(kind, true);
    ASSERT_NE(head, nullptr) << kind;
    EXPECT_EQ(head->GetDevice().GetName(), name);
  }
  // The other tests of this program build their cameras without the heads.
  for (const auto& [kind, name] : kinds) RegisterCorvellPanTiltHeadMaker(kind, nullptr);
  // The conversion is reset like the head makers, since what is registered here outlasts the
  // test's body.
  RegisterCorvellZoomToViewAngle(nullptr);
}

}  // namespace
