#pragma once
// The metadata queries every metadata file camera answers from its sample ring.

#include <cstdint>

#include "core/metadata/library/MetaDataSampleRing.h"

// The newest sample (nearest false) or the oldest at or after the reference (nearest true),
// logged for the device under the query's name; -1 without "Use Meta Data", and for a
// preview, which file cameras do not have.
int64_t QueryFileMetaData(CMetaDataSampleRing& ring, CDevice& device, bool useMetaData, bool nearest,
                          SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time, const CDateTime& reference,
                          const CTimeInterval& maxDifference, bool preview);
