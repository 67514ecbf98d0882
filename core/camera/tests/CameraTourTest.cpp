#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/camera/tests/CameraTestSupport.h"
#include "core/runtime/NotifyListener.h"
#include "core/runtime/StructuredElement.h"

namespace {

struct SMove {
  int32_t Pan;
  int32_t SpanMs;
  bool operator==(const SMove&) const = default;
};

// A camera that records the timed moves the tour gives.
class CTourCamera : public CTestCamera {
 public:
  CTourCamera() : CTestCamera(false) {}
  void AbsolutePanTiltZoomInTime(int32_t pan, int32_t tilt, int32_t zoom, int32_t spanMs) override {
    Moves.push_back({pan, spanMs});
  }
  std::vector<SMove> TakeMoves() { return std::exchange(Moves, {}); }
  std::vector<SMove> Moves;
};

class CChangeTourCounter : public CObvCoreNotifyListener {
 public:
  CChangeTourCounter() { AddFilterTriple(2, 9, 28); }
  ~CChangeTourCounter() override { NotifyRemoveListener(this); }
  void OnNotify(void*, int32_t, int32_t, int32_t, uint16_t) override { ++Count; }
  std::atomic<int> Count{0};
};

STour Tour(std::initializer_list<int32_t> pans, int32_t stayMs = 3000, int32_t moveMs = 3000) {
  STour tour;
  for (int32_t pan : pans) {
    STourPosition position;
    position.PanAngle = pan;
    position.StayDuration = stayMs;
    position.MoveDuration = moveMs;
    tour.Positions.push_back(position);
  }
  return tour;
}

TEST(CameraTour, StepsThroughThePositionsInTurn) {
  CTourCamera camera;
  camera.SetTourList({Tour({100, 200, 300})});
  ASSERT_TRUE(camera.ChangeTour(0));

  camera.ProcessTour(kNoon);
  EXPECT_EQ(camera.TakeMoves(), (std::vector<SMove>{{100, 0}})) << "the first position at once, no span";
  for (int64_t ms = 250; ms < 3000; ms += 250) camera.ProcessTour(Ms(kNoon, ms));
  EXPECT_TRUE(camera.TakeMoves().empty()) << "staying at the first position";

  camera.ProcessTour(Ms(kNoon, 3000));
  EXPECT_EQ(camera.TakeMoves(), (std::vector<SMove>{{200, 3000}}));
  // Arrival at 6 s; the stay counts from there.
  camera.ProcessTour(Ms(kNoon, 8750));
  EXPECT_TRUE(camera.TakeMoves().empty());
  camera.ProcessTour(Ms(kNoon, 9000));
  EXPECT_EQ(camera.TakeMoves(), (std::vector<SMove>{{300, 3000}}));
  camera.ProcessTour(Ms(kNoon, 15000));
  EXPECT_EQ(camera.TakeMoves(), (std::vector<SMove>{{100, 3000}})) << "back to the first with the last's duration";
}

TEST(CameraTour, ChecksAtMostEveryQuarterSecond) {
  CTourCamera camera;
  camera.SetTourList({Tour({1, 2}, 0, 0)});
  camera.ChangeTour(0);
  camera.ProcessTour(kNoon);
  camera.ProcessTour(Ms(kNoon, 100));
  EXPECT_EQ(camera.TakeMoves().size(), 1u) << "100 ms later nothing is looked at";
  camera.ProcessTour(Ms(kNoon, 250));
  EXPECT_EQ(camera.TakeMoves(), (std::vector<SMove>{{2, 0}}));
  // A clock that went back before the last move moves on at once.
  camera.ProcessTour(Ms(kNoon, -5000));
  EXPECT_EQ(camera.TakeMoves(), (std::vector<SMove>{{1, 0}}));
}

TEST(CameraTour, NothingHappensWithoutAPlayableTour) {
  CTourCamera camera;
  CChangeTourCounter events;
  camera.ProcessTour(kNoon);
  camera.SetTourList({STour()});
  EXPECT_EQ(events.Count.load(), 1);
  camera.ChangeTour(0);
  EXPECT_EQ(events.Count.load(), 2);
  for (int64_t ms = 0; ms < 2000; ms += 250) camera.ProcessTour(Ms(kNoon, ms));
  EXPECT_TRUE(camera.TakeMoves().empty()) << "a tour without positions";
  EXPECT_EQ(events.Count.load(), 2) << "and nothing raised";
}

TEST(CameraTour, ChangeTourSelectsRestartsAndRefuses) {
  CTourCamera camera;
  CChangeTourCounter events;
  camera.SetTourList({Tour({1, 2}), Tour({7})});
  ASSERT_EQ(events.Count.load(), 1);
  struct SCase {
    int32_t Index;
    bool Result;
    int32_t Active;
    int Events;
  } cases[] = {
      {-2, false, -1, 1}, {2, false, -1, 1}, {0, true, 0, 2}, {0, true, 0, 2}, {1, true, 1, 3}, {-1, true, -1, 4},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(camera.ChangeTour(c.Index), c.Result) << c.Index;
    EXPECT_EQ(camera.GetActiveTour(), c.Active) << c.Index;
    EXPECT_EQ(events.Count.load(), c.Events) << c.Index;
  }

  camera.ChangeTour(0);
  camera.ProcessTour(kNoon);
  camera.ProcessTour(Ms(kNoon, 3000));
  EXPECT_EQ(camera.TakeMoves(), (std::vector<SMove>{{1, 0}, {2, 3000}}));
  camera.ChangeTour(0);
  camera.ProcessTour(Ms(kNoon, 3100));
  EXPECT_EQ(camera.TakeMoves(), (std::vector<SMove>{{1, 0}})) << "the same index restarts at once";
}

TEST(CameraTour, TourListChangesOnlyWhenItDiffers) {
  CTourCamera camera;
  CChangeTourCounter events;
  const std::vector<STour> tours = {Tour({1, 2, 3})};
  camera.SetTourList(tours);
  camera.SetTourList(tours);
  EXPECT_EQ(events.Count.load(), 1) << "an equal list raises nothing";
  std::vector<STour> speed = tours;
  speed[0].Positions[1].MoveSpeed = 5;
  camera.SetTourList(speed);
  EXPECT_EQ(events.Count.load(), 2);
  EXPECT_EQ(camera.GetTourList()[0].Positions[1].MoveSpeed, 5);

  // A tour that became shorter under the running position restarts at its first.
  camera.ChangeTour(0);
  camera.ProcessTour(kNoon);
  camera.ProcessTour(Ms(kNoon, 3000));
  camera.ProcessTour(Ms(kNoon, 9000));
  EXPECT_EQ(camera.TakeMoves().back(), (SMove{3, 3000}));
  camera.SetTourList({Tour({1, 2})});
  EXPECT_EQ(camera.GetActiveTour(), 0) << "replacing the list keeps the state";
  camera.ProcessTour(Ms(kNoon, 9250));
  EXPECT_EQ(camera.TakeMoves(), (std::vector<SMove>{{1, 0}}));
}

TEST(CameraTour, TourStatusAndSpeedLimitAreApart) {
  CTourCamera camera;
  camera.SetTourStatus(24);
  camera.SetTourStatusRange({0, 8, 2});
  SValueRange status;
  camera.GetTourStatus(status);
  CStructuredElement section("cameratours");
  ReadPanTiltSpeedXml(status, section, true);
  EXPECT_EQ(section.ExportToXml(), "<cameratours><PanTiltSpeed Min=\"1\" Max=\"24\" Step=\"1\"/></cameratours>");
  SValueRange limit;
  camera.GetPanTiltZoomLimit(limit);
  EXPECT_EQ(limit.Max, 8);
}

}  // namespace
