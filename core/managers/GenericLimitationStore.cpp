/*
 * Stores the limitation documents of generic cameras by type name and firmware version, and
 * answers which codec settings can be combined. ParseLimitationReply passes each received document
 * to ParseLimitationCategories, which stores it in full or, when it yields no category of its own,
 * as a stub that lookups follow to a full entry of the same type and revision. The entries are
 * guarded by m_Lock; the selection methods copy one group out under it and then filter or rank
 * their copy freely. Lookups for a given camera first copy its settings under the manager's locks
 * and turn to the store after releasing them.
 */
#include "core/managers/GenericLimitationStore.h"

#include <algorithm>
#include <iterator>

#include "core/camera/Camera.h"
#include "core/device/DeviceCategory.h"
#include "core/managers/DetailsCameras.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/PropertyLookup.h"
#include "core/managers/RemotePcServices.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextRoutines.h"
#include "core/runtime/TextSplit.h"
#include "core/runtime/TypedProperty.h"

namespace {

constexpr int32_t kLimitationReplyId = 40;
constexpr int32_t kLimitationFailureId = 41;

// Sets with a member that contradicts the selection go.
void RemoveUnselectable(std::vector<SLimitationSet>& sets, const std::list<SLimitationSetMember>& selected) {
  // Descriptions are compared whole, so for a merged member the selection must carry the joined
  // text, such as "320x240,640x480". A set with no member of a selected kind does not contradict
  // it and stays.
  std::erase_if(sets, [&](const SLimitationSet& set) {
    for (const SLimitationSetMember& member : set.Members) {
      for (const SLimitationSetMember& fixed : selected) {
        if (member.Kind == fixed.Kind && member.Description != fixed.Description) return true;
      }
    }
    return false;
  });
}

// A size text holds 480 lines and nothing wider than 1280.
bool IsSize480(const CStdStr& description) {
  std::vector<int32_t> values;
  SplitToIntegers(description.c_str(), "x,", values);
  // The comma separator lets joined descriptions through: "640x480,1280x960" qualifies, while
  // "640x480,1920x1080" fails because of 1920.
  return std::find(values.begin(), values.end(), 480) != values.end() &&
         std::none_of(values.begin(), values.end(), [](int32_t value) { return value > 1280; });
}

// Ranks a set for SelectPreferredCodecSet, higher being better: 4 for MPEG-4 with a 480 size, 3
// for JPEG with one, 2 for MPEG-4 alone, 1 for JPEG alone or for a 480 size without either codec,
// 0 for the rest.
int32_t RankCodecSet(const SLimitationSet& set) {
  bool mpeg4 = false;
  bool jpeg = false;
  bool mpeg4Size480 = false;
  bool jpegSize480 = false;
  for (const SLimitationSetMember& member : set.Members) {
    const CStdStr text = ToLowerText(member.Description.c_str());
    if (member.Kind == eLimitationKindImageCodec) {
      // A dual codec counts as the one it names first: "jpeg-mpeg4" fails this test and is taken
      // as JPEG below, while "mpeg4-jpeg" passes as MPEG-4. The joined text "jpeg,mpeg4" also
      // counts as MPEG-4.
      if (ContainsText(text, "mpeg4") && !ContainsText(text, "jpeg-mpeg4")) {
        mpeg4 = true;
      } else if (ContainsText(text, "jpeg") && !ContainsText(text, "mpeg4-jpeg")) {
        jpeg = true;
      }
    } else if (member.Kind == eLimitationKindJpegImageSize && IsSize480(text)) {
      jpegSize480 = true;
    } else if (member.Kind == eLimitationKindMpeg4ImageSize && IsSize480(text)) {
      mpeg4Size480 = true;
    }
  }
  // MPEG-4 is looked at first, so a set with both flags is ranked by its MPEG-4 size alone.
  if (mpeg4) return mpeg4Size480 ? 4 : 2;
  if (jpeg) return jpegSize480 ? 3 : 1;
  return jpegSize480 || mpeg4Size480 ? 1 : 0;
}

// What the camera's settings say of the codec.
struct SCameraCodecState {
  // Filled while the camera is held under the manager's locks and used after they are released, so
  // it holds copies and no pointer to the camera.
  CStdStr TypeName;
  CStdStr FirmwareVersion;
  int32_t CodecMode = -1;  // 0 jpeg, 1 mpeg4, 2 jpeg-mpeg4, 3 mpeg4-jpeg
  CStdStr PrimarySize;
  CStdStr SecondarySize;
  int32_t CurrentId = -1;
};

// Tells whether one member of a set agrees with the camera's present settings. Kinds other than
// the codec and the two image sizes agree with any camera, so they never decide a match.
bool MatchesCamera(const SLimitationSetMember& member, const SCameraCodecState& camera) {
  const CStdStr text = ToLowerText(member.Description.c_str());
  // Needed because a dual text also contains "jpeg" and "mpeg4" and would otherwise match the
  // single codec modes 0 and 1.
  const bool dual = ContainsText(text, "jpeg-mpeg4") || ContainsText(text, "mpeg4-jpeg");
  switch (member.Kind) {
    case eLimitationKindImageCodec:
      switch (camera.CodecMode) {
        case 0: return ContainsText(text, "jpeg") && !dual;
        case 1: return ContainsText(text, "mpeg4") && !dual;
        case 2: return ContainsText(text, "jpeg-mpeg4");
        case 3: return ContainsText(text, "mpeg4-jpeg");
        default: return false;
      }
    case eLimitationKindJpegImageSize:
      // The primary size belongs to the codec named first: JPEG in modes 0 and 2, MPEG-4 in modes
      // 1 and 3. In mode 2 with 640x480 and 320x240, the JPEG member must contain 640x480 and the
      // MPEG-4 member 320x240. A codec that the mode does not use accepts any size.
      switch (camera.CodecMode) {
        case 0: case 2: return ContainsText(text, camera.PrimarySize.c_str());
        case 1: return true;
        case 3: return ContainsText(text, camera.SecondarySize.c_str());
        default: return false;
      }
    case eLimitationKindMpeg4ImageSize:
      switch (camera.CodecMode) {
        case 0: return true;
        case 1: case 3: return ContainsText(text, camera.PrimarySize.c_str());
        case 2: return ContainsText(text, camera.SecondarySize.c_str());
        default: return false;
      }
    default:
      return true;
  }
}

// The camera settings by their ids: "Default Video Codec", "Default Resolution" and
// "Default Resolution Secondary".
constexpr uint16_t kDefaultVideoCodecItem = 39;
constexpr uint16_t kDefaultResolutionItem = 3;
constexpr uint16_t kDefaultResolutionSecondaryItem = 34;

// The text is empty when the camera has no such setting.
CStdStr CameraSettingText(CCamera& camera, uint16_t item) {
  IProperty* property = FindPropertyByItem(camera, eDeviceCategoryCamera, item);
  return property != nullptr ? property->GetValueText() : CStdStr();
}

// The cast gives null both for a missing setting and for one that is not a 32-bit integer, so
// either case ends in the fallback.
int32_t CameraSettingInt(CCamera& camera, uint16_t item, int32_t fallback) {
  auto* property = dynamic_cast<TProperty<int32_t>*>(FindPropertyByItem(camera, eDeviceCategoryCamera, item));
  return property != nullptr ? property->GetValue() : fallback;
}

void CopyMembers(const SLimitationSet& set, std::list<SLimitationSetMember>& out) {
  out.assign(set.Members.begin(), set.Members.end());
}

}  // namespace

