// The limitation trees of self-describing cameras as the core interface hands them out:
// every level keeps its values, strings and order, and the document stays behind.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/api/ObvCoreGenericLimitation.h"
#include "core/api/ObvCoreUtility.h"
#include "core/managers/GenericLimitation.h"

namespace {

// Description, name and default are all const char* and sit side by side, so the compiler accepts
// a swapped pair. The bounds stay 0 unless a caller passes them, as the range item below does with
// 1 and 30.
SLimitationItem Item(int32_t id, int32_t type, const char* description, const char* name, const char* def,
                     int32_t minimum = 0, int32_t maximum = 0) {
  SLimitationItem item;
  item.Id = id;
  item.Type = type;
  item.Description = description;
  item.Name = name;
  item.Default = def;
  item.Minimum = minimum;
  item.Maximum = maximum;
  return item;
}

// A codec category as the camera manager leaves it after resolving and merging: distinct
// values at every level, so that a swapped or dropped field shows.
SGenericLimitation CodecLimitation() {
  SGenericLimitation limitation;
  limitation.TypeName = "DomeX";
  limitation.FirmwareVersion = "2.10";
  limitation.Revision = 7;
  // Filled so that the source really holds a document to leave behind. No comparison below looks
  // at it.
  limitation.Document = CStructuredElement("limitation");

  SLimitationParamSet codec;
  codec.Index = 1;
  codec.Kind = eLimitationKindImageCodec;
  // The default is an item id, here that of JPEG, and not a position in Items. The rate set below
  // leaves Default, Cgi and Name untouched, so that unset fields are compared as well.
  codec.Default = 11;
  codec.Key = "ImageCodec";
  codec.Cgi = "codec.cgi";
  codec.Name = "Codec";
  codec.Items = {Item(11, 0, "JPEG", "jpeg", ""), Item(12, 0, "MPEG4", "mpeg4", "")};
  SLimitationParamSet rate;
  rate.Index = 2;
  rate.Kind = eLimitationKindMpeg4FrameRate;
  rate.Key = "M4Framerate";
  // Three shapes of item: a list with default 10, a range with an empty name and bounds 1 to 30,
  // and one with little more than an id and a type. The leading spaces belong to the data, so a
  // conversion that trims texts fails.
  rate.Items = {Item(21, 1, " 5fps,10fps", " 5,10", "10"), Item(22, 2, "1 - 30", "", "15", 1, 30),
                Item(23, 3, "-", "", "")};

  SLimitationSetMember first;
  // Refers to codec by its Index of 1, although codec sits at position 0 of ParamSets. Members
  // hold copies of the items, not references into the parameter set.
  first.ParamSetIndex = 1;
  first.Items = {codec.Items[1]};
  first.Kind = eLimitationKindImageCodec;
  first.Description = "MPEG4";
  SLimitationSetMember merged;
  merged.ParamSetIndex = 2;
  // Two items of one parameter set joined in one member. The description below is both texts with
  // a comma between them: " 5fps,10fps" and "1 - 30" give " 5fps,10fps,1 - 30".
  merged.Items = {rate.Items[0], rate.Items[1]};
  merged.Kind = eLimitationKindMpeg4FrameRate;
  merged.Description = " 5fps,10fps,1 - 30";
  SLimitationSetMember unresolved;  // kind -1 and index 0, as before resolving
  unresolved.Items = {Item(99, -1, "", "", "")};

  SLimitationSet preferred;
  preferred.Index = 1;
  preferred.Members = {first, merged};
  preferred.Order = "1";
  SLimitationSet second;
  second.Index = 3;  // a set before it went
  second.Members = {unresolved};

  SLimitationGroup group;
  group.Index = 1;
  group.Name = "Group 1";
  group.ParamSets = {codec, rate};
  group.Sets = {preferred, second};
  // A group with neither parameter sets nor sets has to come out as a group with two empty lists.
  // Dropping it would change the group count that ExpectLimitations asserts.
  SLimitationGroup empty;
  empty.Index = 2;
  empty.Name = "Group 2";

  SLimitationCategory category;
  category.Index = 1;
  category.Name = "codec";
  category.Groups = {group, empty};
  limitation.Categories = {category};
  return limitation;
}

// Leaves Categories empty, so that only the three top-level values and the empty list are left to
// compare.
SGenericLimitation BareLimitation(const char* typeName, const char* firmware, int32_t revision) {
  SGenericLimitation limitation;
  limitation.TypeName = typeName;
  limitation.FirmwareVersion = firmware;
  limitation.Revision = revision;
  limitation.Document = CStructuredElement("categories");
  return limitation;
}

// Returns void because the ASSERT macros of gtest need that. A failed ASSERT leaves only this
// helper; the caller goes on with its next parameter set or order.
void ExpectParameters(const std::vector<SLimitationItem>& items,
                      const std::vector<SObvCoreLimitationParameter>& parameters) {
  // Has to come before the loop, which indexes both vectors by the size of the first.
  ASSERT_EQ(parameters.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE("parameter " + std::to_string(i));
    EXPECT_EQ(parameters[i].ID, items[i].Id);
    EXPECT_EQ(parameters[i].Type, items[i].Type);
    EXPECT_EQ(parameters[i].Description, items[i].Description);
    EXPECT_EQ(parameters[i].Name, items[i].Name);
    EXPECT_EQ(parameters[i].Default, items[i].Default);
    // The model item has nothing that fills Values. Even the list item named " 5,10" is expected
    // to keep that text whole in Name and not to be split into values.
    EXPECT_TRUE(parameters[i].Values.empty());
    EXPECT_EQ(parameters[i].Minimum, items[i].Minimum);
    EXPECT_EQ(parameters[i].Maximum, items[i].Maximum);
  }
}

// Compares one group with all that hangs below it. The whole-tree test reaches it through
// ExpectLimitations, and the level test calls it directly, so both hold the converters to the same
// rules.
void ExpectGroup(const SLimitationGroup& group, const SObvCoreLimitationGroup& apiGroup) {
  EXPECT_EQ(apiGroup.Index, group.Index);
  EXPECT_EQ(apiGroup.Name, group.Name);
  ASSERT_EQ(apiGroup.ParamSets.size(), group.ParamSets.size());
  for (size_t p = 0; p < group.ParamSets.size(); ++p) {
    const SLimitationParamSet& paramSet = group.ParamSets[p];
    const SObvCoreLimitationParamSet& apiSet = apiGroup.ParamSets[p];
    // Traces nest: a wrong item is reported with its limitation, parameter set and parameter
    // number, which the bare EXPECT line inside the shared helper could not tell.
    SCOPED_TRACE("parameter set " + std::to_string(p));
    EXPECT_EQ(apiSet.Index, paramSet.Index);
    EXPECT_EQ(apiSet.Kind, paramSet.Kind);
    EXPECT_EQ(apiSet.Default, paramSet.Default);
    EXPECT_EQ(apiSet.Key, paramSet.Key);
    EXPECT_EQ(apiSet.Cgi, paramSet.Cgi);
    EXPECT_EQ(apiSet.Name, paramSet.Name);
    ExpectParameters(paramSet.Items, apiSet.Parameters);
  }
  ASSERT_EQ(apiGroup.Sets.size(), group.Sets.size());
  for (size_t s = 0; s < group.Sets.size(); ++s) {
    const SLimitationSet& set = group.Sets[s];
    const SObvCoreLimitationSet& apiSet = apiGroup.Sets[s];
    SCOPED_TRACE("set " + std::to_string(s));
    EXPECT_EQ(apiSet.Index, set.Index);
    // Order is a text of the set itself, "1" in the sample, and has nothing to do with Orders
    // below, the list that the set's Members turn into.
    EXPECT_EQ(apiSet.Order, set.Order);
    ASSERT_EQ(apiSet.Orders.size(), set.Members.size());
    for (size_t m = 0; m < set.Members.size(); ++m) {
      SCOPED_TRACE("order " + std::to_string(m));
      EXPECT_EQ(apiSet.Orders[m].ParamSetIndex, set.Members[m].ParamSetIndex);
      EXPECT_EQ(apiSet.Orders[m].Kind, set.Members[m].Kind);
      EXPECT_EQ(apiSet.Orders[m].Description, set.Members[m].Description);
      // Members carry the same kind of item as parameter sets, so the same helper checks them,
      // empty Values included.
      ExpectParameters(set.Members[m].Items, apiSet.Orders[m].Parameters);
    }
  }
}

void ExpectLimitations(const std::vector<SGenericLimitation>& limitations,
                       const std::vector<SObvCoreGenericLimitation>& apiLimitations) {
  ASSERT_EQ(apiLimitations.size(), limitations.size());
  for (size_t l = 0; l < limitations.size(); ++l) {
    const SGenericLimitation& limitation = limitations[l];
    const SObvCoreGenericLimitation& apiLimitation = apiLimitations[l];
    SCOPED_TRACE("limitation " + std::to_string(l));
    // The names shift between the two sides. For the codec sample "DomeX" becomes Name, the
    // firmware text "2.10" becomes Revision, and the number 7 from the model's Revision becomes
    // ID.
    EXPECT_EQ(apiLimitation.Name, limitation.TypeName);
    EXPECT_EQ(apiLimitation.Revision, limitation.FirmwareVersion);
    EXPECT_EQ(apiLimitation.ID, limitation.Revision);
    ASSERT_EQ(apiLimitation.Categories.size(), limitation.Categories.size());
    for (size_t c = 0; c < limitation.Categories.size(); ++c) {
      const SLimitationCategory& category = limitation.Categories[c];
      const SObvCoreLimitationCategory& apiCategory = apiLimitation.Categories[c];
      EXPECT_EQ(apiCategory.Index, category.Index);
      EXPECT_EQ(apiCategory.Name, category.Name);
      ASSERT_EQ(apiCategory.Groups.size(), category.Groups.size());
      for (size_t g = 0; g < category.Groups.size(); ++g) ExpectGroup(category.Groups[g], apiCategory.Groups[g]);
    }
  }
}

TEST(ObvCoreLimitationTrees, EveryLevelCarriesItsValuesInOrder) {
  struct Case {
    const char* name;
    std::vector<SGenericLimitation> limitations;
  };
  SGenericLimitation twoCategories = CodecLimitation();
  // Copies the category into its own vector, which push_back allows even when it has to
  // reallocate. The copy then gets its own index and name and loses the empty group, so the two
  // categories hold two groups and one.
  twoCategories.Categories.push_back(twoCategories.Categories[0]);
  twoCategories.Categories[1].Index = 2;
  twoCategories.Categories[1].Name = "image";
  twoCategories.Categories[1].Groups.pop_back();
  // The cases run from an empty list to several limitations. In the last one B stands before A
  // with a full tree between them, so sorting by name or moving empty trees would show. The case
  // with empty texts also has a revision of -1.
  const std::vector<Case> cases = {
      {"none", {}},
      {"no categories", {BareLimitation("DomeX", "2.10", 0)}},
      {"empty texts", {BareLimitation("", "", -1)}},
      {"codec tree", {CodecLimitation()}},
      {"two categories", {twoCategories}},
      {"store order", {BareLimitation("B", "1", 1), CodecLimitation(), BareLimitation("A", "1", 2)}},
  };
  // A failed ASSERT in the helpers does not leave this loop, so the remaining cases still run
  // under their own names.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectLimitations(c.limitations, CObvCoreUtility::GenericLimitationListToApi(c.limitations));
  }
}

