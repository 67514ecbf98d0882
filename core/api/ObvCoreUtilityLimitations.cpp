/*
 * Turns a tree of limitations into interface records, outward only. GenericLimitationListToApi is
 * the top: it goes down through categories to groups, and a group holds both parameter sets and
 * limitation sets, whose members become orders. Below the top, each level pairs a converter for
 * one element with one for a list, and the list form hands the element form to ConvertObvCoreList.
 * Parameters are the leaves, reached from parameter sets as well as from orders.
 */
#include "core/api/ObvCoreGenericLimitation.h"
#include "core/api/ObvCoreListConversion.h"
#include "core/api/ObvCoreUtility.h"
#include "core/managers/GenericLimitation.h"

// The stored XML document of a limitation is not carried: the interface has the parsed tree.

SObvCoreLimitationParameter CObvCoreUtility::LimitationParameterToApi(const SLimitationItem& item) {
  SObvCoreLimitationParameter parameter;
  parameter.ID = item.Id;
  parameter.Type = item.Type;
  // Texts pass through c_str(), here and in the levels above, so each arrives as a null-terminated
  // string and is cut at an embedded null.
  parameter.Description = item.Description.c_str();
  parameter.Name = item.Name.c_str();
  parameter.Default = item.Default.c_str();
  parameter.Minimum = item.Minimum;
  parameter.Maximum = item.Maximum;
  return parameter;
}

std::vector<SObvCoreLimitationParameter> CObvCoreUtility::LimitationParameterListToApi(
    const std::vector<SLimitationItem>& items) {
  // The element converter is passed by its bare name, which works because it is a static member; a
  // non-static one would not compile here.
  return ConvertObvCoreList<SObvCoreLimitationParameter>(items, LimitationParameterToApi);
}

SObvCoreLimitationParamSet CObvCoreUtility::LimitationParamSetToApi(const SLimitationParamSet& paramSet) {
  SObvCoreLimitationParamSet apiSet;
  apiSet.Index = paramSet.Index;
  apiSet.Kind = paramSet.Kind;
  apiSet.Default = paramSet.Default;
  apiSet.Key = paramSet.Key.c_str();
  apiSet.Cgi = paramSet.Cgi.c_str();
  apiSet.Name = paramSet.Name.c_str();
  apiSet.Parameters = LimitationParameterListToApi(paramSet.Items);
  return apiSet;
}

std::vector<SObvCoreLimitationParamSet> CObvCoreUtility::LimitationParamSetListToApi(
    const std::vector<SLimitationParamSet>& paramSets) {
  return ConvertObvCoreList<SObvCoreLimitationParamSet>(paramSets, LimitationParamSetToApi);
}

SObvCoreLimitationOrder CObvCoreUtility::LimitationOrderToApi(const SLimitationSetMember& member) {
  SObvCoreLimitationOrder order;
  // Index values are copied as they are and not renumbered, so a ParamSetIndex keeps the value it
  // had in the core.
  order.ParamSetIndex = member.ParamSetIndex;
  order.Parameters = LimitationParameterListToApi(member.Items);
  order.Kind = member.Kind;
  order.Description = member.Description.c_str();
  return order;
}

std::vector<SObvCoreLimitationOrder> CObvCoreUtility::LimitationOrderListToApi(
    const std::vector<SLimitationSetMember>& members) {
  return ConvertObvCoreList<SObvCoreLimitationOrder>(members, LimitationOrderToApi);
}

SObvCoreLimitationSet CObvCoreUtility::LimitationSetToApi(const SLimitationSet& set) {
  SObvCoreLimitationSet apiSet;
  apiSet.Index = set.Index;
  apiSet.Orders = LimitationOrderListToApi(set.Members);
  // Order is a text of its own beside the Orders list, copied and not derived from it.
  apiSet.Order = set.Order.c_str();
  return apiSet;
}

std::vector<SObvCoreLimitationSet> CObvCoreUtility::LimitationSetListToApi(const std::vector<SLimitationSet>& sets) {
  return ConvertObvCoreList<SObvCoreLimitationSet>(sets, LimitationSetToApi);
}

SObvCoreLimitationGroup CObvCoreUtility::LimitationGroupToApi(const SLimitationGroup& group) {
  SObvCoreLimitationGroup apiGroup;
  apiGroup.Index = group.Index;
  apiGroup.Name = group.Name.c_str();
  apiGroup.ParamSets = LimitationParamSetListToApi(group.ParamSets);
  apiGroup.Sets = LimitationSetListToApi(group.Sets);
  return apiGroup;
}

std::vector<SObvCoreLimitationGroup> CObvCoreUtility::LimitationGroupListToApi(
    const std::vector<SLimitationGroup>& groups) {
  return ConvertObvCoreList<SObvCoreLimitationGroup>(groups, LimitationGroupToApi);
}

SObvCoreLimitationCategory CObvCoreUtility::LimitationCategoryToApi(const SLimitationCategory& category) {
  SObvCoreLimitationCategory apiCategory;
  apiCategory.Index = category.Index;
  apiCategory.Name = category.Name.c_str();
  apiCategory.Groups = LimitationGroupListToApi(category.Groups);
  return apiCategory;
}

std::vector<SObvCoreLimitationCategory> CObvCoreUtility::LimitationCategoryListToApi(
    const std::vector<SLimitationCategory>& categories) {
  return ConvertObvCoreList<SObvCoreLimitationCategory>(categories, LimitationCategoryToApi);
}

// The list comes by value, so a caller can move it in, and the conversion reads this function's
// own list.
std::vector<SObvCoreGenericLimitation> CObvCoreUtility::GenericLimitationListToApi(
    std::vector<SGenericLimitation> limitations) {
  return ConvertObvCoreList<SObvCoreGenericLimitation>(limitations, [](const SGenericLimitation& limitation) {
    SObvCoreGenericLimitation apiLimitation;
    apiLimitation.Name = limitation.TypeName.c_str();
    // The names shift by one here: FirmwareVersion fills Revision, and the core's Revision fills
    // ID.
    apiLimitation.Revision = limitation.FirmwareVersion.c_str();
    apiLimitation.ID = limitation.Revision;
    apiLimitation.Categories = LimitationCategoryListToApi(limitation.Categories);
    return apiLimitation;
  });
}
