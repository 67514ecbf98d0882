/*
 * Checks how a camera turns its privacy masks into polygons and when it announces a time
 * synchronization. The mask tests compare polygon lists, which hold one place per mask, with
 * snapshots, which leave out masks that can't be seen, and show how the flip angle enters each.
 * The time tests attach a listener to a camera, pass in chosen times and read the synchronization
 * text from inside the event handler. Those events need the alarm buffer switched on, and earlier
 * runs hold later ones back until enough time has passed or the state is reset.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/camera/CameraGeometry.h"
#include "core/camera/tests/CameraTestSupport.h"
#include "core/media/MaskPolygon.h"
#include "core/runtime/NotifyListener.h"
#include "core/runtime/NotifyRouter.h"
#include "core/runtime/tests/ScopedTimeZone.h"

namespace {

// Pan and tilt keep their default values; the view is 45 by 33.75 degrees, in 1/10000 degree.
SCameraPosition StraightAhead() {
  SCameraPosition position;
  position.HorizontalView = 450000;
  position.VerticalView = 337500;
  return position;
}

class CFlippedMaskCamera : public CTestCamera {
 public:
  int32_t GetFlipAngle() override { return 180; }
};

// Corners are directions in 1/10000 degree. The first mask spans 5 degrees to either side of the
// axis, the second lies 170 to 190 degrees aside, and the third 10 to 15 degrees aside, inside the
// 22.5 degrees that half the view covers. The differing kinds and values show which masks are left
// in a snapshot.
const std::vector<SPrivacyMask> kThreeMasks = {
    {1, 0xFF, {{-50000, 50000}, {50000, 50000}, {0, -50000}}},
    {2, 0x80, {{1800000, 0}, {1700000, 100000}, {1900000, 100000}}},  // behind the camera
    {3, 0x40, {{100000, 0}, {150000, 0}, {150000, 50000}}},
};

size_t PointCount(const CPolygonList& polygons, size_t index) { return polygons[index].size(); }

TEST(CameraMasks, PolygonsKeepTheirMasksPlaces) {
  CTestCamera camera;
  std::vector<SPrivacyMask> masks;
  camera.GetMaskList(masks);
  EXPECT_TRUE(masks.empty());
  // The three old entries must be gone after the call, even with no masks to put in their place.
  CPolygonList polygons(3);
  camera.GetPolygonList(polygons, {640, 480}, 0, StraightAhead());
  EXPECT_TRUE(polygons.empty()) << "no masks, no polygons";

  camera.SetMaskList(kThreeMasks);
  camera.GetMaskList(masks);
  EXPECT_EQ(masks, kThreeMasks);
  camera.GetPolygonList(polygons, {640, 480}, 0, StraightAhead());
  ASSERT_EQ(polygons.size(), 3u);
  EXPECT_EQ(PointCount(polygons, 0), 3u);
  EXPECT_EQ(PointCount(polygons, 1), 0u) << "the mask behind the camera keeps its place, empty";
  EXPECT_EQ(PointCount(polygons, 2), 3u);

  // The mask snapshot leaves the hidden mask out instead.
  std::vector<SMaskPolygon> snapshot;
  camera.BuildMaskPolygons(snapshot, {640, 480}, StraightAhead());
  ASSERT_EQ(snapshot.size(), 2u);
  EXPECT_EQ(snapshot[0].Kind, 1);
  EXPECT_EQ(snapshot[1].Kind, 3);
  EXPECT_EQ(snapshot[1].Value, 0x40u);
}

// A camera flipped by 180 degrees must give the same polygons as an upright one whose mount angle
// is 180 degrees further on. The sums wrap at a full turn: 180 + 180 acts as 0, and 270 + 180 =
// 450 acts as 90, just as -90 + 180 does.
TEST(CameraMasks, FlipAngleAddsToTheMountAngle) {
  CFlippedMaskCamera flipped;
  CTestCamera upright;
  flipped.SetMaskList(kThreeMasks);
  upright.SetMaskList(kThreeMasks);
  struct SCase {
    int32_t FlippedMount;
    int32_t UprightMount;
  };
  for (const SCase& c : {SCase{180, 0}, SCase{0, 180}, SCase{270, 90}, SCase{-90, 90}}) {
    CPolygonList flippedPolygons, uprightPolygons;
    flipped.GetPolygonList(flippedPolygons, {704, 480}, c.FlippedMount, StraightAhead());
    upright.GetPolygonList(uprightPolygons, {704, 480}, c.UprightMount, StraightAhead());
    CPolygonList preview;
    flipped.GetPolygonListPreview(preview, {704, 480}, c.FlippedMount, StraightAhead(), kThreeMasks);
    ASSERT_EQ(flippedPolygons.size(), uprightPolygons.size());
    for (size_t i = 0; i < flippedPolygons.size(); ++i) {
      // An empty place must be empty in all three lists. The sizes are asserted first because the
      // loop below uses one index for all of them.
      ASSERT_EQ(flippedPolygons[i].size(), uprightPolygons[i].size()) << c.FlippedMount;
      ASSERT_EQ(preview[i].size(), uprightPolygons[i].size()) << c.FlippedMount;
      for (size_t p = 0; p < flippedPolygons[i].size(); ++p) {
        EXPECT_EQ(flippedPolygons[i][p].x, uprightPolygons[i][p].x) << c.FlippedMount;
        EXPECT_EQ(flippedPolygons[i][p].y, uprightPolygons[i][p].y) << c.FlippedMount;
        EXPECT_EQ(preview[i][p].x, uprightPolygons[i][p].x) << c.FlippedMount;
      }
    }
  }
  // The snapshot turns by the flip angle alone; the list variant by the angle given.
  std::vector<SMaskPolygon> snapshot, forList;
  // BuildMaskPolygons takes no mount angle, so the flip of 180 is all that turns it, while
  // BuildMaskPolygonsForList on an upright camera is handed the 180 directly.
  flipped.BuildMaskPolygons(snapshot, {704, 480}, StraightAhead());
  upright.BuildMaskPolygonsForList(forList, kThreeMasks, {704, 480}, StraightAhead(), 180);
  ASSERT_EQ(snapshot.size(), forList.size());
  for (size_t i = 0; i < snapshot.size(); ++i) EXPECT_EQ(snapshot[i].Points[0].x, forList[i].Points[0].x);
}

TEST(CameraMasks, CameraWithoutViewingAnglesYieldsNoPolygons) {
  CTestCamera camera;
  camera.SetViewingAngles(0, 0);
  camera.SetMaskList(kThreeMasks);
  CPolygonList polygons;
  camera.GetPolygonList(polygons, {640, 480}, 0, SCameraPosition());
  // Each mask still has its place in the list, but none of them can be projected, so all the
  // places are empty.
  ASSERT_EQ(polygons.size(), 3u);
  for (const CPolygon& polygon : polygons) EXPECT_TRUE(polygon.empty());
  SPrivacyMask::SAnglePair pair{1, 1};
  camera.ConvertPointToAnglePair(pair, {10, 10}, {640, 480}, 0, SCameraPosition());
  EXPECT_EQ(pair, (SPrivacyMask::SAnglePair{0, 0}));
  // The snapshot falls back on the default viewing angles; placed linearly, the mask 180
  // degrees aside lies far outside the picture.
  std::vector<SMaskPolygon> snapshot;
  // The default horizontal view is 45 degrees, so 170 degrees aside is 170 / 45 * 640, about 2418
  // pixels from a centre at 320. The whole second mask falls beyond the right edge at 640 and is
  // left out, which makes two polygons of three masks.
  camera.BuildMaskPolygons(snapshot, {640, 480}, SCameraPosition());
  ASSERT_EQ(snapshot.size(), 2u);
  EXPECT_EQ(snapshot[0].Kind, 1);
  EXPECT_EQ(snapshot[1].Kind, 3);
}

// Records the camera's "Time Synchronization" events with the text the camera manager reads
// from its handler.
class CSynchronisationListener : public CObvCoreNotifyListener {
 public:
  explicit CSynchronisationListener(CCamera& camera) : m_Camera(camera) { AddFilterTriple(2, 9, 42); }
  // Deregisters before the object goes, so no event reaches a destroyed listener. The camera must
  // outlive the listener; the tests ensure this by declaring the camera first.
  ~CSynchronisationListener() override { NotifyRemoveListener(this); }
  void OnNotify(void* sender, int32_t, int32_t, int32_t, uint16_t) override {
    // The filter picks events by their numbers and not by sender, so events of other cameras are
    // dropped here.
    if (sender != &m_Camera) return;
    Texts.push_back(m_Camera.GetSynchronisationText());
  }
  std::vector<std::string> Texts;

 private:
  CCamera& m_Camera;
};

// The false at the end marks the fields as local time. The result depends on the time zone in
// force at the call, so the zone has to be set beforehand.
CDateTime LocalTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second) {
  CDateTime time;
  time.SetFromFields(year, month, day, hour, minute, second, 0, 0, false);
  return time;
}

TEST(CameraTimeSynchronisation, TextHoldsTheLocalTimeAndWeekdayNumber) {
  const CScopedTimeZone zone("Europe/Berlin");
  CTestCamera camera(false);
  CSynchronisationListener listener(camera);
  camera.UseAlarmBuffer().SetValue(true);
  struct SCase {
    CDateTime Time;
    const char* Text;
  };
  // The text is two digits each for year, month, day, hour, minute and second, then the weekday
  // counted from Sunday as 1. 2026-12-12 15:30:45 gives 261212, 153045 and 7 for Saturday; a
  // Monday ends in 2.
  const SCase cases[] = {
      {LocalTime(2026, 12, 12, 15, 30, 45), "2612121530457"},  // a Saturday
      {LocalTime(2027, 1, 3, 0, 0, 0), "2701030000001"},       // a Sunday
      {LocalTime(2026, 7, 6, 23, 59, 59), "2607062359592"},    // a Monday in summer time
  };
  for (const SCase& c : cases) {
    // Without the reset the twelve-hour limit would still apply from the previous case, and the
    // third time even lies before the second.
    camera.ResetTimeSynchronization();
    camera.NotifyTimeSynchronization(c.Time);
    EXPECT_EQ(camera.GetSynchronisationText(), c.Text);
  }
  EXPECT_EQ(listener.Texts, (std::vector<std::string>{"2612121530457", "2701030000001", "2607062359592"}));
}

TEST(CameraTimeSynchronisation, RunsAtMostEveryTwelveHours) {
  CTestCamera camera(false);
  CSynchronisationListener listener(camera);
  auto hours = [](int32_t count) { return CTimeInterval(0, 0, count, 0, 0, 0); };
  // This attempt has no effect and must not count as a run either: the first step below uses the
  // same time and still expects its event.
  camera.NotifyTimeSynchronization(kNoon);
  EXPECT_TRUE(listener.Texts.empty()) << "not without the alarm buffer";
  camera.UseAlarmBuffer().SetValue(true);

  struct SStep {
    CDateTime Time;
    size_t Events;
  };
  // Exactly twelve hours after the run at noon is still too early; the smallest step more is
  // enough. That second run restarts the wait, so at 24 hours one step is missing and the count
  // stays at 2.
  const SStep steps[] = {
      {kNoon, 1},
      {kNoon + hours(11), 1},
      {kNoon + hours(12), 1},
      {kNoon + hours(12) + CTimeInterval(1), 2},
      {kNoon + hours(24), 2},
  };
  for (const SStep& step : steps) {
    camera.NotifyTimeSynchronization(step.Time);
    EXPECT_EQ(listener.Texts.size(), step.Events) << step.Time.GetValue();
  }
  // A picture-memory association holds the clock back, the schedule no longer does.
  camera.ResetTimeSynchronization();
  camera.SetImageMemoryAssociation(1, true);
  camera.NotifyTimeSynchronization(kNoon + hours(31));
  EXPECT_EQ(listener.Texts.size(), 2u);
  camera.SetImageMemoryAssociation(1, false);
  // The same time as the attempt that was held back now yields the event, so holding back doesn't
  // use up the turn.
  camera.NotifyTimeSynchronization(kNoon + hours(31));
  EXPECT_EQ(listener.Texts.size(), 3u);
}

}  // namespace
