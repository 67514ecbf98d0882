// The stand-in resolution filter: which image sizes each criterion removes, and that a
// filtering starts afresh at Initialize.

#include "platform/resolution_filter/ResolutionFilterFacade.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plugins/base/LibraryDeviceRecords.h"

namespace {

// Builds a new list on each call, because the filter edits the list it is given. 1280x720 and
// 1280x960 share a width, so a limit between them shows that height counts by itself.
std::vector<SLibDVideoCodecInfo> Codecs() {
  SLibDVideoCodecInfo jpeg;
  jpeg.codecName = "JPEG";
  for (const auto& [width, height] : std::vector<std::pair<int32_t, int32_t>>{
           {320, 240}, {640, 480}, {1280, 720}, {1280, 960}, {1920, 1080}}) {
    jpeg.imageSizes.push_back({std::to_string(width) + "x" + std::to_string(height), width, height, 0});
  }
  jpeg.frameRates = {{"1fps", 1}, {"30fps", 30}};
  jpeg.qualities = {{"Level 1", 1}};
  // Copied once the sizes, frame rates and qualities are filled in, so both codecs start with the
  // same ones; only the bit rates below differ.
  SLibDVideoCodecInfo h264 = jpeg;
  h264.codecName = "H.264";
  h264.bitRates = {{"64kbit/s", 64}};
  return {jpeg, h264};
}

// Keeps the list order, so comparing labels also notices sizes that were reordered.
std::vector<std::string> Labels(const SLibDVideoCodecInfo& codec) {
  std::vector<std::string> labels;
  for (const SLibDResolution& size : codec.imageSizes) labels.push_back(size.label);
  return labels;
}

TEST(ResolutionFilterFacadeTest, CriteriaRemoveTheSizesTheyRuleOut) {
  using Items = std::vector<std::pair<std::string, std::string>>;
  // Criteria is a list of pairs, not a map, so that one case can set the same item twice and in a
  // fixed order.
  struct SCase {
    Items Criteria;
    std::vector<std::string> Left;
  };
  // The expected result of the cases that must remove nothing.
  const std::vector<std::string> all = Labels(Codecs()[0]);
  const SCase cases[] = {
      {{}, all},
      {{{"VideoCapSizeFilter", "1280,720"}}, {"320x240", "640x480", "1280x720"}},
      {{{"ImageMaxSizeFilter", "1280,960"}}, {"320x240", "640x480", "1280x720", "1280x960"}},
      // Both limits apply; the narrower decides.
      {{{"VideoCapSizeFilter", "1920,1080"}, {"ImageMaxSizeFilter", "640,480"}}, {"320x240", "640x480"}},
      // A camera's text as sent, with its line end.
      {{{"VideoCapSizeFilter", "640,480\r\n"}}, {"320x240", "640x480"}},
      // The later value of an item holds.
      {{{"VideoCapSizeFilter", "320,240"}, {"VideoCapSizeFilter", "1280,720"}}, {"320x240", "640x480", "1280x720"}},
      {{{"StedraFilter", "on"}}, all},
      {{{"SomeOtherFilter", "320,240"}}, all},
      // Values that name no size set no limit.
      {{{"VideoCapSizeFilter", "0,0"}}, all},
      {{{"VideoCapSizeFilter", "1280"}}, all},
      {{{"VideoCapSizeFilter", "wide,high"}}, all},
      {{{"VideoCapSizeFilter", "99999999999,720"}}, all},
      {{{"VideoCapSizeFilter", "320,240"}, {"VideoCapSizeFilter", "-1,-1"}}, all},
  };
  for (const SCase& test : cases) {
    std::string trace;
    for (const auto& [item, value] : test.Criteria) trace += item + "=" + value + " ";
    // Shows the criteria in a failure message, since the cases have no names of their own.
    SCOPED_TRACE(trace);
    // A new filter for each case keeps the limits of one case out of the next.
    CResolutionFilterFacade filter;
    filter.Initialize("JQM-Q21");
    for (const auto& [item, value] : test.Criteria) filter.SetFilterItemCriteria(item, value);
    std::vector<SLibDVideoCodecInfo> codecs = Codecs();
    filter.GetFilteredResolutionList(codecs);
    // An ASSERT, because codecs[1] is indexed below and must exist.
    ASSERT_EQ(codecs.size(), 2u);
    for (const SLibDVideoCodecInfo& codec : codecs) EXPECT_EQ(Labels(codec), test.Left) << codec.codecName;
    // Only the image sizes are narrowed.
    EXPECT_EQ(codecs[1].codecName, "H.264");
    // The counts are those that Codecs() puts in: two frame rates and one bit rate.
    EXPECT_EQ(codecs[1].frameRates.size(), 2u);
    EXPECT_EQ(codecs[1].bitRates.size(), 1u);
  }
}

TEST(ResolutionFilterFacadeTest, InitializeStartsAFilteringWithoutCriteria) {
  CResolutionFilterFacade filter;
  filter.Initialize("JQM-Q21");
  filter.SetFilterItemCriteria("VideoCapSizeFilter", "320,240");
  std::vector<SLibDVideoCodecInfo> codecs = Codecs();
  filter.GetFilteredResolutionList(codecs);
  EXPECT_EQ(Labels(codecs[0]), std::vector<std::string>{"320x240"});

  // The same object is used again, so the limit of 320,240 would still apply if Initialize kept
  // it.
  filter.Initialize("JQM-Q21");
  // The list from before has already lost four of its five sizes, so the check needs a new one.
  codecs = Codecs();
  filter.GetFilteredResolutionList(codecs);
  EXPECT_EQ(codecs[0].imageSizes.size(), 5u);
}

TEST(ResolutionFilterFacadeTest, CodecWithoutFittingSizesKeepsItsEntry) {
  CResolutionFilterFacade filter;
  filter.Initialize("JQM-Q21");
  // Smaller than the smallest size, 320x240, so no size can stay.
  filter.SetFilterItemCriteria("ImageMaxSizeFilter", "160,120");
  std::vector<SLibDVideoCodecInfo> codecs = Codecs();
  filter.GetFilteredResolutionList(codecs);
  ASSERT_EQ(codecs.size(), 2u);
  EXPECT_TRUE(codecs[0].imageSizes.empty());
  EXPECT_EQ(codecs[0].frameRates.size(), 2u);
}

}  // namespace
