// The camera-control operations of the common driver as the shipped libraries wire them: the
// pan/tilt model's ranges and LOD detection, and the JQM-Q24's own tampering commands.

#include <gtest/gtest.h>

#include <string>

#include "plugins/models/tests/ModelTest.h"

namespace {

using ModelControlTest = ModelTest;

// Inputs run to 10000 and are scaled into the ranges the model reports. Full pan gives 0x0990 =
// 2448, half of the span 4896, and full tilt gives 0x033C = 828, half of 1656. Full zoom gives
// 0x7700 = 30464, the end of the zoom range. Focus 5000 is the middle of 4096 to 49152, which is
// 26624 = 0x6800.
TEST_F(ModelControlTest, PanTiltModelScalesIntoItsRanges) {
  StartCamera({{"*", Body("")}});
  auto device = Load("CorvellVtzKb71");
  ASSERT_NE(device, nullptr);
  Connect(*device);
  EXPECT_EQ(device->SetPanTiltPosition(10000, 10000), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/ptzf.cgi?AbsolutePanTilt=0990,033C,100");
  EXPECT_EQ(device->MovePanTilt(-5000, 10000), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/ptzf.cgi?Move=up-left,100");
  EXPECT_EQ(device->SetZoomPosition(10000), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/ptzf.cgi?AbsoluteZoom=7700");
  EXPECT_EQ(device->SetFocusPosition(5000), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/ptzf.cgi?AbsoluteFocus=6800");
  EXPECT_EQ(device->MoveZoom(-10000), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/ptzf.cgi?Move=wide,8");
  SLibDDetectionParam param;
  // A minimum width of 1 is sent as "middle", and the threshold goes out unchanged as the
  // sensitivity.
  param.windows[0].minimumWidth = 1;
  param.windows[0].threshold = 100;
  EXPECT_EQ(device->SetDetectionParam(&param), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/lod.cgi?LODMinObjectSize=middle&LODSensitivity=100");
  // No presets on this model.
  EXPECT_EQ(device->CallPreset(0), kLibDOutOfRange);
  EXPECT_TRUE(m_Peer.NothingRequested());
}

// Level 4 is refused without a request, which the next path checked confirms. Preset numbers start
// at 0 for the caller and at 1 for the camera, so 19, the last of this model's twenty, is sent as
// 20.
TEST_F(ModelControlTest, JqmQ24SendsItsOwnTamperingCommands) {
  StartCamera({{"*", Body("")}});
  auto device = Load("CorvellJqmQ24");
  ASSERT_NE(device, nullptr);
  Connect(*device);
  EXPECT_EQ(device->SetTamperingDetection(true, 1), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/tamper.cgi?TamperingFunc=on&TamperingLevel=low");
  EXPECT_EQ(device->SetTamperingDetection(true, 4), kLibDOutOfRange);
  EXPECT_EQ(device->CallPreset(19), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/presetposition.cgi?PresetCall=20,0");
  EXPECT_TRUE(m_Peer.NothingRequested());
}

}  // namespace
