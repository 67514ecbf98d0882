// The camera position text of the video stream as pan, tilt and zoom.

#include <gtest/gtest.h>

#include <string>

#include "plugins/common/tests/TestCamera.h"
#include "plugins/net/MediaStreamReader.h"

namespace {

// Feeds camera position texts to the stream reader of a test camera and checks what
// GetCameraPosition makes of them. The subclass reaches the members a test has to set: the text,
// the zoom table with the spans and angles for scaling, and the rotation. Each text must be set
// before the position is read, and without a zoom table only the moving flag comes through.
class CPositionCamera : public CTestCamera {
 public:
  void SetText(const std::string& text) { m_StreamReader->SetCameraPositionText(text); }
  void SetZoomTable() {
    m_ZoomTable = {{1, 0}, {10, 0x4000}};
    m_PanTiltInfo.zoomReferenceA.maximum = 5;
    m_PanTiltInfo.zoomReferenceB.maximum = 3;
    m_PanTiltInfo.panSpan.maximum = 4896;
    m_PanTiltInfo.panAngle.maximum = 340;
    m_PanTiltInfo.tiltSpan.maximum = 1656;
    m_PanTiltInfo.tiltAngle.maximum = 90;
    m_PanTiltInfo.tiltOffset = 16;
  }
  void SetRotation(int32_t rotation) {
    CSimpleLockGuard guard(m_ConfigurationLock);
    m_VideoSettings.rotation = rotation;
  }
};

TEST(CameraPositionTest, MalformedTextsLeaveTheRecordAlone) {
  CPositionCamera camera;
  for (const char* text : {"", "CamPos: 1110990", "CamPos:_11109900000000000", "CamPos: 1110990zz0000000"}) {
    camera.SetText(text);
    SLibDCameraPosition position;
    // 77 differs from the default 0, so a refused text that still wrote a pan would show.
    position.pan = 77;
    EXPECT_EQ(camera.GetCameraPosition(&position), kLibDNothingDone) << text;
    EXPECT_EQ(position.pan, 77);
    EXPECT_FALSE(position.moving);
  }
}

TEST(CameraPositionTest, WithoutAZoomTableOnlyTheMovingFlagIsSet) {
  CPositionCamera camera;
  camera.SetText("CamPos: 111099000000000M");
  SLibDCameraPosition position;
  EXPECT_EQ(camera.GetCameraPosition(&position), kLibDNothingDone);
  EXPECT_TRUE(position.moving);
  EXPECT_EQ(position.pan, 0);
}

TEST(CameraPositionTest, PanTiltAndZoomFromTheRawValues) {
  CPositionCamera camera;
  camera.SetZoomTable();
  // Pan 2448 (half the span), tilt -16 (the offset below 0), zoom 0.
  camera.SetText("CamPos: 1110990FFF00000 ");
  SLibDCameraPosition position;
  ASSERT_EQ(camera.GetCameraPosition(&position), kLibDDone);
  // Angles are in thousandths of a degree: 2448 / 4896 * 340 is 170 degrees. For tilt the offset
  // is subtracted first: (-16 - 16) * 90000 / 1656 is -1739.13, cut to -1739.
  EXPECT_EQ(position.pan, 170000);
  EXPECT_EQ(position.tilt, -1739);
  // Raw zoom 0 is the first table entry, factor 1, so each value is its reference maximum times
  // 10000.
  EXPECT_EQ(position.zoomA, 50000);
  EXPECT_EQ(position.zoomB, 30000);
  EXPECT_FALSE(position.moving);
  // Turned by 180 degrees: the signs flip, and the offset with them.
  camera.SetRotation(180);
  camera.SetText("CamPos: 0110990FFF00000 ");
  ASSERT_EQ(camera.GetCameraPosition(&position), kLibDDone);
  EXPECT_EQ(position.pan, 0);  // its flag is off
  EXPECT_EQ(position.tilt, 0);
}

}  // namespace
