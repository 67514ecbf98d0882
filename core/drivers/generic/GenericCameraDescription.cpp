// The self-describing camera learns what it is: the discovery replies, the cache files of
// its type name, the description parse with its capability record, and the property lists
// built from a new description.

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/camera/ShadowTourStatus.h"
#include "core/device/DeviceCategory.h"
#include "core/drivers/description/GenericDiscovery.h"
#include "core/drivers/generic/CorvellJqmGenericCamera.h"
#include "core/drivers/generic/GenericDevicePicture.h"
#include "core/managers/CameraManager.h"
#include "core/managers/GenericDeviceFiles.h"
#include "core/managers/GenericLimitationStore.h"
#include "core/metadata/library/ControlMetaData.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextRoutines.h"
#include "core/runtime/TextTable.h"

namespace {

constexpr int32_t kFirstTextId = 15000;

// A missing camera manager counts as nothing stored. Callers then turn to the other source: the
// model reply and the parse ask the camera for its limitations, and the cache load parses the
// limitation file.
bool HasStoredLimitation(const CStdStr& typeName, const CStdStr& firmware) {
  CGenericLimitationStore* store = CCorvellJqmGenericCamera::FindLimitationStore();
  SGenericLimitation limitation;
  return store != nullptr && store->FindLimitation(typeName.c_str(), firmware.c_str(), limitation);
}

// Gives 0 when there is no camera manager to ask.
int32_t StoredRevision(const CStdStr& typeName, const CStdStr& firmware) {
  CGenericLimitationStore* store = CCorvellJqmGenericCamera::FindLimitationStore();
  return store != nullptr ? store->GetLimitationRevision(typeName.c_str(), firmware.c_str()) : 0;
}

// A version text whose major number is 1 ("%d.%d").
bool IsMajorOne(const CStdStr& version) {
  // "1.2" yields two numbers with major 1 and passes. "1" alone yields one number and fails, and
  // "2.0" fails on its major number.
  int major = 0;
  int minor = 0;
  return std::sscanf(version.c_str(), "%d.%d", &major, &minor) == 2 && major == 1;
}

// A detection version: three numbers must start with 1; any other text counts as support.
bool IsSupportedDetection(const CStdStr& version) {
  int major = 0;
  int minor = 0;
  int patch = 0;
  // "1.0.2" passes and "2.0.0" fails, while "2.0" yields only two numbers and therefore passes.
  return std::sscanf(version.c_str(), "%d.%d.%d", &major, &minor, &patch) != 3 || major == 1;
}

// The index is the value of the video codec properties, 0 to 3, so the order must stay. The texts
// must stay lower case too: BuildPropertyLists compares them with lowered list entries, and the
// codec correction sends them to the camera as they are.
const char* const kCodecTexts[] = {"jpeg", "mpeg4", "jpeg-mpeg4", "mpeg4-jpeg"};

}  // namespace

// The cast gives null both without a manager and for a manager of another class, so each caller
// tests the result. The store is reached by reference through the manager, so callers must not
// delete it.
CGenericLimitationStore* CCorvellJqmGenericCamera::FindLimitationStore() {
  auto* manager = dynamic_cast<CCameraManager*>(GetDeviceManager(eDeviceCategoryCamera));
  return manager != nullptr ? &manager->GetLimitationStore() : nullptr;
}

// Discovery replies.

bool CCorvellJqmGenericCamera::TakeBitmap(const CDataArray& data) {
  // The state lock is taken inside the callback, just for the moment the picture is stored, and is
  // not held by this method around the rest of TakeGenericPicture.
  return TakeGenericPicture(*this, data, [this](const CDataArray& picture) {
    // A picture already held stays.
    CSimpleLockGuard guard(m_StateLock);
    if (m_DeviceInfo.Data.IsEmpty()) m_DeviceInfo.Data = picture;
  });
}

// Copies both values under the state lock and sets the properties after releasing it, so that no
// property is set with the lock held. Callers run it once the description flag is set, so the
// version properties show only an accepted description.
void CCorvellJqmGenericCamera::TakeDescriptionVersions() {
  CStdStr version;
  int32_t revision = 0;
  {
    CSimpleLockGuard guard(m_StateLock);
    version = m_Parameters.GenericCameraVersion;
    revision = m_Parameters.Revision;
  }
  m_GenericVersion.SetValue(version);
  m_ParameterRevision.SetValue(revision);
}

// Parses a limitation document, from the camera or from the cache file, into the manager's store
// under the current type name and firmware version. The limitation flag follows the result: each
// failure clears it, so an earlier success does not outlive a bad document.
bool CCorvellJqmGenericCamera::TakeLimitation(const CDataArray& data) {
  CStructuredElement document;
  if (data.IsEmpty() || !document.ImportFromXml(GenericText(data).c_str())) {
    SetLimitationRead(false);
    return false;
  }
  const CStdStr typeName = m_TypeName.GetValue();
  const CStdStr firmware = m_FirmwareVersion.GetValue();
  CGenericLimitationStore* store = CCorvellJqmGenericCamera::FindLimitationStore();
  if (store == nullptr || !store->ParseLimitationCategories(typeName.c_str(), firmware.c_str(), document)) {
    SetLimitationRead(false);
    return false;
  }
  SetLimitationRead(true);
  // Read back from the store after the parse, so the property shows the revision held there for
  // this type name and firmware.
  m_LimitationRevision.SetValue(StoredRevision(typeName, firmware));
  return true;
}

