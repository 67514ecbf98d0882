#pragma once
// Test support: a connection that keeps every statement it is given, fails the ones a test
// names and answers every SELECT with the rows the test set. The test keeps the shared state
// after the database took the connection.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/database/DatabaseConnection.h"

struct SScriptedDatabase {
  int32_t Dialect = 0;
  std::vector<std::string> Statements;
  // Statements that start with one of these fail.
  std::vector<std::string> Failing;
  std::vector<std::vector<std::string>> Rows;
  // Rows for the SELECTs that contain the text (the first match), before Rows.
  std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>> RowsFor;
  bool Closed = false;
  // Given to every insert.
  int32_t LastInsertId = 0;
  // Rows every INSERT, UPDATE and DELETE changes.
  int32_t AffectedRows = 1;
};

class CScriptedConnection : public IDatabaseConnection {
 public:
  explicit CScriptedConnection(std::shared_ptr<SScriptedDatabase> state) : m_State(std::move(state)) {}

  void Close() override { m_State->Closed = true; }
  bool Execute(const char* sql, IDatabaseResult* result) override {
    m_State->Statements.push_back(sql);
    for (const std::string& failing : m_State->Failing) {
      if (std::string(sql).rfind(failing, 0) == 0) return false;
    }
    CResult* target = static_cast<CResult*>(result);
    target->Rows = std::string(sql).rfind("SELECT", 0) == 0 ? RowsOf(sql) : std::vector<std::vector<std::string>>();
    target->Row = -1;
    return true;
  }
  bool MoveNext(IDatabaseResult* result) override {
    CResult* target = static_cast<CResult*>(result);
    if (target->Row < static_cast<int32_t>(target->Rows.size())) ++target->Row;
    return target->Row < static_cast<int32_t>(target->Rows.size());
  }
  int32_t GetRowCount(IDatabaseResult* result) override {
    return static_cast<int32_t>(static_cast<CResult*>(result)->Rows.size());
  }
  int32_t GetRecordCount(IDatabaseResult* result) override { return GetRowCount(result); }
  int32_t GetAffectedRowCount(IDatabaseResult*) override { return m_State->AffectedRows; }
  int32_t GetLastInsertId(IDatabaseResult*, const char*) override { return m_State->LastInsertId; }
  std::unique_ptr<IDatabaseResult> CreateResult(int32_t) override { return std::make_unique<CResult>(); }
  bool IsOpen() const override { return !m_State->Closed; }
  int32_t GetDialect() const override { return m_State->Dialect; }

 private:
  const std::vector<std::vector<std::string>>& RowsOf(const char* sql) const {
    for (const auto& [text, rows] : m_State->RowsFor) {
      if (std::string(sql).find(text) != std::string::npos) return rows;
    }
    return m_State->Rows;
  }
  struct CResult : IDatabaseResult {
    int32_t GetFieldCount() const override {
      return Row >= 0 && Row < static_cast<int32_t>(Rows.size()) ? static_cast<int32_t>(Rows[Row].size()) : 0;
    }
    const char* GetFieldText(int32_t index) const override {
      if (index < 0 || index >= GetFieldCount()) return nullptr;
      return Rows[Row][index].c_str();
    }
    // An engine that gives no names: the rows are in table column order.
    const char* GetFieldName(int32_t) const override { return nullptr; }
    std::vector<std::vector<std::string>> Rows;
  // Rows for the SELECTs that contain the text (the first match), before Rows.
  std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>> RowsFor;
    int32_t Row = -1;
  };

  std::shared_ptr<SScriptedDatabase> m_State;
};
