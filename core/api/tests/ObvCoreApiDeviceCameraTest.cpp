// The device and camera calls the player makes: a device's type and frame rate, a camera's
// mask snapshot.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/api/ObvCoreApiCamera.h"
#include "core/api/ObvCoreApiDevice.h"
#include "core/api/ObvCoreFrameInfo.h"
#include "core/api/ObvCoreGeometry.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/tests/ApiTestSupport.h"
#include "core/camera/CameraGeometry.h"
#include "core/camera/tests/CameraTestSupport.h"
#include "core/media/MaskPolygon.h"

namespace {

// Runs the device and camera calls against a substituted movie file table, in which one file id
// leads to a test camera, one to a microphone and one to nothing. The constructor installs the
// table through a static setter and keeps the pointer it returns; the destructor hands that
// pointer back, so later tests see the earlier table. Each test passes these ids to the API and
// compares the return code, the output argument and, for logged refusals, the text held by the
// trace capture.
class DeviceCameraCalls : public testing::Test {
 protected:
  DeviceCameraCalls() {
    m_Replaced = CObvCoreUtility::SetMovieFileTable(&m_Movies);
    // The slot numbers match the last argument of the ids below. Slot 3 stays out, so m_NothingId
    // finds no device.
    m_Movies.m_Slots = {{1, &m_Camera}, {2, &m_Microphone}};
    m_Camera.SetType(11);
  }
  ~DeviceCameraCalls() override { CObvCoreUtility::SetMovieFileTable(m_Replaced); }
  IObvCoreFileTable* m_Replaced = nullptr;  // the core's own table, put back after

  const SObvCoreExtendedId m_CameraId{0, 0, nullptr, 1};
  const SObvCoreExtendedId m_MicrophoneId{0, 0, nullptr, 2};
  const SObvCoreExtendedId m_NothingId{0, 0, nullptr, 3};
  CTestCamera m_Camera;
  CApiTestDevice m_Microphone{14};
  CTestFileTable m_Movies;
  CApiTraceCapture m_Trace;
};

TEST_F(DeviceCameraCalls, DeviceTypeIsZeroForNoDevice) {
  int32_t type = -1;
  EXPECT_EQ(CObvCoreApiDevice::GetDeviceType(m_CameraId, nullptr, false), OBV_ERR_APP_PARAM_ERROR);
  for (bool realType : {false, true}) {
    EXPECT_EQ(CObvCoreApiDevice::GetDeviceType(m_CameraId, &type, realType), OBV_OK);
    EXPECT_EQ(type, 11);
    // A missing device still counts as success here. The variable holds 11 from the call before,
    // so reading 0 proves that the call wrote it.
    EXPECT_EQ(CObvCoreApiDevice::GetDeviceType(m_NothingId, &type, realType), OBV_OK);
    EXPECT_EQ(type, 0);
  }
}

TEST_F(DeviceCameraCalls, FramesPerSecondCountTheWindow) {
  for (int i = 0; i < 10; ++i) m_Camera.RecordFrameStatistics(1000);
  int32_t fps = -1;
  EXPECT_EQ(CObvCoreApiDevice::GetFramesPerSecond(m_CameraId, fps), OBV_OK);
  EXPECT_EQ(fps, 2);  // 10 frames in 5 s
  // Drops earlier trace lines, so the comparison below sees just the failing call.
  m_Trace.Take();
  EXPECT_EQ(CObvCoreApiDevice::GetFramesPerSecond(m_NothingId, fps), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  EXPECT_EQ(m_Trace.TakeTexts(), std::vector<std::string>{"Device : get frames per second error(" +
                                                          CObvCoreApiTrace::FormatId(m_NothingId) + ")"});
}

TEST_F(DeviceCameraCalls, MaskSnapshotHandsOutTheCamerasDrawableMasks) {
  m_Camera.SetViewingAngles(450000, 337500);
  m_Camera.SetMaskList({
      {4, 0x0000FF, {{-50000, 50000}, {50000, 50000}, {0, -50000}}},
      {2, 0x80, {{1800000, 0}, {1700000, 100000}, {1900000, 100000}}},  // behind the camera
      {6, 0x02FFFFFF, {{100000, 0}, {150000, 0}, {150000, 50000}}},
  });
  SObvCoreCameraPosition position;
  position.ViewHorizontal = 450000;
  position.ViewVertical = 337500;
  SCameraPosition same;
  same.HorizontalView = 450000;
  same.VerticalView = 337500;
  std::vector<SMaskPolygon> expected;
  // The camera builds the reference polygons itself, from equal angles and picture size, so the
  // loop below tests the conversion into interface records and not the mask geometry. Of the three
  // masks, two remain.
  m_Camera.BuildMaskPolygons(expected, {640, 480}, same);
  ASSERT_EQ(expected.size(), 2u);

  std::vector<SObvCorePolygon> polygons(5);  // replaced
  ASSERT_EQ(CObvCoreApiCamera::GetMaskSnapshot(m_CameraId, polygons, SObvCoreSize(640, 480), position), OBV_OK);
  ASSERT_EQ(polygons.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(polygons[i].Kind, expected[i].Kind);
    EXPECT_EQ(polygons[i].Value, expected[i].Value);
    ASSERT_EQ(polygons[i].Points.size(), expected[i].Points.size());
    for (size_t p = 0; p < expected[i].Points.size(); ++p) {
      EXPECT_EQ(polygons[i].Points[p].x, expected[i].Points[p].x);
      EXPECT_EQ(polygons[i].Points[p].y, expected[i].Points[p].y);
    }
  }

  // Text is the fixed start of the trace line; the loop appends the formatted id and the closing
  // bracket.
  struct SCase {
    SObvCoreExtendedId Id;
    int32_t Code;
    std::string Text;
  } cases[] = {
      {m_MicrophoneId, 102, "Camera : get mask snap shot error.(Device category is not camera."},
      {m_NothingId, 100, "Camera : get mask snap shot error.(Device doesn't exist."},
  };
  for (const SCase& c : cases) {
    m_Trace.Take();
    EXPECT_EQ(CObvCoreApiCamera::GetMaskSnapshot(c.Id, polygons, SObvCoreSize(640, 480), position), c.Code);
    EXPECT_EQ(m_Trace.TakeTexts(), std::vector<std::string>{c.Text + CObvCoreApiTrace::FormatId(c.Id) + ")"});
    // A refused call leaves the caller's list alone: the two polygons of the successful call are
    // still there.
    EXPECT_EQ(polygons.size(), 2u);
  }
}

}  // namespace
