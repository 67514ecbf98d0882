// The recording and application databases on a real PostgreSQL server: what the operations
// store and find, the statements they run (counted in front of the connection), and the
// one-time conversion of stored times to UTC.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <optional>
#include <string>

#include "core/recordings/ArchiveProcessor.h"
#include "core/runtime/LogRouter.h"
#include "core/storage/ObvCoreObvDatabase.h"
#include "core/storage/SqlDialect.h"
#include "core/storage/tests/StorageLogCapture.h"
#include "core/storage/tests/TracingConnection.h"
#include "platform/database/tests/support/CommitSwallowingProxy.h"
#include "platform/database/tests/support/PostgresServer.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

CDateTime DatabaseAt(int32_t hour, int32_t minute, bool utc = true) {
  return CDateTime().SetFromFields(2026, 1, 5, hour, minute, 0, 0, 0, utc);
}

SRecordingItem MakeRecording(int32_t camera, int32_t trigger, int32_t hour, const char* guid = "") {
  SRecordingItem item;
  item.Device = STypedExtendedId(SObvCoreDeviceId(camera), 0);
  item.FileName = "Front 2026-01-05 080000 S";
  item.SubDirectory = "Cams Front 2026-01-05";
  item.Trigger = trigger;
  item.StartTime = DatabaseAt(hour, 0);
  item.StartTimeAvailable = item.StartTime;
  item.EndTime = DatabaseAt(hour, 30);
  item.NumberOfFiles = 1;
  item.StorageLocation = SObvCoreDeviceId(3);
  item.InputGUID = guid;
  return item;
}

std::vector<int32_t> Cameras(const std::vector<SRecordingItem>& items) {
  std::vector<int32_t> cameras;
  for (const SRecordingItem& item : items) cameras.push_back(item.Device.LocalId);
  return cameras;
}

std::vector<STypedExtendedId> Devices(int32_t first, int32_t last) {
  std::vector<STypedExtendedId> devices;
  for (int32_t camera = first; camera <= last; ++camera) devices.emplace_back(SObvCoreDeviceId(camera), 0);
  return devices;
}

// The storage-location manager's seam with one known location.
struct CKnownLocation : IDeviceStorageLocations {
  CKnownLocation() : m_Previous(GetDeviceStorageLocations()) { SetDeviceStorageLocations(this); }
  ~CKnownLocation() override { SetDeviceStorageLocations(m_Previous); }
  void RemoveStorageLocationItem(const STypedExtendedId&, const SObvCoreDeviceId&) override {}
  CStdStr GetStorageLocationFullPath(const SObvCoreDeviceId& location) override {
    return location.LocalId == 3 ? "/srv/recordings/" : "";
  }

 private:
  IDeviceStorageLocations* m_Previous;
};

class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = getenv("TZ")) m_Old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (m_Old) {
      setenv("TZ", m_Old->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> m_Old;
};

class RecordingDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ConnectionString = CPostgresServer::Get().CreateDatabase();
    ASSERT_FALSE(m_ConnectionString.empty()) << CPostgresServer::Get().Failure();
    std::string error;
    std::unique_ptr<IDatabaseConnection> connection = OpenPostgresConnection(m_ConnectionString.c_str(), &error);
    ASSERT_NE(connection, nullptr) << error;
    m_Database.SetConnection(std::make_unique<CTracingConnection>(std::move(connection), m_Trace));
  }
  void TearDown() override {
    SqlDialect = 0;
    TimesAreUtc = false;
  }

  // Saves the items as new recordings, in order.
  void Save(std::vector<SRecordingItem>& items) {
    for (SRecordingItem& item : items) ASSERT_TRUE(m_Database.SaveRecording(item, false));
  }

  std::shared_ptr<STracedStatements> m_Trace = std::make_shared<STracedStatements>();
  std::string m_ConnectionString;
  CObvCoreObvDatabase m_Database;
};

TEST_F(RecordingDatabaseTest, SavesNewRecordingsAndUpdatesThem) {
  ASSERT_TRUE(m_Database.Open());
  CKnownLocation locations;
  CStorageLogCapture log({m_Database.GetLogKey()});

  SRecordingItem known = MakeRecording(7, 2, 8, "in-1");
  known.MetaData = true;
  known.AssociatedDeviceID = SObvCoreDeviceId(9);
  known.TriggerIoBoxID = 50;
  SRecordingItem unknown = MakeRecording(8, 4, 9);
  unknown.StorageLocation = SObvCoreDeviceId(4);
  ASSERT_TRUE(m_Database.SaveRecording(known, false));
  ASSERT_TRUE(m_Database.SaveRecording(unknown, false));
  EXPECT_EQ(known.ID.LocalId, 1);
  EXPECT_EQ(unknown.ID.LocalId, 2);
  EXPECT_EQ(Psql(m_ConnectionString, "SELECT \"ID\", \"CameraID\", \"StorageLocationID\", \"FullPath\", \"Deleted\", \"MetaData\", "
                 "\"AssociatedDeviceID\", \"Archived\" IS NULL FROM \"Recording\" ORDER BY \"ID\""),
            "1|7|3|/srv/recordings/|0|t|9|t\n2|8|4||0|f|0|t\n");

  SRecordingItem read;
  read.ID = SObvCoreDeviceId(1);
  ASSERT_TRUE(m_Database.ReadRecording(read, false));
  EXPECT_EQ(read.FileName, "Cams 2026-01-05 080000 S");
  EXPECT_EQ(read.StartTime, DatabaseAt(8, 0));
  EXPECT_EQ(read.EndTime, DatabaseAt(8, 30));
  EXPECT_EQ(read.InputGUID, "in-1");
  EXPECT_EQ(read.TriggerIoBoxID, 50);
  EXPECT_EQ(read.StorageLocationID.LocalId, 3);
  read.ID = SObvCoreDeviceId(99);
  EXPECT_FALSE(m_Database.ReadRecording(read, false));

  // Times only leaves the protection alone; a full update writes it.
  known.EndTime = DatabaseAt(8, 45);
  known.NumberOfFiles = 3;
  known.Protect = true;
  EXPECT_TRUE(m_Database.SaveRecording(known, true));
  EXPECT_EQ(Psql(m_ConnectionString, "SELECT \"EndTime\", \"NumberOfFiles\", \"Deleted\" FROM \"Recording\" WHERE \"ID\" = 1"),
            "2026-01-05 08:45:00|3|0\n");
  EXPECT_TRUE(m_Database.SaveRecording(known, false));
  EXPECT_EQ(Psql(m_ConnectionString, "SELECT \"Deleted\" FROM \"Recording\" WHERE \"ID\" = 1"), "1\n");

  // Protected and deleted at once is refused alone and skipped in a list.
  known.Deleted = true;
  EXPECT_FALSE(m_Database.SaveRecording(known, false));
  unknown.Deleted = true;
  SRecordingItem notStored = MakeRecording(9, 1, 10);
  EXPECT_TRUE(m_Database.UpdateRecordingList({known, notStored, unknown}, false));
  EXPECT_EQ(Psql(m_ConnectionString, "SELECT \"ID\", \"Deleted\" FROM \"Recording\" ORDER BY \"ID\""), "1|1\n2|-1\n");
  const std::vector<CStorageLogCapture::SLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const CStorageLogCapture::SLine& line : lines) {
    EXPECT_EQ(line.Key, m_Database.GetLogKey());
    EXPECT_EQ(line.Text, "Cannot delete protected data with ID 1 for camera with ID 7");
  }

  // A row that is gone is not updated, and that is no success.
  SRecordingItem gone = known;
  gone.ID = SObvCoreDeviceId(99);
  gone.Deleted = false;
  EXPECT_FALSE(m_Database.SaveRecording(gone, true));
  EXPECT_FALSE(m_Database.SaveRecording(gone, false));
  EXPECT_FALSE(m_Database.UpdateRecordingList({gone}, true));
  EXPECT_FALSE(m_Database.SetRecordingArchived(99, 1));
  EXPECT_TRUE(m_Database.SetRecordingArchived(2, 1));

  // A failed update does not stop the list, but makes it false.
  m_Trace->FailNth("UPDATE", 1);
  known.Deleted = false;
  unknown.Deleted = false;
  EXPECT_FALSE(m_Database.UpdateRecordingList({known, unknown}, false));
  EXPECT_EQ(Psql(m_ConnectionString, "SELECT \"ID\", \"Deleted\" FROM \"Recording\" ORDER BY \"ID\""), "1|1\n2|0\n");
}

