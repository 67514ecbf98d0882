/*
 * Writes small index files into a temporary recording folder and reads them back with the strict,
 * the lenient and the header reader of CQlvIndexFormat. A table of texts shows where the strict
 * and lenient readers part; further tests look at times, paths, a missing file and the check that
 * keeps names inside their folder. The file readers are judged by their result code, the files
 * they list and the names they refuse, the header reader by its success and the values it fills
 * in.
 */
#include "player/engine/QlvIndexFormat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "platform/os/File.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

// A recording folder: index/, data/cam/ with a.cam, b.cam, c.cam and data/aud/ with a.aud, b.aud.
class QlvIndexFormatTest : public ::testing::Test {
 protected:
  // The files hold a single letter because only their names and presence matter here. A name not
  // made here, such as gone.cam, stands for a missing recording.
  void SetUp() override {
    std::filesystem::create_directories(m_Temp / "rec/index");
    std::filesystem::create_directories(m_Temp / "rec/data/cam");
    std::filesystem::create_directories(m_Temp / "rec/data/aud");
    for (const char* name : {"a.cam", "b.cam", "c.cam"}) CTempFolder::WriteText(m_Temp / ("rec/data/cam/" + std::string(name)), "x");
    for (const char* name : {"a.aud", "b.aud"}) CTempFolder::WriteText(m_Temp / ("rec/data/aud/" + std::string(name)), "x");
    CTempFolder::WriteText(m_Temp / "rec/secret.cam", "x");
  }
  // Each call writes to the same entry.qlx, so a case has to be read before the next one is
  // written.
  std::string WriteIndex(const std::string& text) {
    const std::string path = m_Temp / "rec/index/entry.qlx";
    CTempFolder::WriteText(path, text);
    return path;
  }
  CTempFolder m_Temp;
};

// The readers build paths with backslashes, which CFile takes and the standard library does not.
bool Opens(const std::string& path) {
  os::CFile file;
  return file.Open(path, os::kGenericRead, os::kFileShareRead, os::ECreationDisposition::OpenExisting);
}

// Ends every line with eol, the last one included, so an empty string in the list becomes a blank
// line.
std::string Join(std::initializer_list<std::string> lines, const char* eol = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + eol;
  return text;
}

// The six header lines that most cases put before their own file lines. The title has a colon of
// its own, which tells the readers apart: the strict one keeps "Front door: main", the header
// reader stops at "Front door".
const std::string kHead = Join({"recnm:Front door: main", "camnm:Door", "stltm:1700000000", "smstm:250",
                                "etltm:1700000060", "emstm:999999"});

// Joins the names with commas and also checks that each file's index is its place in the list.
// Were b.cam in second place to carry index 0, the text would be "a.cam#bad-index#,b.cam" and the
// comparison would fail, so the cases need no separate check of the indexes.
std::string Names(const std::vector<SFileInformationLite>& files) {
  std::string names;
  for (size_t i = 0; i < files.size(); ++i) {
    if (static_cast<size_t>(files[i].index) != i) names += "#bad-index#";
    names += (names.empty() ? "" : ",") + files[i].name;
  }
  return names;
}

// One index text and what each reader makes of it. There is no field for the lenient result or the
// header reader's success, as these are the same for every case.
struct SFormatCase {
  const char* what;
  std::string text;
  // 0 when the format is accepted, 1 when not. A 1 does not mean empty lists: without an audfn
  // line the movies a.cam and b.cam are still there.
  int strictResult;
  const char* strictMovies;
  const char* strictAudios;
  const char* lenientMovies;
  const char* lenientAudios;
  const char* headerRecording;
  size_t refused;  // by either file reader
};

