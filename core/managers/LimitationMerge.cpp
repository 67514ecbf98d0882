// The merge passes of the codec sets of a limitation group (GenericLimitation.h): the plain
// pass, set against every later set, and the indexed pass that finds the same partners
// through a table of the sets by what they hold where a merge compares them.

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/managers/GenericLimitation.h"

namespace {

// B may join A at position g: both reach it, they differ there, and at every other
// position of another parameter set that both fix they agree.
bool CanMergeAt(const SLimitationSet& a, const SLimitationSet& b, size_t g) {
  if (a.Members.size() <= g || b.Members.size() <= g) return false;
  const SLimitationSetMember& memberA = a.Members[g];
  const SLimitationSetMember& memberB = b.Members[g];
  if (memberA.ParamSetIndex == memberB.ParamSetIndex && memberA.HasSameItems(memberB)) return false;
  const size_t common = std::min(a.Members.size(), b.Members.size());
  for (size_t i = 0; i < common; ++i) {
    const SLimitationSetMember& otherA = a.Members[i];
    const SLimitationSetMember& otherB = b.Members[i];
    if (otherA.ParamSetIndex == memberA.ParamSetIndex && otherB.ParamSetIndex == memberB.ParamSetIndex) continue;
    if (otherA.ParamSetIndex == otherB.ParamSetIndex && !otherA.HasSameItems(otherB)) return false;
  }
  return true;
}

// Some set already made this pass allows the same items at every position of the new one.
bool IsAlreadyMerged(const std::vector<SLimitationSet>& made, const SLimitationSet& set) {
  for (const SLimitationSet& existing : made) {
    const size_t common = std::min(existing.Members.size(), set.Members.size());
    size_t same = 0;
    for (size_t i = 0; i < common; ++i) {
      if (existing.Members[i].HasSameItems(set.Members[i])) ++same;
    }
    if (same == set.Members.size()) return true;
  }
  return false;
}

// Set indexes seen in a pass: parsed and merged sets are numbered from 1 up.
class CIndexFlags {
 public:
  explicit CIndexFlags(const std::vector<SLimitationSet>& sets) {
    int32_t largest = 0;
    for (const SLimitationSet& set : sets) largest = std::max(largest, set.Index);
    m_Flags.assign(static_cast<size_t>(largest) + 1, false);
  }
  bool Has(int32_t index) const { return index >= 0 && m_Flags[static_cast<size_t>(index)]; }
  void Add(int32_t index) {
    if (index < 0) return;
    m_Any = true;
    m_Flags[static_cast<size_t>(index)] = true;
  }
  void Clear() { std::fill(m_Flags.begin(), m_Flags.end(), false); }
  bool Any() const { return m_Any; }

 private:
  std::vector<bool> m_Flags;
  bool m_Any = false;
};

// The indexed pass.

constexpr uint64_t kHashStart = 0xcbf29ce484222325ull;

uint64_t MixIntoHash(uint64_t hash, uint32_t value) { return (hash ^ value) * 0x100000001b3ull; }

struct SIdListHash {
  size_t operator()(const std::vector<int32_t>& values) const {
    uint64_t hash = kHashStart;
    for (const int32_t value : values) hash = MixIntoHash(hash, static_cast<uint32_t>(value));
    return static_cast<size_t>(hash ^ (hash >> 32));
  }
};

// Gives equal lists of numbers one name, a small number counted from 0. Lists of one number,
// the most of them, are named without a list.
class CListNames {
 public:
  int32_t NameOf(const std::vector<int32_t>& values) {
    if (values.size() == 1) return NameOf(values.front());
    const auto [found, added] = m_Lists.try_emplace(values, m_Count);
    if (added) ++m_Count;
    return found->second;
  }
  int32_t NameOf(int32_t value) {
    const auto [found, added] = m_Singles.try_emplace(value, m_Count);
    if (added) ++m_Count;
    return found->second;
  }

