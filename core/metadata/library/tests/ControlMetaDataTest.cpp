/*
 * Exercises the metadata control object from filter settings to alert lists, together with the
 * error texts. The fixture gives a test its own settings path and log folder and initialises slot
 * 0; Load then stores filters there and runs the set-up that creates the engine. Frame tests go on
 * with GetMetaObjInFrame, which decodes a frame into a record, and GetAlarmFromJvx, which gives
 * seven lists, one for each filter index and the last for the combination. Many expectations turn
 * on the step from the 320 x 240 base of the settings to the 160 x 120 grid of the frames.
 */
#include "core/metadata/library/ControlMetaData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/metadata/analytics/HkqMetaBinary.h"
#include "core/metadata/library/MetaErrorText.h"
#include "core/metadata/library/MetaFileLogger.h"
#include "core/metadata/library/MetaResults.h"
#include "core/metadata/library/tests/MetaTestFrames.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

// An active filter of the given type over the polygon, in camera units.
SMetaFilterSetting Filter(uint16_t type, std::initializer_list<SJvxPoint> nodes) {
  SMetaFilterSetting s;
  s.Active = true;
  s.Filter.Event = type;
  // The count follows the list, so a test that needs a wrong count changes NodeCount afterwards
  // and leaves the points alone.
  s.Filter.NodeCount = static_cast<uint16_t>(nodes.size());
  int32_t i = 0;
  for (const SJvxPoint& node : nodes) s.Filter.m_nodeList[i++] = node;
  s.Filter.WidthLowerLimit = s.Filter.HeightLowerLimit = 8;
  s.Filter.WidthUpperLimit = 320;
  s.Filter.HeightUpperLimit = 240;
  // The Dv check is switched on, and the upper limit of 9999 stays just inside the bound of 10000
  // tried further down. A test that starts from this filter thus fails only for the field it
  // changes.
  s.Filter.DvActive = 1;
  s.Filter.DvLowerLimit = 0.0f;
  s.Filter.DvUpperLimit = 9999.0f;
  s.Filter.DurationTimeUpperLimit = 9999;
  s.Filter.CapacityLowerLimit = 1;
  s.Filter.CapacityUpperLimit = 9999;
  return s;
}

// The whole 320 x 240 base.
SMetaFilterSetting AreaFilter(uint16_t type) {
  // The corners run around the edge in order; the set-up insists on a convex polygon, and a
  // crossed order would not form one.
  return Filter(type, {{0, 0}, {320, 0}, {320, 240}, {0, 240}});
}

// Gives each test a fresh control object on slot 0 and a log file of its own. The log grows during
// a test, so a search in it also sees the messages of earlier steps.
class ControlMetaDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The logger is shared by the process, so it is pointed at the test's folder before the
    // control object exists and can write to it.
    GetMetaFileLogger()->SetLogDirectory(m_Logs.Path().c_str());
    m_Control = std::make_unique<CControlMetaData>(m_Folder / "CtrlMetaData.ini");
    ASSERT_EQ(m_Control->FilterInitialize(0), kMetaOk);
  }
  void TearDown() override {
    // The control object goes first, while the log directory is still set; the logger must then
    // let go of the folder, which disappears with the fixture.
    m_Control.reset();
    GetMetaFileLogger()->SetLogDirectory(nullptr);
  }
  std::string Log() const { return CTempFolder::ReadText(m_Logs / "CtrlMetaDataLog.txt"); }

  // Loads the filters into slot 0 (indexes in order) and answers HkqApiInitialize.
  int32_t Load(std::initializer_list<SMetaFilterSetting> filters) {
    int32_t index = 0;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns a number. Indexes past the list keep the filters stored before.
    for (const SMetaFilterSetting& f : filters) EXPECT_EQ(m_Control->SetJvxFilterSetting(0, index++, f), kMetaOk);
    return m_Control->HkqApiInitialize(0, 0);
  }

  CTempFolder m_Folder;
  CTempFolder m_Logs;
  std::unique_ptr<CControlMetaData> m_Control;
};

