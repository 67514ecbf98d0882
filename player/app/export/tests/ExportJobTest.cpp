/*
 * Pins down the names the export works with and the choice between a recording and its cut copy.
 * Three tests run tables through functions that only turn one name into another, so they touch no
 * disk. The last test writes real files into two temporary folders and looks at the content that
 * comes back, because the name alone cannot show which file was opened.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os/Error.h"
#include "platform/os/File.h"
#include "platform/os/tests/support/TempFolder.h"
#include "player/app/export/ExportJob.h"

namespace {

// Numbers count from 1, so file n carries the first serial plus n - 1: serial 000099 with number 3
// gives 000101. The serial stays six digits wide, so 999999 has no second file and the result is
// empty, as it is for number 0 and for a name without a proper serial.
TEST(ExportJob, SeriesFileNamesCountOnFromTheFirstSerial) {
  struct SCase {
    const char* First;
    int Number;
    bool Movie;
    const char* Expected;  // empty: no name
  };
  const SCase cases[] = {
      {"/r/Gate 241225 081530 M 000099.cam", 1, true, "/r/Gate 241225 081530 M 000099.cam"},
      {"/r/Gate 241225 081530 M 000099.cam", 2, true, "/r/Gate 241225 081530 M 000100.cam"},
      {"/r/Gate 241225 081530 M 000099.cam", 3, true, "/r/Gate 241225 081530 M 000101.cam"},
      {"/r/Gate 241225 081530 M 000009.cam", 2, true, "/r/Gate 241225 081530 M 000010.cam"},
      {"/r/Gate 241225 081530 M 000001.aud", 2, false, "/r/Gate 241225 081530 M 000002.aud"},
      {"/r/Gate 241225 081530 M 000001.CAM", 2, true, "/r/Gate 241225 081530 M 000002.CAM"},
      {"/r/Gate 241225 081530 M 999999.cam", 1, true, "/r/Gate 241225 081530 M 999999.cam"},
      {"/r/Gate 241225 081530 M 999999.cam", 2, true, ""},
      {"/r/Gate 241225 081530 M 0000x1.cam", 2, true, ""},
      {"/r/x.cam", 2, true, ""},
      {"/r/Gate 241225 081530 M 000001.cam", 0, true, ""},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(c.Expected, MakeSeriesFileName(c.First, c.Number, c.Movie)) << c.First << " #" << c.Number;
  }
}

TEST(ExportJob, SplitOutputNamesCarryACounterBeforeTheExtension) {
  struct SCase {
    const char* Output;
    int Splits;
    const char* Expected;
  };
  // A dot counts as the start of an extension only after the last slash or backslash, so the
  // folder v.d leaves the name clip without one and the counter goes to the end.
  const SCase cases[] = {
      {"/v/clip.avi", 1, "/v/clip_01.avi"},
      {"/v/clip.avi", 3, "/v/clip_03.avi"},
      {"/v/clip.tar.avi", 1, "/v/clip.tar_01.avi"},
      {"/v.d/clip", 2, "/v.d/clip_02"},
      {"C:\\v.d\\clip", 1, "C:\\v.d\\clip_01"},
  };
  for (const SCase& c : cases) {
    // The counter is passed in and moved on by each call. Only the last name is compared: three
    // calls from 0 end at clip_03 with the counter at 3.
    int counter = 0;
    std::string name;
    for (int i = 0; i < c.Splits; ++i) name = MakeNumberedOutputName(c.Output, counter);
    EXPECT_EQ(c.Expected, name);
    EXPECT_EQ(c.Splits, counter);
  }
}

TEST(ExportJob, CameraNameComesFromTheRecordingFileName) {
  struct SCase {
    const char* Path;
    const char* Expected;
  };
  // The date, time, letter and serial are matched at the end of the name, so Back_yard_cam keeps
  // its own underscores. The fallback text has a space at both ends.
  const SCase cases[] = {
      {"/r/Gate - 12/Gate 241225 081530 M 000001.cam", "Gate"},
      {"/r/Front door 010125 000000 A 000010.cam", "Front door"},
      {"/r/Back_yard_cam_241225_081530_S_000001.cam", "Back_yard_cam"},
      {"C:\\r\\Gate 241225 081530 M 000001.cam", "Gate"},
      {"/r/clip.cam", " Unknown Camera "},
      {"/r/Gate 241225 081530_M 000001.cam", " Unknown Camera "},  // separators mixed
      {"/r/Gate 241225 081530 M 000001.camx", " Unknown Camera "},
  };
  for (const SCase& c : cases) EXPECT_EQ(c.Expected, GetCameraNameFromFileName(c.Path)) << c.Path;
}

// Only a copy the export made itself replaces a recording; a file of the same name that merely
// lies in a temporary folder is never read in its place.
TEST(ExportJob, OnlyTheExportsOwnRangeCopiesReplaceARecording) {
  CTempFolder recordings;
  CTempFolder temporary;
  const std::string name = "Gate 241225 081530 M 000001.cam";
  const std::string recording = recordings.Write(name, "recording");
  const std::string copy = temporary.Write(name, "cut copy");
  // Returns the bytes read, or a marker text when nothing could be opened, so that one comparison
  // covers both outcomes. The string is cut to the count read and needs no terminating zero.
  const auto contentOf = [&](const std::vector<std::string>& copies) {
    os::CFile file;
    if (!OpenPreferringTempCopy(recording, copies, file)) return std::string("(not opened)");
    char bytes[32] = {};
    uint32_t read = 0;
    file.Read(bytes, sizeof bytes, &read);
    return std::string(bytes, read);
  };
  EXPECT_EQ("recording", contentOf({}));
  EXPECT_EQ("cut copy", contentOf({copy}));
  // This listed copy has another file name, so it does not stand for the recording.
  EXPECT_EQ("recording", contentOf({temporary / "Other 241225 081530 M 000001.cam"}));
  std::filesystem::remove(copy);
  EXPECT_EQ("(not opened)", contentOf({copy}));  // a copy that went missing is an error, not the whole file
  EXPECT_EQ(os::kErrorFileNotFound, os::GetLastError());
}

}  // namespace