CGenericLimitationStore::CGenericLimitationStore(CDeviceManager& manager) : m_Manager(manager) {}

void CGenericLimitationStore::Log(const char* text) { CLogRouter::GetInstance()->Log(&m_Manager, text, eLogError); }

// The caller holds m_Lock, and the pointer is good only while it does, since storing an entry can
// move the others. Stubs are passed over, so a result has at least one category.
const SGenericLimitation* CGenericLimitationStore::FindByRevisionLocked(const CStdStr& typeName,
                                                                        int32_t revision) const {
  for (const SGenericLimitation& entry : m_Entries) {
    if (entry.TypeName == typeName && entry.Revision == revision && !entry.Categories.empty()) return &entry;
  }
  return nullptr;
}

// The caller holds m_Lock, as for FindByRevisionLocked. The result may belong to another firmware
// version than the one asked for, because a stub is answered with the full entry of its revision;
// it is null when no such entry is stored.
const SGenericLimitation* CGenericLimitationStore::FindLocked(const CStdStr& typeName,
                                                              const CStdStr& firmwareVersion) const {
  const SGenericLimitation* match = nullptr;
  for (const SGenericLimitation& entry : m_Entries) {
    if (entry.TypeName == typeName && entry.FirmwareVersion == firmwareVersion) match = &entry;
  }
  if (match == nullptr || !match->Categories.empty()) return match;
  return FindByRevisionLocked(typeName, match->Revision);
}

