/*
 * Forwards each statement and result-set call to the one connection it owns, holding the statement
 * lock so that threads take turns. Execute alone also records the outcome: whether the failure was
 * the server being away or a refused login, its text, and a count of statements that did not get
 * through. Callers read these details after the call, and have to hold the statement lock across
 * both if another thread may run statements in between. A connection has to be handed over through
 * SetConnection before anything succeeds.
 */
#include "core/storage/BaseDatabase.h"

#include "core/runtime/LogRouter.h"
#include "core/storage/SqlDialect.h"

CBaseDatabase::CBaseDatabase() {
  m_StatementLock.Initialize();
  m_BusyLock.Initialize();
}

CBaseDatabase::~CBaseDatabase() {
  if (m_Connection != nullptr && m_Connection->IsOpen()) m_Connection->Close();
  m_Connection.reset();
}

// The failure details and the unreached count of the former connection are kept. m_HasConnection
// is set under the lock but is atomic, because HasConnection reads it without one.
void CBaseDatabase::SetConnection(std::unique_ptr<IDatabaseConnection> connection) {
  CSimpleLockGuard guard(m_StatementLock);
  if (m_Connection != nullptr && m_Connection->IsOpen()) m_Connection->Close();
  m_Connection = std::move(connection);
  m_HasConnection = m_Connection != nullptr;
  // Dropping the connection leaves the process-wide dialect at its last value.
  if (m_Connection != nullptr) SqlDialect = m_Connection->GetDialect();
}

bool CBaseDatabase::IsConnected() {
  CSimpleLockGuard guard(m_StatementLock);
  return m_Connection != nullptr && m_Connection->IsOpen();
}

// Without a connection this returns before the failure details are touched, so they still describe
// the statement before.
bool CBaseDatabase::Execute(const char* sql, IDatabaseResult* result) {
  CSimpleLockGuard guard(m_StatementLock);
  if (m_Connection == nullptr) return false;
  const bool done = m_Connection->Execute(sql, result);
  m_LastFailureTransient = !done && m_Connection->LastFailureIsTransient();
  m_LastFailureLoginRefused = !done && m_Connection->LastFailureIsLoginRefused();
  m_LastError = done ? std::string() : m_Connection->GetLastError();
  // A statement adds at most one here, whichever of the two kinds it was. A refused SQL text adds
  // nothing, since it did reach the server.
  if (m_LastFailureTransient || m_LastFailureLoginRefused) ++m_UnreachedCount;
  // Success arms the login message again. A failure of another kind does not, so refused, away,
  // refused gives one log entry.
  if (done) {
    m_LoginRefusalLogged = false;
  } else if (m_LastFailureLoginRefused) {
    // This takes the statement lock a second time on the same thread, which works because the lock
    // is re-entrant.
    ReportLoginRefused(m_LastError);
  }
  return done;
}

bool CBaseDatabase::LastFailureIsTransient() {
  CSimpleLockGuard guard(m_StatementLock);
  return m_LastFailureTransient;
}

bool CBaseDatabase::LastFailureIsLoginRefused() {
  CSimpleLockGuard guard(m_StatementLock);
  return m_LastFailureLoginRefused;
}

uint64_t CBaseDatabase::GetUnreachedCount() {
  CSimpleLockGuard guard(m_StatementLock);
  return m_UnreachedCount;
}

std::string CBaseDatabase::GetLastError() {
  CSimpleLockGuard guard(m_StatementLock);
  return m_LastError;
}

void CBaseDatabase::ClearLastFailure() {
  CSimpleLockGuard guard(m_StatementLock);
  m_LastFailureTransient = false;
  m_LastFailureLoginRefused = false;
  m_LastError.clear();
}

// The unreached count stays as it is, because no statement was run here.
void CBaseDatabase::SetTransientFailure(const std::string& why) {
  CSimpleLockGuard guard(m_StatementLock);
  m_LastFailureTransient = true;
  m_LastFailureLoginRefused = false;
  m_LastError = why;
}

void CBaseDatabase::ReportLoginRefused(const std::string& message) {
  CSimpleLockGuard guard(m_StatementLock);
  if (m_LoginRefusalLogged) return;
  m_LoginRefusalLogged = true;
  // A wrong password or user is no server that is away: said once, with the server's words.
  CLogRouter::GetInstance()->LogFormatted(this, eLogError,
                                          "The database server refused the login (%s): it is tried again, "
                                          "and the rows to write wait until it is accepted",
                                          message.c_str());
}

bool CBaseDatabase::MoveNext(IDatabaseResult* result) {
  CSimpleLockGuard guard(m_StatementLock);
  return m_Connection != nullptr && m_Connection->MoveNext(result);
}

int32_t CBaseDatabase::GetRowCount(IDatabaseResult* result) {
  CSimpleLockGuard guard(m_StatementLock);
  return m_Connection != nullptr ? m_Connection->GetRowCount(result) : 0;
}

int32_t CBaseDatabase::GetAffectedRowCount(IDatabaseResult* result) {
  CSimpleLockGuard guard(m_StatementLock);
  return m_Connection != nullptr ? m_Connection->GetAffectedRowCount(result) : 0;
}

int32_t CBaseDatabase::GetRecordCount(IDatabaseResult* result) {
  CSimpleLockGuard guard(m_StatementLock);
  return m_Connection != nullptr ? m_Connection->GetRecordCount(result) : 0;
}

int32_t CBaseDatabase::GetLastInsertId(IDatabaseResult* result, const char* tableName) {
  CSimpleLockGuard guard(m_StatementLock);
  return m_Connection != nullptr ? m_Connection->GetLastInsertId(result, tableName) : 0;
}

std::unique_ptr<IDatabaseResult> CBaseDatabase::CreateResult(int32_t mode) {
  CSimpleLockGuard guard(m_StatementLock);
  return m_Connection != nullptr ? m_Connection->CreateResult(mode) : nullptr;
}
