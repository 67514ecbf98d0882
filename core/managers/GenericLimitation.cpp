#include "core/managers/GenericLimitation.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "core/runtime/TextRoutines.h"
#include "core/runtime/TextSplit.h"

namespace {

constexpr const char* kCodecParameterKeys[] = {"ImageCodec",  "JpImageSize", "M4ImageSize", "M4Framerate",
                                               "M4Bitrate",   "JpFramerate", "JpLevel",     "ObjectDetectionFunc"};

// A size the recorder handles: landscape, at most 1280x960.
bool IsAcceptedSize(const CStdStr& description) {
  std::vector<int32_t> values;
  SplitToIntegers(ToLowerText(description.c_str()).c_str(), "x", values);
  for (size_t i = 0; i + 1 < values.size(); i += 2) {
    const int32_t width = values[i];
    const int32_t height = values[i + 1];
    if (width > 1280 || height > 960 || width < height) return false;
  }
  return true;
}

// Keeps the rates from 1 to 30 of a frame-rate list; false when none is left.
bool RewriteFrameRates(SLimitationItem& item) {
  std::vector<int32_t> values;
  SplitToIntegers(item.Description.c_str(), ",\"", values);
  CStdStr name;
  CStdStr description;
  for (const int32_t value : values) {
    if (value < 1 || value > 30) continue;
    if (!name.empty()) {
      name += ",";
      description += ",";
    }
    name.AppendFormat("%2d", value);
    description.AppendFormat("%2dfps", value);
  }
  if (name.empty()) return false;
  item.Name = name;
  item.Description = description;
  return true;
}

bool ParseLimitationItem(const CStructuredElement& element, SLimitationItem& item) {
  if (!element.GetAttributeInt("id", item.Id)) return false;
  const CStdStr type = element.GetAttribute("type");
  if (type == "item") {
    item.Type = 0;
    item.Description = element.GetText();
    item.Name = element.GetAttribute("name");
  } else if (type == "list") {
    item.Type = 1;
    CStdStr values = element.GetAttribute("descriptions");
    if (values.empty()) values = element.GetAttribute("list");
    item.Description = RemoveCharacters(values.c_str(), "\"");
    item.Default = element.GetAttribute("default");
  } else if (type == "numeric") {
    if (!element.GetAttributeInt("min", item.Minimum) || !element.GetAttributeInt("max", item.Maximum)) return false;
    item.Type = 2;
    item.Description.Format("%d - %d", item.Minimum, item.Maximum);
    item.Default = element.GetAttribute("default");
  } else if (type == "none") {
    item.Type = 3;
    item.Description = "-";
  }
  return true;
}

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

// The item ids of a member in ascending order; false when an id comes twice, since such
// members are not compared as sets of ids.
bool SortedIds(const SLimitationSetMember& member, std::vector<int32_t>& ids) {
  ids.clear();
  for (const SLimitationItem& item : member.Items) ids.push_back(item.Id);
  std::sort(ids.begin(), ids.end());
  return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

struct SNumbersHash {
  size_t operator()(const std::vector<int32_t>& values) const {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const int32_t value : values) {
      hash = (hash ^ static_cast<uint32_t>(value)) * 0x100000001b3ull;
    }
    return static_cast<size_t>(hash ^ (hash >> 32));
  }
};

template <class TValue>
using TNumbersMap = std::unordered_map<std::vector<int32_t>, TValue, SNumbersHash>;

// Gives equal lists of numbers one name, a small number.
class CNames {
 public:
  int32_t NameOf(const std::vector<int32_t>& values) {
    return m_Names.try_emplace(values, static_cast<int32_t>(m_Names.size())).first->second;
  }

