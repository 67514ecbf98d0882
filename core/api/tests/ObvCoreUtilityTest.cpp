/*
 * Covers the device lookup of CObvCoreUtility and its conversions of ids, times and spans. A
 * fixture sets up two test managers, cameras before audio, and registers tables of open files with
 * the utility for as long as it lives. Lookups go to the file tables first, then to the manager
 * that owns the id, and a remote id without a known category is offered to the managers in turn.
 * The managers record their calls, so the tests check who was asked as well as what was found. The
 * later tests work without managers.
 */
#include "core/api/ObvCoreUtility.h"

#include <gtest/gtest.h>

#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/tests/ApiTestSupport.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/ObvCoreTime.h"
#include "core/runtime/UseLock.h"
#include "core/runtime/tests/ScopedTimeZone.h"

namespace {

constexpr int32_t kCamera = 9;
constexpr int32_t kAudio = 14;

// Registers stand-in tables of open movie and audio files for a test.
class CRegisteredFileTables {
 public:
  // Each setter returns the table registered before, which is kept for the destructor. Movies and
  // Audios are declared ahead of the two pointers and so are already built when their addresses
  // are handed out.
  CRegisteredFileTables()
      : m_CoreMovies(CObvCoreUtility::SetMovieFileTable(&Movies)),
        m_CoreAudios(CObvCoreUtility::SetAudioFileTable(&Audios)) {}
  // Runs before the member tables are destroyed, so the utility is never left with a pointer to a
  // table that is gone.
  ~CRegisteredFileTables() {
    CObvCoreUtility::SetMovieFileTable(m_CoreMovies);
    CObvCoreUtility::SetAudioFileTable(m_CoreAudios);
  }

  CTestFileTable Movies;
  CTestFileTable Audios;

 private:
  // The core's own tables, put back after.
  IObvCoreFileTable* m_CoreMovies;
  IObvCoreFileTable* m_CoreAudios;
};

class ObvCoreUtilityGetDevice : public ::testing::Test {
 protected:
  ObvCoreUtilityGetDevice() {
    m_Cameras.Category = kCamera;
    m_Cameras.Devices = {{SObvCoreDeviceId(5), &m_LocalCamera}};
    m_Audio.Category = kAudio;
    m_Audio.Devices = {{SObvCoreDeviceId(6), &m_LocalMicrophone}, {SObvCoreDeviceId(0, 7, "srv"), &m_RemoteMicrophone}};
    // Slot 300 holds a device on purpose: when the lookup of 300 finds nothing, the range check is
    // the reason and not an empty slot.
    m_Tables.Movies.m_Slots = {{3, &m_MovieFile}, {300, &m_MovieFile}};
    m_Tables.Audios.m_Slots = {{2, &m_AudioFile}};
  }

