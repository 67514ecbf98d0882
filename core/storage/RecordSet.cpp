/*
 * Builds SQL text for one table from its list of columns, runs it through the owning database and
 * copies result rows into bound variables or given outputs. A set holds at most one result: Open
 * creates it, a statement runs on it, MoveNext reads its rows and Close drops it, with
 * CUseRecordSet tying that span to a scope. CreateTable and CheckTableColumns open the set
 * themselves, so they need it closed; the other statements expect the caller to have opened it.
 * Quoting, literals and types follow the global SqlDialect, and times follow the global
 * TimesAreUtc.
 */
#include "core/storage/RecordSet.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <strings.h>

#include "core/runtime/LogRouter.h"
#include "core/runtime/TextRoutines.h"
#include "core/storage/BaseDatabase.h"
#include "core/storage/SqlDialect.h"
#include "platform/database/DatabaseConnection.h"

namespace {

// Dialect 2 has double-quoted names, true and false as words, and backslashes as plain characters.
// Where only this test is made, dialects 0 and 1 share the other form.
bool IsDialect2() { return SqlDialect.load(std::memory_order_relaxed) == 2; }

// For a text column the returned pointer lies inside the buffer, so it holds only until the buffer
// is next formatted; a size of 50 gives VARCHAR(50), or TEXT(50) in dialect 1. Integer sizes are
// bytes, text sizes are characters.
const char* ColumnType(const CRecordSet::CColumn& column, int32_t dialect, CStdStr& buffer) {
  switch (column.Kind) {
    case eColumnAutoId:
      return dialect == 0 ? "INTEGER AUTO_INCREMENT PRIMARY KEY" : dialect == 1 ? "COUNTER PRIMARY KEY" : "SERIAL";
    case eColumnInteger:
      // Eight-byte integers live in a floating-point column, which is exact up to 2^53. ReadField
      // therefore scans them back as a double.
      if (column.Size == 8) return dialect == 2 ? "DOUBLE PRECISION" : "DOUBLE";
      if (column.Size == 4) return "INTEGER";
      if (column.Size == 1) return dialect == 0 ? "TINYINT" : dialect == 1 ? "BYTE" : "SMALLINT";
      return "SMALLINT";
    case eColumnBoolean:
      return dialect == 2 ? "BOOLEAN" : "BIT";
    case eColumnText:
      buffer.Format(dialect == 1 ? "TEXT(%d)" : "VARCHAR(%d)", column.Size);
      return buffer.c_str();
    case eColumnTimeOfDay:
      return dialect == 2 ? "TIME(4) without time zone" : "TIME";
    case eColumnDateTime:
      return dialect == 2 ? "TIMESTAMP(4) without time zone" : "DATETIME";
    default:
      return "";
  }
}

CStdStr BooleanLiteral(int64_t value) {
  if (IsDialect2()) return value != 0 ? "true" : "false";
  return std::to_string(static_cast<int32_t>(value));
}

// The byte length of the first characters of a valid UTF-8 text; the whole when it has
// fewer.
size_t LengthOfCharacters(const std::string& text, int32_t characters, int32_t* counted) {
  // Bytes of the form 10xxxxxx continue a character and are not counted. With "éa" and a limit of
  // 1, byte 0 counts, byte 1 is skipped, and byte 2 starts the second character, so the result is
  // 2 and the é stays whole.
  int32_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Tested before counting, so the cut falls at the start of the first character too many, after
    // all bytes of the last one kept.
    if (count == characters) {
      if (counted != nullptr) *counted = count;
      return i;
    }
    ++count;
  }
  if (counted != nullptr) *counted = count;
  return text.size();
}

