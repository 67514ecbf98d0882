/*
 * Checks the trace lines of the core interface letter by letter, together with their level and
 * component, and then the helpers that turn ids, times, speeds and return codes into text. The
 * writers fill in a printf-style format, may put a prefix such as [S] or [E] before it and may add
 * an id or the name of a return code after it. Lines reach the log only while the interface caller
 * is registered, so tests that read them hold a CApiTraceCapture while they write.
 */
#include "core/api/ObvCoreApiTrace.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/tests/ApiTestSupport.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/ObvCoreTime.h"
#include "core/runtime/tests/ScopedTimeZone.h"

namespace {

// The text below spells out these same five values in order; the two have to change together.
const SObvCoreExtendedId kFileId(0, 7, "srv", 3, 0);
constexpr const char kFileIdText[] = "(ID:LocalId=0,RemoteId=7,RemoteServerName=srv,MovieFileId=3,AudioFileId=0)";

TEST(ObvCoreApiTrace, EveryLineHasItsPrefixSuffixAndLevelUnderTheInterfaceCaller) {
  // Holds the call as a function because each row uses another writer with other arguments.
  struct SCase {
    std::function<void()> Write;
    std::string Text;
    uint32_t Level;
  };
  // For End and its relatives the code is passed before the format but printed last: End(402,
  // "F(ItemNum = %d)", 4) gives "F(ItemNum = 4)" and then the name of 402. Error and DebugError
  // share the [E] prefix and differ in level, while ReportError and PrintMessage write no prefix
  // at all.
  const SCase cases[] = {
      {[] { CObvCoreApiTrace::Begin("CObvCoreApiMovieFile::LoadCamFile()"); },
       "[S]CObvCoreApiMovieFile::LoadCamFile()", eLogDebug},
      {[] { CObvCoreApiTrace::BeginWithId(kFileId, "CObvCoreApiMovieFile::PlayAtSpeed()"); },
       std::string("[S]CObvCoreApiMovieFile::PlayAtSpeed()") + kFileIdText, eLogDebug},
      {[] { CObvCoreApiTrace::End(OBV_OK, "CObvCoreApiMovieFile::LoadCamFile()"); },
       "[R]CObvCoreApiMovieFile::LoadCamFile() ReturnCode=OBV_OK", eLogDebug},
      {[] { CObvCoreApiTrace::End(402, "F(ItemNum = %d)", 4); },
       "[R]F(ItemNum = 4) ReturnCode=OBV_ERR_PLAY_NOT_READY_RECORDING", eLogDebug},
      {[] { CObvCoreApiTrace::Return("F(ReturnCode=%d)", 1); }, "[R]F(ReturnCode=1)", eLogDebug},
      {[] { CObvCoreApiTrace::Info("x=%s", "y"); }, "[I]x=y", eLogInfo},
      {[] { CObvCoreApiTrace::DebugInfo("x"); }, "[I]x", eLogDebug},
      {[] { CObvCoreApiTrace::Error("x"); }, "[E]x", eLogError},
      {[] { CObvCoreApiTrace::EndError(401, "x"); }, "[E]x ReturnCode=OBV_ERR_PLAY_FILE_FAILED", eLogError},
      {[] { CObvCoreApiTrace::DebugError(106, "x"); }, "[E]x ReturnCode=OBV_ERR_DEVICE_MANAGER_INVALID_EXTENDED_ID",
       eLogDebug},
      {[] { CObvCoreApiTrace::End(9999, "x"); }, "[R]x ReturnCode=unknown return code", eLogDebug},
      {[] { CObvCoreApiTrace::ReportError("Log : illegal parameter(%s)", "remove caller"); },
       "Log : illegal parameter(remove caller)", eLogError},
      {[] { CObvCoreApiTrace::PrintMessage("Playback Movie : Load file"); }, "Playback Movie : Load file", eLogInfo},
  };
  CApiTraceCapture capture;
  for (const SCase& c : cases) {
    c.Write();
    // Taking the lines also empties the capture, so each row is compared with its own line alone.
    const std::vector<SCapturedLine> lines = capture.Take();
    ASSERT_EQ(lines.size(), 1u) << c.Text;
    EXPECT_EQ(lines[0].Text, c.Text);
    EXPECT_EQ(lines[0].Level, c.Level) << c.Text;
    // No component of its own: the line carries the caller's name.
    EXPECT_EQ(lines[0].Component, "ObvCore") << c.Text;
  }
}

TEST(ObvCoreApiTrace, LinesAreDroppedUntilTheInterfaceCallerIsRegisteredAndAreNeverCut) {
  {
    // Listens to the whole log without registering the interface caller. Its being empty shows
    // that the lines were dropped, not just filtered out by the capture.
    CRuntimeLogCapture everything;
    CObvCoreApiTrace::Begin("before the log is opened");
    CObvCoreApiTrace::ReportError("Area : failed(%s)", "detail");
    EXPECT_TRUE(everything.Take().empty());
  }
  CApiTraceCapture capture;
  // Passed through %s, and all 70000 characters must arrive with the id text still behind them.
  const std::string longText(70000, 'x');
  CObvCoreApiTrace::BeginWithId(kFileId, "%s", longText.c_str());
  const std::vector<std::string> texts = capture.TakeTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "[S]" + longText + kFileIdText);
}