// True means that the pair can be looked up or has just been stored; false means that the document
// was refused and the store is unchanged.
bool CGenericLimitationStore::ParseLimitationCategories(const char* typeName, const char* firmwareVersion,
                                                        const CStructuredElement& document) {
  SGenericLimitation entry;
  // A pair that already leads to an entry is left alone, and the new document is not examined, not
  // even its revision.
  if (FindLimitation(typeName, firmwareVersion, entry)) return true;
  entry = SGenericLimitation();
  entry.TypeName = typeName;
  entry.FirmwareVersion = firmwareVersion;
  // Parsing cuts the key texts inside the tree, so it works on a copy of the caller's document.
  CStructuredElement parsed = document;
  if (!ParseLimitation(entry, parsed)) return false;
  // No category means that the revision is already stored for this type or that the document has
  // no codec category. The stub keeps just the revision, which is what FindLocked needs to reach
  // the full entry.
  if (entry.Categories.empty()) {
    entry.Document = CStructuredElement("categories");
    entry.Document.AddAttribute("revision", entry.Revision);
  } else {
    entry.Document = std::move(parsed);
  }
  // The write lock is taken only now because parsing looks up earlier revisions under the same
  // lock for reading.
  CWriteLockGuard guard(m_Lock);
  // Looked at again under the write lock: another thread may have stored it meanwhile.
  if (FindLocked(entry.TypeName, entry.FirmwareVersion) != nullptr) return true;
  // FindLocked also gives null for a stub whose revision has no full entry. Such a stub is
  // overwritten in place, so that the pair does not get a second entry.
  auto stub = std::find_if(m_Entries.rbegin(), m_Entries.rend(), [&](const SGenericLimitation& stored) {
    return stored.TypeName == entry.TypeName && stored.FirmwareVersion == entry.FirmwareVersion;
  });
  if (stub != m_Entries.rend()) {
    *stub = std::move(entry);
  } else {
    m_Entries.push_back(std::move(entry));
  }
  return true;
}