TEST_F(RecordingDatabaseTest, ReadsRecordingsByDeviceTimeTriggerPinAndInput) {
  ASSERT_TRUE(m_Database.Open());
  // Camera i records from i:00 to i:30 with the triggers S A E M in turn.
  const int32_t triggers[] = {1, 2, 4, 16};
  std::vector<SRecordingItem> items;
  for (int32_t camera = 1; camera <= 30; ++camera) {
    items.push_back(MakeRecording(camera, triggers[camera % 4], camera % 24));
    items.back().StartTime = DatabaseAt(0, 0) + CTimeInterval(camera * kTicksPerHour);
    items.back().EndTime = items.back().StartTime + CTimeInterval(30 * kTicksPerMinute);
  }
  items[0].InputGUID = "x' OR '1'='1";
  items[1].InputGUID = "x";
  items[4].InputGUID = "g5";
  items[5].TriggerIoBoxID = 50;
  items[5].TriggerIoPinID = 2;
  items[6].TriggerIoBoxID = 51;
  items[6].TriggerIoPinID = 1;
  Save(items);

  STriggerPin localPin;
  localPin.IoBoxId = SObvCoreDeviceId(50);
  localPin.PinNumber = 2;
  STriggerPin remotePin;
  remotePin.IoBoxId = SObvCoreDeviceId(0, 51);
  remotePin.PinNumber = 1;
  const std::vector<CStdStr> injection = {"x' OR '1'='1"};
  const std::vector<CStdStr> twoInputs = {"x", "g5"};
  struct SCase {
    const char* Name;
    CDateTime Start;
    CDateTime End;
    int32_t Mask;
    std::vector<STriggerPin> Pins;
    const std::vector<CStdStr>* Guids;
    std::vector<int32_t> Expected;
  };
  const SCase cases[] = {
      {"all triggers", {}, {}, 0x17, {}, nullptr, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"no trigger bit", {}, {}, 0, {}, nullptr, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"alarm", {}, {}, 4, {}, nullptr, {2, 6}},
      {"alarm and event on pins", {}, {}, 20, {localPin, remotePin}, nullptr, {6, 7}},
      {"manual, and alarm on a pin", {}, {}, 5, {localPin}, nullptr, {4, 6, 8}},
      {"window", DatabaseAt(3, 10), DatabaseAt(4, 10), 0x17, {}, nullptr, {3, 4}},
      {"start only", DatabaseAt(7, 0), {}, 0x17, {}, nullptr, {7, 8}},
      {"injected input", {}, {}, 0x17, {}, &injection, {1}},
      {"two inputs", {}, {}, 0x17, {}, &twoInputs, {2, 5}},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Name);
    std::vector<SRecordingItem> found;
    EXPECT_TRUE(m_Database.ReadRecordingList(Devices(1, 8), test.Start, test.End, test.Mask, test.Pins, found, false,
                                             test.Guids));
    EXPECT_EQ(Cameras(found), test.Expected);
  }
  const std::vector<CStdStr> none;
  std::vector<SRecordingItem> found;
  EXPECT_TRUE(m_Database.ReadRecordingList(Devices(1, 3), {}, {}, 0x17, found, false, &none));
  EXPECT_EQ(Cameras(found), (std::vector<int32_t>{1, 2, 3}));

  // 25 devices: three statements of 10, 10 and 5 cameras.
  m_Trace->Statements.clear();
  found.clear();
  EXPECT_TRUE(m_Database.ReadRecordingList(Devices(1, 25), {}, {}, 0x17, found, false, nullptr));
  EXPECT_EQ(found.size(), 25u);
  ASSERT_EQ(m_Trace->Count("SELECT"), 3);
  EXPECT_EQ(m_Trace->Statements[0],
            "SELECT * FROM \"Recording\" WHERE \"CameraID\" IN (1,2,3,4,5,6,7,8,9,10) ORDER BY \"StartTime\" ASC");
  EXPECT_NE(m_Trace->Statements[2].find("IN (21,22,23,24,25)"), std::string::npos) << m_Trace->Statements[2];

  // A batch of remote devices only reads nothing; the next batch still reads its camera.
  std::vector<STypedExtendedId> remote(10, STypedExtendedId(SObvCoreDeviceId(0, 4), 0));
  remote.emplace_back(SObvCoreDeviceId(3), 0);
  m_Trace->Statements.clear();
  found.clear();
  EXPECT_TRUE(m_Database.ReadRecordingList(remote, {}, {}, 0x17, found, false, nullptr));
  EXPECT_EQ(Cameras(found), std::vector<int32_t>{3});
  EXPECT_EQ(m_Trace->Count("SELECT"), 1);
  remote.pop_back();
  found.clear();
  EXPECT_TRUE(m_Database.ReadRecordingList(remote, {}, {}, 0x17, found, false, nullptr));
  EXPECT_TRUE(found.empty());

  // No device: every camera, in one statement.
  m_Trace->Statements.clear();
  found.clear();
  EXPECT_TRUE(m_Database.ReadRecordingList({}, {}, {}, 0x17, found, false, nullptr));
  EXPECT_EQ(found.size(), 30u);
  EXPECT_EQ(m_Trace->Statements, std::vector<std::string>{"SELECT * FROM \"Recording\" ORDER BY \"StartTime\" ASC"});

  // A failed statement ends the read.
  m_Trace->FailNth("SELECT", 2);
  found.clear();
  EXPECT_FALSE(m_Database.ReadRecordingList(Devices(1, 25), {}, {}, 0x17, found, false, nullptr));
  EXPECT_EQ(found.size(), 10u);
}

