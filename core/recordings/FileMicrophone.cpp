#include "core/recordings/FileMicrophone.h"

#include "core/device/RingBuffer.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"

namespace {

constexpr int32_t kFileMicrophoneType = 37;

}  // namespace

CFileMicrophone::CFileMicrophone(bool quiet) : CAudioDevice(quiet) {
  m_Type.InitValue(kFileMicrophoneType);
  m_Name.InitValue("File Microphone");
  m_Manufacturer.InitValue("Corvell Corporation");
}

CFileMicrophone::~CFileMicrophone() = default;

int32_t CFileMicrophone::RemoveReader() {
  const int32_t count = CDevice::RemoveReader();
  if (count <= 0) {
    UnloadFile();
    delete this;
  }
  return count;
}

bool CFileMicrophone::LoadRecording(const SObvCoreDeviceId& /*recording*/, int32_t /*options*/) { return false; }

bool CFileMicrophone::LoadFile(const char* /*fileName*/, const char* /*displayName*/, const CDateTime* /*startTime*/,
                               const CDateTime* /*endTime*/, const CDateTime* /*desiredTime*/,
                               int32_t /*numberOfFiles*/, bool /*singleFile*/) {
  return false;
}

void CFileMicrophone::UnloadFile() {
  Close(true, false);
  m_RingBuffer->Clear();
}

bool CFileMicrophone::IsPlaybackReady() { return true; }
int32_t CFileMicrophone::GetCueStatus() { return 2; }
bool CFileMicrophone::IsTimelapse() { return false; }
int64_t CFileMicrophone::GetPlaySpeed() { return 0; }
CDateTime CFileMicrophone::GetMinimumTime() { return CDateTime(); }
CDateTime CFileMicrophone::GetMaximumTime() { return CDateTime(); }
CStdStr CFileMicrophone::GetLoadFileName() { return CStdStr(); }
int32_t CFileMicrophone::SetPassword(const char* /*password*/) { return 0; }
