#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/recordings/tests/PlaybackDriver.h"
#include "core/recordings/tests/RecordingFixtures.h"

// The playback of recordings made by the independent fixture writer, one idle pass at a
// time (PlaybackDriver.h): forward, reverse, stepped and cued, across the files of a series.

namespace {

constexpr int64_t kPlaybackSecond = 10000000;
constexpr int64_t kFrame = kPlaybackSecond / 10;
const CDateTime kStart(134110377300000000);

// Five files of ten frames, a key frame every fifth; two seconds of pause before the second
// file; the last file left unclosed (no index table).
std::vector<std::string> Series() {
  return CRecordingFixtures::Get().Make(std::string(kH264Options) +
                                        " --duration 5 --frames-per-file 10 --gap 2 --unclosed");
}

// The time the writer gave frame i of the series.
CDateTime SeriesTime(int32_t frame) {
  return CDateTime(kStart.GetValue() + frame * kFrame + (frame >= 10 ? 2 * kPlaybackSecond : 0));
}

CTimeInterval Speed(int64_t timesNormal) { return CTimeInterval(timesNormal * kPlaybackSecond); }

bool IsPredicted(int32_t type) { return type == 4 || type == 7; }

// The error lines, less the estimates' complaints about files shorter than a second.
std::string Errors(const CPlaybackDriver& driver) {
  std::string errors;
  size_t start = 0;
  for (size_t end = driver.m_Errors.find('\n'); end != std::string::npos;
       start = end + 1, end = driver.m_Errors.find('\n', start)) {
    const std::string line = driver.m_Errors.substr(start, end - start);
    if (line.rfind("EstimateIndexFromTime", 0) != 0) errors += line + "\n";
  }
  return errors;
}

// Steps through the playback frame by frame and collects the times of the frames stepped to,
// until a step moves no more. A caller that steps back gets the key frame before the frame
// it wants and walks from there with its last index, as a decoder must; every frame handed
// out on the way is a key frame or the one after the caller's last.
std::vector<CDateTime> StepThrough(CPlaybackDriver& driver, int32_t direction, int32_t last) {
  std::vector<CDateTime> times;
  for (int32_t step = 0; step < 200; ++step) {
    const int32_t wanted = last + direction;
    driver.m_Playback.Step(direction);
    driver.Settle();
    CDateTime time;
    int32_t type = 0;
    int32_t index = driver.Take(last, &time, &type);
    for (int32_t walk = 0; walk < 20 && direction < 0 && index >= 0 && index < wanted; ++walk) {
      const int32_t previous = index;
      index = driver.Take(previous, &time, &type);
      EXPECT_TRUE(index == previous + 1 || !IsPredicted(type));
    }
    if (index < 0 || index == last) break;
    EXPECT_EQ(index, wanted) << "one frame on";
    if (direction > 0) {
      EXPECT_TRUE(index == last + 1 || !IsPredicted(type)) << "a decoder can go on from each frame";
    }
    times.push_back(time);
    last = index;
  }
  return times;
}

TEST(PlaybackTest, StepsThroughEveryFrameOfASeriesForwardAndBack) {
  const std::vector<std::string> files = Series();
  ASSERT_EQ(files.size(), 5u);
  CPlaybackDriver driver;
  ASSERT_TRUE(driver.Load(files[0]));
  driver.Settle();
  EXPECT_EQ(driver.m_Playback.GetCueStatus(), eCueUnderWay) << "the load's own cue is not watched";
  const CTimeInterval still;
  driver.m_Playback.CueToBegin(&still, false);
  driver.Settle();
  EXPECT_EQ(driver.m_Playback.GetCueStatus(), eCueReached);

  CDateTime time;
  int32_t type = 0;
  const int32_t first = driver.Take(-1, &time, &type);
  EXPECT_EQ(first, 1) << "a series' first frame has index 1";
  EXPECT_EQ(time, SeriesTime(0));
  EXPECT_EQ(type, 5);
  EXPECT_TRUE(driver.m_Playback.IsAtBegin());

  std::vector<CDateTime> forward = StepThrough(driver, 1, first);
  forward.insert(forward.begin(), time);
  ASSERT_EQ(forward.size(), 50u) << driver.m_Errors;
  for (int32_t frame = 0; frame < 50; ++frame) EXPECT_EQ(forward[frame], SeriesTime(frame)) << frame;
  EXPECT_TRUE(driver.m_Playback.IsAtEnd());
  EXPECT_EQ(driver.m_Playback.GetFileNumber(), 5);
  // The files are joined without gaps in their indexes; the last one was indexed by a scan.
  const std::vector<SFileInfo> list = driver.m_Playback.GetFileList();
  ASSERT_EQ(list.size(), 5u);
  for (int32_t file = 0; file < 5; ++file) {
    EXPECT_EQ(list[file].FileNumber, file + 1);
    EXPECT_EQ(list[file].FirstIndex, 1 + 10 * file);
    EXPECT_EQ(list[file].FrameCount, 10);
  }

  const std::vector<CDateTime> back = StepThrough(driver, -1, first + 49);
  ASSERT_EQ(back.size(), 49u) << driver.m_Errors;
  for (int32_t frame = 0; frame < 49; ++frame) EXPECT_EQ(back[frame], SeriesTime(48 - frame)) << frame;
  EXPECT_EQ(Errors(driver), "");
}

TEST(PlaybackTest, ReverseStepsFromTheEndOfAnUnclosedLastFile) {
  const std::vector<std::string> files = Series();
  ASSERT_EQ(files.size(), 5u);
  CPlaybackDriver driver;
  ASSERT_TRUE(driver.Load(files[4], false, SeriesTime(49)));
  driver.Settle();
  CDateTime time;
  const int32_t last = driver.Take(-1, &time);
  ASSERT_GE(last, 0);
  EXPECT_EQ(time, SeriesTime(45)) << "the key frame before the cue point";
  const std::vector<CDateTime> back = StepThrough(driver, -1, last);
  ASSERT_EQ(back.size(), 45u) << driver.m_Errors;
  EXPECT_EQ(back.back(), SeriesTime(0));
}

TEST(PlaybackTest, PlayingForwardAtEightTimesReachesTheEnd) {
  const std::vector<std::string> files = Series();
  ASSERT_EQ(files.size(), 5u);
  CPlaybackDriver driver;
  ASSERT_TRUE(driver.Load(files[0]));
  driver.Settle();
  driver.m_Playback.Play(nullptr);
  const CTimeInterval fast = Speed(8);
  driver.m_Playback.Play(&fast);
  int32_t last = -1;
  CDateTime previous;
  int32_t frames = 0;
  for (int32_t tick = 0; tick < 400 && previous != SeriesTime(49); ++tick) {
    driver.m_Now += CTimeInterval(kPlaybackSecond / 25);
    driver.Settle();
    CDateTime time;
    int32_t type = 0;
    const int32_t index = driver.Take(last, &time, &type);
    ASSERT_GE(index, 0);
    if (index == last) continue;
    // A decoder can go on from every frame it gets: a key frame or the next one.
    EXPECT_TRUE(!IsPredicted(type) || index == last + 1) << index << " after " << last;
    EXPECT_GT(time, previous);
    previous = time;
    last = index;
    ++frames;
  }
  EXPECT_TRUE(driver.m_Playback.IsAtEnd());
  EXPECT_EQ(previous, SeriesTime(49));
  EXPECT_GE(frames, 10);
}

// A speed set while the recording plays goes on from where its clock has come to, also when it
// comes within the millisecond of the one before (a player steering the recording to a clock
// sets two now and then); only play from a standstill goes on from the frame handed out last,
// which lies up to a frame ahead of the clock.
TEST(PlaybackTest, ASpeedSetWhilePlayingGoesOnFromTheClockHoweverSoonAfterTheLast) {
  const std::vector<std::string> files =
      CRecordingFixtures::Get().Make("--codec h264 --size 64x48 --rate 10 --gop 1 --duration 2");
  ASSERT_FALSE(files.empty());
  struct SCase {
    const char* Name;
    int64_t Before;  // set first, in the millisecond the frame was handed out
    int64_t After;   // then in the same millisecond
    int32_t Expected;  // the frame handed out 30 ms later
  } const cases[] = {
      {"normal speed set again", kPlaybackSecond, kPlaybackSecond, 3},
      {"slowed, then slowed more", kPlaybackSecond * 9 / 10, kPlaybackSecond * 8 / 10, 3},
      {"from a standstill", 0, kPlaybackSecond, 4},
  };
  const CTimeInterval still;
  const CTimeInterval normal = Speed(1);
  for (const SCase& item : cases) {
    SCOPED_TRACE(item.Name);
    CPlaybackDriver driver;
    ASSERT_TRUE(driver.Load(files[0]));
    driver.Settle();
    const CDateTime begin = SeriesTime(0);
    driver.m_Playback.CueToTime(&begin, &still, true);
    driver.Settle();
    driver.m_Playback.Play(&normal);
    // 250 ms in: the frame at or after the clock, 300 ms.
    driver.m_Now += CTimeInterval(kPlaybackSecond / 4);
    driver.Settle();
    CDateTime time;
    const int32_t last = driver.Take(-1, &time);
    ASSERT_EQ(time, SeriesTime(3));
    const CTimeInterval before(item.Before);
    const CTimeInterval after(item.After);
    driver.m_Playback.Play(&before);
    driver.m_Playback.Play(&after);
    driver.m_Now += CTimeInterval(kPlaybackSecond * 3 / 100);
    driver.Settle();
    driver.Take(last, &time);
    EXPECT_EQ(time, SeriesTime(item.Expected));
  }
}

TEST(PlaybackTest, CuesLandOnAKeyFrameAcrossFilesAndGaps) {
  const std::vector<std::string> files = Series();
  ASSERT_EQ(files.size(), 5u);
  CPlaybackDriver driver;
  ASSERT_TRUE(driver.Load(files[0]));
  driver.Settle();

  struct SCase {
    CDateTime Cue;
    CDateTime Expected;  // the frame handed out to a caller without last frame
  } const cases[] = {
      {SeriesTime(33), SeriesTime(30)},                        // a P-frame of file 4: its key frame
      {SeriesTime(12), SeriesTime(10)},                        // file 2, read again
      {CDateTime(kStart.GetValue() + 2 * kPlaybackSecond), SeriesTime(10)},  // in the pause: the next frame
      {CDateTime(kStart.GetValue() - 60 * kPlaybackSecond), SeriesTime(0)},  // before the start
      {CDateTime(SeriesTime(49).GetValue() + 60 * kPlaybackSecond), SeriesTime(45)},  // after the end
  };
  const CTimeInterval still;
  for (const SCase& item : cases) {
    driver.m_Playback.CueToTime(&item.Cue, &still, true);
    EXPECT_EQ(driver.m_Playback.GetCueStatus(), eCueUnderWay);
    driver.Settle();
    EXPECT_EQ(driver.m_Playback.GetCueStatus(), eCueReached);
    CDateTime time;
    int32_t type = 0;
    const int32_t index = driver.Take(-1, &time, &type);
    ASSERT_GE(index, 0);
    EXPECT_EQ(time, item.Expected);
    EXPECT_FALSE(IsPredicted(type));
    // The caller goes on from its frame: the next one is handed out, P-frame or not.
    driver.m_Playback.Step(1);
    driver.Settle();
    CDateTime next;
    EXPECT_EQ(driver.Take(index, &next), index + 1 > driver.m_Ring.GetNewestIndex() ? index : index + 1);
  }
  EXPECT_EQ(Errors(driver), "");
}

// However the passes of the device thread fall between the caller's looks, a cue that says
// it is done has its own frame ready: the caller never starts from a frame the reader had
// held before the cue.
TEST(PlaybackTest, ACueIsDoneOnlyOnceItsFrameIsHeld) {
  const std::vector<std::string> files = Series();
  ASSERT_EQ(files.size(), 5u);
  struct SCase {
    const char* Name;
    CDateTime From;  // where the playback stands before the cue
    CDateTime Cue;   // 0: to the beginning
    bool ClearBuffer;
    CDateTime Expected;
  } const cases[] = {
      {"begin from the last file", SeriesTime(45), CDateTime(), true, SeriesTime(0)},
      {"begin from the last file, buffer kept", SeriesTime(45), CDateTime(), false, SeriesTime(0)},
      {"begin from the second frame's key frame", SeriesTime(5), CDateTime(), false, SeriesTime(0)},
      {"begin from the middle", SeriesTime(25), CDateTime(), true, SeriesTime(0)},
      {"a P-frame of file 4 from the start", SeriesTime(0), SeriesTime(33), true, SeriesTime(30)},
      {"file 2 from the end", SeriesTime(49), SeriesTime(12), false, SeriesTime(10)},
      {"the end from the start", SeriesTime(0), SeriesTime(49), true, SeriesTime(45)},
      {"the end again, from the last file", SeriesTime(45), SeriesTime(49), true, SeriesTime(45)},
  };
  const CTimeInterval still;
  // The second cue comes once the reader has filled the window around the first cue's frame,
  // or as soon as the first cue is done, or a few frames later, while the window still fills.
  constexpr int32_t kFilled = -1;
  for (const int32_t morePasses : {kFilled, 0, 12})
  for (const SCase& item : cases) {
    SCOPED_TRACE(item.Name);
    SCOPED_TRACE(morePasses == kFilled ? "window filled" : "passes after the first cue: " + std::to_string(morePasses));
    CPlaybackDriver driver;
    ASSERT_TRUE(driver.Load(files[0]));
    driver.Settle();
    driver.m_Playback.CueToTime(&item.From, &still, true);
    if (morePasses == kFilled) {
      driver.Settle();
    } else {
      for (int32_t passes = 0; passes < 20000 && driver.m_Playback.GetCueStatus() == eCueUnderWay; ++passes)
        driver.Pass();
      for (int32_t passes = 0; passes < morePasses; ++passes) driver.Pass();
    }
    const int32_t before = driver.Take(-1);
    ASSERT_GE(before, 0);
    if (item.Cue.IsZero()) {
      driver.m_Playback.CueToBegin(&still, item.ClearBuffer);
    } else {
      driver.m_Playback.CueToTime(&item.Cue, &still, item.ClearBuffer);
    }
    // The caller looks as soon as the idle pass that decided the cue is over, before the
    // frame that pass asked for comes in.
    int32_t passes = 0;
    for (; passes < 20000; ++passes) {
      const bool asked = driver.Idle();
      if (driver.m_Playback.GetCueStatus() != eCueUnderWay) break;
      if (asked) driver.Read();
    }
    EXPECT_EQ(driver.m_Playback.GetCueStatus(), eCueReached);
    CDateTime time;
    int32_t type = 0;
    int32_t index = driver.Take(-1, &time, &type);
    EXPECT_GE(index, 0);
    EXPECT_EQ(time, item.Expected) << "after " << passes << " passes";
    EXPECT_FALSE(IsPredicted(type));
    if (item.Cue.IsZero()) {
      EXPECT_TRUE(driver.m_Playback.IsAtBegin());
    }
    // A decoder walks on from its key frame to the frame of the cue, which is held already.
    for (int32_t walk = 0, previous = -1; walk < 20 && index != previous; ++walk) {
      previous = index;
      index = driver.Take(previous, &time);
    }
    EXPECT_EQ(time, item.Cue.IsZero() ? SeriesTime(0) : item.Cue);
  }
}

// A cue that empties the ring, looked at before the reader brought the cue's first frame: the
// frames held are of the place play left, and none of them is handed out, nor do they tell an
// end; a player that cannot wait for the cue would show such a frame between the pictures
// before and after it. From the cue's first frame on, the cue's own frames come. The place
// left is held as a cue leaves it once done: its key frame and a few after it.
TEST(PlaybackTest, FramesOfThePlaceBeforeACueThatEmptiesTheRingAreNotHandedOut) {
  const std::vector<std::string> files = Series();
  ASSERT_EQ(files.size(), 5u);
  struct SCase {
    const char* Name;
    CDateTime From;
    CDateTime Cue;
    CDateTime KeyFrame;  // at or before the cue
  } const cases[] = {
      {"back to file 2 from the last file", SeriesTime(45), SeriesTime(12), SeriesTime(10)},
      {"on to the last file from the start", SeriesTime(0), SeriesTime(47), SeriesTime(45)},
      {"back within the last file", SeriesTime(49), SeriesTime(41), SeriesTime(40)},
  };
  const CTimeInterval still;
  for (const SCase& item : cases) {
    SCOPED_TRACE(item.Name);
    CPlaybackDriver driver;
    ASSERT_TRUE(driver.Load(files[0]));
    driver.Settle();
    driver.m_Playback.CueToTime(&item.From, &still, true);
    for (int32_t passes = 0; passes < 20000 && driver.m_Playback.GetCueStatus() == eCueUnderWay; ++passes) driver.Pass();
    ASSERT_GE(driver.Take(-1), 0);
    driver.m_Playback.CueToTime(&item.Cue, &still, true);
    CDateTime time;
    const auto atTheCue = [&](int32_t index) { return index < 0 || time == item.KeyFrame; };
    EXPECT_TRUE(atTheCue(driver.Take(-1, &time))) << "a frame of " << (time.GetValue() - kStart.GetValue()) / 10000 << " ms";
    EXPECT_FALSE(driver.m_Playback.IsAtEnd());
    // The reader's pass that asked for the cue's first frame changes nothing until it came.
    if (driver.Idle()) {
      EXPECT_TRUE(atTheCue(driver.Take(-1, &time))) << "a frame of " << (time.GetValue() - kStart.GetValue()) / 10000 << " ms";
      driver.Read();
    }
    driver.Settle();
    EXPECT_GE(driver.Take(-1, &time), 0);
    EXPECT_EQ(time, item.KeyFrame);
  }
}

// A cue into the middle of a recording still being read from its start: whatever frame the
// reader has on its way when the cue comes, and whether the ring is emptied or kept, the cue
// is reached, never ended at the beginning, and is done once the frames up to its time are
// held. The frames held before it reach back to the beginning, and their newest key frame may
// lie within a second of it. A caller that looks as the frame on its way came in, before the
// cue is done, takes none from past the place cued to: a player that cannot wait for the cue
// would show it between the pictures before and after the cue.
TEST(PlaybackTest, ACueIntoTheMiddleIsReachedWhateverFrameIsOnItsWay) {
  const std::vector<std::string> files =
      CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 3");
  ASSERT_EQ(files.size(), 1u);
  const auto frameTime = [](int32_t frame) { return kStart.GetValue() + static_cast<uint64_t>(frame * kFrame); };
  struct SCase {
    int64_t Milliseconds;  // the cue, after the first frame
    int32_t KeyFrame;      // the key frame at or before it
    int32_t Frame;         // the frame at or before it
  } const cases[] = {{1234, 10, 12}, {2050, 20, 20}};
  const CTimeInterval still;
  for (const SCase& item : cases)
  for (const bool clearBuffer : {true, false})
  for (int32_t onItsWay = 2; onItsWay <= 30; ++onItsWay) {
    SCOPED_TRACE("cue at " + std::to_string(item.Milliseconds) + " ms, " +
                 (clearBuffer ? "ring emptied" : "ring kept") + ", frame on its way: " + std::to_string(onItsWay));
    const CDateTime cue(kStart.GetValue() + static_cast<uint64_t>(item.Milliseconds * kPlaybackSecond / 1000));
    CPlaybackDriver driver;
    ASSERT_TRUE(driver.Load(files[0], true));
    // The player's first cue, five frames on, and the reader's request for the frame on its
    // way; the cue comes before the frame.
    driver.m_Playback.CueToBegin(&still, false);
    driver.m_Playback.Step(5);
    for (int32_t passes = 0; passes < 100 && driver.m_Ring.GetCount() < onItsWay - 1; ++passes) driver.Pass();
    ASSERT_EQ(driver.m_Ring.GetCount(), onItsWay - 1);
    ASSERT_TRUE(driver.Idle());
    driver.m_Playback.CueToTime(&cue, &still, clearBuffer);
    driver.Read();
    CDateTime early;
    if (driver.Take(-1, &early) >= 0) {
      EXPECT_LE(early.GetValue(), cue.GetValue()) << "the frame taken as the one on its way came in";
    }
    int32_t passes = 0;
    for (; passes < 20000; ++passes) {
      const bool asked = driver.Idle();
      if (driver.m_Playback.GetCueStatus() != eCueUnderWay) break;
      if (asked) driver.Read();
    }
    EXPECT_EQ(driver.m_Playback.GetCueStatus(), eCueReached) << "after " << passes << " passes";
    // The key frame before the cue, and from it the frames up to the cue, are held already.
    CDateTime time;
    int32_t index = driver.Take(-1, &time);
    EXPECT_EQ(time.GetValue(), frameTime(item.KeyFrame));
    for (int32_t walk = 0, previous = -1; walk < 20 && index != previous; ++walk) {
      previous = index;
      index = driver.Take(previous, &time);
    }
    EXPECT_GE(time.GetValue(), frameTime(item.Frame));
  }
}

TEST(PlaybackTest, OldVersionsAndCodecsPlayWholeAndAlone) {
  struct SCase {
    const char* Options;
    int32_t Frames;
    int32_t KeyType;
  } const cases[] = {
      {"--codec jpeg --size 32x32 --rate 10 --duration 1 --version 0", 10, 1},
      {"--codec jpeg --size 32x32 --rate 10 --duration 1 --version 1", 10, 1},
      {"--codec mpeg4 --size 64x48 --rate 10 --duration 1 --gop 4 --version 1", 10, 3},
      {"--codec mpeg4 --size 64x48 --rate 10 --duration 1 --gop 4 --mask 1,255,10:20,30:40 --flip 180", 10, 3},
  };
  for (const SCase& item : cases) {
    SCOPED_TRACE(item.Options);
    const std::vector<std::string> files = CRecordingFixtures::Get().Make(item.Options);
    ASSERT_EQ(files.size(), 1u);
    CPlaybackDriver driver;
    ASSERT_TRUE(driver.Load(files[0], true));
    driver.Settle();
    CDateTime time;
    int32_t type = 0;
    const int32_t first = driver.Take(-1, &time, &type);
    EXPECT_EQ(type, item.KeyType);
    const std::vector<CDateTime> rest = StepThrough(driver, 1, first);
    EXPECT_EQ(static_cast<int32_t>(rest.size()) + 1, item.Frames) << driver.m_Errors;
    EXPECT_TRUE(driver.m_Playback.IsAtEnd());
  }
}

TEST(PlaybackTest, MaskingBlockReachesTheCameraAndPlainFilesHaveNone) {
  const std::vector<std::string> masked =
      CRecordingFixtures::Get().Make("--codec jpeg --size 32x32 --rate 10 --duration 0.3 --mask 1,255,10:20,30:40 --flip 180");
  const std::vector<std::string> plain =
      CRecordingFixtures::Get().Make("--codec jpeg --size 32x32 --rate 10 --duration 0.3");
  ASSERT_EQ(masked.size(), 1u);
  ASSERT_EQ(plain.size(), 1u);
  CPlaybackDriver driver;
  ASSERT_TRUE(driver.Load(masked[0], true));
  driver.Settle();
  ASSERT_GE(driver.m_MaskingBlock.GetLength(), 14);
  EXPECT_EQ(driver.m_MaskingBlock.GetWord(2), 180) << "big-endian flip angle";
  EXPECT_EQ(driver.m_MaskingBlock.GetWord(4), 1) << "one mask";
  ASSERT_TRUE(driver.Load(plain[0], true));
  driver.Settle();
  EXPECT_TRUE(driver.m_MaskingBlock.IsEmpty());
}

TEST(PlaybackTest, LockedRecordingPlaysWithItsPasswordOnly) {
  const std::vector<std::string> files =
      CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 1 --password secret --position 1,2,3,4,1");
  ASSERT_EQ(files.size(), 1u);
  {
    CPlaybackDriver driver;
    ASSERT_EQ(driver.m_Port.SetPassword("secret"), 1);
    ASSERT_TRUE(driver.Load(files[0], true));
    driver.Settle();
    CDateTime time;
    const int32_t first = driver.Take(-1, &time);
    EXPECT_EQ(StepThrough(driver, 1, first).size(), 9u) << driver.m_Errors;
    CDeviceFrame parts;
    driver.m_Playback.TakeCurrentFrame(-1, &parts, nullptr);
    CTaggedDataArray position;
    ASSERT_TRUE(parts.FindTag(5, position)) << "the plain camera position travels with the frame";
    EXPECT_EQ(position.GetLength(), 17);
  }
  {
    CPlaybackDriver driver;
    ASSERT_EQ(driver.m_Port.SetPassword("wrong"), 1);
    ASSERT_TRUE(driver.Load(files[0], true));
    driver.Settle();
    EXPECT_EQ(driver.Take(-1), -1) << "no garbage is played";
    EXPECT_TRUE(driver.m_Playback.IsReadingStopped());
    EXPECT_NE(driver.m_Errors.find("last good frame"), std::string::npos) << driver.m_Errors;
    EXPECT_LE(driver.m_Requests, 2) << "a refused file is not read again and again";
  }
  {
    // Loaded first and given its password after, as the core interface does it: no frame is
    // read without the key, so nothing looks damaged.
    CPlaybackDriver driver;
    ASSERT_TRUE(driver.Load(files[0], true));
    driver.Settle();
    EXPECT_EQ(driver.m_Requests, 0);
    EXPECT_EQ(driver.Take(-1), -1);
    EXPECT_FALSE(driver.m_Playback.IsReadingStopped());
    EXPECT_FALSE(driver.m_Playback.GetStartTime().IsZero()) << "the header tells the range without the key";
    ASSERT_EQ(driver.m_Port.SetPassword("secret"), 1);
    driver.Settle();
    const int32_t first = driver.Take(-1);
    EXPECT_EQ(StepThrough(driver, 1, first).size(), 9u);
    EXPECT_EQ(driver.m_Errors, "");
  }
}

// A copy of the file with the bytes at `offset` replaced.
std::string Damaged(const std::string& path, size_t offset, const std::string& bytes, const std::string& name) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), {});
  data.replace(offset, bytes.size(), bytes);
  const std::string copy = path.substr(0, path.rfind('/') + 1) + name;
  std::ofstream(copy, std::ios::binary) << data;
  return copy;
}