TEST_F(RecordingDatabaseTest, DeletesInBatchesAndTheMarkedRows) {
  ASSERT_TRUE(m_Database.Open());
  CStorageLogCapture log({m_Database.GetLogKey()});
  std::vector<SRecordingItem> items;
  for (int32_t camera = 1; camera <= 102; ++camera) items.push_back(MakeRecording(camera, 2, 8));
  Save(items);
  items[101].Deleted = true;
  ASSERT_TRUE(m_Database.SaveRecording(items[101], false));
  const std::vector<SRecordingItem> hundred(items.begin(), items.begin() + 100);

  // The second batch fails; the third still runs.
  m_Trace->Statements.clear();
  m_Trace->FailNth("DELETE", 2);
  EXPECT_FALSE(m_Database.DeleteRecordingList(hundred, true));
  ASSERT_EQ(m_Trace->Count("DELETE"), 3);
  EXPECT_EQ(Psql(m_ConnectionString, "SELECT count(*), min(\"ID\"), max(\"ID\") FROM \"Recording\" WHERE \"ID\" <= 100"), "40|41|80\n");
  std::string secondBatch = "DELETE FROM \"Recording\" WHERE \"ID\" IN (41";
  for (int32_t id = 42; id <= 80; ++id) secondBatch += "," + std::to_string(id);
  secondBatch += ")";
  EXPECT_EQ(m_Trace->Statements[1], secondBatch);
  const std::vector<CStorageLogCapture::SLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Text, "DeleteRecordingList: Error deleting recording(s) (" + secondBatch + ")");

  // 100 items: 40, 40 and 20 ids, then the rows marked deleted.
  m_Trace->Statements.clear();
  m_Trace->FailNth("", 0);
  EXPECT_TRUE(m_Database.DeleteRecordingList(hundred, false));
  EXPECT_EQ(m_Trace->Count("DELETE"), 4);
  EXPECT_EQ(m_Trace->Statements.back(), "DELETE FROM \"Recording\" WHERE \"Deleted\"=-1");
  EXPECT_EQ(Psql(m_ConnectionString, "SELECT \"ID\" FROM \"Recording\""), "101\n");
  EXPECT_TRUE(m_Database.DeleteRecordingList({}, true));
}

