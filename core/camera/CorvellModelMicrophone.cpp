/*
 * Stamps the model's type code and device name on the constructed base microphone.
 */
#include "core/camera/CorvellModelMicrophone.h"

CCorvellModelMicrophone::CCorvellModelMicrophone(bool quiet, bool withG726, int32_t type, const char* deviceName)
    : CCorvellG7xxMicrophone(quiet, withG726) {
  m_Type.SetValue(type);
  SetName(deviceName);
}
