#pragma once
// The ring of metadata samples a camera serves its readers from, and the one way readers
// are answered from it.

#include <cstdint>

#include "core/device/RingBuffer.h"
#include "core/metadata/library/MetaDataSample.h"

class CDevice;

using CMetaDataSampleRing = CRingBuffer<SMetaDataAllData>;

// At most 3 seconds, 1000 samples and 131072 bytes.
void SetupMetaDataSampleRing(CMetaDataSampleRing& ring);

enum class EMetaSampleChoice {
  Newest,
  // The ring's one rule for a time: the oldest sample at or after the reference (so the
  // later of two neighbours), the newest after them all, the oldest before them all.
  Nearest,
};

// The chosen sample, its time into *time (when given) and its index; -1 when the ring is
// empty, or, with the sample cleared, when reference and maxDifference are both non-zero
// and the sample lies further from the reference. A new index is logged at level 8 for the
// device as "<operation>: Returned index %ld, timestamp %s".
int64_t ReadMetaDataSample(CMetaDataSampleRing& ring, EMetaSampleChoice choice, SMetaDataAllData& sample,
                           int64_t lastIndex, CDateTime* time, const CDateTime& reference,
                           const CTimeInterval& maxDifference, CDevice* device, const char* operation);
