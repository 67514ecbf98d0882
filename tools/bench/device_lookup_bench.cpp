// Looking devices up by id in a manager of 100, 1000 and 10000 devices, from 1 and 8 threads,
// against the plain form of the same look-up: a std::shared_mutex and an array of ids in
// order, searched by halves. Every benchmark runs in interleaved rounds; the ratio printed
// per size and thread count is the median CPU time per look-up of the manager over the
// reference's (1.0 means as fast). A look-up should cost about the same at every size. The
// same array under the manager's kind of lock shows what of the difference is the lock's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/device/Device.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/DeviceTypeTables.h"
#include "core/runtime/ReadWriteLock.h"
#include "tools/bench/BenchSupport.h"

namespace {

constexpr int32_t kSizes[] = {100, 1000, 10000};
constexpr int kThreads[] = {1, 8};
constexpr int kRounds = 9;

class CBenchManager : public CDeviceManager {
 public:
  CBenchManager() {
    SetCategory(16);
    SetManagerName("Bench Manager");
  }
  ~CBenchManager() override { NotifyRemoveListener(this); }
  int32_t TypeFromName(const char* name) override { return GetManagerTypeFromName(16, name); }
  CStdStr NameFromType(int32_t type) override { return GetManagerTypeName(16, type); }
  CDevice* CreateNew(int32_t, const char*, bool, const char*, int32_t) override { return new CDevice(true); }
};

// One object per size, made on first use and kept to the end of the program: the rounds of
// a size share it.
template <class T, class TMake>
T& PerSize(int32_t count, TMake make) {
  static std::map<int32_t, std::unique_ptr<T>> made;
  static std::mutex mutex;
  std::lock_guard<std::mutex> guard(mutex);
  std::unique_ptr<T>& object = made[count];
  if (!object) object = make();
  return *object;
}

CBenchManager& Manager(int32_t count) {
  return PerSize<CBenchManager>(count, [count] {
    auto manager = std::make_unique<CBenchManager>();
    for (int32_t id = 1; id <= count; ++id) {
      const SObvCoreDeviceId key(id);
      manager->AddDevice(48, "", "", nullptr, &key);
    }
    return manager;
  });
}

struct SReference {
  std::shared_mutex Mutex;
  std::vector<std::pair<int32_t, const void*>> Devices;  // in order of id
};

SReference& Reference(int32_t count) {
  return PerSize<SReference>(count, [count] {
    auto reference = std::make_unique<SReference>();
    for (int32_t id = 1; id <= count; ++id) reference->Devices.emplace_back(id, reference.get());
    return reference;
  });
}

// Ids spread over the whole list, different per thread.
int32_t NextId(uint32_t& state, int32_t count) {
  state = state * 1664525u + 1013904223u;
  return static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(count)) + 1;
}

void ManagerFindDeviceById(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  // The first thread builds the manager; the others wait for it at the first iteration.
  CBenchManager& manager = Manager(count);
  uint32_t seed = static_cast<uint32_t>(state.thread_index()) * 7919u + 1u;
  for (auto _ : state) {
    benchmark::DoNotOptimize(manager.FindDeviceById(SObvCoreDeviceId(NextId(seed, count)), true));
  }
}

void ReferenceFindById(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  SReference& reference = Reference(count);
  uint32_t seed = static_cast<uint32_t>(state.thread_index()) * 7919u + 1u;
  for (auto _ : state) {
    const int32_t id = NextId(seed, count);
    const void* found = nullptr;
    {
      std::shared_lock<std::shared_mutex> guard(reference.Mutex);
      const auto it = std::lower_bound(reference.Devices.begin(), reference.Devices.end(), id,
                                       [](const auto& entry, int32_t wanted) { return entry.first < wanted; });
      if (it != reference.Devices.end() && it->first == id) found = it->second;
    }
    benchmark::DoNotOptimize(found);
  }
}

// The reference's array under a CReadWriteLock, the lock the manager's list has: what of the
// manager's time is its lock's, and what the look-up's.
struct SLockedReference {
  CReadWriteLock Lock;
  const SReference* Entries = nullptr;
};

SLockedReference& LockedReference(int32_t count) {
  return PerSize<SLockedReference>(count, [count] {
    auto reference = std::make_unique<SLockedReference>();
    reference->Entries = &Reference(count);
    return reference;
  });
}

void LockedReferenceFindById(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  SLockedReference& reference = LockedReference(count);
  const auto& devices = reference.Entries->Devices;
  uint32_t seed = static_cast<uint32_t>(state.thread_index()) * 7919u + 1u;
  for (auto _ : state) {
    const int32_t id = NextId(seed, count);
    const void* found = nullptr;
    {
      CReadLockGuard guard(reference.Lock);
      const auto it = std::lower_bound(devices.begin(), devices.end(), id,
                                       [](const auto& entry, int32_t wanted) { return entry.first < wanted; });
      if (it != devices.end() && it->first == id) found = it->second;
    }
    benchmark::DoNotOptimize(found);
  }
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
  for (const int32_t size : kSizes) benchmark->Arg(size);
  for (const int threads : kThreads) benchmark->Threads(threads);
}

BENCHMARK(ManagerFindDeviceById)->Apply(Sizes);
BENCHMARK(ReferenceFindById)->Apply(Sizes);
BENCHMARK(LockedReferenceFindById)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  // The lists are made before the rounds start, outside the measured time.
  for (const int32_t size : kSizes) {
    Manager(size);
    Reference(size);
    LockedReference(size);
  }
  PrintLoad("before");
  CTimeCollector times;
  if (!RunInterleaved(&argc, argv, times, kRounds)) return 1;
  PrintLoad("after");
  std::printf("\nmedian CPU time per look-up; the ratio is the manager's over the reference's, and in brackets\n"
              "over the same array under the manager's kind of lock (CReadWriteLock)\n"
              "devices  threads  manager ns  reference ns  locked ns  manager / reference\n");
  for (const int32_t size : kSizes) {
    for (const int threads : kThreads) {
      const std::string args = std::to_string(size);
      const double manager = times.Median("ManagerFindDeviceById", args, threads, true);
      const double reference = times.Median("ReferenceFindById", args, threads, true);
      const double locked = times.Median("LockedReferenceFindById", args, threads, true);
      if (reference > 0 && locked > 0)
        std::printf("%7d  %7d  %10.1f  %12.1f  %9.1f  %.2f (%.2f)\n", size, threads, manager, reference, locked,
                    manager / reference, manager / locked);
    }
  }
  return 0;
}
