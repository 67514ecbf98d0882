// The camera family's capability queries, camera facts, presets, shadow tours and storage.

#include <array>

#include "core/api/ObvCoreApiCamera.h"
#include "core/api/ObvCoreApiCameraFrame.h"
#include "core/api/ObvCoreCameraServices.h"
#include "core/api/ObvCoreDescriptionCopy.h"
#include "core/api/ObvCoreDeviceProperties.h"
#include "core/api/ObvCoreDeviceRecords.h"
#include "core/api/ObvCoreLimit.h"
#include "core/api/ObvCoreRecordingItem.h"

namespace {

// A capability query, traced with its text.
int32_t Capability(const SObvCoreExtendedId& id, const char* text, bool (CCamera::*query)()) {
  using namespace obv_camera_frame;
  // Begin is traced before the lookup, while this function writes its End only from inside the
  // body. The text goes in as an argument of "%s" and not as the format itself, so a percent sign
  // in it is never read as a conversion.
  CObvCoreApiTrace::Begin("%s", text);
  return WithCamera(id, ELookup::R, kPlainReports, [&](CCamera& camera) {
    // The member pointer lets one body serve every query that takes no argument and returns bool.
    // The code from YesNo is kept in a variable so that the trace and the caller get the same
    // answer.
    const int32_t answer = YesNo((camera.*query)());
    CObvCoreApiTrace::End(answer, "%s", text);
    return answer;
  });
}

// An untraced call of the standard frame.
template <class TBody>
int32_t Plain(const SObvCoreExtendedId& id, TBody body) {
  using namespace obv_camera_frame;
  // What the body returns becomes the result of the call, so a body can refuse with its own code.
  // Calls that need ELookup::M or kPropertyReports cannot use this helper and go to WithCamera
  // themselves.
  return WithCamera(id, ELookup::R, kPlainReports, body);
}

// A traced call that answers 1 after the camera did its part.
template <class TBody>
int32_t Traced(const SObvCoreExtendedId& id, const char* text, bool withId, TBody body) {
  using namespace obv_camera_frame;
  // The flag changes only the Begin line; the End line is the same in both cases.
  if (withId) {
    CObvCoreApiTrace::BeginWithId(id, "%s", text);
  } else {
    CObvCoreApiTrace::Begin("%s", text);
  }
  return WithCamera(id, ELookup::R, kPlainReports, [&](CCamera& camera) {
    // Whatever the body returns is dropped and the call then answers OBV_OK. A body whose camera
    // method can refuse belongs in Plain instead, where its code reaches the caller.
    body(camera);
    CObvCoreApiTrace::End(OBV_OK, "%s", text);
    // The cast fixes the return type deduced for the lambda to int32_t, whatever type the constant
    // itself has.
    return static_cast<int32_t>(OBV_OK);
  });
}

// Function codes 1 to 18 and the capability bit each tests.
constexpr std::array<uint32_t, 18> kFunctionBits = {
    eCameraCanPanTilt,        eCameraCanZoom,       eCameraCanFocus,     eCameraCanBright,
    eCameraCanPreset,         eCameraCanMetaData,   eCameraCanCameraTour, eCameraCanDynamicMasking,
    eCameraCanDayNight,       eCameraCanEflip,      eCameraCanDrelvan,   eCameraCanClarivex,
    eCameraCanNexor,          eCameraCanShadowTour, eCameraCanRendil,    eCameraCapabilityBit18,
    0x80000,                  eCameraAudioSupport,
};

// The string is returned by value, so a c_str() taken from it lives only to the end of the full
// expression. Callers therefore write IdText(id).c_str() directly in an argument list and must not
// store the pointer.
CStdStr IdText(const SObvCoreExtendedId& id) { return CObvCoreApiTrace::FormatId(id); }

// The presets' guard: a camera without presets is 2001, reported with the call's text.
template <class TBody>
int32_t WithPresets(CCamera& camera, const SObvCoreExtendedId& id, const char* report, TBody body) {
  // The check runs before the body, so every body passed in can rely on a camera that has presets.
  if (!camera.CanPreset()) {
    // The report is a format with one "%s" for the id. A null report keeps the refusal silent, but
    // the code returned is the same.
    if (report != nullptr) CObvCoreApiTrace::ReportError(report, IdText(id).c_str());
    return OBV_ERR_APP_PARAM_ERROR;
  }
  // The body's own code is passed on unchanged, so it can still refuse for reasons such as a bad
  // index.
  return body();
}

// A shadow-tour number the camera knows: 1 to its count.
bool IsShadowTourNumber(CCamera& camera, int32_t number) { return number > 0 && number <= camera.GetShadowTourNum(); }

// The text in "what" opens a bracket that the format closes, as in "Stop shadow tour
// error(internal error. camera id = ...)". A null number means the call has none to show, which is
// the case for the stop calls.
void ReportShadowTour(const char* what, const SObvCoreExtendedId& id, const int32_t* number) {
  if (number != nullptr) {
    CObvCoreApiTrace::ReportError("%scamera id = %s, tour number = %d)", what, IdText(id).c_str(), *number);
  } else {
    CObvCoreApiTrace::ReportError("%scamera id = %s)", what, IdText(id).c_str());
  }
}

// Start and stop of a shadow tour, its recording and its preview.
int32_t StartShadowTourCall(const SObvCoreExtendedId& id, int32_t number, const char* text, const char* invalid,
                            const char* failed, bool (CCamera::*start)(int32_t), bool refuseWhileRecording) {
  // The three start calls differ only in their texts, in the camera method behind the pointer and
  // in the recording check; the order of the steps below holds for all of them.
  CObvCoreApiTrace::Begin("%s", text);
  return Plain(id, [&](CCamera& camera) -> int32_t {
    // The number is tested first, so a bad number gives the parameter error even while a recording
    // runs. With four tours on the camera, 1 to 4 pass, and 0 and 5 are refused. With a count of 0
    // no number passes.
    if (!IsShadowTourNumber(camera, number)) {
      ReportShadowTour(invalid, id, &number);
      return OBV_ERR_APP_PARAM_ERROR;
    }
    // A recording already under way is answered with OBV_FALSE and not with an error code, so a
    // caller can tell "busy" from "refused". With the flag false, the recording state is not asked
    // for here.
    if (refuseWhileRecording && camera.IsShadowTourRecording()) {
      CObvCoreApiTrace::ReportError("Can't start record shadow tour(is now recording)");
      return OBV_FALSE;
    }
    // The camera's own refusal returns the same code as an invalid number; only the reported text
    // tells the two apart.
    if (!(camera.*start)(number)) {
      ReportShadowTour(failed, id, &number);
      return OBV_ERR_APP_PARAM_ERROR;
    }
    // End is written on success alone. The refused paths above leave an error report after the
    // Begin line instead.
    CObvCoreApiTrace::End(OBV_OK, "%s", text);
    return OBV_OK;
  });
}

int32_t StopShadowTourCall(const SObvCoreExtendedId& id, const char* text, const char* failed,
                           bool (CCamera::*stop)()) {
  CObvCoreApiTrace::Begin("%s", text);
  return Plain(id, [&](CCamera& camera) -> int32_t {
    // No state is checked beforehand: the camera decides whether there was something to stop, and
    // its false becomes the error code. There is no tour number to report, hence the null pointer.
    if (!(camera.*stop)()) {
      ReportShadowTour(failed, id, nullptr);
      return OBV_ERR_APP_PARAM_ERROR;
    }
    CObvCoreApiTrace::End(OBV_OK, "%s", text);
    return OBV_OK;
  });
}

}  // namespace

