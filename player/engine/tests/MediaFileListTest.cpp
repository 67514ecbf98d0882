/*
 * Checks how the media file lists move between recordings and which files they keep open, with a
 * fake core standing in for the real one. Each test registers scripted files with the core, adds
 * them to a list, moves or seeks, then compares the list's load states with the core's count of
 * open files. Counting on both sides exposes a file that the list believes closed but the core
 * still holds. The movie and audio lists are walked entry by entry, while the index audio list is
 * addressed by recorded time.
 */
#include "player/engine/MediaFileList.h"

#include <gtest/gtest.h>

#include <string>

#include "player/engine/ObvFilePlayerAudioPlayer.h"
#include "player/engine/ObvQlvCore.h"
#include "player/engine/QlvAudioFile.h"
#include "player/engine/QlvAudioFile2.h"
#include "player/engine/QlvIndexFile2.h"
#include "player/engine/QlvMovieFile.h"
#include "player/engine/tests/FakeCore.h"
#include "player/engine/tests/RecordingListener.h"

namespace {

using enginetest::CFakeCore;
using enginetest::CRecordingListener;
using enginetest::kRecordingStart;
using enginetest::SFakeFile;

SFakeFile Movie(int32_t beginSeconds) {
  SFakeFile file;
  file.movieScript.beginSeconds = beginSeconds;
  return file;
}

// The members are destroyed in reverse order, so the engine goes before the listener it points to,
// and the listener before its core. TearDown runs ahead of that, while all three still exist.
class MediaFileListTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, m_Engine.Initialize()); }
  void TearDown() override {
    m_Engine.Uninitialize();
    CObvFilePlayerAudioPlayer::DeleteInstance();
  }
  // Asks the core for the position, so a cue that never reached the core would show here.
  int64_t CurrentMs(CQlvMovieFile* file) {
    SObvCoreTime now;
    GetQlvCoreAccess().GetCurrentTime(EQlvMediaKind::Movie, *file, &now);
    return now.ToMilliseconds();
  }

  CFakeCore m_Core;
  CRecordingListener m_Listener{&m_Core};
  CObvQlvCore m_Engine{&m_Listener, nullptr};
};

TEST_F(MediaFileListTest, MovingPastEitherEndChangesNothing) {
  CMediaFileList<CQlvMovieFile> empty;
  EXPECT_EQ(empty.MoveFirst(), -1);
  // Starts at 0 so that the -1 expected below must have been written by GetCurrent.
  int index = 0;
  EXPECT_FALSE(empty.GetCurrent(&index).IsValid());
  EXPECT_EQ(index, -1);

  m_Core.AddFile("one.cam", Movie(1000));
  CMediaFileList<CQlvMovieFile> one;
  one.Add("one.cam", "one.cam", &m_Engine);
  EXPECT_EQ(one.MovePrev(), -1);
  ASSERT_EQ(one.MoveFirst(), 0);
  EXPECT_TRUE(one.IsFirst());
  EXPECT_TRUE(one.IsLast());
  EXPECT_EQ(one.MoveNext(), -1);
  EXPECT_EQ(one.MovePrev(), -1);
  // The refused moves must leave the list on entry 0, not on no entry.
  EXPECT_EQ(one.GetCurrent(&index).Get()->name, "one.cam");
  EXPECT_EQ(index, 0);
  EXPECT_EQ(one.GetCurrent().Get()->type, QLV_FILE_MOVIE);
}