// Fills the entry's revision and its codec category. False, for a missing revision or a codec
// category that cannot be parsed, refuses the whole document.
bool CGenericLimitationStore::ParseLimitation(SGenericLimitation& entry, CStructuredElement& document) {
  if (!document.GetAttributeInt("revision", entry.Revision)) return false;
  SGenericLimitation earlier;
  // Firmware versions often share a revision. If 1.10 was stored in full with revision 3, a
  // document for 1.20 with revision 3 ends here without categories, and the caller makes it a stub
  // that leads to the entry of 1.10.
  if (FindLimitationByRevision(entry.TypeName.c_str(), entry.Revision, earlier)) return true;
  for (int32_t i = 0; i < document.GetChildCount(); ++i) {
    CStructuredElement* child = document.GetChild(i);
    const CStdStr name = child->GetAttribute("name");
    if (IsCodecGroupKey(name.c_str())) {
      SLimitationCategory category;
      if (!ParseLimitationGroups(category, *child, true)) return false;
      category.Index = GetCodecGroupIndex(name.c_str());
      category.Name = name;
      entry.Categories.push_back(std::move(category));
    } else {
      SLimitationCategory scratch;
      // Other categories are parsed only to check their form, and a failure is logged without
      // refusing the document. Their elements remain in the stored tree, from which
      // GetLimitationCategory can parse them on demand.
      if (!ParseLimitationGroups(scratch, *child, false)) Log("Find unknown Generic Limitation Format");
    }
  }
  return true;
}

int32_t CGenericLimitationStore::GetLimitationRevision(const char* typeName, const char* firmwareVersion) {
  const CStdStr type(typeName);
  const CStdStr firmware(firmwareVersion);
  CReadLockGuard guard(m_Lock);
  for (const SGenericLimitation& entry : m_Entries) {
    // A stub carries its own revision, so this needs no detour through the full entry. 0 stands
    // for a pair that is not stored.
    if (entry.TypeName == type && entry.FirmwareVersion == firmware) return entry.Revision;
  }
  return 0;
}

bool CGenericLimitationStore::FindLimitationByRevision(const char* typeName, int32_t revision,
                                                       SGenericLimitation& out) {
  CReadLockGuard guard(m_Lock);
  const SGenericLimitation* entry = FindByRevisionLocked(CStdStr(typeName), revision);
  if (entry == nullptr) return false;
  out = *entry;
  return true;
}

// The copy may carry another firmware version than the one asked for, when the pair is stored as a
// stub. On false, out is untouched.
bool CGenericLimitationStore::FindLimitation(const char* typeName, const char* firmwareVersion,
                                             SGenericLimitation& out) {
  CReadLockGuard guard(m_Lock);
  const SGenericLimitation* entry = FindLocked(CStdStr(typeName), CStdStr(firmwareVersion));
  if (entry == nullptr) return false;
  out = *entry;
  return true;
}

// Parses a category from the stored tree at each call, which also reaches the ones not kept in
// Categories. Only the names, the revision and the categories of out are set; its Document stays
// as it was.
bool CGenericLimitationStore::GetLimitationCategory(const char* typeName, int32_t revision, const char* categoryName,
                                                    SGenericLimitation& out, bool codec) {
  // A private copy, so the parsing below can change its texts without holding m_Lock.
  SGenericLimitation entry;
  if (!FindLimitationByRevision(typeName, revision, entry)) return false;
  const CStdStr wanted(categoryName);
  SLimitationCategory category;
  for (int32_t i = 0; i < entry.Document.GetChildCount(); ++i) {
    CStructuredElement* child = entry.Document.GetChild(i);
    if (child->GetAttribute("name") != wanted) continue;
    if (!ParseLimitationGroups(category, *child, codec)) break;
    // Also the mark of success: the index is still 0 after the loop when the name was not found or
    // its groups could not be parsed.
    category.Index = 1;
    category.Name = wanted;
  }
  if (category.Index == 0) return false;
  out.TypeName = entry.TypeName;
  out.FirmwareVersion = entry.FirmwareVersion;
  out.Revision = entry.Revision;
  out.Categories.clear();
  out.Categories.push_back(std::move(category));
  return true;
}

bool CGenericLimitationStore::GetLimitationGroup(const char* typeName, const char* firmwareVersion,
                                                 int32_t categoryIndex, int32_t groupIndex, SLimitationGroup& out) {
  CReadLockGuard guard(m_Lock);
  const SGenericLimitation* entry = FindLocked(CStdStr(typeName), CStdStr(firmwareVersion));
  if (entry == nullptr) return false;
  for (const SLimitationCategory& category : entry->Categories) {
    if (category.Index != categoryIndex) continue;
    for (const SLimitationGroup& group : category.Groups) {
      if (group.Index != groupIndex) continue;
      out = group;
      return true;
    }
    // The first category with the index decides; later ones are not searched for the group.
    return false;
  }
  return false;
}

