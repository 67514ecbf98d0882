/*
 * Converts a storage location to and from XML attributes and keeps the list of locations assigned
 * to one device. Writing gives a local id this host's address, and reading decides by the server
 * name whether the number is a local or a remote id, so a record keeps its meaning when another
 * host reads it. The two reading helpers differ on text without a number: one yields 0, the other
 * keeps the record's value. Lookups by location share one linear search, whose -1 leaves the list
 * unchanged, or for an addition allows it.
 */
#include "core/managers/StorageRecords.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>

#include "core/runtime/HostNames.h"
#include "core/runtime/StructuredElement.h"

namespace {

// The leading decimal number of the text; 0 when there is none.
int32_t LeadingNumber(const CStructuredElement& element, const char* name) {
  // Starting from 0 instead of the record's field is what makes a missing number read as 0.
  int32_t value = 0;
  element.GetAttributeInt(name, value);
  return value;
}

// Keeps the value when the text does not start with a number.
void ReadInt64(const CStructuredElement& element, const char* name, int64_t& value) {
  const CStdStr text = element.GetAttribute(name);
  if (text.empty()) return;
  char* end = nullptr;
  // strtoll sets errno only on failure, so an old error has to be cleared first. "12abc" gives 12;
  // a number too large for 64 bits sets ERANGE and the old value stays.
  errno = 0;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  if (end != text.c_str() && errno == 0) value = number;
}

CStdStr Int64Text(int64_t value) {
  CStdStr text;
  // PRId64 supplies the length modifier for int64_t, which is not the same on each platform.
  text.Format("%" PRId64, value);
  return text;
}

}  // namespace

void SStorageLocation::XmlExchange(CStructuredElement& element, bool write, const char* serverName) {
  if (write) {
    // A nonzero local id wins and is paired with this host's address. Local id 5 is written as ID
    // 5 with that address; a host that does not count the address as its own reads it back as
    // remote id 5 of that server.
    element.AddAttribute("ID", ID.LocalId != 0 ? ID.LocalId : ID.RemoteId);
    element.AddAttribute("ServerName",
                         ID.LocalId != 0 ? GetPreferredLocalIpAddress().c_str() : ID.ServerName.c_str());
    element.AddAttribute("Name", Name.c_str());
    element.AddAttribute("FullPath", FullPath.c_str());
    element.AddAttribute("StorageType", StorageType);
    element.AddAttribute("MediaTypeMask", MediaTypeMask);
    element.AddAttribute("RemoteAccess", RemoteAccess);
    element.AddAttribute("MaxFileSize", MaxFileSize);
    element.AddAttribute("Enabled", Enabled);
    // The byte counts go out as decimal text because they are 64 bits wide; ReadInt64 parses them
    // on the way back.
    element.AddAttribute("TotalBytes", Int64Text(TotalBytes).c_str());
    element.AddAttribute("TotalFree", Int64Text(TotalFree).c_str());
    element.AddAttribute("FreeBytes", Int64Text(FreeBytes).c_str());
    element.AddAttribute("RunCleanupJob", RunCleanupJob);
    element.AddAttribute("CheckType", CheckType);
    element.AddAttribute("CheckData", CheckData);
    element.AddAttribute("ActionType", ActionType);
    element.AddAttribute("ActionData", ActionData);
    element.AddAttribute("CleanupType", CleanupType);
    element.AddAttribute("AlertDiskFull", AlertDiskFull);
    element.AddAttribute("AlertDiskFullCheckType", AlertDiskFullCheckType);
    element.AddAttribute("AlertDiskFullCheckData", AlertDiskFullCheckData);
    element.AddAttribute("OverwritingEnabled", OverwritingEnabled);
    element.AddAttribute("OverwritingCheckData", OverwritingCheckData);
    element.AddAttribute("OverwritingCheckType", OverwritingCheckType);
    element.AddAttribute("RecordType", RecordType);
    return;
  }

  // The server name must be set before the id is read, since it decides which id field gets the
  // number. A given name counts even when it is empty; only null falls back to the attribute.
  ID.ServerName = serverName ? CStdStr(serverName) : element.GetAttribute("ServerName");
  int32_t id = 0;
  if (element.GetAttributeLong("ID", id)) {
    if (IsLocalHostName(ID.ServerName.c_str())) {
      ID.LocalId = id;
    } else {
      ID.RemoteId = id;
    }
  }
  Name = element.GetAttribute("Name");
  FullPath = element.GetAttribute("FullPath");
  // The type codes and masks do not keep the record's defaults: MediaTypeMask starts as 7 but
  // becomes 0 when its attribute has no number.
  StorageType = LeadingNumber(element, "StorageType");
  MediaTypeMask = LeadingNumber(element, "MediaTypeMask");
  RemoteAccess = LeadingNumber(element, "RemoteAccess");
  CheckType = LeadingNumber(element, "CheckType");
  ActionType = LeadingNumber(element, "ActionType");
  CleanupType = LeadingNumber(element, "CleanupType");
  AlertDiskFullCheckType = LeadingNumber(element, "AlertDiskFullCheckType");
  OverwritingCheckType = LeadingNumber(element, "OverwritingCheckType");
  // Here the record's own fields are passed, so whatever a call does not write stays as it was.
  element.GetAttributeInt("MaxFileSize", MaxFileSize);
  element.GetAttributeInt("CheckData", CheckData);
  element.GetAttributeInt("ActionData", ActionData);
  element.GetAttributeInt("AlertDiskFullCheckData", AlertDiskFullCheckData);
  element.GetAttributeInt("OverwritingCheckData", OverwritingCheckData);
  element.GetAttributeBool("Enabled", Enabled);
  element.GetAttributeBool("RunCleanupJob", RunCleanupJob);
  element.GetAttributeBool("AlertDiskFull", AlertDiskFull);
  element.GetAttributeBool("OverwritingEnabled", OverwritingEnabled);
  ReadInt64(element, "TotalBytes", TotalBytes);
  ReadInt64(element, "TotalFree", TotalFree);
  ReadInt64(element, "FreeBytes", FreeBytes);
  RecordType = LeadingNumber(element, "RecordType");
}