TEST_F(MediaFileListTest, HandleLoadsOnceAndRetriesAfterAFailure) {
  SFileInformationLite record;
  record.path = "late.cam";
  record.type = QLV_FILE_MOVIE;
  // The core does not know late.cam yet, so the first load has to fail.
  CQlvFilePtr<CQlvMovieFile> handle(new CQlvMovieFile(record, &m_Engine));
  const CQlvFilePtr<CQlvMovieFile> copy = handle;
  EXPECT_EQ(handle.GetLoadState(), QLV_LOAD_NOT_TRIED);
  EXPECT_NE(handle.Load(false), 0);
  EXPECT_EQ(copy.GetLoadState(), QLV_LOAD_FAILED);  // copies share the cache

  // A failed load is not final: once the core has the file, the same handle loads it. The second
  // Load also returns 0, yet the core's count stays at 1, so it did not open the file again.
  m_Core.AddFile("late.cam", Movie(1000));
  EXPECT_EQ(handle.Load(false), 0);
  EXPECT_EQ(handle.Load(false), 0);
  EXPECT_TRUE(copy.IsLoaded());
  EXPECT_EQ(m_Core.LoadedCount(), 1);
  handle.Destroy();
  EXPECT_EQ(m_Core.LoadedCount(), 0);
  EXPECT_FALSE(CQlvFilePtr<CQlvMovieFile>(nullptr).IsValid());
}

TEST_F(MediaFileListTest, OnlyTheCurrentEntryIsLoadedAndAReturnLoadsItAnew) {
  m_Core.AddFile("a.cam", Movie(1000));
  m_Core.AddFile("b.cam", Movie(2000));
  CMediaFileList<CQlvMovieFile> list;
  list.Add("a.cam", "a.cam", &m_Engine);
  list.Add("b.cam", "b.cam", &m_Engine);
  // Never registered with the core, so that moving onto it fails further down.
  list.Add("gone.cam", "gone.cam", &m_Engine);

  ASSERT_EQ(list.MoveFirst(), 0);
  EXPECT_EQ(CurrentMs(list.GetCurrent().Get()), 1000 * 1000);
  // Set on the first file only; the check after MoveNext proves that the list carries the speed
  // over to the file it enters.
  list.GetCurrent().Get()->SetSpeed(QlvSpeedSeconds(2));

  ASSERT_EQ(list.MoveNext(), 0);
  EXPECT_EQ(m_Core.LoadedCount(), 1);
  // Leaving an entry resets it to not tried, which stays distinct from the failed state that the
  // third entry gets later.
  EXPECT_EQ(list[0].GetLoadState(), QLV_LOAD_NOT_TRIED);
  EXPECT_TRUE(QlvSameMillisecond(list.GetCurrent().Get()->GetSpeed(), QlvSpeedSeconds(2)));

  ASSERT_EQ(list.MovePrev(), 0);
  CQlvMovieFile* first = list.GetCurrent().Get();
  EXPECT_TRUE(list[0].IsLoaded());
  EXPECT_EQ(list[1].GetLoadState(), QLV_LOAD_NOT_TRIED);
  EXPECT_EQ(CurrentMs(first), first->GetEndTime().ToMilliseconds());  // cued to its end
  EXPECT_EQ(m_Core.LoadedCount(), 1);

  // A load that fails leaves the list on the file it stood on, loaded and where it stood.
  ASSERT_EQ(list.MoveNext(), 0);
  CQlvMovieFile* second = list.GetCurrent().Get();
  const int64_t standing = CurrentMs(second);
  EXPECT_NE(list.MoveNext(), 0);
  int index = -1;
  EXPECT_EQ(list.GetCurrent(&index).Get(), second);
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(list[1].IsLoaded());
  EXPECT_EQ(CurrentMs(second), standing);
  EXPECT_EQ(list[2].GetLoadState(), QLV_LOAD_FAILED);
  EXPECT_EQ(m_Core.LoadedCount(), 1);
  // The entry that failed still counts as part of the list, so index 1 of 0 to 2 is not the last.
  EXPECT_FALSE(list.IsLast());

  list.UnloadAll();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(m_Core.LoadedCount(), 0);
}

TEST_F(MediaFileListTest, AudioListCuesItsFirstFileToItsBegin) {
  SFakeFile sound;
  sound.movie = false;
  // Seconds, as for the movies: the list must cue the file to 3000 s, not to zero.
  sound.audioScript.beginSeconds = 3000;
  m_Core.AddFile("a.aud", sound);
  CMediaFileList<CQlvAudioFile> list;
  list.Add("a.aud", "a.aud", &m_Engine);
  ASSERT_EQ(list.MoveFirst(), 0);
  EXPECT_EQ(list.GetCurrent().Get()->type, QLV_FILE_AUDIO);
  SObvCoreTime now;
  GetQlvCoreAccess().GetCurrentTime(EQlvMediaKind::Audio, *list.GetCurrent().Get(), &now);
  EXPECT_EQ(now.Seconds, 3000);
}

