#pragma once
// The limitation tree of a self-describing camera type as the core interface hands it out:
// categories, their groups, each group's parameter sets (the values a setting key may take)
// and sets (the combinations the camera accepts, one order per parameter set it fixes).
// Plain values.

#include <cstdint>
#include <string>
#include <vector>

struct SObvCoreLimitationParameter {
  int32_t ID = 0;
  int32_t Type = -1;  // -1 unrecognised, 0 value, 1 list, 2 range, 3 none
  std::string Description;
  std::string Name;
  std::string Default;
  // The core keeps a list's values in Description; this stays empty for its items.
  std::vector<std::string> Values;
  int32_t Minimum = 0;
  int32_t Maximum = 0;
};

struct SObvCoreLimitationParamSet {
  int32_t Index = 0;
  int32_t Kind = -1;
  int32_t Default = 0;  // the id of the default parameter; 0: none
  std::string Key;
  std::string Cgi;
  std::string Name;
  std::vector<SObvCoreLimitationParameter> Parameters;
};

// What one accepted combination fixes for one parameter set.
struct SObvCoreLimitationOrder {
  int32_t ParamSetIndex = 0;
  std::vector<SObvCoreLimitationParameter> Parameters;
  int32_t Kind = -1;
  std::string Description;
};

struct SObvCoreLimitationSet {
  int32_t Index = 0;  // from 1
  std::vector<SObvCoreLimitationOrder> Orders;
  std::string Order;
};

struct SObvCoreLimitationGroup {
  int32_t Index = 0;
  std::string Name;
  std::vector<SObvCoreLimitationParamSet> ParamSets;
  std::vector<SObvCoreLimitationSet> Sets;
};

struct SObvCoreLimitationCategory {
  int32_t Index = 0;
  std::string Name;
  std::vector<SObvCoreLimitationGroup> Groups;
};

struct SObvCoreGenericLimitation {
  std::string Name;      // the camera type
  std::string Revision;  // its firmware version
  int32_t ID = 0;        // the document's revision
  std::vector<SObvCoreLimitationCategory> Categories;
};
