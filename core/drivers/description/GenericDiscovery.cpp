#include "core/drivers/description/GenericDiscovery.h"

#include <cstdio>
#include <cstring>

#include "core/drivers/description/GenericDescription.h"
#include "core/runtime/TextRoutines.h"

bool ReadModelVersionReply(const CDataArray& body, CStdStr& model, CStdStr& version) {
  model.clear();
  version.clear();
  if (body.Find(CDataArray("ModelName=")) < 0 || body.Find(CDataArray("&SoftVersion=")) < 0) return false;
  const CStdStr text = GenericText(body);
  const CStdStr lowerText = ToLowerText(text.c_str());
  bool emptyValue = false;
  CStdStr readModel;
  CStdStr readVersion;
  ExtractReplyValue(lowerText, text, "ModelName=", emptyValue, readModel);
  ExtractReplyValue(lowerText, text, "&SoftVersion=", emptyValue, readVersion);
  // Also empty when a zero byte ends the text before a key.
  if (readModel.empty() || readVersion.empty()) return false;
  model = readModel;
  version = readVersion;
  return true;
}

EGenericBitmap CheckGenericBitmap(const CDataArray& data) {
  if (data.IsEmpty()) return EGenericBitmap::None;
  if (data.GetLength() < 4 || data.GetByte(0) != 'B' || data.GetByte(1) != 'M') return EGenericBitmap::Invalid;
  return EGenericBitmap::Valid;
}

bool IsSupportedGenericVersion(const CStdStr& version) {
  int major = 0;
  int minor = 0;
  return std::sscanf(version.c_str(), "%d.%d", &major, &minor) == 2 && major == 1;
}

CStdStr GenericText(const CDataArray& data) {
  const std::string bytes = data.ToString();
  return CStdStr(bytes.substr(0, bytes.find('\0')));
}
