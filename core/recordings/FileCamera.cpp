/*
 * Holds the state and defaults shared by cameras that play recordings. ApplyMaskingBlock reads a
 * masking block into local values, stores them under the masking lock and then passes the masks to
 * the camera; ClearMaskingBlock drops block and masks. The getters read the stored values under
 * that lock, while the associated recordings have a lock of their own. RemoveReader ends the
 * camera's life.
 */
#include "core/recordings/FileCamera.h"

#include <utility>

#include "core/camera/MaskingBlock.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/device/RingBuffer.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/recordings/RecordingFormat.h"

namespace {

constexpr int32_t kFileCameraType = 18;

}  // namespace

CFileCamera::CFileCamera(bool quiet) : CCamera(quiet) {
  m_Type.InitValue(kFileCameraType);
  m_Name.InitValue("File Camera");
  m_Manufacturer.InitValue("Corvell Corporation");
  SetSequentialReading(true);
}

CFileCamera::~CFileCamera() = default;

// UnloadFile runs before the delete, while a derived camera's override can still be reached. The
// count is kept in a local because the object is gone afterwards; a caller that gets 0 or less
// must not touch the camera again.
int32_t CFileCamera::RemoveReader() {
  const int32_t count = CDevice::RemoveReader();
  if (count <= 0) {
    UnloadFile();
    delete this;
  }
  return count;
}

// Each getter locks separately, so two calls in a row may return values from different blocks.
bool CFileCamera::GetMaskWithoutPosition() {
  CSimpleLockGuard guard(m_MaskingLock);
  return m_MaskWithoutPosition;
}

int32_t CFileCamera::GetFlipAngle() {
  CSimpleLockGuard guard(m_MaskingLock);
  return m_FlipAngle;
}

void CFileCamera::UnloadFile() {
  // Closing first means that frames buffered up to that moment are cleared too.
  Close(true, false);
  m_RingBuffer->Clear();
}

bool CFileCamera::LoadMetaData(int32_t /*metaDataId*/) { return false; }
bool CFileCamera::UnloadMetaData() { return false; }
bool CFileCamera::StartPlaybackMetaData(CDateTime /*start*/) { return false; }
bool CFileCamera::PauseMetaData(bool /*pause*/) { return false; }
bool CFileCamera::StopPlaybackMetaData() { return false; }
bool CFileCamera::SynchronizeMetaData(CDateTime /*position*/) { return false; }
bool CFileCamera::IsPlaybackMetaData() { return false; }
void CFileCamera::SetMetaDataAlarmEvaluation(bool /*on*/) {}
bool CFileCamera::SetPlaybackPackageInfo(const SWqzPackage& /*package*/) { return false; }
// The caller's package is left as it was.
bool CFileCamera::GetPlaybackPackageInfo(SWqzPackage& /*package*/) { return false; }

CDataArray CFileCamera::GetMaskingBlock() {
  CSimpleLockGuard guard(m_MaskingLock);
  return m_MaskingBlock;
}

bool CFileCamera::GetRecordedMaskSetting() {
  CSimpleLockGuard guard(m_MaskingLock);
  return m_MaskSetting;
}

std::vector<SRecordingItem> CFileCamera::GetAssociatedRecordings() {
  CSimpleLockGuard guard(m_AssociatedLock);
  return m_AssociatedRecordings;
}

// The parameter is filled before the lock is taken, so the lock covers only the move.
void CFileCamera::SetAssociatedRecordings(std::vector<SRecordingItem> recordings) {
  CSimpleLockGuard guard(m_AssociatedLock);
  m_AssociatedRecordings = std::move(recordings);
}

bool CFileCamera::ApplyMaskingBlock(const CDataArray& block) {
  // Reading into locals keeps the stored block and settings unchanged when the read fails; only
  // the mask list is emptied.
  std::vector<SPrivacyMask> masks;
  bool maskWithoutPosition = false;
  bool maskSetting = false;
  int32_t flipAngle = 0;
  // A block cut short gives no masks at all: the file is refused, never shown half masked.
  if (!ReadMaskingBlock(block, masks, maskWithoutPosition, maskSetting, flipAngle)) {
    SetMaskList({});
    return false;
  }
  {
    // One lock hold for all four fields, so no getter sees a half-updated set.
    CSimpleLockGuard guard(m_MaskingLock);
    m_MaskingBlock = block;
    m_MaskWithoutPosition = maskWithoutPosition;
    m_MaskSetting = maskSetting;
    m_FlipAngle = flipAngle;
  }
  // Outside the masking lock: the camera's lock is taken before it where masks are drawn.
  SetMaskList(masks);
  return true;
}

void CFileCamera::ClearMaskingBlock() {
  {
    CSimpleLockGuard guard(m_MaskingLock);
    m_MaskingBlock.Release();
  }
  // Outside the masking lock, for the same lock order as in ApplyMaskingBlock.
  SetMaskList({});
}
