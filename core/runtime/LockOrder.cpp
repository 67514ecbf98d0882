#include "core/runtime/LockOrder.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace lockorder {
namespace {

using SSite = SLockSite;

// A slot holds the lock's own id in its low half and the id of its class's node in its
// high half. Both come from one counter and are never reused, so an id seen once names
// one lock or class for ever. A lock without a class is its own class node.
uint32_t ObjectOf(uint64_t slot) { return static_cast<uint32_t>(slot); }
uint32_t ClassOf(uint64_t slot) { return static_cast<uint32_t>(slot >> 32); }

// One lock the thread holds. Trivially destructible: locks may be taken while thread-local
// objects of other units are being destroyed.
struct SHeld {
  uint32_t Object;
  uint32_t Class;
  uint32_t Reads;   // read locks taken and not yet released
  uint32_t Writes;  // write locks likewise
  SSite Site;       // where its present mode was taken
  EMode Mode() const { return Writes > 0 ? EMode::Write : EMode::Read; }
};

// Edges this thread has already handed to the graph, so that the common case takes no
// shared lock. Ids are never reused, so an entry never stands for another edge.
struct SEdgeCache {
  static constexpr uint32_t kSize = 512;
  struct SEntry {
    uint32_t From;
    uint32_t To;
    uint8_t Modes;
  };
  SEntry Entries[kSize];

  static uint8_t Modes(EMode held, EMode taken) {
    return static_cast<uint8_t>(1 + (held == EMode::Write ? 2 : 0) + (taken == EMode::Write ? 1 : 0));
  }
  SEntry& Slot(uint32_t from, uint32_t to, uint8_t modes) {
    const uint64_t key = (uint64_t{from} * 0x9E3779B97F4A7C15ull) ^ (uint64_t{to} * 0xC2B2AE3D27D4EB4Full) ^ modes;
    return Entries[(key >> 23) % kSize];
  }
  bool Contains(uint32_t from, uint32_t to, uint8_t modes) {
    const SEntry& entry = Slot(from, to, modes);
    return entry.From == from && entry.To == to && entry.Modes == modes;
  }
  void Insert(uint32_t from, uint32_t to, uint8_t modes) { Slot(from, to, modes) = {from, to, modes}; }
};

struct SHeldStack {
  static constexpr uint32_t kCapacity = 64;
  SHeld Entries[kCapacity];
  uint32_t Count;
  uint32_t Untracked;  // taken beyond the capacity
  SEdgeCache Known;
};

thread_local constinit SHeldStack t_Held{};

// The first sighting of "held `from` while taking `to`".
struct SEdge {
  EMode HeldMode;
  EMode TakenMode;
  SSite HeldAt;
  SSite TakenAt;
};

struct SNode {
  // Per successor, one sighting per (held mode, taken mode): a read-read edge does not stand
  // for a write-write one.
  std::unordered_map<uint32_t, std::vector<SEdge>> Out;
  std::unordered_set<uint32_t> In;
};

bool Blocks(EMode waiting, EMode held) { return waiting == EMode::Write || held == EMode::Write; }

class CGraph {
 public:
  // The slot value of a lock seen for the first time; its names are kept for the reports.
  uint64_t Register(uint32_t object, const char* lockClass, const char* kind) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (lockClass == nullptr) {
      m_Names[object] = std::string(kind) + " #" + std::to_string(object);
      return (uint64_t{object} << 32) | object;
    }
    auto [it, made] = m_Classes.try_emplace(lockClass, 0);
    if (made) {
      it->second = m_NextId->fetch_add(1, std::memory_order_relaxed);
      m_Names[it->second] = lockClass;
    }
    m_Names[object] = std::string(lockClass) + " #" + std::to_string(object);
    return (uint64_t{it->second} << 32) | object;
  }

