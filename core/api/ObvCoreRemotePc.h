#pragma once
// The core interface's operations on the remote PC manager's messenger jobs: purge, ask
// whether a job is there, and collect its reply. Static members only; codes of
// ObvCoreReturnCodes.h. While no messenger manager is registered (MessengerManager.h) no
// job exists and nothing is purged.

#include <cstdint>

struct SObvCoreTime;

class CObvCoreRemotePc {
 public:
  CObvCoreRemotePc() = delete;

  // Removes the job with the id (-1: none) and the jobs expired at now. 1.
  static int32_t PurgeMessengerJobs(const SObvCoreTime& now, int32_t jobId);
  // 1 when the job is in the table, else 0.
  static int32_t MessengerJobExists(int32_t jobId);
  // The reply of a finished job, without waiting: each part that is not empty in a new
  // block from malloc (the caller frees it) with its length, an empty one as null and 0.
  // With purge the job goes afterwards (not on the job's own messenger thread). 1 when the
  // job had a result; 0, with null and 0 in every output, for an unknown or pending job.
  static int32_t GetMessengerJobResult(int32_t jobId, uint8_t** header, int32_t* headerLength, uint8_t** body,
                                       int32_t* bodyLength, bool purge);
};
