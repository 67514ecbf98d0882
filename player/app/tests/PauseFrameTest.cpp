/*
 * Checks through both playback engines that pausing in the middle of play leaves the saved frame
 * and the 180 degree turn working on the picture being shown. Each test makes a short recording,
 * plays it, pauses after one to three new pictures, then turns the picture and turns it back,
 * comparing whole pixel buffers at each stage. The index-mode test reads what was drawn from a
 * pane of its own, while the select-file test drives a real dialog and polls the engine's current
 * frame. The core API is initialized before an engine exists and finalized only after the engine's
 * scope has closed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QTest>

#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/media/BitmapHeader.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "platform/os/tests/support/TempFolder.h"
#include "platform/ui/Dialog.h"
#include "player/app/FrameSaver.h"
#include "player/app/IndexModeEngine.h"
#include "player/app/ObvCommonCheck.h"
#include "player/app/ObvFilePlayerMain.h"
#include "player/app/SelectFileEngine.h"
#include "player/app/export/tests/ExportTestSupport.h"
#include "player/engine/LayoutPaneSink.h"
#include "player/engine/ObvFilePlayerAudioPlayer.h"
#include "player/engine/QlvIndexFile2.h"
#include "player/engine/tests/IndexFolder.h"
#include "player/engine/tests/ReportWaiter.h"
#include "AppTestSupport.h"

// Paused during play, the program saves and turns the picture on screen, not the one the
// engine has decoded ahead for its time: in both modes, through the engines the program runs.

namespace {

namespace fs = std::filesystem;

using PauseBits = std::vector<uint8_t>;

// Bytes in a row of 24-bit pixels, rounded up to a multiple of four: width 5 needs 15 bytes and
// gets 16, width 64 needs 192 and stays at 192.
size_t PauseStride(int32_t width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }

// The picture turned by 180 degrees, rows padded as they are.
PauseBits PauseTurned(const PauseBits& bits, int32_t width, int32_t height) {
  const size_t stride = PauseStride(width);
  // Padding bytes are never copied and stay zero, so a whole-buffer comparison at a padded width
  // would also require zero padding in the other picture.
  PauseBits turned(bits.size(), 0);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t from = static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
      // Both axes are mirrored: at 64x48 the pixel at offset 0 goes to 47 * 192 + 63 * 3 = 9213,
      // the last three bytes of the 9216.
      const size_t to = static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(width - 1 - x) * 3;
      // The three bytes of a pixel keep their order; reversing the buffer byte by byte would swap
      // the colour channels.
      for (size_t c = 0; c < 3; ++c) turned[to + c] = bits[from + c];
    }
  }
  return turned;
}

// An index-mode pane that keeps the picture it was last given, whole.
class CPausePane final : public ILayoutPaneSink, public enginetest::CReportWaiter {
 public:
  void Lock() override { m_Lock.lock(); }
  void Unlock() override { m_Lock.unlock(); }
  void ClearText() override {}
  void SetFrameHeader(const BITMAPINFOHEADER& header) override { m_Header = header; }
  // The size comes from the stored header, so SetFrameHeader must have run first for this picture.
  // The height may be negative, hence the absolute value.
  void SetFrameBits(const uint8_t* bits) override {
    m_Bits.assign(bits, bits + PauseStride(m_Header.biWidth) * static_cast<size_t>(std::abs(m_Header.biHeight)));
  }
  void SetDisplayState(int) override {}
  void DrawCameras() override {
    // Bits, size and count change in one step, so a waiter that sees the new count also finds the
    // picture belonging to it. Bits handed over but not yet drawn don't count as shown.
    Record([&] {
      m_Shown = m_Bits;
      m_Width = m_Header.biWidth;
      m_Height = std::abs(m_Header.biHeight);
      ++m_Count;
    });
  }
  void Paint() override {}
  void ShowText(const std::string&) override {}
  void SetEntry(CQlvIndexFile2* entry) override { m_Entry = entry; }
  CQlvIndexFile2* GetEntry() const override { return m_Entry; }
  bool IsSelectedPane() const override { return true; }
  void SelectDewarper(const SDewarpPresetList&, os::CDynamicLibrary*, bool) override {}
  Dewarper* GetDewarper() override { return nullptr; }
  void GetImagePlacement(int32_t*, int32_t*, int32_t*, int32_t*) override {}

  PauseBits Shown() {
    return Read([&] { return m_Shown; });
  }
  size_t Count() {
    return Read([&] { return m_Count; });
  }
  // Read under Read()/WaitFor() only.
  PauseBits m_Shown;
  int32_t m_Width = 0;
  int32_t m_Height = 0;
  size_t m_Count = 0;

 private:
  std::mutex m_Lock;  // the scheduler's, while it hands a picture over
  BITMAPINFOHEADER m_Header{};
  PauseBits m_Bits;
  CQlvIndexFile2* m_Entry = nullptr;
};

// Arguments go through the shell as they are, so the caller must quote paths. Output is discarded,
// and a failing script shows up only as false.
bool PauseRunMaker(const std::string& arguments) {
  const std::string command = "TZ=UTC PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
                              "/tools/fixtures/" + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The wait cycles through one, two and three pictures, so ten rounds give four pauses after one
// picture and three each after two and three.
constexpr int kPauseCount = 10;

TEST(PauseFrameTest, IndexModeSavesAndTurnsThePictureOnScreen) {
  // 2024-01-01 00:00:00 UTC, the same moment as the --start text given to the recording below.
  constexpr int64_t kStart = 1704067200;
  const std::vector<std::string> series = CRecordingFixtures::Get().Make(
      "--codec jpeg --size 64x48 --rate 10 --duration 30 --frames-per-file 100 --start '2024-01-01 00:00:00'");
  ASSERT_FALSE(series.empty());
  CTempFolder folder;
  const fs::path root = folder.Path();
  fs::create_directories(root / "index");
  fs::create_directories(root / "data/cam");
  std::string cams;
  for (const std::string& file : series) cams += enginetest::AddToIndexFolder(root, file, "cam");
  const std::string index = (root / "index/gate.qlx").string();
  ASSERT_TRUE(PauseRunMaker("make_qlx '" + index + "' --recording Gate --camera Gate --start " + std::to_string(kStart) +
                       " --end " + std::to_string(kStart + 60) + cams));

  ASSERT_EQ(OBV_OK, CObvCoreApiSystem::Initialize());
  {
    // The inner scope destroys the pane and the engine before the audio player and the core API
    // are shut down.
    CIndexModeEngine engine;
    CPausePane pane;
    SFileInformationLite record;
    record.path = index;
    record.type = QLV_FILE_INDEX;
    ASSERT_TRUE(engine.PrepareLoad({record}).empty());
    ASSERT_EQ(1, engine.CompleteLoad());
    engine.AttachViews({&pane});
    CObvQlvCore2& core = engine.Core();
    core.StopIfLoaded();
    // Waits for a first drawn picture, so the pane holds real bits and a size before play begins.
    ASSERT_TRUE(pane.WaitFor([&] { return pane.m_Count > 0; }));

    for (int pause = 0; pause < kPauseCount; ++pause) {
      SCOPED_TRACE(pause);
      core.PlayIfLoaded(1);
      // Paused after one to three new pictures, wherever play stands between two of them.
      const size_t from = pane.Count();
      // The count is read after play starts, so only later drawings are waited for: with pause 5
      // the target is from + 3.
      ASSERT_TRUE(pane.WaitFor([&] { return pane.m_Count >= from + 1 + pause % 3; }));
      core.PauseIfLoaded();
      ASSERT_EQ(QLV_INDEX_PAUSED, core.GetState());
      // Picture and size are read in three separate calls, which match only because nothing new is
      // drawn while paused.
      const PauseBits shown = pane.Shown();
      const int32_t width = pane.Read([&] { return pane.m_Width; });
      const int32_t height = pane.Read([&] { return pane.m_Height; });

      SSavedFrame saved;
      ASSERT_TRUE(engine.GetCurrentFrame(&saved));
      EXPECT_FALSE(saved.Turned);
      EXPECT_TRUE(saved.Bits == shown) << "the saved picture is the one on screen";

      // Turned where it stands, as the Rotate 180 box does it.
      engine.SetEntryReverseImage(0, true);
      // Pausing again while paused is what redraws the picture with the changed setting; the
      // result is checked at once, without a wait.
      core.PauseIfLoaded();
      EXPECT_TRUE(pane.Shown() == PauseTurned(shown, width, height)) << "the picture on screen is turned, not the next";
      ASSERT_TRUE(engine.GetCurrentFrame(&saved));
      EXPECT_TRUE(saved.Turned);
      // The saved bits are already turned; the flag reports that and doesn't ask the reader to
      // turn them.
      EXPECT_TRUE(saved.Bits == pane.Shown());
      engine.SetEntryReverseImage(0, false);
      core.PauseIfLoaded();
      EXPECT_TRUE(pane.Shown() == shown);
    }
    core.StopIfLoaded();
    engine.Unload();
  }
  CObvFilePlayerAudioPlayer::DeleteInstance();
  CObvCoreApiSystem::Finalize();
}

// The dialog on the select-file engine: the saved frame is the picture control's, and the
// Rotate 180 box, ticked while paused, turns that picture, not the next one.
TEST(PauseFrameTest, SelectFileModeTurnsThePictureOnScreen) {
  // Qt needs an application object before the first widget is created.
  TestApplication();
  CTempFolder folder;
  const std::vector<std::string> files =
      exporttest::MakeRecording("make_cam", folder.Path(), "--codec jpeg --size 64x48 --rate 10 --duration 30");
  ASSERT_EQ(files.size(), 1u);
  ASSERT_EQ(OBV_OK, CObvCoreApiSystem::Initialize());
  {
    auto owned = std::make_unique<CSelectFileEngine>(nullptr);
    // The dialog takes ownership of the engine, so this plain pointer is good only while the
    // dialog lives.
    CSelectFileEngine* engine = owned.get();
    CObvFilePlayerMain dialog(nullptr, std::move(owned));
    engine->AttachDialog(&dialog);
    dialog.show();
    auto* mode = static_cast<CObvCommonCheck*>(ui::FindControl(&dialog, 10001));
    QTest::mouseClick(mode, Qt::LeftButton);
    ASSERT_EQ(mode->GetCheckState(), 1);
    SFileInformationLite movie;
    movie.name = files[0];
    movie.path = files[0];
    movie.type = QLV_FILE_MOVIE;
    ASSERT_TRUE(engine->Prepare(movie));
    SSavedFrame shown;
    // The wait runs the event loop and fills the frame as a side effect, trying it only once the
    // engine has stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine->GetState() == STOPED && engine->GetCurrentFrame(&shown); }, 30000));

    for (int pause = 0; pause < kPauseCount; ++pause) {
      SCOPED_TRACE(pause);
      engine->Play();
      // Paused after one to three new pictures.
      for (int picture = 0; picture <= pause % 3; ++picture) {
        const PauseBits before = shown.Bits;
        // A picture counts as new when its bits differ from the last one seen, so identical
        // neighbours would pass as one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine->GetCurrentFrame(&shown) && shown.Bits != before; }, 30000));
      }
      engine->Pause();
      ASSERT_TRUE(QTest::qWaitFor([&] { return engine->GetState() == PAUSED; }, 30000));
      // Read again because play may have moved on between the last wait and the pause.
      ASSERT_TRUE(engine->GetCurrentFrame(&shown));
      const int32_t width = shown.Header.biWidth;
      const int32_t height = std::abs(shown.Header.biHeight);

      engine->ReverseImage(true);
      engine->Pause();
      SSavedFrame turned;
      // Unlike the index-mode test, this one polls for the turn; without the flag in the
      // condition, the frame from before the turn would be accepted.
      ASSERT_TRUE(QTest::qWaitFor([&] { return engine->GetCurrentFrame(&turned) && turned.Turned; }, 30000));
      EXPECT_TRUE(turned.Bits == PauseTurned(shown.Bits, width, height))
          << "the picture on screen is turned, not the next";
      engine->ReverseImage(false);
      engine->Pause();
      ASSERT_TRUE(QTest::qWaitFor([&] { return engine->GetCurrentFrame(&turned) && !turned.Turned; }, 30000));
      EXPECT_TRUE(turned.Bits == shown.Bits);
    }
    engine->Stop();
  }
  CObvFilePlayerAudioPlayer::DeleteInstance();
  CObvCoreApiSystem::Finalize();
}

}  // namespace
