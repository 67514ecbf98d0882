/*
 * Answers a file camera's metadata query with one guarded read of its sample ring; the newest and
 * nearest queries differ only in sample choice and logged name.
 */
#include "core/metadata/cameras/FileMetaDataQuery.h"

int64_t QueryFileMetaData(CMetaDataSampleRing& ring, CDevice& device, bool useMetaData, bool nearest,
                          SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time, const CDateTime& reference,
                          const CTimeInterval& maxDifference, bool preview) {
  // Returning here leaves sample and time untouched.
  if (!useMetaData || preview) return -1;
  return ReadMetaDataSample(ring, nearest ? EMetaSampleChoice::Nearest : EMetaSampleChoice::Newest, sample,
                            lastIndex, time, reference, maxDifference, &device,
                            nearest ? "GetNearestMetaData" : "GetCurrentMetaData");
}
