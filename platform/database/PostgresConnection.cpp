#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/database/DatabaseConnection.h"

namespace {

using Clock = std::chrono::steady_clock;

struct SResultFree {
  void operator()(PGresult* result) const { PQclear(result); }
};
using ResultHandle = std::unique_ptr<PGresult, SResultFree>;

class CPostgresResult final : public IDatabaseResult {
 public:
  int32_t GetFieldCount() const override { return OnRow() ? PQnfields(m_Result.get()) : 0; }
  const char* GetFieldText(int32_t index) const override {
    if (!OnRow() || index < 0 || index >= PQnfields(m_Result.get())) return nullptr;
    return PQgetvalue(m_Result.get(), m_Row, index);  // "" for NULL
  }
  const char* GetFieldName(int32_t index) const override {
    if (m_Result == nullptr || index < 0 || index >= PQnfields(m_Result.get())) return nullptr;
    return PQfname(m_Result.get(), index);
  }

  void Assign(ResultHandle result) {
    m_Result = std::move(result);
    m_Row = -1;
  }
  bool Step() {
    if (m_Result == nullptr) return false;
    if (m_Row < PQntuples(m_Result.get())) ++m_Row;
    return OnRow();
  }
  int32_t RowCount() const { return m_Result != nullptr ? PQntuples(m_Result.get()) : 0; }
  int32_t AffectedRowCount() const {
    return m_Result != nullptr ? static_cast<int32_t>(std::atoi(PQcmdTuples(m_Result.get()))) : 0;
  }
  // The ID column of the first row, whatever row the result stands on.
  int32_t ReturnedId() const {
    if (m_Result == nullptr || PQntuples(m_Result.get()) < 1) return 0;
    const int field = PQfnumber(m_Result.get(), "\"ID\"");
    if (field < 0 || PQgetisnull(m_Result.get(), 0, field)) return 0;
    return static_cast<int32_t>(std::strtol(PQgetvalue(m_Result.get(), 0, field), nullptr, 10));
  }

 private:
  bool OnRow() const { return m_Result != nullptr && m_Row >= 0 && m_Row < PQntuples(m_Result.get()); }