TEST_F(RecordingDatabaseTest, KeepsTheFilesOfRecordingsAndComments) {
  ASSERT_TRUE(m_Database.Open());
  std::vector<SRecordingItem> items = {MakeRecording(7, 2, 8), MakeRecording(7, 2, 9)};
  items[0].StartTimeAvailable = DatabaseAt(8, 10);  // its first file went to the archive
  Save(items);

  // The archive processor adds details through its seam, to the current database.
  SetCurrentRecordingDatabase(std::shared_ptr<CRecordingDatabase>(&m_Database, [](CRecordingDatabase*) {}));
  ASSERT_NE(GetRecordingDetailStore(), nullptr);
  const char* const names[] = {"Front 000000.cam", "Front 000001.cam", "Front 000002.cam"};
  std::vector<SRecordingDetail> added;
  for (const char* name : names) {
    SRecordingDetail detail;
    detail.RecordingID = SObvCoreDeviceId(1);
    detail.FileName = name;
    detail.StartTime = DatabaseAt(8, 0);
    detail.EndTime = DatabaseAt(8, 10);
    ASSERT_TRUE(GetRecordingDetailStore()->AddRecordingDetail(detail));
    added.push_back(detail);
  }
  EXPECT_EQ(added[2].ID.LocalId, 3);
  SetCurrentRecordingDatabase(nullptr);
  SRecordingDetail duplicate = added[0];
  duplicate.ID = SObvCoreDeviceId();
  EXPECT_FALSE(m_Database.AddRecordingDetail(duplicate)) << "file names are unique";

  EXPECT_TRUE(m_Database.SetDetailArchived(1, true));
  EXPECT_TRUE(m_Database.SetDetailArchived(2, false));
  SRecordingDetail detail;
  ASSERT_TRUE(m_Database.ReadRecordingDetail(1, detail));
  EXPECT_EQ(detail.FileName, "Front 000000.cam");
  EXPECT_TRUE(detail.IsArchived);
  EXPECT_FALSE(detail.IsLocal);
  EXPECT_FALSE(detail.ArchiveDate.IsZero());
  EXPECT_EQ(detail.RecordingID.LocalId, 1);
  EXPECT_EQ(detail.EndTime, DatabaseAt(8, 10));
  EXPECT_FALSE(m_Database.ReadRecordingDetail(9, detail));

  auto ids = [](const std::vector<SRecordingDetail>& details) {
    std::vector<int32_t> result;
    for (const SRecordingDetail& each : details) result.push_back(each.ID.LocalId);
    return result;
  };
  const bool yes = true;
  const bool no = false;
  struct SFilter {
    const bool* Archived;
    const bool* Local;
    std::vector<int32_t> Expected;
  };
  for (const SFilter& filter : {SFilter{nullptr, nullptr, {1, 2, 3}}, SFilter{&yes, nullptr, {1, 2}},
                                SFilter{&no, nullptr, {3}}, SFilter{&yes, &yes, {2}}, SFilter{nullptr, &no, {1}}}) {
    std::vector<SRecordingDetail> details;
    EXPECT_TRUE(m_Database.ReadRecordingDetails(1, filter.Archived, filter.Local, details));
    EXPECT_EQ(ids(details), filter.Expected);
  }

  // A recording with archived files gets them with its details, one without does not look.
  SRecordingItem read;
  read.ID = SObvCoreDeviceId(1);
  ASSERT_TRUE(m_Database.ReadRecording(read, true));
  EXPECT_EQ(ids(read.Details), (std::vector<int32_t>{1, 2}));
  std::vector<SRecordingItem> list;
  ASSERT_TRUE(m_Database.ReadRecordingList({}, {}, {}, 0x17, list, true, nullptr));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(ids(list[0].Details), (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(list[1].Details.empty());

  EXPECT_TRUE(m_Database.SetDetailLocal(1));
  EXPECT_TRUE(m_Database.DeleteRecordingDetail(3));
  std::vector<SRecordingDetail> local;
  EXPECT_TRUE(m_Database.ReadLocalRecordingDetails(local));
  EXPECT_EQ(ids(local), (std::vector<int32_t>{1, 2}));

  EXPECT_TRUE(m_Database.SetRecordingArchived(1, 1));
  EXPECT_EQ(Psql(m_ConnectionString, "SELECT \"ID\", \"Archived\" FROM \"Recording\" ORDER BY \"ID\""), "1|1\n2|\n");
  std::vector<SRecordingItem> before;
  EXPECT_TRUE(m_Database.ReadRecordingsBefore(3, DatabaseAt(9, 0), before));
  EXPECT_EQ(Cameras(before), std::vector<int32_t>{7});
  EXPECT_EQ(before[0].ID.LocalId, 1);

  // Comments by time and importance.
  Psql(m_ConnectionString, "INSERT INTO \"Comment\" (\"Comment\", \"TimeStamp\", \"Importance\", \"CameraID\", \"UserID\", "
       "\"RemoteCameraID\", \"RemoteServerName\") VALUES ('zero', '2026-01-05 08:00:00', 0, 7, 1, 0, ''), "
       "('one', '2026-01-05 09:00:00', 1, 7, 1, 3, 'srv'), ('two', '2026-01-05 10:00:00', 2, 8, 2, 0, '')");
  struct SCommentCase {
    CDateTime End;
    bool One, Two, Zero;
    std::vector<std::string> Expected;
  };
  for (const SCommentCase& test : {SCommentCase{DatabaseAt(23, 0), true, true, true, {"zero", "one", "two"}},
                                   SCommentCase{DatabaseAt(9, 0), true, true, true, {"zero", "one"}},
                                   SCommentCase{DatabaseAt(23, 0), false, true, true, {"zero", "two"}},
                                   SCommentCase{DatabaseAt(23, 0), true, false, false, {"one"}},
                                   SCommentCase{DatabaseAt(23, 0), false, false, false, {"zero", "one", "two"}}}) {
    std::vector<SComment> comments;
    EXPECT_TRUE(m_Database.ReadCommentList(comments, DatabaseAt(0, 0), test.End, test.One, test.Two, test.Zero));
    std::vector<std::string> texts;
    for (const SComment& comment : comments) texts.push_back(comment.Comment);
    EXPECT_EQ(texts, test.Expected);
  }
  std::vector<SComment> comments;
  ASSERT_TRUE(m_Database.ReadCommentList(comments, DatabaseAt(9, 0), DatabaseAt(9, 0), true, true, true));
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].Camera.ServerName, "srv");
  EXPECT_EQ(comments[0].Camera.RemoteId, 3);
  comments[0].Comment = "it's one";
  comments[0].Importance = 2;
  EXPECT_TRUE(m_Database.UpdateCommentList(comments));
  EXPECT_EQ(Psql(m_ConnectionString, "SELECT \"Comment\", \"Importance\", \"RemoteServerName\" FROM \"Comment\" WHERE \"ID\" = 2"),
            "it's one|2|srv\n");
}

TEST_F(RecordingDatabaseTest, DebugLinesDescribeEachRead) {
  ZoneScope zone("Asia/Tokyo");
  ASSERT_TRUE(m_Database.Open());
  std::vector<SRecordingItem> items = {MakeRecording(1, 2, 8), MakeRecording(2, 4, 9)};
  Save(items);
  CStorageLogCapture log({m_Database.GetLogKey()}, eLogError | eLogDebug);

  std::vector<SRecordingItem> found;
  ASSERT_TRUE(m_Database.ReadRecordingList({}, {}, {}, 0, found, false, nullptr));
  ASSERT_TRUE(m_Database.ReadRecordingList(Devices(1, 1), DatabaseAt(7, 0), DatabaseAt(8, 15), 4, found, false, nullptr));
  ASSERT_TRUE(m_Database.ReadRecordingList(Devices(1, 3), {}, DatabaseAt(8, 15), 0x17, found, false, nullptr));
  std::vector<std::string> texts;
  for (const CStorageLogCapture::SLine& line : log.Lines()) texts.push_back(line.Text);
  ASSERT_EQ(texts.size(), 9u);
  EXPECT_EQ(texts[0], "ReadRecordingList: Start reading recordings for all devices, no start time, no end time, "
                      "triggers M S A E ");
  EXPECT_EQ(texts[1], "Read recording with ID 1 for camera with ID 1, total recordings read 1");
  EXPECT_EQ(texts[2], "Read recording with ID 2 for camera with ID 2, total recordings read 2");
  EXPECT_EQ(texts[3].rfind("ReadRecordingList: Finished reading 2 recordings in ", 0), 0u) << texts[3];
  EXPECT_EQ(texts[4], "ReadRecordingList: Start reading recordings for 1 device, start time 05-01-2026 16:00:00, "
                      "end time 05-01-2026 17:15:00, trigger A ");
  EXPECT_EQ(texts[5].rfind("ReadRecordingList: Finished reading 2 recordings in ", 0), 0u) << texts[5];
  EXPECT_EQ(texts[6], "ReadRecordingList: Start reading recordings for 3 devices, no start time, end time "
                      "05-01-2026 17:15:00, triggers M S A E ");
  EXPECT_EQ(texts[7], "Read recording with ID 1 for camera with ID 1, total recordings read 3");
  EXPECT_EQ(texts[8].rfind("ReadRecordingList: Finished reading 3 recordings in ", 0), 0u) << texts[8];
}

