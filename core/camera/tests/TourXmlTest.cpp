/*
 * Checks how tour records travel between memory and XML. The records' ReadXml works in both
 * directions: its flag is true to write into an element and false to load from one. The round-trip
 * tests fill a record, write it, compare the text, then parse that text into a second record.
 * Other tests feed hand-written XML with missing, malformed or foreign parts to pin down what a
 * reader resets, keeps or skips. Tests that compare clock times fix the time zone before they
 * build any record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/camera/CameraTourInfo.h"
#include "core/camera/ShadowTourInfo.h"
#include "core/camera/ShadowTourStatus.h"
#include "core/camera/Tour.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/tests/ScopedTimeZone.h"

namespace {

// A parse failure is recorded with the offending text but doesn't stop the test, because
// EXPECT_TRUE is not fatal and a function that returns a value can't use ASSERT.
CStructuredElement Parse(const std::string& xml) {
  CStructuredElement element;
  EXPECT_TRUE(element.ImportFromXml(xml.c_str())) << xml;
  return element;
}

// The element a record's writer appended to an empty parent.
template <class TRecord>
CStructuredElement WrittenElement(TRecord& record) {
  // The parent lives only in this function, so the child is returned as a copy.
  CStructuredElement parent("Parent");
  record.ReadXml(parent, true);
  EXPECT_EQ(parent.GetChildCount(), 1);
  return *parent.GetChild(0);
}

template <class TRecord>
std::string Written(TRecord& record) {
  return WrittenElement(record).ExportToXml();
}

// Schedules store a full date and time, but their XML carries only hour and minute, so the tests
// compare just those and leave the date out.
std::string ScheduleClock(const CDateTime& time) { return time.Format("%H:%M"); }

TEST(TourXml, SoftwareTourRoundTrips) {
  STour tour;
  tour.Name = "Yard";
  STourPosition gate;
  gate.Name = "Gate";
  gate.PanAngle = -1200000;
  gate.TiltAngle = 50000;
  gate.ViewingAngle = 300000;
  gate.MoveDuration = 1500;
  gate.MoveSpeed = 7;
  gate.StayDuration = 4000;
  // The second position is left as constructed, so the expected text also shows that zeros, empty
  // names and the 3000 defaults are written out rather than omitted.
  tour.Positions = {gate, STourPosition()};

  const std::string xml = Written(tour);
  EXPECT_EQ(xml,
            "<Tour Name=\"Yard\">"
            "<Position Name=\"Gate\" PanAngle=\"-1200000\" TiltAngle=\"50000\" ViewingAngle=\"300000\" "
            "MoveDuration=\"1500\" MoveSpeed=\"7\" StayDuration=\"4000\"/>"
            "<Position Name=\"\" PanAngle=\"0\" TiltAngle=\"0\" ViewingAngle=\"0\" MoveDuration=\"3000\" "
            "MoveSpeed=\"0\" StayDuration=\"3000\"/>"
            "</Tour>");
  CStructuredElement element = Parse(xml);
  STour read;
  // Five stale positions stand in the target. If the reader appended, it would end with seven
  // instead of the two in the text.
  read.Positions.resize(5);
  read.ReadXml(element, false);
  EXPECT_EQ(read, tour) << "the positions are replaced, not appended";
}

TEST(TourXml, SoftwareTourReadsWhatIsMissingAsZero) {
  // Numbers are taken from the leading digits: "12abc" gives 12 and "x", which has none, gives 0.
  // The lower-case position and Other are passed over.
  CStructuredElement element = Parse(
      "<Tour Name=\"T\"><position Name=\"lower case\"/><Other/>"
      "<Position Name=\"P\" PanAngle=\"x\" MoveDuration=\"2500\" StayDuration=\"12abc\"/></Tour>");
  STour tour;
  tour.ReadXml(element, false);
  // Fatal on purpose, as the next line indexes the first position.
  ASSERT_EQ(tour.Positions.size(), 1u) << "only children named exactly \"Position\"";
  const STourPosition& position = tour.Positions[0];
  EXPECT_EQ(position.Name, "P");
  EXPECT_EQ(position.PanAngle, 0) << "not a number";
  EXPECT_EQ(position.ViewingAngle, 0) << "absent";
  EXPECT_EQ(position.MoveSpeed, 0) << "absent";
  EXPECT_EQ(position.MoveDuration, 2500);
  EXPECT_EQ(position.StayDuration, 12) << "the leading number";
}

TEST(TourXml, CameraTourRoundTrips) {
  // Set before the record is built, because new schedules already hold a local midnight. The 1
  // January clocks below fall in this zone's winter time, one hour ahead of UTC.
  CScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  SCameraTourInfo info;
  info.Select = 2;
  info.Enable = true;
  info.RsmTime = 30;
  info.Sequence = {3, 1, 2};
  info.StayTime = 15;
  info.Period = 1;
  info.Speed = 4;
  // Slot 6 is the last of the seven. With one position written first, as child 0, it becomes child
  // 1 + 6 = 7 of the element.
  info.Schedules[6].Enable = true;
  info.Schedules[6].Weekday = 64;
  info.Schedules[6].StartTime.SetFromFields(2007, 1, 1, 7, 5, 0, 0, 0, false);
  info.Schedules[6].EndTime.SetFromFields(2007, 1, 1, 22, 30, 0, 0, 0, false);
  SCameraTourPosition position;
  position.Enable = true;
  position.Sequence = {4};
  position.Schedules[1].Enable = true;
  info.Positions = {position};

  CStructuredElement written = WrittenElement(info);
  EXPECT_EQ(written.GetName(), "CameraTour");
  EXPECT_EQ(written.GetAttribute("Sequence"), "3,1,2");
  // Both positions and schedules are direct children, and all seven schedules are written even
  // when off: 1 + 7 = 8. The check is fatal because child 7 is fetched below.
  ASSERT_EQ(written.GetChildCount(), 8) << "the position, then seven schedules";
  // The first 78 characters end right after the opening of the first nested Schedule. That covers
  // the position's attributes and their order without spelling out its schedules.
  EXPECT_EQ(written.GetChild(0)->ExportToXml().substr(0, 78),
            "<Position Enable=\"1\" Sequence=\"4\" StayTime=\"10\" Period=\"0\" Speed=\"1\"><Schedule");
  EXPECT_EQ(written.GetChild(7)->ExportToXml(),
            "<Schedule Enable=\"1\" StartTime=\"07:05\" EndTime=\"22:30\" Weekday=\"64\"/>");

  CStructuredElement element = Parse(written.ExportToXml());
  SCameraTourInfo read;
  read.ReadXml(element, false);
  EXPECT_EQ(read.Select, 2);
  EXPECT_TRUE(read.Enable);
  EXPECT_FALSE(read.Resume);
  EXPECT_EQ(read.RsmTime, 30);
  EXPECT_EQ(read.Sequence, (std::vector<int32_t>{3, 1, 2}));
  EXPECT_EQ(read.StayTime, 15);
  EXPECT_EQ(read.Speed, 4);
  ASSERT_EQ(read.Positions.size(), 1u);
  EXPECT_EQ(read.Positions[0].Sequence, std::vector<int32_t>{4});
  EXPECT_TRUE(read.Positions[0].Schedules[1].Enable);
  EXPECT_EQ(ScheduleClock(read.Schedules[6].StartTime), "07:05");
  EXPECT_EQ(ScheduleClock(read.Schedules[6].EndTime), "22:30");
  EXPECT_EQ(read.Schedules[6].Weekday, 64);
  // Writing the loaded record again compares everything that reaches the XML, including attributes
  // not checked one by one above, such as the position's StayTime.
  EXPECT_EQ(Written(read), written.ExportToXml());
}

// A missing StayTime does not fall back to the constructed value of 10: the tour reads 1 and a
// position reads 5. Changing one of these numbers must not change the others.
TEST(TourXml, CameraTourDefaultsWhenAttributesAreMissing) {
  // An empty Sequence gives an empty list, not a list holding one 0.
  CStructuredElement tourElement = Parse("<CameraTour Sequence=\"\"/>");
  SCameraTourInfo tour;
  tour.ReadXml(tourElement, false);
  EXPECT_TRUE(tour.Sequence.empty());
  EXPECT_EQ(tour.RsmTime, 5);
  EXPECT_EQ(tour.StayTime, 1) << "a camera tour read without one stays 1 s";
  EXPECT_EQ(tour.Speed, 1);

  CStructuredElement positionElement = Parse("<Position/>");
  SCameraTourPosition position;
  position.ReadXml(positionElement, false);
  EXPECT_EQ(position.StayTime, 5);
  EXPECT_EQ(position.Speed, 1);
}

TEST(TourXml, ScheduleClocksAsTheyAreScanned) {
  CScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
  // Hours and minutes are read as plain numbers and then normalised: "7:75" is 7 h plus 75 min, so
  // 08:15, and "-1:0" is an hour before midnight, so 23:00. An end time starts from the start time
  // and replaces only what it supplies, so with a start of 7:5 a missing end gives 07:05 and "9"
  // gives 09:05.
  struct SCase {
    const char* Xml;
    const char* Start;
    const char* End;
    int32_t Weekday;
  } cases[] = {
      {"<Schedule StartTime=\"7:5\"/>", "07:05", "07:05", 1},
      {"<Schedule StartTime=\"7:5\" EndTime=\"9\"/>", "07:05", "09:05", 1},
      {"<Schedule StartTime=\"bad\" EndTime=\"18:45\" Weekday=\"3\"/>", "00:00", "18:45", 3},
      {"<Schedule/>", "00:00", "00:00", 1},
      {"<Schedule StartTime=\"7:75\" EndTime=\"-1:0\"/>", "08:15", "23:00", 1},
  };
  for (const SCase& c : cases) {
    CStructuredElement element = Parse(c.Xml);
    STourSchedule schedule;
    // Switched on beforehand, so the check below shows that a missing Enable turns the schedule
    // off instead of leaving it alone.
    schedule.Enable = true;
    schedule.ReadXml(element, false);
    EXPECT_FALSE(schedule.Enable) << c.Xml;
    EXPECT_EQ(ScheduleClock(schedule.StartTime), c.Start) << c.Xml;
    EXPECT_EQ(ScheduleClock(schedule.EndTime), c.End) << c.Xml;
    EXPECT_EQ(schedule.Weekday, c.Weekday) << c.Xml;
  }
}

TEST(TourXml, ScheduleSlotsFollowChildPositions) {
  // A schedule's slot is its index among all children, not among schedules. The two here are
  // children 2 and 7, so the first fills slot 2 and the second, past the last slot 6, is dropped.
  CStructuredElement position = Parse(
      "<Position><Note/><Note/><Schedule Enable=\"1\"/><Note/><Note/><Note/><Note/><Schedule Enable=\"1\"/></Position>");
  SCameraTourPosition read;
  read.ReadXml(position, false);
  for (int32_t slot = 0; slot < 7; ++slot) EXPECT_EQ(read.Schedules[slot].Enable, slot == 2) << slot;

  std::string nine = "<CameraTour>";
  // Nine schedules carry weekdays 10 to 18. Slots 0 to 6 take 10 to 16, and the last two must be
  // ignored rather than stored past the array.
  for (int32_t i = 0; i < 9; ++i) nine += "<Schedule Weekday=\"" + std::to_string(i + 10) + "\"/>";
  CStructuredElement tour = Parse(nine + "</CameraTour>");
  SCameraTourInfo info;
  info.ReadXml(tour, false);
  for (int32_t slot = 0; slot < 7; ++slot) EXPECT_EQ(info.Schedules[slot].Weekday, slot + 10);
}

TEST(TourXml, IntegerListsAreReadAsAtoiDoes) {
  // An empty text adds nothing, but once there is a comma each empty field counts as 0, so "4,"
  // gives 4 and 0.
  struct SCase {
    const char* Text;
    std::vector<int32_t> Expected;
  } cases[] = {
      {"", {}},
      {"3,1,2", {3, 1, 2}},
      {"1,,3", {1, 0, 3}},
      {"4,", {4, 0}},
      {" 7x,-2", {7, -2}},
  };
  for (const SCase& c : cases) {
    // The 9 already in the list must survive, since the parser appends. A caller that wants only
    // the parsed numbers has to start with an empty list.
    std::vector<int32_t> list = {9};
    ParseIntList(c.Text, ',', list);
    std::vector<int32_t> expected = {9};
    expected.insert(expected.end(), c.Expected.begin(), c.Expected.end());
    EXPECT_EQ(list, expected) << '"' << c.Text << '"';
  }
}

TEST(TourXml, ShadowTourRoundTripsAndIsConsumed) {
  SShadowTourInfo info;
  info.Flag = false;
  info.SingleSettings = {true, 20, 300};
  // The map keys are not written. Reading numbers the entries from 1 in document order, so keys 1
  // to 3 come back unchanged here, while keys with gaps would not.
  info.EachSettings[1] = {true, 2, 45};
  info.EachSettings[2] = {false, 0, 0};
  info.EachSettings[3] = {true, 1, 9};
  CStructuredElement element = Parse(Written(info));
  EXPECT_EQ(element.ExportToXml(),
            "<ShadowTour><SingleSettings ShadowTourEnable=\"1\" ResumeTime=\"20\" MaxRecordTime=\"300\"/>"
            "<EachSettings Enable=\"1\" PeriodType=\"2\" RecordedTime=\"45\"/>"
            "<EachSettings Enable=\"0\" PeriodType=\"0\" RecordedTime=\"0\"/>"
            "<EachSettings Enable=\"1\" PeriodType=\"1\" RecordedTime=\"9\"/></ShadowTour>");

  SShadowTourInfo read;
  // A leftover entry under a key the text doesn't use. The size of 3 below shows that the map is
  // cleared before it is filled.
  read.EachSettings[7] = {true, 1, 1};
  read.ReadXml(element, false);
  EXPECT_TRUE(read.Flag) << "the flag is not exchanged";
  EXPECT_TRUE(read.SingleSettings.ShadowTourEnable);
  EXPECT_EQ(read.SingleSettings.MaxRecordTime, 300);
  ASSERT_EQ(read.EachSettings.size(), 3u);
  EXPECT_EQ(read.EachSettings[1].RecordedTime, 45);
  EXPECT_EQ(read.EachSettings[3].PeriodType, 1);
  // The reader removes children as it goes, so an element can be read only once. Take any text or
  // copy needed from it beforehand.
  EXPECT_EQ(element.GetChildCount(), 0) << "reading empties the element";
}

TEST(TourXml, ShadowTourWithForeignChildrenEnds) {
  // The reader must also remove children it doesn't know, or a loop that runs until the element is
  // empty would never end. Names match regardless of case here, so eachsettings counts as an
  // entry, unlike the software tour's Position.
  struct SCase {
    const char* Xml;
    size_t Entries;
  } cases[] = {
      {"<ShadowTour><Comment/></ShadowTour>", 0},
      {"<ShadowTour><Comment/><eachsettings RecordedTime=\"5\"/><Other/></ShadowTour>", 1},
      {"<ShadowTour><SingleSettings/><EachSettings/><EachSettings/><x/><y/></ShadowTour>", 2},
  };
  for (const SCase& c : cases) {
    CStructuredElement element = Parse(c.Xml);
    SShadowTourInfo info;
    info.ReadXml(element, false);
    EXPECT_EQ(info.EachSettings.size(), c.Entries) << c.Xml;
    EXPECT_EQ(element.GetChildCount(), 0) << c.Xml;
  }
}

TEST(TourXml, ShadowTourSettingsKeepWhatIsAbsent) {
  CStructuredElement parent = Parse("<P><singlesettings ResumeTime=\"8\"/><EachSettings Enable=\"1\"/></P>");
  // Non-default values make it visible which fields the reader leaves alone: ResumeTime changes
  // from 1 to 8, the other two stay.
  SShadowTourSingleSettings single{true, 1, 99};
  single.ReadXml(parent, false);
  EXPECT_TRUE(single.ShadowTourEnable);
  EXPECT_EQ(single.ResumeTime, 8);
  EXPECT_EQ(single.MaxRecordTime, 99);
  SShadowTourEachSettings each{false, 3, 77};
  each.ReadXml(parent, false);
  EXPECT_TRUE(each.Enable);
  EXPECT_EQ(each.PeriodType, 0) << "an absent period type reads 0";
  EXPECT_EQ(each.RecordedTime, 77);
  EXPECT_EQ(parent.GetChildCount(), 0);
  // The earlier read took the child out, so this one finds nothing and must leave the record as it
  // is.
  each.ReadXml(parent, false);
  EXPECT_TRUE(each.Enable) << "no child: nothing changes";
}

TEST(TourXml, CapabilityRecordAndPanTiltSpeed) {
  SShadowTourStatus status;
  // The top bit is set, so the signed field holds 2147549265 - 4294967296 = -2147418031, which is
  // the number written.
  status.Status = static_cast<int32_t>(0x80010051u);
  status.PresetNum = 64;
  status.ShadowTourNum = 4;
  status.PanTiltSpeed = {1, 24, 1};
  CStructuredElement written("genericinfo");
  // This record writes its attributes onto the element it is given instead of appending a child,
  // so WrittenElement doesn't fit and the element keeps its own name.
  status.ReadXml(written, true);
  EXPECT_EQ(written.ExportToXml(),
            "<genericinfo Status=\"-2147418031\" OdStatus=\"0\" PresetNum=\"64\" ShadowTourNum=\"4\">"
            "<PanTiltSpeed Min=\"1\" Max=\"24\" Step=\"1\"/></genericinfo>");

  CStructuredElement element = Parse(
      "<info PresetNum=\"8\"><PanTiltSpeed Min=\"2\" Max=\"3\" Step=\"4\"/><panTiltSpeed Max=\"99\"/>"
      "<PanTiltSpeed Max=\"20\"/></info>");
  // Starting from a filled record shows that missing attributes are reset: Status and
  // ShadowTourNum become 0 instead of keeping their old values.
  SShadowTourStatus read = status;
  read.ReadXml(element, false);
  EXPECT_EQ(read.Status, 0);
  EXPECT_EQ(read.PresetNum, 8);
  EXPECT_EQ(read.ShadowTourNum, 0);
  EXPECT_EQ(read.PanTiltSpeed.Min, 0) << "the last \"PanTiltSpeed\" wins, its absent attributes 0";
  EXPECT_EQ(read.PanTiltSpeed.Max, 20);

  // With no PanTiltSpeed child the range stays as it was. Only a child that is present resets
  // missing attributes to 0.
  SValueRange untouched{5, 6, 7};
  CStructuredElement none = Parse("<info/>");
  ReadPanTiltSpeedXml(untouched, none, false);
  EXPECT_EQ(untouched.Max, 6);
}

}  // namespace