// Decides how discovery goes on after the model reply. An invalid reply gives false, and any other
// reply that is not judged new gives true and asks nothing more. A new one leads either to the
// limitation inquiry or, when the store already knows this model and firmware, straight to the
// description inquiry.
bool CCorvellJqmGenericCamera::OnModelVersionReply(const CDataArray& data) {
  CStdStr model;
  CStdStr version;
  // Must be read before the property is handed to TakeModelVersionReply, so that the comparison
  // further down is made against the version held before this reply.
  const CStdStr heldVersion = m_FirmwareVersion.GetValue();
  // A description or limitation set that is missing is asked for.
  const EModelVersionReply judged = TakeModelVersionReply(data, m_TypeName, m_FirmwareVersion,
                                                          IsDescriptionRead() && IsLimitationRead(), model, version);
  if (judged != EModelVersionReply::New) return judged != EModelVersionReply::Invalid;
  // Checked when the firmware is new to the camera, not at each reply that asks again for
  // what is still missing.
  if (heldVersion != version) {
    const CStdStr text = GenericText(data);
    const CStdStr lowerText = ToLowerText(text.c_str());
    bool emptyValue = false;
    CStdStr serial;
    ExtractReplyValue(lowerText, text, "&Serial=", emptyValue, serial);
    CheckSupportedFirmwareVersionImpl(model, version, serial);
  }
  // Limitations come before the description because ParseDescription stops early while they are
  // unread. The limitation reply then queues the description inquiry itself, so nothing else is
  // asked here.
  if (!HasStoredLimitation(model, version)) {
    RequestLimitationInquiry();
    return true;
  }
  SetLimitationRead(true);
  RequestConfigInfoInquiry();
  m_LimitationRevision.SetValue(StoredRevision(model, version));
  return true;
}

// Compares a settings reply with what the properties hold. A wrong codec is corrected by a
// command, within the bounds set by m_Correction; the Drelvan and backlight settings are handled
// by writing the held property value once more where the camera reports another.
void CCorvellJqmGenericCamera::OnCameraSettingsReply(const CCommandBlock& reply) {
  bool adoptDefault = false;
  const int32_t configured = m_DefaultVideoCodec.GetValue();
  if (CompareImageCodec(reply, adoptDefault)) {
    // Guards the index into kCodecTexts. A mismatch with a configured value outside 0 to 3 changes
    // nothing.
    if (configured >= 0 && configured < 4) {
      // Each mismatch is reported to m_Correction, which chooses between doing nothing, logging
      // that the codec is given up, and sending the codec again. OnMatch tells it when the camera
      // agrees.
      switch (m_Correction.OnMismatch(configured)) {
        case CJqmCodecCorrection::EStep::Quiet:
          break;
        case CJqmCodecCorrection::EStep::GiveUp: {
          CStdStr text;
          text.Format("OnReceived: The camera does not take the video codec %d; not asking again", configured);
          Log(text.c_str(), eLogError);
          break;
        }
        case CJqmCodecCorrection::EStep::Correct: {
          OnDeviceNotUsed();
          CStdStr path;
          // With codec 2 configured the request ends in "ImageCodec=jpeg-mpeg4".
          path.Format("/command/%s?ImageCodec=%s", m_CgiName.c_str(), kCodecTexts[configured]);
          SendGetCommand(path.c_str(), "Set Video Codec", CDataArray());
          // CompareImageCodec sets adoptDefault; the live codec then takes the configured default
          // as well.
          if (adoptDefault) m_VideoCodec.SetValue(configured);
          m_InquiryPending.store(true);
          break;
        }
      }
    }
  } else if (!reply.Data.IsEmpty()) {
    // An empty reply says nothing about the codec and so is not reported as a match.
    m_Correction.OnMatch();
  }
  if (!CanDrelvan() && !CanBright()) return;
  const std::string text = reply.Data.ToString();
  // The "&" is part of the search so that a value matches only as a whole: "DrelTime=2" is found
  // in "DrelTime=2&" but not in "DrelTime=20&". The search is case-sensitive.
  const auto has = [&](const char* token) { return text.find(std::string(token) + "&") != std::string::npos; };
  const int32_t mode = m_DrelvanMode.GetValue();
  bool modeDiffers = false;
  if (has("Drelvan=on")) {
    // The property counts 0 off, 1 manual, 2 auto and 3 daynight. With 2 held, a reply of
    // "Drelvan=on&DrelvanMode=manual&" differs, since 2 is not 1. A mode text other than these
    // three counts as no difference.
    modeDiffers = has("DrelvanMode=manual")  ? mode != 1
                  : has("DrelvanMode=auto")   ? mode != 2
                  : has("DrelvanMode=daynight") ? mode != 3
                                              : false;
  } else {
    modeDiffers = has("Drelvan=off") && mode != 0;
  }
  // The value written is the one already held, not the one in the reply: the property is the
  // reference and the camera has to follow it.
  if (modeDiffers) m_DrelvanMode.SetValue(mode);
  const int32_t threshold = m_DrelvanThreshold.GetValue();
  // 1 stands for high and 0 for low. A reply with neither text leaves the threshold alone.
  if (has("DrelLevel=high") ? threshold != 1 : has("DrelLevel=low") && threshold != 0)
    m_DrelvanThreshold.SetValue(threshold);
  const int32_t holdTime = m_DrelvanHoldTime.GetValue();
  // Only hold times of 2 and 30 are compared; a reply with another time changes nothing.
  if (has("DrelTime=2") ? holdTime != 2 : has("DrelTime=30") && holdTime != 30) m_DrelvanHoldTime.SetValue(holdTime);
  const bool backlight = m_BrightBlcMode.GetValue();
  if (has("BLComp=normal") ? !backlight : has("BLComp=off") && backlight) m_BrightBlcMode.SetValue(backlight);
}

