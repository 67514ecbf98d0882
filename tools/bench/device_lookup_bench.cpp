// Looking devices up by id in a manager of 1000 devices from 1 and 8 threads, against a
// std::shared_mutex-guarded list of ids searched the same way in the same run. Prints the
// time ratio per thread count (manager / reference; 1.0 means as fast).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/device/Device.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/DeviceTypeTables.h"
#include "tools/bench/BenchSupport.h"

namespace {

constexpr int32_t kDeviceCount = 1000;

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

CBenchManager& Manager() {
  static CBenchManager* manager = [] {
    auto* made = new CBenchManager;
    for (int32_t id = 1; id <= kDeviceCount; ++id) {
      const SObvCoreDeviceId key(id);
      made->AddDevice(48, "", "", nullptr, &key);
    }
    return made;
  }();
  return *manager;
}

struct SReference {
  std::shared_mutex Mutex;
  std::vector<std::pair<int32_t, const void*>> Devices;
};

SReference& Reference() {
  static SReference* reference = [] {
    auto* made = new SReference;
    for (int32_t id = 1; id <= kDeviceCount; ++id) made->Devices.emplace_back(id, made);
    return made;
  }();
  return *reference;
}

// Ids spread over the whole list, different per thread.
int32_t NextId(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<int32_t>(state % kDeviceCount) + 1;
}

void ManagerFindDeviceById(benchmark::State& state) {
  CBenchManager& manager = Manager();
  uint32_t seed = static_cast<uint32_t>(state.thread_index()) * 7919u + 1u;
  for (auto _ : state) {
    benchmark::DoNotOptimize(manager.FindDeviceById(SObvCoreDeviceId(NextId(seed)), true));
  }
}

void ReferenceFindById(benchmark::State& state) {
  SReference& reference = Reference();
  uint32_t seed = static_cast<uint32_t>(state.thread_index()) * 7919u + 1u;
  for (auto _ : state) {
    const int32_t id = NextId(seed);
    const void* found = nullptr;
    {
      std::shared_lock<std::shared_mutex> guard(reference.Mutex);
      for (const auto& [deviceId, device] : reference.Devices) {
        if (deviceId == id) {
          found = device;
          break;
        }
      }
    }
    benchmark::DoNotOptimize(found);
  }
}

BENCHMARK(ManagerFindDeviceById)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(ReferenceFindById)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  CTimeCollector times;
  if (!RunBenchmarks(&argc, argv, times)) return 1;
  const std::string title = "manager / reference (time per look-up of " + std::to_string(kDeviceCount) + " devices)";
  PrintRatiosByThreads(times, "ManagerFindDeviceById", "ReferenceFindById", title.c_str());
  return 0;
}
