/*
 * The tests feed small limitation documents in XML to a store and check what it filters, merges,
 * keeps, selects, asks a server for and reads from the answer. Most tests get a fresh manager and
 * store from the fixture, fill the store through ParseLimitationCategories and then query it by
 * camera type, firmware and category and group numbers that count from 1. The record tests skip
 * the store and call the merge and key functions directly, among them a random comparison of two
 * merges that have to agree. Data comes either from one rich codec document or from a compact
 * group built out of lists of item ids.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/managers/GenericLimitation.h"
#include "core/managers/GenericLimitationStore.h"
#include "core/managers/tests/GenericTestSupport.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/tests/RuntimeLogCapture.h"

namespace {

// A codec category with every kind of item the filters look at. Parameter-set texts run on
// after their key, as cameras send them.
constexpr const char* kCodecDocument = R"(<limitation revision="3">
<category name="codec"><groups><group>
 <paramsets>
  <paramset cgi="codec" name="Codec">ImageCodec
   <item id="1" type="item" name="jpeg">JPEG</item>
   <item id="2" type="item" name="mpeg4">MPEG4</item>
   <item id="3" type="item" name="h264">H264</item>
  </paramset>
  <paramset>JpImageSize
   <item id="10" type="item">640x480</item>
   <item id="11" type="item">1280x960</item>
   <item id="12" type="item">1600x1200</item>
   <item id="13" type="item">1280x1024</item>
   <item id="14" type="item">480x640</item>
  </paramset>
  <paramset>M4ImageSize
   <item id="20" type="item">640x480</item>
   <item id="21" type="item">1280x960</item>
  </paramset>
  <paramset>JpFramerate
   <item id="30" type="list" list="&quot;1,2,5,10,15,30,60&quot;" default="5"/>
   <item id="31" type="list" descriptions="60" list="1"/>
   <item id="32" type="item">5</item>
  </paramset>
  <paramset default="41">Brightness
   <item id="40" type="numeric" min="1" max="100" default="50"/>
   <item id="41" type="none"/>
   <item id="42" type="numeric" min="1"/>
   <item type="item">no id</item>
   <item id="43" type="odd"/>
  </paramset>
 </paramsets>
 <sets>
  <set order="1"><m value="1"/><m/><m value="10"/><m value="40"/></set>
  <set><m value="1"/><m value="11"/><m value="40"/></set>
  <set><m value="2"/><m value="20"/><m value="41"/></set>
  <set><m value="2"/><m value="21"/><m value="41"/></set>
  <set><m value="1"/><m value="12"/></set>
  <set><m value="1"/><m value="99"/><m value="40"/></set>
 </sets>
</group></groups></category>
<category name="video"><groups><group><paramsets><paramset>Mode<item id="1" type="item">Day</item></paramset></paramsets><sets><set><m value="1"/></set></sets></group></groups></category>
</limitation>)";

// A failed import is recorded as a non-fatal failure, so the caller still gets an element and runs
// on with whatever it holds.
CStructuredElement Parse(const char* xml) {
  CStructuredElement element;
  EXPECT_TRUE(element.ImportFromXml(xml));
  return element;
}

std::vector<std::string> Descriptions(const std::vector<SLimitationItem>& items) {
  std::vector<std::string> texts;
  for (const SLimitationItem& item : items) texts.push_back(item.Description);
  return texts;
}

// A group of the codec parameter sets whose sets are given as item ids.
CStdStr CodecGroupXml(const std::vector<std::vector<int32_t>>& sets) {
  // The tags here are shorter than in kCodecDocument; "paramsets" and "sets" keep their names.
  // Item ids are unique across the four parameter sets, so an id in a set points to one item.
  // Sharpness is the parameter set without a codec kind, and its default is item 31.
  CStdStr xml = R"(<g><paramsets>
    <p>ImageCodec<i id="1" type="item">JPEG</i><i id="2" type="item">MPEG4</i><i id="3" type="item">mpeg4-jpeg</i></p>
    <p>JpImageSize<i id="10" type="item">640x480</i><i id="11" type="item">1280x960</i></p>
    <p>M4ImageSize<i id="20" type="item">640x480</i><i id="21" type="item">1280x960</i></p>
    <p default="31">Sharpness<i id="30" type="item">Low</i><i id="31" type="item">High</i><i id="32" type="item">Mid</i></p>
    </paramsets><sets>)";
  for (const std::vector<int32_t>& ids : sets) {
    xml += "<s>";
    // The ids {1, 10, 30} become a set of three members with the values 1, 10 and 30, which reads
    // as JPEG, 640x480, Low.
    for (const int32_t id : ids) xml.AppendFormat("<m value=\"%d\"/>", id);
    xml += "</s>";
  }
  return xml + "</sets></g>";
}

// Set members refer to items by id, so the parameter sets and the sets are both parsed before
// ResolveSetMembers joins them. MergeCodecSets is left to the caller, which can then look at the
// merge by itself.
SLimitationGroup CodecGroup(const std::vector<std::vector<int32_t>>& sets) {
  CStructuredElement element = Parse(CodecGroupXml(sets).c_str());
  SLimitationGroup group;
  EXPECT_TRUE(ParseLimitationParamSets(group, element));
  EXPECT_TRUE(ParseLimitationSets(group, element));
  group.ResolveSetMembers();
  return group;
}

// Stores one codec group of the given sets for "GC-9" 1.00. Sets whose sharpness differs
// never merge.
void StoreCodecGroup(CGenericLimitationStore& store, const std::vector<std::vector<int32_t>>& sets) {
  // The type, firmware and revision are fixed, and a store keeps the first document it gets for a
  // type and firmware. A second call on the same store would therefore not replace the group.
  // ASSERT_TRUE leaves this helper alone, not the test that called it.
  const CStdStr xml = "<l revision=\"1\"><c name=\"codec\"><groups>" + CodecGroupXml(sets) + "</groups></c></l>";
  ASSERT_TRUE(store.ParseLimitationCategories("GC-9", "1.00", Parse(xml.c_str())));
}

// Manager is declared before Store because the store is built from it: members are constructed in
// this order and destroyed in reverse, so the manager outlives the store.
class GenericLimitationStore : public ::testing::Test {
 protected:
  CFactoryManager Manager{9, [](int32_t type) -> CDevice* { return new CGenericTestCamera(type); }};
  CGenericLimitationStore Store{Manager};

  // Stubs count as well, since GetAllLimitations lists them next to the full entries.
  size_t StoredCount() {
    std::list<SGenericLimitation> all;
    Store.GetAllLimitations(all);
    return all.size();
  }
};

}  // namespace

TEST_F(GenericLimitationStore, ParsingFiltersTheItemsTheRecorderCannotUse) {
  ASSERT_TRUE(Store.ParseLimitationCategories("GC-1", "1.00", Parse(kCodecDocument)));
  SLimitationGroup group;
  ASSERT_TRUE(Store.GetLimitationGroup("GC-1", "1.00", 1, 1, group));
  // The document gives the group no name, so the expected one is made from its number.
  EXPECT_EQ(group.Name, "Group 1");
  ASSERT_EQ(group.ParamSets.size(), 5u);

  const SLimitationParamSet& codec = group.ParamSets[0];
  EXPECT_EQ(codec.Key, "ImageCodec");
  EXPECT_EQ(codec.Kind, eLimitationKindImageCodec);
  EXPECT_EQ(codec.Cgi, "codec");
  // Item 3, H264, is filtered out, while the two items kept stay in document order.
  EXPECT_EQ(Descriptions(codec.Items), (std::vector<std::string>{"JPEG", "MPEG4"}));
  EXPECT_EQ(codec.Items[1].Name, "mpeg4");
  // Of the five sizes 1600x1200, 1280x1024 and 480x640 are dropped, which later also decides the
  // fate of the sets that name them.
  EXPECT_EQ(Descriptions(group.ParamSets[1].Items), (std::vector<std::string>{"640x480", "1280x960"}));

  const SLimitationParamSet& rates = group.ParamSets[3];
  ASSERT_EQ(rates.Items.size(), 2u);
  // The quotes around the list go, 60 is left out and each rate is padded to two characters, so
  // "1,2,5" starts as " 1, 2, 5". Item 31, whose list is just "1", is gone altogether, which makes
  // item 32 the second one.
  EXPECT_EQ(rates.Items[0].Name, " 1, 2, 5,10,15,30");
  EXPECT_EQ(rates.Items[0].Description, " 1fps, 2fps, 5fps,10fps,15fps,30fps");
  EXPECT_EQ(rates.Items[0].Default, "5");
  EXPECT_EQ(rates.Items[1].Description, "5");  // a single value is no list

  const SLimitationParamSet& other = group.ParamSets[4];
  EXPECT_EQ(other.Kind, eLimitationKindUnknown);
  // The default comes from the attribute of the parameter set and is an item id: 41 is the item of
  // type "none".
  EXPECT_EQ(other.Default, 41);
  ASSERT_EQ(other.Items.size(), 3u);  // no id and a range without "max" are dropped
  EXPECT_EQ(other.Items[0].Description, "1 - 100");
  EXPECT_EQ(other.Items[0].Maximum, 100);
  EXPECT_EQ(other.Items[1].Description, "-");
  EXPECT_EQ(other.Items[1].Type, 3);
  // Item 43 has a type the parser does not know. Unlike an item without id it is kept, marked with
  // type -1.
  EXPECT_EQ(other.Items[2].Type, -1);

  // The stored document keeps the keys alone.
  SGenericLimitation entry;
  ASSERT_TRUE(Store.FindLimitation("GC-1", "1.00", entry));
  EXPECT_EQ(entry.Revision, 3);
  // The chain follows the nesting of kCodecDocument: first category, groups, first group,
  // paramsets. A change to that nesting has to be made here too.
  const CStructuredElement* paramSets =
      entry.Document.GetChild(0)->FindChild("groups")->GetChild(0)->FindChild("paramsets");
  EXPECT_EQ(paramSets->GetChild(0)->GetText(), "ImageCodec");
}

TEST_F(GenericLimitationStore, CodecSetsThatDifferInOneMemberAreMerged) {
  ASSERT_TRUE(Store.ParseLimitationCategories("GC-1", "1.00", Parse(kCodecDocument)));
  SLimitationGroup group;
  ASSERT_TRUE(Store.GetLimitationGroup("GC-1", "1.00", 1, 1, group));
  // The sets naming a filtered size or no item are gone; the JPEG and MPEG-4 pairs merged.
  ASSERT_EQ(group.Sets.size(), 2u);
  // Sets 1 and 2, {1, 10, 40} and {1, 11, 40}, differ in the size alone and become one set that
  // keeps the index and order of the first. Sets 3 and 4 do the same for MPEG-4. Set 5 names the
  // filtered item 12 and set 6 the id 99, which no item has.
  EXPECT_EQ(group.Sets[0].Index, 1);
  EXPECT_EQ(group.Sets[0].Order, "1");
  // The first set holds four member elements, but the one without a value leaves no member.
  ASSERT_EQ(group.Sets[0].Members.size(), 3u);
  EXPECT_EQ(group.Sets[0].Members[1].Description, "640x480,1280x960");
  EXPECT_EQ(group.Sets[0].Members[1].Items.size(), 2u);
  // ParamSetIndex counts from 1, so 2 is JpImageSize, found at ParamSets[1].
  EXPECT_EQ(group.Sets[0].Members[1].ParamSetIndex, 2);
  EXPECT_EQ(group.Sets[1].Members[0].Description, "MPEG4");
  EXPECT_EQ(group.Sets[1].Members[1].Description, "640x480,1280x960");
  EXPECT_EQ(group.Sets[1].Members[1].Kind, eLimitationKindMpeg4ImageSize);
}

TEST(GenericLimitationRecords, MergeOrdersDescriptionsByIdAndSettles) {
  auto item = [](int32_t id, const char* description) {
    SLimitationItem made;
    made.Id = id;
    made.Description = description;
    return made;
  };
  SLimitationSetMember member;
  member.Items = {item(20, "b")};
  SLimitationSetMember other;
  other.Items = {item(5, "a"), item(20, "b"), item(-1, "z")};
  member.MergeItems(other);
  // The order is by id, not by text: -1 "z", 5 "a", 20 "b". Item 20 is in both members and appears
  // once, and the description is rebuilt from the merged items.
  EXPECT_EQ(member.Description, "z,a,b");
  EXPECT_TRUE(member.HasSameItems(other));

  // Many near-identical sets merge and the merge ends.
  SLimitationGroup group = CodecGroup({{1, 10, 30}, {1, 11, 31}, {2, 10, 30}, {2, 11, 31}, {1, 10, 31}, {2, 11, 30}});
  group.MergeCodecSets();
  // The exact sets are not pinned down. The test asks that the merge returns, loses not everything
  // and never ends with more sets than the six it began with.
  EXPECT_FALSE(group.Sets.empty());
  EXPECT_LE(group.Sets.size(), 6u);
}

// The sets as a text: index, order, and per member its parameter set, kind, description and
// item ids in their order.
std::string Describe(const std::vector<SLimitationSet>& sets) {
  // This text is what the random test compares, so a field missing here, such as an item's name,
  // would escape it. A set of index 1 and order "2" with one member reads "1 2: [1/0 d10 10]".
  std::string text;
  for (const SLimitationSet& set : sets) {
    text += std::to_string(set.Index) + " " + std::string(set.Order) + ":";
    for (const SLimitationSetMember& member : set.Members) {
      text += " [" + std::to_string(member.ParamSetIndex) + "/" + std::to_string(member.Kind) + " " +
              std::string(member.Description);
      for (const SLimitationItem& item : member.Items) text += " " + std::to_string(item.Id);
      text += "]";
    }
    text += "\n";
  }
  return text;
}

// Random groups: sets of one to three layouts (parameter sets in some order, now and then one
// twice or a member short), items from small pools so that many sets differ in one member
// (now and then an id that other parameter sets' items share),
// repeated sets, members of several items, and now and then what the index cannot take (an
// id twice in a member, an index twice). Both merges must make the same sets in the same
// order, pass after pass.
TEST(GenericLimitationRecords, TheIndexedMergeMakesWhatThePlainMergeMakes) {
  // The fixed seed makes a failing round repeatable with the same standard library. Another
  // library may shuffle differently and so produce other groups.
  std::mt19937 random(20240615);
  // The result lies between 0 and count - 1, so count must not be 0. The callers keep to that, as
  // there is at least one parameter set, one layout and one set.
  auto below = [&](uint32_t count) { return static_cast<int32_t>(random() % count); };
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    const int32_t paramSetCount = 1 + below(4);
    std::vector<std::vector<int32_t>> layouts(static_cast<size_t>(1 + below(3)));
    for (std::vector<int32_t>& layout : layouts) {
      for (int32_t p = 1; p <= paramSetCount; ++p) layout.push_back(p);
      std::shuffle(layout.begin(), layout.end(), random);
      // With three parameter sets the layout 2, 1, 3 may become 2, 1, 3, 2.
      if (below(4) == 0) layout.push_back(1 + below(static_cast<uint32_t>(paramSetCount)));
      // This may take away the repeat just added. With a single parameter set and no repeat it
      // empties the layout, so sets without members are tried as well.
      if (below(4) == 0) layout.pop_back();
    }
    std::vector<SLimitationSet> sets(static_cast<size_t>(1 + below(24)));
    int32_t index = 0;
    for (SLimitationSet& set : sets) {
      // The index grows by 1, or by 2 about one time in five, which leaves gaps: a set's index is
      // not its position.
      index += 1 + (below(5) == 0 ? 1 : 0);
      set.Index = index;
      set.Order = std::to_string(below(3));
      for (const int32_t paramSet : layouts[static_cast<size_t>(below(static_cast<uint32_t>(layouts.size())))]) {
        SLimitationSetMember member;
        member.ParamSetIndex = paramSet;
        member.Kind = paramSet - 1;
        const int32_t items = below(6) == 0 ? 2 : 1;
        for (int32_t i = 0; i < items; ++i) {
          SLimitationItem item;
          // Now and then an id that items of other parameter sets have too.
          item.Id = below(8) == 0 ? 1 + below(2) : paramSet * 10 + below(3);
          item.Description = "d" + std::to_string(item.Id);
          const bool twice = std::any_of(member.Items.begin(), member.Items.end(),
                                         [&](const SLimitationItem& mine) { return mine.Id == item.Id; });
          // A repeated id is mostly thrown away, so a member meant to have two items may end up
          // with one. The first item always goes in, which front() below relies on.
          if (!twice || below(20) == 0) member.Items.push_back(item);
        }
        member.Description = member.Items.front().Description;
        set.Members.push_back(member);
      }
    }
    if (sets.size() > 1 && below(30) == 0) sets.back().Index = sets.front().Index;
    // The copy keeps its index, so this also produces an index that occurs twice.
    if (below(8) == 0) sets.push_back(sets[static_cast<size_t>(below(static_cast<uint32_t>(sets.size())))]);

    std::vector<SLimitationSet> indexed = sets;
    std::vector<SLimitationSet> plain = sets;
    // Later passes work on the output of earlier ones, which reaches merged members the generator
    // does not make. The limit of 400 ends a round whose sets multiply, before the passes become
    // slow.
    for (size_t pass = 0; pass < sets.size() && plain.size() < 400; ++pass) {
      SCOPED_TRACE(pass);
      const bool indexedMerged = MergeLimitationSets(indexed, static_cast<size_t>(paramSetCount));
      const bool plainMerged = MergeLimitationSetsPlainly(plain, static_cast<size_t>(paramSetCount));
      // The untouched input is printed on a failure, because both copies have already been changed
      // in place. Together with the round and pass from the traces it is enough to replay the
      // case.
      ASSERT_EQ(indexedMerged, plainMerged) << Describe(sets);
      ASSERT_EQ(Describe(indexed), Describe(plain)) << Describe(sets);
      // A pass that merged nothing ends the round; the agreement on the flag was checked above, so
      // it holds for both.
      if (!plainMerged) break;
    }
  }
}

TEST(GenericLimitationRecords, KeyHelpersCompareExactly) {
  struct SCase {
    const char* key;
    int32_t kind;
    bool codec;
    int32_t group;
  };
  // Upper and lower case matter: "JpLevel" is kind 6 but "jplevel" is -1, and "codec" is the group
  // key while "Codec" is not. The group index is 1 for "codec" and 2 for the other keys tried.
  const SCase cases[] = {{"ImageCodec", 0, false, 2}, {"JpLevel", 6, false, 2}, {"jplevel", -1, false, 2},
                         {"ObjectDetectionFunc", 7, false, 2}, {"codec", -1, true, 1}, {"Codec", -1, false, 2}};
  for (const SCase& test : cases) {
    EXPECT_EQ(FindCodecParameterKey(test.key), test.kind) << test.key;
    EXPECT_EQ(IsCodecGroupKey(test.key), test.codec) << test.key;
    EXPECT_EQ(GetCodecGroupIndex(test.key), test.group) << test.key;
  }
}

TEST_F(GenericLimitationStore, StoringKeepsTheFirstDocumentOfATypeAndFirmware) {
  ASSERT_TRUE(Store.ParseLimitationCategories("GC-1", "1.00", Parse(kCodecDocument)));
  CStdStr other = kCodecDocument;
  // 12 is the length of the replaced text, revision="3" with its quotes. The first match is the
  // attribute of the root element.
  other.replace(other.find("revision=\"3\""), 12, "revision=\"9\"");
  // A second document for the same type and firmware is answered with true although it is not
  // taken: the count stays 1 and the revision stays 3, not 9.
  EXPECT_TRUE(Store.ParseLimitationCategories("GC-1", "1.00", Parse(other.c_str())));
  EXPECT_EQ(StoredCount(), 1u);
  EXPECT_EQ(Store.GetLimitationRevision("GC-1", "1.00"), 3);

  // The same revision under another firmware: a stub that leads to the first entry.
  ASSERT_TRUE(Store.ParseLimitationCategories("GC-1", "2.00", Parse(kCodecDocument)));
  EXPECT_EQ(StoredCount(), 2u);
  SGenericLimitation entry;
  ASSERT_TRUE(Store.FindLimitation("GC-1", "2.00", entry));
  // The lookup for firmware 2.00 returns the entry of 1.00, so a caller must not expect the
  // firmware it asked for. The stub itself shows up through GetAllLimitations.
  EXPECT_EQ(entry.FirmwareVersion, "1.00");
  std::list<SGenericLimitation> all;
  Store.GetAllLimitations(all);
  EXPECT_TRUE(all.back().Categories.empty());
  EXPECT_EQ(all.back().Document.ExportToXml(), "<categories revision=\"3\"/>");
}

TEST_F(GenericLimitationStore, ADocumentWithoutCodecIsKeptOnceAsAStub) {
  CRuntimeLogCapture log;
  const char* videoOnly = R"(<l revision="4"><c name="video"><groups/></c><c name="audio"/></l>)";
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Store.ParseLimitationCategories("GC-2", "1.00", Parse(videoOnly)));
  EXPECT_EQ(StoredCount(), 1u);
  SGenericLimitation entry;
  // A stub that leads to no full entry is not found here, yet its revision can still be read.
  EXPECT_FALSE(Store.FindLimitation("GC-2", "1.00", entry));
  EXPECT_EQ(Store.GetLimitationRevision("GC-2", "1.00"), 4);
  // "audio" has no groups: reported each time, the document stored all the same.
  int unknown = 0;
  // The lines are logged under the manager's address, not the store's, so the filter compares with
  // &Manager.
  for (const SCapturedLine& line : log.Take()) {
    if (line.Key == &Manager && line.Text == "Find unknown Generic Limitation Format") ++unknown;
  }
  EXPECT_EQ(unknown, 3);
}

TEST_F(GenericLimitationStore, MalformedDocumentsAreNotStored) {
  // A missing "groups" is fatal for "codec", whereas the test above has "audio" without groups
  // merely reported. The count at the end shows that a refused document leaves no partial entry.
  const char* const documents[] = {
      R"(<l><c name="codec"><groups/></c></l>)",                                  // no revision
      R"(<l revision="x"><c name="codec"><groups/></c></l>)",                     // not a number
      R"(<l revision="1"><c name="codec"/></l>)",                                 // no groups
      R"(<l revision="1"><c name="codec"><groups><g><sets/></g></groups></c></l>)",      // no paramsets
      R"(<l revision="1"><c name="codec"><groups><g><paramsets/></g></groups></c></l>)",  // no sets
  };
  for (const char* document : documents) {
    EXPECT_FALSE(Store.ParseLimitationCategories("GC-3", "1.00", Parse(document))) << document;
  }
  EXPECT_EQ(StoredCount(), 0u);
}

TEST_F(GenericLimitationStore, OtherCategoriesAreParsedWhenAskedFor) {
  ASSERT_TRUE(Store.ParseLimitationCategories("GC-1", "1.00", Parse(kCodecDocument)));
  SGenericLimitation out;
  // The name "mine" is a marker: the call fills Categories but must leave the caller's Document
  // alone.
  out.Document = CStructuredElement("mine");
  // The lookup here goes by type and revision, not by firmware, so asking for revision 4 fails
  // further down.
  ASSERT_TRUE(Store.GetLimitationCategory("GC-1", 3, "video", out, false));
  ASSERT_EQ(out.Categories.size(), 1u);
  EXPECT_EQ(out.Categories[0].Name, "video");
  EXPECT_EQ(out.Categories[0].Groups[0].ParamSets[0].Items[0].Description, "Day");
  EXPECT_EQ(out.Document.GetName(), "mine");
  EXPECT_FALSE(Store.GetLimitationCategory("GC-1", 3, "audio", out, false));
  EXPECT_FALSE(Store.GetLimitationCategory("GC-1", 4, "video", out, false));

  int32_t category = -1;
  int32_t group = -1;
  EXPECT_TRUE(Store.FindParamSetKind("GC-1", "1.00", eLimitationKindJpegFrameRate, &category, &group));
  EXPECT_EQ(category, 1);
  EXPECT_EQ(group, 1);
  EXPECT_FALSE(Store.FindParamSetKind("GC-1", "1.00", eLimitationKindMpeg4BitRate, &category, &group));
  // A failed search writes 0 to the category instead of leaving the 1 of the search before.
  EXPECT_EQ(category, 0);
}

TEST_F(GenericLimitationStore, ThePreferredCodecSetRanksMpeg4At480LinesFirst) {
  struct SCase {
    std::vector<std::vector<int32_t>> Sets;
    int32_t Expected;  // index of the chosen set
  };
  const SCase cases[] = {
      {{{2, 21, 30}, {1, 10, 31}, {2, 20, 32}}, 3},  // MPEG-4 at 480 (4) over JPEG at 480 (3)
      {{{2, 21, 30}, {1, 10, 31}}, 2},               // JPEG at 480 (3) over MPEG-4 at 960 (2)
      {{{1, 11, 30}, {2, 21, 31}}, 2},               // MPEG-4 (2) over JPEG (1)
      {{{3, 21, 30}, {1, 11, 31}}, 1},               // "mpeg4-jpeg" counts as MPEG-4
  };
  for (const SCase& test : cases) {
    // Each case needs its own store, because all of them use the same type and firmware and a
    // store would keep the group of the first case.
    CGenericLimitationStore store(Manager);
    StoreCodecGroup(store, test.Sets);
    SLimitationSet set;
    ASSERT_TRUE(store.SelectPreferredCodecSet("GC-9", "1.00", 1, 1, set, false));
    EXPECT_EQ(set.Index, test.Expected);
    EXPECT_EQ(set.Members.size(), 2u);  // the sharpness member has no kind
    std::list<SLimitationSetMember> members;
    ASSERT_TRUE(store.GetPreferredCodecMembers("GC-9", "1.00", 1, 1, members, true));
    // With true as the last argument the sharpness member is included, which makes three; with
    // false, as above, it is left out.
    EXPECT_EQ(members.size(), 3u);
  }
}

TEST_F(GenericLimitationStore, SelectionsNarrowTheSetsOfAGroup) {
  StoreCodecGroup(Store, {{1, 10, 30}, {2, 21, 31}, {2, 20, 32}});
  std::list<SLimitationSetMember> selected;
  std::list<int32_t> kinds;
  // With nothing selected, the three parameter sets that have a codec kind are all missing.
  // Sharpness has none and is not counted.
  EXPECT_EQ(Store.GetMissingParamSetKinds("GC-9", "1.00", 1, 1, selected, kinds), 3);
  EXPECT_EQ(kinds, (std::list<int32_t>{0, 1, 2}));

  // The selection carries a kind and a description but no items, so the text is what has to match
  // a member of the set.
  SLimitationSetMember mpeg4;
  mpeg4.Kind = eLimitationKindImageCodec;
  mpeg4.Description = "MPEG4";
  selected.push_back(mpeg4);
  EXPECT_EQ(Store.GetMissingParamSetKinds("GC-9", "1.00", 1, 1, selected, kinds), 2);
  std::list<CStdStr> texts;
  EXPECT_EQ(Store.GetSelectableTexts("GC-9", "1.00", 1, 1, eLimitationKindMpeg4ImageSize, selected, texts), 2);
  // MPEG4 leaves sets 2 and 3, and the texts follow the order of the sets: item 21 first, then
  // item 20.
  EXPECT_EQ(texts, (std::list<CStdStr>{"1280x960", "640x480"}));
  // The set holding the default sharpness (31) wins; with no default held, the first.
  EXPECT_EQ(Store.SelectBestSet("GC-9", "1.00", 1, 1, selected), 2);
  SLimitationSetMember low;
  low.Kind = eLimitationKindMpeg4ImageSize;
  low.Description = "640x480";
  selected.push_back(low);
  // The size 640x480 now rules out set 2, so set 3 wins although it does not hold the default
  // sharpness.
  EXPECT_EQ(Store.SelectBestSet("GC-9", "1.00", 1, 1, selected), 3);
  selected.front().Description = "H264";
  // No set has H264, so no set is left and the answer is -1.
  EXPECT_EQ(Store.SelectBestSet("GC-9", "1.00", 1, 1, selected), -1);

  CRuntimeLogCapture log;
  EXPECT_EQ(Store.SelectBestSet("GC-0", "1.00", 1, 1, selected), -1);
  EXPECT_EQ(Store.GetSelectableTexts("GC-9", "1.00", 1, 2, 0, selected, texts), 0);
  std::vector<SCapturedLine> lines = log.Take();
  ASSERT_EQ(lines.size(), 2u);
  // The text is compared letter by letter, so the spelling and the trailing space must stay as the
  // store writes them. Each of the two failed lookups logs one line.
  EXPECT_EQ(lines[0].Text, "TypeName GC-0 LimtationGroup is not found. ");
  EXPECT_EQ(lines[0].Key, &Manager);
}

TEST_F(GenericLimitationStore, ACameraSelectsItsCurrentSetOrTheOneOfItsCodecMode) {
  StoreCodecGroup(Store, {{1, 10, 30}, {2, 21, 31}, {3, 20, 32}});
  const SObvCoreDeviceId key(5, 0, "");
  auto* camera = dynamic_cast<CGenericTestCamera*>(Manager.AddDevice(60, "", "cam", nullptr, &key));
  ASSERT_NE(camera, nullptr);
  // Type and firmware must equal those used by StoreCodecGroup, as the store finds the camera's
  // group through them.
  camera->SetTypeName("GC-9");
  camera->SetFirmwareVersion("1.00");
  camera->SetCodecMode(3);

  SLimitationSet set;
  ASSERT_TRUE(Store.GetLimitationCodecGroup(key, 1, 1, set, false));
  EXPECT_EQ(set.Index, 3);  // only the dual codec matches mode 3
  // The choice made from the codec mode is written back to the camera as its current id, and
  // CurrentIdSets counts such writes.
  EXPECT_EQ(camera->GetGenericCurrentLimitationId(1, 1), 3);
  EXPECT_EQ(camera->CurrentIdSets, 1);

  // A current id is taken as it is, whatever the mode.
  camera->SetGenericCurrentLimitationId(1, 1, 1);
  std::list<SLimitationSetMember> members;
  ASSERT_TRUE(Store.GetLimitationCodecMembers(key, 1, 1, members, true));
  EXPECT_EQ(members.front().Description, "JPEG");
  // The second write is the test's own call above. The lookup added none, since the camera already
  // had a current id.
  EXPECT_EQ(camera->CurrentIdSets, 2);

  // An id of 0 means that no set is current, which sends the store back to the codec mode.
  camera->SetGenericCurrentLimitationId(1, 1, 0);
  camera->SetCodecMode(7);  // no such mode: no set
  EXPECT_FALSE(Store.GetLimitationCodecGroup(key, 1, 1, set, false));

  const SObvCoreDeviceId fixedKey(6, 0, "");
  auto* fixed = Manager.AddDevice(15, "", "fixed", nullptr, &fixedKey);
  EXPECT_FALSE(Store.GetLimitationCodecGroup(fixed->GetDeviceId(), 1, 1, set, false));
}

TEST_F(GenericLimitationStore, TheRequestNamesTheStoredTypesOrTheRemoteCamera) {
  // The messenger is not handed to the store. Creating it is enough for the requests to land in
  // Sent, so it has to live through all of them.
  CNotifyingMessenger messenger;
  int32_t jobId = 0;
  ASSERT_TRUE(Store.RequestLimitation("rec1", &jobId, SObvCoreDeviceId()));
  EXPECT_EQ(jobId, 7);
  ASSERT_EQ(messenger.Sent.size(), 1u);
  EXPECT_EQ(messenger.Sent[0].Server, "rec1");
  EXPECT_EQ(messenger.Sent[0].Path, "/camera/limitation/get?type=diff");
  // With an empty device id the request is of type "diff" and lists what the store holds, which is
  // nothing yet.
  EXPECT_EQ(messenger.Sent[0].Body, "<xml><limitation/></xml>");
  EXPECT_EQ(messenger.Sent[0].SuccessId, 40);
  EXPECT_EQ(messenger.Sent[0].FailureId, 41);

  ASSERT_TRUE(Store.ParseLimitationCategories("GC-1", "1.00", Parse(kCodecDocument)));
  ASSERT_TRUE(Store.RequestLimitation("rec1", &jobId, SObvCoreDeviceId()));
  EXPECT_EQ(messenger.Sent[1].Body,
            "<xml><limitation><camera TypeName=\"GC-1\" FirmwareVersion=\"1.00\"/></limitation></xml>");

  auto* remote = new CGenericTestCamera();
  remote->SetName("far camera");
  remote->SetTypeName("GC-7");
  remote->SetFirmwareVersion("3.1");
  const SObvCoreDeviceId remoteKey(0, 12, "rec1");
  Manager.AddRemoteDevice(remoteKey, remote);
  ASSERT_TRUE(Store.RequestLimitation("rec1", &jobId, remoteKey));
  EXPECT_EQ(messenger.Sent[2].Path, "/camera/limitation/get?type=select");
  // For a given camera the type is "select" and the body names that camera alone; the stored GC-1
  // is absent.
  EXPECT_EQ(messenger.Sent[2].Body,
            "<xml><limitation><camera TypeName=\"GC-7\" FirmwareVersion=\"3.1\"/></limitation></xml>");

  // An unknown camera or a refused request: false and no job.
  EXPECT_FALSE(Store.RequestLimitation("rec1", &jobId, SObvCoreDeviceId(0, 13, "rec1")));
  // The job id of the earlier request is overwritten with -1, so a caller cannot mistake it for a
  // new job. Nothing was sent for the unknown camera.
  EXPECT_EQ(jobId, -1);
  EXPECT_EQ(messenger.Sent.size(), 3u);
  messenger.JobId = -1;
  EXPECT_FALSE(Store.RequestLimitation("rec1", &jobId, remoteKey));
  EXPECT_EQ(jobId, -1);
}

TEST_F(GenericLimitationStore, TheServersAnswerStoresEachDocumentOfEachDevice) {
  CStdStr answer = "<xml><limitation><device TypeName=\"GC-1\" FirmwareVersion=\"1.00\">";
  answer += kCodecDocument;
  answer += "</device><other/><device TypeName=\"GC-7\" FirmwareVersion=\"3.1\"><l/>";
  answer += "<l revision=\"2\"><c name=\"video\"><groups/></c></l></device></limitation></xml>";
  // The result is the number of documents that failed. The failure of the empty one does not stop
  // the next document of the same device, whose revision 2 is found below, and the element "other"
  // is passed over.
  EXPECT_EQ(Store.ParseLimitationReply(Parse(answer.c_str())), 1);  // the document without revision
  SGenericLimitation entry;
  EXPECT_TRUE(Store.FindLimitation("GC-1", "1.00", entry));
  EXPECT_EQ(Store.GetLimitationRevision("GC-7", "3.1"), 2);
  EXPECT_EQ(StoredCount(), 2u);

  // An answer that is refused as a whole gives -1, which keeps it apart from a count of failed
  // documents, and the store stays as it was.
  EXPECT_EQ(Store.ParseLimitationReply(Parse("<reply><limitation/></reply>")), -1);
  EXPECT_EQ(StoredCount(), 2u);
}

TEST_F(GenericLimitationStore, ThreadsStoringOneDocumentAtOnceStoreItOnce) {
  // The document is parsed once, before the threads start, and they share it as const. Each thread
  // has an entry of its own.
  const CStructuredElement document = Parse(kCodecDocument);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      SGenericLimitation entry;
      EXPECT_TRUE(Store.ParseLimitationCategories("GC-1", "1.00", document));
      // Whichever thread did the storing, the entry must be there to find as soon as the call
      // above returns true.
      EXPECT_TRUE(Store.FindLimitation("GC-1", "1.00", entry));
    });
  }
  // All threads are joined before the count, so it sees the final state and no thread outlives the
  // document it refers to.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(StoredCount(), 1u);
}
