/*
 * Checks looping sound buffers against a clock that is moved by hand, so output and cursors can be
 * compared byte for byte without waiting on real time. The usual path fills a ring through Lock
 * and Unlock, starts it with PlayLooping, moves time on with Advance and compares what TakePlayed
 * returns with the expected stretch of the ring. TakePlayed also empties the record, so a check
 * covers only the sound since the last one. The clock is not passed to the device, yet it decides
 * whether Create succeeds, and the tests construct it first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/sound/SoundBuffer.h"
#include "platform/sound/SoundDevice.h"
#include "platform/sound/VirtualSoundClock.h"

namespace {

using sound::CSoundBuffer;
using sound::CSoundDevice;
using sound::ESoundResult;
using sound::SLockedParts;
using sound::SPcmFormat;

using Bytes = std::vector<uint8_t>;

// A pattern whose every byte tells its place.
Bytes Pattern(size_t count, uint8_t seed) {
  Bytes bytes(count);
  // 7 shares no factor with 256, so the values differ within a run of 256 bytes and then start
  // over.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// What the ring should hold, read `count` bytes round the loop from `from`.
Bytes RoundTheLoop(const Bytes& ring, size_t from, size_t count) {
  Bytes out;
  // The modulo lets `count` exceed the ring: 400 bytes of a 160-byte ring are two full turns and
  // 80 bytes more.
  for (size_t i = 0; i < count; ++i) out.push_back(ring[(from + i) % ring.size()]);
  return out;
}

// Fills a stretch of the ring through one Lock and Unlock, wrap included. A failed ASSERT returns
// from this helper only; the calling test runs on.
void Write(CSoundBuffer& buffer, uint32_t offset, const Bytes& bytes) {
  SLockedParts parts;
  ASSERT_EQ(ESoundResult::Ok, buffer.Lock(offset, static_cast<uint32_t>(bytes.size()), &parts));
  std::memcpy(parts.Part1, bytes.data(), parts.Bytes1);
  // A range that stays clear of the ring's end has no second part, and Part2 is then null.
  if (parts.Bytes2 > 0) std::memcpy(parts.Part2, bytes.data() + parts.Bytes1, parts.Bytes2);
  ASSERT_EQ(ESoundResult::Ok, buffer.Unlock(parts));
}

std::pair<uint32_t, uint32_t> Cursors(const CSoundBuffer& buffer) {
  // Odd starting values, so a call that left them unset could not pass for a cursor at 0.
  uint32_t play = 0xDEAD, write = 0xBEEF;
  buffer.GetCurrentPosition(&play, &write);
  return {play, write};
}

class VirtualSoundTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ESoundResult::Ok, CSoundDevice::Create(m_Device)); }

  // 8000 Hz mono: 16 bytes a millisecond.
  std::unique_ptr<CSoundBuffer> MakeBuffer(uint32_t bytes, SPcmFormat format = {1, 8000}) {
    std::unique_ptr<CSoundBuffer> buffer;
    // EXPECT, because ASSERT can only stand in a function that returns void.
    EXPECT_EQ(ESoundResult::Ok, m_Device->CreateBuffer(format, bytes, buffer));
    return buffer;
  }

  // Declared before the device, so it is constructed first and destroyed last.
  sound::CVirtualSoundClock m_Clock;
  std::unique_ptr<CSoundDevice> m_Device;
};

// The accepted formats reach the edges, 1 and 8 channels, 100 and 200000 Hz, and the refused ones
// lie one step beyond. Sizes must be whole sample frames of 2 bytes a channel: 48002 / 4 leaves
// half a stereo frame. Whole frames are not enough, though, as 2 bytes of mono are refused too.
TEST_F(VirtualSoundTest, BufferFormatsAndSizes) {
  struct SCase {
    SPcmFormat format;
    uint32_t bytes;
    ESoundResult result;
  } cases[] = {
      {{1, 8000}, 48000, ESoundResult::Ok},
      {{2, 48000}, 3 * 192000, ESoundResult::Ok},
      {{8, 200000}, 16, ESoundResult::Ok},
      {{1, 100}, 4, ESoundResult::Ok},
      {{0, 8000}, 48000, ESoundResult::BadFormat},
      {{9, 8000}, 48000, ESoundResult::BadFormat},
      {{1, 99}, 48000, ESoundResult::BadFormat},
      {{1, 200001}, 48000, ESoundResult::BadFormat},
      {{2, 8000}, 48002, ESoundResult::InvalidParameter},  // half a sample frame
      {{1, 8000}, 2, ESoundResult::InvalidParameter},
      {{1, 8000}, 0, ESoundResult::InvalidParameter},
      {{1, 8000}, 0x10000000, ESoundResult::InvalidParameter},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format.Channels << " ch " << c.format.SamplesPerSecond << " Hz " << c.bytes);
    std::unique_ptr<CSoundBuffer> buffer;
    std::string detail;
    EXPECT_EQ(c.result, m_Device->CreateBuffer(c.format, c.bytes, buffer, &detail));
    EXPECT_EQ(c.result == ESoundResult::Ok, buffer != nullptr);
    // A refusal has to leave no buffer behind and give its reason in words.
    if (buffer == nullptr) {
      EXPECT_FALSE(detail.empty());
      continue;
    }
    EXPECT_EQ(c.bytes, buffer->GetBufferBytes());
    EXPECT_EQ(c.format.Channels, buffer->GetFormat().Channels);
    EXPECT_EQ(0u, buffer->GetStatus());
    EXPECT_EQ(std::make_pair(0u, 0u), Cursors(*buffer));
  }
}

TEST_F(VirtualSoundTest, WithoutADeviceCreateFailsAndSaysSo) {
  m_Clock.SetDeviceAvailable(false);
  std::unique_ptr<CSoundDevice> device;
  std::string detail;
  EXPECT_EQ(ESoundResult::NoDevice, CSoundDevice::Create(device, &detail));
  EXPECT_EQ(nullptr, device);
  EXPECT_NE(std::string::npos, detail.find("no sound device"));
  // A device opened before stays usable.
  EXPECT_NE(nullptr, MakeBuffer(160));
  m_Clock.SetDeviceAvailable(true);
  EXPECT_EQ(ESoundResult::Ok, CSoundDevice::Create(device));
}

TEST_F(VirtualSoundTest, LockAtTheWrapComesInTwoPartsAndPlaysInOrder) {
  std::unique_ptr<CSoundBuffer> buffer = MakeBuffer(160);  // 10 ms
  Bytes ring = Pattern(160, 1);
  Write(*buffer, 0, ring);

  SLockedParts parts;
  // 150 + 30 passes the end at 160: 10 bytes lie before it and 20 go on from byte 0.
  ASSERT_EQ(ESoundResult::Ok, buffer->Lock(150, 30, &parts));
  ASSERT_EQ(10u, parts.Bytes1);
  ASSERT_EQ(20u, parts.Bytes2);
  ASSERT_NE(nullptr, parts.Part2);
  // The parts hold what the ring holds there.
  EXPECT_EQ(RoundTheLoop(ring, 150, 10), Bytes(parts.Part1, parts.Part1 + 10));
  EXPECT_EQ(RoundTheLoop(ring, 0, 20), Bytes(parts.Part2, parts.Part2 + 20));
  const Bytes written = Pattern(30, 200);
  std::memcpy(parts.Part1, written.data(), 10);
  std::memcpy(parts.Part2, written.data() + 10, 20);
  // Nothing reaches the ring before Unlock.
  buffer->PlayLooping();
  // 10 ms are 160 bytes, one exact turn, which brings the cursor back to 0 for the next check.
  m_Clock.Advance(10);
  EXPECT_EQ(ring, m_Clock.TakePlayed());
  ASSERT_EQ(ESoundResult::Ok, buffer->Unlock(parts));
  for (size_t i = 0; i < 30; ++i) ring[(150 + i) % 160] = written[i];

  // Two and a half turns of the loop, from the play cursor at 0.
  m_Clock.Advance(25);
  // 25 ms are 400 bytes, and 400 mod 160 leaves both cursors at 80.
  EXPECT_EQ(RoundTheLoop(ring, 0, 400), m_Clock.TakePlayed());
  EXPECT_EQ(std::make_pair(80u, 80u), Cursors(*buffer));
}

TEST_F(VirtualSoundTest, LockAndUnlockRefuseWhatDoesNotFit) {
  std::unique_ptr<CSoundBuffer> buffer = MakeBuffer(160);
  SLockedParts parts;
  // An offset equal to the size is already outside; so are a length of zero and one byte more than
  // the ring.
  EXPECT_EQ(ESoundResult::InvalidParameter, buffer->Lock(160, 1, &parts));
  EXPECT_EQ(ESoundResult::InvalidParameter, buffer->Lock(0, 0, &parts));
  EXPECT_EQ(ESoundResult::InvalidParameter, buffer->Lock(0, 161, &parts));
  EXPECT_EQ(ESoundResult::InvalidParameter, buffer->Lock(0, 16, nullptr));
  EXPECT_EQ(ESoundResult::InvalidCall, buffer->Unlock(parts));

  // The whole ring from its middle: both parts, together the ring's size.
  ASSERT_EQ(ESoundResult::Ok, buffer->Lock(80, 160, &parts));
  EXPECT_EQ(80u, parts.Bytes1);
  EXPECT_EQ(80u, parts.Bytes2);
  SLockedParts second;
  // One lock at a time: a second is refused even though its range would fit.
  EXPECT_EQ(ESoundResult::InvalidCall, buffer->Lock(0, 16, &second));

  uint8_t foreign[16];
  // Unlock takes back only the pointers Lock gave out, with no more than the 80 bytes locked in
  // each part.
  const SLockedParts wrong[] = {
      {foreign, 16, nullptr, 0},
      {parts.Part1, 81, parts.Part2, 0},
      {parts.Part1, 80, parts.Part2, 81},
      {parts.Part1, 80, foreign, 10},
  };
  // A refused Unlock leaves the lock standing, which the successful Unlock below relies on.
  for (const SLockedParts& w : wrong) EXPECT_EQ(ESoundResult::InvalidParameter, buffer->Unlock(w));

  // Fewer bytes than locked: only those enter the ring.
  std::memset(parts.Part1, 0x11, parts.Bytes1);
  std::memset(parts.Part2, 0x22, parts.Bytes2);
  ASSERT_EQ(ESoundResult::Ok, buffer->Unlock({parts.Part1, 4, parts.Part2, 2}));
  ASSERT_EQ(ESoundResult::Ok, buffer->Lock(0, 160, &parts));
  // Part1 began at byte 80 and Part2 at byte 0, so the 0x11 bytes land at 80 to 83 and the 0x22
  // bytes at 0 and 1. The rest stays at the zeros of a new buffer.
  Bytes expected(160, 0);
  expected[0] = expected[1] = 0x22;
  std::fill(expected.begin() + 80, expected.begin() + 84, 0x11);
  EXPECT_EQ(expected, Bytes(parts.Part1, parts.Part1 + 160));
  EXPECT_EQ(nullptr, parts.Part2);
  EXPECT_EQ(ESoundResult::Ok, buffer->Unlock(parts));
}

TEST_F(VirtualSoundTest, PlayStopAndCursors) {
  std::unique_ptr<CSoundBuffer> buffer = MakeBuffer(1600);  // 100 ms
  const Bytes ring = Pattern(1600, 3);
  Write(*buffer, 0, ring);

  m_Clock.Advance(30);  // stopped: time passes, the cursor does not move
  EXPECT_EQ(std::make_pair(0u, 0u), Cursors(*buffer));
  EXPECT_TRUE(m_Clock.TakePlayed().empty());

  buffer->PlayLooping();
  EXPECT_EQ(sound::kStatusPlaying | sound::kStatusLooping, buffer->GetStatus());
  m_Clock.Advance(30);
  EXPECT_EQ(std::make_pair(480u, 480u), Cursors(*buffer));
  buffer->PlayLooping();  // no change
  // 480 + 90 * 16 = 1920, which is 320 past the end of 1600. Had the second PlayLooping started
  // over, the cursor would stand at 1440.
  m_Clock.Advance(90);    // past the end: wraps
  EXPECT_EQ(std::make_pair(320u, 320u), Cursors(*buffer));
  EXPECT_EQ(RoundTheLoop(ring, 0, 1920), m_Clock.TakePlayed());

  // Stop keeps the cursor where it is; it does not rewind.
  buffer->Stop();
  EXPECT_EQ(0u, buffer->GetStatus());
  m_Clock.Advance(50);
  EXPECT_EQ(std::make_pair(320u, 320u), Cursors(*buffer));
  EXPECT_TRUE(m_Clock.TakePlayed().empty());

  // A position inside a sample frame is rounded down to its start; beyond the ring it is refused.
  const SPcmFormat stereo{2, 8000};
  std::unique_ptr<CSoundBuffer> other = MakeBuffer(3200, stereo);
  // A stereo frame is 4 bytes, so 1003 falls back to 1000. The refused 3200 must leave that
  // position alone.
  EXPECT_EQ(ESoundResult::Ok, other->SetCurrentPosition(1003));
  EXPECT_EQ(std::make_pair(1000u, 1000u), Cursors(*other));
  EXPECT_EQ(ESoundResult::InvalidParameter, other->SetCurrentPosition(3200));
  EXPECT_EQ(std::make_pair(1000u, 1000u), Cursors(*other));

  // Playing again goes on from where the cursor was set.
  ASSERT_EQ(ESoundResult::Ok, buffer->SetCurrentPosition(1500));
  buffer->PlayLooping();
  // 160 bytes from 1500 run to 1660, so the cursor wraps to 60.
  m_Clock.Advance(10);
  EXPECT_EQ(RoundTheLoop(ring, 1500, 160), m_Clock.TakePlayed());
  EXPECT_EQ(std::make_pair(60u, 60u), Cursors(*buffer));
}

TEST_F(VirtualSoundTest, FractionsOfAFrameCarryOver) {
  // 44100 Hz: 44.1 frames a millisecond, 4 bytes each.
  std::unique_ptr<CSoundBuffer> buffer = MakeBuffer(44100 * 4, {2, 44100});
  buffer->PlayLooping();
  size_t played = 0;
  for (int i = 0; i < 10; ++i) {
    m_Clock.Advance(1);
    played += m_Clock.TakePlayed().size();
  }
  // Dropping the fraction at every step would give 440 frames, not 441.
  EXPECT_EQ(441u * 4, played);
  EXPECT_EQ(441u * 4, Cursors(*buffer).first);
}

// The threads interleave differently on each run, so the amount played can't be foretold. The ring
// is filled with one value and rewritten with the same, so any other byte in the output would be a
// failure.
TEST_F(VirtualSoundTest, TheClockAndTheCallerMayBeOnDifferentThreads) {
  std::unique_ptr<CSoundBuffer> buffer = MakeBuffer(1600);
  const Bytes filled(1600, 0x5A);
  Write(*buffer, 0, filled);
  std::thread clock([this] {
    for (int i = 0; i < 2000; ++i) m_Clock.Advance(1);
  });
  for (int i = 0; i < 2000; ++i) {
    uint32_t play = 0, write = 0;
    buffer->GetCurrentPosition(&play, &write);
    Write(*buffer, write, Bytes(320, 0x5A));
    if (i % 2 == 0) buffer->PlayLooping();
    else buffer->Stop();
  }
  // Joined first, so the clock has made its last step before the record is taken.
  clock.join();
  const Bytes played = m_Clock.TakePlayed();
  EXPECT_EQ(Bytes(played.size(), 0x5A), played);
}

// A sound server's stream: it begins late, holds what it took, and plays that out when its
// buffer is stopped or released; the next buffer of the format goes on in the same stream.
TEST_F(VirtualSoundTest, AServerLikeDeviceHoldsWhatItTookAndPlaysItOut) {
  // The checks below show the three values at work: 100 ms until the stream starts, pulls of 10
  // ms, and 30 ms held ahead of what is heard.
  m_Clock.SetServerLike(100, 10, 30);
  std::unique_ptr<CSoundBuffer> buffer = MakeBuffer(1600);  // 100 ms
  const Bytes ring = Pattern(1600, 3);
  Write(*buffer, 0, ring);
  buffer->PlayLooping();
  m_Clock.Advance(100);  // the stream's start: one pull, nothing heard
  EXPECT_TRUE(m_Clock.TakePlayed().empty());
  EXPECT_EQ(160u, Cursors(*buffer).first) << "the cursor stands where the device took the sound";
  // 50 ms are heard, 800 bytes; with the 30 ms held, 480 bytes, the cursor reaches 1280.
  m_Clock.Advance(50);
  EXPECT_EQ(RoundTheLoop(ring, 0, 800), m_Clock.TakePlayed());
  EXPECT_EQ(1280u, Cursors(*buffer).first) << "30 ms ahead of what is heard";

  buffer->Stop();
  m_Clock.Advance(50);
  EXPECT_EQ(RoundTheLoop(ring, 800, 480), m_Clock.TakePlayed()) << "what it held, then nothing";
  buffer->PlayLooping();
  m_Clock.Advance(10);
  buffer.reset();
  // 60 ms pass from the restart, but only the 480 bytes taken before the release come out. They
  // start at 1280, where the stop left the cursor, and wrap to byte 160.
  m_Clock.Advance(50);
  EXPECT_EQ(RoundTheLoop(ring, 1280, 480), m_Clock.TakePlayed()) << "released, it plays what it held";

  std::unique_ptr<CSoundBuffer> next = MakeBuffer(1600);
  Write(*next, 0, ring);
  next->PlayLooping();
  m_Clock.Advance(10);
  EXPECT_TRUE(m_Clock.TakePlayed().empty()) << "the new sound comes after the hold";
  // After 40 ms in all 30 ms have been heard, where a new stream would still be inside its 100 ms
  // start.
  m_Clock.Advance(30);
  EXPECT_EQ(RoundTheLoop(ring, 0, 480), m_Clock.TakePlayed()) << "without a new stream's start";
}

// A plain TEST, since the fixture's clock would outlive the test body. The buffer is declared
// outside the block, so it is still there once the clock is gone.
TEST(VirtualSoundLifetime, BuffersOutliveTheirDeviceAndClock) {
  std::unique_ptr<CSoundBuffer> buffer;
  {
    sound::CVirtualSoundClock clock;
    std::unique_ptr<CSoundDevice> device;
    ASSERT_EQ(ESoundResult::Ok, CSoundDevice::Create(device));
    ASSERT_EQ(ESoundResult::Ok, device->CreateBuffer({1, 8000}, 160, buffer));
    // The buffer plays on without its device: 5 ms give 80 bytes.
    device.reset();
    buffer->PlayLooping();
    clock.Advance(5);
    EXPECT_EQ(80u, clock.TakePlayed().size());
  }
  // With the clock gone too, status, locking and stopping must still work, though no time passes
  // any more.
  EXPECT_EQ(sound::kStatusPlaying | sound::kStatusLooping, buffer->GetStatus());
  Write(*buffer, 0, Pattern(160, 9));
  buffer->Stop();
}

}  // namespace
