#pragma once
// The base of every database object: the statement lock, the connection, and the busy mark
// with its own lock. Without a connection every forwarder fails softly (false or 0).
//
// Lock order: the busy lock before the statement lock. The statement lock is re-entrant and
// is held by every use of the database's record sets; the forwarders take it as well, so the
// connection is only ever used by one thread at a time.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/runtime/SimpleLock.h"
#include "platform/database/DatabaseConnection.h"

class CBaseDatabase {
 public:
  CBaseDatabase();
  CBaseDatabase(const CBaseDatabase&) = delete;
  CBaseDatabase& operator=(const CBaseDatabase&) = delete;
  // Closes an open connection, then deletes it.
  virtual ~CBaseDatabase();

  // Creating and upgrading the tables belongs to the databases built on this one.
  virtual bool Open() { return false; }
  virtual int32_t GetRecordCount(IDatabaseResult* result);

  // Takes the connection (a null one drops the present connection); the process-wide SQL
  // dialect becomes the connection's. A present connection is closed and deleted first.
  void SetConnection(std::unique_ptr<IDatabaseConnection> connection);
  // Without the statement lock, so that a recorder's start never waits for a statement that
  // waits for the server.
  bool HasConnection() const { return m_HasConnection.load(); }
  // A connection that is open at the moment (not broken, not waiting to connect anew).
  bool IsConnected();

  bool Execute(const char* sql, IDatabaseResult* result);
  bool MoveNext(IDatabaseResult* result);
  int32_t GetRowCount(IDatabaseResult* result);
  int32_t GetAffectedRowCount(IDatabaseResult* result);
  int32_t GetLastInsertId(IDatabaseResult* result, const char* tableName);
  // Whether the last statement failed because the server was away (so that it may succeed
  // later) rather than refused; false after a success and after ClearLastFailure. Read it
  // under the statement lock that was held across the statement.
  bool LastFailureIsTransient();
  // Whether it failed because the server refused the login; such a failure is not transient.
  bool LastFailureIsLoginRefused();
  // How many statements so far failed for the moment or for want of a login (either of the
  // two above): a job of several statements compares it before and after, since a later
  // statement that reached the server hides an earlier one that did not.
  uint64_t GetUnreachedCount();
  // Why it failed, in words; empty after a success.
  std::string GetLastError();
  void ClearLastFailure();
  // An operation not run because a step it needs could not reach the server: its failure is
  // one for the moment, with why.
  void SetTransientFailure(const std::string& why);
  // Logs the server's refusal of the login, once until a statement succeeds again.
  void ReportLoginRefused(const std::string& message);
  // Null without a connection.
  std::unique_ptr<IDatabaseResult> CreateResult(int32_t mode);

  CSimpleLock& GetStatementLock() { return m_StatementLock; }
  // Taken, with DatabaseBusy set, by whoever runs a longer database job; nothing here reads them.
  CSimpleLock& GetBusyLock() { return m_BusyLock; }
  std::atomic<bool> DatabaseBusy{false};

 private:
  CSimpleLock m_StatementLock{"CBaseDatabase::m_StatementLock"};
  std::unique_ptr<IDatabaseConnection> m_Connection;
  std::atomic<bool> m_HasConnection{false};
  bool m_LastFailureTransient = false;
  bool m_LastFailureLoginRefused = false;
  uint64_t m_UnreachedCount = 0;
  std::string m_LastError;
  bool m_LoginRefusalLogged = false;
  CSimpleLock m_BusyLock{"CBaseDatabase::m_BusyLock"};
};
