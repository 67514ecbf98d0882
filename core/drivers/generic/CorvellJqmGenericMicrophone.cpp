/*
 * Lets a microphone learn from the camera's own description which audio qualities it can offer.
 * The discovery runs from cache or camera through SetGenericParameters to ParseDescription, which
 * stores the audio fields under the state lock. If the revision changed, BuildAudioCodecList then
 * turns the codec names into selectable items and confirms the model. The inquiries share the
 * device with the audio stream, so OnSend closes the stream before they go out.
 */
#include "core/drivers/generic/CorvellJqmGenericMicrophone.h"
#include "core/drivers/generic/GenericDevicePicture.h"

#include "core/device/DeviceCategory.h"
#include "core/drivers/description/GenericDiscovery.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/GenericDeviceFiles.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TextRoutines.h"
#include "core/runtime/TextTable.h"

namespace {

// The G.726 rates of the description's "&AudioInCodecList=" and their "Audio Quality" items.
struct SG726Rate {
  // Compared with codec names already turned to lower case, so an entry written with capitals
  // would not match.
  const char* Name;
  int32_t Value;
  int32_t TextId;
  const char* Text;
};
constexpr SG726Rate kG726Rates[] = {
    {"g726_40", 1, 11001, "G726 40 Kbps"},
    {"g726_32", 2, 11002, "G726 32 Kbps"},
    {"g726_24", 3, 11003, "G726 24 Kbps"},
    {"g726_16", 4, 11004, "G726 16 Kbps"},
};

}  // namespace

CCorvellJqmGenericMicrophone::CCorvellJqmGenericMicrophone(bool quiet, const char* typeName)
    : CCorvellG7xxMicrophone(quiet, false) {
  m_Type.InitValue(eDeviceTypeGenericCamera);
  m_TypeName.InitValue(CStdStr(typeName));
  SetName("Generic Camera Microphone");
}

CCorvellJqmGenericMicrophone::~CCorvellJqmGenericMicrophone() = default;

bool CCorvellJqmGenericMicrophone::QueueDiscoveryRequest(const char* path, const char* description) {
  CCommandBlock command;
  // The command is queued only if MakeGetCommand could build it. The description given here is
  // what OnSend and OnReceived later recognise the inquiry by.
  if (MakeGetCommand(path, description, CDataArray(), command)) QueueCommand(command, false);
  return true;
}

bool CCorvellJqmGenericMicrophone::RequestModelVersionInquiry() {
  return QueueDiscoveryRequest(kModelVersionInquiryPath, kModelVersionInquiry);
}

bool CCorvellJqmGenericMicrophone::RequestConfigInfoInquiry() {
  // Cleared before the request goes out, because SetGenericParameters ignores any text while the
  // flag is set.
  SetDescriptionRead(false);
  return QueueDiscoveryRequest(kConfigInfoInquiryPath, kConfigInfoInquiry);
}

bool CCorvellJqmGenericMicrophone::RequestAppearanceBitmap(int32_t value) {
  // Withdrawing the flag keeps HasGenericInfo from reporting completion while the new picture is
  // outstanding; with 0 the request leaves it as it stands.
  if (value != 0) SetBitmapRead(false);
  return QueueDiscoveryRequest(kBitmapInquiryPath, kBitmapInquiry);
}

void CCorvellJqmGenericMicrophone::OnSend(const CCommandBlock& command) {
  CCorvellG7xxMicrophone::OnSend(command);
  const CStdStr description = command.GetDescription();
  // Commands other than the three inquiries leave the running stream alone.
  if (description != kModelVersionInquiry && description != kConfigInfoInquiry && description != kBitmapInquiry) return;
  // One request on a connection of its own; the next stream request opens a new stream.
  DropStreamConnection();
  m_Streaming = false;
  SetStreamingMode(true);
}

int32_t CCorvellJqmGenericMicrophone::GetGenericState() { return ReadGenericState(); }

bool CCorvellJqmGenericMicrophone::ResetGenericState() {
  ResetDiscovery();
  return true;
}