TEST(MetaErrorText, TextsOfCodes) {
  // The texts are compared letter for letter, odd spellings included. The last two rows are codes
  // without a text, one of them negative and close to known ones.
  const struct {
    int32_t Code;
    const char* Text;
  } cases[] = {
      {1, "No error."},
      {1000, "End of record."},
      {-1008, "File not opend."},
      {-1041, "Unattended/Removed fileters are in the Sequencial package."},
      {-2101, "Null input."},
      {-2202, "Unknown event."},
      {-2208, "No filter."},
      {12345, "Unknown error code."},
      {-2200, "Unknown error code."},
  };
  for (const auto& c : cases) {
    char text[kMetaErrorTextSize];
    EXPECT_EQ(GetMetaDataErrorMessage(c.Code, text), static_cast<int32_t>(std::strlen(c.Text))) << c.Code;
    EXPECT_STREQ(text, c.Text) << c.Code;
  }
  EXPECT_EQ(GetMetaDataErrorMessage(1, nullptr), 0);
  // Four bytes hold three characters and the terminator; the result counts the characters written,
  // not the length of the full text.
  char small[4];
  EXPECT_EQ(GetMetaDataErrorMessage(1, small, sizeof small), 3);
  EXPECT_STREQ(small, "No ");
}

TEST_F(ControlMetaDataTest, InitializeResetsToTheSizeRangeAndRefusesBadArguments) {
  SMetaFilterSetting f;
  // Index 6 is the last filter of a slot; index 7 is refused further down.
  ASSERT_EQ(m_Control->GetJvxFilterSetting(0, 6, &f), kMetaOk);
  EXPECT_FALSE(f.Active);
  EXPECT_EQ(f.Filter.WidthLowerLimit, 8);
  EXPECT_EQ(f.Filter.WidthUpperLimit, 320);
  EXPECT_EQ(f.Filter.HeightUpperLimit, 240);
  EXPECT_EQ(f.Filter.DvUpperLimit, 9999.0f);

  ASSERT_EQ(m_Control->SetJvxFilterSetting(0, 2, AreaFilter(eMetaFilterEnter)), kMetaOk);
  // A handed-out copy does not reach the setting.
  ASSERT_EQ(m_Control->GetJvxFilterSetting(0, 2, &f), kMetaOk);
  f.Filter.NodeCount = 0;
  ASSERT_EQ(m_Control->GetJvxFilterSetting(0, 2, &f), kMetaOk);
  EXPECT_EQ(f.Filter.NodeCount, 4);

  m_Control->SetImageSize(0, 4, 640, 6, 480);
  // The new size range reaches the filter records only through this call, which also clears the
  // filter stored at index 2.
  ASSERT_EQ(m_Control->FilterInitialize(0), kMetaOk);
  ASSERT_EQ(m_Control->GetJvxFilterSetting(0, 2, &f), kMetaOk);
  EXPECT_FALSE(f.Active);
  EXPECT_EQ(f.Filter.NodeCount, 0);
  EXPECT_EQ(f.Filter.WidthLowerLimit, 4);
  EXPECT_EQ(f.Filter.WidthUpperLimit, 640);
  EXPECT_EQ(f.Filter.HeightLowerLimit, 6);
  EXPECT_EQ(f.Filter.HeightUpperLimit, 480);

  // One fault for each setting: nine nodes in the filter and in the mask, and filter number 7 in
  // the combination. The filter f is acceptable at this point, so the refusals that use it come
  // from the slot or index alone.
  SMetaFilterSetting tooManyNodes = AreaFilter(eMetaFilterEnter);
  tooManyNodes.Filter.NodeCount = 9;
  SMetaMaskSetting mask;
  mask.Mask.NodeCount = 9;
  SMetaComboSetting combo;
  combo.Combo.Filter[0] = 7;
  EXPECT_EQ(m_Control->SetJvxFilterSetting(2, 0, f), kMetaErrParameter);
  EXPECT_EQ(m_Control->SetJvxFilterSetting(0, 7, f), kMetaErrParameter);
  EXPECT_EQ(m_Control->SetJvxFilterSetting(0, -1, f), kMetaErrParameter);
  EXPECT_EQ(m_Control->SetJvxFilterSetting(0, 0, tooManyNodes), kMetaErrFigure);
  EXPECT_EQ(m_Control->SetMaskFilterSetting(0, 0, mask), kMetaErrFigure);
  EXPECT_EQ(m_Control->SetComboFilterSetting(0, combo), kMetaErrParameter);
  EXPECT_EQ(m_Control->GetJvxFilterSetting(-1, 0, &f), kMetaErrParameter);

  m_Control->ReleaseFilterSettings(0);
  // After the release, slot 0 answers with an error of its own kind, not with the parameter error
  // of a wrong slot or index.
  EXPECT_EQ(m_Control->SetJvxFilterSetting(0, 0, f), kMetaErrNoFilterSetting);
  EXPECT_EQ(m_Control->GetComboFilterSetting(0, &combo), kMetaErrNoFilterSetting);
  EXPECT_NE(Log().find("m_pSettingFilter[0][0] is NULL."), std::string::npos);
  // Slot 1's records exist from construction.
  EXPECT_EQ(m_Control->GetJvxFilterSetting(1, 0, &f), kMetaOk);
}

