/*
 * Writes camera details to XML and reads them back, mostly by comparing whole texts. Furnish fills
 * a camera and the storage table, Exported turns a camera into text, and ParseCameraDetails
 * carries that text into another camera. Storage locations are not kept in the camera: the table
 * installs itself as the global store, and both writing and reading reach it there. Further tests
 * pin down which sections are written, how faulty input is treated, which defaults motion
 * detection records get, and when the I/O boxes of remote servers are asked for.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/device/DeviceInfo.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/managers/CameraDetailsXml.h"
#include "core/managers/tests/GenericTestSupport.h"
#include "core/runtime/StructuredElement.h"

namespace {

// Keeps the storage-location items of each device by its local or remote id.
class CStorageLocationTable : public IDeviceStorageLocations {
 public:
  // The global store is set for the lifetime of this object, so each test declares it ahead of its
  // cameras.
  CStorageLocationTable() { SetDeviceStorageLocations(this); }
  ~CStorageLocationTable() override { SetDeviceStorageLocations(nullptr); }

  void RemoveStorageLocationItem(const STypedExtendedId& device, const SObvCoreDeviceId& item) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    // Only an empty item clears the device's row; a request for a single item changes nothing.
    if (item.IsEmpty()) m_Items.erase(IdOf(device));
  }
  std::vector<SStorageLocationItem> GetStorageLocationItemList(const STypedExtendedId& device) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    // A device without items gets an empty row here, which callers cannot tell from having none.
    return m_Items[IdOf(device)];
  }
  void AddStorageLocationItem(const STypedExtendedId& device, const SObvCoreDeviceId& location,
                              int32_t trigger) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Items[IdOf(device)].push_back(SStorageLocationItem{location, trigger});
  }
  std::vector<int32_t> Triggers(const STypedExtendedId& device) {
    std::vector<int32_t> triggers;
    // Goes through the locking getter and takes no lock itself, because std::mutex must not be
    // locked twice by one thread.
    for (const SStorageLocationItem& item : GetStorageLocationItemList(device)) triggers.push_back(item.Trigger);
    return triggers;
  }

 private:
  // The local id wins and the remote id is used only when it is 0. The server is not part of the
  // key, so local 5 and remote 5 would share a row; the tests use distinct local ids.
  static int32_t IdOf(const STypedExtendedId& device) { return device.LocalId != 0 ? device.LocalId : device.RemoteId; }
  std::mutex m_Mutex;
  std::map<int32_t, std::vector<SStorageLocationItem>> m_Items;
};

// Furnish reads this as it stands, and the upper-case test searches it for the exact Schedule
// tags, so those have to stay without attributes.
constexpr const char* kSchedule =
    "<d><Schedule><ScheduleItem Enable=\"1\" Name=\"Nights\" RecordingType=\"Schedule\" Type=\"Recurrent\" "
    "Weekdays=\"05\" StartTime=\"22:05:09\" Duration=\"08:00:00\" GroupId=\"-3\" EventType=\"7\" "
    "Resolution=\"704x480\" Framerate=\"15\" Quality=\"High\"><PreRecording Enable=\"1\" Duration=\"8\"/>"
    "<PostRecording Type=\"0\" Duration=\"12\"/></ScheduleItem></Schedule></d>";

std::vector<CStdStr> Include(std::initializer_list<const char*> texts) { return {texts.begin(), texts.end()}; }

// The root is always there, so a camera with nothing to write gives "<details/>".
std::string Exported(CDevice& camera, const std::vector<CStdStr>& include) {
  CStructuredElement details("details");
  ExportCameraDetails(&details, &camera, include);
  return details.ExportToXml();
}

// A self-describing camera with something in every section.
void Furnish(CGenericTestCamera& camera, CStorageLocationTable& locations) {
  SPrivacyMask mask;
  mask.Type = 3;
  mask.Data = 0xABCDEF;
  mask.Corners = {{100, -200}, {300, 400}, {-500, 600}};
  // The second mask is left at its defaults, to show that an empty one keeps its place in the
  // list.
  camera.SetMaskList({mask, SPrivacyMask()});

  STour tour;
  tour.Name = "Yard";
  tour.Positions.resize(2);
  tour.Positions[0].PanAngle = 1200;
  tour.Positions[1].StayDuration = 4000;
  camera.SetTourList({tour});

  SCameraTourInfo cameraTour;
  cameraTour.Select = 2;
  cameraTour.Enable = true;
  cameraTour.Positions.resize(1);
  cameraTour.Positions[0].Sequence = {1, 3};
  camera.StoreCameraTourInfo(cameraTour);
  SShadowTourInfo shadow;
  shadow.EachSettings[1].Enable = true;
  shadow.EachSettings[1].RecordedTime = 30;
  camera.SetShadowTourInfo(shadow);

  CStructuredElement schedule;
  // A fatal assertion leaves only this function, not the calling test, which then goes on with a
  // camera that is partly filled.
  ASSERT_TRUE(schedule.ImportFromXml(kSchedule));
  CCameraSchedule items;
  // False means reading: the items are taken from the Schedule element inside the given root.
  items.SerializeXml(schedule, false);
  ASSERT_EQ(items.Items.size(), 1u);
  camera.SetSchedule(items);

  SMotionDetectionInfo motion;
  motion.ID = 4;
  motion.Name = "Door";
  // One triangle and one area without points; the empty area has to survive writing and reading
  // too.
  motion.AreaList = {{{0, 0}, {5000, 0}, {5000, 5000}}, {}};
  motion.SparseFrame = true;
  motion.Parameters.Threshold = 44;
  camera.ApplyMotionDetectionInfo({motion});

  // Stored under the camera's id at this moment, so the id has to be set before Furnish is called.
  locations.AddStorageLocationItem(camera.GetTypedExtendedId(), SObvCoreDeviceId(21, 0, ""), 1);
  locations.AddStorageLocationItem(camera.GetTypedExtendedId(), SObvCoreDeviceId(22, 0, ""), 6);

  SDeviceInfo info;
  info.Model = "GC-1";
  info.FirmwareVersion = "2.10";
  info.ConfigInfo = "cfg";
  camera.SetDeviceInfo(info);
  SShadowTourStatus capabilities;
  capabilities.Status = 0x91;
  capabilities.PresetNum = 8;
  camera.SetCapabilities(capabilities);
}

}  // namespace

TEST(CameraDetailsXml, DetailsReadIntoASecondCameraGiveTheSameState) {
  CStorageLocationTable locations;
  CGenericTestCamera first;
  first.SetDeviceId(SObvCoreDeviceId(5, 0, ""));
  Furnish(first, locations);
  const std::vector<CStdStr> include = Include({"all", "genericinfo"});
  const std::string exported = Exported(first, include);
  // The tag of genericinfo is searched with a space after it because it carries attributes, unlike
  // the other sections.
  for (const char* section : {"<masks>", "<tours>", "<cameratours>", "<schedule>", "<motiondetection>",
                              "<storagelocation>", "<genericinfo "}) {
    EXPECT_NE(exported.find(section), std::string::npos) << section;
  }

  CGenericTestCamera second;
  // A different id gives the second camera its own row in the table. With id 5 it would show the
  // first camera's locations even if reading had stored none.
  second.SetDeviceId(SObvCoreDeviceId(6, 0, ""));
  CStructuredElement details;
  ASSERT_TRUE(details.ImportFromXml(exported.c_str()));
  ParseCameraDetails(&details, &second);

  // The one difference: the speed read back becomes the speed limit, not the tour status.
  EXPECT_EQ(Exported(second, include), exported);
  // Equal texts would also come about if the writer left something out for both cameras, so the
  // counts are checked on the second camera itself.
  std::vector<SPrivacyMask> masks;
  second.GetMaskList(masks);
  ASSERT_EQ(masks.size(), 2u);
  EXPECT_EQ(masks[0].Corners.size(), 3u);
  EXPECT_EQ(second.GetMotionDetectionInfo().at(0).AreaList.size(), 2u);
  EXPECT_EQ(locations.Triggers(second.GetTypedExtendedId()), (std::vector<int32_t>{1, 6}));
  SShadowTourStatus capabilities;
  second.GetCapabilities(capabilities);
  EXPECT_EQ(capabilities.PresetNum, 8);
}

TEST(CameraDetailsXml, SectionsAreWrittenOnlyWhenAsked) {
  CStorageLocationTable locations;
  CGenericTestCamera generic;
  // This camera was never filled, yet "all" includes the genericinfo element with empty or zero
  // values; the model is left out.
  const std::string all = Exported(generic, Include({"all"}));
  EXPECT_NE(all.find("<genericinfo GenericVersion=\"\" LimitationRevision=\"0\" ParameterRevision=\"0\"/>"),
            std::string::npos)
      << all;
  EXPECT_EQ(all.find("Model="), std::string::npos);

  CGenericTestCamera fixed(15);
  // A camera that does not describe itself has no generic information, and asking for it by name
  // does not change that.
  EXPECT_EQ(Exported(fixed, Include({"genericinfo"})), "<details/>");
  // A section that was asked for but has no content is written as an empty element, which on
  // reading clears the storage locations.
  EXPECT_EQ(Exported(fixed, Include({"masks", "storagelocation"})), "<details><masks/><storagelocation/></details>");

  CManagedTestDevice box(50, 10, false, nullptr);
  // For a device that is no camera, even "all" writes nothing.
  EXPECT_EQ(Exported(box, Include({"all"})), "<details/>");
}

TEST(CameraDetailsXml, ReadingTakesSectionsInAnyCaseAndLocationsWhole) {
  CStorageLocationTable locations;
  CGenericTestCamera camera;
  camera.SetDeviceId(SObvCoreDeviceId(5, 0, ""));
  locations.AddStorageLocationItem(camera.GetTypedExtendedId(), SObvCoreDeviceId(21, 0, ""), 1);
  const STypedExtendedId id = camera.GetTypedExtendedId();

  struct SCase {
    const char* Details;
    std::vector<int32_t> Triggers;
  };
  // The cases run in order on one camera and build on each other. The first three contain an ID of
  // 0, a missing Trigger and a wrong element name, and each leaves the starting {1}, even when a
  // good location came first. The fourth replaces it with {2, 4}, and the empty section removes
  // everything.
  const SCase cases[] = {
      {"<d><StorageLocation><location ID=\"30\" Trigger=\"2\"/><location ID=\"0\" Trigger=\"3\"/></StorageLocation></d>",
       {1}},
      {"<d><storagelocation><location ID=\"30\"/></storagelocation></d>", {1}},
      {"<d><storagelocation><place ID=\"30\" Trigger=\"2\"/></storagelocation></d>", {1}},
      {"<d><storagelocation><location ID=\"30\" Trigger=\"2\"/><location ID=\"31\" Trigger=\"4\"/></storagelocation></d>",
       {2, 4}},
      {"<d><storagelocation/></d>", {}},
  };
  for (const SCase& test : cases) {
    CStructuredElement details;
    ASSERT_TRUE(details.ImportFromXml(test.Details));
    ParseCameraDetails(&details, &camera);
    EXPECT_EQ(locations.Triggers(id), test.Triggers) << test.Details;
  }

  std::string upper = kSchedule;
  // The lengths 10 and 11 cover the whole opening and closing tag, brackets included.
  upper.replace(upper.find("<Schedule>"), 10, "<SCHEDULE>");
  upper.replace(upper.find("</Schedule>"), 11, "</SCHEDULE>");
  CStructuredElement details;
  ASSERT_TRUE(details.ImportFromXml(upper.c_str()));
  ParseCameraDetails(&details, &camera);
  EXPECT_EQ(camera.GetSchedule().Items.size(), 1u);
}

TEST(CameraDetailsXml, MotionDetectionRecordsReadTheirOwnDefaults) {
  SMotionDetectionInfo record;
  CStructuredElement parent("motiondetection");
  // True means writing: a new child is added to the given parent. For reading below, the record's
  // own element is passed instead.
  ExchangeMotionDetectionXml(record, &parent, true);
  EXPECT_EQ(std::string(parent.ExportToXml()),
            "<motiondetection><MotionDetectionInfo Name=\"\" ID=\"0\" PresetName=\"\" MinimumObjectsForAlarm=\"1\" "
            "DisplayColor=\"FF00\" AreaMode=\"2\" SparseFrame=\"0\" Threshold=\"30\" PreviousFrames=\"10\" "
            "CandidateFrames=\"10\" BlockSizeWidth=\"4\" BlockSizeHeight=\"4\" MinimumObjectSizeWidth=\"0\" "
            "MinimumObjectSizeHeight=\"0\" MaximumObjectSizeWidth=\"10000\" MaximumObjectSizeHeight=\"10000\">"
            "<AreaList/></MotionDetectionInfo></motiondetection>");

  CStructuredElement element;
  ASSERT_TRUE(element.ImportFromXml(
      "<MotionDetectionInfo ID=\"9\" Threshold=\"12\"><AreaList><Area><Point X=\"1\" Y=\"2\"/><Point X=\"3\"/>"
      "<Dot X=\"5\" Y=\"6\"/></Area><Area/></AreaList></MotionDetectionInfo>"));
  SMotionDetectionInfo read;
  // Values set beforehand, to show that reading does not keep them: the missing AreaMode becomes 2
  // and the old area is replaced.
  read.AreaMode = 5;
  read.AreaList = {{{7, 7}}};
  ExchangeMotionDetectionXml(read, &element, false);
  EXPECT_EQ(read.ID, 9);
  // A missing colour reads as 0, although a new record starts with FF00 as written above.
  EXPECT_EQ(read.DisplayColor, 0);
  EXPECT_EQ(read.AreaMode, 2);
  EXPECT_EQ(read.Parameters.Threshold, 12);
  EXPECT_EQ(read.Parameters.PreviousFrames, 10);
  ASSERT_EQ(read.AreaList.size(), 2u);
  // Only the point (1, 2) is left: the second has no Y and Dot is not a point. The empty area
  // after it still counts.
  EXPECT_EQ(read.AreaList[0].size(), 1u);
  EXPECT_TRUE(read.AreaList[1].empty());
}

TEST(CameraDetailsXml, IncludedSectionsAskForTheIoBoxesOfEachServerOnce) {
  CNotifyingMessenger messenger;
  CTestManager boxes(10);
  SDeviceDescription plain;
  plain.Key = SObvCoreDeviceId(0, 40, "rec1");
  plain.Type = 15;
  SDeviceDescription platform = plain;
  platform.Key.RemoteId = 41;
  platform.Type = 58;
  messenger.ServerDevices["rec1"] = {plain, platform};
  // No camera below belongs to rec2, so its list must not be asked for.
  messenger.ServerDevices["rec2"] = {plain};

  // Two cameras of rec1, a local one that needs no request, and one of rec3, for which the
  // messenger has no devices.
  const std::vector<SObvCoreDeviceId> cameras = {SObvCoreDeviceId(0, 1, "rec1"), SObvCoreDeviceId(3, 0, ""),
                                                 SObvCoreDeviceId(0, 2, "rec1"), SObvCoreDeviceId(0, 5, "rec3")};
  // Without "details" among the sections, no boxes are updated.
  ExportCameraIncludeSections(cameras, Include({"masks"}));
  EXPECT_TRUE(boxes.Calls.empty());
  ExportCameraIncludeSections(cameras, Include({"details"}));
  EXPECT_EQ(messenger.ListRequests.size(), 2u);  // rec1 once, rec3 without a list
  // Only rec1 returned a list, so there is a single update, with two keys.
  ASSERT_EQ(boxes.Calls.size(), 1u);
  EXPECT_EQ(boxes.Calls[0].Operation, "update");
  EXPECT_EQ(boxes.Calls[0].Keys.size(), 2u);
}