// The engine refuses a row whose text is longer than its column, so a text is cut at the
// column size, counted in characters, and the row is kept. A kept-whole text is not cut: the
// refusal names it instead.
CStdStr TextLiteral(const char* text, const CRecordSet::CColumn& column, CStdStr* refusal) {
  // A null text is stored as an empty text, not as SQL NULL.
  if (text == nullptr) return "''";
  // Repaired before it is measured, because the character count relies on well-formed sequences.
  std::string valid = MakeValidUtf8(text);
  // A size of zero or less means no limit.
  if (column.Size > 0) {
    const size_t cut = LengthOfCharacters(valid, column.Size, nullptr);
    if (cut < valid.size()) {
      if (!column.KeptWhole) {
        valid.resize(cut);
      } else if (refusal != nullptr && refusal->empty()) {
        int32_t characters = 0;
        // The limit is set out of reach so that the count runs to the end and gives the full
        // number of characters for the message.
        LengthOfCharacters(valid, INT32_MAX, &characters);
        refusal->Format("The %s \"%s\" has %d characters, more than the column's %d: the row is not written",
                        column.Name.c_str(), valid.c_str(), characters, column.Size);
      }
    }
  }
  // Escaping comes after the cut, so doubled quotes do not use up the column's size: "it's!" in a
  // column of 4 is cut to "it's" and written as 'it''s'.
  return "'" + CRecordSet::EscapeText(valid.c_str()) + "'";
}

CStdStr TimeLiteral(const CTimeInterval& span, bool hashQuoted) {
  const char* quote = hashQuoted ? "#" : "'";
  return quote + span.FormatTokens("%H:%M:%S") + quote;
}

// TimesAreUtc decides whether the instant is written as UTC or local time, and ReadField hands the
// same flag to the reading side. The format ends at whole seconds, so fractions are not stored.
CStdStr DateTimeLiteral(const CDateTime& time) {
  const char* quote = IsDialect2() ? "'" : "#";
  return quote + time.Format("%Y-%O-%D %H:%M:%S", TimesAreUtc.load(std::memory_order_relaxed)) + quote;
}

// A decimal number at the start of the text (after blanks); false when there is none.
bool ScanInteger(const char* text, int64_t* value) {
  if (text == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  // Text after the number is ignored, so "12abc" reads as 12, and a number beyond 64 bits comes
  // back as the nearest limit.
  const long long scanned = std::strtoll(text, &end, 10);
  if (end == text) return false;
  *value = scanned;
  return true;
}

// Unlike ScanInteger, this writes the output even when it fails. It also accepts "inf" and "nan",
// which is why ReadField tests for a finite value.
bool ScanDouble(const char* text, double* value) {
  if (text == nullptr) return false;
  char* end = nullptr;
  *value = std::strtod(text, &end);
  return end != text;
}

// An empty list gives an empty text, which Update uses to tell that it has no condition.
CStdStr Join(const std::vector<CStdStr>& parts, const char* separator) {
  CStdStr text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

}  // namespace

// Hands out the values in order. Past the end it returns one shared null argument, so a list that
// is too short yields null values instead of reading beyond it.
const CSqlArgument& CRecordSet::CArgumentCursor::Next() {
  static const CSqlArgument kMissing(nullptr);
  return m_Next < m_Values.size() ? m_Values[m_Next++] : kMissing;
}

CRecordSet::CRecordSet(CBaseDatabase* database) : m_Database(database) {}

CRecordSet::~CRecordSet() { Close(); }

// The order of these calls fixes the column numbers that statements and readers take. An automatic
// id belongs in column 0, the only place Insert looks for it.
void CRecordSet::AddColumn(const char* name, int32_t kind, int32_t size, CValuePointer bound) {
  m_Columns.emplace_back(name, kind, size, bound);
}

// PostgreSQL folds unquoted names to lower case, so the quotes keep the spelling the table was
// created with.
CStdStr CRecordSet::GetTableName() const {
  if (!IsDialect2()) return m_TableName;
  return "\"" + m_TableName + "\"";
}

CStdStr CRecordSet::QuoteName(const char* name) {
  const char* quote = IsDialect2() ? "\"" : "`";
  return quote + CStdStr(name) + quote;
}

// Gives the inside of a literal without its outer quotes. Quotes are always doubled, backslashes
// only where the engine treats them as escapes: it's a\b becomes it''s a\b in dialect 2 and it''s
// a\\b in the others.
CStdStr CRecordSet::EscapeText(const char* text) {
  if (text == nullptr) return {};
  const bool doubleBackslashes = !IsDialect2();
  const CStdStr valid = MakeValidUtf8(text);
  CStdStr escaped;
  for (const char* c = valid.c_str(); *c != '\0'; ++c) {
    escaped += *c;
    if (*c == '\'' || (*c == '\\' && doubleBackslashes)) escaped += *c;
  }
  return escaped;
}

bool CRecordSet::Open(int32_t mode) {
  // A set that is already open is refused, so a result still being read is not replaced.
  if (m_Result != nullptr || m_Database == nullptr) return false;
  m_Result = m_Database->CreateResult(mode);
  return m_Result != nullptr;
}

// May be called repeatedly: an explicit Close before the end of a CUseRecordSet scope does no
// harm.
bool CRecordSet::Close() {
  m_Result.reset();
  return true;
}

bool CRecordSet::CreateTable() {
  CUseRecordSet use(*this, 0);
  if (!use.IsOpen()) return false;
  const int32_t dialect = SqlDialect.load(std::memory_order_relaxed);
  CStdStr sql = "CREATE TABLE ";
  // In dialects 1 and 2 the statement has no such clause, so an existing table makes it fail and
  // the method returns false. A false here does not by itself mean that the table is missing.
  if (dialect == 0) sql += "IF NOT EXISTS ";
  sql += dialect == 2 ? GetTableName() : CStdStr("`" + m_TableName + "`");
  sql += " (";
  CStdStr typeBuffer;
  for (size_t i = 0; i < m_Columns.size(); ++i) {
    if (i > 0) sql += ",";
    // The type text is copied into the statement at once, so a single buffer can serve all
    // columns.
    sql += "\"" + m_Columns[i].Name + "\" " + ColumnType(m_Columns[i], dialect, typeBuffer);
  }
  sql += ")";
  const bool created = RunStatement(sql);
  Close();
  return created;
}

// Writes the current content of the bound variable as a literal. A column number out of range or a
// column without a variable gives an empty text.
CStdStr CRecordSet::GetBoundValueText(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_Columns.size()) return {};
  const CColumn& column = m_Columns[index];
  const CValuePointer& value = column.Bound;
  if (value.IsNull()) return {};
  switch (column.Kind) {
    case eColumnAutoId:
      return std::to_string(static_cast<int32_t>(value.GetInteger()));
    case eColumnInteger:
      if (column.Size == 8) return std::to_string(value.GetInteger());
      // One-byte values are unsigned: a stored -1 is written as 255, matching the mask in
      // ReadField.
      if (column.Size == 1) return std::to_string(static_cast<uint8_t>(value.GetInteger()));
      return std::to_string(static_cast<int32_t>(value.GetInteger()));
    case eColumnBoolean:
      return BooleanLiteral(static_cast<uint8_t>(value.GetInteger()));
    case eColumnText:
      return TextLiteral(value.GetText().c_str(), column, nullptr);
    case eColumnTimeOfDay:
      return TimeLiteral(value.GetSpan(), false);
    case eColumnDateTime:
      return DateTimeLiteral(value.GetTime());
    default:
      return {};
  }
}

