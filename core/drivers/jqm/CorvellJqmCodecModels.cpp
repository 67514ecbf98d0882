/*
 * Turns the shared JQM camera classes into concrete models, each described by its constructor
 * through a type code, a name, capability flags and head values. The models split into two
 * families by base class, one for the multi-codec platform and one for JPEG and MPEG-4. Models
 * that move pass their geometry to SetUpPanTiltModel, while the fixed ones set a few parameters on
 * the head directly. After construction the common driver uses these flags and the head to decide
 * which operations go through.
 */
#include "core/drivers/jqm/CorvellJqmCodecModels.h"

#include <vector>

#include "core/camera/CorvellPanTiltHead.h"

namespace {

// Bit 25 of the capability mask, 0x02000000, combined with the eCameraCan values. Of the models
// below, JQM-Q02 alone leaves it out.
constexpr uint32_t kAudio = uint32_t{1} << 25;

// The head limits the JQM-Q14, Q12 and Q13 domes share.
const std::vector<int32_t> kHighDomeLimits = {16320, 0, 3600, 4080, 0, 2040, 900, 16384, 24, 8, 24, 8, 49152};

}  // namespace

// CCamera and CCorvellJqmCamera are virtual bases, so the most derived class has to build them.
// The arguments that the platform class passes to them are ignored when a model is created, so
// quiet and the head kind must be given here too.
CCorvellJqmQ14Camera::CCorvellJqmQ14Camera(bool quiet)
    : CCamera(quiet),
      CCorvellJqmCamera(quiet, eCorvellPanTiltAscii),
      CCorvellJqmMultiCodecPlatformCamera(quiet, eCorvellPanTiltAscii) {
  // No two models here share a type code, so a constructor copied for a new model needs its own
  // number.
  m_Type.InitValue(59);
  SetName("JQM-Q14 Camera");
  AddCapabilities(eCameraCanPanTilt | eCameraCanZoom | eCameraCanFocus | eCameraCanBright | eCameraCanPreset |
                  eCameraCanMetaData | eCameraCanTour | eCameraCanCameraTour | eCameraCanDynamicMasking |
                  eCameraCanDayNight | eCameraCapabilityBit18 | kAudio);
  // The values go by position. The Q14, Q12 and Q13 calls differ in the second and third alone:
  // 5780 and 4335 here, 4800 and 3600 for Q12, 5420 and 4200 for Q13.
  SetUpPanTiltModel({16, 5780, 4335, kHighDomeLimits, 1, 21, 17, 1, true, 24});
}

CCorvellJqmQ14Camera::~CCorvellJqmQ14Camera() = default;

CCorvellJqmQ12Camera::CCorvellJqmQ12Camera(bool quiet)
    : CCamera(quiet),
      CCorvellJqmCamera(quiet, eCorvellPanTiltAscii),
      CCorvellJqmMultiCodecPlatformCamera(quiet, eCorvellPanTiltAscii) {
  m_Type.InitValue(58);
  SetName("JQM-Q12 Camera");
  // The same flags as Q14 and Q13; keep the three in step when a feature belongs to all these
  // domes.
  AddCapabilities(eCameraCanPanTilt | eCameraCanZoom | eCameraCanFocus | eCameraCanBright | eCameraCanPreset |
                  eCameraCanMetaData | eCameraCanTour | eCameraCanCameraTour | eCameraCanDynamicMasking |
                  eCameraCanDayNight | eCameraCapabilityBit18 | kAudio);
  SetUpPanTiltModel({16, 4800, 3600, kHighDomeLimits, 1, 21, 17, 1, true, 24});
}

CCorvellJqmQ12Camera::~CCorvellJqmQ12Camera() = default;

CCorvellJqmQ09Camera::CCorvellJqmQ09Camera(bool quiet)
    : CCamera(quiet),
      CCorvellJqmCamera(quiet, eCorvellPanTiltAscii),
      CCorvellJqmMultiCodecPlatformCamera(quiet, eCorvellPanTiltAscii) {
  m_Type.InitValue(63);
  SetName("JQM-Q09 Camera");
  // There is no pan/tilt, zoom or focus flag, but the brightness flag still needs a head, because
  // ContinuousBright works through it.
  AddCapabilities(eCameraCanBright | eCameraCanMetaData | eCameraCanDynamicMasking | eCameraCanDayNight |
                  eCameraCapabilityBit18 | kAudio);
  // The head is tested first, as the common driver also allows a camera without one.
  if (GetHead() != nullptr) GetHead()->SetModelParameters(9, 7, 0);
  OfferAutoAndShutterExposure();
}

