/*
 * Checks the XML form of camera schedules in both directions: the exact text written, what an
 * outside XML tool reads from it, and what is left of an item when its text is incomplete. One
 * method, SerializeXml, does both jobs, with its flag choosing writing or reading; the helpers
 * wrap it for a single item. Reading goes through the fields in a fixed order and stops at certain
 * errors, so fields before the error are taken over and those after it keep their defaults. Many
 * of the expected values follow from that order.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/camera/CameraSchedule.h"
#include "core/camera/tests/CameraTestSupport.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/tests/ScopedTimeZone.h"

namespace {

using CItem = CCameraSchedule::CScheduleItem;

// 2024-01-15 08:30:05 UTC.
constexpr CDateTime kStart(133497810050000000ULL);

// The hours may exceed 24, as in the durations of 100 and 1000 hours used below.
CTimeInterval Clock(int32_t hours, int32_t minutes, int32_t seconds) {
  return CTimeInterval(0, 0, hours, minutes, seconds, 0);
}

// SerializeXml adds the item as a child of the given element, so an item that isn't written leaves
// the bare "<Schedule/>".
std::string Written(CItem& item) {
  CStructuredElement parent("Schedule");
  item.SerializeXml(parent, true);
  return parent.ExportToXml();
}

// One item read from the text of its element.
CItem Read(const std::string& xml, const char* serverName = nullptr) {
  // When writing, the element passed to SerializeXml is the parent, but when reading it is the
  // item's own element.
  CStructuredElement element;
  // This is EXPECT and not ASSERT because a fatal assertion returns without a value, which a
  // function returning an item can't do.
  EXPECT_TRUE(element.ImportFromXml(xml.c_str())) << xml;
  CItem item;
  item.SerializeXml(element, false, serverName);
  return item;
}

TEST(CameraScheduleXml, ItemsAreWrittenInTheStoredForm) {
  CItem item;
  EXPECT_EQ(Written(item), "<Schedule/>") << "no recording type and no special job";
  item.Type = 3;
  // A recording type alone doesn't get the item written: the type must also be one of the two
  // known ones.
  item.ScheduleRecording = true;
  EXPECT_EQ(Written(item), "<Schedule/>") << "neither recurrent nor one-off";

  item.Type = CItem::eTypeRecurrent;
  item.Name = "Night & day";
  item.StartTime = Clock(22, 5, 9);
  item.Duration = Clock(24, 0, 0);
  // The weekdays are written as two hex digits. The bit 0x100 lies outside them, so 0x105 comes
  // out as "05".
  item.Weekdays = 0x105;
  item.GroupId = -3;
  item.EventType = 7;
  item.Resolution = "704x480";
  item.Framerate = "15";
  item.Quality = "High";
  item.PreRecordingEnable = true;
  item.PreRecordingDuration = 8;
  item.PostRecordingType = false;
  item.PostRecordingDuration = 12;
  item.Inputs = {{SObvCoreDeviceId(12, 0, nullptr), 3}};
  // The whole text is compared, so the order of attributes and child elements is fixed here as
  // well. The ampersand in the name must be escaped.
  EXPECT_EQ(Written(item),
            "<Schedule><ScheduleItem Enable=\"1\" Name=\"Night &amp; day\" RecordingType=\"Schedule\" "
            "Type=\"Recurrent\" Weekdays=\"05\" StartTime=\"22:05:09\" Duration=\"24:00:00\" GroupId=\"-3\" "
            "EventType=\"7\" Resolution=\"704x480\" Framerate=\"15\" Quality=\"High\">"
            "<PreRecording Enable=\"1\" Duration=\"8\"/><PostRecording Type=\"0\" Duration=\"12\"/>"
            "<Inputs><Input IoBoxID=\"12\" PinNumber=\"3\"/></Inputs></ScheduleItem></Schedule>");

  CItem oneOff;
  oneOff.Type = CItem::eTypeDateTime;
  oneOff.StartDateTime = kStart;
  // The hours of a duration are not carried over into days: 100 and a half hours are written as
  // "100:30:00".
  oneOff.Duration = Clock(100, 30, 0);
  oneOff.Enable = false;
  // A special job is reason enough to write the item even without a recording type, which then
  // stays empty. With no inputs, the Inputs element is left out altogether.
  oneOff.Special = std::make_unique<CCameraSchedule::CMotionDetectionScheduleItem>();
  EXPECT_EQ(Written(oneOff),
            "<Schedule><ScheduleItem Enable=\"0\" Name=\"\" RecordingType=\"\" Type=\"DateTime\" "
            "StartDateTime=\"15-01-2024 08:30:05\" Duration=\"100:30:00\" GroupId=\"0\" EventType=\"1\" "
            "Resolution=\"\" Framerate=\"\" Quality=\"\"><PreRecording Enable=\"0\" Duration=\"5\"/>"
            "<PostRecording Type=\"1\" Duration=\"10\"/><Special Type=\"MotionDetection\" InfoName=\"\"/>"
            "</ScheduleItem></Schedule>");
}

TEST(CameraScheduleXml, RoundTripsThroughXmllintAndBack) {
  // In Berlin kStart is 09:30:05, yet the file is expected to hold 08:30:05. This shows that start
  // dates are stored in UTC, whatever the local zone.
  CScopedTimeZone zone("Europe/Berlin");
  CCameraSchedule schedule;
  // Between them the three items use the alarm, event and schedule recording types, both kinds of
  // timing and all three kinds of special job, so the comparison at the end covers each.
  CItem weekly;
  weekly.Name = "Weekly";
  weekly.AlarmRecording = true;
  weekly.StartTime = Clock(6, 15, 0);
  weekly.Duration = Clock(2, 0, 30);
  weekly.Weekdays = 0x41;
  weekly.PreRecordingEnable = true;
  weekly.Inputs = {{SObvCoreDeviceId(12, 0, nullptr), 3}, {SObvCoreDeviceId(0, 44, "192.0.2.7"), 1}};
  auto retail = std::make_unique<CCameraSchedule::CRetailScheduleItem>();
  retail->IpAddress = "10.1.2.3";
  retail->IpPort = 8080;
  // The angle brackets check that attribute values are escaped on writing and restored on reading.
  retail->PresetName = "Till <2>";
  retail->Processing = 2;
  weekly.Special = std::move(retail);
  CItem once;
  once.Name = "Once";
  once.EventRecording = true;
  once.Type = CItem::eTypeDateTime;
  once.StartDateTime = kStart;
  auto cleanup = std::make_unique<CCameraSchedule::CCleanupJobScheduleItem>();
  cleanup->Target = true;
  cleanup->AlarmOlderThanDays = 90;
  cleanup->CleanupType = 3;
  once.Special = std::move(cleanup);
  CItem detection;
  detection.Name = "Detect";
  detection.ScheduleRecording = true;
  auto info = std::make_unique<CCameraSchedule::CMotionDetectionScheduleItem>();
  info->InfoName = "Gate";
  detection.Special = std::move(info);
  schedule.Items = {weekly, once, detection};

  CStructuredElement device("Device");
  schedule.SerializeXml(device, true);
  const std::string text = device.ExportToXml(0);

  // An outside reader sees the documented values.
  const CTempFolder folder;
  const std::string path = folder.Write("schedule.xml", text);
  std::string output;
  // This needs the xmllint program on the machine. Checking the file for well-formedness first
  // gives a clearer failure than a query that finds nothing.
  ASSERT_EQ(RunCommand(folder, "xmllint --noout " + path, &output), 0) << output;
  const std::pair<const char*, const char*> seen[] = {
      {"string(/Device/Schedule/ScheduleItem[1]/@Weekdays)", "41"},
      {"string(/Device/Schedule/ScheduleItem[1]/@Duration)", "02:00:30"},
      {"string(/Device/Schedule/ScheduleItem[1]/Inputs/Input[2]/@IoBoxID)", "192.0.2.7:44"},
      {"string(/Device/Schedule/ScheduleItem[1]/Special/@PresetName)", "Till <2>"},
      {"string(/Device/Schedule/ScheduleItem[2]/@StartDateTime)", "15-01-2024 08:30:05"},
      {"string(/Device/Schedule/ScheduleItem[2]/Special/@AlarmOlderThanDays)", "90"},
      {"count(/Device/Schedule/ScheduleItem)", "3"},
  };
  for (const auto& [query, value] : seen) {
    ASSERT_EQ(RunCommand(folder, "xmllint --xpath '" + std::string(query) + "' " + path, &output), 0) << query;
    // The tool may end its output with a line break, which isn't part of the value.
    if (!output.empty() && output.back() == '\n') output.pop_back();
    EXPECT_EQ(output, value) << query;
  }

  CStructuredElement imported;
  ASSERT_TRUE(imported.ImportFromXml(text.c_str()));
  CCameraSchedule read;
  read.SerializeXml(imported, false);
  // The item comparison ignores group ids and carried values, so a loss of those would not be
  // noticed here.
  EXPECT_TRUE(read == schedule);
  // The remote box stays remote; it is not taken for box 44 of this PC.
  const SObvCoreDeviceId& box = read.Items[0].Inputs[1].IoBoxId;
  EXPECT_EQ(box.LocalId, 0);
  EXPECT_EQ(box.RemoteId, 44);
  EXPECT_EQ(box.ServerName, "192.0.2.7");
}

TEST(CameraScheduleXml, AnExchangeWithAServerNamesItsBoxesByTheirIdThere) {
  CItem item;
  item.EventRecording = true;
  item.Inputs = {{SObvCoreDeviceId(0, 44, "192.0.2.7"), 1}};
  CStructuredElement parent("Schedule");
  item.SerializeXml(parent, true, "192.0.2.7");
  EXPECT_EQ(parent.GetChild(0)->FindChild("Inputs")->GetChild(0)->GetAttribute("IoBoxID"), "44");
}

TEST(CameraScheduleXml, ReadingKeepsWhatItReadBeforeAnUnreadableTime) {
  // A type other than the two ends the reading: the defaults stay.
  CItem weekly = Read(
      "<ScheduleItem Enable=\"1\" Name=\"Odd\" RecordingType=\"Alarm\" Type=\"Weekly\" StartTime=\"03:00:00\" "
      "Duration=\"01:00:00\" EventType=\"4\"><PreRecording Enable=\"1\" Duration=\"9\"/></ScheduleItem>");
  // Enable, name and recording type are read before the type, so they are taken over although the
  // type "Weekly" is unknown. Everything after it keeps the default, including the event type,
  // which stays 1 and doesn't become 4.
  EXPECT_TRUE(weekly.Enable);
  EXPECT_EQ(weekly.Name, "Odd");
  EXPECT_TRUE(weekly.AlarmRecording);
  EXPECT_EQ(weekly.Type, CItem::eTypeRecurrent);
  EXPECT_EQ(weekly.Weekdays, 0x7F);
  EXPECT_EQ(weekly.StartTime, CTimeInterval());
  EXPECT_EQ(weekly.Duration, Clock(24, 0, 0));
  EXPECT_EQ(weekly.EventType, 1);
  EXPECT_FALSE(weekly.PreRecordingEnable);

  // Two numbers of a start time end it after the type.
  CItem shortStart = Read(
      "<ScheduleItem Type=\"Recurrent\" Weekdays=\"1f\" StartTime=\"08:30\" Duration=\"01:00:00\">"
      "<Inputs><Input IoBoxID=\"5\" PinNumber=\"1\"/></Inputs></ScheduleItem>");
  EXPECT_FALSE(shortStart.Enable) << "a missing Enable reads as off";
  // The weekdays come before the start time and are read as hex, so "1f" arrives. The duration and
  // the inputs come after it and are not reached, although both are well formed.
  EXPECT_EQ(shortStart.Weekdays, 0x1F);
  EXPECT_EQ(shortStart.Duration, Clock(24, 0, 0));
  EXPECT_TRUE(shortStart.Inputs.empty());

  CItem shortDuration =
      Read("<ScheduleItem Type=\"Recurrent\" StartTime=\"08:30:00\" Duration=\"1:30\" EventType=\"3\"/>");
  // Here the start time is complete and is kept; the duration with just two numbers ends the
  // reading, so the event type 3 isn't reached.
  EXPECT_EQ(shortDuration.StartTime, Clock(8, 30, 0));
  EXPECT_EQ(shortDuration.Duration, Clock(24, 0, 0));
  EXPECT_EQ(shortDuration.EventType, 1);

  // Widths as the stored form has them: a start "%2d:%2d:%2d", a duration "%4d:%2d:%2d".
  CItem widths =
      Read("<ScheduleItem Type=\"Recurrent\" Weekdays=\"zz\" StartTime=\"123:00:00\" Duration=\"1000:05:07\"/>");
  // "zz" is no hex number, so the weekdays keep their default of the whole week.
  EXPECT_EQ(widths.Weekdays, 0x7F);
  EXPECT_EQ(widths.Duration, Clock(24, 0, 0)) << "\"123\" is 12 and then not a colon";
  CItem longDuration = Read("<ScheduleItem Type=\"Recurrent\" StartTime=\"1:2:3\" Duration=\"1000:05:07\"/>");
  EXPECT_EQ(longDuration.StartTime, Clock(1, 2, 3));
  EXPECT_EQ(longDuration.Duration, Clock(1000, 5, 7));
  // A missing event type gives two results: 0 when the reading gets as far as this field, and the
  // default 1 when an unreadable time ended it earlier, as above.
  EXPECT_EQ(longDuration.EventType, 0) << "read after the times, missing: 0";

  // A start that does not parse keeps the default start.
  CItem badStart = Read("<ScheduleItem Type=\"DateTime\" StartDateTime=\"yesterday\" Duration=\"02:00:00\"/>");
  // Unlike a bad time of day in a recurrent item, a bad start date doesn't end the reading: the
  // two-hour duration after it is still taken over.
  EXPECT_EQ(badStart.Type, CItem::eTypeDateTime);
  EXPECT_EQ(badStart.StartDateTime, CItem().StartDateTime);
  EXPECT_EQ(badStart.Duration, Clock(2, 0, 0));
}

// BoxText is the IoBoxID attribute as stored; ServerArgument is the server name passed to the
// reading, or null when there is none.
struct SInputCase {
  const char* Name;
  const char* BoxText;
  const char* ServerArgument;
  SObvCoreDeviceId Expected;
};

TEST(CameraScheduleXml, InputsNameTheirBoxLocallyOrOnAServer) {
  const SInputCase cases[] = {
      {"a bare id", "12", nullptr, SObvCoreDeviceId(12, 0, nullptr)},
      {"a remote server", "192.0.2.7:12", nullptr, SObvCoreDeviceId(0, 12, "192.0.2.7")},
      {"this PC by address", "127.0.0.1:12", nullptr, SObvCoreDeviceId(12, 0, nullptr)},
      {"this PC by name", "localhost:12", nullptr, SObvCoreDeviceId(12, 0, nullptr)},
      {"the server of the exchange", "12", "192.0.2.9", SObvCoreDeviceId(0, 12, "192.0.2.9")},
      {"the exchange's server wins", "192.0.2.7:12", "192.0.2.9", SObvCoreDeviceId(0, 12, "192.0.2.9")},
  };
  for (const SInputCase& c : cases) {
    const CItem item = Read(std::string("<ScheduleItem Type=\"Recurrent\" StartTime=\"00:00:00\" Duration=\"24:00:00\">"
                                        "<Inputs><Input IoBoxID=\"") +
                                c.BoxText + "\" PinNumber=\"6\"/></Inputs></ScheduleItem>",
                            c.ServerArgument);
    ASSERT_EQ(item.Inputs.size(), 1U) << c.Name;
    const SObvCoreDeviceId& box = item.Inputs[0].IoBoxId;
    EXPECT_EQ(box.LocalId, c.Expected.LocalId) << c.Name;
    EXPECT_EQ(box.RemoteId, c.Expected.RemoteId) << c.Name;
    EXPECT_EQ(box.ServerName, c.Expected.ServerName) << c.Name;
    EXPECT_EQ(item.Inputs[0].PinNumber, 6) << c.Name;
  }

  // Entries without both attributes, or named otherwise, are passed over.
  const CItem skipped = Read(
      "<ScheduleItem Type=\"Recurrent\" StartTime=\"00:00:00\" Duration=\"24:00:00\"><Inputs>"
      "<Input IoBoxID=\"1\"/><Input PinNumber=\"2\"/><input IoBoxID=\"3\" PinNumber=\"3\"/>"
      "<Input IoBoxID=\"4\" PinNumber=\"4\"/></Inputs></ScheduleItem>");
  // The entry that counts stands last, so this also shows that a faulty entry is skipped and
  // doesn't end the list. The lower-case "input" is passed over although it has both attributes.
  ASSERT_EQ(skipped.Inputs.size(), 1U);
  EXPECT_EQ(skipped.Inputs[0].IoBoxId.LocalId, 4);
}

// The type and both times must be valid here, because the reading would otherwise stop before it
// reaches the special job.
std::string WithSpecial(const std::string& special) {
  return "<ScheduleItem RecordingType=\"\" Type=\"Recurrent\" StartTime=\"00:00:00\" Duration=\"24:00:00\">" + special +
         "</ScheduleItem>";
}

TEST(CameraScheduleXml, SpecialJobsReadWhatTheyFind) {
  using CCleanup = CCameraSchedule::CCleanupJobScheduleItem;
  using CRetail = CCameraSchedule::CRetailScheduleItem;

  const CItem noTarget = Read(WithSpecial("<Special Type=\"CleanupJob\" ManualOlderThanDays=\"5\"/>"));
  ASSERT_NE(noTarget.Special, nullptr);
  // Casting to a reference throws if the job is of another kind, so the test also fails when the
  // wrong class was created.
  const auto& defaults = dynamic_cast<const CCleanup&>(*noTarget.Special);
  EXPECT_TRUE(defaults.Equals(CCleanup())) << "the first missing field ends the reading";

  const CItem partly = Read(
      WithSpecial("<Special Type=\"CleanupJob\" Target=\"1\" ManualOlderThanDays=\"5\" ScheduleOlderThanDays=\"x\" "
                  "AlarmOlderThanDays=\"6\"/>"));
  // The fields are read in the order target, manual, schedule, alarm. The "x" stops the reading at
  // the third, so the 5 before it is kept, while the 6 after it is lost and the default of 30 days
  // stays.
  const auto& cleanup = dynamic_cast<const CCleanup&>(*partly.Special);
  EXPECT_TRUE(cleanup.Target);
  EXPECT_EQ(cleanup.ManualOlderThanDays, 5);
  EXPECT_EQ(cleanup.ScheduleOlderThanDays, 30);
  EXPECT_EQ(cleanup.AlarmOlderThanDays, 30);
  EXPECT_EQ(cleanup.CleanupType, 1);

  const CItem noPort =
      Read(WithSpecial("<Special Type=\"Retail\" IpAddress=\"10.0.0.1\" PresetName=\"X\" Processing=\"2\"/>"));
  // The address comes before the port and is kept. The missing port ends the reading, so the port
  // stays at 80 and the preset name and processing given in the text are not taken over.
  const auto& retail = dynamic_cast<const CRetail&>(*noPort.Special);
  EXPECT_EQ(retail.IpAddress, "10.0.0.1");
  EXPECT_EQ(retail.IpPort, 80);
  EXPECT_EQ(retail.PresetName, "Config");
  EXPECT_EQ(retail.Processing, 0);
  const CItem bare = Read(WithSpecial("<Special Type=\"Retail\"/>"));
  EXPECT_EQ(dynamic_cast<const CRetail&>(*bare.Special).IpAddress, "");

  // The name of the kind must match in letter case. An unknown or missing kind leaves the item
  // without a special job; the item itself is still read.
  EXPECT_EQ(Read(WithSpecial("<Special Type=\"retail\"/>")).Special, nullptr);
  EXPECT_EQ(Read(WithSpecial("<Special/>")).Special, nullptr);
}

TEST(CameraScheduleXml, SchedulesAreFoundInAnyLetterCase) {
  CCameraSchedule schedule;
  schedule.Items.resize(2);
  schedule.Items[0].Name = "kept";

  CStructuredElement without("Device");
  // An element without a schedule must not be mistaken for one with an empty schedule, which would
  // wipe the existing items.
  schedule.SerializeXml(without, false);
  ASSERT_EQ(schedule.Items.size(), 2U) << "no schedule element: the items stay";

  CStructuredElement details;
  ASSERT_TRUE(details.ImportFromXml(
      "<camera><schedule><ScheduleItem Name=\"a\" Type=\"Recurrent\" StartTime=\"00:00:00\" Duration=\"01:00:00\"/>"
      "<Anything Name=\"b\" Type=\"Bad\"/></schedule></camera>"));
  // Here the element is found as "schedule", though it is written as "Schedule". The items read
  // replace the old ones, so the item named "kept" is gone.
  schedule.SerializeXml(details, false);
  ASSERT_EQ(schedule.Items.size(), 2U);
  EXPECT_EQ(schedule.Items[0].Name, "a");
  EXPECT_EQ(schedule.Items[0].Duration, Clock(1, 0, 0));
  // The child's tag name isn't looked at. The type "Bad" ends the reading of this item, but its
  // name was read before that.
  EXPECT_EQ(schedule.Items[1].Name, "b") << "every child is an item, however far its reading came";

  CCameraSchedule empty;
  CStructuredElement parent("Device");
  // A schedule without items still writes its element.
  empty.SerializeXml(parent, true);
  EXPECT_EQ(parent.ExportToXml(), "<Device><Schedule/></Device>");
}

}  // namespace