CStdStr CRecordSet::GetArgumentValueText(int32_t index, CArgumentCursor& arguments) const {
  return ArgumentLiteral(index, arguments, nullptr);
}

CStdStr CRecordSet::ArgumentLiteral(int32_t index, CArgumentCursor& arguments, CStdStr* refusal) const {
  if (index < 0 || static_cast<size_t>(index) >= m_Columns.size()) return {};
  const CColumn& column = m_Columns[index];
  // Integers of a size other than 1, 2, 4 and 8 have no argument form.
  if (column.Kind == eColumnInteger && column.Size != 1 && column.Size != 2 && column.Size != 4 && column.Size != 8) {
    return {};
  }
  // A value is taken only after the column has passed the checks above, so a skipped column uses
  // none up. With columns 1, 99 and 2, where 99 does not exist, and values a and b, column 1 gets
  // a and column 2 gets b.
  const CSqlArgument& value = arguments.Next();
  switch (column.Kind) {
    case eColumnAutoId:
      return std::to_string(static_cast<int32_t>(value.GetInteger()));
    case eColumnInteger:
      if (column.Size == 8) return std::to_string(value.GetInteger());
      return std::to_string(static_cast<int32_t>(value.GetInteger()));
    case eColumnBoolean:
      return BooleanLiteral(static_cast<int32_t>(value.GetInteger()));
    case eColumnText:
      return TextLiteral(value.GetText(), column, refusal);
    case eColumnTimeOfDay:
      return TimeLiteral(value.GetSpan(), !IsDialect2());
    case eColumnDateTime:
      return DateTimeLiteral(value.GetTime());
    default:
      return {};
  }
}

