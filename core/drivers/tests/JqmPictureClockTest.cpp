// The times of the pictures of a stream without times of its own: pieces of one picture at the
// camera's pace, then pieces that bring a stall's pictures at once, whole or cut anywhere.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/drivers/jqm/JqmPictureClock.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/TimeInterval.h"

namespace {

constexpr int64_t kMs = kTicksPerMillisecond;
const CDateTime kStart(CDateTime::kUnixEpoch + 1800000000ULL * kTicksPerSecond);

struct SPiece {
  int64_t AtMs;      // when it came, after the stream's request at 0
  int32_t Pictures;  // how many it holds
};

struct SCase {
  const char* Name;
  std::vector<SPiece> Pieces;
  std::vector<int64_t> ExpectedMs;  // each picture's time, in order
};

// Pieces of one picture 100 ms apart: the camera's pace.
std::vector<SPiece> Paced(int64_t fromMs, int32_t count) {
  std::vector<SPiece> pieces;
  for (int32_t k = 0; k < count; ++k) pieces.push_back({fromMs + 100 * k, 1});
  return pieces;
}

std::vector<int64_t> Spaced(int64_t fromMs, int32_t count) {
  std::vector<int64_t> times;
  for (int32_t k = 0; k < count; ++k) times.push_back(fromMs + 100 * k);
  return times;
}

template <typename T>
std::vector<T> Join(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(JqmPictureClock, PicturesOfOnePieceKeepTheCamerasSpacing) {
  // The first piece comes at the stream's request; the camera's pace is 100 ms.
  const SCase cases[] = {
      {"steady", Paced(0, 10), Spaced(0, 10)},
      // The receiver held up for 1.5 s: fifteen pictures at once, taken 100 ms apart.
      {"a stall's pictures in one piece", Join(Paced(0, 10), {{2400, 15}}), Join(Spaced(0, 10), Spaced(1000, 15))},
      // The same pictures in three pieces read one right after the other.
      {"a stall's pictures in pieces", Join(Paced(0, 10), {{2400, 4}, {2401, 7}, {2402, 4}}),
       Join(Spaced(0, 10), Spaced(1000, 15))},
      // The same pictures in pieces of one each, read in a rush, and the next at the pace.
      {"a stall's pictures a piece each",
       Join(Paced(0, 10), {{2400, 1}, {2401, 1}, {2402, 1}, {2403, 1}, {2404, 1}, {2405, 1}, {2406, 1}, {2407, 1},
                           {2408, 1}, {2409, 1}, {2410, 1}, {2411, 1}, {2412, 1}, {2413, 1}, {2414, 1}, {2500, 1}}),
       Join(Join(Spaced(0, 10), Spaced(1000, 15)), {2500})},
      // More pictures than the stall had room for at the pace: none later than its piece came.
      {"more than the pace allows", Join(Paced(0, 10), {{1200, 5}}),
       Join(Spaced(0, 10), {1000, 1100, 1200, 1200, 1200})},
      // The camera paused; its next picture comes alone, at its time.
      {"a pause of the camera", Join(Paced(0, 10), {{5000, 1}, {5100, 1}}), Join(Spaced(0, 10), {5000, 5100})},
      // Before the pace is known a piece's pictures share the span since the last picture.
      {"pace not known yet", {{0, 1}, {400, 4}}, {0, 100, 200, 300, 400}},
      // The first piece of a stream spreads its pictures from the request on.
      {"first piece", {{400, 4}}, {0, 100, 200, 300}},
      // The receiver came late to the first picture and read the second right after it: the
      // pace is not the gap between them.
      {"a late start", Join({{90, 1}, {100, 1}}, Paced(200, 20)), Spaced(0, 22)},
      // The receiver held up for longer than any pause of the camera: what it then reads at
      // once is the backlog of the whole stall, not pictures taken now.
      {"a long stall's pictures in one piece", Join(Paced(0, 10), {{4400, 35}}),
       Join(Spaced(0, 10), Spaced(1000, 35))},
      // The first of a stall's pictures comes alone, late; it does not make the pace slower.
      {"a stall's pictures a piece each, then more",
       Join(Join(Paced(0, 10), {{2400, 1}, {2401, 1}, {2402, 1}, {2403, 1}, {2404, 1}, {2405, 1}, {2406, 1},
                                {2407, 1}, {2408, 1}, {2409, 1}, {2410, 1}, {2411, 1}, {2412, 1}, {2413, 1},
                                {2414, 1}}),
            {{2500, 1}, {2600, 1}, {3000, 4}}),
       Join(Join(Spaced(0, 10), Spaced(1000, 15)), Spaced(2500, 6))},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Name);
    CJqmPictureClock clock;
    clock.Restart();
    std::vector<int64_t> times;
    for (const SPiece& piece : test.Pieces) {
      const CDateTime now = kStart + CTimeInterval(piece.AtMs * kMs);
      for (int32_t i = 0; i < piece.Pictures; ++i)
        times.push_back((clock.Stamp(kStart, now, i, piece.Pictures) - kStart).GetValue() / kMs);
    }
    EXPECT_EQ(times, test.ExpectedMs);
  }
}

// A new request starts the stream's times again from its own request.
TEST(JqmPictureClock, ARestartedStreamBeginsAtItsRequest) {
  CJqmPictureClock clock;
  for (const int64_t at : {100, 200, 300}) clock.Stamp(kStart, kStart + CTimeInterval(at * kMs), 0, 1);
  clock.Restart();
  const CDateTime request = kStart + CTimeInterval(5000 * kMs);
  const CDateTime now = request + CTimeInterval(200 * kMs);
  EXPECT_EQ(clock.Stamp(request, now, 0, 2), request);
  EXPECT_EQ(clock.Stamp(request, now, 1, 2), request + CTimeInterval(100 * kMs));
}

// Two pieces taken within one tick of the clock are two pieces: the second's pictures follow
// the first's, whether the pace is known yet or not.
TEST(JqmPictureClock, PiecesTakenWithinOneTickKeepTheirOrder) {
  for (const int32_t pacedBefore : {0, 8}) {
    SCOPED_TRACE(pacedBefore);
    CJqmPictureClock clock;
    int64_t at = 0;
    for (int32_t k = 0; k < pacedBefore; ++k) clock.Stamp(kStart, kStart + CTimeInterval((at += 100) * kMs), 0, 1);
    const CDateTime now = kStart + CTimeInterval((at + 700) * kMs);
    std::vector<CDateTime> times;
    for (int32_t piece = 0; piece < 2; ++piece) {
      for (int32_t slot = 0; slot < 3; ++slot) times.push_back(clock.Stamp(kStart, now, slot, 3));
    }
    for (size_t i = 1; i < times.size(); ++i) {
      EXPECT_GE(times[i].GetValue(), times[i - 1].GetValue()) << i;
      EXPECT_LE(times[i].GetValue(), now.GetValue()) << i;
    }
  }
}

}  // namespace