CCorvellJqmQ09Camera::~CCorvellJqmQ09Camera() = default;

CCorvellJqmQ08Camera::CCorvellJqmQ08Camera(bool quiet)
    : CCamera(quiet),
      CCorvellJqmCamera(quiet, eCorvellPanTiltAscii),
      CCorvellJqmMultiCodecPlatformCamera(quiet, eCorvellPanTiltAscii) {
  m_Type.InitValue(54);
  SetName("JQM-Q08 Camera");
  // Flags and head parameters equal those of Q09; just the type code and the name differ.
  AddCapabilities(eCameraCanBright | eCameraCanMetaData | eCameraCanDynamicMasking | eCameraCanDayNight |
                  eCameraCapabilityBit18 | kAudio);
  if (GetHead() != nullptr) GetHead()->SetModelParameters(9, 7, 0);
  OfferAutoAndShutterExposure();
}

CCorvellJqmQ08Camera::~CCorvellJqmQ08Camera() = default;

CCorvellJqmQ06Camera::CCorvellJqmQ06Camera(bool quiet)
    : CCamera(quiet),
      CCorvellJqmCamera(quiet, eCorvellPanTiltAscii),
      CCorvellJqmMultiCodecPlatformCamera(quiet, eCorvellPanTiltAscii) {
  m_Type.InitValue(53);
  SetName("JQM-Q06 Camera");
  // Day/night and bit 18 are both absent here, unlike in the other fixed models of this family.
  AddCapabilities(eCameraCanBright | eCameraCanMetaData | eCameraCanDynamicMasking | kAudio);
  if (GetHead() != nullptr) GetHead()->SetModelParameters(8, 7, 0);
  OfferAutoAndShutterExposure();
}

CCorvellJqmQ06Camera::~CCorvellJqmQ06Camera() = default;

CCorvellJqmQ04Camera::CCorvellJqmQ04Camera(bool quiet)
    : CCamera(quiet),
      CCorvellJqmCamera(quiet, eCorvellPanTiltAscii),
      CCorvellJqmMultiCodecPlatformCamera(quiet, eCorvellPanTiltAscii) {
  m_Type.InitValue(52);
  SetName("JQM-Q04 Camera");
  AddCapabilities(eCameraCanBright | eCameraCanMetaData | eCameraCanDynamicMasking | eCameraCanDayNight |
                  eCameraCapabilityBit18 | kAudio);
  // The first parameter is what separates the fixed models of this family: 6 here, 8 for Q06, 9
  // for Q08 and Q09. The other two stay 7 and 0.
  if (GetHead() != nullptr) GetHead()->SetModelParameters(6, 7, 0);
  OfferAutoAndShutterExposure();
}

CCorvellJqmQ04Camera::~CCorvellJqmQ04Camera() = default;

CCorvellJqmQ17Camera::CCorvellJqmQ17Camera(bool quiet)
    : CCamera(quiet),
      CCorvellJqmCamera(quiet, eCorvellPanTiltAscii),
      CCorvellJqmMultiCodecPlatformCamera(quiet, eCorvellPanTiltAscii) {
  m_Type.InitValue(51);
  SetName("JQM-Q17 Camera");
  // The one model on the multi-codec platform with the Eflip flag.
  AddCapabilities(eCameraCanPanTilt | eCameraCanZoom | eCameraCanFocus | eCameraCanBright | eCameraCanPreset |
                  eCameraCanMetaData | eCameraCanTour | eCameraCanCameraTour | eCameraCanDynamicMasking |
                  eCameraCanDayNight | eCameraCanEflip | eCameraCapabilityBit18 | kAudio);
  // The limits are written out because they differ from kHighDomeLimits in five of thirteen
  // places: the first, third, fourth, sixth and seventh. The order must stay the same, since the
  // list carries no names.
  SetUpPanTiltModel(
      {16, 4200, 3210, {4896, 0, 3400, 1656, 0, 468, 1150, 16384, 24, 8, 24, 8, 49152}, 1, 21, 17, 1, true, 24});
}