CStdStr CRecordSet::GetBoundCondition(int32_t index, const char* op) const {
  if (index < 0 || static_cast<size_t>(index) >= m_Columns.size()) return {};
  return QuoteName(m_Columns[index].Name.c_str()) + op + GetBoundValueText(index);
}

CStdStr CRecordSet::GetArgumentCondition(const char* op, int32_t index, CArgumentCursor& arguments) const {
  return ArgumentCondition(op, index, arguments, nullptr);
}

CStdStr CRecordSet::ArgumentCondition(const char* op, int32_t index, CArgumentCursor& arguments, CStdStr* refusal) const {
  if (index < 0 || static_cast<size_t>(index) >= m_Columns.size()) return {};
  CStdStr name = QuoteName(m_Columns[index].Name.c_str());
  return name + op + ArgumentLiteral(index, arguments, refusal);
}

// Wraps the single value in a list of its own, for callers that put a condition together outside
// the column-list methods.
CStdStr CRecordSet::FormatCondition(const char* op, int32_t index, const CSqlArgument& value) const {
  const std::vector<CSqlArgument> values{value};
  CArgumentCursor arguments(values);
  return GetArgumentCondition(op, index, arguments);
}

namespace {

void LogRefusal(const CStdStr& refusal, const CStdStr& table) {
  CLogRouter::GetInstance()->Log(nullptr, refusal.c_str(), eLogError, table.c_str());
}

}  // namespace

bool CRecordSet::Insert(const std::vector<int32_t>& columns, const std::vector<CSqlArgument>& values) {
  CArgumentCursor arguments(values);
  std::vector<CStdStr> names;
  std::vector<CStdStr> literals;
  CStdStr refusal;
  for (int32_t index : columns) {
    // Skipped before either list grows, so names and literals stay paired.
    if (index < 0 || static_cast<size_t>(index) >= m_Columns.size()) continue;
    names.push_back(QuoteName(m_Columns[index].Name.c_str()));
    literals.push_back(ArgumentLiteral(index, arguments, &refusal));
  }
  // All literals are built first and the refusal is tested before anything is sent, so a refused
  // row reaches the database in no part.
  if (!refusal.empty()) {
    LogRefusal(refusal, GetTableName());
    return false;
  }
  CStdStr sql = "INSERT INTO " + GetTableName() + " (" + Join(names, ",") + ") VALUES (" + Join(literals, ",") + ")";
  // The new id comes with the row itself: asking for it afterwards is a second statement,
  // which may fail after the row was made.
  if (IsDialect2() && !m_Columns.empty() && m_Columns[0].Kind == eColumnAutoId) {
    sql += " RETURNING " + QuoteName(m_Columns[0].Name.c_str());
  }
  return RunStatement(sql);
}

// The values come in one list, first those to set and then those of the condition. Setting columns
// 2 and 3 where column 0 matches takes the two new values followed by the key.
bool CRecordSet::Update(const std::vector<int32_t>& setColumns, const std::vector<int32_t>& whereColumns,
                        const std::vector<CSqlArgument>& values) {
  CArgumentCursor arguments(values);
  CStdStr refusal;
  std::vector<CStdStr> assignments;
  for (int32_t index : setColumns) assignments.push_back(ArgumentCondition("=", index, arguments, &refusal));
  std::vector<CStdStr> conditions;
  // Conditions pass no refusal: only a text that would be stored can stop the update.
  for (int32_t index : whereColumns) conditions.push_back(GetArgumentCondition("=", index, arguments));
  if (!refusal.empty()) {
    LogRefusal(refusal, GetTableName());
    return false;
  }
  CStdStr sql = "UPDATE " + GetTableName() + " SET " + Join(assignments, ",");
  const CStdStr where = Join(conditions, " AND ");
  // Without condition columns the statement changes every row of the table.
  if (!where.empty()) sql += " WHERE " + where;
  // A row that is gone is not updated: that is no success.
  return RunStatement(sql) && GetAffectedRowCount() > 0;
}

// Needs at least one existing column, because WHERE is written in any case. SelectBound is the one
// that can read a whole table.
bool CRecordSet::Select(const std::vector<int32_t>& whereColumns, const std::vector<CSqlArgument>& values) {
  CArgumentCursor arguments(values);
  std::vector<CStdStr> conditions;
  for (int32_t index : whereColumns) {
    if (index < 0 || static_cast<size_t>(index) >= m_Columns.size()) continue;
    conditions.push_back(GetArgumentCondition("=", index, arguments));
  }
  return RunStatement("SELECT * FROM " + GetTableName() + " WHERE " + Join(conditions, " AND "));
}

