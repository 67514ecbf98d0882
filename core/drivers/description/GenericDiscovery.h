#pragma once
// The rules every self-describing device (camera, microphone, I/O box) applies to the
// replies of its discovery requests and to its cache files, and the discovery state they
// share. The devices send the requests; these judge the data. Any thread.

#include <cstdint>

#include "core/runtime/DataArray.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TypedProperty.h"

// The discovery requests: path and command description.
inline constexpr const char* kModelVersionInquiryPath = "/command/inquiry.cgi?inq=system";
inline constexpr const char* kModelVersionInquiry = "ModelVersion Inquiry";
inline constexpr const char* kConfigInfoInquiryPath = "/ConfigInfo.txt";
inline constexpr const char* kConfigInfoInquiry = "ConfigInfo Inquiry";
inline constexpr const char* kLimitationInquiryPath = "/limitation.xml";
inline constexpr const char* kLimitationInquiry = "Limitation Inquiry";
inline constexpr const char* kBitmapInquiryPath = "/appearance.bmp";
inline constexpr const char* kBitmapInquiry = "Bitmap Inquiry";

// Logged at level Error for a picture that is no bitmap, from the camera or a cache file.
inline constexpr const char* kInvalidBitmapText = "OnReceived: Invalid single shot Bitmap image data received";

// The cache files of a model, named by its type name.
inline constexpr const char* kDescriptionCacheExtension = ".conf";
inline constexpr const char* kLimitationCacheExtension = ".limitation";
inline constexpr const char* kBitmapCacheExtension = ".bmp";

// The model and version reply: the body must hold the exact bytes "ModelName=" and
// "&SoftVersion=" (case counts here, unlike in the reads), and both values must be
// non-empty. False leaves the outputs empty.
bool ReadModelVersionReply(const CDataArray& body, CStdStr& model, CStdStr& version);

enum class EGenericBitmap {
  None,     // empty: the camera has no picture
  Invalid,  // shorter than 4 bytes or not starting with "BM"
  Valid,
};
EGenericBitmap CheckGenericBitmap(const CDataArray& data);

// A description whose "&GenericCameraVersion=" is present is applied only when the value
// scans as "%d.%d" with major number 1.
bool IsSupportedGenericVersion(const CStdStr& version);

// The reply body or file as one text: its bytes up to the first zero byte.
CStdStr GenericText(const CDataArray& data);

enum class EModelVersionReply {
  Invalid,     // no model and version reply: nothing changes
  OtherModel,  // another model than the device's type name
  Known,       // the firmware the device holds and has learnt
  New,         // a firmware still to be learnt
};

// The discovery state of a self-describing device (a base of the camera, the microphone and
// the I/O box): its flags and its generic state (-1 another model than "Type Name", 0
// nothing new, more: what the device's last description changed). Each is read or written
// alone under a lock held for nothing else, so it may be taken under any lock of the device.
class CGenericDiscoveryState {
 public:
  virtual ~CGenericDiscoveryState() = default;

  virtual void SetDescriptionRead(bool read) { WriteFlag(m_DescriptionRead, read); }
  virtual void SetBitmapRead(bool read) { WriteFlag(m_BitmapRead, read); }
  virtual void SetModelConfirmed(bool confirmed) { WriteFlag(m_ModelConfirmed, confirmed); }
  virtual bool IsDescriptionRead() { return ReadFlag(m_DescriptionRead); }
  virtual bool IsBitmapRead() { return ReadFlag(m_BitmapRead); }
  virtual bool IsModelConfirmed() { return ReadFlag(m_ModelConfirmed); }
  void SetGenericState(int32_t state);

 protected:
  int32_t ReadGenericState();
  // Description read, model confirmed and bitmap read.
  bool HasDiscoveredAll() { return IsDescriptionRead() && IsModelConfirmed() && IsBitmapRead(); }
  // Model confirmed cleared, generic state 0.
  void ResetDiscovery();
  void ConfirmModel(int32_t state);
  // A model and version reply to the device of the type name (empty: none yet, then it takes
  // the reply's model) and firmware; learnt: it has read all it needs of that firmware (a
  // version restored from the settings alone has not). Another model confirms with state -1,
  // a known firmware with 0; a new one is taken into firmware. model and version: the
  // reply's, unless Invalid.
  EModelVersionReply TakeModelVersionReply(const CDataArray& body, TProperty<CStdStr>& typeName,
                                           TProperty<CStdStr>& firmware, bool learnt, CStdStr& model,
                                           CStdStr& version);
  // A cached description: its text, and the model and software version at its head; the
  // version is taken into firmware. False when the file is empty (description read
  // cleared) or one of the two is there without a value.
  bool TakeCachedDescriptionHead(const CDataArray& description, TProperty<CStdStr>& firmware, CStdStr& text,
                                 CStdStr& model, CStdStr& softwareVersion);
  // A flag of the device's own under the same lock.
  void WriteFlag(bool& flag, bool value);
  bool ReadFlag(const bool& flag);

 private:
  CSimpleLock m_DiscoveryLock{"CGenericDiscoveryState::m_DiscoveryLock"};
  bool m_DescriptionRead = false;
  bool m_BitmapRead = false;
  bool m_ModelConfirmed = false;
  int32_t m_GenericState = 0;
};