TEST_F(ControlMetaDataTest, SetUpConvertsAndChecksFilters) {
  auto withNode = [](SJvxPoint corner) {
    // The corner's x is used for nodes 1 and 2, so a value that is too large is met first at node
    // 1, the index named in the expected message.
    return Filter(eMetaFilterEnter, {{0, 0}, {corner.m_x, 0}, corner, {0, corner.m_y}});
  };
  auto dv = [](float upper) {
    SMetaFilterSetting f = AreaFilter(eMetaFilterEnter);
    f.Filter.DvUpperLimit = upper;
    return f;
  };
  auto dvOff = [&] {
    // A limit far past the bound, which must go unnoticed because the check is switched off on the
    // next line.
    SMetaFilterSetting f = dv(1e9f);
    f.Filter.DvActive = 0;
    return f;
  };
  auto pass = [](uint16_t nodes, uint16_t direction) {
    // Three points are stored but only the given count is in force; with a count of 2 the third
    // point is ignored and the figure is a plain line.
    SMetaFilterSetting f = Filter(eMetaFilterPass, {{10, 10}, {10, 200}, {100, 100}});
    f.Filter.NodeCount = nodes;
    f.Filter.MovingDirection = direction;
    return f;
  };
  auto park = [](uint32_t lower) {
    SMetaFilterSetting f = AreaFilter(eMetaFilterPark);
    f.Filter.DurationTimeLowerLimit = lower;
    return f;
  };
  auto capacity = [](uint32_t lower) {
    SMetaFilterSetting f = AreaFilter(eMetaFilterCapacity);
    f.Filter.CapacityLowerLimit = lower;
    return f;
  };
  // Divisor 2 halves the nodes: 320 becomes 160, the edge of the grid, and 322 becomes 161.
  // Divisor 0 scales to the 640-wide frame instead: 321 becomes 642, and 2000000000 would become
  // 4000000000, so it is held at 2147483647. A park filter adds 10 s to its lower duration: 43190
  // s reaches exactly 12 hours, 43191 s gives 43201000 ms. In 32 bits, 4294968 s would shrink to
  // 704 ms.
  const struct {
    const char* Name;
    int16_t Divisor;
    SMetaFilterSetting Setting;
    int32_t Result;
    const char* Message;  // a part of the log, or null
  } cases[] = {
      {"node on the grid's corner", 2, withNode({320, 240}), kMetaOk, nullptr},
      {"node past the grid", 2, withNode({322, 240}), kMetaErrNodeValue, "Invalid m_nodeList[1].m_x value: 161."},
      {"frame-sized node", 0, withNode({320, 240}), kMetaOk, nullptr},
      {"frame-sized node past it", 0, withNode({321, 240}), kMetaErrNodeValue, "m_x value: 642."},
      {"frame-sized node that would wrap", 0, withNode({2000000000, 240}), kMetaErrNodeValue,
       "m_x value: 2147483647."},
      {"Dv at the bound", 2, dv(10000.0f), kMetaOk, nullptr},
      {"Dv past the bound", 2, dv(11000.0f), kMetaErrLimits, "Dv limit values are invalid. Upper=5."},
      {"Dv unchecked when off", 2, dvOff(), kMetaOk, nullptr},
      {"pass of 3 nodes", 2, pass(3, 0), kMetaErrFigure, "Illegal node num 3 for passing filter."},
      {"pass direction 3", 2, pass(2, 3), kMetaErrParameter, "Illegal direction value 3"},
      {"park 12 h with its 10 s", 2, park(43190), kMetaOk, nullptr},
      {"park past 12 h", 2, park(43191), kMetaErrLimits, "Duration Time limit values are invalid. Upper=43201000."},
      {"park that would wrap", 2, park(4294968), kMetaErrLimits, "Duration Time limit values are invalid."},
      {"capacity 0", 2, capacity(0), kMetaErrLimits, "Capacity limit values are invalid. Lower=0"},
      {"capacity 1", 2, capacity(1), kMetaOk, nullptr},
      {"concave area", 2, Filter(eMetaFilterEnter, {{0, 0}, {100, 100}, {200, 0}, {100, 200}}), kMetaErrFigure,
       "CheckConvexPolygon error"},
  };
  for (const auto& c : cases) {
    m_Control->SetCoordinateDivisor(c.Divisor);
    m_Control->SetImageSize(0, 8, 640, 8, 480);
    // Clears the filter of the previous case, after the size range has been set for this one.
    ASSERT_EQ(m_Control->FilterInitialize(0), kMetaOk);
    EXPECT_EQ(Load({c.Setting}), c.Result) << c.Name;
    if (c.Message != nullptr) {
      EXPECT_NE(Log().find(c.Message), std::string::npos) << c.Name;
    }
    EXPECT_EQ(m_Control->HasEngine(0), c.Result == kMetaOk) << c.Name;
    // A failing set-up keeps an engine that is already loaded, so without this call an accepted
    // case would make HasEngine true for the refused case after it.
    m_Control->ReleaseCamera(0);
  }
}