bool CCorvellJqmGenericMicrophone::RequestGenericInfo() {
  // The model inquiry is the fallback for any cache failure, including a picture that could not be
  // taken after the description was accepted.
  if (!LoadCachedDescription()) RequestModelVersionInquiry();
  return true;
}

bool CCorvellJqmGenericMicrophone::HasGenericInfo() { return HasDiscoveredAll(); }

bool CCorvellJqmGenericMicrophone::TakeBitmap(const CDataArray& data) {
  return TakeGenericPicture(*this, data, [this](const CDataArray& picture) {
    // A picture already held stays.
    CSimpleLockGuard guard(m_StateLock);
    if (m_DeviceInfo.Data.IsEmpty()) m_DeviceInfo.Data = picture;
  });
}

// Inquiry replies go to CDevice directly, so the audio handling of CCorvellG7xxMicrophone does not
// see them; everything else is passed on to it.
bool CCorvellJqmGenericMicrophone::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  const CStdStr description = command.GetDescription();
  if (description == kModelVersionInquiry) {
    if (!CDevice::OnReceived(reply, command)) return false;
    CStdStr model;
    CStdStr version;
    const EModelVersionReply judged =
        TakeModelVersionReply(reply.Data, m_TypeName, m_FirmwareVersion, IsDescriptionRead(), model, version);
    if (judged == EModelVersionReply::Invalid) return false;
    // Only a reply judged New leads to the description request; other valid ones are handled with
    // nothing further to do.
    if (judged == EModelVersionReply::New) RequestConfigInfoInquiry();
    return true;
  }
  if (description == kConfigInfoInquiry) {
    if (!CDevice::OnReceived(reply, command)) return false;
    // Refused here because a text with no keys holds no empty value either and would pass the
    // parse as accepted.
    if (reply.Data.IsEmpty()) {
      SetDescriptionRead(false);
      return false;
    }
    SetGenericParameters(GenericText(reply.Data).c_str(), 1);
    return true;
  }
  if (description == kBitmapInquiry) {
    if (!CDevice::OnReceived(reply, command)) return false;
    return TakeBitmap(reply.Data);
  }
  return CCorvellG7xxMicrophone::OnReceived(reply, command);
}

bool CCorvellJqmGenericMicrophone::LoadCachedDescription() {
  const CStdStr typeName = m_TypeName.GetValue();
  if (typeName.empty()) return false;
  CDataArray description;
  CDataArray bitmap;
  // Both files must load before the parse starts, so a cache with one of them missing changes no
  // audio field.
  if (!LoadGenericDeviceFiles((typeName + kDescriptionCacheExtension).c_str(), description) ||
      !LoadGenericDeviceFiles((typeName + kBitmapCacheExtension).c_str(), bitmap)) {
    return false;
  }
  CStdStr text;
  CStdStr model;
  CStdStr softwareVersion;
  if (!TakeCachedDescriptionHead(description, m_FirmwareVersion, text, model, softwareVersion)) return false;

  SetGenericParameters(text.c_str(), 1);
  // The flag is the only sign of acceptance, as SetGenericParameters has no result.
  if (!IsDescriptionRead()) return false;
  CStdStr genericVersion;
  int32_t revision = 0;
  {
    CSimpleLockGuard guard(m_StateLock);
    genericVersion = m_GenericCameraVersion;
    revision = m_Revision;
  }
  m_GenericVersion.SetValue(genericVersion);
  m_ParameterRevision.SetValue(revision);
  return TakeBitmap(bitmap);
}

void CCorvellJqmGenericMicrophone::SetGenericParameters(const char* text, int32_t value) {
  if (IsDescriptionRead()) return;
  const CStdStr description(text != nullptr ? text : "");
  const SParseResult parse = ParseDescription(description, value != 0);
  // Queued outside the state lock: queuing may open the device.
  if (parse.AskBitmap) RequestAppearanceBitmap(1);
  // Run after ParseDescription has returned and released the state lock, which BuildAudioCodecList
  // takes for itself.
  if (parse.Rebuild) BuildAudioCodecList();
}