// The strict reader answers 1 to a byte-order mark or upper-case header keys and lists nothing,
// while the lenient one reads on. Neither takes CAMFN for camfn. The strict reader leaves out a
// movie whose file does not exist, the lenient one keeps gone.cam in its place. A key the lenient
// reader does not expect among the movies becomes a file name up to its colon, as with "AUDFN" and
// the second "camfn".
TEST_F(QlvIndexFormatTest, EachReaderTakesTheFormatWithItsOwnTolerance) {
  const std::string body = Join({"camfn:a.cam", "      b.cam", "audfn:a.aud"});
  // Refused names do not spoil the rest: the case with names leaving the folder has four of them,
  // three movies and one audio, and still gives 0 with a.cam and a.aud. Blank lines among the
  // audio lines add no file and are not counted as refused.
  const SFormatCase cases[] = {
      {"CR LF", kHead + body, 0, "a.cam,b.cam", "a.aud", "a.cam,b.cam", "a.aud", "Front door", 0},
      {"LF only",
       Join({"recnm:Front door: main", "camnm:Door", "stltm:1700000000", "smstm:250", "etltm:1700000060",
             "emstm:999999", "camfn:a.cam", "      b.cam", "audfn:a.aud"}, "\n"),
       0, "a.cam,b.cam", "a.aud", "a.cam,b.cam", "a.aud", "Front door", 0},
      {"byte-order mark", "\xEF\xBB\xBF" + kHead + body, 1, "", "", "a.cam,b.cam", "a.aud", "Front door", 0},
      {"upper-case keys",
       Join({"RECNM:Front door: main", "CAMNM:Door", "STLTM:1700000000", "SMSTM:250", "ETLTM:1700000060",
             "EMSTM:999999"}) + body,
       1, "", "", "a.cam,b.cam", "a.aud", "Front door", 0},
      {"upper-case camfn", kHead + Join({"CAMFN:a.cam", "      b.cam", "audfn:a.aud"}), 1, "", "", "", "",
       "Front door", 0},
      {"upper-case audfn", kHead + Join({"camfn:a.cam", "AUDFN:a.aud"}), 1, "a.cam", "", "a.cam,AUDFN", "",
       "Front door", 0},
      {"empty camfn", kHead + Join({"camfn:", "audfn:a.aud"}), 1, "", "a.aud", "", "a.aud", "Front door", 0},
      {"no audfn line", kHead + Join({"camfn:a.cam", "      b.cam"}), 1, "a.cam,b.cam", "", "a.cam,b.cam", "",
       "Front door", 0},
      {"empty audfn", kHead + Join({"camfn:a.cam", "audfn:"}), 0, "a.cam", "", "a.cam", "", "Front door", 0},
      {"seven-space indent", kHead + Join({"camfn:a.cam", "       b.cam", "audfn:"}), 0, "a.cam,b.cam", "",
       "a.cam,b.cam", "", "Front door", 0},
      {"missing movie file", kHead + Join({"camfn:a.cam", "      gone.cam", "      c.cam", "audfn:"}), 0,
       "a.cam,c.cam", "", "a.cam,gone.cam,c.cam", "", "Front door", 0},
      {"second camfn", kHead + Join({"camfn:a.cam", "camfn:c.cam", "audfn:"}), 0, "a.cam", "", "a.cam,camfn", "",
       "Front door", 0},
      {"audio lines", kHead + Join({"camfn:a.cam", "audfn:a.aud", "b.aud", "      ", ""}), 0, "a.cam",
       "a.aud,b.aud", "a.cam", "a.aud,b.aud", "Front door", 0},
      {"names leaving the folder",
       kHead + Join({"camfn:a.cam", "      ..\\secret.cam", "      ../secret.cam", "      ..", "audfn:a.aud",
                     "/etc/hostname"}),
       0, "a.cam", "a.aud", "a.cam", "a.aud", "Front door", 4},
      {"short file", Join({"recnm:Gate"}), 1, "", "", "", "", "Gate", 0},
  };
  for (const SFormatCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteIndex(c.text);

    // Each reader fills contents of its own, so nothing left by one can pass for the result of
    // another.
    SQlvIndexContents strict;
    EXPECT_EQ(CQlvIndexFormat::ReadStrict(path, strict), c.strictResult);
    EXPECT_EQ(Names(strict.movies), c.strictMovies);
    EXPECT_EQ(Names(strict.audios), c.strictAudios);
    EXPECT_EQ(strict.refusedNames.size(), c.refused);

    SQlvIndexContents lenient;
    EXPECT_EQ(CQlvIndexFormat::ReadLenient(path, lenient), 0);
    EXPECT_EQ(Names(lenient.movies), c.lenientMovies);
    EXPECT_EQ(Names(lenient.audios), c.lenientAudios);
    EXPECT_EQ(lenient.refusedNames.size(), c.refused);

    SQlvIndexHeader header;
    EXPECT_TRUE(CQlvIndexFormat::ReadHeader(path, header));
    EXPECT_EQ(header.recordingName, c.headerRecording);
  }
}