  // Records the edge; returns the report when it closes a cycle that can block.
  std::string Add(uint32_t from, uint32_t to, const SEdge& edge) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    std::vector<SEdge>& sightings = m_Nodes[from].Out[to];
    for (const SEdge& seen : sightings) {
      if (seen.HeldMode == edge.HeldMode && seen.TakenMode == edge.TakenMode) return {};
    }
    // Is there a path back from `to` to `from` along which every lock blocks its waiter?
    std::vector<const SEdge*> path;
    std::unordered_set<uint64_t> visited;
    std::string report;
    if (FindPath(to, edge.TakenMode, from, edge.HeldMode, path, visited)) report = Describe(from, to, edge, path);
    sightings.push_back(edge);
    m_Nodes[to].In.insert(from);
    return report;
  }

  void Remove(uint32_t id) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Names.erase(id);
    auto it = m_Nodes.find(id);
    if (it == m_Nodes.end()) return;
    for (const auto& [to, unused] : it->second.Out) {
      if (auto target = m_Nodes.find(to); target != m_Nodes.end()) target->second.In.erase(id);
    }
    for (uint32_t from : it->second.In) {
      if (auto source = m_Nodes.find(from); source != m_Nodes.end()) source->second.Out.erase(id);
    }
    m_Nodes.erase(it);
  }

  void SetIdCounter(std::atomic<uint32_t>* counter) { m_NextId = counter; }

 private:
  // Depth-first from `at` entered with `waiting`, to `target` held as `targetHeld`.
  bool FindPath(uint32_t at, EMode waiting, uint32_t target, EMode targetHeld, std::vector<const SEdge*>& path,
                std::unordered_set<uint64_t>& visited) {
    if (at == target) return Blocks(waiting, targetHeld);
    if (!visited.insert((uint64_t{at} << 1) | (waiting == EMode::Write ? 1u : 0u)).second) return false;
    auto node = m_Nodes.find(at);
    if (node == m_Nodes.end()) return false;
    for (const auto& [next, sightings] : node->second.Out) {
      for (const SEdge& edge : sightings) {
        if (!Blocks(waiting, edge.HeldMode)) continue;
        path.push_back(&edge);
        if (FindPath(next, edge.TakenMode, target, targetHeld, path, visited)) return true;
        path.pop_back();
      }
    }
    return false;
  }

  std::string Name(uint32_t id) const {
    auto it = m_Names.find(id);
    return it != m_Names.end() ? it->second : "lock #" + std::to_string(id);
  }
  static std::string Where(const SSite& site) {
    return std::string(site.File) + ":" + std::to_string(site.Line) + " (" + site.Function + ")";
  }
  static const char* ModeText(EMode mode) { return mode == EMode::Read ? "read" : "write"; }

  std::string Describe(uint32_t from, uint32_t to, const SEdge& edge, const std::vector<const SEdge*>& path) {
    std::string text = "lock order inversion: taking " + Name(to) + " (" + ModeText(edge.TakenMode) + ") at " +
                       Where(edge.TakenAt) + "\n  while holding " + Name(from) + " (" + ModeText(edge.HeldMode) +
                       ") taken at " + Where(edge.HeldAt) + "\n  but earlier:\n";
    uint32_t at = to;
    for (const SEdge* step : path) {
      uint32_t next = 0;
      for (const auto& [candidate, sightings] : m_Nodes[at].Out) {
        for (const SEdge& seen : sightings) {
          if (&seen == step) next = candidate;
        }
      }
      text += "    " + Name(at) + " (" + ModeText(step->HeldMode) + ") taken at " + Where(step->HeldAt) +
              "\n      was held while taking " + Name(next) + " (" + ModeText(step->TakenMode) + ") at " +
              Where(step->TakenAt) + "\n";
      at = next;
    }
    return text;
  }

  std::mutex m_Mutex;
  std::unordered_map<uint32_t, SNode> m_Nodes;
  std::unordered_map<std::string, uint32_t> m_Classes;
  std::unordered_map<uint32_t, std::string> m_Names;
  std::atomic<uint32_t>* m_NextId = nullptr;
};

std::atomic<uint32_t> s_NextId{1};

// Set once the graph is made.
std::atomic<CGraph*> s_Graph{nullptr};

// Never destroyed: locks of static objects are released and destroyed after everything else.
// A plug-in library has a graph of its own, which its unloading leaves behind on purpose.
CGraph& Graph() {
  static CGraph* graph = [] {
    CGraph* made = new CGraph();
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(made);
#endif
    made->SetIdCounter(&s_NextId);
    s_Graph.store(made, std::memory_order_release);
    return made;
  }();
  return *graph;
}

std::atomic<ReportHandler> s_Handler{nullptr};

uint64_t SlotOf(Slot& slot, const char* lockClass, const char* kind) {
  uint64_t value = slot.load(std::memory_order_acquire);
  if (value != 0) return value;
  const uint32_t object = s_NextId.fetch_add(1, std::memory_order_relaxed);
  const uint64_t fresh = Graph().Register(object, lockClass, kind);
  if (slot.compare_exchange_strong(value, fresh, std::memory_order_acq_rel)) return fresh;
  // Another thread named it first.
  Graph().Remove(object);
  return value;
}

