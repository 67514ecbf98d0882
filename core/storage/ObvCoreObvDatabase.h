#pragma once
// The application database: the recording database with the schema-change log, the one-time
// conversion of stored times to UTC, and the log source "Application Database".

#include "core/storage/RecordingDatabase.h"
#include "core/storage/UpgradeHistoryRecordSet.h"

class CObvCoreObvDatabase : public CRecordingDatabase {
 public:
  CObvCoreObvDatabase();
  ~CObvCoreObvDatabase() override;

  // Creates or upgrades the tables, then converts the stored local times to UTC once. The
  // conversion and its marker row are one transaction where the engine has them, so a
  // failure leaves every row as it was and the next Open converts them.
  bool Open() override;

  bool IsUtcUpgraded();
  bool AddUtcUpgrade();

  // Connects with the libpq connection text in REELVANT_DATABASE and opens; without the
  // variable there is no connection. A failed connection is logged and leaves none.
  bool OpenConfigured();

 private:
  // A statement of no table (transaction control).
  bool RunPlain(const char* sql);

  CUpgradeHistoryRecordSet m_UpgradeHistory;
};