TEST(PlaybackTest, DamagedFileEndsAtItsLastGoodFrame) {
  const std::vector<std::string> files = CRecordingFixtures::Get().Make("--codec jpeg --size 32x32 --rate 10 --duration 1");
  ASSERT_EQ(files.size(), 1u);
  CPlaybackDriver reader;
  ASSERT_TRUE(reader.Load(files[0], true));
  reader.Settle();
  const SRecordingSeries series = reader.m_Playback.GetSeries();
  ASSERT_EQ(series.Index.size(), 10u);
  const uint32_t sixth = series.Index[5].Offset;

  struct SCase {
    const char* Name;
    size_t Offset;
    std::string Bytes;
  } const cases[] = {
      {"magic.cam", sixth + 6, std::string("XXXX")},               // start-of-frame magic
      {"length.cam", sixth + 12, std::string("\xff\xff\xff\x7f", 4)},  // package past the end
      {"data.cam", sixth + 16 + 6 + 40, std::string("\x01\x00", 2)},   // image data length
  };
  for (const SCase& item : cases) {
    SCOPED_TRACE(item.Name);
    CPlaybackDriver driver;
    ASSERT_TRUE(driver.Load(Damaged(files[0], item.Offset, item.Bytes, item.Name), true));
    driver.Settle();
    const int32_t first = driver.Take(-1);
    EXPECT_EQ(StepThrough(driver, 1, first).size(), 4u);
    EXPECT_TRUE(driver.m_Playback.IsReadingStopped());
    EXPECT_TRUE(driver.m_Playback.IsAtEnd()) << "the last good frame ends the recording";
    EXPECT_NE(driver.m_Errors.find("last good frame"), std::string::npos) << driver.m_Errors;
    const int32_t requests = driver.m_Requests;
    driver.m_Playback.Step(1);
    driver.Settle();
    EXPECT_EQ(driver.m_Requests, requests) << "the broken frame is not asked for again";
    // A cue just past the last good frame waits for no frame after it: the last good frame
    // reaches it.
    const CDateTime cue(series.Index[0].Time.GetValue() + 6 * kFrame);
    const CTimeInterval still;
    driver.m_Playback.CueToTime(&cue, &still, false);
    driver.Settle();
    EXPECT_EQ(driver.m_Playback.GetCueStatus(), eCueReached);
  }
}