class UtcUpgradeTest : public RecordingDatabaseTest {
 protected:
  // Two recordings and a comment written in local time before the conversion existed.
  void WriteLocalRows() {
    m_Database.CRecordingDatabase::Open();
    TimesAreUtc = false;
    std::vector<SRecordingItem> items = {MakeRecording(1, 2, 8), MakeRecording(2, 2, 9)};
    for (SRecordingItem& item : items) {
      item.StartTime = item.StartTimeAvailable = DatabaseAt(9 + item.Device.LocalId, 0, false);
      item.EndTime = DatabaseAt(9 + item.Device.LocalId, 30, false);
    }
    Save(items);
    Psql(m_ConnectionString, "INSERT INTO \"Comment\" (\"Comment\", \"TimeStamp\", \"Importance\") VALUES ('c', '2026-01-05 10:00:00', 1)");
  }
  std::string StoredTimes() {
    return Psql(m_ConnectionString, "SELECT \"StartTime\", \"StartTimeAvailable\", \"EndTime\" FROM \"Recording\" ORDER BY \"ID\"") +
           Psql(m_ConnectionString, "SELECT \"TimeStamp\" FROM \"Comment\"");
  }

  ZoneScope m_Zone{"Asia/Tokyo"};
};

TEST_F(UtcUpgradeTest, ShiftsStoredTimesOnce) {
  WriteLocalRows();
  EXPECT_EQ(StoredTimes(),
            "2026-01-05 10:00:00|2026-01-05 10:00:00|2026-01-05 10:30:00\n"
            "2026-01-05 11:00:00|2026-01-05 11:00:00|2026-01-05 11:30:00\n2026-01-05 10:00:00\n");
  const std::string converted =
      "2026-01-05 01:00:00|2026-01-05 01:00:00|2026-01-05 01:30:00\n"
      "2026-01-05 02:00:00|2026-01-05 02:00:00|2026-01-05 02:30:00\n2026-01-05 01:00:00\n";
  ASSERT_TRUE(m_Database.Open());
  EXPECT_TRUE(TimesAreUtc);
  EXPECT_EQ(StoredTimes(), converted);
  EXPECT_EQ(Psql(m_ConnectionString, "SELECT \"Name\" FROM \"UpgradeHistory\""), "UTC Upgrade\n");

  TimesAreUtc = false;
  m_Trace->Statements.clear();
  ASSERT_TRUE(m_Database.Open());
  EXPECT_TRUE(TimesAreUtc);
  EXPECT_EQ(m_Trace->Count("UPDATE \"Recording\" SET \"StartTime\""), 0);
  EXPECT_EQ(m_Trace->Count("UPDATE \"Comment\""), 0);
  EXPECT_EQ(StoredTimes(), converted);
  std::vector<SRecordingItem> found;
  ASSERT_TRUE(m_Database.ReadRecordingList({}, {}, {}, 0x17, found, false, nullptr));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].StartTime, DatabaseAt(10, 0, false));
}

TEST_F(UtcUpgradeTest, AFailedConversionLeavesEveryRowAsItWas) {
  WriteLocalRows();
  const std::string local = StoredTimes();
  // The second recording's update fails, then the marker's insert.
  for (const char* failing : {"UPDATE \"Recording\"", "INSERT INTO \"UpgradeHistory\""}) {
    SCOPED_TRACE(failing);
    m_Trace->FailNth(failing, failing[0] == 'U' ? 2 : 1);
    EXPECT_FALSE(m_Database.Open());
    EXPECT_FALSE(TimesAreUtc);
    EXPECT_EQ(StoredTimes(), local);
    EXPECT_EQ(Psql(m_ConnectionString, "SELECT count(*) FROM \"UpgradeHistory\""), "0\n");
  }
  m_Trace->FailNth("", 0);
  ASSERT_TRUE(m_Database.Open());
  EXPECT_EQ(StoredTimes(),
            "2026-01-05 01:00:00|2026-01-05 01:00:00|2026-01-05 01:30:00\n"
            "2026-01-05 02:00:00|2026-01-05 02:00:00|2026-01-05 02:30:00\n2026-01-05 01:00:00\n");
}