TEST_F(ControlMetaDataTest, EngineUnitsOfASetting) {
  // With divisor 0 the factor is the frame size over the base, here 640 / 320 = 2 and 480 / 240 =
  // 2.
  m_Control->SetCoordinateDivisor(0);
  m_Control->SetImageSize(0, 8, 640, 8, 480);
  SMetaFilterSetting parkSetting = AreaFilter(eMetaFilterPark);
  parkSetting.Filter.DurationTimeLowerLimit = 30;
  parkSetting.Filter.DurationTimeUpperLimit = 60;
  // Both filters ask for 30 to 60 s, so a difference in their converted durations can only come
  // from the event type.
  SMetaFilterSetting exitSetting = parkSetting;
  exitSetting.Filter.Event = eMetaFilterExit;
  exitSetting.Filter.DxLowerLimit = -320.0f;
  exitSetting.Filter.DyUpperLimit = 240.0f;
  SJvxFilterSetting park, exit;
  ASSERT_TRUE(m_Control->ToEngineFilter(0, parkSetting.Filter, &park));
  ASSERT_TRUE(m_Control->ToEngineFilter(0, exitSetting.Filter, &exit));
  EXPECT_EQ(park.Event, eJvxEventPark);
  EXPECT_EQ(park.DurationTimeLowerLimit, 30000u);
  // Durations become milliseconds. The park filter's upper limit is its lower one plus 10 s, 30000
  // + 10000, and the 60 s of the setting are ignored; the exit filter keeps its 60 s.
  EXPECT_EQ(park.DurationTimeUpperLimit, 40000u);
  EXPECT_EQ(exit.Event, eJvxEventExit);
  EXPECT_EQ(exit.DurationTimeUpperLimit, 60000u);
  // The frame size, whatever the setting said; the base is 320 x 240.
  EXPECT_EQ(exit.WidthLowerLimit, 16);
  EXPECT_EQ(exit.WidthUpperLimit, 640);
  EXPECT_EQ(exit.HeightUpperLimit, 480);
  EXPECT_EQ(exit.m_nodeList[2].m_x, 640);
  EXPECT_EQ(exit.m_nodeList[2].m_y, 480);
  // The motion limits are doubled like the nodes and then divided by 1000: -320 * 2 / 1000 = -0.64
  // and 240 * 2 / 1000 = 0.48.
  EXPECT_FLOAT_EQ(exit.DxLowerLimit, -0.64f);
  EXPECT_FLOAT_EQ(exit.DyUpperLimit, 0.48f);
}