// Sorts replies by the description text of the command that asked. The four discovery inquiries go
// through CDevice first and end here, each reply queuing the next step: model, limitation,
// description, picture. Other replies go to the JPEG or the MPEG-4 base class, whichever is live.
// False means that the base refused the reply or that its content could not be used.
bool CCorvellJqmGenericCamera::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  const CStdStr description = command.GetDescription();
  if (description == kModelVersionInquiry) {
    if (!CDevice::OnReceived(reply, command)) return false;
    return OnModelVersionReply(reply.Data);
  }
  if (description == kConfigInfoInquiry) {
    if (!CDevice::OnReceived(reply, command)) return false;
    if (reply.Data.IsEmpty()) {
      // Clearing the flag also lets a later description in, because SetGenericParameters ignores
      // text while the flag is set.
      SetDescriptionRead(false);
      return false;
    }
    SetGenericParameters(GenericText(reply.Data).c_str(), 1);
    // The parse may have refused the text; the version properties then keep their values.
    if (IsDescriptionRead()) TakeDescriptionVersions();
    return true;
  }
  if (description == kLimitationInquiry) {
    if (!CDevice::OnReceived(reply, command)) return false;
    if (!TakeLimitation(reply.Data)) return false;
    // With the limitation flag now set, the parse of the description asked for here can get past
    // its limitation check.
    RequestConfigInfoInquiry();
    return true;
  }
  if (description == kBitmapInquiry) {
    if (!CDevice::OnReceived(reply, command)) return false;
    return TakeBitmap(reply.Data);
  }
  // The reply is only looked at here and still goes on to the base class below.
  if (description == "Camera Inquiry") OnCameraSettingsReply(reply);
  if (IsLiveJpeg()) return CCorvellJqmJpgCamera::OnReceived(reply, command);
  return CCorvellJqmMpeg4Camera::OnReceived(reply, command);
}

// Takes the same steps as the discovery over the network, but from three files of the type name.
// All three must load before the first is applied, so a missing file changes nothing.
bool CCorvellJqmGenericCamera::LoadCachedDescription() {
  const CStdStr typeName = m_TypeName.GetValue();
  if (typeName.empty()) return false;
  CDataArray description;
  CDataArray limitation;
  CDataArray bitmap;
  if (!LoadGenericDeviceFiles((typeName + kDescriptionCacheExtension).c_str(), description) ||
      !LoadGenericDeviceFiles((typeName + kLimitationCacheExtension).c_str(), limitation) ||
      !LoadGenericDeviceFiles((typeName + kBitmapCacheExtension).c_str(), bitmap)) {
    return false;
  }
  CStdStr text;
  CStdStr model;
  CStdStr softwareVersion;
  if (!TakeCachedDescriptionHead(description, m_FirmwareVersion, text, model, softwareVersion)) return false;
  // A limitation set already in the store wins over the cached file, which is parsed only when the
  // store has none for this type name and version.
  if (HasStoredLimitation(typeName, softwareVersion)) {
    SetLimitationRead(true);
    m_LimitationRevision.SetValue(StoredRevision(model, softwareVersion));
  } else if (!TakeLimitation(limitation)) {
    return false;
  }
  SetGenericParameters(text.c_str(), 1);
  if (!IsDescriptionRead()) return false;
  TakeDescriptionVersions();
  // Has to come after the description: parsing it with value 1 clears the bitmap flag when a
  // picture is announced, and taking the cached picture then settles that flag again.
  return TakeBitmap(bitmap);
}

// The description parse.

void CCorvellJqmGenericCamera::SetGenericParameters(const char* text, int32_t value) {
  // Once a description is accepted, further texts are ignored until the flag is cleared. A refused
  // text leaves the flag unset, so the next one is parsed from the start.
  if (IsDescriptionRead()) return;
  const CStdStr description(text != nullptr ? text : "");
  const SParseResult parse = ParseDescription(description, value != 0);
  // Queued outside the state lock: queuing may open the device.
  if (parse.AskBitmap) RequestBitmapInquiry(false);
  if (parse.AskLimitation) RequestLimitationInquiry();
  // BuildPropertyLists takes the state lock itself, so it runs only after ParseDescription has
  // released it.
  if (parse.Rebuild) BuildPropertyLists();
}