// Gives the indexes that the other methods expect for the first group with a parameter set of this
// kind. Both are 0 when there is none.
bool CGenericLimitationStore::FindParamSetKind(const char* typeName, const char* firmwareVersion, int32_t kind,
                                               int32_t* categoryIndex, int32_t* groupIndex) {
  *categoryIndex = 0;
  *groupIndex = 0;
  CReadLockGuard guard(m_Lock);
  const SGenericLimitation* entry = FindLocked(CStdStr(typeName), CStdStr(firmwareVersion));
  if (entry == nullptr) return false;
  for (const SLimitationCategory& category : entry->Categories) {
    for (const SLimitationGroup& group : category.Groups) {
      for (const SLimitationParamSet& paramSet : group.ParamSets) {
        if (paramSet.Kind != kind) continue;
        *categoryIndex = category.Index;
        *groupIndex = group.Index;
        return true;
      }
    }
  }
  return false;
}

bool CGenericLimitationStore::GetGroupOrLog(const char* typeName, const char* firmwareVersion, int32_t categoryIndex,
                                            int32_t groupIndex, SLimitationGroup& out) {
  // The group is a copy made under m_Lock, which is released again on return. Callers can
  // therefore erase sets from it without touching the store.
  if (GetLimitationGroup(typeName, firmwareVersion, categoryIndex, groupIndex, out)) return true;
  CStdStr text;
  text.Format("TypeName %s LimtationGroup is not found. ", CStdStr(typeName).c_str());
  Log(text.c_str());
  return false;
}

// Lists the kinds still to be chosen, in the order of the group's parameter sets. When the group
// is missing the result is 0 and kinds keeps its former content; otherwise it is replaced.
int32_t CGenericLimitationStore::GetMissingParamSetKinds(const char* typeName, const char* firmwareVersion,
                                                         int32_t categoryIndex, int32_t groupIndex,
                                                         const std::list<SLimitationSetMember>& selected,
                                                         std::list<int32_t>& kinds) {
  SLimitationGroup group;
  if (!GetGroupOrLog(typeName, firmwareVersion, categoryIndex, groupIndex, group)) return 0;
  kinds.clear();
  for (const SLimitationParamSet& paramSet : group.ParamSets) {
    // Keys without a codec kind cannot be told apart by kind, so they are not reported.
    if (paramSet.Kind == eLimitationKindUnknown) continue;
    const bool fixed = std::any_of(selected.begin(), selected.end(),
                                   [&](const SLimitationSetMember& member) { return member.Kind == paramSet.Kind; });
    if (!fixed) kinds.push_back(paramSet.Kind);
  }
  return static_cast<int32_t>(kinds.size());
}

// Offers the texts that remain possible for one kind beside the selection. If the selection
// already fixes that same kind, only the fixed text can remain, so a caller wanting the
// alternatives leaves it out.
int32_t CGenericLimitationStore::GetSelectableTexts(const char* typeName, const char* firmwareVersion,
                                                    int32_t categoryIndex, int32_t groupIndex, int32_t kind,
                                                    const std::list<SLimitationSetMember>& selected,
                                                    std::list<CStdStr>& texts) {
  SLimitationGroup group;
  if (!GetGroupOrLog(typeName, firmwareVersion, categoryIndex, groupIndex, group)) return 0;
  RemoveUnselectable(group.Sets, selected);
  texts.clear();
  for (const SLimitationSet& set : group.Sets) {
    for (const SLimitationSetMember& member : set.Members) {
      if (member.Kind != kind) continue;
      // Several sets can share a description; each is listed once, where it first appears.
      if (std::find(texts.begin(), texts.end(), member.Description) == texts.end()) texts.push_back(member.Description);
    }
  }
  return static_cast<int32_t>(texts.size());
}

