// The recording database on PostgreSQL: 10,000 SaveRecording inserts and 1,000 time-range
// reads through the record sets, each against psql -f running the very statements the run
// sent (captured in front of the connection) on the same server. Prints our time per
// statement over psql's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/storage/ObvCoreObvDatabase.h"
#include "core/storage/SqlDialect.h"
#include "core/storage/tests/TracingConnection.h"
#include "platform/database/tests/support/PostgresServer.h"
#include "tools/bench/BenchSupport.h"

namespace {

// Measures the database layer and then replays its captured SQL through psql to get a reference
// time. The four benchmarks depend on their registration order: SaveRecordingInserts fills the
// table and leaves its statements in Bench().Inserts for PsqlInserts, then ReadRecordingsByTime
// queries those rows and leaves its statements in Bench().Reads for PsqlReads. They all share the
// one SBenchDatabase that Bench() builds on first use. main() prints the ratios from the collected
// times and the captured counts, then closes the database before the server goes down.
constexpr int64_t kInserts = 10000;
constexpr int64_t kReads = 1000;

struct SBenchDatabase {
  std::string Connection;
  // Shared with the tracing connection, which is owned by the database; this is how the benchmarks
  // get at the statements sent through it.
  std::shared_ptr<STracedStatements> Trace = std::make_shared<STracedStatements>();
  std::unique_ptr<CObvCoreObvDatabase> Database;
  std::vector<std::string> Inserts;
  std::vector<std::string> Reads;
};

// Built once, on the first call. When no database can be created or connected to, Database stays
// null, and the benchmarks check that before they use it.
SBenchDatabase& Bench() {
  static SBenchDatabase bench = [] {
    SBenchDatabase made;
    made.Connection = CPostgresServer::Get().CreateDatabase();
    if (made.Connection.empty()) return made;
    std::unique_ptr<IDatabaseConnection> connection = OpenPostgresConnection(made.Connection.c_str());
    if (connection == nullptr) return made;
    made.Database = std::make_unique<CObvCoreObvDatabase>();
    made.Database->SetConnection(std::make_unique<CTracingConnection>(std::move(connection), made.Trace));
    made.Database->Open();
    return made;
  }();
  return bench;
}

CDateTime HourOf(int64_t n) {
  // Steps are an eighth of an hour, not a whole one: n = 8 is 01:00 and n = 12 is 01:30 on the
  // first day.
  return CDateTime().SetFromFields(2026, 1, 1, 0, 0, 0, 0, 0, true) + CTimeInterval(n * kTicksPerHour / 8);
}

// The statements, one a line, in a file for psql.
std::string WriteStatements(const std::vector<std::string>& statements, const char* name) {
  const std::string path = std::string("/tmp/reelvant-") + name + ".sql";
  std::ofstream file(path, std::ios::trunc);
  // psql needs the semicolon to end each statement. The stream closes on return, so the file is
  // complete before psql opens it.
  for (const std::string& statement : statements) file << statement << ";\n";
  return path;
}

// The captured statements that start with the prefix; the capture starts again.
std::vector<std::string> Take(const std::string& prefix) {
  std::vector<std::string> taken;
  for (const std::string& statement : Bench().Trace->Statements) {
    // rfind from position 0 can match only at the start, so this is a prefix test. Statements of
    // other kinds are dropped by the clear below.
    if (statement.rfind(prefix, 0) == 0) taken.push_back(statement);
  }
  Bench().Trace->Statements.clear();
  return taken;
}

void RunPsqlFile(benchmark::State& state, const std::vector<std::string>& statements, const char* name) {
  SBenchDatabase& bench = Bench();
  // Empty when the benchmark that captures these statements was filtered out or failed at once.
  if (statements.empty()) {
    state.SkipWithError("nothing captured");
    return;
  }
  // Written before the loop, so only the psql run itself is timed.
  const std::string path = WriteStatements(statements, name);
  for (auto _ : state) {
    std::string output;
    if (!CPostgresServer::Get().RunPsql(bench.Connection, {"-q", "-o", "/dev/null", "-f", path}, &output)) {
      state.SkipWithError(output.c_str());
      break;
    }
  }
  state.counters["statements"] = static_cast<double>(statements.size());
}

void SaveRecordingInserts(benchmark::State& state) {
  SBenchDatabase& bench = Bench();
  if (bench.Database == nullptr) {
    state.SkipWithError(CPostgresServer::Get().Failure().c_str());
    return;
  }
  // Drops what was sent before the loop, such as statements from opening the database.
  bench.Trace->Statements.clear();
  int64_t n = 0;
  for (auto _ : state) {
    SRecordingItem item;
    // Devices 1 to 8 take turns, and each recording ends where the next begins. n = 8 is device 1
    // again, from 01:00 to 01:07:30, so each device gets one recording an hour.
    item.Device = STypedExtendedId(SObvCoreDeviceId(static_cast<int32_t>(n % 8) + 1), 0);
    item.FileName = "Front 2026-01-01 000000 S";
    item.SubDirectory = "Cams Front 2026-01-01";
    item.Trigger = 2;
    item.StartTime = item.StartTimeAvailable = HourOf(n);
    item.EndTime = HourOf(n + 1);
    item.NumberOfFiles = 1;
    ++n;
    if (!bench.Database->SaveRecording(item, false)) {
      state.SkipWithError("SaveRecording failed");
      break;
    }
  }
  bench.Inserts = Take("INSERT");
}
// The fixed count matters beyond the timing: the reads choose their ranges on the assumption that
// kInserts recordings exist.
BENCHMARK(SaveRecordingInserts)->Iterations(kInserts)->Unit(benchmark::kMicrosecond);

void PsqlInserts(benchmark::State& state) { RunPsqlFile(state, Bench().Inserts, "inserts"); }
BENCHMARK(PsqlInserts)->Iterations(1)->Unit(benchmark::kMillisecond);

void ReadRecordingsByTime(benchmark::State& state) {
  SBenchDatabase& bench = Bench();
  if (bench.Database == nullptr) {
    state.SkipWithError(CPostgresServer::Get().Failure().c_str());
    return;
  }
  std::vector<STypedExtendedId> devices;
  for (int32_t camera = 1; camera <= 8; ++camera) devices.emplace_back(SObvCoreDeviceId(camera), 0);
  bench.Trace->Statements.clear();
  int64_t n = 0;
  std::vector<SRecordingItem> items;
  for (auto _ : state) {
    items.clear();
    // Steps of 97 spread the reads over the table: 0, 97, 194 and so on, wrapping at 9,936, so n =
    // 103 starts at 55. 97 shares no factor with 9,936, so the 1,000 starts all differ. The
    // highest end is 9,935 + 64 = 9,999, still within the inserted recordings. A range of 64 steps
    // is eight hours.
    const int64_t first = (n++ * 97) % (kInserts - 64);
    if (!bench.Database->ReadRecordingList(devices, HourOf(first), HourOf(first + 64), 0x17, items, false, nullptr)) {
      state.SkipWithError("ReadRecordingList failed");
      break;
    }
    // Keeps the compiler from treating the result as unused.
    benchmark::DoNotOptimize(items.data());
  }
  bench.Reads = Take("SELECT");
}
BENCHMARK(ReadRecordingsByTime)->Iterations(kReads)->Unit(benchmark::kMicrosecond);

void PsqlReads(benchmark::State& state) { RunPsqlFile(state, Bench().Reads, "reads"); }
BENCHMARK(PsqlReads)->Iterations(1)->Unit(benchmark::kMillisecond);

// Compares time per operation with psql's time per statement, which is like for like when an
// operation sends one captured statement. If psql takes 2,500 ms for 10,000 statements, that is
// 250 us each, and 500 us of ours prints as 2.00 x. Nothing is printed when either benchmark has
// no time.
void PrintRatio(const CTimeCollector& times, const char* measured, const char* reference, int64_t statements) {
  const double ours = times.Find(measured).Real;
  const double psql = times.Find(reference).Real;
  if (ours <= 0 || psql <= 0 || statements <= 0) return;
  // Benchmark reports each in its unit: microseconds per operation, milliseconds per psql run.
  const double psqlPerStatement = psql * 1000.0 / static_cast<double>(statements);
  std::printf("%-22s %8.1f us per statement = %5.2f x psql -f (%.1f us)\n", measured, ours, ours / psqlPerStatement,
              psqlPerStatement);
}

}  // namespace

int main(int argc, char** argv) {
  CTimeCollector times;
  const bool ran = RunBenchmarks(&argc, argv, times);
  if (ran) {
    std::printf("\n");
    PrintRatio(times, "SaveRecordingInserts", "PsqlInserts", static_cast<int64_t>(Bench().Inserts.size()));
    PrintRatio(times, "ReadRecordingsByTime", "PsqlReads", static_cast<int64_t>(Bench().Reads.size()));
  }
  // The static bench outlives main(), so without this its connection would close only after the
  // server was torn down.
  Bench().Database.reset();
  SqlDialect = 0;
  CPostgresServer::Get().TearDown();
  return ran ? 0 : 1;
}
