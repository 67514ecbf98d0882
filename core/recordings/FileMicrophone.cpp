/*
 * Ends the microphone with its last reader: RemoveReader unloads the file and then deletes the
 * object, so the microphone must come from new, and the count is returned from a local.
 */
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

void CFileMicrophone::UnloadFile() {
  Close(true, false);
  m_RingBuffer->Clear();
}

