#pragma once
// Test support: a connection in front of a real one that keeps every statement it passes on
// and can fail the n-th statement that starts with a given text (without running it).

#include <memory>
#include <string>
#include <vector>

#include "platform/database/DatabaseConnection.h"

struct STracedStatements {
  std::vector<std::string> Statements;
  std::string FailPrefix;
  int32_t FailAt = 0;  // counted from 1 among the statements with the prefix; 0: none fails
  int32_t Matched = 0;

  int32_t Count(const std::string& prefix) const {
    int32_t count = 0;
    for (const std::string& statement : Statements) count += statement.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }
  void FailNth(const std::string& prefix, int32_t n) {
    FailPrefix = prefix;
    FailAt = n;
    Matched = 0;
  }
};

// Passes every call on to the real connection; a test connection overrides what it watches.
class CForwardingConnection : public IDatabaseConnection {
 public:
  explicit CForwardingConnection(std::unique_ptr<IDatabaseConnection> inner) : m_Inner(std::move(inner)) {}

  void Close() override { m_Inner->Close(); }
  bool Execute(const char* sql, IDatabaseResult* result) override { return m_Inner->Execute(sql, result); }
  bool MoveNext(IDatabaseResult* result) override { return m_Inner->MoveNext(result); }
  int32_t GetRowCount(IDatabaseResult* result) override { return m_Inner->GetRowCount(result); }
  int32_t GetRecordCount(IDatabaseResult* result) override { return m_Inner->GetRecordCount(result); }
  int32_t GetAffectedRowCount(IDatabaseResult* result) override { return m_Inner->GetAffectedRowCount(result); }
  int32_t GetLastInsertId(IDatabaseResult* result, const char* tableName) override {
    return m_Inner->GetLastInsertId(result, tableName);
  }
  std::unique_ptr<IDatabaseResult> CreateResult(int32_t mode) override { return m_Inner->CreateResult(mode); }
  bool IsOpen() const override { return m_Inner->IsOpen(); }
  int32_t GetDialect() const override { return m_Inner->GetDialect(); }
  bool LastFailureIsTransient() const override { return m_Inner->LastFailureIsTransient(); }
  bool LastFailureIsLoginRefused() const override { return m_Inner->LastFailureIsLoginRefused(); }
  std::string GetLastError() const override { return m_Inner->GetLastError(); }

 private:
  std::unique_ptr<IDatabaseConnection> m_Inner;
};

class CTracingConnection : public CForwardingConnection {
 public:
  CTracingConnection(std::unique_ptr<IDatabaseConnection> inner, std::shared_ptr<STracedStatements> trace)
      : CForwardingConnection(std::move(inner)), m_Trace(std::move(trace)) {}

  bool Execute(const char* sql, IDatabaseResult* result) override {
    m_Trace->Statements.push_back(sql);
    if (m_Trace->FailAt > 0 && m_Trace->Statements.back().rfind(m_Trace->FailPrefix, 0) == 0 &&
        ++m_Trace->Matched == m_Trace->FailAt) {
      return false;
    }
    return CForwardingConnection::Execute(sql, result);
  }

 private:
  std::shared_ptr<STracedStatements> m_Trace;
};