CCorvellJqmGenericMicrophone::SParseResult CCorvellJqmGenericMicrophone::ParseDescription(const CStdStr& description,
                                                                                          bool fromCamera) {
  SParseResult parse;
  CSimpleLockGuard guard(m_StateLock);
  const CStdStr lowerText = ToLowerText(description.c_str());
  bool emptyValue = false;
  ExtractReplyValue(lowerText, description, "Model=", emptyValue, m_Model);
  // An unsupported version stops the parse before any audio field is read; a missing version does
  // not.
  if (ExtractReplyValue(lowerText, description, "&GenericCameraVersion=", emptyValue, m_GenericCameraVersion) &&
      !IsSupportedGenericVersion(m_GenericCameraVersion)) {
    return parse;
  }
  // The flag is cleared at once, so that no one finds the discovery complete before the
  // picture is asked for.
  if (ReadFlagValue(lowerText, description, "&Bitmap=", emptyValue, m_Bitmap) && m_Bitmap && fromCamera) {
    SetBitmapRead(false);
    parse.AskBitmap = true;
  } else {
    // No picture will be asked for, so its step counts as done and cannot hold up the discovery.
    SetBitmapRead(true);
  }
  ReadListValue(lowerText, description, "&AudioInCodecList=", emptyValue, m_AudioInCodecList);
  ReadRangeValue(lowerText, description, "&AudioInVolumeRange=", emptyValue, m_AudioInVolumeRange);
  ReadListValue(lowerText, description, "&AudioOutCodecList=", emptyValue, m_AudioOutCodecList);
  ReadRangeValue(lowerText, description, "&AudioOutVolumeRange=", emptyValue, m_AudioOutVolumeRange);
  // One empty value among the keys read so far is enough to refuse the description. Description
  // read then stays unset, but the lists and ranges already read remain in the fields.
  if (emptyValue) return parse;

  SetDescriptionRead(true);
  SDeviceInfo info;
  info.Model = m_Model;
  info.FirmwareVersion = m_GenericCameraVersion;
  info.ConfigInfo = description;
  SetDeviceInfo(info);

  const int32_t previousRevision = m_Revision;
  ReadNumberValue(lowerText, description, "&Revision=", emptyValue, m_Revision);
  parse.Rebuild = m_Revision != previousRevision;
  // An unchanged revision is confirmed at once with state 0. For a changed one the confirmation is
  // left to BuildAudioCodecList, so that state 1 is not reported before the new qualities are in
  // the list.
  if (!parse.Rebuild) {
    ConfirmModel(0);
  }
  return parse;
}

void CCorvellJqmGenericMicrophone::BuildAudioCodecList() {
  bool valueDropped = false;
  {
    CSimpleLockGuard guard(m_StateLock);
    // A rebuild replaces the rates of an earlier description rather than adding them twice.
    m_AudioQuality.ClearItems(false);
    CTextTable& texts = *CTextTable::GetInstance();
    // Items appear in the order of the camera's list, and names without a table entry are skipped.
    // "G726_32" becomes "g726_32" and adds value 2 with text 11002.
    for (const CStdStr& codec : m_AudioInCodecList) {
      const CStdStr name = ToLowerText(codec.c_str());
      for (const SG726Rate& rate : kG726Rates) {
        if (name != rate.Name) continue;
        texts.AddText(rate.TextId, rate.Text);
        m_AudioQuality.AddItem(rate.Value, rate.TextId);
      }
    }
    // Checked against the finished list: if quality 4 was selected and the camera now offers only
    // 1 and 2, the index is negative and the selection falls back to 0, which is none of the
    // table's values.
    valueDropped = m_AudioQuality.IndexOfValue(m_AudioQuality.GetValue()) < 0;
    ConfirmModel(1);
  }
  // Set outside the state lock: the change may wake or open the device.
  if (valueDropped) m_AudioQuality.SetValue(0);
}

void RegisterGenericMicrophoneClass() {
  // The factory is registered under the audio category together with the generic camera type. It
  // returns a newly allocated object, which passes to whoever calls it.
  RegisterDeviceClass(eDeviceCategoryAudio, eDeviceTypeGenericCamera, [](bool quiet, const char* model) -> CDevice* {
    return new CCorvellJqmGenericMicrophone(quiet, model);
  });
}
