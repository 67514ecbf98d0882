/*
 * Judges the replies and cached files of a self-describing device and keeps its discovery flags
 * and state. A model and version reply is parsed by ReadModelVersionReply, then
 * TakeModelVersionReply compares it with the held type name and firmware and confirms the model
 * where nothing is left to learn. Cached descriptions enter through TakeCachedDescriptionHead
 * instead. The flags and the state share one lock, taken afresh for each access, so two of them
 * are not changed as one step.
 */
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
  // Read into locals first, so a reply with only one usable value leaves both outputs empty.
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
  // The length is tested first so that the two byte reads stay within the data.
  if (data.GetLength() < 4 || data.GetByte(0) != 'B' || data.GetByte(1) != 'M') return EGenericBitmap::Invalid;
  return EGenericBitmap::Valid;
}

bool IsSupportedGenericVersion(const CStdStr& version) {
  int major = 0;
  int minor = 0;
  // Both numbers must convert: "1.5" passes, "1" and "2.0" do not. Text after the second number is
  // ignored, so "1.5b" passes too.
  return std::sscanf(version.c_str(), "%d.%d", &major, &minor) == 2 && major == 1;
}

CStdStr GenericText(const CDataArray& data) {
  const std::string bytes = data.ToString();
  // Without a zero byte find gives npos, and substr then takes all the bytes.
  return CStdStr(bytes.substr(0, bytes.find('\0')));
}

void CGenericDiscoveryState::SetGenericState(int32_t state) {
  CSimpleLockGuard guard(m_DiscoveryLock);
  m_GenericState = state;
}

int32_t CGenericDiscoveryState::ReadGenericState() {
  CSimpleLockGuard guard(m_DiscoveryLock);
  return m_GenericState;
}

void CGenericDiscoveryState::ResetDiscovery() {
  SetModelConfirmed(false);
  SetGenericState(0);
}

void CGenericDiscoveryState::ConfirmModel(int32_t state) {
  // The flag and the state are written under separate lockings, so another thread can briefly see
  // the model confirmed with the previous state.
  SetModelConfirmed(true);
  SetGenericState(state);
}

EModelVersionReply CGenericDiscoveryState::TakeModelVersionReply(const CDataArray& body, TProperty<CStdStr>& typeName,
                                                                 TProperty<CStdStr>& firmware, bool learnt,
                                                                 CStdStr& model, CStdStr& version) {
  if (!ReadModelVersionReply(body, model, version)) return EModelVersionReply::Invalid;
  const CStdStr heldName = typeName.GetValue();
  if (!heldName.empty() && heldName != model) {
    ConfirmModel(-1);
    return EModelVersionReply::OtherModel;
  }
  if (heldName.empty()) typeName.SetValue(model);
  // An equal version counts as known only with learnt set; otherwise the result is New and the
  // model stays unconfirmed here, leaving that step to the caller.
  if (firmware.GetValue() == version && learnt) {
    ConfirmModel(0);
    return EModelVersionReply::Known;
  }
  firmware.SetValue(version);
  return EModelVersionReply::New;
}

bool CGenericDiscoveryState::TakeCachedDescriptionHead(const CDataArray& description, TProperty<CStdStr>& firmware,
                                                       CStdStr& text, CStdStr& model, CStdStr& softwareVersion) {
  if (description.IsEmpty()) {
    SetDescriptionRead(false);
    return false;
  }
  text = GenericText(description);
  const CStdStr lowerText = ToLowerText(text.c_str());
  bool emptyValue = false;
  ExtractReplyValue(lowerText, text, "Model=", emptyValue, model);
  ExtractReplyValue(lowerText, text, "&SoftwareVersion=", emptyValue, softwareVersion);
  // The mark covers both reads. An absent key does not set it, so that case passes this test.
  if (emptyValue) return false;
  firmware.SetValue(softwareVersion);
  return true;
}

void CGenericDiscoveryState::WriteFlag(bool& flag, bool value) {
  CSimpleLockGuard guard(m_DiscoveryLock);
  flag = value;
}

// Taking the flag by reference matters: passed by value, it would be read before the lock is held.
bool CGenericDiscoveryState::ReadFlag(const bool& flag) {
  CSimpleLockGuard guard(m_DiscoveryLock);
  return flag;
}