// Reads the text straight into m_Parameters while collecting capability bits in mask and
// detection. Every early return comes before SetDescriptionRead(true) and so refuses the
// description, though fields read up to that point keep their new values. What must happen without
// the lock is returned as flags for SetGenericParameters to carry out.
CCorvellJqmGenericCamera::SParseResult CCorvellJqmGenericCamera::ParseDescription(const CStdStr& text,
                                                                                  bool fromCamera) {
  SParseResult parse;
  CSimpleLockGuard guard(m_StateLock);
  SGenericCameraParameters& p = m_Parameters;
  const CStdStr lower = ToLowerText(text.c_str());
  // Handed to every reader and tested twice, after the version and just before acceptance. If it
  // is set at either test, the description is refused.
  bool empty = false;
  uint32_t mask = 0;
  int32_t detection = 0;
  // Read anew by every parse, not added to the ranges of an earlier one.
  p.StedZoomRanges.clear();

  ExtractReplyValue(lower, text, "Model=", empty, p.Model);
  // A description without this key goes on; one that names an unsupported version is refused.
  if (ExtractReplyValue(lower, text, "&GenericCameraVersion=", empty, p.GenericCameraVersion) &&
      !IsSupportedGenericVersion(p.GenericCameraVersion))
    return parse;
  if (empty) return parse;

  // The flag is cleared at once, so that no one finds the discovery complete before the
  // picture is asked for.
  if (ReadFlagValue(lower, text, "&Bitmap=", empty, p.Bitmap) && p.Bitmap && fromCamera) {
    SetBitmapRead(false);
    parse.AskBitmap = true;
  } else {
    SetBitmapRead(true);
  }

  // Text that did not come from the camera needs no limitation set, and one already in the store
  // is enough. Otherwise the parse stops here and asks. The limitation reply queues the
  // description inquiry again, and that second parse passes this point because the flag is set by
  // then.
  if (!IsLimitationRead()) {
    if (!fromCamera || HasStoredLimitation(m_TypeName.GetValue(), m_FirmwareVersion.GetValue())) {
      SetLimitationRead(true);
    } else {
      parse.AskLimitation = true;
      return parse;
    }
  }

  for (const auto& [key, field] : {std::pair<const char*, bool*>{"&NonVolatilizationLog=", &p.NonVolatilizationLog},
                                   {"&NTP=", &p.NTP},
                                   {"&TimeZone=", &p.TimeZone},
                                   {"&FTPClient=", &p.FTPClient},
                                   {"&SMTP=", &p.SMTP},
                                   {"&Eflip=", &p.Eflip}})
    ReadFlagValue(lower, text, key, empty, *field);
  if (p.Eflip) mask |= 0x1000;
  if (ReadFlagValue(lower, text, "&Stedra=", empty, p.Stedra) && p.Stedra) mask |= 0x200;
  // Read into a local first, so that the parameter and m_ContinuousMove are set together and only
  // when the camera reports the ability.
  bool continuous = false;
  if (ReadFlagValue(lower, text, "&ContinuousPanTiltZoom=", empty, continuous) && continuous) {
    p.ContinuousPanTiltZoom = true;
    m_ContinuousMove = true;
  }
  ReadFlagValue(lower, text, "&ExistDualCodecPriority=", empty, p.ExistDualCodecPriority);

  ReadListValue(lower, text, "&ImageMemoryList=", empty, p.ImageMemoryList);
  ReadListValue(lower, text, "&ImageCodecList=", empty, p.ImageCodecList);
  ReadListValue(lower, text, "&AlmBufCodecList=", empty, p.AlmBufCodecList);
  // The ids and the texts are parallel lists: BuildPropertyLists pairs them by index, so the two
  // must be kept in step.
  ReadNumberedListValue(lower, text, "&JpImageSizeList=", empty, p.JpImageSizeIds, p.JpImageSizeList, true);
  ReadRangeValue(lower, text, "&JpQualityRange=", empty, p.JpQualityRange);
  m_MaximumJpegQuality = p.JpQualityRange.Maximum;
  ReadListValue(lower, text, "&JpFrameRateList=", empty, p.JpFrameRateList);
  ReadNumberedListValue(lower, text, "&M4ImageSizeList=", empty, p.M4ImageSizeIds, p.M4ImageSizeList, true);
  ReadRangeValue(lower, text, "&M4BitrateRange=", empty, p.M4BitrateRange);
  m_MaximumMpeg4BitRate = p.M4BitrateRange.Maximum;
  ReadRangeValue(lower, text, "&M4IFrameIntervalRange=", empty, p.M4IFrameIntervalRange);
  ReadListValue(lower, text, "&M4FrameRateList=", empty, p.M4FrameRateList);
  ReadNumberedListValue(lower, text, "&H264ImageSizeList=", empty, p.H264ImageSizeIds, p.H264ImageSizeList, true);
  ReadRangeValue(lower, text, "&H264BitrateRange=", empty, p.H264BitrateRange);
  ReadRangeValue(lower, text, "&H264IFrameIntervalRange=", empty, p.H264IFrameIntervalRange);
  ReadListValue(lower, text, "&H264FrameRateList=", empty, p.H264FrameRateList);

  if (ReadListValue(lower, text, "&AudioInCodecList=", empty, p.AudioInCodecList)) mask |= 0x2000000;
  ReadNumberValue(lower, text, "&VoiceAlertFilesNumber=", empty, p.VoiceAlertFilesNumber);
  ReadRangeValue(lower, text, "&VoiceAlertRepeatRange=", empty, p.VoiceAlertRepeatRange);
  ReadListValue(lower, text, "&VideoStandardList=", empty, p.VideoStandardList);
  ReadListValue(lower, text, "&VideoAdjustmentList=", empty, p.VideoAdjustmentList);
  ReadRangeValue(lower, text, "&SaturationRange=", empty, p.SaturationRange);
  ReadRangeValue(lower, text, "&SharpnessRange=", empty, p.SharpnessRange);
  ReadRangeValue(lower, text, "&ContrastRange=", empty, p.ContrastRange);
  ReadListValue(lower, text, "&ColorList=", empty, p.ColorList);
  if (ReadListValue(lower, text, "&DayNightModeList=", empty, p.DayNightModeList)) mask |= 0x800;
  ReadListValue(lower, text, "&DayNightManualModeList=", empty, p.DayNightManualModeList);
  if (ReadListValue(lower, text, "&DrelvanModeList=", empty, p.DrelvanModeList)) mask |= 0x2000;
  ReadListValue(lower, text, "&AutoShutterList=", empty, p.AutoShutterList);
  ReadNumberedListValue(lower, text, "&ShutterList=", empty, p.ShutterIds, p.ShutterList, false);
  ReadListValue(lower, text, "&AutoSlowShutterList=", empty, p.AutoSlowShutterList);
  ReadNumberedListValue(lower, text, "&AutoShutterMaxSpeedList=", empty, p.AutoShutterMaxSpeedIds,
                        p.AutoShutterMaxSpeedList, false);

  CTextTable& texts = *CTextTable::GetInstance();
  // Built anew by each parse that gets this far: "Default" is always offered, and value 4 only
  // when the camera describes a compensation range.
  m_BrightExpMode.ClearItems(true);
  m_BrightExpMode.AddItem(3, texts.AllocateId(kFirstTextId, "Default"));
  // Bit 0x8 is set by the backlight list or by the compensation range, while 0x40000 needs the
  // backlight list.
  if (ReadListValue(lower, text, "&BLCompList=", empty, p.BLCompList)) mask |= 0x8 | 0x40000;
  if (ReadRangeValue(lower, text, "&ExpCompRange=", empty, p.ExpCompRange)) {
    mask |= 0x8;
    m_BrightExpMode.AddItem(4, texts.AllocateId(kFirstTextId, "ExporsureComp"));
  }
  ReadNumberedListValue(lower, text, "&AGCMaxGainList=", empty, p.AGCMaxGainIds, p.AGCMaxGainList, false);
  ReadListValue(lower, text, "&WBModeList=", empty, p.WBModeList);
  ReadRangeValue(lower, text, "&RGainRange=", empty, p.RGainRange);
  ReadRangeValue(lower, text, "&BGainRange=", empty, p.BGainRange);
  ReadNumberValue(lower, text, "&PrivacyMaskingAreaNumber=", empty, p.PrivacyMaskingAreaNumber);
  ReadListValue(lower, text, "&PrivacyMaskingColorList=", empty, p.PrivacyMaskingColorList);
  ReadAreaRangeValue(lower, text, "&PrivacyMaskingAreaRange=", empty, p.PrivacyMaskingAreaRange);
  ReadAreaRangeValue(lower, text, "&PrivacyMaskingAreaAlignment=", empty, p.PrivacyMaskingAreaAlignment);

  ReadRangeValue(lower, text, "&PanVelocityRange=", empty, p.PanVelocityRange);
  ReadRangeValue(lower, text, "&TiltVelocityRange=", empty, p.TiltVelocityRange);
  ReadRangeValue(lower, text, "&ZoomVelocityRange=", empty, p.ZoomVelocityRange);
  // Both ranges are needed, and the tilt range is not even read when the pan range is missing. Bit
  // 0x1 is tested again below, where the viewing angles, presets and tours depend on it.
  if (ReadRangeValue(lower, text, "&PanRange=", empty, p.PanRange) &&
      ReadRangeValue(lower, text, "&TiltRange=", empty, p.TiltRange))
    mask |= 0x1 | 0x40;
  int32_t horizontal = 0;
  int32_t vertical = 0;
  bool hasHorizontal = false;
  bool hasVertical = false;
  {
    // Taken while the state lock is held. Code that needs both locks must keep this order, state
    // before camera, or two threads could block each other.
    CSimpleLockGuard camera(m_CameraLock);
    horizontal = m_HorizontalViewingAngle;
    vertical = m_VerticalViewingAngle;
    hasHorizontal = ReadNumberValue(lower, text, "&HorizontalAngleOfView=", empty, horizontal);
    hasVertical = ReadNumberValue(lower, text, "&VerticalAngleOfView=", empty, vertical);
    m_HorizontalViewingAngle = horizontal;
    m_VerticalViewingAngle = vertical;
  }
  // A camera with pan and tilt must give both viewing angles or its description is refused; for
  // other cameras they are optional.
  if ((mask & 0x1) != 0 && (!hasHorizontal || !hasVertical)) return parse;
  mask |= 0x100;

  ReadNumberValue(lower, text, "&PanDegree=", empty, p.PanDegree);
  ReadNumberValue(lower, text, "&TiltDegree=", empty, p.TiltDegree);
  ReadNumberValue(lower, text, "&TiltHorizontalPosition=", empty, p.TiltHorizontalPosition);
  ReadPairTableValue(lower, text, "&OpticalZoomRatioTable=", empty, p.OpticalZoomRatios, p.OpticalZoomPositions);
  ReadPairTableValue(lower, text, "&DigitalZoomRatioTable=", empty, p.DigitalZoomRatios, p.DigitalZoomPositions);
  if (p.ZoomVelocityRange.Maximum > 0) mask |= 0x2;
  ReadNumberedListValue(lower, text, "&FocusModeList=", empty, p.FocusModeIds, p.FocusModeList, false);
  if (ReadRangeValue(lower, text, "&FocusRange=", empty, p.FocusRange)) mask |= 0x4;
  ReadRangeValue(lower, text, "&FocusVelocityRange=", empty, p.FocusVelocityRange);

  if (p.Stedra) {
    ReadRangeValue(lower, text, "&StedPanVelocityRange=", empty, p.StedPanVelocityRange);
    ReadRangeValue(lower, text, "&StedTiltVelocityRange=", empty, p.StedTiltVelocityRange);
    ReadRangeValue(lower, text, "&StedZoomVelocityRange=", empty, p.StedZoomVelocityRange);
    ReadRangeValue(lower, text, "&StedPanRange=", empty, p.StedPanRange);
    ReadRangeValue(lower, text, "&StedTiltRange=", empty, p.StedTiltRange);
    if (ReadRangeValue(lower, text, "&StedZoomRange=", empty, p.StedZoomRange)) {
      mask |= 0x400;
      const auto sizes = static_cast<int32_t>(std::max(p.JpImageSizeList.size(), p.M4ImageSizeList.size()));
      // There is one key fewer than there are sizes in the longer list: 4 JPEG and 3 MPEG-4 sizes
      // give StedZoomRange0 to StedZoomRange2. The count is signed so that an empty list gives -1
      // and no pass, where an unsigned 0 - 1 would wrap to a huge bound. Keys that are not read
      // are skipped, so a position in StedZoomRanges need not equal the number in its key.
      for (int32_t i = 0; i < sizes - 1; ++i) {
        CStdStr key;
        key.Format("&StedZoomRange%d=", i);
        SGenericZoomRange range;
        if (ReadZoomRangeValue(lower, text, key.c_str(), empty, range)) p.StedZoomRanges.push_back(range);
      }
    }
    ReadNumberedListValue(lower, text, "&StedZoomRatioTable=", empty, p.StedZoomRatioIds, p.StedZoomRatioTable, false);
  }

  // Presets need pan and tilt. A camera with both that describes 256 presets gets 64, and one
  // without gets 0 and no preset bit. m_PresetCount takes the adjusted number.
  if (ReadNumberValue(lower, text, "&PresetPositionNumber=", empty, p.PresetPositionNumber) &&
      p.PresetPositionNumber > 0) {
    if ((mask & 0x1) != 0) {
      mask |= 0x10;
      p.PresetPositionNumber = std::min(p.PresetPositionNumber, 64);
    } else {
      p.PresetPositionNumber = 0;
    }
    m_PresetCount = p.PresetPositionNumber;
  }
  if (ReadNumberValue(lower, text, "&TourNumber=", empty, p.TourNumber) && p.TourNumber > 0 && (mask & 0x1) != 0)
    mask |= 0x80;
  ReadRangeValue(lower, text, "&TourStayTimeRange=", empty, p.TourStayTimeRange);
  ReadRangeValue(lower, text, "&TourRsmTimeRange=", empty, p.TourRsmTimeRange);
  ReadListValue(lower, text, "&ManualTriggerList=", empty, p.ManualTriggerList);

  // Leaving this key out is fine and merely leaves the bit unset, but a version whose major number
  // is not 1 refuses the whole description.
  if (ExtractReplyValue(lower, text, "&MetaData_ObjectDetection=", empty, p.MetaDataObjectDetection)) {
    if (!IsMajorOne(p.MetaDataObjectDetection)) return parse;
    mask |= 0x20;
  }
  // The detection kinds are collected in a mask of their own, which goes into OdStatus rather than
  // Status. An unsupported version of either kind refuses the description as a whole.
  if (ExtractReplyValue(lower, text, "&MovingObjectDetection=", empty, p.MovingObjectDetection)) {
    if (!IsSupportedDetection(p.MovingObjectDetection)) return parse;
    detection |= 0x1;
  }
  if (ExtractReplyValue(lower, text, "&UnattendedObjectDetection=", empty, p.UnattendedObjectDetection)) {
    if (!IsSupportedDetection(p.UnattendedObjectDetection)) return parse;
    detection |= 0x2;
  }
  // A missing size, or one of 0 by 0, becomes 640 by 480.
  if (!ReadSizeValue(lower, text, "&OdBaseSize=", empty, p.OdBaseSize) ||
      (p.OdBaseSize.Width == 0 && p.OdBaseSize.Height == 0))
    p.OdBaseSize = {640, 480};
  ReadAreaRangeValue(lower, text, "&OdMinObjectSizeRange=", empty, p.OdMinObjectSizeRange);
  // The metadata part scales the camera's coordinates by the sizes the description gives.
  int32_t geometry[4] = {};
  if (GetImageGeometry(&geometry[0], &geometry[1], &geometry[2], &geometry[3], false)) {
    GetMetaData().GetControl().SetImageSize(0, geometry[0], geometry[1], geometry[2], geometry[3]);
  }
  if (empty) return parse;

  // The point of acceptance: no return above gets here, and from now on SetGenericParameters
  // ignores further text. Device information and capabilities are published only after this.
  SetDescriptionRead(true);
  SDeviceInfo info;
  info.Model = m_TypeName.GetValue();
  info.FirmwareVersion = m_FirmwareVersion.GetValue();
  info.ConfigInfo = text;
  SetDeviceInfo(info);
  SShadowTourStatus record;
  record.Status = static_cast<int32_t>(mask);
  record.OdStatus = detection;
  record.PresetNum = p.PresetPositionNumber;
  record.ShadowTourNum = 0;
  // The range with the larger maximum is taken whole, pan winning a tie. With pan up to 64 and
  // tilt up to 90, the record gets the minimum, maximum and step of tilt.
  const SGenericRange& limit =
      p.PanVelocityRange.Maximum >= p.TiltVelocityRange.Maximum ? p.PanVelocityRange : p.TiltVelocityRange;
  record.PanTiltSpeed.Min = limit.Minimum;
  record.PanTiltSpeed.Max = limit.Maximum;
  record.PanTiltSpeed.Step = limit.Step;
  SetCapabilities(record);

  // Kept before the reader overwrites it. An unchanged revision means that the property lists
  // still fit, and the model is confirmed with 0 at once; a changed one leaves the confirmation to
  // BuildPropertyLists.
  const int32_t previousRevision = p.Revision;
  ReadNumberValue(lower, text, "&Revision=", empty, p.Revision);
  parse.Rebuild = p.Revision != previousRevision;
  if (!parse.Rebuild) {
    ConfirmModel(0);
  }
  return parse;
}

