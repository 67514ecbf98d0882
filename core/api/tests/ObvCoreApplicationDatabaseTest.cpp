// The application database that Initialize creates: opened on the configured PostgreSQL
// database, or failing softly when none is configured.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreApplicationDatabase.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/recordings/ArchiveProcessor.h"
#include "core/storage/RecordingDatabase.h"
#include "core/storage/SqlDialect.h"
#include "platform/database/tests/support/PostgresServer.h"

namespace {

// The final query of the first test expects this recording as "4|2026-01-05 08:00:00", so the
// device and start time here are tied to that text.
SRecordingItem NewRecording() {
  SRecordingItem item;
  item.Device = STypedExtendedId(SObvCoreDeviceId(4), 0);
  item.Trigger = 1;
  item.StartTime = item.StartTimeAvailable = CDateTime().SetFromFields(2026, 1, 5, 8, 0, 0, 0, 0, true);
  item.EndTime = CDateTime().SetFromFields(2026, 1, 5, 9, 0, 0, 0, 0, true);
  return item;
}

TEST(ObvCoreApplicationDatabase, InitializeOpensTheConfiguredDatabase) {
  // The factory is shared by the whole process; the former one is kept so that it can be put back
  // at the end.
  const ObvCoreApplicationDatabaseFactory previous = GetObvCoreApplicationDatabaseFactory();
  SetObvCoreApplicationDatabaseFactory(&CreateObvCoreApplicationDatabase);
  // Removes a value inherited from the environment, which would otherwise turn the unconfigured
  // case into a configured one.
  unsetenv("REELVANT_DATABASE");

  // Nothing configured: the core starts and every operation fails softly.
  ASSERT_EQ(CObvCoreApiSystem::Initialize(), OBV_OK);
  std::shared_ptr<CRecordingDatabase> database = GetCurrentRecordingDatabase();
  ASSERT_NE(database, nullptr);
  SRecordingItem item = NewRecording();
  EXPECT_FALSE(database->SaveRecording(item, false));
  std::vector<SRecordingItem> items;
  EXPECT_FALSE(database->ReadRecordingList({}, {}, {}, 0x17, items, true, nullptr));
  // Gives up the test's own share first, so that it does not keep the database alive past
  // Finalize.
  database.reset();
  EXPECT_EQ(CObvCoreApiSystem::Finalize(), OBV_OK);
  EXPECT_EQ(GetCurrentRecordingDatabase(), nullptr);

  const std::string connection = CPostgresServer::Get().CreateDatabase();
  ASSERT_FALSE(connection.empty()) << CPostgresServer::Get().Failure();
  setenv("REELVANT_DATABASE", connection.c_str(), 1);
  ASSERT_EQ(CObvCoreApiSystem::Initialize(), OBV_OK);
  // The variable matters only during Initialize: the save below succeeds without it.
  unsetenv("REELVANT_DATABASE");
  database = GetCurrentRecordingDatabase();
  ASSERT_NE(database, nullptr);
  // The very item that could not be saved without a configured database.
  EXPECT_TRUE(database->SaveRecording(item, false));
  database.reset();
  EXPECT_EQ(CObvCoreApiSystem::Finalize(), OBV_OK);
  EXPECT_EQ(GetCurrentRecordingDatabase(), nullptr);
  SetObvCoreApplicationDatabaseFactory(previous);
  // Process-wide settings, set back by hand so that later tests start from 0 and false.
  SqlDialect = 0;
  TimesAreUtc = false;

  std::string output;
  // With -At psql prints bare rows, columns parted by "|". The three statements answer one after
  // another: the table names joined by commas, the upgrade's name, then the saved recording.
  EXPECT_TRUE(CPostgresServer::Get().RunPsql(
      connection,
      {"-At", "-c",
       "SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables WHERE schemaname = 'public'; "
       "SELECT \"Name\" FROM \"UpgradeHistory\"; SELECT \"CameraID\", \"StartTime\" FROM \"Recording\""},
      &output))
      << output;
  EXPECT_EQ(output, "Comment,Recording,RecordingDetail,StorageLocation,UpgradeHistory\nUTC Upgrade\n4|2026-01-05 08:00:00\n");
}

// Threads of the core call the database while it is finalized (the archive results through the
// detail store, replies and recorders through the current database): each call holds the
// database, so Finalize lets go of it and the last call ends it.
TEST(ObvCoreApplicationDatabase, OutlivesItsLastCallAcrossFinalize) {
  const std::string connection = CPostgresServer::Get().CreateDatabase();
  ASSERT_FALSE(connection.empty()) << CPostgresServer::Get().Failure();
  const ObvCoreApplicationDatabaseFactory previous = GetObvCoreApplicationDatabaseFactory();
  SetObvCoreApplicationDatabaseFactory(&CreateObvCoreApplicationDatabase);
  setenv("REELVANT_DATABASE", connection.c_str(), 1);

  std::atomic<bool> done{false};
  std::atomic<int32_t> calls{0};
  std::thread caller([&] {
    for (int32_t n = 0; !done.load(); ++n) {
      // The shared pointer lives for the whole block, so a Finalize in the meantime cannot end the
      // database under these calls. Between two cycles it is null and the round is skipped.
      if (const std::shared_ptr<CRecordingDatabase> database = GetCurrentRecordingDatabase()) {
        SRecordingItem item = NewRecording();
        database->SaveRecording(item, false);
        std::vector<SRecordingItem> items;
        database->ReadRecordingList({}, {}, {}, 0x17, items, false, nullptr);
        calls.fetch_add(1);
      }
      if (IRecordingDetailStore* store = GetRecordingDetailStore()) {
        SRecordingDetail detail;
        detail.RecordingID = SObvCoreDeviceId(1);
        // The running number gives each detail its own file name: "F 0.cam", "F 1.cam" and so on.
        detail.FileName = ("F " + std::to_string(n) + ".cam").c_str();
        store->AddRecordingDetail(detail);
      }
    }
  });
  for (int32_t cycle = 0; cycle < 200; ++cycle) {
    ASSERT_EQ(CObvCoreApiSystem::Initialize(), OBV_OK);
    ASSERT_EQ(CObvCoreApiSystem::Finalize(), OBV_OK);
  }
  done = true;
  // The thread has to be finished before the environment, factory and settings are changed below,
  // since its calls may still depend on them.
  caller.join();
  unsetenv("REELVANT_DATABASE");
  SetObvCoreApplicationDatabaseFactory(previous);
  SqlDialect = 0;
  TimesAreUtc = false;
  // Guards against an empty success: at least one round must have met a live database.
  EXPECT_GT(calls.load(), 0);
  EXPECT_EQ(GetCurrentRecordingDatabase(), nullptr);
  EXPECT_EQ(GetRecordingDetailStore(), nullptr);
}

}  // namespace
