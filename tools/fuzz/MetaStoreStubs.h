#pragma once
// The metadata item store of the fuzz targets, without a database: include in one source
// of a target. Nothing is stored; a list holds the one item set here, or there is none.

#include "core/metadata/library/SaveMeta.h"

// The item every list holds; none while null.
inline const SSaveMetaItem* g_FuzzMetaItem = nullptr;

CSaveMeta::CSaveMeta(CMetaItemRecordSet* items, CStorageLocationRecordSet* locations, CSimpleLock* lock)
    : m_Items(items), m_Locations(locations), m_Lock(lock) {}
int32_t CSaveMeta::AddRecItem(const SSaveMetaItem&) { return SVM_ERR_DB_NOT_CONNECT; }
int32_t CSaveMeta::UpdateItem(const SSaveMetaItem&, uint32_t) { return SVM_ERR_DB_NOT_CONNECT; }
int32_t CSaveMeta::GetRecItemList(int32_t, int32_t, const char*, int32_t, int32_t, bool, CMetaItemList** out) {
  if (g_FuzzMetaItem == nullptr) return SVM_ERR_DB_NOT_CONNECT;
  *out = new CMetaItemList(1);
  return SVM_OK;
}
int32_t CSaveMeta::GetStorageLocationPath(int32_t, char*) { return SVM_ERR_DB_NOT_CONNECT; }
bool CSaveMeta::PopRecItem(CMetaItemList* list, SSaveMetaItem* out) {
  if (list == nullptr || list->empty() || g_FuzzMetaItem == nullptr) return false;
  list->pop_back();
  *out = *g_FuzzMetaItem;
  return true;
}
void CSaveMeta::ReleaseRecItemList(CMetaItemList* list) { delete list; }
