// Cost of CLogRouter::Log for a level that no listener takes and for one that a single
// listener takes, each against a reference measured in the same run: a relaxed atomic load
// for the disabled path, and a mutex round trip plus a virtual call for the enabled one.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/runtime/LogListener.h"
#include "core/runtime/LogRouter.h"
#include "tools/bench/BenchSupport.h"

namespace {

// Times log calls on a CLogRouter next to bare reference operations and prints their ratios. Each
// router benchmark sets up its own router, adds g_Caller and then one listener that registers
// itself with the mask eLogError, so a debug line takes the disabled path and an error line the
// enabled one. The listener must be declared after the router: it is then destroyed first, and its
// destructor still has a live router to leave. main pairs results by benchmark name once all have
// run.
class CCountingListener : public CObvCoreLogListener {
 public:
  explicit CCountingListener(CLogRouter& router) : m_Router(router) {
    // The mask is set before registration, so the router does not meet this listener with any
    // other mask.
    SetLevelMask(eLogError);
    m_Router.AddListener(this);
  }
  ~CCountingListener() override { m_Router.RemoveListener(this); }
  void OnLog(const void*, const SObvCoreTime&, const char*, const char*, const char* text) override {
    benchmark::DoNotOptimize(text);
    ++m_Lines;
  }

 private:
  CLogRouter& m_Router;
  int64_t m_Lines = 0;
};

// Only the address is used: it identifies the caller, and Log must get the same pointer that
// AddCaller got.
int g_Caller;

void LogDisabledLevel(benchmark::State& state) {
  CLogRouter router;
  router.AddCaller(&g_Caller, "Bench", eLogError, true);
  CCountingListener listener(router);
  for (auto _ : state) router.Log(&g_Caller, "debug line", eLogDebug);
}
BENCHMARK(LogDisabledLevel);

void LogFormattedDisabledLevel(benchmark::State& state) {
  CLogRouter router;
  router.AddCaller(&g_Caller, "Bench", eLogError, true);
  CCountingListener listener(router);
  int value = 7;
  for (auto _ : state) router.LogFormatted(&g_Caller, eLogDebug, "value %d", value);
}
BENCHMARK(LogFormattedDisabledLevel);

void ReferenceAtomicLoad(benchmark::State& state) {
  std::atomic<uint32_t> mask{1};
  for (auto _ : state) {
    // The load is combined with the level bit, as a level check would do, and DoNotOptimize keeps
    // the compiler from dropping the unused result.
    uint32_t value = mask.load(std::memory_order_relaxed) & eLogDebug;
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(ReferenceAtomicLoad);

void LogEnabledOneListener(benchmark::State& state) {
  CLogRouter router;
  router.AddCaller(&g_Caller, "Bench", eLogError, true);
  CCountingListener listener(router);
  for (auto _ : state) router.Log(&g_Caller, "error line", eLogError);
}
BENCHMARK(LogEnabledOneListener);

struct IReferenceSink {
  virtual ~IReferenceSink() = default;
  virtual void Take(const char* text) = 0;
};
struct CReferenceSink : IReferenceSink {
  void Take(const char* text) override { benchmark::DoNotOptimize(text); }
};

void ReferenceMutexAndVirtualCall(benchmark::State& state) {
  std::mutex mutex;
  CReferenceSink sink;
  IReferenceSink* target = &sink;
  // Makes the compiler assume that the pointer may have changed, so it cannot resolve Take at
  // compile time and the call stays virtual.
  benchmark::DoNotOptimize(target);
  for (auto _ : state) {
    // The guard lives for one iteration, so both lock and unlock are timed and the call runs under
    // the lock. No other thread competes for it.
    std::lock_guard<std::mutex> guard(mutex);
    target->Take("error line");
  }
}
BENCHMARK(ReferenceMutexAndVirtualCall);

// Each measurement as a ratio to its reference.
void PrintRatio(const CTimeCollector& times, const char* measured, const char* reference) {
  // The names must match the registered functions. With 12 ns measured and 0.5 ns for the
  // reference the line shows 24.00 x; if either time is not positive, nothing is printed.
  const double m = times.Find(measured).Real;
  const double r = times.Find(reference).Real;
  if (m > 0 && r > 0) std::printf("%-28s %8.2f ns  = %6.2f x %s\n", measured, m, m / r, reference);
}

}  // namespace

int main(int argc, char** argv) {
  CTimeCollector times;
  if (!RunBenchmarks(&argc, argv, times)) return 1;
  PrintRatio(times, "LogDisabledLevel", "ReferenceAtomicLoad");
  PrintRatio(times, "LogFormattedDisabledLevel", "ReferenceAtomicLoad");
  PrintRatio(times, "LogEnabledOneListener", "ReferenceMutexAndVirtualCall");
  return 0;
}