 private:
  std::unordered_map<std::vector<int32_t>, int32_t, SIdListHash> m_Lists;
  std::unordered_map<int32_t, int32_t> m_Singles;
  int32_t m_Count = 0;
};

// A table of numbers (0 and up) by 64-bit hash: every number added under a hash is found
// again under it, with the others of that hash; the caller tells which is meant. Open
// addressing, at most half full.
class CHashedNumbers {
 public:
  // Room for `count` numbers before it grows.
  explicit CHashedNumbers(size_t count) {
    size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    m_Slots.assign(capacity, SSlot{});
  }
  void Add(uint64_t hash, int32_t number) {
    if (2 * (m_Count + 1) > m_Slots.size()) {
      std::vector<SSlot> old(2 * m_Slots.size(), SSlot{});
      old.swap(m_Slots);
      m_Count = 0;
      for (const SSlot& slot : old) {
        if (slot.Number >= 0) Add(slot.Hash, slot.Number);
      }
    }
    size_t slot = Start(hash);
    while (m_Slots[slot].Number >= 0) slot = (slot + 1) & (m_Slots.size() - 1);
    m_Slots[slot] = {hash, number};
    ++m_Count;
  }
  // The first number of the hash for which `accept` is true; -1 for none.
  template <class TAccept>
  int32_t Find(uint64_t hash, TAccept accept) const {
    for (size_t slot = Start(hash); m_Slots[slot].Number >= 0; slot = (slot + 1) & (m_Slots.size() - 1)) {
      if (m_Slots[slot].Hash == hash && accept(m_Slots[slot].Number)) return m_Slots[slot].Number;
    }
    return -1;
  }

 private:
  struct SSlot {
    uint64_t Hash = 0;
    int32_t Number = -1;
  };
  size_t Start(uint64_t hash) const { return static_cast<size_t>(hash ^ (hash >> 29)) & (m_Slots.size() - 1); }

  std::vector<SSlot> m_Slots;
  size_t m_Count = 0;
};

// The sets of one pass as the indexed pass sees them: each member's item ids by name
// (members with the same ids share one) and each set's layout, the parameter sets of its
// members in order, by name too.
struct SIndexedSets {
  CListNames ItemNames;
  std::vector<int32_t> Items;       // the sets' members' names, set after set
  std::vector<size_t> FirstItem;    // per set where its names begin, and one past the last
  std::vector<std::vector<int32_t>> Layouts;
  std::vector<int32_t> LayoutOf;    // per set