TEST_F(ControlMetaDataTest, SetUpRefusesMixedKindsAndNeedsAFilter) {
  // Both orders are tried, so the refusal must not depend on which kind comes first.
  for (bool parkFirst : {false, true}) {
    ASSERT_EQ(m_Control->FilterInitialize(0), kMetaOk);
    SMetaFilterSetting a = AreaFilter(parkFirst ? eMetaFilterPark : eMetaFilterEnter);
    SMetaFilterSetting b = AreaFilter(parkFirst ? eMetaFilterEnter : eMetaFilterPark);
    EXPECT_EQ(Load({a, b}), kMetaErrMixedKinds) << parkFirst;
    EXPECT_FALSE(m_Control->HasEngine(0));
  }
  // A mask alone is no filter; no engine is left behind.
  ASSERT_EQ(m_Control->FilterInitialize(0), kMetaOk);
  SMetaMaskSetting mask;
  mask.Active = true;
  // Three nodes make a proper figure, so the set-up can only fail for want of a filter.
  mask.Mask.NodeCount = 3;
  mask.Mask.m_nodeList[1] = {100, 0};
  mask.Mask.m_nodeList[2] = {100, 100};
  ASSERT_EQ(m_Control->SetMaskFilterSetting(0, 0, mask), kMetaOk);
  EXPECT_EQ(m_Control->HkqApiInitialize(0, 0), kMetaErrNoFilter);
  EXPECT_FALSE(m_Control->HasEngine(0));
  EXPECT_EQ(m_Control->HkqApiInitialize(0, 3), kMetaErrParameter);
  EXPECT_NE(Log().find("Unknown VGAMode: 3"), std::string::npos);

  // A failing set-up keeps the engine that was loaded.
  ASSERT_EQ(Load({AreaFilter(eMetaFilterEnter)}), kMetaOk);
  SMetaFilterSetting bad = AreaFilter(eMetaFilterEnter);
  // Both right-hand corners move together, which keeps the shape a rectangle; only the node value
  // of 400, past the base width of 320, is wrong.
  bad.Filter.m_nodeList[1].m_x = 400;
  bad.Filter.m_nodeList[2].m_x = 400;
  EXPECT_EQ(Load({bad}), kMetaErrNodeValue);
  EXPECT_TRUE(m_Control->HasEngine(0));
  // The count belongs to the loaded engine's set-up, so it is still that of the good filter.
  EXPECT_EQ(m_Control->GetActiveFilterCount(0), 1);
}

TEST_F(ControlMetaDataTest, CombinationChecksAndRenumbering) {
  // Filters 2, 3, 4, 5 active; 6 is a park filter the set-up never reads.
  ASSERT_EQ(Load({SMetaFilterSetting(), SMetaFilterSetting(), AreaFilter(eMetaFilterEnter),
                  AreaFilter(eMetaFilterExit), AreaFilter(eMetaFilterWander), AreaFilter(eMetaFilterEnter)}),
            kMetaOk);
  // Stored after the set-up on purpose: loaded together with the others, a park filter would be
  // refused as a mixed kind. The combination check still finds it in the settings.
  ASSERT_EQ(m_Control->SetJvxFilterSetting(0, 6, AreaFilter(eMetaFilterPark)), kMetaOk);
  // 255 marks an unused place, and used places must come first without a gap. Accepted numbers are
  // replaced by their rank among the combination's own filters: 4, 2, 5 sort to 2, 4, 5 and so
  // become 1, 0, 2. The pair 1, 0 shows that inactive filters are accepted here. A gap of 9999
  // passes and 10000 does not.
  const struct {
    uint8_t In[3];
    uint8_t Logic;
    uint32_t Gap;
    int32_t Result;
    uint8_t Out[3];
  } cases[] = {
      {{3, 5, 255}, 0, 0, kMetaOk, {0, 1, 255}},
      {{5, 3, 255}, 0, 0, kMetaOk, {1, 0, 255}},
      {{4, 2, 5}, 0, 9999, kMetaOk, {1, 0, 2}},
      {{1, 0, 255}, 0, 0, kMetaOk, {1, 0, 255}},
      {{255, 255, 255}, 0, 0, kMetaOk, {255, 255, 255}},
      {{2, 2, 255}, 0, 0, kMetaErrDuplicateFilter, {}},
      {{6, 2, 255}, 0, 0, kMetaErrParkInCombo, {}},
      {{2, 3, 6}, 0, 0, kMetaErrParkInCombo, {}},
      {{255, 2, 255}, 0, 0, kMetaErrFilterOrder, {}},
      {{2, 255, 3}, 0, 0, kMetaErrFilterOrder, {}},
      {{2, 3, 255}, 1, 0, kMetaErrLogic, {}},
      {{2, 3, 255}, 0, 10000, kMetaErrLimits, {}},
      {{2, 9, 255}, 0, 0, kMetaErrParameter, {}},
  };
  for (const auto& c : cases) {
    // A new record for each case, because the check writes the ranks over the numbers it was
    // given.
    SJvxComboFilterSetting combo;
    std::memcpy(combo.Filter, c.In, 3);
    combo.Logic[0] = c.Logic;
    combo.Gap[0] = c.Gap;
    const int32_t result = m_Control->ValidateComboFilter(0, combo);
    EXPECT_EQ(result, c.Result) << int(c.In[0]) << "," << int(c.In[1]) << "," << int(c.In[2]);
    // After a refusal the numbers are not compared; the empty Out entries of those rows are
    // placeholders.
    if (result == kMetaOk) {
      EXPECT_EQ(std::vector<uint8_t>(combo.Filter, combo.Filter + 3), std::vector<uint8_t>(c.Out, c.Out + 3));
    }
  }

  // The stored combination keeps its numbers; the engine gets the ranks.
  ASSERT_EQ(m_Control->FilterInitialize(0), kMetaOk);
  SMetaComboSetting combo;
  combo.Combo.Filter[0] = 2;
  combo.Combo.Filter[1] = 4;
  combo.Combo.Gap[0] = 30;
  // The combination has to be stored before Load, since the set-up inside Load is what passes it
  // to the engine.
  ASSERT_EQ(m_Control->SetComboFilterSetting(0, combo), kMetaOk);
  ASSERT_EQ(Load({SMetaFilterSetting(), SMetaFilterSetting(), AreaFilter(eMetaFilterEnter), SMetaFilterSetting(),
                  AreaFilter(eMetaFilterEnter)}),
            kMetaOk);
  ASSERT_EQ(m_Control->GetComboFilterSetting(0, &combo), kMetaOk);
  EXPECT_EQ(combo.Combo.Filter[0], 2);
  EXPECT_EQ(combo.Combo.Filter[1], 4);
  EXPECT_EQ(combo.Combo.Gap[0], 30u);
}