// As in Select, WHERE is always written, so an empty column list does not turn into a deletion of
// all rows; the engine gets an incomplete statement instead.
bool CRecordSet::Delete(const std::vector<int32_t>& whereColumns, const std::vector<CSqlArgument>& values) {
  CArgumentCursor arguments(values);
  std::vector<CStdStr> conditions;
  for (int32_t index : whereColumns) {
    if (index < 0 || static_cast<size_t>(index) >= m_Columns.size()) continue;
    conditions.push_back(GetArgumentCondition("=", index, arguments));
  }
  // Dialect 1 has its own form of DELETE, with a star.
  const char* prefix = SqlDialect.load(std::memory_order_relaxed) == 1 ? "DELETE * FROM " : "DELETE FROM ";
  return RunStatement(prefix + GetTableName() + " WHERE " + Join(conditions, " AND "));
}

// Conditions take their values from the bound variables, so the caller fills those before the
// call. MoveNext later overwrites the same variables with each row read. An empty condition list
// selects every row.
bool CRecordSet::SelectBound(const std::vector<int32_t>& whereColumns, const std::vector<int32_t>& orderColumns) {
  CStdStr sql = "SELECT * FROM " + GetTableName();
  if (!whereColumns.empty()) {
    std::vector<CStdStr> conditions;
    for (int32_t index : whereColumns) conditions.push_back(GetBoundCondition(index, "="));
    sql += " WHERE " + Join(conditions, " AND ");
  }
  if (!orderColumns.empty()) {
    std::vector<CStdStr> names;
    for (int32_t index : orderColumns) {
      if (index >= 0 && static_cast<size_t>(index) < m_Columns.size()) {
        names.push_back(QuoteName(m_Columns[index].Name.c_str()));
      }
    }
    sql += " ORDER BY " + Join(names, ", ");
  }
  return RunStatement(sql);
}

// False means either that there is no further row or that the row lacks a bound column. A reading
// loop ends in both cases, and the second one is logged.
bool CRecordSet::MoveNext() { return m_Database->MoveNext(m_Result.get()) && ReadBoundColumns(); }

// Reads chosen columns into the outputs at the same positions and leaves the bound variables
// alone.
bool CRecordSet::MoveNextColumns(const std::vector<int32_t>& columns, const std::vector<CValuePointer>& outputs) {
  return m_Database->MoveNext(m_Result.get()) && ReadColumns(columns, outputs);
}

// Works out once per statement which result field belongs to which column; RunStatement clears the
// mark. Results may therefore return their fields in another order than the columns were added.
void CRecordSet::MapFields() {
  if (m_FieldsMapped) return;
  const int32_t fields = m_Result != nullptr ? m_Result->GetFieldCount() : 0;
  // Before the first row there is nothing to map.
  if (fields == 0) return;
  // Marked before the matching, so a result that does not fit is not examined again for each row;
  // its columns stay at -1.
  m_FieldsMapped = true;
  m_FieldOfColumn.assign(m_Columns.size(), -1);
  // Without field names only the position can match, and that is trusted only when the counts
  // agree. Five fields against six columns leave every column unmapped, which RequireColumns then
  // reports.
  if (m_Result->GetFieldName(0) == nullptr) {
    m_NamelessFieldCount = fields;
    if (fields != static_cast<int32_t>(m_Columns.size())) return;
    for (size_t i = 0; i < m_Columns.size(); ++i) m_FieldOfColumn[i] = static_cast<int32_t>(i);
    return;
  }
  // A negative count marks a result with names, where the total number of fields does not matter.
  m_NamelessFieldCount = -1;
  for (int32_t field = 0; field < fields; ++field) {
    const char* name = m_Result->GetFieldName(field);
    if (name == nullptr) continue;
    for (size_t i = 0; i < m_Columns.size(); ++i) {
      // Names match without regard to case. The first field of a name wins, and a later field of
      // the same name cannot take over its column.
      if (m_FieldOfColumn[i] < 0 && strcasecmp(m_Columns[i].Name.c_str(), name) == 0) {
        m_FieldOfColumn[i] = field;
        break;
      }
    }
  }
}