// Returns the index of the set that fits the selection and holds the most defaults, or -1 when the
// group is missing or no set fits.
int32_t CGenericLimitationStore::SelectBestSet(const char* typeName, const char* firmwareVersion,
                                               int32_t categoryIndex, int32_t groupIndex,
                                               const std::list<SLimitationSetMember>& selected) {
  SLimitationGroup group;
  if (!GetGroupOrLog(typeName, firmwareVersion, categoryIndex, groupIndex, group)) return -1;
  RemoveUnselectable(group.Sets, selected);
  if (group.Sets.empty()) return -1;
  auto score = [&](const SLimitationSet& set) {
    int32_t points = 0;
    for (const SLimitationSetMember& member : set.Members) {
      // Only keys without a codec kind score. A member adds a point when one of its items is the
      // default of its parameter set.
      if (member.Kind != eLimitationKindUnknown) continue;
      auto paramSet = std::find_if(group.ParamSets.begin(), group.ParamSets.end(),
                                   [&](const SLimitationParamSet& candidate) {
                                     return candidate.Index == member.ParamSetIndex;
                                   });
      // A default of 0 or below names no item and earns nothing.
      if (paramSet == group.ParamSets.end() || paramSet->Default <= 0) continue;
      const bool holdsDefault = std::any_of(member.Items.begin(), member.Items.end(), [&](const SLimitationItem& item) {
        return item.Id == paramSet->Default;
      });
      if (holdsDefault) ++points;
    }
    return points;
  };
  const SLimitationSet* best = &group.Sets.front();
  int32_t bestScore = score(*best);
  for (const SLimitationSet& set : group.Sets) {
    const int32_t points = score(set);
    // Strictly greater, so the earliest of equal sets wins: scores of 1, 2 and 2 select the second
    // set.
    if (points > bestScore) {
      best = &set;
      bestScore = points;
    }
  }
  // The set's own index, not its position: positions shift when sets are removed, while FindSet
  // looks for this number.
  return best->Index;
}

// Chooses by RankCodecSet alone, without regard to a selection or a camera. False when the group
// is missing or has no sets.
bool CGenericLimitationStore::SelectPreferredCodecSet(const char* typeName, const char* firmwareVersion,
                                                      int32_t categoryIndex, int32_t groupIndex, SLimitationSet& out,
                                                      bool keepUnknown) {
  SLimitationGroup group;
  if (!GetGroupOrLog(typeName, firmwareVersion, categoryIndex, groupIndex, group)) return false;
  if (group.Sets.empty()) return false;
  const SLimitationSet* best = &group.Sets.front();
  int32_t bestRank = RankCodecSet(*best);
  for (const SLimitationSet& set : group.Sets) {
    const int32_t rank = RankCodecSet(set);
    // Equal ranks keep the earlier set.
    if (rank > bestRank) {
      best = &set;
      bestRank = rank;
    }
  }
  out = *best;
  if (!keepUnknown) out.RemoveUnknownMembers();
  return true;
}

bool CGenericLimitationStore::GetPreferredCodecMembers(const char* typeName, const char* firmwareVersion,
                                                       int32_t categoryIndex, int32_t groupIndex,
                                                       std::list<SLimitationSetMember>& out, bool keepUnknown) {
  SLimitationSet set;
  if (!SelectPreferredCodecSet(typeName, firmwareVersion, categoryIndex, groupIndex, set, keepUnknown)) return false;
  CopyMembers(set, out);
  return true;
}