  ResultHandle m_Result;
  int32_t m_Row = -1;
};

// Notices ("relation exists, skipping") are not failures; they are dropped rather than
// printed on standard error.
void IgnoreNotice(void*, const char*) {}

// How one round trip to the server ended.
enum class EOutcome {
  Done,
  Refused,   // the server answered with an error; the connection is fine
  Lost,      // the connection broke
  TimedOut,  // no answer in time
  Pending,   // an earlier attempt's outcome is not known yet; the connection is fine
};

bool StartsWithWord(const char* sql, const char* word) {
  while (*sql == ' ' || *sql == '\t' || *sql == '\n' || *sql == '\r') ++sql;
  const size_t length = std::strlen(word);
  return strncasecmp(sql, word, length) == 0 && (sql[length] == ' ' || sql[length] == '\0');
}

// A message of libpq's on one line, without its trailing line break and without the place in
// the server's source that the verbose form adds.
std::string OneLine(const char* message) {
  std::string text;
  const char* line = message != nullptr ? message : "";
  while (*line != '\0') {
    const char* end = std::strchr(line, '\n');
    const size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
    if (std::strncmp(line, "LOCATION:", 9) != 0 && length > 0) {
      if (!text.empty()) text += ' ';
      text.append(line, length);
    }
    line += length + (end != nullptr ? 1 : 0);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

// The SQLSTATE of the server's FATAL error in a (verbose) connection message; empty when
// there is none.
std::string FatalState(const std::string& message) {
  static constexpr char kFatal[] = "FATAL:  ";
  for (size_t at = message.find(kFatal); at != std::string::npos; at = message.find(kFatal, at + 1)) {
    const size_t start = at + sizeof(kFatal) - 1;
    if (message.size() < start + 6 || message[start + 5] != ':') continue;
    const std::string state = message.substr(start, 5);
    if (std::all_of(state.begin(), state.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }))
      return state;
  }
  return {};
}

// A statement's error as the server gave it: its message and SQLSTATE.
std::string ResultError(const PGresult* result, PGconn* connection) {
  const char* primary = result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  if (primary == nullptr) {
    const std::string text = OneLine(connection != nullptr ? PQerrorMessage(connection) : "");
    return text.empty() ? "the server refused it" : text;
  }
  std::string text = primary;
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  if (state != nullptr) text += std::string(" (SQLSTATE ") + state + ")";
  return text;
}

// Errors after which the same statement may well succeed: the connection's or the server's
// state, a cancel by the statement time-out, lack of resources, a lost race between
// transactions.
bool IsTransientState(const PGresult* result) {
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  if (state == nullptr) return false;
  return std::strncmp(state, "08", 2) == 0 || std::strncmp(state, "57", 2) == 0 || std::strncmp(state, "53", 2) == 0 ||
         std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0;
}

class CPostgresConnection final : public IDatabaseConnection {
 public:
  CPostgresConnection(std::vector<std::string> keywords, std::vector<std::string> values,
                      const SDatabaseSettings& settings)
      : m_Keywords(std::move(keywords)), m_Values(std::move(values)), m_Settings(settings) {}
  ~CPostgresConnection() override { Close(); }

  void Close() override {
    if (m_Connection != nullptr) PQfinish(m_Connection);
    m_Connection = nullptr;
    m_Closed = true;
  }

  bool Execute(const char* sql, IDatabaseResult* result) override {
    CPostgresResult* target = static_cast<CPostgresResult*>(result);
    m_LastFailureTransient = false;
    m_LastFailureLoginRefused = false;
    m_LastError.clear();
    m_CommitUnanswered = false;
    if (target == nullptr || sql == nullptr || m_Closed) {
      m_LastError = m_Closed ? "the connection is closed" : "no statement or no result";
      return false;
    }
    target->Assign(ResultHandle());
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_Settings.StatementTimeoutMs);
    if (!EnsureConnected(deadline, false)) {
      FailedToConnect();
      return false;
    }
    // Inside a transaction of the caller's a new connection would run the statement outside
    // it: no second attempt there.
    const bool outsideTransaction = PQtransactionStatus(m_Connection) == PQTRANS_IDLE;
    const bool insert = outsideTransaction && StartsWithWord(sql, "INSERT");
    for (int32_t attempt = 0;; ++attempt) {
      ResultHandle handle;
      const EOutcome outcome = insert ? RunInsert(sql, deadline, handle) : Run(sql, false, deadline, handle);
      switch (outcome) {
        case EOutcome::Done:
          m_LastFailureTransient = false;
          m_LastError.clear();
          target->Assign(std::move(handle));
          return true;
        case EOutcome::Refused:
          m_LastFailureTransient = IsTransientState(handle.get());
          m_LastError = ResultError(handle.get(), m_Connection);
          return false;
        case EOutcome::Pending:
          m_LastFailureTransient = true;
          m_LastError = "an earlier attempt of the statement is still open on the server, its outcome is not known yet";
          return false;
        case EOutcome::TimedOut:
          GiveUpConnection();
          m_LastFailureTransient = true;
          m_LastError = "no answer from the server within " + std::to_string(m_Settings.StatementTimeoutMs) +
                        " ms (time-out)";
          if (m_CommitUnanswered) m_LastError += " to the COMMIT" + std::string(kLookedUpLater);
          return false;
        case EOutcome::Lost: {
          m_Broken = true;
          m_LastFailureTransient = true;
          const std::string why = OneLine(PQerrorMessage(m_Connection));
          m_LastError = "the connection to the server broke" + (why.empty() ? std::string() : ": " + why);
          if (m_CommitUnanswered) m_LastError += " before the COMMIT was answered" + std::string(kLookedUpLater);
          if (!outsideTransaction || attempt > 0) return false;
          if (!EnsureConnected(deadline, true)) {
            FailedToConnect();
            if (m_CommitUnanswered) {
              m_LastError = "the connection to the server broke before the COMMIT was answered" +
                            std::string(kLookedUpLater) + "; connecting anew failed: " + m_LastError;
            }
            return false;
          }
          break;
        }
      }
    }
  }

  bool MoveNext(IDatabaseResult* result) override {
    return result != nullptr && static_cast<CPostgresResult*>(result)->Step();
  }
  int32_t GetRowCount(IDatabaseResult* result) override {
    return result != nullptr ? static_cast<CPostgresResult*>(result)->RowCount() : 0;
  }
  int32_t GetRecordCount(IDatabaseResult* result) override { return GetRowCount(result); }
  int32_t GetAffectedRowCount(IDatabaseResult* result) override {
    return result != nullptr ? static_cast<CPostgresResult*>(result)->AffectedRowCount() : 0;
  }
  int32_t GetLastInsertId(IDatabaseResult* result, const char*) override {
    return result != nullptr ? static_cast<CPostgresResult*>(result)->ReturnedId() : 0;
  }

  std::unique_ptr<IDatabaseResult> CreateResult(int32_t) override { return std::make_unique<CPostgresResult>(); }

  bool IsOpen() const override {
    return !m_Closed && !m_Broken && m_Connection != nullptr && PQstatus(m_Connection) == CONNECTION_OK;
  }
  int32_t GetDialect() const override { return 2; }
  bool LastFailureIsTransient() const override { return m_LastFailureTransient; }
  bool LastFailureIsLoginRefused() const override { return m_LastFailureLoginRefused; }
  std::string GetLastError() const override { return m_LastError; }

  // The first connection; false with the reason in error (and in GetLastError).
  bool Connect(std::string* error) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_Settings.ConnectTimeoutMs);
    if (EnsureConnected(deadline, true)) return true;
    FailedToConnect();
    if (error != nullptr) *error = m_LastError;
    return false;
  }

 private:
  // Between questions about a transaction still open on the server.
  static constexpr std::chrono::milliseconds kAskAgain{20};
  static constexpr size_t kMaxUncertain = 1000;
  static constexpr char kLookedUpLater[] = ": whether the row was written is looked up when the statement is run again";

  struct SUncertainInsert {
    std::string Sql;
    std::string TransactionId;
    std::string ServerStarted;  // when the server that gave the id had started
    ResultHandle Returned;
  };

  // The statement's failure is the last attempt to connect's: a refused login, or a server
  // that is away.
  void FailedToConnect() {
    m_LastFailureLoginRefused = m_LoginRefused;
    m_LastFailureTransient = !m_LoginRefused;
    m_LastError = m_ConnectError.empty() ? "not connected to the server" : m_ConnectError;
  }

  // Waits until the connection's socket is ready as asked; false at the deadline or when the
  // connection has no socket.
  bool WaitForSocket(bool forWriting, Clock::time_point deadline) const {
    const int socketHandle = PQsocket(m_Connection);
    if (socketHandle < 0) return false;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd entry{socketHandle, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
      const int ready = poll(&entry, 1, static_cast<int>(std::min<long long>(left, 60000)));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return false;
    }
  }

  // Connected and usable by the deadline. A broken connection is made anew unless the last
  // attempt failed less than the back-off ago (then at once false); at once means the
  // back-off does not apply.
  bool EnsureConnected(Clock::time_point deadline, bool atOnce) {
    if (m_Closed) return false;
    if (m_Connection != nullptr && !m_Broken && PQstatus(m_Connection) == CONNECTION_OK) return true;
    const Clock::time_point now = Clock::now();
    if (!atOnce && now < m_NextAttempt) return false;
    const Clock::time_point connectBy =
        std::min(deadline, now + std::chrono::milliseconds(m_Settings.ConnectTimeoutMs));
    if (Reconnect(connectBy)) {
      m_Broken = false;
      m_Delay = 0;
      return true;
    }
    m_Broken = true;
    m_Delay = m_Delay == 0 ? m_Settings.ReconnectDelayMinMs : std::min(m_Delay * 2, m_Settings.ReconnectDelayMaxMs);
    m_NextAttempt = Clock::now() + std::chrono::milliseconds(m_Delay);
    return false;
  }

  // Why an attempt to connect failed: the server's or libpq's words, or the time-out.
  bool ConnectFailed(const std::string& cause) {
    m_ConnectError = cause;
    return false;
  }
  bool ConnectTimedOut(Clock::time_point deadline, Clock::time_point started) {
    // libpq names the server it was trying before it knows the outcome ("... failed: ").
    std::string text = OneLine(m_Connection != nullptr ? PQerrorMessage(m_Connection) : "");
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - started).count();
    const std::string cause = "no answer from the server within " + std::to_string(waited) + " ms (time-out)";
    if (text.empty()) return ConnectFailed(cause);
    return ConnectFailed(text + (text.back() == ':' ? " " : "; ") + cause);
  }

  bool Reconnect(Clock::time_point deadline) {
    m_LoginRefused = false;
    const Clock::time_point started = Clock::now();
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    bool reset = false;
    if (m_Connection == nullptr) {
      std::vector<const char*> keywords;
      std::vector<const char*> values;
      for (size_t i = 0; i < m_Keywords.size(); ++i) {
        keywords.push_back(m_Keywords[i].c_str());
        values.push_back(m_Values[i].c_str());
      }
      keywords.push_back(nullptr);
      values.push_back(nullptr);
      m_Connection = PQconnectStartParams(keywords.data(), values.data(), 1);
      if (m_Connection == nullptr) return ConnectFailed("out of memory");
      PQsetNoticeProcessor(m_Connection, IgnoreNotice, nullptr);
      // The server's errors with their SQLSTATE, so that a refused login is told from the rest.
      PQsetErrorVerbosity(m_Connection, PQERRORS_VERBOSE);
      if (PQstatus(m_Connection) == CONNECTION_BAD) return ConnectFailed(OneLine(PQerrorMessage(m_Connection)));
    } else {
      // libpq's reset: the old socket is closed and the same parameters connect again.
      if (PQresetStart(m_Connection) == 0) return ConnectFailed(OneLine(PQerrorMessage(m_Connection)));
      reset = true;
    }
    while (status != PGRES_POLLING_OK) {
      if (status == PGRES_POLLING_FAILED) {
        const std::string message = OneLine(PQerrorMessage(m_Connection));
        // Class 28, invalid authorization (a wrong password, an unknown user, a login the
        // server's rules turn away), an unknown database, and a password the server asks for
        // that the connection string lacks (libpq's own words, no server error): the server
        // is there and says no, however often it is asked.
        const std::string state = FatalState(message);
        m_LoginRefused = state.compare(0, 2, "28") == 0 || state == "3D000" ||
                         message.find("fe_sendauth: no password supplied") != std::string::npos;
        return ConnectFailed(message.empty() ? "the server closed the connection" : message);
      }
      if (!WaitForSocket(status == PGRES_POLLING_WRITING, deadline)) {
        ConnectTimedOut(deadline, started);
        // Whatever answers later finds the socket closed.
        if (PQsocket(m_Connection) >= 0) shutdown(PQsocket(m_Connection), SHUT_RDWR);
        return false;
      }
      status = reset ? PQresetPoll(m_Connection) : PQconnectPoll(m_Connection);
    }
    if (PQsetnonblocking(m_Connection, 1) != 0) return ConnectFailed(OneLine(PQerrorMessage(m_Connection)));
    return Configure(deadline, started);
  }

  // Session settings, made again on every new connection.
  bool Configure(Clock::time_point deadline, Clock::time_point started) {
    std::string settings =
        "SET standard_conforming_strings = on; SET DateStyle = 'ISO, YMD'; SET client_encoding = 'UTF8'; "
        "SET statement_timeout = ";
    // The server's own limit comes a little before ours, so that a slow statement ends with
    // its answer and the connection stays.
    settings += std::to_string(std::max(1, m_Settings.StatementTimeoutMs - m_Settings.StatementTimeoutMs / 10));
    ResultHandle handle;
    switch (Run(settings.c_str(), true, deadline, handle)) {
      case EOutcome::Done: return true;
      case EOutcome::TimedOut: return ConnectTimedOut(deadline, started);
      case EOutcome::Refused: return ConnectFailed("the session settings were refused: " + ResultError(handle.get(), m_Connection));
      default: return ConnectFailed("the connection broke while it was set up: " + OneLine(PQerrorMessage(m_Connection)));
    }
  }

  // After a statement got no answer in time: the socket is closed at once, so a server that
  // wakes up later finds the client gone and abandons what it was doing; the connection is
  // made anew before the next statement, after the back-off.
  void GiveUpConnection() {
    if (m_Connection != nullptr && PQsocket(m_Connection) >= 0) shutdown(PQsocket(m_Connection), SHUT_RDWR);
    m_Broken = true;
    m_LoginRefused = false;
    m_ConnectError = "the server did not answer in time (time-out), the connection is made anew after a pause";
    m_Delay = m_Delay == 0 ? m_Settings.ReconnectDelayMinMs : m_Delay;
    m_NextAttempt = Clock::now() + std::chrono::milliseconds(m_Delay);
  }

  // Sends one query and takes its results. A simple query may hold several statements (our
  // own texts only); the extended protocol takes exactly one, so no text can carry a second
  // one. The last result is kept, an error in preference.
  EOutcome Run(const char* sql, bool simple, Clock::time_point deadline, ResultHandle& kept,
               const char* parameter = nullptr) {
    kept.reset();
    const char* parameters[] = {parameter};
    const int sent = simple ? PQsendQuery(m_Connection, sql)
                            : PQsendQueryParams(m_Connection, sql, parameter != nullptr ? 1 : 0, nullptr,
                                                parameter != nullptr ? parameters : nullptr, nullptr, nullptr, 0);
    if (sent == 0) return PQstatus(m_Connection) == CONNECTION_BAD ? EOutcome::Lost : EOutcome::Refused;
    for (;;) {
      const int flushed = PQflush(m_Connection);
      if (flushed == 0) break;
      if (flushed < 0) return EOutcome::Lost;
      if (!WaitForSocket(true, deadline)) return EOutcome::TimedOut;
      if (PQconsumeInput(m_Connection) == 0) return EOutcome::Lost;
    }
    bool failed = false;
    for (;;) {
      while (PQisBusy(m_Connection) != 0) {
        if (!WaitForSocket(false, deadline)) return EOutcome::TimedOut;
        if (PQconsumeInput(m_Connection) == 0) return EOutcome::Lost;
      }
      PGresult* next = PQgetResult(m_Connection);
      if (next == nullptr) break;
      const ExecStatusType status = PQresultStatus(next);
      const bool error = status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
      if (error || !failed) {
        kept.reset(next);
        failed = failed || error;
      } else {
        PQclear(next);
      }
    }
    if (PQstatus(m_Connection) == CONNECTION_BAD) return EOutcome::Lost;
    return failed ? EOutcome::Refused : EOutcome::Done;
  }

  // An INSERT in a transaction of its own. Its transaction id is known before the COMMIT is
  // sent: when the COMMIT gets no answer, the next attempt of the same statement asks the
  // server whether that transaction committed and, if it did, takes the rows it returned
  // instead of inserting them again. Every such INSERT is kept apart, so that other
  // statements that lose their answers meanwhile do not make it forgotten.
  EOutcome RunInsert(const char* sql, Clock::time_point deadline, ResultHandle& kept) {
    m_CommitUnanswered = false;
    const auto uncertain = std::find_if(m_Uncertain.begin(), m_Uncertain.end(),
                                        [&](const SUncertainInsert& each) { return each.Sql == sql; });
    if (uncertain != m_Uncertain.end()) {
      bool committed = false;
      const EOutcome resolved = Resolve(*uncertain, deadline, committed);
      if (resolved != EOutcome::Done) return resolved;
      if (committed) kept = std::move(uncertain->Returned);
      m_Uncertain.erase(uncertain);
      if (committed) return EOutcome::Done;
    }
    ResultHandle begun;
    EOutcome outcome = Run("BEGIN; SELECT txid_current(), pg_postmaster_start_time()::text", true, deadline, begun);
    if (outcome != EOutcome::Done) {
      if (outcome == EOutcome::Refused) RollBack(deadline);
      kept = std::move(begun);
      return outcome;
    }
    const bool numbered = PQntuples(begun.get()) == 1 && PQnfields(begun.get()) == 2;
    const std::string transactionId = numbered ? PQgetvalue(begun.get(), 0, 0) : "";
    const std::string serverStarted = numbered ? PQgetvalue(begun.get(), 0, 1) : "";
    outcome = Run(sql, false, deadline, kept);
    if (outcome != EOutcome::Done) {
      if (outcome == EOutcome::Refused) RollBack(deadline);
      return outcome;
    }
    ResultHandle committed;
    outcome = Run("COMMIT", true, deadline, committed);
    if (outcome == EOutcome::Lost || outcome == EOutcome::TimedOut) {
      // A caller that never comes back leaves its entry: the oldest goes first.
      if (m_Uncertain.size() >= kMaxUncertain) m_Uncertain.pop_front();
      m_Uncertain.push_back(SUncertainInsert{sql, transactionId, serverStarted, std::move(kept)});
      m_CommitUnanswered = true;
      return outcome;
    }
    if (outcome == EOutcome::Refused) {
      kept = std::move(committed);
      return outcome;
    }
    return EOutcome::Done;
  }

  // Whether the uncertain INSERT committed (Done with committed set), or why that cannot be
  // told yet. A transaction still open on the server is asked about again until the
  // deadline: it ends when the old session finishes its COMMIT or finds its client gone.
  EOutcome Resolve(const SUncertainInsert& uncertain, Clock::time_point deadline, bool& committed) {
    committed = false;
    for (;;) {
      ResultHandle status;
      const EOutcome asked = Run("SELECT txid_status($1::bigint), pg_postmaster_start_time()::text", false, deadline,
                                 status, uncertain.TransactionId.c_str());
      // A transaction the server does not know (one lost in a crash): only the row can tell.
      if (asked == EOutcome::Refused) return FindInsertedRow(uncertain, deadline, committed);
      if (asked != EOutcome::Done) return asked;
      const bool answered = PQntuples(status.get()) == 1 && PQnfields(status.get()) == 2;
      const char* state = answered ? PQgetvalue(status.get(), 0, 0) : "";
      if (std::strcmp(state, "committed") == 0) {
        // A server that crashed gives the id of a transaction that never reached its log to
        // a later one: after a restart only the row itself shows that this one committed.
        if (uncertain.ServerStarted != PQgetvalue(status.get(), 0, 1)) {
          return FindInsertedRow(uncertain, deadline, committed);
        }
        committed = true;
        return EOutcome::Done;
      }
      if (std::strcmp(state, "in progress") != 0) return EOutcome::Done;
      if (Clock::now() + kAskAgain >= deadline) return EOutcome::Pending;
      std::this_thread::sleep_for(kAskAgain);
    }
  }

  // Whether the uncertain INSERT's row is in its table: the values it wrote and the
  // columns it returned. A statement this cannot read is taken as committed, as before.
  EOutcome FindInsertedRow(const SUncertainInsert& uncertain, Clock::time_point deadline, bool& found) {
    found = true;
    const std::string& sql = uncertain.Sql;
    static constexpr char kStart[] = "INSERT INTO ";
    static constexpr char kValues[] = ") VALUES (";
    static constexpr char kReturning[] = ") RETURNING ";
    if (sql.compare(0, sizeof(kStart) - 1, kStart) != 0) return EOutcome::Done;
    const size_t tableEnd = sql.find(" (", sizeof(kStart) - 1);
    const size_t values = tableEnd == std::string::npos ? tableEnd : sql.find(kValues, tableEnd);
    // The returned columns are the statement's last clause; the values may hold any text.
    size_t valuesEnd = sql.rfind(kReturning);
    if (valuesEnd == std::string::npos) valuesEnd = sql.find_last_not_of(" ;");
    if (values == std::string::npos || valuesEnd == std::string::npos || sql[valuesEnd] != ')' ||
        valuesEnd < values + sizeof(kValues) - 1)
      return EOutcome::Done;
    const size_t valuesStart = values + sizeof(kValues) - 1;
    std::string check = "SELECT 1 FROM " + sql.substr(sizeof(kStart) - 1, tableEnd - (sizeof(kStart) - 1)) +
                        " WHERE (" + sql.substr(tableEnd + 2, values - tableEnd - 2) + ") IS NOT DISTINCT FROM (" +
                        sql.substr(valuesStart, valuesEnd - valuesStart) + ")";
    const PGresult* returned = uncertain.Returned.get();
    if (returned != nullptr && PQntuples(returned) == 1) {
      for (int field = 0; field < PQnfields(returned); ++field) {
        char* name = PQescapeIdentifier(m_Connection, PQfname(returned, field), std::strlen(PQfname(returned, field)));
        const char* text = PQgetvalue(returned, 0, field);
        char* value = PQescapeLiteral(m_Connection, text, std::strlen(text));
        if (name != nullptr && value != nullptr) {
          check += std::string(" AND ") + name + "::text ";
          check += PQgetisnull(returned, 0, field) != 0 ? std::string("IS NULL") : "= " + std::string(value);
        }
        PQfreemem(name);
        PQfreemem(value);
      }
    }
    ResultHandle rows;
    const EOutcome outcome = Run((check + " LIMIT 1").c_str(), false, deadline, rows);
    if (outcome == EOutcome::Done) found = PQntuples(rows.get()) == 1;
    return outcome == EOutcome::Refused ? EOutcome::Done : outcome;
  }

  void RollBack(Clock::time_point deadline) {
    if (PQtransactionStatus(m_Connection) == PQTRANS_IDLE) return;
    ResultHandle ignored;
    Run("ROLLBACK", true, deadline, ignored);
  }

  std::vector<std::string> m_Keywords;
  std::vector<std::string> m_Values;
  SDatabaseSettings m_Settings;
  PGconn* m_Connection = nullptr;
  bool m_Closed = false;
  // Lost or given up: made anew before the next statement.
  bool m_Broken = false;
  int32_t m_Delay = 0;
  Clock::time_point m_NextAttempt;
  bool m_LastFailureTransient = false;
  bool m_LastFailureLoginRefused = false;
  std::string m_LastError;
  // The last attempt to connect: why it failed, and whether the server refused the login.
  std::string m_ConnectError;
  bool m_LoginRefused = false;
  // The last INSERT's COMMIT got no answer.
  bool m_CommitUnanswered = false;
  // INSERTs whose COMMIT got no answer, oldest first.
  std::deque<SUncertainInsert> m_Uncertain;
};

}  // namespace

