/*
 * Calls the engine's public operations and compares return codes, flags and alert details with
 * expected values. A frame is evaluated only after SetFilters, and the count passed with it must
 * equal the number of filters set. With a combination on, one more flag and one more detail record
 * follow those of the filters, though the count stays the same. Tests of refusals and raw return
 * codes build their frame with SFrameData, while the others feed rectangles through CEngineDriver,
 * which expects each call to succeed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/metadata/analytics/tests/AnalyticsTestSupport.h"

namespace {

using Flags = std::vector<int16_t>;
using Ids = std::vector<uint32_t>;

// One frame with a single group, in which the frame points at the group and the group at the
// objects. These pointers lead into the struct itself, so a copy would still point into its
// source. Keep it as a named local that outlives the engine call.
struct SFrameData {
  std::vector<SHkqMetaBinaryObjectData> objects;
  SHkqMetaGroup group;
  SHkqMetaFrame frame;

  SFrameData(uint32_t time, const std::vector<SBox>& boxes, uint16_t blockType, uint16_t kind = 0) {
    for (const SBox& box : boxes) objects.push_back(MetaObject(box));
    group.Kind = kind;
    group.BlockType = blockType;
    group.ObjectCount = static_cast<int32_t>(objects.size());
    // Taken once the vector has its final size, since a later push_back could move the storage and
    // leave this pointer dangling.
    group.Objects = objects.data();
    frame.Milliseconds = static_cast<int32_t>(time);
    frame.GroupCount = 1;
    frame.Groups = &group;
  }
};

// Each refused call has one wrong argument while the others hold, so the code can be traced to
// that argument. The order matters: the checks move from an engine without filters to one with
// seven and then six.
TEST(HkqJvx, ArgumentChecksOfEveryOperation) {
  CHkqJvx engine;
  SFrameData data(0, {Box(1, 150, 150)}, CHkqMetaBinary::kTypeMovingObjects);
  int16_t flags[8] = {};
  auto details = std::make_unique<SJvxAlertDetail[]>(8);
  const int32_t counts[8] = {};
  SJvxMaskSetting masks[7];
  // Nine equal and valid records, so that only the count can be the reason for a refusal.
  std::vector<SJvxFilterSetting> filters(9, AreaFilter(eJvxEventEnter));

  // Nothing configured yet.
  EXPECT_EQ(engine.SetObjectMetadata(&data.frame, 1, flags), eJvxNoFilter);
  EXPECT_EQ(engine.GetAlertDetail(1, details.get()), eJvxNoFilter);
  // Without filters this call answers wrong data, not the no-filter code of the two calls above.
  EXPECT_EQ(engine.SetCumulativeCounts(1, counts), eJvxWrongData);

  EXPECT_EQ(engine.SetNonDetectionAreas(7, masks), eJvxOverInput);
  EXPECT_EQ(engine.SetNonDetectionAreas(1, nullptr), eJvxNullInput);
  // A null pointer is accepted together with count 0, which is how masks are removed.
  EXPECT_EQ(engine.SetNonDetectionAreas(0, nullptr), eJvxOk);
  masks[0].NodeCount = 9;
  EXPECT_EQ(engine.SetNonDetectionAreas(1, masks), eJvxOverNode);

  EXPECT_EQ(engine.SetFilters(1, nullptr, nullptr), eJvxNullInput);
  EXPECT_EQ(engine.SetFilters(0, filters.data(), nullptr), eJvxNullInput);
  EXPECT_EQ(engine.SetFilters(9, filters.data(), nullptr), eJvxOverInput);

  // Seven filters can be created, but at most six are evaluated.
  ASSERT_EQ(engine.SetFilters(7, filters.data(), nullptr), eJvxOk);
  // The count matches the seven filters set, so it is the limit on evaluation that refuses here,
  // not a mismatch.
  EXPECT_EQ(engine.SetObjectMetadata(&data.frame, 7, flags), eJvxOverInput);
  ASSERT_EQ(engine.SetFilters(6, filters.data(), nullptr), eJvxOk);
  // Five is below the limit but differs from the six filters set. A smaller count does not
  // evaluate just the first filters.
  EXPECT_EQ(engine.SetObjectMetadata(&data.frame, 5, flags), eJvxOverInput);
  EXPECT_EQ(engine.SetObjectMetadata(nullptr, 6, flags), eJvxNullInput);
  EXPECT_EQ(engine.SetObjectMetadata(&data.frame, 0, flags), eJvxNullInput);
  EXPECT_EQ(engine.SetObjectMetadata(&data.frame, 6, nullptr), eJvxNullInput);
  // The copy keeps a group count of 1, so the null pointer contradicts it and must be caught
  // before any group is read.
  SHkqMetaFrame noGroups = data.frame;
  noGroups.Groups = nullptr;
  EXPECT_EQ(engine.SetObjectMetadata(&noGroups, 6, flags), eJvxNullInput);

  EXPECT_EQ(engine.GetAlertDetail(6, nullptr), eJvxNullInput);
  EXPECT_EQ(engine.GetAlertDetail(5, details.get()), eJvxOverInput);
  EXPECT_EQ(engine.SetCumulativeCounts(6, nullptr), eJvxNullInput);
  EXPECT_EQ(engine.SetCumulativeCounts(0, counts), eJvxNullInput);
  // With six filters set, too high a count and too low a count get different codes: 7 is over
  // input, 5 is wrong data. GetAlertDetail above answers over input for 5.
  EXPECT_EQ(engine.SetCumulativeCounts(7, counts), eJvxOverInput);
  EXPECT_EQ(engine.SetCumulativeCounts(5, counts), eJvxWrongData);
  EXPECT_EQ(engine.SetComboFilter(nullptr), eJvxNullInput);
}

// A bad record in the middle tells apart what SetFilters does before it, at it and after it.
TEST(HkqJvx, SetFiltersStopsAtTheFirstBadRecord) {
  struct Case {
    const char* name;
    SJvxFilterSetting bad;
    int32_t code;
  } cases[] = {
      {"unknown event", AreaFilter(64), eJvxUnknownEvent},
      {"no event", AreaFilter(0), eJvxUnknownEvent},
      {"nine nodes", [] { auto s = AreaFilter(eJvxEventEnter); s.NodeCount = 9; return s; }(), eJvxOverNode},
      {"collision 5", [] { auto s = PassFilter(); s.Collision = 5; return s; }(), eJvxMemoryError},
      {"intersection 3", [] { auto s = AreaFilter(eJvxEventEnter); s.AreaIntersection = 3; return s; }(),
       eJvxMemoryError},
  };
  for (const Case& c : cases) {
    // A new engine for each case, so no filter or object of the case before can affect the flags.
    CHkqJvx engine;
    const SJvxFilterSetting settings[] = {AreaFilter(eJvxEventEnter), c.bad, AreaFilter(eJvxEventEnter)};
    // Starts at a value that is no index, so the 1 expected below must have been written by
    // SetFilters.
    int32_t failing = -1;
    EXPECT_EQ(engine.SetFilters(3, settings, &failing), c.code) << c.name;
    EXPECT_EQ(failing, 1) << c.name;
    // The slots exist; the filter before the bad record works, the others never alarm.
    SFrameData data(0, {Box(1, 150, 150)}, CHkqMetaBinary::kTypeMovingObjects);
    int16_t flags[3] = {-1, -1, -1};
    ASSERT_EQ(engine.SetObjectMetadata(&data.frame, 3, flags), eJvxOk) << c.name;
    // Records 0 and 2 are equal, yet only the first alarms: the record after the bad one was not
    // applied. The zeros replace the initial -1, so the engine does write flags for the slots that
    // were not set up.
    EXPECT_EQ((Flags(flags, flags + 3)), (Flags{1, 0, 0})) << c.name;
  }
}

TEST(HkqJvx, GroupsAreSortedByKindAndUnknownKindsRefused) {
  // The enter filter shows whether an object counts as new, the exit filter whether it counts as
  // lost.
  CEngineDriver driver({AreaFilter(eJvxEventEnter), AreaFilter(eJvxEventExit)});
  CHkqJvx& engine = driver.Engine();
  int16_t flags[2];
  SFrameData first(0, {Box(1, 150, 150)}, 0, 2);  // block type 0, kind 2: moving
  ASSERT_EQ(engine.SetObjectMetadata(&first.frame, 2, flags), eJvxOk);
  EXPECT_EQ(flags[0], 1);

  struct Case {
    uint16_t blockType, kind;
  } refused[] = {{4100, 1}, {0, 0}, {0, 5}, {1, 1}};
  for (const Case& c : refused) {
    // The group is empty on purpose. If such a frame were processed, object 1 would be missing
    // from it and would count as lost.
    SFrameData data(100, {}, c.blockType, c.kind);
    EXPECT_EQ(engine.SetObjectMetadata(&data.frame, 2, flags), eJvxUnknownAlgorithm) << c.blockType;
  }
  // The refused frames changed nothing: the object is neither lost nor entering again.
  SFrameData again(200, {Box(1, 150, 150)}, CHkqMetaBinary::kTypeMovingObjects2);
  // The other moving block type leads to the same objects: 1 is recognised, so it neither enters
  // nor exits.
  ASSERT_EQ(engine.SetObjectMetadata(&again.frame, 2, flags), eJvxOk);
  EXPECT_EQ(flags[0], 0);
  EXPECT_EQ(flags[1], 0);

  // A moving group after a good one in the same frame is still refused whole.
  SHkqMetaGroup groups[2] = {again.group, again.group};
  // The good group comes first, so its being accepted must not let the frame through. Both copies
  // share the object array of the frame above.
  groups[1].BlockType = 0x2000;
  SHkqMetaFrame mixed = again.frame;
  mixed.GroupCount = 2;
  mixed.Groups = groups;
  EXPECT_EQ(engine.SetObjectMetadata(&mixed, 2, flags), eJvxUnknownAlgorithm);
}

// Moving and static objects treat a repeated identifier differently, and the order of the boxes
// decides which moving one counts.
TEST(HkqJvx, DuplicateIdentifiersInAFrame) {
  SJvxFilterSetting park = AreaFilter(eJvxEventPark);
  park.SparseAlertInterval = 0;
  CEngineDriver engine({AreaFilter(eJvxEventEnter), park});
  // Moving: the first of two boxes with one identifier counts (inside, then outside). Static
  // (block type 0, kind 4): both stay objects.
  SBox inside = Box(5, 150, 150), outside = Box(5, 300, 300);
  engine.Feed(0, {inside, outside}, {inside, Box(5, 160, 160)});
  EXPECT_EQ(engine.AlarmIds(0), (Ids{5}));
  EXPECT_EQ(engine.AlarmIds(1), (Ids{5, 5}));
  CEngineDriver reversed({AreaFilter(eJvxEventEnter), park});
  // The outside box comes first and is the one kept, so the inside box with the same identifier
  // raises no enter alarm.
  reversed.Feed(0, {outside, inside});
  EXPECT_EQ(reversed.AlarmIds(0), (Ids{}));

  SFrameData kind4(0, {inside, inside}, 0, 4);
  int16_t flags[2];
  CEngineDriver byKind({AreaFilter(eJvxEventEnter), park});
  ASSERT_EQ(byKind.Engine().SetObjectMetadata(&kind4.frame, 2, flags), eJvxOk);
  // Both boxes lie inside the area, but as static objects they set off only the park filter, not
  // the enter filter.
  EXPECT_EQ((Flags(flags, flags + 2)), (Flags{0, 1}));
}

// Follows the combination from refused settings through use to switching off, on one engine with
// two filters.
TEST(HkqJvx, ComboFilterSwitchesTheExtraFlag) {
  CHkqJvx engine;
  const SJvxFilterSetting settings[] = {AreaFilter(eJvxEventEnter), PassFilter()};
  ASSERT_EQ(engine.SetFilters(2, settings, nullptr), eJvxOk);
  SJvxComboFilterSetting combo;
  combo.Filter[0] = 0;
  // A sequence needs at least two filters. The entries not set here hold 255, which stands for no
  // filter.
  EXPECT_EQ(engine.SetComboFilter(&combo), eJvxWrongData);  // 0, 255, 255
  combo.Filter[1] = 2;
  EXPECT_EQ(engine.SetComboFilter(&combo), eJvxWrongData);  // no filter 2
  combo.Filter[1] = 1;
  EXPECT_EQ(engine.SetComboFilter(&combo), eJvxOk);  // 0, 1, 255

  SFrameData data(0, {Box(1, 150, 150)}, CHkqMetaBinary::kTypeMovingObjects);
  // One element more than the engine may write: with two filters and the combination it fills
  // three, and the last -1 must survive.
  int16_t flags[4] = {-1, -1, -1, -1};
  ASSERT_EQ(engine.SetObjectMetadata(&data.frame, 2, flags), eJvxOk);
  EXPECT_EQ((Flags(flags, flags + 4)), (Flags{1, 0, 0, -1}));
  auto details = std::make_unique<SJvxAlertDetail[]>(3);
  // A value the engine would not report here, so the 0 below proves that the record behind the
  // filters was filled.
  details[2].CumulativeCount = -1;
  ASSERT_EQ(engine.GetAlertDetail(2, details.get()), eJvxOk);
  EXPECT_EQ(details[2].CumulativeCount, 0);
  // The third number goes to the combination, although the count passed is 2. The array must
  // therefore hold one more element than the count while a combination is on.
  const int32_t counts[3] = {10, 20, 30};
  ASSERT_EQ(engine.SetCumulativeCounts(2, counts), eJvxOk);
  ASSERT_EQ(engine.GetAlertDetail(2, details.get()), eJvxOk);
  EXPECT_EQ(details[0].CumulativeCount, 10);
  EXPECT_EQ(details[1].CumulativeCount, 20);
  EXPECT_EQ(details[2].CumulativeCount, 30);

  // Switched off: two flags again, and the record behind the filters is left alone.
  EXPECT_EQ(engine.SetComboFilter(nullptr), eJvxNullInput);
  // The null setting is answered with an error code and still switches the combination off, so
  // this element must now stay as it is.
  flags[2] = -1;
  ASSERT_EQ(engine.SetObjectMetadata(&data.frame, 2, flags), eJvxOk);
  EXPECT_EQ(flags[2], -1);
  details[2].CumulativeCount = -1;
  ASSERT_EQ(engine.GetAlertDetail(2, details.get()), eJvxOk);
  EXPECT_EQ(details[2].CumulativeCount, -1);
}

// After Reset the engine again answers that no filter is set. Once the filter is set anew, the
// same frame raises the enter flag a second time.
TEST(HkqJvx, ResetForgetsObjectsAndConfiguration) {
  CHkqJvx engine;
  const SJvxFilterSetting enter = AreaFilter(eJvxEventEnter);
  ASSERT_EQ(engine.SetFilters(1, &enter, nullptr), eJvxOk);
  SFrameData data(0, {Box(1, 150, 150)}, CHkqMetaBinary::kTypeMovingObjects);
  int16_t flags[2] = {};
  ASSERT_EQ(engine.SetObjectMetadata(&data.frame, 1, flags), eJvxOk);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(engine.Reset(), eJvxOk);
  EXPECT_EQ(engine.SetObjectMetadata(&data.frame, 1, flags), eJvxNoFilter);
  ASSERT_EQ(engine.SetFilters(1, &enter, nullptr), eJvxOk);
  ASSERT_EQ(engine.SetObjectMetadata(&data.frame, 1, flags), eJvxOk);
  EXPECT_EQ(flags[0], 1);
}

// Filters take over the masks in force when SetFilters runs, so masks have to be set first and a
// change of masks needs the filters set again.
TEST(HkqJvx, FiltersKeepTheMasksTheyWereGiven) {
  CHkqJvx engine;
  SJvxMaskSetting everywhere;
  // The square from 0 to 400 covers the whole area and the box at 150 to 159, so a filter with
  // this mask cannot alarm.
  everywhere.NodeCount = 4;
  const SJvxPoint nodes[] = {{0, 0}, {400, 0}, {400, 400}, {0, 400}};
  std::copy(nodes, nodes + 4, everywhere.m_nodeList);
  ASSERT_EQ(engine.SetNonDetectionAreas(1, &everywhere), eJvxOk);
  const SJvxFilterSetting enter = AreaFilter(eJvxEventEnter);
  ASSERT_EQ(engine.SetFilters(1, &enter, nullptr), eJvxOk);
  // Replacing or removing the masks does not reach the filter (and leaves it nothing freed
  // to read) until the filters are set again.
  ASSERT_EQ(engine.SetNonDetectionAreas(0, nullptr), eJvxOk);
  SFrameData data(0, {Box(1, 150, 150)}, CHkqMetaBinary::kTypeMovingObjects);
  int16_t flags[1] = {};
  ASSERT_EQ(engine.SetObjectMetadata(&data.frame, 1, flags), eJvxOk);
  // The mask was removed from the engine, but the filter still applies the one it was given.
  EXPECT_EQ(flags[0], 0);
  ASSERT_EQ(engine.SetFilters(1, &enter, nullptr), eJvxOk);
  ASSERT_EQ(engine.SetObjectMetadata(&data.frame, 1, flags), eJvxOk);
  // The new filter was given no mask, so the same box now enters.
  EXPECT_EQ(flags[0], 1);
}

// The combination stays on when the filters are replaced, even if its sequence names an index that
// no longer exists.
TEST(HkqJvx, ComboFilterSurvivesNewFilterSlots) {
  CHkqJvx engine;
  const SJvxFilterSetting first[] = {AreaFilter(eJvxEventEnter), AreaFilter(eJvxEventEnter),
                                     AreaFilter(eJvxEventEnter)};
  ASSERT_EQ(engine.SetFilters(3, first, nullptr), eJvxOk);
  SJvxComboFilterSetting combo;
  combo.Filter[0] = 0;
  combo.Filter[1] = 1;
  combo.Filter[2] = 2;
  combo.Gap[0] = combo.Gap[1] = 1000;
  ASSERT_EQ(engine.SetComboFilter(&combo), eJvxOk);
  // Fewer slots than the sequence names: the combination never completes, nothing is read
  // from the slots that went away.
  ASSERT_EQ(engine.SetFilters(2, first, nullptr), eJvxOk);
  SFrameData data(0, {Box(1, 150, 150)}, CHkqMetaBinary::kTypeMovingObjects);
  int16_t flags[3] = {};
  ASSERT_EQ(engine.SetObjectMetadata(&data.frame, 2, flags), eJvxOk);
  // With two filters the combination's flag is at index 2. Both enter filters alarm, but the
  // sequence 0, 1, 2 lacks its last filter and stays at 0.
  EXPECT_EQ((Flags(flags, flags + 3)), (Flags{1, 1, 0}));
}

// The list of objects is cut at its limit while the cumulative count goes on: 1200 objects enter,
// and entry 999 is the object with identifier 999.
TEST(HkqJvx, AlertDetailHoldsAtMostAThousandObjects) {
  CEngineDriver engine({AreaFilter(eJvxEventEnter)});
  std::vector<SBox> boxes;
  for (uint32_t id = 0; id < 1200; ++id) boxes.push_back(Box(id, 150, 150));
  engine.Feed(0, boxes);
  EXPECT_EQ(engine.Detail(0).CumulativeCount, 1200);
  EXPECT_EQ(engine.Detail(0).EntryCount, SJvxAlertDetail::kMaxObjects);
  EXPECT_EQ(engine.Detail(0).Objects[999].ObjectId, 999u);
}

// In these cases a major version other than 1 gives 0 from both checks. With major 1, the moving
// check answers 2 for minors 2 and 3, the unattended check answers 2 for minor 0, and the rest get
// 1.
TEST(HkqJvx, AlgorithmVersions) {
  CHkqJvx engine;
  struct Case {
    SJvxAlgorithmVersion version;
    int32_t moving, unattended;
  } cases[] = {{{1, 2}, 2, 1}, {{1, 3}, 2, 1}, {{1, 7}, 1, 1}, {{1, 0}, 1, 2}, {{2, 2}, 0, 0}, {{0, 0}, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(engine.CheckDmoVersion(&c.version), c.moving) << c.version.Major << "." << c.version.Minor;
    EXPECT_EQ(engine.CheckDsoVersion(&c.version), c.unattended) << c.version.Major << "." << c.version.Minor;
  }
  // A null version has its own answer, apart from the 0, 1 and 2 above.
  EXPECT_EQ(engine.CheckDmoVersion(nullptr), 3);
  EXPECT_EQ(engine.CheckDsoVersion(nullptr), 3);
}

}  // namespace