// An index entry's audio files: play opens the file that follows beside the one it sounds,
// enters it without opening it again, and a seek elsewhere closes it; never more than those
// two are open.
TEST_F(MediaFileListTest, IndexAudioListOpensTheNextFileAheadAndAtMostTwo) {
  CAudioFileList2 list(nullptr, nullptr);
  for (int i = 0; i < 3; ++i) {
    SFakeFile sound;
    sound.movie = false;
    // The files begin one second apart, so 500, 1500 and 2500 ms past the start fall into a, b and
    // c.
    sound.audioScript.beginSeconds = kRecordingStart + i;
    const std::string name = std::string(1, static_cast<char>('a' + i)) + ".aud";
    m_Core.AddFile(name, sound);
    SFileInformationLite record;
    record.name = record.path = name;
    record.type = QLV_FILE_AUDIO;
    list.Add(record);
    // As the entry loads them: only the first stays open.
    ASSERT_EQ(list[i].Load(i != 0), 0);
  }
  CQlvAudioFile2* a = list[0].Get();
  CQlvAudioFile2* b = list[1].Get();
  CQlvAudioFile2* c = list[2].Get();
  const auto at = [](int64_t ms) { return SObvCoreTime::FromMilliseconds(int64_t{kRecordingStart} * 1000 + ms); };
  // Gives the first letters of the open files in list order, such as "ab", and on each call checks
  // their number against the core's own count.
  const auto open = [&] {
    std::string names;
    for (const auto& handle : list) {
      if (handle.Get()->IsOpenInCore()) names += handle.Get()->name.substr(0, 1);
    }
    EXPECT_EQ(static_cast<int>(names.size()), m_Core.LoadedCount()) << "open in the core";
    return names;
  };

  EXPECT_EQ(a, list.FindFileAt(at(500)));
  list.OpenAhead(b);
  EXPECT_EQ("ab", open());
  SObvCoreTime stands;
  GetQlvCoreAccess().GetCurrentTime(EQlvMediaKind::Audio, *b, &stands);
  EXPECT_EQ(b->GetBeginTime().ToMilliseconds(), stands.ToMilliseconds()) << "at its first frame";
  // Taken as a baseline because loading the entries may already have added to the count; only a
  // change across SwitchTo matters.
  const int opens = m_Core.Opens()["b.aud"];
  ASSERT_TRUE(list.SwitchTo(b));
  EXPECT_EQ("b", open()) << "the previous file is closed at the joint";
  EXPECT_EQ(opens, m_Core.Opens()["b.aud"]) << "entered as it was opened";

  list.OpenAhead(c);
  EXPECT_EQ("bc", open());
  // Neither open file covers 500 ms, so the seek has to close both b and c and open a.
  EXPECT_EQ(a, list.FindFileAt(at(500)));
  EXPECT_EQ("a", open()) << "a seek back";
  list.OpenAhead(b);
  EXPECT_EQ(c, list.FindFileAt(at(2500)));
  EXPECT_EQ("c", open()) << "a seek past the file opened ahead";
  // With no file to follow, nothing is opened and the current file stays open.
  list.OpenAhead(nullptr);
  EXPECT_EQ("c", open());
  EXPECT_EQ(b, list.FindFileAt(at(1500)));
  list.OpenAhead(c);
  // Here the target is already open ahead, so c stays and only b is closed.
  EXPECT_EQ(c, list.FindFileAt(at(2500)));
  EXPECT_EQ("c", open()) << "a seek into the file opened ahead";
  // The peak over the whole test, loading included. It catches a third file open for a moment
  // inside a seek, which the checks between the calls cannot see.
  EXPECT_LE(m_Core.MostOpen(), 2u) << "never more at once";
}

}  // namespace
