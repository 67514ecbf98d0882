/*
 * Turns a category element of a limitation document into groups of parameter sets and of sets, the
 * combinations accepted together. ParseLimitationGroups reads the parameter sets first and filters
 * their items, then reads the sets, whose members at that point hold nothing but an item id.
 * ResolveSetMembers then binds these ids to the filtered items, so a set that relies on a filtered
 * item disappears. Groups parsed as codec are finally merged, which has to come last because
 * resolving accepts members of exactly one item.
 */
#include "core/managers/GenericLimitation.h"

#include <algorithm>
#include <cstring>

#include "core/runtime/TextRoutines.h"
#include "core/runtime/TextSplit.h"

namespace {

// The position in this table is the kind returned by FindCodecParameterKey, so the order must stay
// that of ELimitationKind.
constexpr const char* kCodecParameterKeys[] = {"ImageCodec",  "JpImageSize", "M4ImageSize", "M4Framerate",
                                               "M4Bitrate",   "JpFramerate", "JpLevel",     "ObjectDetectionFunc"};

// A size the recorder handles: landscape, at most 1280x960.
bool IsAcceptedSize(const CStdStr& description) {
  std::vector<int32_t> values;
  SplitToIntegers(ToLowerText(description.c_str()).c_str(), "x", values);
  // Numbers are taken in pairs, so a text with several sizes passes only if each of them fits. A
  // text that yields fewer than two numbers is accepted.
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
    // The rates 0, 5, 30 and 60 become the name " 5,30" and the description " 5fps,30fps": the
    // width of 2 pads single digits with a blank.
    name.AppendFormat("%2d", value);
    description.AppendFormat("%2dfps", value);
  }
  if (name.empty()) return false;
  item.Name = name;
  item.Description = description;
  return true;
}

// False makes the caller skip the item. A missing id is refused because sets name items by nothing
// else; an unrecognised type is kept, with Type -1 and no description.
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
    // "descriptions" takes precedence; "list" is read when that gives no text.
    if (values.empty()) values = element.GetAttribute("list");
    item.Description = RemoveCharacters(values.c_str(), "\"");
    item.Default = element.GetAttribute("default");
  } else if (type == "numeric") {
    // A range needs both ends. With 1 and 100 the description becomes "1 - 100".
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

// Kinds without a case here, the unknown one included, keep their items untouched.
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
      // Only list items are tested, and the test also rewrites those it keeps. Single values and
      // ranges pass as they are.
      drop([](SLimitationItem& item) { return item.Type == 1 && !RewriteFrameRates(item); });
      break;
    default:
      break;
  }
}

// The order of the items does not matter: ids 1, 2 against 2, 1 give two pairs for two items. Ids
// have to be unique within each member for the count to mean equality.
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
  DescribeItems();
}

// Sorts pointers, so Items keeps its own order. Id 7 "jpeg" and id 3 "mpeg4" give "mpeg4,jpeg".
void SLimitationSetMember::DescribeItems() {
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

// Must run before MergeCodecSets: a member that already holds several items counts as unresolved
// here and would take its set with it.
int32_t SLimitationGroup::ResolveSetMembers() {
  auto resolve = [&](SLimitationSetMember& member) {
    if (member.Items.size() != 1) return false;
    const int32_t id = member.Items.front().Id;
    // The first parameter set holding the id wins, so ids are expected to be unique across the
    // group.
    for (const SLimitationParamSet& paramSet : ParamSets) {
      for (const SLimitationItem& item : paramSet.Items) {
        if (item.Id != id) continue;
        member.ParamSetIndex = paramSet.Index;
        member.Kind = paramSet.Kind;
        // Replaces the placeholder, which carried only the id, with the full item.
        member.Items = {item};
        member.Description = item.Description;
        return true;
      }
    }
    return false;
  };
  std::erase_if(Sets, [&](SLimitationSet& set) {
    // A set without members passes this test and stays.
    return !std::all_of(set.Members.begin(), set.Members.end(), resolve);
  });
  return static_cast<int32_t>(Sets.size());
}

void SLimitationGroup::MergeCodecSets() {
  // Taken before the first pass, since merging changes the number of sets.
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

// On false, category may already hold the groups parsed before the failing one.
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
    // Without a line break the whole text is the key. It is written back as well, so a document
    // kept after parsing carries the cut key.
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
    // Even a parameter set that loses all its items is added, so the indexes follow the document's
    // order.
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
      // A child without a usable "value" adds no member; the rest of the set is still read.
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