TEST_F(ControlMetaDataTest, MasksAreCheckedOnTheGrid) {
  m_Control->SetCoordinateDivisor(0);
  m_Control->SetImageSize(0, 8, 640, 8, 480);
  ASSERT_EQ(Load({AreaFilter(eMetaFilterEnter)}), kMetaOk);
  // The grid is 160 x 120 with its edges included, and mask nodes are compared with it unscaled,
  // although the frame size is 640 x 480 here.
  const struct {
    SJvxPoint Corner;
    int32_t Result;
  } cases[] = {
      {{160, 120}, kMetaOk},
      {{160, 121}, kMetaErrNodeValue},
      {{161, 120}, kMetaErrNodeValue},
      {{-1, 120}, kMetaErrNodeValue},
  };
  for (const auto& c : cases) {
    SJvxMaskSetting mask;
    mask.NodeCount = 3;
    mask.m_nodeList[0] = {0, 0};
    mask.m_nodeList[1] = {c.Corner.m_x, 0};
    mask.m_nodeList[2] = c.Corner;
    // Keeps the negative coordinate to the third node; otherwise the second node would be out of
    // range too.
    if (c.Corner.m_x < 0) mask.m_nodeList[1] = {0, 120};
    EXPECT_EQ(m_Control->ValidateMask(0, mask), c.Result) << c.Corner.m_x << "," << c.Corner.m_y;
  }
  SJvxMaskSetting line;
  // Two nodes enclose no area, so the count alone is enough for the refusal.
  line.NodeCount = 2;
  EXPECT_EQ(m_Control->ValidateMask(0, line), kMetaErrFigure);
}

