#include "core/runtime/LockOrder.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lockorder {
namespace {

using SSite = SLockSite;

// One lock the thread holds. Trivially destructible: locks may be taken while thread-local
// objects of other units are being destroyed.
struct SHeld {
  uint32_t Id;
  EMode Mode;
  uint32_t Depth;
  const char* Kind;
  SSite Site;
};

struct SHeldStack {
  static constexpr uint32_t kCapacity = 64;
  SHeld Entries[kCapacity];
  uint32_t Count;
  uint32_t Untracked;  // taken beyond the capacity
};

thread_local constinit SHeldStack t_Held{};

// The first sighting of "held `from` while taking `to`".
struct SEdge {
  EMode HeldMode;
  EMode TakenMode;
  const char* HeldKind;
  const char* TakenKind;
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

  static std::string Name(const char* kind, uint32_t id) { return std::string(kind) + " #" + std::to_string(id); }
  static std::string Where(const SSite& site) {
    return std::string(site.File) + ":" + std::to_string(site.Line) + " (" + site.Function + ")";
  }
  static const char* ModeText(EMode mode) { return mode == EMode::Read ? "read" : "write"; }

  std::string Describe(uint32_t from, uint32_t to, const SEdge& edge, const std::vector<const SEdge*>& path) {
    std::string text = "lock order inversion: taking " + Name(edge.TakenKind, to) + " (" + ModeText(edge.TakenMode) +
                       ") at " + Where(edge.TakenAt) + "\n  while holding " + Name(edge.HeldKind, from) + " (" +
                       ModeText(edge.HeldMode) + ") taken at " + Where(edge.HeldAt) + "\n  but earlier:\n";
    uint32_t at = to;
    for (const SEdge* step : path) {
      uint32_t next = 0;
      for (const auto& [candidate, sightings] : m_Nodes[at].Out) {
        for (const SEdge& seen : sightings) {
          if (&seen == step) next = candidate;
        }
      }
      text += "    " + Name(step->HeldKind, at) + " (" + ModeText(step->HeldMode) + ") taken at " +
              Where(step->HeldAt) + "\n      was held while taking " + Name(step->TakenKind, next) + " (" +
              ModeText(step->TakenMode) + ") at " + Where(step->TakenAt) + "\n";
      at = next;
    }
    return text;
  }

  std::mutex m_Mutex;
  std::unordered_map<uint32_t, SNode> m_Nodes;
};

// Set once the graph is made.
std::atomic<CGraph*> s_Graph{nullptr};

// Never destroyed: locks of static objects are released and destroyed after everything else.
CGraph& Graph() {
  static CGraph* graph = [] {
    CGraph* made = new CGraph();
    s_Graph.store(made, std::memory_order_release);
    return made;
  }();
  return *graph;
}

std::atomic<uint32_t> s_NextId{1};
std::atomic<ReportHandler> s_Handler{nullptr};

uint32_t IdOf(std::atomic<uint32_t>& slot) {
  uint32_t id = slot.load(std::memory_order_acquire);
  if (id != 0) return id;
  const uint32_t fresh = s_NextId.fetch_add(1, std::memory_order_relaxed);
  if (slot.compare_exchange_strong(id, fresh, std::memory_order_acq_rel)) return fresh;
  return id;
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

}  // namespace

void OnAcquire(std::atomic<uint32_t>& slot, const char* kind, EMode mode, const SLockSite& where) {
  SHeldStack& held = t_Held;
  const uint32_t id = IdOf(slot);
  for (uint32_t i = held.Count; i-- > 0;) {
    if (held.Entries[i].Id == id) {
      ++held.Entries[i].Depth;
      return;
    }
  }
  const SSite site = where;
  std::string report;
  for (uint32_t i = 0; i < held.Count && report.empty(); ++i) {
    const SHeld& outer = held.Entries[i];
    report = Graph().Add(outer.Id, id, {outer.Mode, mode, outer.Kind, kind, outer.Site, site});
  }
  if (held.Count == SHeldStack::kCapacity) {
    ++held.Untracked;
  } else {
    held.Entries[held.Count++] = {id, mode, 1, kind, site};
  }
  if (!report.empty()) Report(report);
}

void OnRelease(std::atomic<uint32_t>& slot) {
  SHeldStack& held = t_Held;
  const uint32_t id = slot.load(std::memory_order_acquire);
  for (uint32_t i = held.Count; i-- > 0;) {
    if (held.Entries[i].Id != id) continue;
    if (--held.Entries[i].Depth == 0) {
      for (uint32_t j = i + 1; j < held.Count; ++j) held.Entries[j - 1] = held.Entries[j];
      --held.Count;
    }
    return;
  }
  if (held.Untracked > 0) --held.Untracked;
}

void OnDestroy(std::atomic<uint32_t>& slot) {
  // Without a graph nothing was learnt; making one now would, in a library that is unloaded,
  // leave it behind unreachable.
  CGraph* graph = s_Graph.load(std::memory_order_acquire);
  if (const uint32_t id = slot.load(std::memory_order_acquire); id != 0 && graph != nullptr) graph->Remove(id);
}

bool IsEnabled() { return kChecked; }

ReportHandler SetReportHandler(ReportHandler handler) { return s_Handler.exchange(handler); }

}  // namespace lockorder