// Runs visit on the generic camera with this key while the locks that protect it are held; false
// when there is no such camera. The visitor must not keep the reference, and must not call
// anything that takes the list lock or the remote lock for writing.
template <class TVisit>
bool CGenericLimitationStore::VisitGenericCamera(const SObvCoreDeviceId& key, TVisit visit) {
  CReadLockGuard list(m_Manager.GetListLock());
  CDevice* device = nullptr;
  if (key.LocalId != 0) {
    device = m_Manager.FindDevice(key, true, false, false);
  } else {
    // A remote device stays alive only while the remote lock is held.
    CReadLockGuard remote(m_Manager.GetRemoteLock());
    device = m_Manager.FindRemoteDevice(key);
    auto* camera = dynamic_cast<CCamera*>(device);
    // The cast of a null device is null too, so this covers an unknown key, a device that is no
    // camera and a camera of another type.
    if (camera == nullptr || camera->GetTypeCode() != eDeviceTypeGenericCamera) return false;
    visit(*camera);
    return true;
  }
  auto* camera = dynamic_cast<CCamera*>(device);
  if (camera == nullptr || camera->GetTypeCode() != eDeviceTypeGenericCamera) return false;
  visit(*camera);
  return true;
}

// Finds the set a camera is using: the remembered one if it still exists, otherwise the first that
// agrees with its settings, which is then remembered. False when the camera or the group is
// missing or no set agrees.
bool CGenericLimitationStore::GetLimitationCodecGroup(const SObvCoreDeviceId& cameraKey, int32_t categoryIndex,
                                                      int32_t groupIndex, SLimitationSet& out, bool keepUnknown) {
  SCameraCodecState state;
  // Everything needed from the camera is copied in one visit. Its locks are released before the
  // store's lock is taken below, so the two are not held together here.
  const bool found = VisitGenericCamera(cameraKey, [&](CCamera& camera) {
    state.TypeName = camera.GetTypeName();
    state.FirmwareVersion = camera.GetFirmwareVersion();
    state.CodecMode = CameraSettingInt(camera, kDefaultVideoCodecItem, -1);
    state.PrimarySize = CameraSettingText(camera, kDefaultResolutionItem);
    state.SecondarySize = CameraSettingText(camera, kDefaultResolutionSecondaryItem);
    state.CurrentId = camera.GetGenericCurrentLimitationId(categoryIndex, groupIndex);
  });
  if (!found) return false;
  SLimitationGroup group;
  if (!GetGroupOrLog(state.TypeName.c_str(), state.FirmwareVersion.c_str(), categoryIndex, groupIndex, group)) {
    return false;
  }
  // Remembered ids are 1-based set indexes. If the group no longer has that set, the search by
  // settings follows; if it has, the settings are not compared.
  if (state.CurrentId > 0 && group.FindSet(state.CurrentId, out)) {
    if (!keepUnknown) out.RemoveUnknownMembers();
    return true;
  }
  auto match = std::find_if(group.Sets.begin(), group.Sets.end(), [&](const SLimitationSet& set) {
    // Each member has to agree, the unknown kinds doing so by default. The first such set in
    // document order is taken.
    return std::all_of(set.Members.begin(), set.Members.end(),
                       [&](const SLimitationSetMember& member) { return MatchesCamera(member, state); });
  });
  if (match == group.Sets.end()) return false;
  out = *match;
  // The camera is looked up again because its locks were released in between. If it has gone by
  // now nothing is remembered, but the set found is still returned.
  VisitGenericCamera(cameraKey, [&](CCamera& camera) {
    camera.SetGenericCurrentLimitationId(categoryIndex, groupIndex, out.Index);
  });
  if (!keepUnknown) out.RemoveUnknownMembers();
  return true;
}

bool CGenericLimitationStore::GetLimitationCodecMembers(const SObvCoreDeviceId& camera, int32_t categoryIndex,
                                                        int32_t groupIndex, std::list<SLimitationSetMember>& out,
                                                        bool keepUnknown) {
  SLimitationSet set;
  if (!GetLimitationCodecGroup(camera, categoryIndex, groupIndex, set, keepUnknown)) return false;
  CopyMembers(set, out);
  return true;
}