int32_t SDeviceStorageLocations::FindItem(const SObvCoreDeviceId& location) const {
  for (size_t i = 0; i < Items.size(); ++i) {
    if (Items[i].Equals(location)) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t SDeviceStorageLocations::AddItem(const SObvCoreDeviceId& location, int32_t mask) {
  // Refusing an equal id is what keeps the ids in the list unique. On success the index is that of
  // the last item: a third item gets 2.
  if (FindItem(location) >= 0) return -1;
  Items.emplace_back(location, mask);
  return static_cast<int32_t>(Items.size()) - 1;
}

void SDeviceStorageLocations::RemoveItem(const SObvCoreDeviceId& location) {
  if (location.IsEmpty()) {
    Items.clear();
    return;
  }
  const int32_t index = FindItem(location);
  // An unknown location is no error. The check matters because erasing at -1 would be undefined
  // behaviour.
  if (index >= 0) Items.erase(Items.begin() + index);
}

bool SDeviceStorageLocations::GetItem(const SObvCoreDeviceId& location, STypedExtendedId& item) const {
  const int32_t index = FindItem(location);
  if (index < 0) return false;
  item = Items[static_cast<size_t>(index)];
  return true;
}

bool SDeviceStorageLocations::SetItem(const SObvCoreDeviceId& location, const STypedExtendedId& item) {
  const int32_t index = FindItem(location);
  if (index < 0) return false;
  // The whole entry is replaced, its id included, so the new item must not carry the id of another
  // entry.
  Items[static_cast<size_t>(index)] = item;
  return true;
}

void SDeviceStorageLocations::MoveItem(int32_t from, int32_t to) {
  const int32_t count = static_cast<int32_t>(Items.size());
  if (from < 0 || from >= count || to < 0 || to >= count) return;
  // The item is copied first because erasing destroys it and shifts its successors. Moving 0 to 2
  // in A B C D leaves B C D after the erase and gives B C A D, so the item ends at index 2 of the
  // final list. With to = 3 the insert position is the end of the shortened list, which is still
  // valid.
  const STypedExtendedId item = Items[static_cast<size_t>(from)];
  Items.erase(Items.begin() + from);
  Items.insert(Items.begin() + to, item);
}
