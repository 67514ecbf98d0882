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

CObvCoreObvDatabase::~CObvCoreObvDatabase() {
  // The queue's last writes log under this database's name and use its sets.
  StopWriting();
  CLogRouter::GetInstance()->RemoveCaller(GetLogKey());
}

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
  const uint64_t unreached = GetUnreachedCount();
  CRecordingDatabase::Open();
  m_UpgradeHistory.CreateTable();
  m_UpgradeHistory.CheckTableColumns();
  TimesAreUtc = IsUtcUpgraded();
  if (TimesAreUtc) return true;
  // Not known to be converted is not known to be unconverted: times converted twice are
  // hours off for good.
  if (GetUnreachedCount() != unreached) return false;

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

namespace {

// A time-out in seconds (fractions allowed) from the environment; the default when it is not
// set or not a positive number.
int32_t TimeOutSetting(const char* name, int32_t defaultMs) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == 0) return defaultMs;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  if (end == text || *end != 0 || !(seconds > 0) || seconds > 86400) return defaultMs;
  return static_cast<int32_t>(seconds * 1000 + 0.5);
}

}  // namespace

SDatabaseSettings CObvCoreObvDatabase::ConfiguredSettings() {
  SDatabaseSettings settings;
  settings.ConnectTimeoutMs = TimeOutSetting("REELVANT_DATABASE_CONNECT_TIMEOUT", settings.ConnectTimeoutMs);
  settings.StatementTimeoutMs = TimeOutSetting("REELVANT_DATABASE_STATEMENT_TIMEOUT", settings.StatementTimeoutMs);
  return settings;
}

bool CObvCoreObvDatabase::OpenConfigured() {
  const char* connectionString = std::getenv("REELVANT_DATABASE");
  if (connectionString == nullptr || *connectionString == 0) return false;
  return OpenAt(connectionString, ConfiguredSettings());
}

bool CObvCoreObvDatabase::OpenAt(const char* connectionString, SDatabaseSettings settings) {
  settings.KeepUnconnected = true;
  std::string error;
  std::unique_ptr<IDatabaseConnection> connection = OpenPostgresConnection(connectionString, settings, &error);
  if (connection == nullptr) {
    CLogRouter::GetInstance()->LogFormatted(GetLogKey(), eLogError, "Cannot connect to the database (%s)",
                                            error.c_str());
    return false;
  }
  const bool connected = connection->IsOpen();
  const bool loginRefused = connection->LastFailureIsLoginRefused();
  SetConnection(std::move(connection));
  if (!connected) {
    // The server may come later (or accept the login later): the rows wait for it, and the
    // tables open when it answers.
    if (loginRefused) {
      ReportLoginRefused(error);
    } else {
      CLogRouter::GetInstance()->LogFormatted(GetLogKey(), eLogError, "Cannot connect to the database (%s); it is tried again",
                                              error.c_str());
    }
    OpenLater();
    return false;
  }
  // A table the server could not make just now (a time-out, a connection lost) is made by
  // the operations that follow.
  OpenLater();
  return EnsureOpen();
}