CCorvellJqmQ17Camera::~CCorvellJqmQ17Camera() = default;

CCorvellJqmQ13Camera::CCorvellJqmQ13Camera(bool quiet)
    : CCamera(quiet),
      CCorvellJqmCamera(quiet, eCorvellPanTiltAscii),
      CCorvellJqmMultiCodecPlatformCamera(quiet, eCorvellPanTiltAscii) {
  m_Type.InitValue(50);
  SetName("JQM-Q13 Camera");
  AddCapabilities(eCameraCanPanTilt | eCameraCanZoom | eCameraCanFocus | eCameraCanBright | eCameraCanPreset |
                  eCameraCanMetaData | eCameraCanTour | eCameraCanCameraTour | eCameraCanDynamicMasking |
                  eCameraCanDayNight | eCameraCapabilityBit18 | kAudio);
  SetUpPanTiltModel({16, 5420, 4200, kHighDomeLimits, 1, 21, 17, 1, true, 24});
}

CCorvellJqmQ13Camera::~CCorvellJqmQ13Camera() = default;

CCorvellJqmQ03Camera::CCorvellJqmQ03Camera(bool quiet)
    : CCamera(quiet),
      CCorvellJqmCamera(quiet, eCorvellPanTiltAscii),
      CCorvellJqmJpgAndMpeg4Camera(quiet, eCorvellPanTiltAscii) {
  m_Type.InitValue(56);
  SetName("JQM-Q03 Camera");
  // From here on the models use the JPEG and MPEG-4 base, and none of them has the metadata flag
  // that all the multi-codec models carry.
  AddCapabilities(eCameraCanBright | eCameraCanDynamicMasking | eCameraCanEflip | eCameraCapabilityBit18 | kAudio);
  if (GetHead() != nullptr) GetHead()->SetModelParameters(7, 13, 0);
  OfferAutoAndShutterExposure();
}

CCorvellJqmQ03Camera::~CCorvellJqmQ03Camera() = default;

CCorvellJqmQ02Camera::CCorvellJqmQ02Camera(bool quiet)
    : CCamera(quiet),
      CCorvellJqmCamera(quiet, eCorvellPanTiltAscii),
      CCorvellJqmJpgAndMpeg4Camera(quiet, eCorvellPanTiltAscii) {
  m_Type.InitValue(55);
  SetName("JQM-Q02 Camera");
  // The Q03 set without kAudio; the head parameters are the same.
  AddCapabilities(eCameraCanBright | eCameraCanDynamicMasking | eCameraCanEflip | eCameraCapabilityBit18);
  if (GetHead() != nullptr) GetHead()->SetModelParameters(7, 13, 0);
  OfferAutoAndShutterExposure();
}

CCorvellJqmQ02Camera::~CCorvellJqmQ02Camera() = default;

CCorvellJqmQ11Camera::CCorvellJqmQ11Camera(bool quiet)
    : CCamera(quiet),
      CCorvellJqmCamera(quiet, eCorvellPanTiltAscii),
      CCorvellJqmJpgAndMpeg4Camera(quiet, eCorvellPanTiltAscii) {
  m_Type.InitValue(49);
  SetName("JQM-Q11 Camera");
  // This model moves and zooms but has no focus flag, so ContinuousFocus returns before it reaches
  // the head. The tour flags are absent as well.
  AddCapabilities(eCameraCanPanTilt | eCameraCanZoom | eCameraCanBright | eCameraCanPreset | eCameraCanDynamicMasking |
                  eCameraCapabilityBit18 | kAudio);
  // TriggerAlarm uses this key for its second pair of bits: 0x08 then sends "ImAlmSensor1=on". Q15
  // sets the same key, and the other models here keep the one from their base.
  m_AlarmSwitchKey2 = "ImAlmSensor1";
  SetUpPanTiltModel({8, 5580, 4330, {1124, 0, 1200, 562, 56, 262, 750, 1031, 15, 7, 7, 0, 0}, 1, 13, 14, 0, false, 7});
  // The one model here that both sets up pan/tilt and offers these exposure modes; the other
  // moving models skip this call.
  OfferAutoAndShutterExposure();
}

