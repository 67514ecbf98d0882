#pragma once
// One table of a database: its name, its columns, the builders of its statements, the SQL
// literals of its values and the conversion of a result row into variables. A record set is
// closed (no result) or open (one result); it has no lock of its own: all use happens under
// the database's statement lock.
//
// Rows are read by column name where the engine names the result's columns, so a table whose
// columns stand in another order or that has columns of its own reads the same; a row that
// lacks a column the read needs is refused (and logged once per statement). An engine without
// names gives the fields in table order, and a row with another field count is refused.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime/StdStr.h"
#include "core/storage/SqlValue.h"

class CBaseDatabase;
class IDatabaseResult;

// Column kinds.
enum ERecordSetColumnKind : int32_t {
  eColumnAutoId = 1,    // auto-increment primary key, 32-bit
  eColumnInteger = 2,   // size 1 (byte), 2, 4 or 8 bytes
  eColumnBoolean = 3,
  eColumnText = 4,      // size = maximum length in characters
  eColumnTimeOfDay = 5,
  eColumnDateTime = 6,
};

class CRecordSet {
 public:
  class CColumn {
   public:
    CColumn(const char* name, int32_t kind, int32_t size, CValuePointer bound)
        : Name(name), Kind(kind), Size(size), Bound(bound) {}
    virtual ~CColumn() = default;

    CStdStr Name;
    int32_t Kind;
    int32_t Size;
    CValuePointer Bound;  // null: written and read through arguments only
    // A path: a text longer than the column is never cut (it would name another folder);
    // the statement is refused instead.
    bool KeptWhole = false;
  };

  // Walks the arguments of one statement; past the end it gives zero values.
  class CArgumentCursor {
   public:
    explicit CArgumentCursor(const std::vector<CSqlArgument>& values) : m_Values(values) {}
    const CSqlArgument& Next();

   private:
    const std::vector<CSqlArgument>& m_Values;
    size_t m_Next = 0;
  };

  explicit CRecordSet(CBaseDatabase* database);
  CRecordSet(const CRecordSet&) = delete;
  CRecordSet& operator=(const CRecordSet&) = delete;
  virtual ~CRecordSet();

  // Creates the table; false when the set does not open or the engine refuses.
  virtual bool CreateTable();

  void AddColumn(const char* name, int32_t kind, int32_t size, CValuePointer bound = nullptr);
  const std::vector<CColumn>& GetColumns() const { return m_Columns; }
  void KeepWhole(int32_t index) { m_Columns.at(static_cast<size_t>(index)).KeptWhole = true; }

  // The table name as the statements write it in the current dialect: in double quotes in
  // dialect 2, plain otherwise.
  CStdStr GetTableName() const;
  CBaseDatabase* GetDatabase() const { return m_Database; }
  IDatabaseResult* GetResult() const { return m_Result.get(); }

  // False when a result is open already (it stays) or the database has no connection.
  bool Open(int32_t mode);
  // Harmless on a closed set.
  bool Close();
  bool IsOpen() const { return m_Result != nullptr; }

  // Statement builders: one statement each, run on the current result; the result is the
  // engine's, except that an UPDATE that changed no row fails. Values follow the index lists
  // (for Update: the set list, then the where list). Texts are made valid UTF-8 and cut at
  // their column's size, except kept-whole ones, which refuse the statement (logged) instead.
  // In dialect 2 an INSERT returns the new row's ID with it (GetLastInsertId).
  bool Insert(const std::vector<int32_t>& columns, const std::vector<CSqlArgument>& values);
  bool Update(const std::vector<int32_t>& setColumns, const std::vector<int32_t>& whereColumns,
              const std::vector<CSqlArgument>& values);
  bool Select(const std::vector<int32_t>& whereColumns, const std::vector<CSqlArgument>& values);
  bool Delete(const std::vector<int32_t>& whereColumns, const std::vector<CSqlArgument>& values);
  bool SelectBound(const std::vector<int32_t>& whereColumns, const std::vector<int32_t>& orderColumns);