void Report(const std::string& text) {
  if (ReportHandler handler = s_Handler.load()) {
    handler(text.c_str());
    return;
  }
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  std::abort();
}

// The edges from every lock held, except `skip`, to the lock being taken; the first report.
std::string AddEdges(SHeldStack& held, uint32_t object, uint32_t lockClass, EMode mode, const SSite& site,
                     const SHeld* skip) {
  std::string report;
  for (uint32_t i = 0; i < held.Count && report.empty(); ++i) {
    const SHeld& outer = held.Entries[i];
    if (&outer == skip) continue;
    // Locks of different classes are ordered by class; two of one class by object.
    const bool sameClass = outer.Class == lockClass;
    const uint32_t from = sameClass ? outer.Object : outer.Class;
    const uint32_t to = sameClass ? object : lockClass;
    const uint8_t modes = SEdgeCache::Modes(outer.Mode(), mode);
    if (held.Known.Contains(from, to, modes)) continue;
    report = Graph().Add(from, to, {outer.Mode(), mode, outer.Site, site});
    held.Known.Insert(from, to, modes);
  }
  return report;
}

// Enters the lock in the thread's list; with `learn`, first the order of the locks held
// before it.
void Take(Slot& slot, const char* lockClass, const char* kind, EMode mode, const SLockSite& where, bool learn) {
  SHeldStack& held = t_Held;
  const uint64_t value = SlotOf(slot, lockClass, kind);
  const uint32_t object = ObjectOf(value);
  const uint32_t cls = ClassOf(value);
  const SSite site = where;
  for (uint32_t i = held.Count; i-- > 0;) {
    SHeld& entry = held.Entries[i];
    if (entry.Object != object) continue;
    std::string report;
    if (mode == EMode::Write && entry.Writes == 0) {
      // An upgrade waits for the readers of other threads like any write lock.
      if (learn) report = AddEdges(held, object, cls, mode, site, &entry);
      entry.Site = site;
    }
    ++(mode == EMode::Write ? entry.Writes : entry.Reads);
    if (!report.empty()) Report(report);
    return;
  }
  const std::string report = learn ? AddEdges(held, object, cls, mode, site, nullptr) : std::string();
  if (held.Count == SHeldStack::kCapacity) {
    ++held.Untracked;
  } else {
    held.Entries[held.Count++] = {object, cls, mode == EMode::Read ? 1u : 0u, mode == EMode::Write ? 1u : 0u, site};
  }
  if (!report.empty()) Report(report);
}

}  // namespace

void OnAcquire(Slot& slot, const char* lockClass, const char* kind, EMode mode, const SLockSite& site) {
  Take(slot, lockClass, kind, mode, site, true);
}

void OnTaken(Slot& slot, const char* lockClass, const char* kind, EMode mode, const SLockSite& site) {
  Take(slot, lockClass, kind, mode, site, false);
}

void OnRelease(Slot& slot, EMode mode) {
  SHeldStack& held = t_Held;
  const uint32_t object = ObjectOf(slot.load(std::memory_order_acquire));
  for (uint32_t i = held.Count; i-- > 0;) {
    SHeld& entry = held.Entries[i];
    if (entry.Object != object) continue;
    uint32_t& released = mode == EMode::Write ? entry.Writes : entry.Reads;
    uint32_t& other = mode == EMode::Write ? entry.Reads : entry.Writes;
    --(released > 0 ? released : other);
    if (entry.Reads == 0 && entry.Writes == 0) {
      for (uint32_t j = i + 1; j < held.Count; ++j) held.Entries[j - 1] = held.Entries[j];
      --held.Count;
    }
    return;
  }
  if (held.Untracked > 0) --held.Untracked;
}

void OnDestroy(Slot& slot) {
  // Without a graph nothing was learnt; making one now would, in a library that is unloaded,
  // leave it behind unreachable.
  CGraph* graph = s_Graph.load(std::memory_order_acquire);
  if (const uint64_t value = slot.load(std::memory_order_acquire); value != 0 && graph != nullptr) {
    graph->Remove(ObjectOf(value));
  }
}

bool IsEnabled() { return kChecked; }

ReportHandler SetReportHandler(ReportHandler handler) { return s_Handler.exchange(handler); }

}  // namespace lockorder