TEST(ObvCoreApiTrace, SpeedsPrintTheirPartsByTruncatingDivision) {
  // Each part is cut from the span on its own: whole days vanish, and every part that is not zero
  // keeps the sign. Minus 60.5 seconds gives minutes -1, seconds 0 and milliseconds -500, hence
  // "00:-1:00.-500".
  const struct {
    int64_t Span;
    const char* Text;
  } cases[] = {
      {0, "00:00:00.000"},
      {15000000, "00:00:01.500"},
      {kTicksPerDay, "00:00:00.000"},
      {kTicksPerDay + kTicksPerHour + 2 * kTicksPerMinute + 3 * kTicksPerSecond + 4 * kTicksPerMillisecond,
       "01:02:03.004"},
      {-kTicksPerSecond, "00:00:-1.000"},
      {-(kTicksPerMinute + kTicksPerSecond / 2), "00:-1:00.-500"},
      {9999, "00:00:00.000"},  // below a millisecond
  };
  for (const auto& c : cases) EXPECT_EQ(CObvCoreApiTrace::FormatSpeed(c.Span), c.Text) << c.Span;
}

TEST(ObvCoreApiTrace, TimesPrintInLocalTime) {
  // The expected texts depend on the zone, so it is fixed here. In July Berlin is two hours ahead
  // of UTC, which turns 10:05:06 into 12:05:06.
  CScopedTimeZone zone("Europe/Berlin");
  CDateTime summer;
  summer.SetFromFields(2021, 7, 4, 10, 5, 6, 789, 0, true);
  EXPECT_EQ(CObvCoreApiTrace::FormatCoreTime(summer), "2021/07/04 12:05:06.789");

  // The second value counts microseconds: 789000 prints as .789.
  SObvCoreTime apiTime(summer.ToUnixTime(), 789000);
  EXPECT_EQ(CObvCoreApiTrace::FormatDateTime(apiTime), "2021/07/04 12:05:06.789");
  EXPECT_EQ(CObvCoreApiTrace::FormatTimeOfDay(apiTime), "12:05:06.789");

  SObvCoreTime span;
  // A negative span prints as zero here, whereas FormatSpeed shows the sign.
  span.Span = -kTicksPerSecond;
  EXPECT_EQ(CObvCoreApiTrace::FormatTimeOfDay(span), "00:00:00.000");
  EXPECT_EQ(CObvCoreApiTrace::FormatId(SObvCoreExtendedId(-5, 2147483647, "a b", 256, 1)),
            "(ID:LocalId=-5,RemoteId=2147483647,RemoteServerName=a b,MovieFileId=256,AudioFileId=1)");
}

TEST(ObvCoreApiTrace, ReturnCodesHaveTheirNamesAndOthersReadUnknown) {
  // The last three codes have no name. 2 and 316 lie close to known ones, so the lookup has to
  // match exactly.
  const struct {
    int32_t Code;
    const char* Name;
  } cases[] = {
      {1, "OBV_OK"},
      {0, "OBV_FALSE"},
      {106, "OBV_ERR_DEVICE_MANAGER_INVALID_EXTENDED_ID"},
      {202, "OBV_ERR_RECODING_FATAL"},
      {404, "OBV_ERR_PLAY_NOT_EXIST_NEXT_PREVOUS_RECORDING"},
      {2200, "OBV_ERR_FATAL_ERROR"},
      // Returned by the decoders, so they are named too.
      {304, "OBV_ERR_DECODER_MPEG4_FAILED"},
      {305, "OBV_ERR_DECODER_H264_FAILED"},
      {312, "OBV_ERR_DECODER_CANT_DECODE_AAC48_128"},
      {313, "OBV_ERR_DECODER_CANT_DECODE_AAC16_64"},
      {-1, "unknown return code"},
      {2, "unknown return code"},
      {316, "unknown return code"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(CObvCoreApiSystem::GetReturnCodeName(c.Code), c.Name) << c.Code;
    // The three lookups must agree for every row, the unknown codes included.
    EXPECT_EQ(CObvCoreApiSystem::GetReturnCodeText(c.Code), CObvCoreApiSystem::GetReturnCodeName(c.Code));
    EXPECT_EQ(CObvCoreApiSystem::GetReturnCodeString(c.Code), c.Name);
  }
}

}  // namespace