// The property lists.

void CCorvellJqmGenericCamera::BuildPropertyLists() {
  // The lists are filled from a copy, so the state lock is not held while properties, texts and
  // the pan/tilt head are called.
  SGenericCameraParameters p;
  {
    CSimpleLockGuard guard(m_StateLock);
    p = m_Parameters;
  }
  // Carries a list's selected value across its rebuild. Settled is true from the start for an
  // empty list, which has nothing to lose, and otherwise becomes true once the old value is
  // offered again. If 640 was selected and the new list holds 320 and 640, it is restored; if 640
  // is gone, Settled stays false.
  struct SRemembered {
    TListProperty<int32_t>* List;
    int32_t Value = -1;
    bool Settled = true;
  };
  // The order matters, as the code below goes by index: 0 and 1 are the sizes of each format, 2 to
  // 5 the lists shared by both, 6 and 7 the codecs, 8 and 9 the frame rates. The values must be
  // noted in the loop that follows, before any list is cleared.
  SRemembered lists[] = {{&m_JpegResolutionList},         {&m_Mpeg4ResolutionList}, {&m_DefaultResolution},
                         {&m_Resolution},                 {&m_DefaultResolutionSecondary},
                         {&m_ResolutionSecondary},        {&m_DefaultVideoCodec},   {&m_VideoCodec},
                         {&m_JpegFrameRateList},          {&m_Mpeg4FrameRateList}};
  for (SRemembered& list : lists) {
    list.Settled = list.List->IsEmpty();
    list.Value = list.Settled ? -1 : list.List->GetValue();
  }
  SRemembered& jpegSizes = lists[0];
  SRemembered& mpeg4Sizes = lists[1];
  SRemembered* shared[] = {&lists[2], &lists[3], &lists[4], &lists[5]};
  SRemembered& defaultCodec = lists[6];
  SRemembered& liveCodec = lists[7];
  const auto add = [](SRemembered& list, int32_t value, int32_t textId) {
    list.List->AddItem(value, textId);
    if (list.Value != value) return;
    list.List->InitValue(value);
    list.Settled = true;
  };
  CTextTable& texts = *CTextTable::GetInstance();
  std::vector<std::pair<int32_t, int32_t>> modes;
  for (int32_t i = 0; i < 6; ++i) lists[i].List->ClearItems(true);

  std::vector<int32_t> jpegValues;
  // Ids and texts are paired up to the end of the shorter list, and sizes above 1280 are not
  // offered.
  for (size_t i = 0; i < p.JpImageSizeIds.size() && i < p.JpImageSizeList.size(); ++i) {
    const int32_t value = p.JpImageSizeIds[i];
    if (value > 1280) continue;
    if (value >= 960) SetLargeResolutionFlag(true);
    const int32_t id = texts.AllocateId(kFirstTextId, p.JpImageSizeList[i].c_str());
    modes.emplace_back(value, id);
    jpegValues.push_back(value);
    add(jpegSizes, value, id);
    for (SRemembered* list : shared) add(*list, value, id);
  }
  for (size_t i = 0; i < p.M4ImageSizeIds.size() && i < p.M4ImageSizeList.size(); ++i) {
    const int32_t value = p.M4ImageSizeIds[i];
    if (value > 1280) continue;
    const int32_t id = texts.AllocateId(kFirstTextId, p.M4ImageSizeList[i].c_str());
    modes.emplace_back(value, id);
    add(mpeg4Sizes, value, id);
    // A size that both formats offer is already in the shared lists from the JPEG pass. Given 640
    // in both, it enters the MPEG-4 list here but is not added to the shared ones a second time.
    if (std::find(jpegValues.begin(), jpegValues.end(), value) != jpegValues.end()) continue;
    for (SRemembered* list : shared) add(*list, value, id);
  }

  m_DefaultVideoCodec.ClearItems(true);
  m_VideoCodec.ClearItems(true);
  bool plainJpeg = false;
  bool plainMpeg4 = false;
  CStdStr jpegText;
  CStdStr mpeg4Text;
  for (const CStdStr& entry : p.ImageCodecList) {
    const CStdStr codec = ToLowerText(entry.c_str());
    // Codecs other than JPEG and MPEG-4, such as an "h264" entry, are not offered.
    if (!ContainsText(codec, "jpeg") && !ContainsText(codec, "mpeg4")) continue;
    const bool dual = ContainsText(codec, "-");
    if (dual && !ContainsText(codec, "jpeg-mpeg4") && !ContainsText(codec, "mpeg4-jpeg")) continue;
    const int32_t id = texts.AllocateId(kFirstTextId, entry.c_str());
    int32_t value = -1;
    // The value comes from an exact match. An entry that merely contains a known pair, such as
    // "jpeg-mpeg4-x", passes the checks above but finds no value and is dropped.
    for (int32_t mode = 0; mode < 4; ++mode)
      if (codec == kCodecTexts[mode]) value = mode;
    if (value < 0) continue;
    if (value >= 2) m_CameraPlatform.SetValue(3);
    modes.emplace_back(value, id);
    add(defaultCodec, value, id);
    if (!dual) {
      (value == 0 ? plainJpeg : plainMpeg4) = true;
      add(liveCodec, value, id);
      continue;
    }
    // The position is found in the lowered text and the cut made in the original, which keeps the
    // camera's spelling: "JPEG-MPEG4" gives "JPEG" from position 0 and "MPEG4" from position 5.
    // This is not needed when the plain codec has already been listed.
    if (!plainJpeg) jpegText = entry.substr(codec.find("jpeg"), 4);
    if (!plainMpeg4) mpeg4Text = entry.substr(codec.find("mpeg4"), 5);
  }
  // Added after the loop, so that two dual entries, "jpeg-mpeg4" and "mpeg4-jpeg", still give each
  // live codec one item.
  if (!jpegText.empty()) add(liveCodec, 0, texts.AllocateId(kFirstTextId, jpegText.c_str()));
  if (!mpeg4Text.empty()) add(liveCodec, 1, texts.AllocateId(kFirstTextId, mpeg4Text.c_str()));

  for (auto [list, rates] : {std::pair{&lists[8], &p.JpFrameRateList}, std::pair{&lists[9], &p.M4FrameRateList}}) {
    list->List->ClearItems(true);
    for (const CStdStr& rate : *rates) {
      // Only the leading whole number becomes the value, while the item keeps the full text:
      // "12.5" is offered under that text with value 12. Rates above 30 are left out.
      const int32_t value = std::atoi(rate.c_str());
      if (value > 30) continue;
      add(*list, value, texts.AllocateId(kFirstTextId, rate.c_str()));
    }
  }
  SetCodecModes(std::move(modes));

  if (ICorvellPanTiltHead* head = GetHead()) {
    int32_t horizontal = 0;
    int32_t vertical = 0;
    {
      CSimpleLockGuard camera(m_CameraLock);
      horizontal = m_HorizontalViewingAngle;
      vertical = m_VerticalViewingAngle;
    }
    const int32_t velocity = std::max(p.PanVelocityRange.Maximum, p.TiltVelocityRange.Maximum);
    // Pan and tilt travel are passed as spans: a range of -175 to 175 gives 350. The larger of the
    // pan and tilt speeds serves wherever velocity is passed, and the end of the optical zoom is
    // the last position of its table, or 0 when the table is empty.
    head->SetPanTiltLimits({std::abs(p.PanRange.Minimum) + p.PanRange.Maximum, 0, p.PanDegree * 10,
                            std::abs(p.TiltRange.Minimum) + p.TiltRange.Maximum, 0, p.TiltHorizontalPosition,
                            p.TiltDegree * 10, p.OpticalZoomPositions.empty() ? 0 : p.OpticalZoomPositions.back(),
                            velocity, p.ZoomVelocityRange.Maximum, velocity, p.FocusVelocityRange.Maximum,
                            p.FocusRange.Maximum, horizontal, vertical});
    head->SetZoomTable(p.OpticalZoomPositions, p.DigitalZoomPositions);
    if (CanBright()) {
      CStdStr first;
      CStdStr second;
      BuildExposureCommands(first, second);
      head->SetModelTexts(10, p.ExpCompRange.Maximum, first.c_str(), second.c_str());
    }
  }
  FillRecordingCodecLists();
  FillResolutionList();
  FillFrameRateList();
  FillQualityList();
  // 1 reports that every earlier selection was restored or that there was none; 2 reports that at
  // least one list no longer offers the value that was selected.
  const bool settled = std::all_of(std::begin(lists), std::end(lists), [](const SRemembered& list) { return list.Settled; });
  ConfirmModel(settled ? 1 : 2);
}