 private:
  TNumbersMap<int32_t> m_Names;
};

// The sets of one pass as the indexed merge sees them: each member's ids by name (members
// with the same items share a name) and each set's layout, the parameter sets of its members
// in order, by name too.
struct SIndexedSets {
  CNames ItemNames;
  std::vector<std::vector<int32_t>> Items;  // per set, per member
  std::vector<std::vector<int32_t>> Layouts;
  std::vector<int32_t> LayoutOf;  // per set
};

// Fills `indexed`; false when the sets cannot be indexed: an index below 0 or twice (the
// pass keeps its marks by index), or an id twice in one member.
bool IndexSets(const std::vector<SLimitationSet>& sets, SIndexedSets& indexed) {
  std::vector<int32_t> indexes;
  CNames layoutNames;
  std::vector<int32_t> ids;
  std::vector<int32_t> layout;
  for (const SLimitationSet& set : sets) {
    if (set.Index < 0) return false;
    indexes.push_back(set.Index);
    std::vector<int32_t>& items = indexed.Items.emplace_back();
    layout.clear();
    for (const SLimitationSetMember& member : set.Members) {
      if (!SortedIds(member, ids)) return false;
      items.push_back(indexed.ItemNames.NameOf(ids));
      layout.push_back(member.ParamSetIndex);
    }
    const int32_t name = layoutNames.NameOf(layout);
    if (name == static_cast<int32_t>(indexed.Layouts.size())) indexed.Layouts.push_back(layout);
    indexed.LayoutOf.push_back(name);
  }
  std::sort(indexes.begin(), indexes.end());
  return std::adjacent_find(indexes.begin(), indexes.end()) == indexes.end();
}

// Where the sets of two layouts must agree for a merge at position g (see CanMergeAt):
// the positions both have, of one parameter set in both, other than those of the parameter
// set each has at g.
std::vector<size_t> ComparedPositions(const std::vector<int32_t>& first, const std::vector<int32_t>& second, size_t g) {
  std::vector<size_t> positions;
  const size_t common = std::min(first.size(), second.size());
  for (size_t i = 0; i < common; ++i) {
    if (first[i] == first[g] && second[i] == second[g]) continue;
    if (first[i] == second[i]) positions.push_back(i);
  }
  return positions;
}

// The sets of one layout that a set of another layout may take at position g, by what they
// hold where the two are compared, then by what they hold at g; positions in the list, in
// list order.
using TPartners = TNumbersMap<std::unordered_map<int32_t, std::vector<size_t>>>;

// The pass of MergeLimitationSetsPlainly, with the partners of each set found through an
// index instead of by comparing it with every later set: the same sets are made, in the same
// order. Sets of the same layout need one look-up; sets of k layouts need k per set.
bool MergeIndexedSets(std::vector<SLimitationSet>& sets, size_t paramSetCount, SIndexedSets& indexed) {
  const size_t layoutCount = indexed.Layouts.size();
  std::vector<SLimitationSet> made;
  // Every prefix of the items of every set made, to find a new set that one made already
  // allows (IsAlreadyMerged).
  std::unordered_set<std::vector<int32_t>, SNumbersHash> madePrefixes;
  std::vector<bool> merged(sets.size(), false);
  std::vector<bool> visited(sets.size());
  std::vector<int32_t> key;
  std::vector<size_t> partners;
  std::vector<int32_t> ids;
  for (size_t g = 0; g < paramSetCount; ++g) {
    // Per pair of layouts (first, second): the positions compared and the second's sets.
    std::vector<std::vector<size_t>> compared(layoutCount * layoutCount);
    std::vector<TPartners> byLayouts(layoutCount * layoutCount);
    auto keyOf = [&](size_t set, const std::vector<size_t>& positions) {
      key.clear();
      for (const size_t i : positions) key.push_back(indexed.Items[set][i]);
      return key;
    };
    for (size_t first = 0; first < layoutCount; ++first) {
      for (size_t second = 0; second < layoutCount; ++second) {
        if (indexed.Layouts[first].size() <= g || indexed.Layouts[second].size() <= g) continue;
        compared[first * layoutCount + second] = ComparedPositions(indexed.Layouts[first], indexed.Layouts[second], g);
      }
    }
    for (size_t b = 0; b < sets.size(); ++b) {
      const size_t second = static_cast<size_t>(indexed.LayoutOf[b]);
      if (indexed.Layouts[second].size() <= g) continue;
      for (size_t first = 0; first < layoutCount; ++first) {
        if (indexed.Layouts[first].size() <= g) continue;
        const size_t pair = first * layoutCount + second;
        byLayouts[pair][keyOf(b, compared[pair])][indexed.Items[b][g]].push_back(b);
      }
    }

    std::fill(visited.begin(), visited.end(), false);
    for (size_t a = 0; a < sets.size(); ++a) {
      const size_t first = static_cast<size_t>(indexed.LayoutOf[a]);
      if (visited[a] || indexed.Layouts[first].size() <= g) continue;
      partners.clear();
      for (size_t second = 0; second < layoutCount; ++second) {
        if (indexed.Layouts[second].size() <= g) continue;
        const size_t pair = first * layoutCount + second;
        const auto found = byLayouts[pair].find(keyOf(a, compared[pair]));
        if (found == byLayouts[pair].end()) continue;
        // Members of one parameter set with the same items at g do not merge there.
        const bool sameParamSet = indexed.Layouts[first][g] == indexed.Layouts[second][g];
        auto& byItems = found->second;
        for (auto it = byItems.begin(); it != byItems.end();) {
          if (sameParamSet && it->first == indexed.Items[a][g]) {
            ++it;
            continue;
          }
          // Every set of this entry after A and not yet taken joins A; those before A were
          // first sets already, so the entry is spent.
          for (const size_t b : it->second) {
            if (b > a && !visited[b]) partners.push_back(b);
          }
          it = byItems.erase(it);
        }
      }
      if (partners.empty()) continue;
      std::sort(partners.begin(), partners.end());
      SLimitationSet combined = sets[a];
      for (const size_t b : partners) {
        combined.Members[g].MergeItems(sets[b].Members[g]);
        visited[b] = true;
        merged[b] = true;
      }
      merged[a] = true;
      key = indexed.Items[a];
      SortedIds(combined.Members[g], ids);
      key[g] = indexed.ItemNames.NameOf(ids);
      if (madePrefixes.count(key) != 0) continue;
      combined.Index = static_cast<int32_t>(made.size()) + 1;
      made.push_back(std::move(combined));
      for (size_t length = 1; length <= key.size(); ++length) {
        madePrefixes.emplace(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(length));
      }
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

int32_t FindCodecParameterKey(const char* key) {
  const CStdStr text(key);
  for (int32_t kind = 0; kind < static_cast<int32_t>(std::size(kCodecParameterKeys)); ++kind) {
    if (text == kCodecParameterKeys[kind]) return kind;
  }
  return eLimitationKindUnknown;
}

bool IsCodecGroupKey(const char* name) { return name != nullptr && std::strcmp(name, "codec") == 0; }

int32_t GetCodecGroupIndex(const char* name) { return IsCodecGroupKey(name) ? 1 : 2; }

void SLimitationParamSet::FilterItems() {
  auto drop = [&](auto rejected) { std::erase_if(Items, rejected); };
  switch (Kind) {
    case eLimitationKindImageCodec:
      drop([](const SLimitationItem& item) { return ContainsText(ToLowerText(item.Description.c_str()), "h264"); });
      break;
    case eLimitationKindJpegImageSize:
    case eLimitationKindMpeg4ImageSize:
      drop([](const SLimitationItem& item) { return !IsAcceptedSize(item.Description); });
      break;
    case eLimitationKindMpeg4FrameRate:
    case eLimitationKindJpegFrameRate:
      drop([](SLimitationItem& item) { return item.Type == 1 && !RewriteFrameRates(item); });
      break;
    default:
      break;
  }
}

bool SLimitationSetMember::HasSameItems(const SLimitationSetMember& other) const {
  if (Items.size() != other.Items.size()) return false;
  size_t pairs = 0;
  for (const SLimitationItem& mine : Items) {
    for (const SLimitationItem& theirs : other.Items) {
      if (mine.Id == theirs.Id) ++pairs;
    }
  }
  return pairs == Items.size();
}

void SLimitationSetMember::MergeItems(const SLimitationSetMember& other) {
  for (const SLimitationItem& item : other.Items) {
    const bool known = std::any_of(Items.begin(), Items.end(), [&](const SLimitationItem& mine) {
      return mine.Id == item.Id;
    });
    if (!known) Items.push_back(item);
  }
  // Ids of 0 or below sort first, like any other number.
  std::vector<const SLimitationItem*> ordered;
  for (const SLimitationItem& item : Items) ordered.push_back(&item);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const SLimitationItem* a, const SLimitationItem* b) { return a->Id < b->Id; });
  Description.clear();
  for (const SLimitationItem* item : ordered) {
    if (!Description.empty()) Description += ",";
    Description += item->Description;
  }
}

void SLimitationSet::RemoveUnknownMembers() {
  std::erase_if(Members, [](const SLimitationSetMember& member) { return member.Kind == eLimitationKindUnknown; });
}

int32_t SLimitationGroup::ResolveSetMembers() {
  auto resolve = [&](SLimitationSetMember& member) {
    if (member.Items.size() != 1) return false;
    const int32_t id = member.Items.front().Id;
    for (const SLimitationParamSet& paramSet : ParamSets) {
      for (const SLimitationItem& item : paramSet.Items) {
        if (item.Id != id) continue;
        member.ParamSetIndex = paramSet.Index;
        member.Kind = paramSet.Kind;
        member.Items = {item};
        member.Description = item.Description;
        return true;
      }
    }
    return false;
  };
  std::erase_if(Sets, [&](SLimitationSet& set) {
    return !std::all_of(set.Members.begin(), set.Members.end(), resolve);
  });
  return static_cast<int32_t>(Sets.size());
}

void SLimitationGroup::MergeCodecSets() {
  const size_t passLimit = std::max<size_t>(Sets.size(), 1);
  for (size_t pass = 0; pass < passLimit; ++pass) {
    if (!MergeLimitationSets(Sets, ParamSets.size())) return;
  }
}

bool SLimitationGroup::FindSet(int32_t index, SLimitationSet& out) const {
  for (const SLimitationSet& set : Sets) {
    if (set.Index != index) continue;
    out = set;
    return true;
  }
  return false;
}

bool ParseLimitationGroups(SLimitationCategory& category, CStructuredElement& categoryElement, bool codec) {
  CStructuredElement* groups = categoryElement.FindChild("groups");
  if (groups == nullptr) return false;
  for (int32_t i = 0; i < groups->GetChildCount(); ++i) {
    CStructuredElement* child = groups->GetChild(i);
    SLimitationGroup group;
    if (!ParseLimitationParamSets(group, *child) || !ParseLimitationSets(group, *child)) return false;
    group.Index = static_cast<int32_t>(category.Groups.size()) + 1;
    group.Name.Format("Group %d", group.Index);
    group.ResolveSetMembers();
    if (codec) group.MergeCodecSets();
    category.Groups.push_back(std::move(group));
  }
  return true;
}

bool ParseLimitationParamSets(SLimitationGroup& group, CStructuredElement& groupElement) {
  CStructuredElement* paramSets = groupElement.FindChild("paramsets");
  if (paramSets == nullptr) return false;
  for (int32_t i = 0; i < paramSets->GetChildCount(); ++i) {
    CStructuredElement* element = paramSets->GetChild(i);
    SLimitationParamSet paramSet;
    const CStdStr text = element->GetText();
    paramSet.Key = text.substr(0, text.find_first_of("\r\n"));
    element->SetText(paramSet.Key.c_str());
    paramSet.Kind = FindCodecParameterKey(paramSet.Key.c_str());
    paramSet.Cgi = element->GetAttribute("cgi");
    paramSet.Name = element->GetAttribute("name");
    element->GetAttributeInt("default", paramSet.Default);
    for (int32_t j = 0; j < element->GetChildCount(); ++j) {
      SLimitationItem item;
      if (ParseLimitationItem(*element->GetChild(j), item)) paramSet.Items.push_back(std::move(item));
    }
    paramSet.FilterItems();
    paramSet.Index = static_cast<int32_t>(group.ParamSets.size()) + 1;
    group.ParamSets.push_back(std::move(paramSet));
  }
  return true;
}

bool ParseLimitationSets(SLimitationGroup& group, const CStructuredElement& groupElement) {
  const CStructuredElement* sets = groupElement.FindChild("sets");
  if (sets == nullptr) return false;
  for (int32_t i = 0; i < sets->GetChildCount(); ++i) {
    const CStructuredElement* element = sets->GetChild(i);
    SLimitationSet set;
    set.Order = element->GetAttribute("order");
    for (int32_t j = 0; j < element->GetChildCount(); ++j) {
      SLimitationItem item;
      if (!element->GetChild(j)->GetAttributeInt("value", item.Id)) continue;
      SLimitationSetMember member;
      member.Items.push_back(item);
      set.Members.push_back(std::move(member));
    }
    set.Index = static_cast<int32_t>(group.Sets.size()) + 1;
    group.Sets.push_back(std::move(set));
  }
  return true;
}