TEST(ObvCoreLimitationTrees, OrderKindIsUnsetUntilConverted) {
  EXPECT_EQ(SObvCoreLimitationOrder().Kind, -1);
  SLimitationSetMember member;
  // The record starts at -1, so only a different kind can prove that the converter copies the
  // field.
  member.Kind = eLimitationKindJpegLevel;
  EXPECT_EQ(CObvCoreUtility::LimitationOrderToApi(member).Kind, eLimitationKindJpegLevel);
  member.Kind = eLimitationKindUnknown;
  // An unresolved member therefore looks the same as an order nobody has converted: both have kind
  // -1.
  EXPECT_EQ(CObvCoreUtility::LimitationOrderToApi(member).Kind, -1);
}

// Calls the converter of each level on its own, on parts of the same sample, to show that a caller
// who needs only a group or a set gets what the whole tree would contain.
TEST(ObvCoreLimitationTrees, LevelConvertersMatchTheWholeTree) {
  const SGenericLimitation limitation = CodecLimitation();
  const SLimitationCategory& category = limitation.Categories[0];
  const SLimitationGroup& group = category.Groups[0];
  const SObvCoreLimitationCategory apiCategory = CObvCoreUtility::LimitationCategoryToApi(category);
  ASSERT_EQ(apiCategory.Groups.size(), 2u);
  ExpectGroup(group, apiCategory.Groups[0]);
  ExpectGroup(group, CObvCoreUtility::LimitationGroupToApi(group));
  // The checked at() makes a list that is too short throw instead of being read past its end. The
  // returned vector is a temporary, but it lives until the call to ExpectGroup is over.
  ExpectGroup(group, CObvCoreUtility::LimitationGroupListToApi(category.Groups).at(0));
  const std::vector<SObvCoreLimitationSet> sets = CObvCoreUtility::LimitationSetListToApi(group.Sets);
  ASSERT_EQ(sets.size(), 2u);
  // The set at position 1 keeps its index 3. Indexes are copied and not renumbered from the
  // position.
  EXPECT_EQ(sets[1].Index, 3);
  EXPECT_EQ(CObvCoreUtility::LimitationSetToApi(group.Sets[0]).Orders.size(), 2u);
  EXPECT_EQ(CObvCoreUtility::LimitationParamSetListToApi(group.ParamSets).at(1).Key, "M4Framerate");
  EXPECT_EQ(CObvCoreUtility::LimitationOrderListToApi(group.Sets[0].Members).at(1).Parameters.size(), 2u);
  // Items[1] is the range item, the only one in the sample with bounds other than 0, so 30 can
  // come from nowhere else.
  EXPECT_EQ(CObvCoreUtility::LimitationParameterToApi(group.ParamSets[1].Items[1]).Maximum, 30);
}

}  // namespace