  // SQL literals; an index outside the columns gives an empty text (and takes no argument).
  CStdStr GetBoundValueText(int32_t index) const;
  CStdStr GetArgumentValueText(int32_t index, CArgumentCursor& arguments) const;
  // Quoted name, operator and literal with no blanks between them.
  CStdStr GetBoundCondition(int32_t index, const char* op) const;
  CStdStr GetArgumentCondition(const char* op, int32_t index, CArgumentCursor& arguments) const;
  CStdStr FormatCondition(const char* op, int32_t index, const CSqlArgument& value) const;

  // Steps the result and reads the row into the bound variables.
  bool MoveNext();
  // Steps the result and reads the listed fields into the outputs.
  bool MoveNextColumns(const std::vector<int32_t>& columns, const std::vector<CValuePointer>& outputs);
  // Both refuse (and log) a row whose field count differs from the column count.
  bool ReadBoundColumns();
  bool ReadColumns(const std::vector<int32_t>& columns, const std::vector<CValuePointer>& outputs);

  int32_t GetRowCount();
  int32_t GetAffectedRowCount();
  int32_t GetLastInsertId();

  // Logs, with the database as source, every column of the record set that the table lacks
  // (its rows are refused until it is upgraded); false when one lacks or the table cannot be
  // read. True on an engine that does not name columns.
  bool CheckTableColumns();

  // The text inside the apostrophes of a literal: apostrophes doubled, and backslashes too
  // except in dialect 2, whose engine keeps them as they are. Bytes that are not UTF-8 (a
  // name in an 8-bit code page, a cut sequence) are taken as Windows-1252 characters, so the
  // engine takes the text and it stays readable. Null gives empty.
  static CStdStr EscapeText(const char* text);
  // A column name quoted for the current dialect: backticks in 0 and 1, double quotes in 2.
  static CStdStr QuoteName(const char* name);

 protected:
  // The plain name; the quoting follows the dialect when a statement is built.
  void SetTableName(const char* name) { m_TableName = name; }
  const CStdStr& GetPlainTableName() const { return m_TableName; }
  // Converts field i of the current row by the column's kind into the output.
  void ReadField(int32_t field, const CColumn& column, const CValuePointer& output) const;
  // The field of the current row that holds the column; -1 when the row has none.
  int32_t FieldOf(int32_t column);
  // Whether the current row holds every bound column; nothing is logged.
  bool RowHasBoundColumns();
  // Runs a statement of the table's own on the current result.
  bool RunStatement(const CStdStr& sql);

 private:
  // Maps the columns to the fields of the current result, once per statement.
  void MapFields();
  // Whether the current row holds the columns; logs the first lack of each statement.
  bool RequireColumns(const std::vector<int32_t>& columns);
  // The literal of an argument; a kept-whole text that is too long fills the refusal (when
  // it is still empty) with the line to log.
  CStdStr ArgumentLiteral(int32_t index, CArgumentCursor& arguments, CStdStr* refusal) const;
  CStdStr ArgumentCondition(const char* op, int32_t index, CArgumentCursor& arguments, CStdStr* refusal) const;

  CStdStr m_TableName;
  CBaseDatabase* m_Database;
  std::vector<CColumn> m_Columns;
  std::unique_ptr<IDatabaseResult> m_Result;
  std::vector<int32_t> m_FieldOfColumn;
  bool m_FieldsMapped = false;
  int32_t m_NamelessFieldCount = -1;  // an engine without names: the field count; else -1
  bool m_LackLogged = false;
};

// Opens a record set for one operation and closes it when it goes.
class CUseRecordSet {
 public:
  // Logs "CUseRecordSet: Error while opening the '%s' record set" when the open fails.
  CUseRecordSet(CRecordSet& recordSet, int32_t mode);
  ~CUseRecordSet();
  CUseRecordSet(const CUseRecordSet&) = delete;
  CUseRecordSet& operator=(const CUseRecordSet&) = delete;

  bool IsOpen() const { return m_Opened; }

 private:
  CRecordSet& m_RecordSet;
  bool m_Opened;
};