// Gives -1 for a column that is out of range, not in the result, or asked for before any fields
// are known.
int32_t CRecordSet::FieldOf(int32_t column) {
  MapFields();
  if (!m_FieldsMapped || column < 0 || static_cast<size_t>(column) >= m_FieldOfColumn.size()) return -1;
  return m_FieldOfColumn[column];
}

// A quiet test that logs nothing, unlike RequireColumns.
bool CRecordSet::RowHasBoundColumns() {
  for (size_t i = 0; i < m_Columns.size(); ++i) {
    if (!m_Columns[i].Bound.IsNull() && FieldOf(static_cast<int32_t>(i)) < 0) return false;
  }
  return true;
}

// Callers pass only existing column numbers, since the message below indexes the column list
// directly. A result without fields fails here without a log entry.
bool CRecordSet::RequireColumns(const std::vector<int32_t>& columns) {
  MapFields();
  if (!m_FieldsMapped) return false;
  const CStdStr table = GetTableName();
  if (m_NamelessFieldCount >= 0 && m_NamelessFieldCount != static_cast<int32_t>(m_Columns.size())) {
    if (!m_LackLogged) {
      CStdStr text;
      text.Format("The column count of the result (%d) doesn't match the record set (%d)", m_NamelessFieldCount,
                  static_cast<int32_t>(m_Columns.size()));
      CLogRouter::GetInstance()->Log(nullptr, text.c_str(), eLogError, table.c_str());
    }
    m_LackLogged = true;
    return false;
  }
  for (int32_t column : columns) {
    if (FieldOf(column) >= 0) continue;
    // Logged once per statement; otherwise a long result would repeat the same message for each
    // row.
    if (!m_LackLogged) {
      CStdStr text;
      text.Format("The result lacks the column \"%s\" of the record set", m_Columns[column].Name.c_str());
      CLogRouter::GetInstance()->Log(nullptr, text.c_str(), eLogError, table.c_str());
    }
    m_LackLogged = true;
    return false;
  }
  return true;
}

bool CRecordSet::ReadBoundColumns() {
  std::vector<int32_t> bound;
  for (size_t i = 0; i < m_Columns.size(); ++i) {
    if (!m_Columns[i].Bound.IsNull()) bound.push_back(static_cast<int32_t>(i));
  }
  // All bound columns are checked before the first is written, so a row that is turned down leaves
  // the variables as they were.
  if (!RequireColumns(bound)) return false;
  for (int32_t column : bound) ReadField(FieldOf(column), m_Columns[column], m_Columns[column].Bound);
  return true;
}

bool CRecordSet::ReadColumns(const std::vector<int32_t>& columns, const std::vector<CValuePointer>& outputs) {
  std::vector<int32_t> listed;
  for (int32_t index : columns) {
    if (index >= 0 && static_cast<size_t>(index) < m_Columns.size()) listed.push_back(index);
  }
  if (!RequireColumns(listed)) return false;
  // Positions run over the caller's own list, not the filtered one, so outputs stay aligned when a
  // column number is out of range; that output is left untouched. Columns beyond the last output
  // are still required, though not read.
  for (size_t i = 0; i < columns.size() && i < outputs.size(); ++i) {
    const int32_t index = columns[i];
    if (index >= 0 && static_cast<size_t>(index) < m_Columns.size()) ReadField(FieldOf(index), m_Columns[index], outputs[i]);
  }
  return true;
}