  CApiTestDevice m_LocalCamera{kCamera, 5};
  CApiTestDevice m_LocalMicrophone{kAudio, 6};
  CApiTestDevice m_RemoteMicrophone{kAudio};
  CApiTestDevice m_MovieFile{kCamera};
  CApiTestDevice m_AudioFile{kAudio};
  STestManager m_Cameras;
  STestManager m_Audio;
  // Declared after the two managers whose addresses it holds, so it is destroyed before them. The
  // order in the list is the order in which they are asked.
  CTestDeviceManagers m_Managers{{&m_Cameras, &m_Audio}};
  CRegisteredFileTables m_Tables;
};

TEST_F(ObvCoreUtilityGetDevice, FileIdsGoToTheirTablesBeforeAnythingElse) {
  // A movie id other than 0 settles the matter, then an audio id other than 0. If that slot gives
  // nothing the answer is null, even where the local id 5 would have found a camera.
  const struct {
    SObvCoreExtendedId Id;
    CDevice* Device;
  } cases[] = {
      {SObvCoreExtendedId(5, 0, nullptr, 3, 2), &m_MovieFile},  // the local id is not looked at
      {SObvCoreExtendedId(5, 0, nullptr, 300, 0), nullptr},     // outside the table, whatever the local id
      {SObvCoreExtendedId(0, 0, nullptr, 4, 2), nullptr},       // a free movie slot does not fall to the audio id
      {SObvCoreExtendedId(5, 0, nullptr, 0, 2), &m_AudioFile},
      {SObvCoreExtendedId(5, 0, nullptr, 0, -1), nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CObvCoreUtility::GetDevice(c.Id, true, false, true), c.Device) << CObvCoreApiTrace::FormatId(c.Id);
  }
  // The file ids were answered without asking a manager, including those that found nothing.
  EXPECT_TRUE(m_Cameras.Calls.empty());
  EXPECT_TRUE(m_Audio.Calls.empty());

  // With no table registered, a movie id finds nothing and does not crash. The fixture's
  // destructor still puts the core's own table back.
  CObvCoreUtility::SetMovieFileTable(nullptr);
  EXPECT_EQ(CObvCoreUtility::GetDevice(SObvCoreExtendedId(0, 0, nullptr, 3), true, false, true), nullptr);
}

TEST_F(ObvCoreUtilityGetDevice, TheOwningManagerAnswersWithTheSwitchesInItsOrder) {
  // The second switch reaches the manager as InRemoteList and the third as InCache. The two calls
  // in this test set them the opposite way round, so exchanged arguments would show.
  EXPECT_EQ(CObvCoreUtility::GetDevice(SObvCoreExtendedId(6), true, false, true), &m_LocalMicrophone);
  ASSERT_EQ(m_Audio.Calls.size(), 1u);
  EXPECT_TRUE(m_Audio.Calls[0].ByLocalId);
  EXPECT_TRUE(m_Audio.Calls[0].InCache);  // the remote-device cache
  EXPECT_FALSE(m_Audio.Calls[0].InRemoteList);

  EXPECT_EQ(CObvCoreUtility::GetDevice(SObvCoreExtendedId(5), true, true, false), &m_LocalCamera);
  ASSERT_EQ(m_Cameras.Calls.size(), 1u);
  EXPECT_FALSE(m_Cameras.Calls[0].InCache);
  EXPECT_TRUE(m_Cameras.Calls[0].InRemoteList);  // the managed remote devices

  // A remote device whose category is known is asked of its manager only.
  m_Managers.RemoteCategories[7] = kCamera;
  m_Cameras.Calls.clear();
  EXPECT_EQ(CObvCoreUtility::GetDevice(SObvCoreExtendedId(0, 7, "srv"), true, false, true), nullptr);
  EXPECT_EQ(m_Cameras.Calls.size(), 1u);
  // Still the one call from the first lookup; the audio manager was not asked about the remote id.
  EXPECT_EQ(m_Audio.Calls.size(), 1u);
}

TEST_F(ObvCoreUtilityGetDevice, ARemoteIdOfUnknownCategoryIsOfferedToEveryManagerInTurn) {
  CApiTraceCapture capture;
  const SObvCoreExtendedId remote(0, 7, "srv");
  EXPECT_EQ(CObvCoreUtility::GetDevice(remote, true, false, true), &m_RemoteMicrophone);
  // The camera manager comes first and does not know the id, so the search moves on to the audio
  // manager, which does.
  EXPECT_EQ(m_Cameras.Calls.size(), 1u);
  EXPECT_EQ(m_Audio.Calls.size(), 1u);
  const std::vector<SCapturedLine> lines = capture.Take();
  ASSERT_EQ(lines.size(), 1u);
  // The line is compared to the letter, odd wording included. Its text starts with [I] while its
  // level is eLogDebug, and both are expected.
  EXPECT_EQ(lines[0].Text,
            "[I]CObvCoreUtility::GetDevice() Remote Device already do not exist.(instance exists) "
            "(ID:LocalId=0,RemoteId=7,RemoteServerName=srv,MovieFileId=0,AudioFileId=0)");
  EXPECT_EQ(lines[0].Level, eLogDebug);

  // Not found anywhere: nothing written.
  EXPECT_EQ(CObvCoreUtility::GetDevice(SObvCoreExtendedId(0, 8, "srv"), true, false, true), nullptr);
  EXPECT_TRUE(capture.Take().empty());
}

TEST_F(ObvCoreUtilityGetDevice, IdsThatNameNothingFindNothing) {
  // Three ids without a usable key: an empty one, a server name without a remote id, and a local
  // id that belongs to no manager.
  for (const SObvCoreExtendedId& id : {SObvCoreExtendedId(), SObvCoreExtendedId(0, 0, "srv"), SObvCoreExtendedId(99)}) {
    EXPECT_EQ(CObvCoreUtility::GetDevice(id, true, false, true), nullptr) << CObvCoreApiTrace::FormatId(id);
  }
  // Neither the empty id nor an unknown local id is offered to the managers one by one.
  EXPECT_TRUE(m_Cameras.Calls.empty());
  EXPECT_TRUE(m_Audio.Calls.empty());
}

TEST_F(ObvCoreUtilityGetDevice, KeysManagersAndExistence) {
  EXPECT_EQ(CObvCoreUtility::GetManager(SObvCoreExtendedId(5)), CTestDeviceManagers::Handle(&m_Cameras));
  EXPECT_EQ(CObvCoreUtility::GetManager(SObvCoreExtendedId(99)), nullptr);
  // The audio manager does hold this device, but its category is not registered. GetManager does
  // not go through the managers in turn as GetDevice does.
  EXPECT_EQ(CObvCoreUtility::GetManager(SObvCoreExtendedId(0, 7, "srv")), nullptr);

  m_LocalCamera.SetName("Cam");
  const STypedExtendedId typed = CObvCoreUtility::ToTypedExtendedId(SObvCoreExtendedId(5));
  EXPECT_EQ(typed.LocalId, 5);
  EXPECT_EQ(typed.Category, kCamera);
  // An unknown id gives an empty typed id with category 0, not one that keeps the local id 99.
  const STypedExtendedId none = CObvCoreUtility::ToTypedExtendedId(SObvCoreExtendedId(99));
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_EQ(none.Category, 0);

  EXPECT_EQ(CObvCoreUtility::DeviceExists(SObvCoreExtendedId(0, 7, "srv"), true, true, true), OBV_OK);
  // The same remote device counts as absent once the three switches are off. That answer is
  // OBV_FALSE, the same as for an unknown id.
  EXPECT_EQ(CObvCoreUtility::DeviceExists(SObvCoreExtendedId(0, 7, "srv"), false, false, false), OBV_FALSE);
  EXPECT_EQ(CObvCoreUtility::DeviceExists(SObvCoreExtendedId(99), true, true, true), OBV_FALSE);
}

TEST(ObvCoreUtility, WithoutManagersOnlyOpenFilesAreFound) {
  CRegisteredFileTables tables;
  CApiTestDevice file(kCamera);
  tables.Movies.m_Slots[1] = &file;
  EXPECT_EQ(CObvCoreUtility::GetDevice(SObvCoreExtendedId(0, 0, nullptr, 1), true, false, true), &file);
  // A local id of 1 must not be mistaken for movie slot 1, which is filled here.
  EXPECT_EQ(CObvCoreUtility::GetDevice(SObvCoreExtendedId(1), true, false, true), nullptr);
  EXPECT_EQ(CObvCoreUtility::GetDevice(SObvCoreExtendedId(0, 1, "srv"), true, false, true), nullptr);
  EXPECT_EQ(CObvCoreUtility::GetManager(SObvCoreExtendedId(1)), nullptr);
  EXPECT_EQ(CObvCoreUtility::DeviceExists(SObvCoreExtendedId(1), true, true, true), OBV_FALSE);
}

TEST(ObvCoreUtility, RegisteredFileTablesLendTheirReadLockToTheUseLock) {
  CRegisteredFileTables tables;
  {
    // Neither slot 3 nor slot 4 holds a file. The lock is taken on the whole table that the id
    // points to, whether or not there is a device in the slot.
    CObvCoreUseLock movie(SObvCoreExtendedId(0, 0, nullptr, 3));
    CObvCoreUseLock audio(SObvCoreExtendedId(0, 0, nullptr, 0, 4));
    EXPECT_EQ(tables.Movies.m_Locked, 1);
    EXPECT_EQ(tables.Audios.m_Locked, 1);
  }
  // The locks ended with the block above, before the tables they point to, and each released what
  // it had taken.
  EXPECT_EQ(tables.Movies.m_Locked, 0);
  EXPECT_EQ(tables.Audios.m_Locked, 0);
}

TEST(ObvCoreUtility, CoreTimesCrossToTheInterfaceAndBack) {
  CScopedTimeZone zone("America/Sao_Paulo");
  CDateTime time;
  time.SetFromFields(2019, 12, 31, 23, 59, 58, 125, 0, true);
  SObvCoreTime apiTime;
  apiTime.Span = -5;  // a record that held a span before
  CObvCoreUtility::TimeToApiTime(time, apiTime);
  EXPECT_EQ(apiTime.Seconds, time.ToUnixTime());
  // 125 milliseconds are 125000 microseconds.
  EXPECT_EQ(apiTime.Microseconds, 125000);
  // The old -5 has to be cleared, because a record with a negative span would no longer read as a
  // time.
  EXPECT_EQ(apiTime.Span, 0);
  CDateTime back;
  CObvCoreUtility::ApiTimeToTime(apiTime, back);
  EXPECT_EQ(back, time);

  // The interface keeps microseconds the core's millisecond conversion does not round away.
  CObvCoreUtility::ApiTimeToTime(SObvCoreTime(apiTime.Seconds, 125007), back);
  // The extra 7 microseconds are 70 ticks of 100 nanoseconds. Rounding to milliseconds would lose
  // them.
  EXPECT_EQ(back.GetValue(), time.GetValue() + 70);

  // No time is the all-zero record both ways; a span is no time.
  CObvCoreUtility::TimeToApiTime(CDateTime(), apiTime);
  EXPECT_TRUE(apiTime.IsZero());
  // A value other than zero beforehand, so that the check proves the target was cleared and not
  // merely left alone.
  back.SetValue(1);
  CObvCoreUtility::ApiTimeToTime(SObvCoreTime(), back);
  EXPECT_TRUE(back.IsZero());
  SObvCoreTime span;
  span.Span = -kTicksPerSecond;
  back.SetValue(1);
  CObvCoreUtility::ApiTimeToTime(span, back);
  EXPECT_TRUE(back.IsZero());
}

TEST(ObvCoreUtility, SpansCrossInTheFormTheInterfaceBuildsForSpeeds) {
  // A zone whose offset is not whole hours: any mix of local and UTC readings shows.
  CScopedTimeZone zone("Asia/Kathmandu");
  // Spans count ticks of 100 nanoseconds, so 22500000 is 2.25 seconds and leaves 250000
  // microseconds. Ten ticks short of a day is one microsecond short, hence 999999. The 9 ticks
  // after a full second are below a microsecond and get lost, and 25 hours read back as 1.
  const struct {
    int64_t Span;
    int64_t ReadBack;  // hours beyond a day are not carried
    int64_t Microseconds;
  } cases[] = {
      {0, 0, 0},
      {kTicksPerSecond, kTicksPerSecond, 0},
      {22500000, 22500000, 250000},  // 2.25 s
      {15000000, 15000000, 500000},
      {kTicksPerDay - 10, kTicksPerDay - 10, 999999},
      {kTicksPerSecond + 9, kTicksPerSecond, 0},  // the interface keeps microseconds
      {kTicksPerDay + kTicksPerHour, kTicksPerHour, 0},
      {-kTicksPerSecond, -kTicksPerSecond, 0},
      {-22500000, -22500000, 0},
  };
  for (const auto& c : cases) {
    SObvCoreTime apiTime;
    CObvCoreUtility::SpanToApiTime(c.Span, apiTime);
    EXPECT_EQ(apiTime.Microseconds, c.Microseconds) << c.Span;
    // A negative span travels unchanged in Span, with seconds and microseconds at 0. Other spans
    // leave Span at 0 and use the time fields.
    EXPECT_EQ(apiTime.Span, c.Span < 0 ? c.Span : 0) << c.Span;
    if (c.Span < 0) {
      EXPECT_EQ(apiTime.Seconds, 0);
    }
    // For spans that are not negative, this is also the check on Seconds, which is not compared
    // directly above.
    EXPECT_EQ(CObvCoreUtility::ApiTimeToSpan(apiTime), c.ReadBack) << c.Span;
  }
  // What applications build with SObvCoreTime::FromSpan reads as the same span.
  EXPECT_EQ(CObvCoreUtility::ApiTimeToSpan(SObvCoreTime::FromSpan(0, 0, 0, 0, 1, 0)), kTicksPerSecond);
  EXPECT_EQ(CObvCoreUtility::ApiTimeToSpan(SObvCoreTime::FromSpan(0, 0, 1, 2, 3, 40)),
            kTicksPerHour + 2 * kTicksPerMinute + 3 * kTicksPerSecond + 40 * kTicksPerMillisecond);
  // Negative spans built by applications come back with their sign.
  EXPECT_EQ(CObvCoreUtility::ApiTimeToSpan(SObvCoreTime::FromSpan(0, 0, 0, 0, -2, 0)), -2 * kTicksPerSecond);
  EXPECT_EQ(CObvCoreUtility::ApiTimeToSpan(SObvCoreTime()), 0);
}

TEST(ObvCoreUtility, KeysConvertAndCompare) {
  // Starts with file ids 4 and 5, which the conversion has to reset. If they stayed, a lookup
  // would go to the file tables instead of the device.
  SObvCoreExtendedId id(0, 0, nullptr, 4, 5);
  EXPECT_EQ(CObvCoreUtility::ToExtendedId(SObvCoreDeviceId(1, 2, "srv"), id), OBV_OK);
  EXPECT_EQ(id.LocalId, 1);
  EXPECT_EQ(id.RemoteId, 2);
  EXPECT_EQ(id.RemoteServerName, "srv");
  EXPECT_EQ(id.MovieFileId, 0);
  EXPECT_EQ(id.AudioFileId, 0);
  SObvCoreDeviceId key;
  // A device key has no room for file ids, so 5 and 6 are dropped and the call still succeeds.
  EXPECT_EQ(CObvCoreUtility::ToDeviceId(SObvCoreExtendedId(3, 4, "other", 5, 6), key), OBV_OK);
  EXPECT_EQ(key.LocalId, 3);
  EXPECT_EQ(key.RemoteId, 4);
  EXPECT_EQ(key.ServerName, "other");

  // Equal local ids decide, although the movie ids, remote ids and server names differ.
  EXPECT_TRUE(CObvCoreUtility::IsSameDevice(SObvCoreExtendedId(3, 0, nullptr, 1), SObvCoreExtendedId(3, 9, "x")));
  // Without local ids the remote id and the server must agree, and two names for this PC count as
  // one server.
  EXPECT_TRUE(CObvCoreUtility::IsSameDevice(SObvCoreExtendedId(0, 7, "localhost"), SObvCoreExtendedId(0, 7, "127.0.0.1")));
  EXPECT_FALSE(CObvCoreUtility::IsSameDevice(SObvCoreExtendedId(0, 7, "10.0.0.1"), SObvCoreExtendedId(0, 7, "10.0.0.2")));
  // Looks at the server only, so the different remote ids do not matter. An empty name also means
  // this PC.
  EXPECT_TRUE(CObvCoreUtility::IsSameServer(SObvCoreExtendedId(0, 1, "localhost"), SObvCoreExtendedId(0, 2, "")));
  EXPECT_FALSE(CObvCoreUtility::IsSameServer(SObvCoreExtendedId(0, 1, "10.0.0.1"), SObvCoreExtendedId(0, 1, "10.0.0.2")));
}

TEST(ObvCoreUtility, IdsAreOrderedByTheFirstKindBothHave) {
  // Local ids decide before remote ids, so 1 with remote 9 comes before 2 with remote 1. An id is
  // not less than itself, as a sort or an ordered container requires.
  const struct {
    SObvCoreExtendedId A;
    SObvCoreExtendedId B;
    bool Less;
  } cases[] = {
      {SObvCoreExtendedId(1, 9), SObvCoreExtendedId(2, 1), true},
      {SObvCoreExtendedId(2), SObvCoreExtendedId(2), false},
      {SObvCoreExtendedId(0, 0, nullptr, 1), SObvCoreExtendedId(0, 0, nullptr, 2), true},
      {SObvCoreExtendedId(0, 0, nullptr, 0, 3), SObvCoreExtendedId(0, 0, nullptr, 0, 2), false},
      // Remote ids of one server (this PC by two names) by remote id.
      {SObvCoreExtendedId(0, 1, "localhost"), SObvCoreExtendedId(0, 2, "127.0.0.1"), true},
      {SObvCoreExtendedId(0, 2, "localhost"), SObvCoreExtendedId(0, 1, ""), false},
      // Different servers by address text, whatever the remote ids.
      {SObvCoreExtendedId(0, 9, "10.0.0.1"), SObvCoreExtendedId(0, 1, "10.0.0.2"), true},
      {SObvCoreExtendedId(0, 1, "10.0.0.2"), SObvCoreExtendedId(0, 9, "10.0.0.1"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CObvCoreUtility::ExtendedIdLess(c.A, c.B), c.Less)
        << CObvCoreApiTrace::FormatId(c.A) << " < " << CObvCoreApiTrace::FormatId(c.B);
  }
}

}  // namespace