// The one name is used three times: for the entry, for the trace text and for the camera method.
// CanZoom, for example, traces "CObvCoreApiCamera::CanZoom()" and calls CCamera::CanZoom. A new
// line in the list below therefore needs a CCamera method of exactly that name, without parameters
// and returning bool.
#define OBV_CORE_CAPABILITY(name) \
  int32_t CObvCoreApiCamera::name(const SObvCoreExtendedId& id) { \
    return Capability(id, "CObvCoreApiCamera::" #name "()", &CCamera::name); \
  }

OBV_CORE_CAPABILITY(CanPanTilt)
OBV_CORE_CAPABILITY(CanZoom)
OBV_CORE_CAPABILITY(CanFocus)
OBV_CORE_CAPABILITY(CanBright)
OBV_CORE_CAPABILITY(CanDayNight)
OBV_CORE_CAPABILITY(CanDrelvan)
OBV_CORE_CAPABILITY(CanClarivex)
OBV_CORE_CAPABILITY(CanNexor)
OBV_CORE_CAPABILITY(CanRendil)
OBV_CORE_CAPABILITY(CanPreset)
OBV_CORE_CAPABILITY(CanTour)
OBV_CORE_CAPABILITY(CanCameraTour)
OBV_CORE_CAPABILITY(CanEflip)
OBV_CORE_CAPABILITY(CanDynamicMasking)
OBV_CORE_CAPABILITY(CanShadowTour)
OBV_CORE_CAPABILITY(CanMetaData)

#undef OBV_CORE_CAPABILITY

int32_t CObvCoreApiCamera::GetAudioSupport(const SObvCoreExtendedId& id) {
  // The text carries the id, so it is built at run time and the macro above cannot serve. The
  // local string must outlive the call, because Capability uses the pointer for both Begin and
  // End.
  CStdStr text;
  text.Format("CObvCoreApiCamera::GetAudioSupport(%s)", IdText(id).c_str());
  return Capability(id, text.c_str(), &CCamera::GetAudioSupport);
}

int32_t CObvCoreApiCamera::CanFunction(const SObvCoreExtendedId& id, uint32_t function) {
  using namespace obv_camera_frame;
  static constexpr char kText[] = "CObvCoreApiCamera::CanFunction()";
  CObvCoreApiTrace::Begin("%s", kText);
  return Plain(id, [&](CCamera& camera) -> int32_t {
    // The range is tested before the table is read, because operator[] of std::array does no check
    // and function - 1 would wrap around for 0. Code 1 reads index 0, eCameraCanPanTilt, and code
    // 18 reads index 17, eCameraAudioSupport; 0 and 19 are refused. The order of the table is thus
    // part of the interface: moving an entry changes what a code means to callers.
    if (function < 1 || function > kFunctionBits.size()) return OBV_ERR_APP_PARAM_ERROR;
    const int32_t answer = YesNo(camera.CanFunction(kFunctionBits[function - 1]));
    CObvCoreApiTrace::End(answer, "%s", kText);
    return answer;
  });
}

int32_t CObvCoreApiCamera::GetShadowTourNum(const SObvCoreExtendedId& id, int32_t& count) {
  // The count is written only when the body runs, so a failed lookup leaves the caller's variable
  // as it was.
  return Traced(id, "CObvCoreApiCamera::GetShadowTourNum()", false,
                [&](CCamera& camera) { count = camera.GetShadowTourNum(); });
}

int32_t CObvCoreApiCamera::GetPresetNum(const SObvCoreExtendedId& id, int32_t& count) {
  CObvCoreApiTrace::Begin("CObvCoreApiCamera::GetPresetNum()");
  return Plain(id, [&](CCamera& camera) {
    count = camera.GetPresetNum();
    // The End text shows the count just read, which is why this call does not use Traced: that
    // helper repeats one fixed text for Begin and End.
    CObvCoreApiTrace::End(OBV_OK, "CObvCoreApiCamera::GetPresetNum(nPresetNum = %d)", count);
    return static_cast<int32_t>(OBV_OK);
  });
}

int32_t CObvCoreApiCamera::GetFixedPresets(const SObvCoreExtendedId& id, int32_t& count) {
  CObvCoreApiTrace::Begin("CObvCoreApiCamera::GetFixedPresets()");
  return Plain(id, [&](CCamera& camera) {
    count = camera.GetFixedPresets();
    CObvCoreApiTrace::End(OBV_OK, "CObvCoreApiCamera::GetFixedPresets(nFixedPresets = %d)", count);
    return static_cast<int32_t>(OBV_OK);
  });
}

int32_t CObvCoreApiCamera::PollPanTiltViewingAngles(const SObvCoreExtendedId& id, int32_t mode) {
  // Any mode other than 0 counts as true, so 1, 2 and -1 ask for the same. The call hands no
  // angles back; those are read through GetPanTiltViewingAngles.
  return Traced(id, "CObvCoreApiCamera::PollPanTiltViewingAngles()", true,
                [&](CCamera& camera) { camera.PollPanTiltViewingAngles(mode != 0); });
}

int32_t CObvCoreApiCamera::GetPanTiltViewingAngles(const SObvCoreExtendedId& id, int32_t& pan, int32_t& tilt,
                                                   int32_t& view) {
  // Angles a head does not have from its camera (a server that failed to answer) are no answer.
  return Plain(id, [&](CCamera& camera) {
    // A caller has to test for OBV_OK before it uses pan, tilt and view, since nothing here gives
    // them a value of its own when the camera says no.
    return static_cast<int32_t>(camera.GetPanTiltViewingAngles(pan, tilt, view) ? OBV_OK : OBV_FALSE);
  });
}

int32_t CObvCoreApiCamera::GetFlipAngle(const SObvCoreExtendedId& id, int32_t& angle) {
  return Plain(id, [&](CCamera& camera) {
    angle = camera.GetFlipAngle();
    return static_cast<int32_t>(OBV_OK);
  });
}

int32_t CObvCoreApiCamera::GetCurrentTour(const SObvCoreExtendedId& id, int32_t& index) {
  return Plain(id, [&](CCamera& camera) {
    index = camera.GetActiveTour();
    return static_cast<int32_t>(OBV_OK);
  });
}

int32_t CObvCoreApiCamera::ChangeTour(const SObvCoreExtendedId& id, int32_t index) {
  return Plain(id, [&](CCamera& camera) {
    // The index goes to the camera as given. OBV_OK tells that the camera was found and called,
    // not that the tour of that index is now running.
    camera.ChangeTour(index);
    return static_cast<int32_t>(OBV_OK);
  });
}

int32_t CObvCoreApiCamera::SetName(const SObvCoreExtendedId& id, const char* name) {
  return Plain(id, [&](CCamera& camera) {
    // A null name is turned into an empty one, so the camera is never handed a null pointer.
    camera.SetName(name != nullptr ? name : "");
    return static_cast<int32_t>(OBV_OK);
  });
}

int32_t CObvCoreApiCamera::RefreshCameraTour(const SObvCoreExtendedId& id) {
  return Plain(id, [](CCamera& camera) {
    camera.RefreshCameraTour();
    return static_cast<int32_t>(OBV_OK);
  });
}

int32_t CObvCoreApiCamera::WakePanTilt(const SObvCoreExtendedId& id) {
  return Plain(id, [](CCamera& camera) {
    camera.WakePanTilt();
    return static_cast<int32_t>(OBV_OK);
  });
}

int32_t CObvCoreApiCamera::HasMaskList(const SObvCoreExtendedId& id) {
  using namespace obv_camera_frame;
  return Plain(id, [](CCamera& camera) {
    // The list is fetched only to see whether it has entries; the masks themselves are dropped
    // when the body returns.
    std::vector<SPrivacyMask> masks;
    camera.GetMaskList(masks);
    return YesNo(!masks.empty());
  });
}

int32_t CObvCoreApiCamera::GetMaskWithoutPosition(const SObvCoreExtendedId& id) {
  using namespace obv_camera_frame;
  return Plain(id, [](CCamera& camera) { return YesNo(camera.GetMaskWithoutPosition()); });
}

int32_t CObvCoreApiCamera::CheckRetailProcessing(const SObvCoreExtendedId& id) {
  using namespace obv_camera_frame;
  // The answer follows IsRetailIdle: yes stands for an idle camera, not for a busy one.
  return Plain(id, [](CCamera& camera) { return YesNo(camera.IsRetailIdle()); });
}

int32_t CObvCoreApiCamera::IsCamera(const SObvCoreExtendedId& id) {
  // Reaching the body is already the answer, so the camera goes unused. An id that does not lead
  // to a camera gets its code from WithCamera.
  return Plain(id, [](CCamera&) { return static_cast<int32_t>(OBV_OK); });
}

int32_t CObvCoreApiCamera::SetMotionDetectionPreviewMode(const SObvCoreExtendedId& id, int32_t mode) {
  // Only the low byte counts: 257 becomes 1, 256 becomes 0 and -1 becomes 255. The traces show
  // this reduced value, the one the camera gets, and not the caller's number.
  const auto previewMode = static_cast<uint8_t>(mode & 0xFF);
  CObvCoreApiTrace::BeginWithId(id, "CObvCoreApiCamera::SetMotionDetectionPreviewMode(PreviewMode=%d)", previewMode);
  return Plain(id, [&](CCamera& camera) {
    camera.SetMotionDetectionPreviewMode(previewMode);
    CObvCoreApiTrace::End(OBV_OK, "CObvCoreApiCamera::SetMotionDetectionPreviewMode(PreviewMode=%d)", previewMode);
    return static_cast<int32_t>(OBV_OK);
  });
}

int32_t CObvCoreApiCamera::GetMotionDetectionPreviewMode(const SObvCoreExtendedId& id) {
  using namespace obv_camera_frame;
  // The mode is folded into yes or no. After a mode of 2 was set and kept, the answer is yes, and
  // the 2 itself cannot be read back here.
  return Plain(id, [](CCamera& camera) { return YesNo(camera.GetMotionDetectionPreviewMode() != 0); });
}

int32_t CObvCoreApiCamera::CheckMotionDetectionMode(const SObvCoreExtendedId& id) {
  using namespace obv_camera_frame;
  static constexpr char kText[] = "CObvCoreApiCamera::CheckMotionDetectionMode()";
  CObvCoreApiTrace::BeginWithId(id, "%s", kText);
  // This call takes another lookup and another set of reports than Plain does, so it must not be
  // folded into that helper.
  return WithCamera(id, ELookup::M, kPropertyReports, [&](CCamera& camera) {
    const int32_t answer = YesNo(camera.CheckMotionDetectionMode());
    CObvCoreApiTrace::End(answer, "%s", kText);
    return answer;
  });
}

int32_t CObvCoreApiCamera::GetGenericCurrentLimitationId(const SObvCoreExtendedId& id, int32_t category,
                                                         int32_t group, int32_t& limitationId) {
  using namespace obv_camera_frame;
  static constexpr char kText[] = "CObvCoreApiCamera::GetGenericCurrentLimitationId()";
  CObvCoreApiTrace::Begin("%s", kText);
  return WithCamera(id, ELookup::M, kPropertyReports, [&](CCamera& camera) {
    // The id is stored before it is judged, so the caller's variable is overwritten on a "no" as
    // well. An id of 7 answers yes; 0 or a negative value answers no and is still handed out.
    limitationId = camera.GetGenericCurrentLimitationId(category, group);
    const int32_t answer = YesNo(limitationId > 0);
    CObvCoreApiTrace::End(answer, "%s", kText);
    return answer;
  });
}

int32_t CObvCoreApiCamera::SetGenericCurrentLimitationId(const SObvCoreExtendedId& id, int32_t category,
                                                         int32_t group, int32_t limitationId) {
  using namespace obv_camera_frame;
  static constexpr char kText[] = "CObvCoreApiCamera::SetGenericCurrentLimitationId()";
  CObvCoreApiTrace::Begin("%s", kText);
  return WithCamera(id, ELookup::M, kPropertyReports, [&](CCamera& camera) {
    // A camera that refuses the limitation gives a plain "no" and no error report from here, so
    // the caller has to look at the answer to notice it.
    const int32_t answer = YesNo(camera.SetGenericCurrentLimitationId(category, group, limitationId));
    CObvCoreApiTrace::End(answer, "%s", kText);
    return answer;
  });
}

int32_t CObvCoreApiCamera::SetPreset(const SObvCoreExtendedId& id, int32_t index, const char* name) {
  // A null name is replaced before the first trace, because a null pointer for "%s" is undefined.
  // The camera later gets the same text that was traced.
  const char* text = name != nullptr ? name : "";
  CObvCoreApiTrace::Begin("CObvCoreApiCamera::SetPreset(%s, Index=%d, Name=%s)", IdText(id).c_str(), index, text);
  return Plain(id, [&](CCamera& camera) {
    // Presets as such are checked before the index, so a camera without them gets the report about
    // the device and never the one about the parameter.
    return WithPresets(camera, id, "Camera : Set Preset error(cannot preset device. id = %s)", [&]() -> int32_t {
      // A negative index would reach the driver as a preset number.
      if (index < 0 || index > camera.GetPresetNum() - 1) {
        // Valid indexes run from 0 to one below the count: with 64 presets 63 is accepted and 64
        // is refused, and with a count of 0 no index passes. SetPreset is not called after a
        // refusal.
        CObvCoreApiTrace::ReportError("Camera : Set Preset error(invalid parameter. %s, Index = %d)",
                                      IdText(id).c_str(), index);
        return OBV_ERR_APP_PARAM_ERROR;
      }
      camera.SetPreset(index, text);
      CObvCoreApiTrace::End(OBV_OK, "CObvCoreApiCamera::SetPreset()");
      return OBV_OK;
    });
  });
}

int32_t CObvCoreApiCamera::GetPresets(const SObvCoreExtendedId& id, SObvCoreDeviceProperty* presets) {
  static constexpr char kText[] = "CObvCoreApiCamera::GetPresets()";
  CObvCoreApiTrace::Begin("%s", kText);
  return Plain(id, [&](CCamera& camera) {
    return WithPresets(camera, id, "Camera : Get Presets error(cannot preset device. id = %s)", [&]() -> int32_t {
      // A camera that has presets but yields no list is an internal error with its own code, kept
      // apart from the 2001 of a camera without presets.
      IProperty* property = camera.GetPresets();
      if (property == nullptr) {
        CObvCoreApiTrace::ReportError("Camera : Get Presets error(internal error. %s)", IdText(id).c_str());
        return OBV_ERR_DEVICE_MANAGER_FATAL;
      }
      // Only the common part is handed out, so it is filled directly: the head's preset list
      // is no property the device records serve, and building a record of it would fail.
      const int32_t code = FillPropertyRecord(id, false, property, presets);
      // The code from filling the record goes back unchanged; End is traced only if it is OBV_OK.
      if (code == OBV_OK) CObvCoreApiTrace::End(code, "%s", kText);
      return code;
    });
  });
}

int32_t CObvCoreApiCamera::GetPresets(const SObvCoreExtendedId& id, std::vector<std::string>& names) {
  static constexpr char kText[] = "CObvCoreApiCamera::GetPresets()";
  CObvCoreApiTrace::Begin("%s", kText);
  // The record is made as a list kind, since the texts of its items are what is wanted from it.
  SObvCoreDeviceProperty presets(ePropertyKindList);
  // The pointer argument picks the other overload, which does the lookup, the preset check and the
  // reports. It traces a Begin and End of its own, so a successful call shows two nested pairs
  // with the same text.
  const int32_t code = GetPresets(id, &presets);
  // On a failure the caller's names stay as they were, and no second report is made here.
  if (code != OBV_OK) return code;
  // The assignment replaces whatever names held before; nothing is appended.
  names.assign(presets.ItemTexts.begin(), presets.ItemTexts.end());
  CObvCoreApiTrace::End(code, "%s", kText);
  return code;
}

int32_t CObvCoreApiCamera::ArePresetsFetched(const SObvCoreExtendedId& id) {
  using namespace obv_camera_frame;
  return Plain(id, [&](CCamera& camera) {
    // There are two ways of not having presets at hand: "no" means the list is not fetched yet,
    // while 2001 means the camera has no presets at all. A caller that waits for the list should
    // go on waiting only on the first.
    return WithPresets(camera, id, "Camera : ArePresetsFetched error(cannot preset device. id = %s)",
                       [&] { return YesNo(camera.ArePresetsFetched()); });
  });
}

int32_t CObvCoreApiCamera::RefreshPresetList(const SObvCoreExtendedId& id) {
  return Plain(id, [&](CCamera& camera) {
    return WithPresets(camera, id, nullptr, [&] {
      // The list is renewed through ReloadPresetList, whereas the RefreshPresets entry further
      // down calls the camera's RefreshPresets. The two entries reach different camera methods, so
      // neither stands in for the other.
      camera.ReloadPresetList();
      return static_cast<int32_t>(OBV_OK);
    });
  });
}

int32_t CObvCoreApiCamera::ClearPreset(const SObvCoreExtendedId& id, int32_t index) {
  return Plain(id, [&](CCamera& camera) {
    // The null report makes a camera without presets answer 2001 without an error line, as in the
    // two refresh calls.
    return WithPresets(camera, id, nullptr, [&] {
      camera.ClearPreset(index);
      return static_cast<int32_t>(OBV_OK);
    });
  });
}

int32_t CObvCoreApiCamera::RefreshPresets(const SObvCoreExtendedId& id) {
  return Plain(id, [&](CCamera& camera) {
    return WithPresets(camera, id, nullptr, [&] {
      camera.RefreshPresets();
      return static_cast<int32_t>(OBV_OK);
    });
  });
}

int32_t CObvCoreApiCamera::StartShadowTour(const SObvCoreExtendedId& id, int32_t number) {
  // Both error texts end inside an open bracket, which ReportShadowTour completes with the id and
  // the number. The final false lets the start go to the camera without asking whether a recording
  // runs.
  return StartShadowTourCall(id, number, "CObvCoreApiCamera::StartShadowTour()",
                             "Start shadow tour error(invalid parameter. ", "Start shadow tour error(internal error. ",
                             &CCamera::StartShadowTour, false);
}

int32_t CObvCoreApiCamera::StopShadowTour(const SObvCoreExtendedId& id) {
  return StopShadowTourCall(id, "CObvCoreApiCamera::StopShadowTour()", "Stop shadow tour error(internal error. ",
                            &CCamera::StopShadowTour);
}

int32_t CObvCoreApiCamera::StartRecordShadowTour(const SObvCoreExtendedId& id, int32_t number) {
  // The final true makes this the one start that is turned away with OBV_FALSE while a recording
  // is running.
  return StartShadowTourCall(id, number, "CObvCoreApiCamera::StartRecordShadowTour()",
                             "Start shadow tour record error(invalid parameter. ",
                             "Start shadow tour record error(internal error. ", &CCamera::StartRecordShadowTour, true);
}

int32_t CObvCoreApiCamera::StopRecordShadowTour(const SObvCoreExtendedId& id) {
  // The counterpart of StartRecordShadowTour takes no tour number.
  return StopShadowTourCall(id, "CObvCoreApiCamera::StopRecordShadowTour()",
                            "Stop shadow tour record error(internal error. ", &CCamera::StopRecordShadowTour);
}

int32_t CObvCoreApiCamera::StartPreviewShadowTour(const SObvCoreExtendedId& id, int32_t number) {
  return StartShadowTourCall(id, number, "CObvCoreApiCamera::StartPreviewShadowTour()",
                             "Start shadow tour preview error(invalid parameter. ",
                             "Start shadow tour preview error(internal error. ", &CCamera::StartPreviewShadowTour, false);
}

int32_t CObvCoreApiCamera::StopPreviewShadowTour(const SObvCoreExtendedId& id) {
  return StopShadowTourCall(id, "CObvCoreApiCamera::StopPreviewShadowTour()",
                            "Stop shadow tour preview error(internal error. ", &CCamera::StopPreviewShadowTour);
}

int32_t CObvCoreApiCamera::GetStorageLocationListFromDevice(const SObvCoreExtendedId& id,
                                                            std::vector<SObvCoreStorageLocationItem>& items) {
  return ObvCoreGetStorageLocationList("CObvCoreApiCamera", id, items);
}

int32_t CObvCoreApiCamera::AddStorageLocationToDevice(const SObvCoreExtendedId& id, const SObvCoreExtendedId& location,
                                                      int32_t& mediaTypeMask) {
  return ObvCoreAddStorageLocation(id, location, mediaTypeMask);
}

int32_t CObvCoreApiCamera::GetCameraPerformanceCoefficient(const SObvCoreExtendedId& id,
                                                           SObvCorePerformanceCoefficient& performance) {
  using namespace obv_camera_frame;
  static constexpr char kText[] = "CObvCoreApiCamera::GetCameraPerformanceCoefficient()";
  CObvCoreApiTrace::Begin("%s", kText);
  return WithCamera(id, ELookup::M, kPropertyReports, [&](CCamera& camera) {
    const IProperty* model = camera.FindProperty("Model", false, false);
    // A camera without the property gets an empty name and the lookup still runs, so the answer
    // for it is the library's. The text is kept in a local string so that the c_str() below stays
    // valid during the call.
    const CStdStr name = model != nullptr ? model->GetValueText() : CStdStr();
    // The coefficient is looked up by model name and not by id, so cameras with the same model
    // text are looked up alike. The code is traced and returned whether it is a success or not.
    const int32_t answer = CObvCoreApiDevice::GetLibraryDevicePerformance(name.c_str(), performance);
    CObvCoreApiTrace::End(answer, "%s", kText);
    return answer;
  });
}

int32_t CObvCoreApiCamera::GetCameraRecord(const SObvCoreExtendedId& id, SObvCoreCamera& record) {
  return CopyDeviceDescription(id, record);
}

// No id is taken and no camera is touched, so the answer does not depend on any device.
int32_t CObvCoreApiCamera::NoOperation() { return OBV_OK; }