  const int32_t* ItemsOf(size_t set) const { return Items.data() + FirstItem[set]; }
  const std::vector<int32_t>& LayoutOfSet(size_t set) const { return Layouts[static_cast<size_t>(LayoutOf[set])]; }
};

// The item ids of a member in ascending order; false when an id comes twice, since such
// members are not compared as sets of ids.
bool SortedItemIds(const SLimitationSetMember& member, std::vector<int32_t>& ids) {
  ids.clear();
  for (const SLimitationItem& item : member.Items) ids.push_back(item.Id);
  std::sort(ids.begin(), ids.end());
  return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

// Fills `indexed`; false when the sets cannot be indexed: an index below 0 or twice (the
// pass keeps its marks by index), or an id twice in one member.
bool IndexSets(const std::vector<SLimitationSet>& sets, SIndexedSets& indexed) {
  std::vector<int32_t> indexes;
  CListNames layoutNames;
  std::vector<int32_t> ids;
  std::vector<int32_t> layout;
  std::vector<int32_t> previousLayout;
  int32_t previousName = -1;
  for (const SLimitationSet& set : sets) {
    if (set.Index < 0) return false;
    indexes.push_back(set.Index);
    indexed.FirstItem.push_back(indexed.Items.size());
    layout.clear();
    for (const SLimitationSetMember& member : set.Members) {
      if (member.Items.size() == 1) {
        indexed.Items.push_back(indexed.ItemNames.NameOf(member.Items.front().Id));
      } else {
        if (!SortedItemIds(member, ids)) return false;
        indexed.Items.push_back(indexed.ItemNames.NameOf(ids));
      }
      layout.push_back(member.ParamSetIndex);
    }
    // Sets in a row mostly share their layout.
    if (previousName < 0 || layout != previousLayout) {
      previousName = layoutNames.NameOf(layout);
      previousLayout = layout;
    }
    if (previousName == static_cast<int32_t>(indexed.Layouts.size())) indexed.Layouts.push_back(layout);
    indexed.LayoutOf.push_back(previousName);
  }
  indexed.FirstItem.push_back(indexed.Items.size());
  std::sort(indexes.begin(), indexes.end());
  return std::adjacent_find(indexes.begin(), indexes.end()) == indexes.end();
}

// Where the sets of two layouts must agree for a merge at position g (see CanMergeAt): the
// positions both have, of one parameter set in both, other than those of the parameter set
// each has at g.
std::vector<size_t> ComparedPositions(const std::vector<int32_t>& first, const std::vector<int32_t>& second, size_t g) {
  std::vector<size_t> positions;
  const size_t common = std::min(first.size(), second.size());
  for (size_t i = 0; i < common; ++i) {
    if (first[i] == first[g] && second[i] == second[g]) continue;
    if (first[i] == second[i]) positions.push_back(i);
  }
  return positions;
}

// The partners of every set at one position g. For each pair of layouts (A's, B's) the sets
// of B's layout are grouped by what they hold at the positions the pair compares, and in a
// group by what they hold at g, each such run in list order; A takes, from the group of its
// own items, every run but that of its own items at g when both layouts have one parameter
// set at g. A run once taken is spent: the sets in it after A join A, those before A were
// first sets already.
class CPartnerTable {
 public:
  CPartnerTable(const SIndexedSets& indexed, size_t setCount, size_t g)
      : m_Indexed(indexed),
        m_LayoutCount(indexed.Layouts.size()),
        m_SetCount(setCount),
        m_G(g),
        m_Next(m_LayoutCount * setCount, -1),
        m_Groups(setCount * m_LayoutCount), m_Runs(setCount * m_LayoutCount) {
    m_Compared.resize(m_LayoutCount * m_LayoutCount);
    for (size_t first = 0; first < m_LayoutCount; ++first) {
      for (size_t second = 0; second < m_LayoutCount; ++second) {
        if (Reaches(first) && Reaches(second))
          m_Compared[Pair(first, second)] = ComparedPositions(indexed.Layouts[first], indexed.Layouts[second], g);
      }
    }
    m_GroupList.reserve(setCount);
    for (size_t b = 0; b < setCount; ++b) {
      const auto second = static_cast<size_t>(indexed.LayoutOf[b]);
      if (!Reaches(second)) continue;
      for (size_t first = 0; first < m_LayoutCount; ++first) {
        if (Reaches(first)) Add(Pair(first, second), b, first * setCount + b);
      }
    }
  }

  // Appends to `partners` the sets after `a` and not `taken` that may join it at g.
  void TakePartners(size_t a, const std::vector<bool>& taken, std::vector<size_t>& partners) {
    const auto first = static_cast<size_t>(m_Indexed.LayoutOf[a]);
    if (!Reaches(first)) return;
    const int32_t own = m_Indexed.ItemsOf(a)[m_G];
    for (size_t second = 0; second < m_LayoutCount; ++second) {
      if (!Reaches(second)) continue;
      const size_t pair = Pair(first, second);
      const int32_t group = FindGroup(pair, a);
      if (group < 0) continue;
      // Members of one parameter set with the same items at g do not merge there.
      const bool sameParamSet = m_Indexed.Layouts[first][m_G] == m_Indexed.Layouts[second][m_G];
      int32_t* link = &m_GroupList[static_cast<size_t>(group)].FirstRun;
      while (*link >= 0) {
        SRun& run = m_RunList[static_cast<size_t>(*link)];
        if (sameParamSet && run.Items == own) {
          link = &run.NextRun;
          continue;
        }
        for (int32_t entry = run.FirstEntry; entry >= 0; entry = m_Next[static_cast<size_t>(entry)]) {
          const size_t b = static_cast<size_t>(entry) % m_SetCount;
          if (b > a && !taken[b]) partners.push_back(b);
        }
        *link = run.NextRun;
      }
    }
  }

 private:
  struct SGroup {
    size_t Pair = 0;
    size_t First = 0;  // the set whose items name the group
    int32_t FirstRun = -1;
  };
  struct SRun {
    int32_t Items = 0;  // the name of the items at g
    int32_t FirstEntry = -1;
    int32_t LastEntry = -1;
    int32_t NextRun = -1;
  };

  bool Reaches(size_t layout) const { return m_Indexed.Layouts[layout].size() > m_G; }
  size_t Pair(size_t first, size_t second) const { return first * m_LayoutCount + second; }

  uint64_t HashOf(size_t pair, size_t set) const {
    const int32_t* items = m_Indexed.ItemsOf(set);
    uint64_t hash = MixIntoHash(kHashStart, static_cast<uint32_t>(pair));
    for (const size_t i : m_Compared[pair]) hash = MixIntoHash(hash, static_cast<uint32_t>(items[i]));
    return hash;
  }
  bool SameItems(size_t pair, size_t x, size_t y) const {
    const int32_t* itemsX = m_Indexed.ItemsOf(x);
    const int32_t* itemsY = m_Indexed.ItemsOf(y);
    for (const size_t i : m_Compared[pair]) {
      if (itemsX[i] != itemsY[i]) return false;
    }
    return true;
  }
  int32_t FindGroup(size_t pair, size_t set) const {
    return m_Groups.Find(HashOf(pair, set), [&](int32_t group) {
      const SGroup& found = m_GroupList[static_cast<size_t>(group)];
      return found.Pair == pair && SameItems(pair, found.First, set);
    });
  }

  // `entry` is the set's own link in m_Next for this pair's first layout.
  void Add(size_t pair, size_t set, size_t entry) {
    const uint64_t hash = HashOf(pair, set);
    int32_t group = FindGroup(pair, set);
    if (group < 0) {
      group = static_cast<int32_t>(m_GroupList.size());
      m_GroupList.push_back({pair, set, -1});
      m_Groups.Add(hash, group);
    }
    const int32_t items = m_Indexed.ItemsOf(set)[m_G];
    const uint64_t runHash = MixIntoHash(MixIntoHash(kHashStart, static_cast<uint32_t>(group)), static_cast<uint32_t>(items));
    int32_t run = m_Runs.Find(runHash, [&](int32_t found) {
      const SRun& candidate = m_RunList[static_cast<size_t>(found)];
      return candidate.Items == items && m_RunGroup[static_cast<size_t>(found)] == group;
    });
    if (run < 0) {
      run = static_cast<int32_t>(m_RunList.size());
      SGroup& owner = m_GroupList[static_cast<size_t>(group)];
      m_RunList.push_back({items, -1, -1, owner.FirstRun});
      m_RunGroup.push_back(group);
      owner.FirstRun = run;
      m_Runs.Add(runHash, run);
    }
    SRun& target = m_RunList[static_cast<size_t>(run)];
    const auto link = static_cast<int32_t>(entry);
    if (target.LastEntry >= 0) {
      m_Next[static_cast<size_t>(target.LastEntry)] = link;
    } else {
      target.FirstEntry = link;
    }
    target.LastEntry = link;
  }

  const SIndexedSets& m_Indexed;
  size_t m_LayoutCount;
  size_t m_SetCount;
  size_t m_G;
  std::vector<std::vector<size_t>> m_Compared;  // per pair of layouts
  std::vector<int32_t> m_Next;                  // per first layout and set: the next of its run
  CHashedNumbers m_Groups;
  CHashedNumbers m_Runs;
  std::vector<SGroup> m_GroupList;
  std::vector<SRun> m_RunList;
  std::vector<int32_t> m_RunGroup;
};

// The sets made so far in a pass, to find a new set that one of them allows already
// (IsAlreadyMerged): a made set allows a new one when it begins with the new one's items.
class CMadePrefixes {
 public:
  explicit CMadePrefixes(size_t count) : m_Prefixes(count) {}

  bool HasPrefix(const std::vector<int32_t>& items) const {
    if (items.empty()) return false;
    return m_Prefixes.Find(HashOf(items, items.size()), [&](int32_t made) {
             return StartsWith(static_cast<size_t>(made), items, items.size());
           }) >= 0;
  }
  void Add(const std::vector<int32_t>& items) {
    const auto made = static_cast<int32_t>(m_Starts.size());
    m_Starts.push_back(m_Items.size());
    m_Items.insert(m_Items.end(), items.begin(), items.end());
    uint64_t hash = kHashStart;
    for (size_t length = 1; length <= items.size(); ++length) {
      hash = MixIntoHash(hash, static_cast<uint32_t>(items[length - 1]));
      const uint64_t keyed = MixIntoHash(hash, static_cast<uint32_t>(length));
      const bool known = m_Prefixes.Find(keyed, [&](int32_t other) {
                           return StartsWith(static_cast<size_t>(other), items, length);
                         }) >= 0;
      if (!known) m_Prefixes.Add(keyed, made);
    }
  }

 private:
  static uint64_t HashOf(const std::vector<int32_t>& items, size_t length) {
    uint64_t hash = kHashStart;
    for (size_t i = 0; i < length; ++i) hash = MixIntoHash(hash, static_cast<uint32_t>(items[i]));
    return MixIntoHash(hash, static_cast<uint32_t>(length));
  }
  bool StartsWith(size_t made, const std::vector<int32_t>& items, size_t length) const {
    const size_t start = m_Starts[made];
    const size_t end = made + 1 < m_Starts.size() ? m_Starts[made + 1] : m_Items.size();
    return end - start >= length && std::equal(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(length),
                                               m_Items.begin() + static_cast<std::ptrdiff_t>(start));
  }

  CHashedNumbers m_Prefixes;
  std::vector<size_t> m_Starts;
  std::vector<int32_t> m_Items;
};

// The pass of MergeLimitationSetsPlainly with the partners found through CPartnerTable.
bool MergeIndexedSets(std::vector<SLimitationSet>& sets, size_t paramSetCount, SIndexedSets& indexed) {
  std::vector<SLimitationSet> made;
  CMadePrefixes madePrefixes(sets.size() * std::max<size_t>(paramSetCount, 1));
  std::vector<bool> merged(sets.size(), false);
  std::vector<bool> taken(sets.size());
  std::vector<size_t> partners;
  std::vector<int32_t> ids;
  std::vector<int32_t> items;
  for (size_t g = 0; g < paramSetCount; ++g) {
    CPartnerTable table(indexed, sets.size(), g);
    std::fill(taken.begin(), taken.end(), false);
    for (size_t a = 0; a < sets.size(); ++a) {
      if (taken[a]) continue;
      partners.clear();
      table.TakePartners(a, taken, partners);
      if (partners.empty()) continue;
      std::sort(partners.begin(), partners.end());
      SLimitationSet combined = sets[a];
      SLimitationSetMember& member = combined.Members[g];
      // As MergeItems one partner after the other, with the description made once.
      SortedItemIds(member, ids);
      for (const size_t b : partners) {
        for (const SLimitationItem& item : sets[b].Members[g].Items) {
          const auto place = std::lower_bound(ids.begin(), ids.end(), item.Id);
          if (place != ids.end() && *place == item.Id) continue;
          ids.insert(place, item.Id);
          member.Items.push_back(item);
        }
        taken[b] = true;
        merged[b] = true;
      }
      member.DescribeItems();
      merged[a] = true;
      items.assign(indexed.ItemsOf(a), indexed.ItemsOf(a + 1));
      items[g] = indexed.ItemNames.NameOf(ids);
      if (madePrefixes.HasPrefix(items)) continue;
      combined.Index = static_cast<int32_t>(made.size()) + 1;
      made.push_back(std::move(combined));
      madePrefixes.Add(items);
    }
  }
  bool any = false;
  for (size_t i = 0; i < sets.size(); ++i) {
    if (merged[i]) {
      any = true;
      continue;
    }
    made.push_back(std::move(sets[i]));
    made.back().Index = static_cast<int32_t>(made.size());
  }
  sets = std::move(made);
  return any;
}

}  // namespace

bool MergeLimitationSetsPlainly(std::vector<SLimitationSet>& sets, size_t paramSetCount) {
  std::vector<SLimitationSet> made;
  CIndexFlags merged(sets);
  CIndexFlags visited(sets);
  for (size_t g = 0; g < paramSetCount; ++g) {
    visited.Clear();
    for (size_t a = 0; a < sets.size(); ++a) {
      const SLimitationSet& first = sets[a];
      if (visited.Has(first.Index)) continue;
      SLimitationSet combined = first;
      bool any = false;
      for (size_t b = a + 1; b < sets.size(); ++b) {
        const SLimitationSet& second = sets[b];
        if (visited.Has(second.Index) || !CanMergeAt(first, second, g)) continue;
        combined.Members[g].MergeItems(second.Members[g]);
        any = true;
        visited.Add(second.Index);
        merged.Add(first.Index);
        merged.Add(second.Index);
      }
      if (any && !IsAlreadyMerged(made, combined)) {
        combined.Index = static_cast<int32_t>(made.size()) + 1;
        made.push_back(std::move(combined));
      }
    }
  }
  for (const SLimitationSet& set : sets) {
    if (merged.Has(set.Index)) continue;
    made.push_back(set);
    made.back().Index = static_cast<int32_t>(made.size());
  }
  sets = std::move(made);
  return merged.Any();
}

bool MergeLimitationSets(std::vector<SLimitationSet>& sets, size_t paramSetCount) {
  SIndexedSets indexed;
  if (!IndexSets(sets, indexed)) return MergeLimitationSetsPlainly(sets, paramSetCount);
  return MergeIndexedSets(sets, paramSetCount, indexed);
}