CCorvellJqmQ11Camera::~CCorvellJqmQ11Camera() = default;

CCorvellJqmQ15Camera::CCorvellJqmQ15Camera(bool quiet)
    : CCamera(quiet),
      CCorvellJqmCamera(quiet, eCorvellPanTiltAscii),
      CCorvellJqmJpgAndMpeg4Camera(quiet, eCorvellPanTiltAscii) {
  m_Type.InitValue(47);
  SetName("JQM-Q15 Camera");
  AddCapabilities(eCameraCanPanTilt | eCameraCanZoom | eCameraCanFocus | eCameraCanBright | eCameraCanPreset |
                  eCameraCanTour | eCameraCanCameraTour | eCameraCanDynamicMasking | eCameraCanDayNight |
                  eCameraCanEflip | eCameraCapabilityBit18 | kAudio);
  m_AlarmSwitchKey2 = "ImAlmSensor1";
  // The fifth limit is negative, -400, where the shared dome limits have 0, so the list has to
  // stay signed.
  SetUpPanTiltModel(
      {16, 4800, 3600, {4534, 0, 3400, 1600, -400, 0, 1200, 16384, 24, 8, 24, 8, 49152}, 1, 21, 17, 3, false, 24});
}

CCorvellJqmQ15Camera::~CCorvellJqmQ15Camera() = default;

CCorvellJqmQ07Camera::CCorvellJqmQ07Camera(bool quiet)
    : CCamera(quiet),
      CCorvellJqmCamera(quiet, eCorvellPanTiltAscii),
      CCorvellJqmJpgAndMpeg4Camera(quiet, eCorvellPanTiltAscii) {
  m_Type.InitValue(45);
  SetName("JQM-Q07 Camera");
  // The Q05 flags plus day/night, with the same head parameters of 4, 7 and 0.
  AddCapabilities(eCameraCanBright | eCameraCanDynamicMasking | eCameraCanDayNight | eCameraCapabilityBit18 | kAudio);
  if (GetHead() != nullptr) GetHead()->SetModelParameters(4, 7, 0);
  OfferAutoAndShutterExposure();
}

CCorvellJqmQ07Camera::~CCorvellJqmQ07Camera() = default;

CCorvellJqmQ05Camera::CCorvellJqmQ05Camera(bool quiet)
    : CCamera(quiet),
      CCorvellJqmCamera(quiet, eCorvellPanTiltAscii),
      CCorvellJqmJpgAndMpeg4Camera(quiet, eCorvellPanTiltAscii) {
  m_Type.InitValue(42);
  SetName("JQM-Q05 Camera");
  AddCapabilities(eCameraCanBright | eCameraCanDynamicMasking | eCameraCapabilityBit18 | kAudio);
  if (GetHead() != nullptr) GetHead()->SetModelParameters(4, 7, 0);
  OfferAutoAndShutterExposure();
}

CCorvellJqmQ05Camera::~CCorvellJqmQ05Camera() = default;

CCorvellJqmQ10Camera::CCorvellJqmQ10Camera(bool quiet)
    : CCamera(quiet),
      CCorvellJqmCamera(quiet, eCorvellPanTiltAscii),
      CCorvellJqmJpgAndMpeg4Camera(quiet, eCorvellPanTiltAscii) {
  m_Type.InitValue(40);
  SetName("JQM-Q10 Camera");
  // The same flags as Q03. The head tells the two apart by its first parameter, 5 here and 7
  // there.
  AddCapabilities(eCameraCanBright | eCameraCanDynamicMasking | eCameraCanEflip | eCameraCapabilityBit18 | kAudio);
  if (GetHead() != nullptr) GetHead()->SetModelParameters(5, 13, 0);
  OfferAutoAndShutterExposure();
}

CCorvellJqmQ10Camera::~CCorvellJqmQ10Camera() = default;