std::unique_ptr<IDatabaseConnection> OpenPostgresConnection(const char* connectionString,
                                                            const SDatabaseSettings& settings, std::string* error) {
  char* parseError = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(connectionString != nullptr ? connectionString : "", &parseError);
  if (parsed == nullptr) {
    if (error != nullptr) *error = parseError != nullptr ? parseError : "out of memory";
    PQfreemem(parseError);
    return nullptr;
  }
  PQconninfoFree(parsed);
  // The connection text comes last: what it says itself overrides these.
  std::vector<std::string> keywords = {"keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count",
                                       "client_encoding", "dbname"};
  std::vector<std::string> values = {"1",
                                     std::to_string(settings.KeepAliveIdleS),
                                     std::to_string(settings.KeepAliveIntervalS),
                                     std::to_string(settings.KeepAliveCount),
                                     "UTF8",
                                     connectionString != nullptr ? connectionString : ""};
  auto connection = std::make_unique<CPostgresConnection>(std::move(keywords), std::move(values), settings);
  if (!connection->Connect(error) && !settings.KeepUnconnected) return nullptr;
  return connection;
}

std::unique_ptr<IDatabaseConnection> OpenPostgresConnection(const char* connectionString, std::string* error) {
  return OpenPostgresConnection(connectionString, SDatabaseSettings(), error);
}