// Seconds and microseconds come from separate lines and meet in one time: stltm and smstm give the
// begin 1700000000 and 250, etltm and emstm the end 1700000060 and 999999.
TEST_F(QlvIndexFormatTest, StrictReaderKeepsNameTimesAndFoundPaths) {
  const std::string path = WriteIndex(kHead + Join({"camfn:a.cam", "       b.cam", "audfn:b.aud"}));
  SQlvIndexContents contents;
  ASSERT_EQ(CQlvIndexFormat::ReadStrict(path, contents), 0);
  EXPECT_EQ(contents.recordingName, "Front door: main");
  EXPECT_EQ(contents.begin.Seconds, 1700000000);
  EXPECT_EQ(contents.begin.Microseconds, 250);
  EXPECT_EQ(contents.end.Seconds, 1700000060);
  EXPECT_EQ(contents.end.Microseconds, 999999);
  ASSERT_EQ(contents.movies.size(), 2u);
  EXPECT_EQ(contents.movies[1].type, QLV_FILE_MOVIE);
  // The name was indented by seven blanks, one more than RemoveIndent takes off; the file opens
  // only if the seventh is gone from the path too.
  EXPECT_TRUE(Opens(contents.movies[1].path));
  // The platform's own separator throughout: the paths go into the log as they are.
  EXPECT_NE(contents.movies[1].path.find("/data/cam/b.cam"), std::string::npos);
  EXPECT_EQ(contents.movies[1].path.find('\\'), std::string::npos) << contents.movies[1].path;
  EXPECT_EQ(contents.audios[0].path.find('\\'), std::string::npos) << contents.audios[0].path;
  ASSERT_EQ(contents.audios.size(), 1u);
  EXPECT_EQ(contents.audios[0].type, QLV_FILE_AUDIO);
  EXPECT_TRUE(Opens(contents.audios[0].path));

  SQlvIndexContents lenient;
  ASSERT_EQ(CQlvIndexFormat::ReadLenient(path, lenient), 0);
  // The lenient reader leaves the step up from the index folder in its path instead of resolving
  // it.
  EXPECT_NE(lenient.movies[0].path.find("index/../data/cam/a.cam"), std::string::npos);
  EXPECT_EQ(lenient.movies[0].path.find('\\'), std::string::npos) << lenient.movies[0].path;
  EXPECT_TRUE(Opens(lenient.movies[0].path));
}

// Reading stops at the first character that is no digit, so "12abc" gives 12 and "1:2" gives 1; a
// leading blank and a minus sign are taken, and an empty value gives 0. A doubled colon is passed
// over before the number, so ":34" gives 34 where atol alone would give 0.
TEST_F(QlvIndexFormatTest, TimeValuesReadAsAtolDoes) {
  const struct {
    const char* line;
    int32_t seconds;
  } cases[] = {{"stltm:", 0}, {"stltm:12abc", 12}, {"stltm::34", 34}, {"stltm: -5", -5}, {"stltm:1:2", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Only the time line differs from case to case, so the strict reader's 0 shows that an odd or
    // empty time does not make it reject the file.
    const std::string path = WriteIndex(Join({"recnm:R", "camnm:C", c.line, "smstm:0", "etltm:0", "emstm:0",
                                              "camfn:a.cam", "audfn:"}));
    SQlvIndexContents strict, lenient;
    EXPECT_EQ(CQlvIndexFormat::ReadStrict(path, strict), 0);
    EXPECT_EQ(strict.begin.Seconds, c.seconds);
    CQlvIndexFormat::ReadLenient(path, lenient);
    EXPECT_EQ(lenient.begin.Seconds, c.seconds);
    SQlvIndexHeader header;
    CQlvIndexFormat::ReadHeader(path, header);
    EXPECT_EQ(header.startSeconds, c.seconds);
  }
}

// Even the lenient reader, which answers 0 to each text of the table, gives 1 when there is no
// file to open.
TEST_F(QlvIndexFormatTest, UnreadableFileIsRefusedByEveryReader) {
  const std::string path = m_Temp / "rec/index/none.qlx";
  SQlvIndexContents contents;
  EXPECT_EQ(CQlvIndexFormat::ReadStrict(path, contents), 1);
  EXPECT_EQ(CQlvIndexFormat::ReadLenient(path, contents), 1);
  SQlvIndexHeader header;
  EXPECT_FALSE(CQlvIndexFormat::ReadHeader(path, header));
  EXPECT_TRUE(header.recordingName.empty());
}

// Either kind of slash rules a name out, and so does a name that is just one or two dots, even
// with blanks around it. Dots within a longer name do no harm, as in "x..y.cam".
TEST(QlvIndexNames, OnlyPlainNamesAreConfined) {
  const struct {
    const char* name;
    bool confined;
  } cases[] = {{"a.cam", true},   {" b.cam", true},     {"x..y.cam", true}, {"..", false}, {" .. ", false},
               {".", false},      {"../a.cam", false},  {"..\\a.cam", false}, {"/etc/hosts", false},
               {"\\\\host\\share", false}};
  for (const auto& c : cases) EXPECT_EQ(CQlvIndexFormat::IsConfinedName(c.name), c.confined) << c.name;
  // The explicit length of 7 carries the zero byte and the text behind it into the string. A check
  // that stopped at the zero would see only "a" and accept the name.
  EXPECT_FALSE(CQlvIndexFormat::IsConfinedName(CStdStr("a\0/../b", 7)));
  // Exactly six blanks make an indent; a line with five is returned unchanged.
  EXPECT_EQ(CQlvIndexFormat::RemoveIndent("      x"), "x");
  EXPECT_EQ(CQlvIndexFormat::RemoveIndent("     x"), "     x");
}

}  // namespace
