#pragma once
// Finding a registered property of a device by its notification group and item, the way
// the device's events name it (a property's caption text may not be in the text table).

#include <cstdint>

class CPropertyManager;
class IProperty;

// The first registered property of the group and item; null when none.
IProperty* FindPropertyByItem(CPropertyManager& owner, uint16_t group, uint16_t item);
