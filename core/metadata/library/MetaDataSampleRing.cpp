/*
 * Sets the limits of the sample ring and answers reads from it. A read picks a sample, reports its
 * time, logs it when the index is new and only then tests its distance from the reference. A
 * sample refused as too far off has therefore already set *time and may have been logged.
 */
#include "core/metadata/library/MetaDataSampleRing.h"

#include "core/device/Device.h"
#include "core/runtime/LogRouter.h"

void SetupMetaDataSampleRing(CMetaDataSampleRing& ring) {
  ring.SetMaxAge(CTimeInterval(3 * kTicksPerSecond));
  ring.SetCapacity(1000);
  ring.SetMaxBytes(131072);
}

namespace {

int64_t Distance(const CDateTime& a, const CDateTime& b) {
  const int64_t d = (a - b).GetValue();
  return d < 0 ? -d : d;
}

}  // namespace

int64_t ReadMetaDataSample(CMetaDataSampleRing& ring, EMetaSampleChoice choice, SMetaDataAllData& sample,
                           int64_t lastIndex, CDateTime* time, const CDateTime& reference,
                           const CTimeInterval& maxDifference, CDevice* device, const char* operation) {
  int32_t index = -1;
  CDateTime sampleTime;
  const bool found = choice == EMetaSampleChoice::Newest ? ring.GetNewest(sample, &index, &sampleTime)
                                                         : ring.GetNearest(reference, sample, &index, &sampleTime);
  if (!found) return -1;
  if (time != nullptr) *time = sampleTime;
  CLogRouter* router = CLogRouter::GetInstance();
  if (index != lastIndex && device != nullptr && router != nullptr && router->IsEnabled(8, device)) {
    CStdStr line;
    line.Format("%s: Returned index %d, timestamp %s", operation, index, sampleTime.Format("%h:%M:%S.%03L").c_str());
    device->Log(line.c_str(), 8);
  }
  // A zero reference or a zero limit switches the test off. The limit itself is still accepted:
  // with 500 ms, a sample 500 ms before or after the reference passes and one 501 ms away does
  // not.
  if (!reference.IsZero() && !maxDifference.IsZero() && Distance(sampleTime, reference) > maxDifference.GetValue()) {
    sample.Clear();
    return -1;
  }
  return index;
}