TEST_F(ControlMetaDataTest, FrameObjectsAndAlerts) {
  // Filter 1 covers the left half of the grid; filter 0 stays inactive.
  SMetaFilterSetting left = Filter(eMetaFilterEnter, {{0, 0}, {160, 0}, {160, 240}, {0, 240}});
  ASSERT_EQ(Load({SMetaFilterSetting(), left}), kMetaOk);
  // The filter's right edge at 160 lies at 80 on the grid. Object 7 spans 10 to 20 and is inside;
  // object 8 spans 120 to 130 and is outside.
  const Bytes frame = MetaFrame(1700000000, 123456, {{7, 10, 10, 20, 20}, {8, 120, 10, 130, 20}});
  SHkqMetaFrame* record = nullptr;
  ASSERT_TRUE(m_Control->GetMetaObjInFrame(0, frame.data(), frame.size(), false, 0, &record));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Seconds, 1700000000);
  EXPECT_EQ(record->Milliseconds, 123456);
  ASSERT_EQ(record->GroupCount, 1);
  EXPECT_EQ(record->Groups[0].ObjectCount, 2);
  EXPECT_EQ(record->Groups[0].BlockType, 0x1001);

  SJvxAlertDetail* lists[7] = {};
  m_Control->GetAlarmFromJvx(0, record, lists);
  // A list is handed out for inactive filters and for the unused combination as well, just without
  // entries.
  for (SJvxAlertDetail* list : lists) ASSERT_NE(list, nullptr);
  EXPECT_EQ(lists[0]->EntryCount, 0);
  ASSERT_EQ(lists[1]->EntryCount, 1);
  EXPECT_EQ(lists[1]->Objects[0].ObjectId, 7u);
  EXPECT_EQ(lists[6]->EntryCount, 0);

  // Override: the given seconds win over the time block.
  ASSERT_TRUE(m_Control->GetMetaObjInFrame(0, frame.data(), frame.size(), true, 42, &record));
  EXPECT_EQ(record->Seconds, 42);

  const int32_t counts[7] = {5, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(m_Control->SetFilterCumlation(0, counts), kMetaOk);
  // The lists were not fetched again: the pointers lead to the control object's own lists, and the
  // new counts show through them.
  EXPECT_EQ(lists[0]->CumulativeCount, 5);
  EXPECT_EQ(lists[1]->CumulativeCount, 0);

  std::vector<SObject> many(1000, SObject{1, 0, 0, 1, 1});
  const Bytes full = MetaFrame(1, 1, many);
  EXPECT_FALSE(m_Control->GetMetaObjInFrame(0, full.data(), full.size(), false, 0, &record));
  // An overfull group is dropped as a whole and not cut to the limit, and the record still reads
  // as an empty group.
  EXPECT_EQ(record->Groups[0].ObjectCount, 0);
  EXPECT_NE(Log().find("m_pHkqMeta[0] Too many object = 1000."), std::string::npos);

  // Without its last four bytes the frame is incomplete. The record must then show no groups, not
  // those of the frame before.
  const Bytes broken(frame.begin(), frame.end() - 4);
  EXPECT_FALSE(m_Control->GetMetaObjInFrame(0, broken.data(), broken.size(), false, 0, &record));
  EXPECT_EQ(record->GroupCount, 0);
}

TEST_F(ControlMetaDataTest, WithoutAnEngineListsAreEmptyAndBoxesScaled) {
  // The box 10, 10, 20, 20 is scaled by divisor / 2: divisor 1 gives 5 and 10, divisor 4 gives 20
  // and 40. With divisor 0 the factor is 160 over the frame width, so at 640 the 10 becomes 2.5,
  // cut to 2, and the 20 becomes 5. A width of 0 leaves the box unchanged.
  const struct {
    int16_t Divisor;
    int32_t Width, Height;
    uint16_t Left, Top, Right, Bottom;
  } cases[] = {
      {1, 320, 240, 5, 5, 10, 10},
      {2, 320, 240, 10, 10, 20, 20},
      {4, 320, 240, 20, 20, 40, 40},
      {0, 640, 480, 2, 2, 5, 5},
      {0, 0, 480, 10, 10, 20, 20},
  };
  const Bytes frame = MetaFrame(1, 1, {{1, 10, 10, 20, 20}});
  // No filters were loaded, so there is no engine to take the counts.
  EXPECT_EQ(m_Control->SetFilterCumlation(0, std::vector<int32_t>(7).data()), kMetaErrNotReady);
  for (const auto& c : cases) {
    m_Control->SetCoordinateDivisor(c.Divisor);
    m_Control->SetImageSize(0, 8, c.Width, 8, c.Height);
    SHkqMetaFrame* record = nullptr;
    // The frame is decoded again for each case, so that no case starts from boxes already scaled
    // by the one before.
    ASSERT_TRUE(m_Control->GetMetaObjInFrame(0, frame.data(), frame.size(), false, 0, &record));
    SJvxAlertDetail* lists[7] = {};
    m_Control->GetAlarmFromJvx(0, record, lists);
    for (SJvxAlertDetail* list : lists) EXPECT_EQ(list->EntryCount, 0);
    const SHkqMetaBinaryObjectData& o = record->Groups[0].Objects[0];
    EXPECT_EQ(std::vector<int>({o.m_Left, o.m_Top, o.m_Right, o.m_Bottom}),
              std::vector<int>({c.Left, c.Top, c.Right, c.Bottom}))
        << c.Divisor << " " << c.Width;
  }
}

