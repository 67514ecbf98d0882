#pragma once
// The limitation documents of self-describing cameras: which values each setting key may
// take and which combinations of them the camera accepts together. A document has
// categories (only "codec" is parsed when stored), a category groups, a group parameter
// sets (one per key, listing its items) and sets (accepted combinations whose members name
// items by id). Plain values: copies share nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/runtime/StdStr.h"
#include "core/runtime/StructuredElement.h"

// Codec parameter kinds of the keys; -1 for any other key.
enum ELimitationKind : int32_t {
  eLimitationKindUnknown = -1,
  eLimitationKindImageCodec = 0,
  eLimitationKindJpegImageSize = 1,
  eLimitationKindMpeg4ImageSize = 2,
  eLimitationKindMpeg4FrameRate = 3,
  eLimitationKindMpeg4BitRate = 4,
  eLimitationKindJpegFrameRate = 5,
  eLimitationKindJpegLevel = 6,
  eLimitationKindObjectDetection = 7,
};

// The text holds the part, compared exactly.
inline bool ContainsText(const CStdStr& text, const char* part) { return text.find(part) != std::string::npos; }

// The kind of a key, compared exactly; -1 for an unknown key.
int32_t FindCodecParameterKey(const char* key);
// The category name "codec", compared exactly.
bool IsCodecGroupKey(const char* name);
// 1 for "codec", 2 for any other name.
int32_t GetCodecGroupIndex(const char* name);

// One allowed value or range of a key.
struct SLimitationItem {
  int32_t Id = 0;
  // -1 unrecognised, 0 single value, 1 list of values, 2 numeric range, 3 no value.
  int32_t Type = -1;
  CStdStr Description;
  CStdStr Name;
  CStdStr Default;
  int32_t Minimum = 0;
  int32_t Maximum = 0;
};

// One setting key with its allowed items.
struct SLimitationParamSet {
  int32_t Index = 0;  // 1-based in its group
  int32_t Kind = eLimitationKindUnknown;
  int32_t Default = 0;  // the id of the default item; 0: none
  CStdStr Key;
  CStdStr Cgi;
  CStdStr Name;
  std::vector<SLimitationItem> Items;

  // Drops what the recorder cannot use: H.264 codecs, sizes beyond 1280x960 or portrait,
  // frame rates outside 1 to 30 (the frame-rate lists are rewritten to what is left).
  void FilterItems();
};

// What one accepted combination fixes for one parameter set.
struct SLimitationSetMember {
  int32_t ParamSetIndex = 0;  // 0 until resolved
  std::vector<SLimitationItem> Items;
  int32_t Kind = eLimitationKindUnknown;
  CStdStr Description;

  // The same number of items, and as many pairs of equal ids as items.
  bool HasSameItems(const SLimitationSetMember& other) const;
  // Adds the other's items of ids not yet here, then DescribeItems.
  void MergeItems(const SLimitationSetMember& other);
  // The description becomes the items' descriptions in ascending order of id, joined with ",".
  void DescribeItems();
};

struct SLimitationSet {
  int32_t Index = 0;  // 1-based in its group when parsed; kept when sets before it go
  std::vector<SLimitationSetMember> Members;
  CStdStr Order;

  // Drops the members of kind -1, keeping the order of the others.
  void RemoveUnknownMembers();
};

struct SLimitationGroup {
  int32_t Index = 0;
  CStdStr Name;
  std::vector<SLimitationParamSet> ParamSets;
  std::vector<SLimitationSet> Sets;

  // Binds every member to the parameter set and item of its id; a set with a member that
  // names no item goes. Returns the number of sets left.
  int32_t ResolveSetMembers();
  // Joins sets that differ at one member position into one that allows all their items
  // there, pass after pass while a pass merges something. At most as many passes as there
  // were sets: sets that keep merging into copies of one another would never settle.
  void MergeCodecSets();
  // A copy of the first set with the index.
  bool FindSet(int32_t index, SLimitationSet& out) const;
};

struct SLimitationCategory {
  int32_t Index = 0;
  CStdStr Name;
  std::vector<SLimitationGroup> Groups;
};

// One limitation document of a camera type and firmware version.
struct SGenericLimitation {
  CStdStr TypeName;
  CStdStr FirmwareVersion;
  int32_t Revision = 0;
  std::vector<SLimitationCategory> Categories;  // "codec" only
  // The document as parsed, or a "categories" stub when it gave no category.
  CStructuredElement Document;
};

// One pass of MergeCodecSets over a group's sets; true when it merged something. The plain
// form compares every set with every later one. The other finds the same partners through an
// index of the sets by what they hold where a merge compares them, so a pass grows with the
// number of sets rather than with its square, and makes the same sets in the same order; sets
// it cannot index (an index below 0 or twice, an id twice in one member) get the plain pass.
bool MergeLimitationSets(std::vector<SLimitationSet>& sets, size_t paramSetCount);
bool MergeLimitationSetsPlainly(std::vector<SLimitationSet>& sets, size_t paramSetCount);

// Parsing of the document's levels below the category; they log nothing. Element texts of
// parameter sets are cut to their key. False for a missing "groups", "paramsets" or "sets".
bool ParseLimitationGroups(SLimitationCategory& category, CStructuredElement& categoryElement, bool codec);
bool ParseLimitationParamSets(SLimitationGroup& group, CStructuredElement& groupElement);
bool ParseLimitationSets(SLimitationGroup& group, const CStructuredElement& groupElement);