// Only what lies past a broken frame is lost: with a window smaller than the good part, the
// frames before it stay reachable backwards and by a cue once reading stopped there, and a
// cue past it ends at the broken frame instead of waiting out the pass limit.
TEST(PlaybackTest, FramesBeforeABrokenFrameStayReachable) {
  const std::vector<std::string> files = CRecordingFixtures::Get().Make("--codec jpeg --size 32x32 --rate 10 --duration 6");
  ASSERT_EQ(files.size(), 1u);
  SRecordingMedia media = MovieRecordingMedia();
  media.RingCapacity = 10;
  CPlaybackDriver reader(media);
  ASSERT_TRUE(reader.Load(files[0], true));
  reader.Settle();
  const SRecordingSeries series = reader.m_Playback.GetSeries();
  ASSERT_EQ(series.Index.size(), 60u);
  const std::string damaged = Damaged(files[0], series.Index[40].Offset + 6, "XXXX", "late-break.cam");

  CPlaybackDriver driver(media);
  ASSERT_TRUE(driver.Load(damaged, true));
  driver.Settle();
  const int32_t first = driver.Take(-1);
  ASSERT_EQ(StepThrough(driver, 1, first).size(), 39u);
  ASSERT_TRUE(driver.m_Playback.IsReadingStopped());
  EXPECT_EQ(StepThrough(driver, -1, 39).size(), 39u) << "back to the first frame, out of the window";

  const CTimeInterval still;
  const auto cue = [&](int32_t frame) {
    const CDateTime time(series.Index[0].Time.GetValue() + frame * kFrame);
    driver.m_Playback.CueToTime(&time, &still, false);
    driver.Settle();
    return driver.m_Playback.GetCueStatus();
  };
  EXPECT_EQ(StepThrough(driver, 1, driver.Take(-1)).size(), 39u) << "forward again up to the broken frame";
  EXPECT_EQ(cue(5), eCueReached);
  EXPECT_EQ(driver.Take(-1), 5);
  EXPECT_EQ(cue(50), eCueAtLimit) << "past the broken frame";
}

