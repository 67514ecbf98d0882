// The core interface's limitation queries: the camera manager's store of the
// self-describing cameras' limitation documents, looked up and converted into the
// interface's records.

#include <list>
#include <string>
#include <vector>

#include "core/api/ObvCoreGenericLimitation.h"
#include "core/api/ObvCoreListConversion.h"
#include "core/api/ObvCoreRemotePc.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/device/DeviceCategory.h"
#include "core/managers/CameraManager.h"
#include "core/managers/GenericLimitationStore.h"
#include "core/runtime/DeviceId.h"

namespace {

// Looked up anew for each query. The cast gives null both when no camera manager is registered and
// when the registered one is of another class; the queries below turn that null into OBV_FALSE.
// The store belongs to the camera manager, so the pointer must not be deleted or kept beyond it.
CGenericLimitationStore* LimitationStore() {
  auto* cameras = dynamic_cast<CCameraManager*>(GetDeviceManager(eDeviceCategoryCamera));
  return cameras != nullptr ? &cameras->GetLimitationStore() : nullptr;
}

// The chosen members as the store compares them: kind, description and items.
std::list<SLimitationSetMember> Members(const std::vector<SObvCoreLimitationOrder>& orders) {
  std::list<SLimitationSetMember> members;
  // List nodes do not move when more are appended, so the reference from emplace_back stays valid
  // while the member's items are filled. The order of the members and of their parameters is kept.
  for (const SObvCoreLimitationOrder& order : orders) {
    SLimitationSetMember& member = members.emplace_back();
    member.ParamSetIndex = order.ParamSetIndex;
    member.Kind = order.Kind;
    // Passing c_str() ends a text at its first null character.
    member.Description = order.Description.c_str();
    for (const SObvCoreLimitationParameter& parameter : order.Parameters) {
      SLimitationItem& item = member.Items.emplace_back();
      item.Id = parameter.ID;
      item.Type = parameter.Type;
      item.Description = parameter.Description.c_str();
      item.Name = parameter.Name.c_str();
      item.Default = parameter.Default.c_str();
      item.Minimum = parameter.Minimum;
      item.Maximum = parameter.Maximum;
    }
  }
  return members;
}

// The braces build the converter's container from the list's range, so an empty list goes in as an
// empty container.
std::vector<SObvCoreLimitationOrder> Orders(const std::list<SLimitationSetMember>& members) {
  return CObvCoreUtility::LimitationOrderListToApi({members.begin(), members.end()});
}

}  // namespace