bool CGenericLimitationStore::GetAllLimitations(std::list<SGenericLimitation>& out) {
  CReadLockGuard guard(m_Lock);
  // A full copy with the stubs included, so an entry in it may have no categories.
  out.assign(m_Entries.begin(), m_Entries.end());
  return true;
}

// Asks a server for limitation documents, either for the pairs already stored (empty key) or for
// one camera. The answer is not awaited: true means only that the request was sent and *jobId
// identifies it.
bool CGenericLimitationStore::RequestLimitation(const char* serverName, int32_t* jobId,
                                                const SObvCoreDeviceId& camera) {
  *jobId = -1;
  CStructuredElement limitation("limitation");
  const CStdStr cameraKeyword = GetDeviceCategoryKey(eDeviceCategoryCamera);
  auto addCamera = [&](const CStdStr& typeName, const CStdStr& firmwareVersion) {
    CStructuredElement element(cameraKeyword.c_str());
    element.AddAttribute("TypeName", typeName.c_str());
    element.AddAttribute("FirmwareVersion", firmwareVersion.c_str());
    limitation.AddChild(element);
  };
  {
    CReadLockGuard guard(m_Lock);
    if (camera.IsEmpty()) {
      // Stubs are listed as well, so each stored firmware version is asked about.
      for (const SGenericLimitation& entry : m_Entries) addCamera(entry.TypeName, entry.FirmwareVersion);
    } else {
      const CStdStr name = m_Manager.GetDeviceName(camera);
      if (name.empty()) return false;
      // Held until the type name and firmware version are in the request, because a remote device
      // may disappear once the lock is released.
      CReadLockGuard remote(m_Manager.GetRemoteLock());
      CDevice* device = m_Manager.FindDeviceByName(name.c_str(), false, false, true);
      if (device == nullptr) return false;
      addCamera(device->GetTypeName(), device->GetFirmwareVersion());
    }
  }
  CStructuredElement top("xml");
  top.AddChild(limitation);
  m_Manager.ClearLastRemoteError();
  // "type=diff" goes with the list of stored pairs, "type=select" with the single camera.
  const CStdStr path = CStdStr("/camera/limitation/get?") + (camera.IsEmpty() ? "type=diff" : "type=select");
  IRemotePcServices* services = GetRemotePcServices();
  if (services == nullptr) return false;
  // m_Lock was released at the end of the block above, so sending does not block other users of
  // the store.
  const int32_t job = services->SendMessengerCommandNotifying(serverName, path.c_str(), top.ExportToXml().c_str(),
                                                               kLimitationReplyId, kLimitationFailureId);
  if (job == -1) return false;
  *jobId = job;
  return true;
}

// Returns the number of refused documents, or -1 when the top element is not "xml". 0 also covers
// an answer without any document.
int32_t CGenericLimitationStore::ParseLimitationReply(const CStructuredElement& answer) {
  if (answer.GetName() != "xml") return -1;
  int32_t refused = 0;
  for (int32_t i = 0; i < answer.GetChildCount(); ++i) {
    const CStructuredElement* limitation = answer.GetChild(i);
    if (limitation->GetName() != "limitation") continue;
    for (int32_t j = 0; j < limitation->GetChildCount(); ++j) {
      const CStructuredElement* device = limitation->GetChild(j);
      if (device->GetName() != "device") continue;
      const CStdStr typeName = device->GetAttribute("TypeName");
      const CStdStr firmwareVersion = device->GetAttribute("FirmwareVersion");
      for (int32_t k = 0; k < device->GetChildCount(); ++k) {
        // A refused document does not stop the loop: with three documents of which one has no
        // revision, the other two are still handled and the result is 1.
        if (!ParseLimitationCategories(typeName.c_str(), firmwareVersion.c_str(), *device->GetChild(k))) ++refused;
      }
    }
  }
  return refused;
}
