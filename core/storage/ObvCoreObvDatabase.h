#pragma once
// The application database: the recording database with the schema-change log, the one-time
// conversion of stored times to UTC, and the log source "Application Database".

#include "core/storage/RecordingDatabase.h"
#include "platform/database/DatabaseConnection.h"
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
  // variable there is no connection. A text that does not parse is logged and leaves none; a
  // server that does not answer is logged, and the connection and the opening are tried
  // again by the operations that follow (false until the tables are open). The
  // connection waits at most REELVANT_DATABASE_CONNECT_TIMEOUT seconds (5) for the server to
  // take it and REELVANT_DATABASE_STATEMENT_TIMEOUT seconds (10) for a statement; its TCP
  // keep-alives and other libpq settings may stand in the connection text.
  bool OpenConfigured();
  static SDatabaseSettings ConfiguredSettings();
  // The same with the connection text and settings given.
  bool OpenAt(const char* connectionString, SDatabaseSettings settings);

 private:
  // A statement of no table (transaction control).
  bool RunPlain(const char* sql);

  CUpgradeHistoryRecordSet m_UpgradeHistory;
};