// Type name and firmware version together select the entry. The result is assigned only after a
// hit, so on OBV_FALSE the caller's record is unchanged.
int32_t CObvCoreRemotePc::GetGenericLimitation(const char* typeName, const char* firmwareVersion,
                                               SObvCoreGenericLimitation& limitation) {
  CGenericLimitationStore* store = LimitationStore();
  SGenericLimitation entry;
  if (store == nullptr || !store->FindLimitation(typeName, firmwareVersion, entry)) return OBV_FALSE;
  // The converter works on lists, so the entry goes in as a list of one and the first record comes
  // out. front() needs that record to exist: the converter has to return one for the entry passed
  // in.
  limitation = CObvCoreUtility::GenericLimitationListToApi({entry}).front();
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetGenericLimitationList(std::vector<SObvCoreGenericLimitation>& limitations) {
  CGenericLimitationStore* store = LimitationStore();
  std::list<SGenericLimitation> entries;
  if (store == nullptr || !store->GetAllLimitations(entries)) return OBV_FALSE;
  limitations = CObvCoreUtility::GenericLimitationListToApi({entries.begin(), entries.end()});
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetGenericLimitationItem(const char* typeName, const char* firmwareVersion,
                                                   int32_t categoryIndex, int32_t groupIndex,
                                                   SObvCoreLimitationGroup& group) {
  CGenericLimitationStore* store = LimitationStore();
  SLimitationGroup found;
  if (store == nullptr || !store->GetLimitationGroup(typeName, firmwareVersion, categoryIndex, groupIndex, found))
    return OBV_FALSE;
  group = CObvCoreUtility::LimitationGroupToApi(found);
  return OBV_OK;
}

// Searches in the opposite direction to GetGenericLimitationItem: from a kind to the category and
// group that hold it.
int32_t CObvCoreRemotePc::FindGenericLimitationElement(const char* typeName, const char* firmwareVersion,
                                                       int32_t kind, int32_t& categoryIndex, int32_t& groupIndex) {
  CGenericLimitationStore* store = LimitationStore();
  // The store writes into locals, so a failed search cannot disturb the caller's indices; they are
  // copied only after a hit.
  int32_t category = 0;
  int32_t group = 0;
  if (store == nullptr || !store->FindParamSetKind(typeName, firmwareVersion, kind, &category, &group))
    return OBV_FALSE;
  categoryIndex = category;
  groupIndex = group;
  return OBV_OK;
}

// The store compares the chosen members with the group and lists the kinds the choice lacks. A
// count of 0 or less gives OBV_FALSE, so a choice that lacks nothing and a failed lookup look the
// same to the caller, and the output vector keeps its old content in both cases.
int32_t CObvCoreRemotePc::GetGenericLimitationElementIds(const char* typeName, const char* firmwareVersion,
                                                         int32_t categoryIndex, int32_t groupIndex,
                                                         const std::vector<SObvCoreLimitationOrder>& chosen,
                                                         std::vector<int32_t>& kinds) {
  CGenericLimitationStore* store = LimitationStore();
  std::list<int32_t> found;
  if (store == nullptr ||
      store->GetMissingParamSetKinds(typeName, firmwareVersion, categoryIndex, groupIndex, Members(chosen), found) <= 0)
    return OBV_FALSE;
  kinds.assign(found.begin(), found.end());
  return OBV_OK;
}

// Asks for the texts of one kind that can still be selected beside the members already chosen. No
// such text gives OBV_FALSE, not OBV_OK with an empty list.
int32_t CObvCoreRemotePc::MatchGenericLimitationElements(const char* typeName, const char* firmwareVersion,
                                                         int32_t categoryIndex, int32_t groupIndex, int32_t kind,
                                                         const std::vector<SObvCoreLimitationOrder>& chosen,
                                                         std::vector<std::string>& texts) {
  CGenericLimitationStore* store = LimitationStore();
  std::list<CStdStr> found;
  if (store == nullptr || store->GetSelectableTexts(typeName, firmwareVersion, categoryIndex, groupIndex, kind,
                                                    Members(chosen), found) <= 0)
    return OBV_FALSE;
  texts.assign(found.begin(), found.end());
  return OBV_OK;
}

int32_t CObvCoreRemotePc::CountGenericLimitationMatches(const char* typeName, const char* firmwareVersion,
                                                        int32_t categoryIndex, int32_t groupIndex,
                                                        const std::vector<SObvCoreLimitationOrder>& chosen,
                                                        int32_t& setIndex) {
  CGenericLimitationStore* store = LimitationStore();
  // Without a store the index becomes -1 and fails the same test as a search that finds no set.
  const int32_t index =
      store != nullptr ? store->SelectBestSet(typeName, firmwareVersion, categoryIndex, groupIndex, Members(chosen))
                       : -1;
  // Only 1 and above are results: 3 is handed out with OBV_OK, while 0 and -1 both give OBV_FALSE
  // and leave the caller's value alone. Despite the method's name, the value is the index of a
  // set, not a number of matches.
  if (index <= 0) return OBV_FALSE;
  setIndex = index;
  return OBV_OK;
}

// Returns the preferred codec set whole. The choice among the group's sets is made by the store,
// and keepUnknown is passed to it untouched.
int32_t CObvCoreRemotePc::GetGenericLimitationCodecGroup(const char* typeName, const char* firmwareVersion,
                                                         int32_t categoryIndex, int32_t groupIndex,
                                                         SObvCoreLimitationSet& set, bool keepUnknown) {
  CGenericLimitationStore* store = LimitationStore();
  SLimitationSet found;
  if (store == nullptr ||
      !store->SelectPreferredCodecSet(typeName, firmwareVersion, categoryIndex, groupIndex, found, keepUnknown))
    return OBV_FALSE;
  set = CObvCoreUtility::LimitationSetToApi(found);
  return OBV_OK;
}

// The same question for a device: its key takes the place of type name and firmware version, so
// the caller needs to know neither.
int32_t CObvCoreRemotePc::GetDeviceLimitationCodecGroup(const SObvCoreExtendedId& device, int32_t categoryIndex,
                                                        int32_t groupIndex, SObvCoreLimitationSet& set,
                                                        bool keepUnknown) {
  CGenericLimitationStore* store = LimitationStore();
  SLimitationSet found;
  if (store == nullptr ||
      !store->GetLimitationCodecGroup(ObvCoreKey(device), categoryIndex, groupIndex, found, keepUnknown))
    return OBV_FALSE;
  set = CObvCoreUtility::LimitationSetToApi(found);
  return OBV_OK;
}

// Hands out the chosen codec members as a list instead of a set record. The vector is replaced,
// not appended to, and only after a hit.
int32_t CObvCoreRemotePc::GetGenericLimitationCodecGroups(const char* typeName, const char* firmwareVersion,
                                                          int32_t categoryIndex, int32_t groupIndex,
                                                          std::vector<SObvCoreLimitationOrder>& members,
                                                          bool keepUnknown) {
  CGenericLimitationStore* store = LimitationStore();
  std::list<SLimitationSetMember> found;
  if (store == nullptr ||
      !store->GetPreferredCodecMembers(typeName, firmwareVersion, categoryIndex, groupIndex, found, keepUnknown))
    return OBV_FALSE;
  members = Orders(found);
  return OBV_OK;
}

int32_t CObvCoreRemotePc::GetDeviceLimitationCodecGroups(const SObvCoreExtendedId& device, int32_t categoryIndex,
                                                         int32_t groupIndex,
                                                         std::vector<SObvCoreLimitationOrder>& members,
                                                         bool keepUnknown) {
  CGenericLimitationStore* store = LimitationStore();
  std::list<SLimitationSetMember> found;
  if (store == nullptr ||
      !store->GetLimitationCodecMembers(ObvCoreKey(device), categoryIndex, groupIndex, found, keepUnknown))
    return OBV_FALSE;
  members = Orders(found);
  return OBV_OK;
}