TEST(PlaybackTest, UnclosedFileWithPartialLastPackageIsIndexedByItsWholeFrames) {
  const std::vector<std::string> files =
      CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 1 --unclosed --partial-last");
  ASSERT_EQ(files.size(), 1u);
  CPlaybackDriver driver;
  ASSERT_TRUE(driver.Load(files[0], true));
  driver.Settle();
  const int32_t first = driver.Take(-1);
  EXPECT_FALSE(driver.m_Playback.IsAtEnd());
  EXPECT_EQ(StepThrough(driver, 1, first).size(), 8u) << "nine whole frames";
  EXPECT_FALSE(driver.m_Playback.IsReadingStopped()) << "the file may still grow";
  EXPECT_TRUE(driver.m_Playback.IsAtEnd()) << "at the last whole frame, as long as the file does not grow";
  EXPECT_EQ(Errors(driver), "");
}

TEST(PlaybackTest, SingleFilesStayAloneAndNameless) {
  const std::vector<std::string> files = Series();
  ASSERT_EQ(files.size(), 5u);
  {
    // A plain load of a series file: that file only, from index 1.
    CPlaybackDriver driver;
    ASSERT_TRUE(driver.Load(files[0], true));
    driver.Settle();
    const int32_t first = driver.Take(-1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(StepThrough(driver, 1, first).size(), 9u);
    EXPECT_EQ(driver.m_Playback.GetFileNumber(), 1);
    EXPECT_TRUE(driver.m_Playback.IsAtEnd());
  }
  {
    // A name without number: file number -1, indexes from 0, no file list.
    const std::string copy = files[1].substr(0, files[1].rfind('/') + 1) + "camera.cam";
    std::ifstream in(files[1], std::ios::binary);
    std::ofstream(copy, std::ios::binary) << in.rdbuf();
    CPlaybackDriver driver;
    ASSERT_TRUE(driver.Load(copy));
    driver.Settle();
    EXPECT_EQ(driver.m_Playback.GetFileNumber(), -1);
    EXPECT_EQ(driver.Take(-1), 0);
    EXPECT_TRUE(driver.m_Playback.GetFileList().empty());
    EXPECT_EQ(driver.m_Playback.GetFrameRate(), 0);
    EXPECT_EQ(driver.m_DeviceName, "Playback camera");
  }
}

TEST(PlaybackTest, CueBeyondTheSeriesEndsAtALimit) {
  const std::vector<std::string> files = CRecordingFixtures::Get().Make(
      std::string(kH264Options) + " --duration 2 --frames-per-file 10 --gap 30");
  ASSERT_EQ(files.size(), 2u);
  CPlaybackDriver driver;
  ASSERT_TRUE(driver.Load(files[0]));
  driver.Settle();
  EXPECT_TRUE(driver.m_Playback.IsAtBegin());
  // Deep in the pause: the next frame is more than 10 s away, and the cue cannot move.
  const CDateTime cue(kStart.GetValue() + 5 * kPlaybackSecond);
  const CTimeInterval still;
  driver.m_Playback.CueToTime(&cue, &still, true);
  driver.Settle();
  for (int32_t pass = 0; pass < 6000 && driver.m_Playback.GetCueStatus() == eCueUnderWay; ++pass) driver.Pass();
  EXPECT_NE(driver.m_Playback.GetCueStatus(), eCueUnderWay);
}

}  // namespace