// A number, flag, time span or time that is null or unreadable is set to zero or its default
// value, so nothing from the previous row remains in the output.
void CRecordSet::ReadField(int32_t field, const CColumn& column, const CValuePointer& output) const {
  const char* text = m_Result != nullptr ? m_Result->GetFieldText(field) : nullptr;
  int64_t number = 0;
  switch (column.Kind) {
    case eColumnAutoId:
    case eColumnInteger:
      if (column.Kind == eColumnInteger && column.Size == 8) {
        double value = 0;
        // Kept in a floating-point column; a value no 64-bit integer holds reads as 0.
        const bool scanned = ScanDouble(text, &value) && std::isfinite(value) && std::fabs(value) < 9.2e18;
        // The range test comes before the conversion because converting a double that does not fit
        // is undefined in C++. Any fraction is dropped.
        output.SetInteger(scanned ? static_cast<int64_t>(value) : 0);
      } else {
        const int32_t value = ScanInteger(text, &number) ? static_cast<int32_t>(number) : 0;
        // One-byte values come back as 0 to 255, so a stored -1 reads as 255.
        output.SetInteger(column.Kind == eColumnInteger && column.Size == 1 ? (value & 0xFF) : value);
      }
      break;
    case eColumnBoolean:
      if (IsDialect2()) {
        // PostgreSQL sends a true boolean as the text "t"; any other text reads as false.
        output.SetInteger(text != nullptr && std::strcmp(text, "t") == 0 ? 1 : 0);
      } else {
        output.SetInteger(ScanInteger(text, &number) && static_cast<int32_t>(number) != 0 ? 1 : 0);
      }
      break;
    case eColumnText:
      output.SetText(text);
      break;
    case eColumnTimeOfDay: {
      int32_t hours = 0, minutes = 0, seconds = 0;
      // All three parts must be present. A fraction after the seconds is ignored: "12:30:05.1234"
      // reads as 12 hours, 30 minutes and 5 seconds.
      const bool read = text != nullptr && std::sscanf(text, "%d:%d:%d", &hours, &minutes, &seconds) == 3;
      output.SetSpan(read ? CTimeInterval(0, 0, hours, minutes, seconds, 0) : CTimeInterval());
      break;
    }
    case eColumnDateTime: {
      int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
      CDateTime time;
      if (text != nullptr &&
          std::sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) == 6) {
        // The flag must be the one the text was written under, or the time shifts by the local
        // offset. The conversion in CObvCoreObvDatabase::Open depends on this: it reads the rows
        // with the flag off, then turns it on and writes them back.
        time.SetFromFields(year, month, day, hour, minute, second, 0, 0, TimesAreUtc.load(std::memory_order_relaxed));
      }
      output.SetTime(time);
      break;
    }
    default:
      break;
  }
}

bool CRecordSet::RunStatement(const CStdStr& sql) {
  // A new statement's columns are mapped anew.
  m_FieldsMapped = false;
  m_LackLogged = false;
  // Runs on the result that Open created, where the row, count and id methods look afterwards.
  return m_Database->Execute(sql.c_str(), m_Result.get());
}

int32_t CRecordSet::GetRowCount() { return m_Database->GetRowCount(m_Result.get()); }

int32_t CRecordSet::GetAffectedRowCount() { return m_Database->GetAffectedRowCount(m_Result.get()); }

bool CRecordSet::CheckTableColumns() {
  CUseRecordSet use(*this, 1);
  // The condition matches no row, so the engine describes the columns without sending any data.
  if (!use.IsOpen() || !RunStatement("SELECT * FROM " + GetTableName() + " WHERE 1=0")) return false;
  // Without field names nothing can be compared, and the table is taken as complete.
  if (m_Result->GetFieldName(0) == nullptr) return true;
  bool complete = true;
  for (const CColumn& column : m_Columns) {
    bool found = false;
    // The list of fields ends at the first null name.
    for (int32_t field = 0; const char* name = m_Result->GetFieldName(field); ++field) {
      if (strcasecmp(name, column.Name.c_str()) == 0) {
        found = true;
        break;
      }
    }
    if (found) continue;
    // The search goes on after a missing column, so one call logs them all. Extra columns in the
    // table are not looked at.
    complete = false;
    CLogRouter::GetInstance()->LogFormatted(m_Database, eLogError,
                                            "The table %s lacks the column %s: its rows are refused until it is upgraded",
                                            m_TableName.c_str(), column.Name.c_str());
  }
  Close();
  return complete;
}

int32_t CRecordSet::GetLastInsertId() { return m_Database->GetLastInsertId(m_Result.get(), GetTableName().c_str()); }

CUseRecordSet::CUseRecordSet(CRecordSet& recordSet, int32_t mode)
    : m_RecordSet(recordSet), m_Opened(recordSet.Open(mode)) {
  // A failed opening is only logged, so the code using the scope must test IsOpen before it runs a
  // statement.
  if (!m_Opened) {
    const CStdStr table = recordSet.GetTableName();
    CStdStr text;
    text.Format("CUseRecordSet: Error while opening the '%s' record set", table.c_str());
    CLogRouter::GetInstance()->Log(nullptr, text.c_str(), eLogError, table.c_str());
  }
}

// Closes the set on every way out of the scope, early returns included, so that the next Open is
// not refused.
CUseRecordSet::~CUseRecordSet() { m_RecordSet.Close(); }
