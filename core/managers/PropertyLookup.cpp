/*
 * Walks the owner's properties by index and compares group and item together. A null property is
 * skipped, so it does not end the search early.
 */
#include "core/managers/PropertyLookup.h"

#include "core/runtime/Property.h"
#include "core/runtime/PropertyManager.h"

IProperty* FindPropertyByItem(CPropertyManager& owner, uint16_t group, uint16_t item) {
  const int32_t count = owner.GetPropertyCount();
  for (int32_t index = 0; index < count; ++index) {
    IProperty* property = owner.GetProperty(index);
    if (property != nullptr && property->GetGroupId() == group && property->GetItemId() == item) return property;
  }
  return nullptr;
}
