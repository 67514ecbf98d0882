#include "core/storage/ObvCoreObvDatabase.h"

#include <cstdlib>
#include <string>

#include "core/runtime/LogRouter.h"
#include "core/storage/SqlDialect.h"
#include "platform/database/DatabaseConnection.h"

namespace {

constexpr const char* kUtcUpgrade = "UTC Upgrade";

}  // namespace

CObvCoreObvDatabase::CObvCoreObvDatabase() : m_UpgradeHistory(this) {
  CLogRouter::GetInstance()->AddCaller(GetLogKey(), "Application Database", eLogError, true);
}

CObvCoreObvDatabase::~CObvCoreObvDatabase() { CLogRouter::GetInstance()->RemoveCaller(GetLogKey()); }

bool CObvCoreObvDatabase::IsUtcUpgraded() {
  CSimpleLockGuard guard(GetStatementLock());
  CUseRecordSet use(m_UpgradeHistory, 0);
  if (!use.IsOpen()) return false;
  const bool upgraded = m_UpgradeHistory.IsUpgraded(kUtcUpgrade);
  m_UpgradeHistory.Close();
  return upgraded;
}

bool CObvCoreObvDatabase::AddUtcUpgrade() {
  CSimpleLockGuard guard(GetStatementLock());
  CUseRecordSet use(m_UpgradeHistory, 1);
  if (!use.IsOpen()) return false;
  const bool added = m_UpgradeHistory.AddUpgrade(kUtcUpgrade);
  m_UpgradeHistory.Close();
  return added;
}

bool CObvCoreObvDatabase::RunPlain(const char* sql) {
  std::unique_ptr<IDatabaseResult> result = CreateResult(0);
  return result != nullptr && Execute(sql, result.get());
}

bool CObvCoreObvDatabase::Open() {
  // Held throughout, so no other statement lands between the reads and the rewrite or
  // inside the transaction.
  CSimpleLockGuard guard(GetStatementLock());
  CRecordingDatabase::Open();
  m_UpgradeHistory.CreateTable();
  TimesAreUtc = IsUtcUpgraded();
  if (TimesAreUtc) return true;

  std::vector<SRecordingItem> recordings;
  if (!ReadRecordingList({}, CDateTime(), CDateTime::Now(), 0x17, recordings, false, nullptr)) return false;
  std::vector<SComment> comments;
  if (!ReadCommentList(comments, CDateTime(), CDateTime::Now(), true, true, true)) return false;

  const bool transaction = SqlDialect >= 2;
  if (transaction && !RunPlain("BEGIN")) return false;
  // The same instants, now written as UTC texts.
  TimesAreUtc = true;
  bool converted = UpdateRecordingList(recordings, false) && UpdateCommentList(comments) && AddUtcUpgrade();
  if (transaction) {
    if (converted) converted = RunPlain("COMMIT");
    if (!converted) {
      RunPlain("ROLLBACK");
      // The rows are in local time again.
      TimesAreUtc = false;
    }
  }
  return converted;
}

bool CObvCoreObvDatabase::OpenConfigured() {
  const char* connectionString = std::getenv("REELVANT_DATABASE");
  if (connectionString == nullptr || *connectionString == 0) return false;
  std::string error;
  std::unique_ptr<IDatabaseConnection> connection = OpenPostgresConnection(connectionString, &error);
  if (connection == nullptr) {
    CLogRouter::GetInstance()->LogFormatted(GetLogKey(), eLogError, "Cannot connect to the database (%s)",
                                            error.c_str());
    return false;
  }
  SetConnection(std::move(connection));
  return Open();
}
