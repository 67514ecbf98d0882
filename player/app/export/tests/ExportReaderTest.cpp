/*
 * Checks the export's reading of recordings against an independent dumper, with files that fixture
 * tools make afresh in scratch folders. Series reads are compared frame by frame across file
 * borders, while single files are opened header first and then asked for a frame by its index.
 * Further tests follow the masks from the header into the polygons of each frame, and the way
 * damage, a password or a missing file is reported. One test also runs playback and the picture
 * stamps on the same file, to show that they agree with the export.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/recordings/PictureStamps.h"
#include "core/recordings/tests/PlaybackDriver.h"
#include "platform/os/Error.h"
#include "platform/os/tests/support/TempFolder.h"
#include "player/app/export/ExportJob.h"
#include "player/app/export/ExportReader.h"
#include "player/app/export/tests/ExportTestSupport.h"

namespace {

using exporttest::Bytes;
using exporttest::DumpData;
using exporttest::DumpFrames;
using exporttest::MakeRecording;

// Reads the whole series and checks every frame against what the dumper reads from each
// file: times, frame types or codecs, and the data bytes.
void ExpectSeriesReadsLikeTheDumper(const std::vector<std::string>& files, bool movie, const CTempFolder& folder) {
  // The names are rebuilt from the first file and the count, so this also needs the numbering to
  // agree with what the fixture tool wrote.
  CSeriesReader series(NumberedSeriesFiles(files.front(), static_cast<int>(files.size()), movie), {});
  // One reader runs on through all files while the dump starts anew with each, so a frame lost or
  // repeated at a file border shows up as a mismatch in the next file.
  for (const std::string& file : files) {
    const std::vector<exporttest::SDumpedFrame> expected = DumpFrames(file, folder / "extract");
    const Bytes data = mediatest::ReadFile(folder / "extract");
    // Without this check an empty dump would skip the inner loop and compare nothing.
    ASSERT_FALSE(expected.empty()) << file;
    size_t position = 0;
    for (const exporttest::SDumpedFrame& dumped : expected) {
      Bytes bytes;
      uint64_t time = 0;
      int type = 0;
      if (movie) {
        SMovieFrame frame;
        ASSERT_EQ(kReadFrame, series.ReadNextMovieFrame(frame)) << series.Error();
        bytes.assign(ArrayBytes(frame.Data), ArrayBytes(frame.Data) + frame.Data.GetLength());
        time = frame.Info.Time;
        type = frame.Info.FrameType;
      } else {
        SAudioFrame frame;
        ASSERT_EQ(kReadFrame, series.ReadNextAudioFrame(frame)) << series.Error();
        bytes = frame.Data;
        time = frame.Info.Time;
        type = frame.Info.Codec;
      }
      EXPECT_EQ(dumped.Time, time);
      EXPECT_EQ(dumped.Type, type);
      // This has to stop the helper: the comparison below would otherwise read past the end of the
      // dumped data.
      ASSERT_LE(position + bytes.size(), data.size());
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), data.begin() + static_cast<long>(position)));
      position += bytes.size();
    }
    // Every dumped byte must have been used, so data missing from a frame is noticed even if each
    // piece matched.
    EXPECT_EQ(data.size(), position) << file;
  }
  SMovieFrame movieFrame;
  SAudioFrame audioFrame;
  EXPECT_EQ(kReadEnd, movie ? series.ReadNextMovieFrame(movieFrame) : series.ReadNextAudioFrame(audioFrame));
}

TEST(ExportReader, ReadsEveryFormatVersionAndSeriesLikeTheDumper) {
  struct SCase {
    const char* Tool;
    const char* Arguments;
  };
  const SCase cases[] = {
      {"make_cam", "--codec jpeg --size 64x48 --rate 10 --duration 0.5 --version 0"},
      {"make_cam", "--codec mpeg4 --size 64x48 --rate 10 --duration 0.5 --version 1"},
      {"make_cam", "--codec h264 --size 64x48 --rate 10 --duration 1 --frames-per-file 3"},
      {"make_cam", "--codec h264 --size 64x48 --rate 10 --duration 1 --frames-per-file 4 --unclosed --partial-last"},
      {"make_cam", "--codec jpeg --size 64x48 --rate 10 --duration 0.5 --lost-last-frame"},
      {"make_aud", "--codec g711 --duration 0.5 --version 0"},
      {"make_aud", "--codec g726-24 --duration 0.5 --version 1"},
      {"make_aud", "--codec aac --duration 1 --frames-per-file 10"},
  };
  for (const SCase& c : cases) {
    // Names the recording in failures raised inside the helper, whose own lines are the same for
    // every case.
    SCOPED_TRACE(std::string(c.Tool) + " " + c.Arguments);
    CTempFolder folder;
    const std::vector<std::string> files = MakeRecording(c.Tool, folder.Path(), c.Arguments);
    ASSERT_FALSE(files.empty());
    ExpectSeriesReadsLikeTheDumper(files, std::string(c.Tool) == "make_cam", folder);
  }
}

// Ten frames, four to a file, make three files of 4, 4 and 2. The table must join them into one
// list in file order.
TEST(ExportReader, FrameTimeTableHoldsEveryFrameOfTheSeries) {
  CTempFolder folder;
  const auto files = MakeRecording("make_cam", folder.Path(), "--codec jpeg --size 32x32 --rate 5 --duration 2 --frames-per-file 4 --gap 3");
  ASSERT_EQ(3u, files.size());
  std::vector<uint64_t> expected;
  for (const std::string& file : files) {
    for (const auto& frame : DumpFrames(file)) expected.push_back(frame.Time);
  }
  std::vector<uint64_t> times;
  std::string error;
  ASSERT_TRUE(LoadFrameTimeTable(NumberedSeriesFiles(files.front(), 3, true), {}, times, error)) << error;
  EXPECT_EQ(expected, times);
}

TEST(ExportReader, MasksBecomePolygonsOfEachFrame) {
  CTempFolder folder;
  // Without a camera view a mask around pan 0, tilt 0 lies around the centre; one at pan 90
  // degrees lies outside the picture.
  const auto files = MakeRecording("make_cam", folder.Path(),
                                   "--codec jpeg --size 160x120 --rate 5 --duration 0.4 --whole-without-position 0 "
                                   "--mask 4,255,-100000:-100000,100000:-100000,100000:100000,-100000:100000 "
                                   "--mask 4,255,900000:0,950000:0,950000:10000");
  CRecordingFile file;
  ASSERT_TRUE(file.ReadRecordingHeader(files.front(), {})) << file.Error();
  // The header keeps both masks. The one outside the picture is dropped only when a frame's
  // polygons are made, hence one polygon below.
  ASSERT_EQ(2u, file.GetMasks().size());
  EXPECT_EQ(4u, file.GetMasks()[0].Type);
  SMovieFrame frame;
  ASSERT_TRUE(file.ReadMovieFrame(0, frame)) << file.Error();
  ASSERT_EQ(1u, frame.Polygons.size());
  const std::vector<SPoint>& p = frame.Polygons[0].Points;
  // 10 degrees either side of the centre: 160 × 10 / 45 across, 120 × 10 / 33.75 down.
  ASSERT_EQ(4u, p.size());
  // The offset of 35.55 is cut to 35 before it is added, which gives 45 and 115 across. Tilt grows
  // upwards but y grows downwards, so the corner at tilt -10 lies at y 95 and the one at +10 at y
  // 25.
  EXPECT_EQ(80 - 35, p[0].x);
  EXPECT_EQ(60 + 35, p[0].y);
  EXPECT_EQ(80 + 35, p[2].x);
  EXPECT_EQ(60 - 35, p[2].y);

  // With the camera looking the other way the mask lies behind it and is not drawn.
  const auto turned = MakeRecording("make_cam", (folder / "turned"),
                                    "--codec jpeg --size 160x120 --rate 5 --duration 0.4 --position 1800000,0,600000,450000,0 "
                                    "--mask 4,255,-100000:-100000,100000:-100000,100000:100000");
  CRecordingFile behind;
  ASSERT_TRUE(behind.ReadRecordingHeader(turned.front(), {})) << behind.Error();
  ASSERT_TRUE(behind.ReadMovieFrame(0, frame)) << behind.Error();
  EXPECT_EQ(1u, behind.GetMasks().size());
  // The frame object still held the polygon of the first recording, so an empty list also shows
  // that a read replaces the old polygons.
  EXPECT_TRUE(frame.Polygons.empty());

  const auto none = MakeRecording("make_cam", (folder / "none"), "--codec jpeg --size 32x32 --duration 0.2 --no-masks");
  CRecordingFile empty;
  ASSERT_TRUE(empty.ReadRecordingHeader(none.front(), {})) << empty.Error();
  EXPECT_TRUE(empty.GetMasks().empty());
}

// The masking configuration may hide the whole picture of a frame without a camera position,
// or of one taken while the head moved: such a frame gets one polygon over all of it.
TEST(ExportReader, TheWholePictureIsHiddenWhereTheSettingsSay) {
  // The mask is of another type than the fill that covers a whole picture, so the polygon's type
  // tells which of the two a frame got.
  const char* const mask = "--mask 1,0,-100000:-100000,100000:-100000,100000:100000,-100000:100000 ";
  // Moving and still differ only in the last field of the position. The two reasons for hiding use
  // different colours, 0xFF and 0x80FF, so a case also shows which one applied. A recording
  // without masks is hidden just the same.
  const struct {
    const char* name;
    std::string arguments;
    uint32_t whole;  // the fill colour of the whole picture; 0: the mask's own polygon
  } cases[] = {
      {"no position", mask, 0xFF},
      {"no position, not asked", std::string(mask) + "--whole-without-position 0", 0},
      {"no masks, no position", "--no-masks", 0xFF},
      {"moving", std::string(mask) + "--whole-with-flag 1 --position 0,0,600000,450000,1", 0x80FF},
      {"still", std::string(mask) + "--whole-with-flag 1 --position 0,0,600000,450000,0", 0},
      {"moving, not asked", std::string(mask) + "--position 0,0,600000,450000,1", 0},
  };
  CTempFolder folder;
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto files = MakeRecording("make_cam", folder / std::to_string(++made),
                                     "--codec jpeg --size 160x120 --rate 5 --duration 0.4 " + c.arguments);
    CRecordingFile file;
    ASSERT_TRUE(file.ReadRecordingHeader(files.front(), {})) << file.Error();
    SMovieFrame frame;
    ASSERT_TRUE(file.ReadMovieFrame(1, frame)) << file.Error();
    // Exactly one: the polygon over the whole picture takes the place of the mask's own and is not
    // added to it.
    ASSERT_EQ(frame.Polygons.size(), 1u);
    const SPolygon& polygon = frame.Polygons[0];
    if (c.whole != 0) {
      EXPECT_EQ(polygon.Type, kMaskFill);
      EXPECT_EQ(polygon.Value, c.whole);
      // Clockwise from the top left. The right and bottom edges are the width and height
      // themselves, one past the last pixel.
      const std::vector<std::pair<int, int>> corners = {{0, 0}, {160, 0}, {160, 120}, {0, 120}};
      ASSERT_EQ(polygon.Points.size(), corners.size());
      for (size_t k = 0; k < corners.size(); ++k) {
        EXPECT_EQ(polygon.Points[k].x, corners[k].first);
        EXPECT_EQ(polygon.Points[k].y, corners[k].second);
      }
    } else {
      EXPECT_EQ(polygon.Type, kMaskBlur);
    }
  }
}

// Damaged and unreadable files end reading with a text that names the file and the fault.
TEST(ExportReader, DamagedLockedAndMissingFilesFailClearly) {
  CTempFolder folder;
  const std::string good = MakeRecording("make_cam", folder.Path(), "--codec jpeg --size 32x32 --rate 10 --duration 0.5").front();
  const std::string locked = MakeRecording("make_cam", folder / "locked", "--codec jpeg --size 32x32 --duration 0.2 --password pw").front();
  const Bytes bytes = mediatest::ReadFile(good);
  // Changes a fresh copy of the good file's bytes, so the faults do not add up, and writes it
  // under its own name. The calls run while the table below is built, so the files exist before
  // the loop starts.
  const auto damaged = [&](const std::string& name, auto change) {
    Bytes copy = bytes;
    change(copy);
    const std::string path = folder / name;
    mediatest::WriteFile(path, copy);
    return path;
  };
  const std::vector<exporttest::SDumpedFrame> frames = DumpFrames(good);
  // OpensHeader separates faults found while opening from those that show only when the first
  // frame is read. OsError is the system error that must be left behind beside the text.
  struct SCase {
    std::string Path;
    bool OpensHeader;
    const char* Fault;
    uint32_t OsError;
  };
  const SCase cases[] = {
      {folder / "missing.cam", false, "cannot be opened", os::kErrorFileNotFound},
      {locked, false, "locked with a password", os::kErrorAccessDenied},
      {damaged("magic.cam", [](Bytes& b) { b[0] ^= 0xFF; }), false, "not a recording", os::kErrorInvalidData},
      {damaged("version.cam", [](Bytes& b) { b[6] = 3; }), false, "format version 3", os::kErrorInvalidData},
      {damaged("short.cam", [](Bytes& b) { b.resize(40); }), false, "ends inside", os::kErrorHandleEof},
      // The first package's data element claims more than the package holds.
      {damaged("element.cam", [](Bytes& b) { b[62 + 16 + 54 + 2] = 0xFF; b[62 + 16 + 54 + 5] = 0x7F; }), true,
       "damaged frame package", os::kErrorInvalidData},
      // The image info lost its magic.
      {damaged("info.cam", [](Bytes& b) { b[62 + 16 + 6] ^= 0xFF; }), true, "damaged image info", os::kErrorInvalidData},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Path);
    CRecordingFile file;
    const bool opened = file.ReadRecordingHeader(c.Path, {});
    EXPECT_EQ(c.OpensHeader, opened);
    if (opened) {
      SMovieFrame frame;
      EXPECT_FALSE(file.ReadMovieFrame(0, frame));
    }
    EXPECT_NE(std::string::npos, file.Error().find(c.Fault)) << file.Error();
    EXPECT_NE(std::string::npos, file.Error().find(c.Path)) << file.Error();
    // Reads the error left by the last failing call, so no file operation may come between that
    // call and this line.
    EXPECT_EQ(c.OsError, os::GetLastError());
  }
  // The dumper can read the undamaged file, so the failures above come from the changes made to
  // its copies.
  EXPECT_FALSE(frames.empty());

  // Through the series reader the failure is result 7.
  CSeriesReader series({locked}, {});
  SMovieFrame frame;
  EXPECT_EQ(kReadFailed, series.ReadNextMovieFrame(frame));
  EXPECT_NE(std::string::npos, series.Error().find("locked"));
}

// A camera marks an element it could not finish with a negative length: the element is
// dropped and its frame kept, by the export as by the file camera and the picture stamps,
// and all three give the frames the dumper extracts.
TEST(ExportReader, AMarkedElementIsDroppedAndItsFrameKeptByEveryReader) {
  CTempFolder folder;
  const auto files =
      MakeRecording("make_cam", folder.Path(), "--codec jpeg --size 32x32 --rate 10 --duration 0.5 --marked-element");
  ASSERT_EQ(1u, files.size());
  const std::vector<exporttest::SDumpedFrame> dumped = DumpFrames(files[0]);
  const Bytes data = DumpData(files[0], folder / "extract");
  // Half a second at 10 frames a second: the marked element has not cost a frame.
  ASSERT_EQ(5u, dumped.size());

  // The data of all frames is joined and compared once, since the dumper also writes it back to
  // back.
  Bytes exported;
  CSeriesReader series({files[0]}, {});
  for (const exporttest::SDumpedFrame& expected : dumped) {
    SMovieFrame frame;
    ASSERT_EQ(kReadFrame, series.ReadNextMovieFrame(frame)) << series.Error();
    EXPECT_EQ(expected.Time, frame.Info.Time);
    exported.insert(exported.end(), ArrayBytes(frame.Data), ArrayBytes(frame.Data) + frame.Data.GetLength());
  }
  EXPECT_EQ(data, exported);

  CPlaybackDriver driver;
  ASSERT_TRUE(driver.Load(files[0], true));
  Bytes played;
  // No frame taken yet. Afterwards it holds the index of the last frame taken, which playback gets
  // with each request.
  int32_t last = -1;
  for (size_t k = 0; k < dumped.size(); ++k) {
    // Stepping before the first frame was taken would pass over it.
    if (last != -1) driver.m_Playback.Step(1);
    driver.Settle();
    CDeviceFrame parts;
    CDateTime time;
    const int32_t index = driver.m_Playback.TakeCurrentFrame(last, &parts, &time);
    // Indexes start at 1 and rise by one, so the five frames come as 1 to 5 with none skipped or
    // given twice.
    ASSERT_EQ(last == -1 ? 1 : last + 1, index) << driver.m_Errors;
    EXPECT_EQ(dumped[k].Time, time.GetValue());
    ASSERT_EQ(2, parts.GetSize()) << "the marked element is not a part of the frame";
    // The picture data is the second part; it alone is compared with the dump.
    played.insert(played.end(), parts[1].GetData(), parts[1].GetData() + parts[1].GetLength());
    last = index;
  }
  EXPECT_EQ(data, played);

  const std::string name = files[0];
  // The stamps are asked for by the series name, which is the path without its serial and
  // extension. The shortened string is a temporary, but it lives until the call has returned, so
  // the pointer into it stays valid.
  const std::vector<SPictureStamp> stamps =
      GetPictureStamps(name.substr(0, name.size() - std::string(" 000001.cam").size()).c_str(), 5, 1, nullptr);
  ASSERT_EQ(5u, stamps.size());
  for (size_t k = 0; k < stamps.size(); ++k) EXPECT_EQ(dumped[k].Time, stamps[k].Time.GetValue());
}

// Six frames, three to a file, make two files. The second is deleted before the reader is built,
// yet the first three reads succeed and only the fourth, which needs that file, fails.
TEST(ExportReader, AMissingFileOfTheSeriesFailsWhereItIsNeeded) {
  CTempFolder folder;
  const auto files = MakeRecording("make_cam", folder.Path(), "--codec jpeg --size 32x32 --rate 10 --duration 0.6 --frames-per-file 3");
  ASSERT_EQ(2u, files.size());
  std::filesystem::remove(files[1]);
  CSeriesReader series(NumberedSeriesFiles(files[0], 2, true), {});
  SMovieFrame frame;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(kReadFrame, series.ReadNextMovieFrame(frame)) << series.Error();
  EXPECT_EQ(kReadFailed, series.ReadNextMovieFrame(frame));
  EXPECT_EQ(os::kErrorFileNotFound, os::GetLastError());
  // Back at the start the first file reads again.
  series.Reset();
  EXPECT_EQ(kReadFrame, series.ReadNextMovieFrame(frame));
  // The count starts again with the reset; without that it would stand at 4 here, after the three
  // frames read earlier.
  EXPECT_EQ(1, series.GetFramesRead());
}

}  // namespace