TEST(RecordingDatabaseWithoutConnection, FailsSoftlyAndServesItsSeamsWhileItIsCurrent) {
  ASSERT_EQ(GetCurrentRecordingDatabase(), nullptr);
  // As in a program that never had a connection: an earlier test's server set the dialect.
  SqlDialect = 0;
  TimesAreUtc = false;
  {
    const auto owner = std::make_shared<CObvCoreObvDatabase>();
    CObvCoreObvDatabase& database = *owner;
    SetCurrentRecordingDatabase(owner);
    EXPECT_EQ(GetCurrentRecordingDatabase(), owner);
    EXPECT_NE(GetRecordingDetailStore(), nullptr);
    CStorageLogCapture log({database.GetLogKey()});

    EXPECT_FALSE(database.OpenConfigured()) << "REELVANT_DATABASE is not set for the tests";
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(database.Open());
    SRecordingItem item = MakeRecording(1, 2, 8);
    EXPECT_FALSE(database.SaveRecording(item, false));
    std::vector<SRecordingItem> items;
    EXPECT_FALSE(database.ReadRecordingList({}, {}, {}, 0x17, items, true, nullptr));
    SRecordingDetail detail;
    EXPECT_FALSE(GetRecordingDetailStore()->AddRecordingDetail(detail));
    EXPECT_FALSE(database.DeleteRecordingList(items, false));
    EXPECT_FALSE(TimesAreUtc);
    const std::vector<CStorageLogCapture::SLine> lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().Text, "CUseRecordSet: Error while opening the 'Recording' record set");

    // A connection text that does not parse is told once and leaves no connection.
    setenv("REELVANT_DATABASE", "no such key=1", 1);
    size_t before = log.Lines().size();
    EXPECT_FALSE(database.OpenConfigured());
    ASSERT_EQ(log.Lines().size(), before + 1);
    EXPECT_EQ(log.Lines().back().Text.rfind("Cannot connect to the database (", 0), 0u) << log.Lines().back().Text;
    EXPECT_FALSE(database.HasConnection());

    // A server that is not there is told once; the connection stays to be tried again.
    setenv("REELVANT_DATABASE", "host=/nonexistent port=1", 1);
    before = log.Lines().size();
    EXPECT_FALSE(database.OpenConfigured());
    unsetenv("REELVANT_DATABASE");
    ASSERT_EQ(log.Lines().size(), before + 1);
    const std::string text = log.Lines().back().Text;
    EXPECT_EQ(text.rfind("Cannot connect to the database (", 0), 0u) << text;
    EXPECT_NE(text.find("); it is tried again"), std::string::npos) << text;
    EXPECT_TRUE(database.HasConnection());
    EXPECT_FALSE(database.IsConnected());
    EXPECT_FALSE(database.SaveRecording(item, false));
    EXPECT_TRUE(database.LastFailureIsTransient());
    SetCurrentRecordingDatabase(nullptr);
  }
  EXPECT_EQ(GetCurrentRecordingDatabase(), nullptr);
  EXPECT_EQ(GetRecordingDetailStore(), nullptr);
}

// The server comes after the core: the rows made meanwhile wait, and once it answers the
// tables are made (with the times in UTC) before the rows are written.
TEST(ApplicationDatabaseWithoutItsServer, OpensOnceTheServerIsThereAndWritesTheRowsThatWaited) {
  const std::string connection = CPostgresServer::Get().CreateDatabase();
  ASSERT_FALSE(connection.empty()) << CPostgresServer::Get().Failure();
  ASSERT_TRUE(CPostgresServer::Get().StopServer("fast"));
  CObvCoreObvDatabase database;
  setenv("REELVANT_DATABASE", connection.c_str(), 1);
  EXPECT_FALSE(database.OpenConfigured());
  unsetenv("REELVANT_DATABASE");
  std::atomic<int32_t> written{0};
  for (int32_t hour : {8, 9}) {
    database.GetWriteQueue().SaveRecording(MakeRecording(4, 2, hour), false, false,
                                           [&](const SRecordingItem&, bool done) { written += done ? 1 : 0; });
  }
  EXPECT_EQ(database.GetWriteQueue().GetCount(), 2u);

  ASSERT_TRUE(CPostgresServer::Get().StartServer());
  ASSERT_TRUE(database.GetWriteQueue().WaitUntilEmpty(120000));
  EXPECT_EQ(written.load(), 2);
  EXPECT_TRUE(TimesAreUtc);
  std::string output;
  EXPECT_TRUE(CPostgresServer::Get().RunPsql(
      connection,
      {"-At", "-c",
       "SELECT \"Name\" FROM \"UpgradeHistory\"; SELECT \"ID\", \"StartTime\" FROM \"Recording\" ORDER BY \"ID\""},
      &output));
  EXPECT_EQ(output, "UTC Upgrade\n1|2026-01-05 08:00:00\n2|2026-01-05 09:00:00\n");
  SqlDialect = 0;
  TimesAreUtc = false;
}

// A wrong password is no server that is away: it is said once, with the server's words, while
// the rows wait. The queue holds no more than its limit and says how many writes it gave up;
// once the login is accepted, the rows that waited are written.
TEST(ApplicationDatabaseWithAWrongPassword, SaysSoOnceAndKeepsItsQueueBounded) {
  const std::string connection = CPostgresServer::Get().CreateDatabase();
  ASSERT_FALSE(connection.empty()) << CPostgresServer::Get().Failure();
  const std::string wrong = CPostgresServer::Get().PasswordLogin(connection, "reelvant_recorder", "wrong");
  ASSERT_FALSE(wrong.empty()) << CPostgresServer::Get().Failure();
  CObvCoreObvDatabase database;
  CStorageLogCapture log({database.GetLogKey()});
  setenv("REELVANT_DATABASE", wrong.c_str(), 1);
  EXPECT_FALSE(database.OpenConfigured());
  unsetenv("REELVANT_DATABASE");
  constexpr size_t kLimit = 3;
  database.GetWriteQueue().SetLimit(kLimit);
  std::atomic<int32_t> written{0};
  std::atomic<int32_t> givenUp{0};
  for (int32_t hour = 8; hour < 13; ++hour) {
    database.GetWriteQueue().SaveRecording(MakeRecording(4, 2, hour), false, false,
                                           [&](const SRecordingItem&, bool done) { (done ? written : givenUp) += 1; });
  }
  EXPECT_EQ(database.GetWriteQueue().GetCount(), kLimit);
  EXPECT_EQ(givenUp.load(), 2);
  SRecordingItem direct = MakeRecording(5, 2, 14);
  EXPECT_FALSE(database.SaveRecording(direct, false));
  EXPECT_TRUE(database.LastFailureIsLoginRefused());
  EXPECT_FALSE(database.LastFailureIsTransient());
  EXPECT_EQ(database.GetWriteQueue().GetCount(), kLimit) << "the rows wait";

  const auto count = [&](const std::string& part) {
    int32_t found = 0;
    for (const CStorageLogCapture::SLine& line : log.Lines()) found += line.Text.find(part) != std::string::npos ? 1 : 0;
    return found;
  };
  EXPECT_EQ(count("refused the login"), 1);
  EXPECT_EQ(count("password authentication failed for user \"reelvant_recorder\""), 1);
  EXPECT_EQ(count("Cannot connect to the database"), 0) << "a refused login is not a server that is away";
  // One line for the outage's first, the count for all of them once there is room.
  EXPECT_EQ(count("is not written: the queue of writes waiting for the database is full"), 1);

  // The role's password becomes the one the connection gives.
  std::string output;
  ASSERT_TRUE(CPostgresServer::Get().RunPsql(connection, {"-c", "ALTER ROLE reelvant_recorder PASSWORD 'wrong'"},
                                             &output))
      << output;
  ASSERT_TRUE(database.GetWriteQueue().WaitUntilEmpty(120000));
  EXPECT_EQ(written.load(), 3);
  EXPECT_EQ(count("2 database writes were given up while the queue of writes waiting for the database was full"), 1);
  EXPECT_EQ(count("refused the login"), 1);
  EXPECT_TRUE(CPostgresServer::Get().RunPsql(connection, {"-At", "-c", "SELECT count(*) FROM \"Recording\""}, &output));
  EXPECT_EQ(output, "3\n");
  SqlDialect = 0;
  TimesAreUtc = false;
}

