#include "core/managers/GenericLimitation.h"

#include <algorithm>
#include <cstring>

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

// One pass; true when it merged something.
bool MergePass(std::vector<SLimitationSet>& sets, size_t paramSetCount) {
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

}  // namespace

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
    if (!MergePass(Sets, ParamSets.size())) return;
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
