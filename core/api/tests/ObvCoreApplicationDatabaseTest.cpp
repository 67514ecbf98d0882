// The application database that Initialize creates: opened on the configured PostgreSQL
// database, or failing softly when none is configured.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreApplicationDatabase.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/storage/RecordingDatabase.h"
#include "core/storage/SqlDialect.h"
#include "platform/database/tests/support/PostgresServer.h"

namespace {

SRecordingItem NewRecording() {
  SRecordingItem item;
  item.Device = STypedExtendedId(SObvCoreDeviceId(4), 0);
  item.Trigger = 1;
  item.StartTime = item.StartTimeAvailable = CDateTime().SetFromFields(2026, 1, 5, 8, 0, 0, 0, 0, true);
  item.EndTime = CDateTime().SetFromFields(2026, 1, 5, 9, 0, 0, 0, 0, true);
  return item;
}

TEST(ObvCoreApplicationDatabase, InitializeOpensTheConfiguredDatabase) {
  const ObvCoreApplicationDatabaseFactory previous = GetObvCoreApplicationDatabaseFactory();
  SetObvCoreApplicationDatabaseFactory(&CreateObvCoreApplicationDatabase);
  unsetenv("REELVANT_DATABASE");

  // Nothing configured: the core starts and every operation fails softly.
  ASSERT_EQ(CObvCoreApiSystem::Initialize(), OBV_OK);
  CRecordingDatabase* database = GetCurrentRecordingDatabase();
  ASSERT_NE(database, nullptr);
  SRecordingItem item = NewRecording();
  EXPECT_FALSE(database->SaveRecording(item, false));
  std::vector<SRecordingItem> items;
  EXPECT_FALSE(database->ReadRecordingList({}, {}, {}, 0x17, items, true, nullptr));
  EXPECT_EQ(CObvCoreApiSystem::Finalize(), OBV_OK);
  EXPECT_EQ(GetCurrentRecordingDatabase(), nullptr);

  const std::string connection = CPostgresServer::Get().CreateDatabase();
  ASSERT_FALSE(connection.empty()) << CPostgresServer::Get().Failure();
  setenv("REELVANT_DATABASE", connection.c_str(), 1);
  ASSERT_EQ(CObvCoreApiSystem::Initialize(), OBV_OK);
  unsetenv("REELVANT_DATABASE");
  database = GetCurrentRecordingDatabase();
  ASSERT_NE(database, nullptr);
  EXPECT_TRUE(database->SaveRecording(item, false));
  EXPECT_EQ(CObvCoreApiSystem::Finalize(), OBV_OK);
  EXPECT_EQ(GetCurrentRecordingDatabase(), nullptr);
  SetObvCoreApplicationDatabaseFactory(previous);
  SqlDialect = 0;
  TimesAreUtc = false;

  std::string output;
  EXPECT_TRUE(CPostgresServer::Get().RunPsql(
      connection,
      {"-At", "-c",
       "SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables WHERE schemaname = 'public'; "
       "SELECT \"Name\" FROM \"UpgradeHistory\"; SELECT \"CameraID\", \"StartTime\" FROM \"Recording\""},
      &output))
      << output;
  EXPECT_EQ(output, "Comment,Recording,RecordingDetail,StorageLocation,UpgradeHistory\nUTC Upgrade\n4|2026-01-05 08:00:00\n");
}

}  // namespace
