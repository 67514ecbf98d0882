/*
 * Passes each messenger job call to the manager, which is looked up anew every time and may be
 * null, and turns its answers into return codes and plain malloc blocks the caller owns.
 */
#include "core/api/ObvCoreRemotePc.h"

#include <cstdlib>
#include <cstring>

#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/device/MessengerManager.h"
#include "core/runtime/ObvCoreTime.h"

namespace {

// A copy of the bytes in a block from malloc; null and 0 for none.
void CopyOut(const CDataArray& data, uint8_t** buffer, int32_t* length) {
  *buffer = nullptr;
  *length = 0;
  // Returning here or after a failed malloc keeps the null and 0 set above, so pointer and length
  // always agree.
  if (data.IsEmpty()) return;
  auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(data.GetLength())));
  if (block == nullptr) return;
  std::memcpy(block, data.GetData(), static_cast<size_t>(data.GetLength()));
  *buffer = block;
  *length = data.GetLength();
}

}  // namespace

int32_t CObvCoreRemotePc::PurgeMessengerJobs(const SObvCoreTime& now, int32_t jobId) {
  CDateTime time;
  CObvCoreUtility::ApiTimeToTime(now, time);
  if (CMessengerManager* manager = GetRemotePcMessengerManager()) manager->PurgeExpiredJobs(time, jobId);
  return OBV_OK;
}

int32_t CObvCoreRemotePc::MessengerJobExists(int32_t jobId) {
  CMessengerManager* manager = GetRemotePcMessengerManager();
  // && binds tighter than ?:, so a null manager yields 0 without JobExists being called.
  return manager != nullptr && manager->JobExists(jobId) ? 1 : 0;
}

int32_t CObvCoreRemotePc::GetMessengerJobResult(int32_t jobId, uint8_t** header, int32_t* headerLength,
                                                uint8_t** body, int32_t* bodyLength, bool purge) {
  CDataArray replyHeader;
  CDataArray replyBody;
  CMessengerManager* manager = GetRemotePcMessengerManager();
  // Without a manager the && stops here and both arrays stay empty.
  const bool got = manager != nullptr && manager->WaitForJobResult(jobId, replyHeader, replyBody, nullptr,
                                                                   CTimeInterval(), nullptr, purge);
  // Copied even when got is false, so all four outputs are written; none may be null.
  CopyOut(replyHeader, header, headerLength);
  CopyOut(replyBody, body, bodyLength);
  return got ? OBV_OK : OBV_FALSE;
}
