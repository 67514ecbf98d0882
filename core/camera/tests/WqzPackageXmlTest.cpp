/*
 * Checks the XML form of a filter package: what is written, what is read back, and what happens to
 * fields the text leaves out or spoils. XmlExchange is not symmetrical: writing appends a
 * PackageInfo child to the given element, while reading expects that PackageInfo element itself.
 * Written and ReadBack hide this, so the output of one can be passed straight to the other. Most
 * tests start from one fully filled package or a short hand-written text. The last two cover the
 * cutting of long names and the transfer of the combination to the engine's setting.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "core/camera/WqzPackage.h"
#include "core/runtime/StructuredElement.h"

namespace {

// A package whose every field differs from the defaults.
SWqzPackage FullPackage() {
  // The package name contains an ampersand, quotes and angle brackets, so it survives the trip
  // only if the writer escapes them.
  SWqzPackage package;
  package.ID = 7;
  package.PinNumber = 12;
  package.PackageType = 3;
  package.DetectionType = 1;
  package.Name = "Gate & \"yard\" <east>";
  for (int32_t k = 0; k < SWqzPackage::kFilterCount; ++k) {
    SWqzFilter& filter = package.Filters[k];
    SJvxFilterSetting& s = filter.Setting;
    std::snprintf(filter.Name, sizeof(filter.Name), "rule %d", k);
    // Only filter 1 is off, so both states are written and read.
    filter.Active = k != 1;
    s.Event = static_cast<uint16_t>(k + 3);
    // The count grows with the index: filter 0 uses 2 nodes, filter 1 uses 3.
    s.NodeCount = static_cast<uint16_t>(k + 2);
    // All eight nodes are filled even though fewer count, so the round trip can show that the rest
    // are left out. Node 2 of filter 1, for example, is (12, 102).
    for (int32_t n = 0; n < 8; ++n) s.m_nodeList[n] = {10 * k + n, 100 + n};
    s.WidthLowerLimit = 11 + k;
    s.WidthUpperLimit = 211 + k;
    s.HeightLowerLimit = 12 + k;
    s.HeightUpperLimit = 212 + k;
    s.DvLowerLimit = 3.0f + static_cast<float>(k);
    // Differs from the default of 9999 and shows that a large float is written as plain "10000",
    // without an exponent.
    s.DvUpperLimit = 10000.0f;
    s.DvActive = 0;
    s.DurationTimeLowerLimit = 5;
    s.DurationTimeUpperLimit = 50 + k;
    s.CapacityLowerLimit = 2;
    s.CapacityUpperLimit = 20 + k;
    s.MovingDirection = 2;
    s.Collision = 4;
    s.AreaIntersection = 1;
    s.SparseAlertInterval = 1500;
    // The Dx limits are not part of the XML. They are changed here so that the round trip can show
    // them not arriving.
    s.DxLowerLimit = -5.0f;
    s.DxActive = 1;
  }
  for (int32_t k = 0; k < SWqzPackage::kMaskAreaCount; ++k) {
    SWqzMaskArea& mask = package.MaskAreas[k];
    std::snprintf(mask.Name, sizeof(mask.Name), "mask %d", k);
    mask.No = k;
    mask.Active = k % 2 == 0;
    mask.NodeCount = 3;
    // The points depend on both indexes, so a mix-up between masks or points would show: mask 4
    // holds (4, 1), (4, 2) and (4, 3).
    for (int32_t n = 0; n < 3; ++n) mask.Points[n] = {k, n + 1};
  }
  std::snprintf(package.ComboFilter.Name, sizeof(package.ComboFilter.Name), "chain");
  package.ComboFilter.No = 4;
  package.ComboFilter.Filter[0] = 2;
  package.ComboFilter.Filter[1] = 0;
  package.ComboFilter.Filter[2] = 255;
  package.ComboFilter.Logic[0] = 1;
  package.ComboFilter.Logic[1] = 3;
  package.ComboFilter.Interval[0] = 30;
  package.ComboFilter.Interval[1] = 45;
  return package;
}

SWqzPackage ReadBack(const CStructuredElement& info) {
  SWqzPackage package;
  // Reading takes a modifiable element, so a copy is passed and the caller's element stays as it
  // was. The package is new each time, so whatever the text doesn't set shows its constructed
  // value.
  CStructuredElement copy = info;
  package.XmlExchange(copy, false);
  return package;
}

// The single "PackageInfo" element of a written package.
CStructuredElement Written(SWqzPackage package) {
  // The package comes in by value because XmlExchange also reads and so can't be const. This lets
  // a test pass a const source.
  CStructuredElement holder("metadata");
  package.XmlExchange(holder, true);
  EXPECT_EQ(holder.GetChildCount(), 1);
  // Copied out before the holder is destroyed.
  return *holder.GetChild(0);
}

CStructuredElement Parsed(const char* xml) {
  CStructuredElement element;
  EXPECT_TRUE(element.ImportFromXml(xml)) << xml;
  return element;
}

TEST(WqzPackageXml, WritingAndReadingKeepEveryAttributedField) {
  const SWqzPackage source = FullPackage();
  const SWqzPackage back = ReadBack(Written(source));

  EXPECT_EQ(back.ID, 7);
  EXPECT_EQ(back.PinNumber, 12);
  EXPECT_EQ(back.PackageType, 3);
  EXPECT_EQ(back.DetectionType, 1);
  EXPECT_EQ(back.Name, source.Name);
  const SJvxFilterSetting defaults;
  for (int32_t k = 0; k < SWqzPackage::kFilterCount; ++k) {
    // Adds the index to each failure message below, which would otherwise not say which filter
    // failed.
    SCOPED_TRACE(k);
    const SWqzFilter& a = source.Filters[k];
    const SWqzFilter& b = back.Filters[k];
    EXPECT_STREQ(b.Name, a.Name);
    EXPECT_EQ(b.No, a.No);
    EXPECT_EQ(b.Active, a.Active);
    EXPECT_EQ(b.Setting.Event, a.Setting.Event);
    EXPECT_EQ(b.Setting.NodeCount, a.Setting.NodeCount);
    for (int32_t n = 0; n < a.Setting.NodeCount; ++n) {
      EXPECT_EQ(b.Setting.m_nodeList[n].m_x, a.Setting.m_nodeList[n].m_x);
      EXPECT_EQ(b.Setting.m_nodeList[n].m_y, a.Setting.m_nodeList[n].m_y);
    }
    // The source had a value here: node 2 of filter 0 has x = 2. Reading 0 shows that the writer
    // stopped at the count.
    EXPECT_EQ(b.Setting.m_nodeList[a.Setting.NodeCount].m_x, 0) << "nodes beyond the count are not written";
    EXPECT_EQ(b.Setting.WidthLowerLimit, a.Setting.WidthLowerLimit);
    EXPECT_EQ(b.Setting.WidthUpperLimit, a.Setting.WidthUpperLimit);
    EXPECT_EQ(b.Setting.HeightLowerLimit, a.Setting.HeightLowerLimit);
    EXPECT_EQ(b.Setting.HeightUpperLimit, a.Setting.HeightUpperLimit);
    EXPECT_EQ(b.Setting.DvLowerLimit, a.Setting.DvLowerLimit);
    // Compared with the literal, so the check fails if the reader falls back to its default of
    // 9999.
    EXPECT_EQ(b.Setting.DvUpperLimit, 10000.0f);
    EXPECT_EQ(b.Setting.DvActive, 0);
    EXPECT_EQ(b.Setting.DurationTimeLowerLimit, a.Setting.DurationTimeLowerLimit);
    EXPECT_EQ(b.Setting.DurationTimeUpperLimit, a.Setting.DurationTimeUpperLimit);
    EXPECT_EQ(b.Setting.CapacityLowerLimit, a.Setting.CapacityLowerLimit);
    EXPECT_EQ(b.Setting.CapacityUpperLimit, a.Setting.CapacityUpperLimit);
    EXPECT_EQ(b.Setting.MovingDirection, 2);
    EXPECT_EQ(b.Setting.Collision, 4);
    EXPECT_EQ(b.Setting.AreaIntersection, 1);
    EXPECT_EQ(b.Setting.SparseAlertInterval, 1500u);
    // Not part of the form: the reader's record keeps its own.
    EXPECT_EQ(b.Setting.DxLowerLimit, defaults.DxLowerLimit);
    EXPECT_EQ(b.Setting.DxActive, defaults.DxActive);
  }
  for (int32_t k = 0; k < SWqzPackage::kMaskAreaCount; ++k) {
    SCOPED_TRACE(k);
    EXPECT_STREQ(back.MaskAreas[k].Name, source.MaskAreas[k].Name);
    EXPECT_EQ(back.MaskAreas[k].Active, source.MaskAreas[k].Active);
    EXPECT_EQ(back.MaskAreas[k].NodeCount, 3);
    // The last point of each mask was set to (k, 3), so this also shows that the points keep their
    // order.
    EXPECT_EQ(back.MaskAreas[k].Points[2].m_x, k);
    EXPECT_EQ(back.MaskAreas[k].Points[2].m_y, 3);
  }
  EXPECT_STREQ(back.ComboFilter.Name, "chain");
  EXPECT_EQ(back.ComboFilter.No, 4);
  EXPECT_EQ(back.ComboFilter.Filter[0], 2);
  EXPECT_EQ(back.ComboFilter.Filter[1], 0);
  EXPECT_EQ(back.ComboFilter.Filter[2], 255) << "none stays none";
  EXPECT_EQ(back.ComboFilter.Logic[0], 1);
  EXPECT_EQ(back.ComboFilter.Logic[1], 3);
  EXPECT_EQ(back.ComboFilter.Interval[0], 30);
  EXPECT_EQ(back.ComboFilter.Interval[1], 45);
}

TEST(WqzPackageXml, TheWrittenFormIsTheSystemsOwn) {
  const CStructuredElement info = Written(FullPackage());
  // Searching with rfind from position 0 can match only at the very start, so the first check
  // requires the text to begin with this header. The two checks after it accept a match anywhere.
  const std::string xml = info.ExportToXml();
  // The attribute order and the number forms of the package's exchange format.
  EXPECT_EQ(xml.rfind("<PackageInfo Name=\"Gate &amp; &quot;yard&quot; &lt;east&gt;\" ID=\"7\" PinNumber=\"12\" "
                      "PackageType=\"3\" DetectionType=\"1\">",
                      0),
            0u)
      << xml;
  // This is filter 0: Event is 0 + 3, and its two nodes are (0, 100) and (1, 101). Whole floats
  // are written without a decimal point, and the node count sits on Area, not on Filter.
  EXPECT_NE(xml.find("<Filter Name=\"rule 0\" No=\"0\" Active=\"1\" Event=\"3\" WidthLowerLimit=\"11\" "
                     "WidthUpperLimit=\"211\" HeightLowerLimit=\"12\" HeightUpperLimit=\"212\" DvLowerLimit=\"3\" "
                     "DvUpperLimit=\"10000\" DvActive=\"0\" DurationTimeLowerLimit=\"5\" DurationTimeUpperLimit=\"50\" "
                     "CapacityLowerLimit=\"2\" CapacityUpperLimit=\"20\" MovingDirection=\"2\" Collision=\"4\" "
                     "AreaIntersection=\"1\" SparseAlertInterval=\"1500\"><Area Node=\"2\"><Point X=\"0\" "
                     "Y=\"100\"/><Point X=\"1\" Y=\"101\"/></Area></Filter>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<ComboFilter Name=\"chain\" No=\"4\" Filter0=\"2\" Filter1=\"0\" Filter2=\"255\" Logic0=\"1\" "
                     "Logic1=\"3\" Interval0=\"30\" Interval1=\"45\"/>"),
            std::string::npos)
      << xml;

  // The random number keeps test runs that share a temporary directory from overwriting each
  // other's file.
  const std::string path = ::testing::TempDir() + "reelvant_wqz_package_" + std::to_string(std::random_device()()) + ".xml";
  {
    // The inner block closes the stream, so the whole text is on disk before xmllint opens it.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << xml;
  }
  // The status is 0 only if the command ran and accepted the file. It is also nonzero when xmllint
  // is not installed, so the test needs that tool. Its own messages are discarded.
  const int status = std::system(("xmllint --noout " + path + " >/dev/null 2>&1").c_str());
  std::remove(path.c_str());
  EXPECT_EQ(status, 0) << "xmllint refused the export";
}

TEST(WqzPackageXml, ReadingStopsAndKeepsAsTheFormSays) {
  // Without a filter list nothing below is read, masks and combination included.
  SWqzPackage noFilters = ReadBack(Parsed(
      "<PackageInfo Name=\"a\" ID=\"4\" PinNumber=\"9\"><MaskList><Mask Active=\"1\"/></MaskList>"
      "<ComboFilter Filter0=\"1\"/></PackageInfo>"));
  EXPECT_EQ(noFilters.Name, "a");
  EXPECT_EQ(noFilters.ID, 4);
  EXPECT_EQ(noFilters.PinNumber, 9);
  // A new package starts with type 1, so the 0 comes from reading. A missing filter list stops the
  // reader only after the header attributes.
  EXPECT_EQ(noFilters.PackageType, 0) << "absent header numbers fall back to 0";
  EXPECT_FALSE(noFilters.MaskAreas[0].Active);
  EXPECT_EQ(noFilters.ComboFilter.Filter[0], 255);

  // The values set here differ from the constructed ones, so the checks can tell a field that was
  // kept from one that was reset.
  SWqzPackage kept;
  kept.ID = 3;
  kept.Filters[0].Setting.m_nodeList[0] = {5, 5};
  kept.Filters[1].Setting.m_nodeList[1] = {6, 6};
  kept.Filters[2].Setting.WidthLowerLimit = 77;
  CStructuredElement element = Parsed(
      "<PackageInfo ID=\"x\"><FilterList>"
      // The first child is not the area: the nodes stay; the count is an attribute of Area.
      "<Filter Active=\"1\" Event=\"4\"><Other/><Area Node=\"1\"><Point X=\"1\" Y=\"1\"/></Area></Filter>"
      // The second point lacks Y: it keeps its node and still counts; Node 12 is cut to 8.
      "<Filter Active=\"0\" DvUpperLimit=\"abc\" WidthLowerLimit=\"\"><Area Node=\"12\"><Point X=\"7\" Y=\"8\"/>"
      "<Point X=\"9\"/><Point X=\"3\" Y=\"4\"/></Area></Filter>"
      // Not named "Filter": skipped.
      "<Filters WidthLowerLimit=\"1\"/>"
      "</FilterList></PackageInfo>");
  kept.XmlExchange(element, false);
  EXPECT_EQ(kept.ID, 3) << "an unparsable ID keeps its value";
  EXPECT_TRUE(kept.Name.empty());
  EXPECT_TRUE(kept.Filters[0].Active);
  EXPECT_EQ(kept.Filters[0].Setting.Event, 4);
  // Only the first child of a filter is considered as its area. Here that is Other, so no count is
  // taken although an Area follows, and node 0 keeps its (5, 5).
  EXPECT_EQ(kept.Filters[0].Setting.NodeCount, 0);
  EXPECT_EQ(kept.Filters[0].Setting.m_nodeList[0].m_x, 5);
  const SJvxFilterSetting& second = kept.Filters[1].Setting;
  // The count comes from the Node attribute, limited to the eight nodes a setting can hold, and
  // not from the three points present. A count above the number of points is therefore possible,
  // with the remaining nodes keeping their old values.
  EXPECT_EQ(second.NodeCount, 8);
  EXPECT_EQ(second.m_nodeList[0].m_x, 7);
  EXPECT_EQ(second.m_nodeList[1].m_x, 6);
  EXPECT_EQ(second.m_nodeList[2].m_y, 4);
  // Text that is not a number and an empty attribute both leave the old limit, here 9999 and 8,
  // instead of giving 0.
  EXPECT_EQ(second.DvUpperLimit, 9999.0f);
  EXPECT_EQ(second.WidthLowerLimit, 8);
  EXPECT_EQ(kept.Filters[2].Setting.WidthLowerLimit, 77);
  EXPECT_FALSE(kept.Filters[2].Active) << "absent Active reads as off only where a filter is read";
}

TEST(WqzPackageXml, NamesAreCutAtACharacterBoundary) {
  char name[SWqzPackage::kNameSize];
  // 128 bytes is the longest name that fits, with the terminating zero after it.
  CopyPackageName(name, std::string(128, 'a').c_str());
  EXPECT_EQ(std::strlen(name), 128u);
  // 127 ASCII bytes and a two-byte character: the character does not fit whole.
  CopyPackageName(name, (std::string(127, 'b') + "\xC3\xA9" + "tail").c_str());
  EXPECT_EQ(std::string(name), std::string(127, 'b'));
  // 126 bytes plus the two-byte character make exactly 128, so it is kept whole. With 127 before
  // it the total would be 129, and half a character would be invalid UTF-8, so the whole character
  // was dropped above.
  CopyPackageName(name, (std::string(126, 'c') + "\xC3\xA9" + "tail").c_str());
  EXPECT_EQ(std::string(name), std::string(126, 'c') + "\xC3\xA9");

  // The same limit holds for names that come from XML: of 300 characters, 128 remain.
  const SWqzPackage back = ReadBack(Parsed(
      ("<PackageInfo><FilterList><Filter Name=\"" + std::string(300, 'f') + "\"/></FilterList></PackageInfo>").c_str()));
  EXPECT_EQ(std::strlen(back.Filters[0].Name), 128u);
}

TEST(WqzPackageXml, TheCombinationReachesTheEngineSetting) {
  SWqzPackage package = FullPackage();
  SJvxComboFilterSetting setting;
  // These two are filled beforehand because the package has nothing to copy into them. They must
  // come through unchanged, so the caller stays responsible for setting them.
  setting.Reserved[1] = 9;
  setting.SparseAlertInterval = 33;
  package.CopyComboFilterSetting(setting);
  EXPECT_EQ(setting.Filter[0], 2);
  EXPECT_EQ(setting.Filter[1], 0);
  EXPECT_EQ(setting.Filter[2], 255);
  EXPECT_EQ(setting.Logic[1], 3);
  // The package's Interval values arrive under the name Gap, in the same order and without
  // conversion: 30 and 45.
  EXPECT_EQ(setting.Gap[0], 30u);
  EXPECT_EQ(setting.Gap[1], 45u);
  EXPECT_EQ(setting.Reserved[1], 9) << "left as it was";
  EXPECT_EQ(setting.SparseAlertInterval, 33u);
}

}  // namespace
