/*
 * Feeds the object database one frame at a time and checks which objects it keeps, which are lost,
 * and their size and velocity. Each update takes the full set of objects in a frame, so an object
 * left out counts as lost. Size and velocity come from a separate attribute call, which must
 * follow the update. The history ring that velocity relies on is also tested alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/metadata/analytics/JvxDB.h"

namespace {

CJvxObjectBasic Entry(uint32_t id, uint32_t time, SJvxRect rect) {
  CJvxObjectBasic entry;
  entry.m_ObjectId = id;
  entry.m_Detail.m_Time = time;
  entry.m_Detail.m_Rect = rect;
  return entry;
}

// What the tests compare of an object; details is the number of positions in its history.
struct SSeen {
  uint32_t id;
  bool lost;
  int32_t details;
};

std::vector<SSeen> Seen(const CJvxObjectList& list) {
  std::vector<SSeen> seen;
  for (const CJvxObject& object : list) seen.push_back({object.m_ObjectId, object.m_Lost, object.GetHistory().GetCount()});
  return seen;
}

void ExpectSeen(const CJvxObjectList& list, const std::vector<SSeen>& expected) {
  const std::vector<SSeen> seen = Seen(list);
  // ASSERT leaves this function on a size mismatch, before the loop could index past the shorter
  // list.
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].id, expected[i].id) << i;
    EXPECT_EQ(seen[i].lost, expected[i].lost) << i;
    EXPECT_EQ(seen[i].details, expected[i].details) << i;
  }
}

TEST(JvxDB, LostObjectStaysOneFrameAndComesBackNew) {
  CJvxDB db;
  const SJvxRect box{0, 0, 9, 9};
  db.UpdateMovingObjects({Entry(3, 0, box), Entry(7, 0, box)});
  db.UpdateMovingObjects({Entry(3, 40, box), Entry(7, 40, box)});
  // Object 7 is left out, so it stays as lost with its two details. Object 5 is new and appears
  // between 3 and 7, as the list is in identifier order.
  db.UpdateMovingObjects({Entry(3, 80, box), Entry(5, 80, box)});
  ExpectSeen(db.GetMovingObjects(), {{3, false, 3}, {5, false, 1}, {7, true, 2}});
  // 7 returns while still listed as lost, yet it starts again with one detail. 3 and 5 are now the
  // lost ones.
  db.UpdateMovingObjects({Entry(7, 120, box)});
  ExpectSeen(db.GetMovingObjects(), {{3, true, 3}, {5, true, 1}, {7, false, 1}});
  db.UpdateMovingObjects({});
  ExpectSeen(db.GetMovingObjects(), {{7, true, 1}});
  db.UpdateMovingObjects({});
  EXPECT_TRUE(db.GetMovingObjects().empty());
}

TEST(JvxDB, SizeAndVelocityFromTheHistory) {
  CJvxDB db;
  const uint32_t start = 0xFFFFFF00u;  // the millisecond count wraps on the third frame
  std::vector<float> dx;
  for (int32_t frame = 0; frame < 7; ++frame) {
    const int32_t x = 10 * frame * frame;  // accelerating: the span decides the velocity
    // The start is 256 below the wrap, so frame 3 at +300 has time 44. Time differences must be
    // taken in unsigned arithmetic to stay right across it.
    db.UpdateMovingObjects({Entry(1, start + 100u * frame, {x, 0, x + 10, 20})});
    db.UpdateMovingAttributes();
    const CJvxObject& object = db.GetMovingObjects().front();
    // Both edges belong to the rectangle: 10 - 0 + 1 = 11.
    EXPECT_EQ(object.m_Width, 11);
    EXPECT_EQ(object.m_Height, 21);
    EXPECT_EQ(object.m_Dy, 0.0f);
    dx.push_back(object.m_Dx);
  }
  // A single detail gives no distance to measure, so the velocity is 0.
  EXPECT_EQ(dx[0], 0.0f);
  EXPECT_FLOAT_EQ(dx[1], 10.0f / 100);
  // Newest against oldest detail: from x = 0 to x = 160 in 400 ms. The last step alone would give
  // 70 / 100.
  EXPECT_FLOAT_EQ(dx[4], 160.0f / 400);
  // From the sixth frame on the oldest detail is four frames back.
  EXPECT_FLOAT_EQ(dx[5], (250.0f - 10.0f) / 400);
  EXPECT_FLOAT_EQ(dx[6], (360.0f - 40.0f) / 400);
}

TEST(JvxDB, VelocityEdgeCases) {
  CJvxDB db;
  // Two details at the same time; the centre moves by (30, -40).
  db.UpdateMovingObjects({Entry(1, 500, {0, 100, 0, 100})});
  // No time has passed between the two details, so dividing by the difference is not possible and
  // the speed must be 0.
  db.UpdateMovingObjects({Entry(1, 500, {30, 60, 30, 60})});
  db.UpdateMovingAttributes();
  const CJvxObject& same = db.GetMovingObjects().front();
  EXPECT_EQ(same.m_Dv, 0.0f);
  // A rectangle with left = right is one unit wide.
  EXPECT_EQ(same.m_Width, 1);
  db.UpdateMovingObjects({Entry(1, 600, {30, 60, 30, 60})});
  db.UpdateMovingAttributes();
  const CJvxObject& later = db.GetMovingObjects().front();
  // Measured from the first detail at 500 to this one at 600: 30 / 100 and -40 / 100, with speed
  // 0.5 as the length of that vector.
  EXPECT_FLOAT_EQ(later.m_Dx, 0.3f);
  EXPECT_FLOAT_EQ(later.m_Dy, -0.4f);
  EXPECT_FLOAT_EQ(later.m_Dv, 0.5f);

  // Static objects get a size but never a velocity.
  db.UpdateStaticObjects({Entry(2, 0, {0, 0, 4, 4})});
  // Moves 50 units in 100 ms, so the 0 expected below is not for lack of movement.
  db.UpdateStaticObjects({Entry(2, 100, {50, 0, 54, 4})});
  db.UpdateStaticAttributes();
  EXPECT_EQ(db.GetStaticObjects().front().m_Width, 5);
  EXPECT_EQ(db.GetStaticObjects().front().m_Dx, 0.0f);
}

TEST(JvxObjectHistory, NewestFirstOverTheRing) {
  CJvxObjectHistory history;
  EXPECT_EQ(history.GetDetail(0), nullptr);
  for (uint32_t time = 1; time <= 7; ++time) {
    CJvxObjectDetail detail;
    detail.m_Time = time;
    history.Push(detail);
  }
  // Seven pushes into five places leave the times 3 to 7. Index 0 is the newest, and an index at
  // or past the count gives null.
  EXPECT_EQ(history.GetCount(), 5);
  for (int32_t n = 0; n < 5; ++n) EXPECT_EQ(history.GetDetail(n)->m_Time, 7u - n);
  EXPECT_EQ(history.GetDetail(5), nullptr);
}

}  // namespace