// Every login the server turns away is a refusal, not a server that is away: said once,
// with the server's (or libpq's) words, while the rows wait in the queue; a server that is
// not there is still told as such.
TEST(ApplicationDatabaseRefusedLogins, AreSaidOnceAsRefusedWhileTheRowsWait) {
  const std::string connection = CPostgresServer::Get().CreateDatabase();
  ASSERT_FALSE(connection.empty()) << CPostgresServer::Get().Failure();
  const std::string wrong = CPostgresServer::Get().PasswordLogin(connection, "reelvant_refused", "wrong");
  ASSERT_FALSE(wrong.empty()) << CPostgresServer::Get().Failure();
  // "... user=<role> password=wrong dbname=<name>"
  const std::string noPassword = wrong.substr(0, wrong.find(" password=")) + wrong.substr(wrong.find(" dbname="));
  const std::string noDatabase = connection.substr(0, connection.find(" dbname=")) + " dbname=reelvant_no_such_db";
  struct SCase {
    const char* Name;
    std::string Connection;
    const char* Words;
  };
  const SCase cases[] = {
      {"a wrong password", wrong, "password authentication failed"},
      {"no password", noPassword, "no password supplied"},
      {"an unknown database", noDatabase, "\"reelvant_no_such_db\" does not exist"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Before the database: its end completes the row that waited.
    std::atomic<int32_t> completed{0};
    CObvCoreObvDatabase database;
    CStorageLogCapture log({database.GetLogKey()});
    setenv("REELVANT_DATABASE", c.Connection.c_str(), 1);
    EXPECT_FALSE(database.OpenConfigured());
    unsetenv("REELVANT_DATABASE");
    database.GetWriteQueue().SaveRecording(MakeRecording(4, 2, 8), false, false,
                                           [&](const SRecordingItem&, bool) { ++completed; });
    SRecordingItem direct = MakeRecording(5, 2, 9);
    EXPECT_FALSE(database.SaveRecording(direct, false));
    EXPECT_TRUE(database.LastFailureIsLoginRefused()) << database.GetLastError();
    EXPECT_FALSE(database.LastFailureIsTransient());
    EXPECT_EQ(database.GetWriteQueue().GetCount(), 1u) << "the row waits";
    EXPECT_EQ(completed.load(), 0);
    int32_t refusals = 0;
    int32_t away = 0;
    bool worded = false;
    for (const CStorageLogCapture::SLine& line : log.Lines()) {
      const bool refusal = line.Text.find("refused the login") != std::string::npos;
      refusals += refusal ? 1 : 0;
      away += line.Text.find("Cannot connect to the database") != std::string::npos ? 1 : 0;
      worded = worded || (refusal && line.Text.find(c.Words) != std::string::npos);
    }
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(away, 0);
    EXPECT_TRUE(worded);
  }
  SqlDialect = 0;
  TimesAreUtc = false;
}

// The tables could not all be made when the application database opened: for a moment (a
// server still starting up, a statement time-out, the connection lost in the middle) or for
// as long as the server says no (a refused login, an unknown database). The rows that waited
// are written once each when the server is right again, none refused for a table not made;
// a refusal is said once and not asked again at every statement.
TEST(ApplicationDatabaseOpeningFailed, MakesItsTablesLaterAndWritesTheRowsThatWaitedOnce) {
  enum class EFault { Starting, TimeOut, ConnectionLost, LoginRefused, UnknownDatabase };
  const std::pair<EFault, const char*> faults[] = {
      {EFault::Starting, "the server still starting up"},
      {EFault::TimeOut, "a statement time-out while the tables are made"},
      {EFault::ConnectionLost, "the connection lost while the tables are made"},
      {EFault::LoginRefused, "a refused login"},
      {EFault::UnknownDatabase, "an unknown database"},
  };
  for (const auto& [fault, name] : faults) {
    SCOPED_TRACE(name);
    std::string connection = CPostgresServer::Get().CreateDatabase();
    ASSERT_FALSE(connection.empty()) << CPostgresServer::Get().Failure();
    CTempFolder proxyFolder;
    CCommitSwallowingProxy proxy(CCommitSwallowingProxy::ServerSocketOf(connection), proxyFolder.Path());
    ASSERT_TRUE(proxy.IsReady());
    std::string opened = proxy.Through(connection);
    SDatabaseSettings settings;
    // A login on a busy machine may take seconds.
    settings.ConnectTimeoutMs = 15000;
    settings.StatementTimeoutMs = 3000;
    // A failure for the moment is followed at once by a statement that reaches the server.
    settings.ReconnectDelayMinMs = 0;
    std::unique_ptr<IDatabaseConnection> blocker;
    std::unique_ptr<IDatabaseResult> blocked;
    switch (fault) {
      case EFault::Starting:
        // The first connection, and the first of the opening's statements.
        proxy.AnswerAsStarting(2);
        break;
      case EFault::TimeOut:
        // A table of that name made and not committed holds the opening's until its time-out.
        blocker = OpenPostgresConnection(connection.c_str());
        ASSERT_NE(blocker, nullptr);
        blocked = blocker->CreateResult(0);
        ASSERT_TRUE(blocker->Execute("BEGIN", blocked.get()));
        ASSERT_TRUE(blocker->Execute("CREATE TABLE \"Recording\" (\"ID\" int4)", blocked.get()));
        break;
      case EFault::ConnectionLost:
        proxy.HangUpAt("CREATE TABLE \"Recording\"");
        break;
      case EFault::LoginRefused: {
        const std::string login = CPostgresServer::Get().PasswordLogin(connection, "reelvant_opening", "wrong");
        ASSERT_FALSE(login.empty()) << CPostgresServer::Get().Failure();
        opened = proxy.Through(login);
        break;
      }
      case EFault::UnknownDatabase:
        opened += "_later";
        break;
    }
    if (fault == EFault::LoginRefused || fault == EFault::UnknownDatabase) {
      // As the product's own back-off, long enough to tell one attempt per statement.
      settings.ReconnectDelayMinMs = 2000;
      settings.ReconnectDelayMaxMs = 2000;
    }

    std::atomic<int32_t> written{0};
    std::atomic<int32_t> lost{0};
    {
      CObvCoreObvDatabase database;
      CStorageLogCapture log({database.GetLogKey()});
      EXPECT_FALSE(database.OpenAt(opened.c_str(), settings)) << "the tables are not all made yet";
      for (int32_t hour : {8, 9}) {
        database.GetWriteQueue().SaveRecording(MakeRecording(4, 2, hour), false, false,
                                               [&](const SRecordingItem&, bool done) { (done ? written : lost) += 1; });
      }
      const auto count = [&](const std::string& part) {
        int32_t found = 0;
        for (const CStorageLogCapture::SLine& line : log.Lines()) found += line.Text.find(part) != std::string::npos;
        return found;
      };
      if (fault == EFault::LoginRefused || fault == EFault::UnknownDatabase) {
        const int32_t before = proxy.Connections();
        for (int32_t hour : {10, 11, 12}) {
          SRecordingItem direct = MakeRecording(5, 2, hour);
          EXPECT_FALSE(database.SaveRecording(direct, false));
          EXPECT_TRUE(database.LastFailureIsLoginRefused()) << database.GetLastError();
        }
        EXPECT_LE(proxy.Connections() - before, 2) << "not asked again at every statement";
        EXPECT_EQ(lost.load(), 0) << "the rows wait";
      }

      // The server is right again.
      std::string output;
      switch (fault) {
        case EFault::TimeOut:
          ASSERT_TRUE(blocker->Execute("ROLLBACK", blocked.get()));
          break;
        case EFault::LoginRefused:
          ASSERT_TRUE(CPostgresServer::Get().RunPsql(connection, {"-c", "ALTER ROLE reelvant_opening PASSWORD 'wrong'"},
                                                     &output))
              << output;
          break;
        case EFault::UnknownDatabase: {
          const std::string name = opened.substr(opened.find(" dbname=") + 8);
          ASSERT_TRUE(CPostgresServer::Get().RunPsql(connection, {"-c", "CREATE DATABASE " + name}, &output)) << output;
          connection = connection.substr(0, connection.find(" dbname=")) + " dbname=" + name;
          break;
        }
        default:
          break;
      }
      ASSERT_TRUE(database.GetWriteQueue().WaitUntilEmpty(120000));
      EXPECT_EQ(written.load(), 2);
      EXPECT_EQ(lost.load(), 0);
      EXPECT_EQ(count("is not written"), 0);
      EXPECT_EQ(count("refused the login"),
                fault == EFault::LoginRefused || fault == EFault::UnknownDatabase ? 1 : 0);
      EXPECT_TRUE(TimesAreUtc);
    }
    std::string output;
    EXPECT_TRUE(CPostgresServer::Get().RunPsql(
        connection, {"-At", "-c", "SELECT count(*), count(DISTINCT \"StartTime\") FROM \"Recording\""}, &output));
    EXPECT_EQ(output, "2|2\n") << "each row once";
    SqlDialect = 0;
    TimesAreUtc = false;
  }
}

// The check whether the stored times were converted to UTC gets no answer (the connection is
// lost at it), and the statements after it reach the server again: the times converted
// before are not converted a second time.
TEST(ApplicationDatabaseOpeningFailed, TimesConvertedBeforeAreNotConvertedAgainWhenTheCheckGetsNoAnswer) {
  ZoneScope zone("Asia/Tokyo");
  const std::string connection = CPostgresServer::Get().CreateDatabase();
  ASSERT_FALSE(connection.empty()) << CPostgresServer::Get().Failure();
  CTempFolder proxyFolder;
  CCommitSwallowingProxy proxy(CCommitSwallowingProxy::ServerSocketOf(connection), proxyFolder.Path());
  ASSERT_TRUE(proxy.IsReady());
  const std::string opened = proxy.Through(connection);
  SDatabaseSettings settings;
  settings.ConnectTimeoutMs = 15000;
  settings.ReconnectDelayMinMs = 0;
  const auto psql = [&](const std::string& command) {
    std::string output;
    EXPECT_TRUE(CPostgresServer::Get().RunPsql(connection, {"-At", "-c", command}, &output)) << output;
    return output;
  };
  {
    CObvCoreObvDatabase database;
    ASSERT_TRUE(database.OpenAt(opened.c_str(), settings));
    SRecordingItem item = MakeRecording(4, 2, 8);
    ASSERT_TRUE(database.SaveRecording(item, false));
  }
  TimesAreUtc = false;
  ASSERT_EQ(psql("SELECT \"StartTime\" FROM \"Recording\""), "2026-01-05 08:00:00\n");

  proxy.HangUpAt("\"UpgradeHistory\" WHERE \"Name\"");
  {
    CObvCoreObvDatabase database;
    EXPECT_FALSE(database.OpenAt(opened.c_str(), settings));
    SRecordingItem item = MakeRecording(5, 2, 9);
    EXPECT_TRUE(database.SaveRecording(item, false)) << database.GetLastError();
    EXPECT_TRUE(TimesAreUtc);
  }
  EXPECT_EQ(psql("SELECT \"StartTime\" FROM \"Recording\" ORDER BY \"ID\""),
            "2026-01-05 08:00:00\n2026-01-05 09:00:00\n");
  EXPECT_EQ(psql("SELECT count(*) FROM \"UpgradeHistory\""), "1\n");
  SqlDialect = 0;
  TimesAreUtc = false;
}

}  // namespace
