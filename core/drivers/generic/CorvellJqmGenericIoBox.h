#pragma once
// The box of the self-describing cameras (type 60, "Generic Camera IO-Box"): the camera I/O
// box of the multi-codec cameras, with everything that box knows of its model learnt from
// the camera's description text ("/ConfigInfo.txt") or from the ".conf" and ".bmp" cache
// files of its type name: inputs, outputs, the detection kinds (the pin "VMD (Camera)" when
// there is one), the preset positions, the windows and the limits of every setting.
//
// Discovery (started by CDeviceManager::RequestGenericInfo): the cache when both files load
// and are accepted, otherwise the model and version inquiry, then the description and, when
// the description announces one, the appearance picture. HasGenericInfo is true once
// description read, model confirmed and bitmap read are all set; GetGenericState tells what
// the last discovery found: -1 another model than "Type Name", 0 nothing new, 1 a new
// Revision was taken.
//
// Threads: the replies arrive on the box's worker; the cache load and the discovery start
// run on the thread of the manager that asks. The description fields are under the
// device's state lock, the three flags and the generic state under a lock of their own, the
// limits under the pin lock (the box's object-detection record), the presets and position
// records under the object-detection lock. Pins are added and the records rebuilt after the
// state lock is let go: the state lock is never held while the pin or object-detection lock
// is taken, and the flags' lock is a leaf.

#include <cstdint>
#include <vector>

#include "core/drivers/description/GenericDescription.h"
#include "core/drivers/description/GenericDiscovery.h"
#include "core/iobox/CorvellJqmMultiCodecPlatformIoBox.h"

class CCorvellJqmGenericIoBox : public CCorvellJqmMultiCodecPlatformIoBox, public CGenericDiscoveryState {
 public:
  static constexpr int32_t kMaximumPins = 16;
  static constexpr int32_t kMaximumPresets = 64;

  // typeName: the model, or a string-resource id; empty when the manager was asked for its
  // own name of type 60.
  CCorvellJqmGenericIoBox(bool quiet, const char* typeName);
  ~CCorvellJqmGenericIoBox() override;

  bool RequestGenericInfo() override;
  bool HasGenericInfo() override;
  // The description parse; value not 0: an announced picture is asked for.
  void SetGenericParameters(const char* text, int32_t value) override;
  // value not 0 clears bitmap read first.
  bool RequestAppearanceBitmap(int32_t value) override;
  bool ResetGenericState() override;
  int32_t GetGenericState() override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  bool OnChildReceived(CDevice* child, const CCommandBlock& reply, const CCommandBlock& command) override;
  // A record restored from the device configuration brings its preset and window counts,
  // so that the positions stored with it have their records before the camera is asked.
  void SetObjectDetectionRecord(SGenericObjectDetectionLimit record) override;

  virtual bool RequestConfigInfoInquiry();
  virtual bool RequestModelVersionInquiry();
  // The minimum object size range scaled from the camera's base size to 320 pixels wide
  // (truncated): the range's numbers in the order of the text (x minimum, x maximum, y
  // minimum, y maximum). False when one is 0 or less, or the base is narrower than 320.
  virtual bool GetScaledMinObjectSizeRange(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);
  // Applies the cache files of "Type Name"; false, changing nothing, when they are missing,
  // incomplete or invalid.
  virtual bool LoadCachedDescription();
  // DetectionType follows the kinds offered (moving first); the model is confirmed with the
  // generic state 1.
  virtual void ApplyChangedCapabilities();

  // The position records anew for the presets the description gave; start-up from phase 0.
  void RebuildPositionRecords();

 protected:
  int32_t GetDetectionKinds() override;
  int32_t GetWindowCount() override;
  // The unattended detection time (with unattended detection) and the position mode.
  bool ReadReplyPreamble(const CStdStr& body) override;

  // What the parse leaves to be done after the state lock is let go.
  struct SParseResult {
    int32_t Inputs = 0;
    int32_t Outputs = 0;
    bool DetectionPin = false;
    bool AskBitmap = false;
    bool Rebuild = false;
    bool Accepted = false;
    bool ChangedCapabilities = false;
  };
  // Under the state lock: the keys into the fields; once accepted, the device information
  // and the limit record.
  SParseResult ParseDescription(const CStdStr& text, bool mayAskBitmap);
  // The picture of a bitmap reply or ".bmp" file: true when one was taken.
  bool TakeBitmap(const CDataArray& data);

  // The description fields (state lock).
  CStdStr m_Model;
  CStdStr m_GenericCameraVersion;
  int32_t m_Revision = 0;
  bool m_Bitmap = false;
  int32_t m_SensorInNumber = 0;
  std::vector<CStdStr> m_SensorInModeList;
  int32_t m_AlarmOutNumber = 0;
  SGenericRange m_AlarmDurationRange;
  CStdStr m_MovingObjectDetection;
  CStdStr m_UnattendedObjectDetection;
  SGenericRange m_EModStayTimeRange;
  int32_t m_OdPresetNumber = 0;
  int32_t m_OdFrameNumber = 0;
  SGenericAreaRange m_OdWinAreaRange;
  SGenericAreaRange m_OdWinAreaAlignment;
  SGenericRange m_OdThresholdRange;
  SGenericAreaRange m_OdMinObjectSizeRange;
  SGenericAreaRange m_OdMaxObjectSizeRange;
  SGenericRange m_OdCandidateFrameRange;
  SGenericRange m_ReleaseTimeRange;
  SGenericSize m_OdMinDetectionAreaSize;
  SGenericSize m_OdBaseSize;
};