// Filters at indexes 1 and 3 with a combination of the two: each list lands at its filter's
// index, the combination's at the seventh, whatever the engine's own numbering.
TEST_F(ControlMetaDataTest, AlertListsFollowTheFilterIndexes) {
  // A vertical line at 200 on the base, which is 100 on the grid. The enter area from 40 to 120
  // becomes 20 to 60 there.
  SMetaFilterSetting line = Filter(eMetaFilterPass, {{200, 0}, {200, 240}});
  SMetaComboSetting combo;
  combo.Combo.Filter[0] = 1;
  combo.Combo.Filter[1] = 3;
  combo.Combo.Gap[0] = 5;
  ASSERT_EQ(m_Control->SetComboFilterSetting(0, combo), kMetaOk);
  ASSERT_EQ(Load({SMetaFilterSetting(), Filter(eMetaFilterEnter, {{40, 40}, {120, 40}, {120, 120}, {40, 120}}),
                  SMetaFilterSetting(), line}),
            kMetaOk);
  // The box starts at 0 to 9, outside the area. At 35 to 44 it is inside, so list 1 gets an entry.
  // At 105 to 114 it has passed the line at 100, so list 3 gets one. The 2 s between both events
  // are within the gap of 5 s, so the combination fires too. List 1 is empty again by then:
  // entering is reported once.
  const struct {
    int32_t Ms;
    uint16_t Left;  // of a 10 x 10 box at y = 35 on the grid
    int32_t Entries[7];
    int32_t ComboCount;
  } steps[] = {
      {1000, 0, {0, 0, 0, 0, 0, 0, 0}, 0},
      {2000, 35, {0, 1, 0, 0, 0, 0, 0}, 0},  // enters
      {4000, 105, {0, 0, 0, 1, 0, 0, 1}, 1},  // crosses the line 2 s later: the combination too
  };
  for (const auto& step : steps) {
    // Seconds and milliseconds come from the same number, so both clocks of the frame advance
    // together.
    const Bytes frame = MetaFrame(step.Ms / 1000, step.Ms,
                                  {{1, step.Left, 35, static_cast<uint16_t>(step.Left + 9), 44}});
    SHkqMetaFrame* record = nullptr;
    ASSERT_TRUE(m_Control->GetMetaObjInFrame(0, frame.data(), frame.size(), false, 0, &record));
    SJvxAlertDetail* lists[7] = {};
    m_Control->GetAlarmFromJvx(0, record, lists);
    for (int32_t k = 0; k < 7; ++k) EXPECT_EQ(lists[k]->EntryCount, step.Entries[k]) << step.Ms << " list " << k;
    EXPECT_EQ(lists[6]->CumulativeCount, step.ComboCount) << step.Ms;
  }
}

// The frame path of a stream thread while the camera's thread rewrites and reloads the
// filters: every frame sees one whole configuration (run under TSan as well).
TEST_F(ControlMetaDataTest, ReconfigurationDuringFrames) {
  ASSERT_EQ(Load({AreaFilter(eMetaFilterEnter)}), kMetaOk);
  // Atomic because the main thread sets it while the frame thread reads it.
  std::atomic<bool> done{false};
  std::thread frames([&] {
    int32_t time = 1;
    while (!done.load()) {
      const Bytes next = MetaFrame(time / 1000, time, {{1, 10, 10, 20, 20}, {2, 60, 60, 70, 70}});
      SHkqMetaFrame* record = nullptr;
      SJvxAlertDetail* lists[7] = {};
      if (m_Control->GetMetaObjInFrame(0, next.data(), next.size(), false, 0, &record)) {
        m_Control->GetAlarmFromJvx(0, record, lists);
        // Two objects are sent, so no list of a whole configuration can hold more than two
        // entries.
        for (SJvxAlertDetail* list : lists) EXPECT_LE(list->EntryCount, 2);
      }
      // Time moves on by 100 ms a frame, so the engine sees a running stream and not one repeated
      // moment.
      time += 100;
    }
  });
  for (int round = 0; round < 50; ++round) {
    // The second filter changes its type every round, so each reload brings a configuration that
    // differs from the one in use.
    const uint16_t type = round % 2 == 0 ? eMetaFilterExit : eMetaFilterWander;
    // EXPECT and not ASSERT: leaving the test here would destroy a thread that has not been
    // joined, which ends the whole program.
    EXPECT_EQ(Load({AreaFilter(eMetaFilterEnter), AreaFilter(type)}), kMetaOk);
    const int32_t counts[7] = {};
    m_Control->SetFilterCumlation(0, counts);
  }
  // Must come before the join, because the frame thread leaves its loop only on this flag. The
  // join in turn must come before the end of the test, since the thread uses its local variables
  // by reference.
  done = true;
  frames.join();
}

}  // namespace
