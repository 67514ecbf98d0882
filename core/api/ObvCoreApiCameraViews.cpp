// The camera family's geometry, connection checks, mask previews, motion detection and
// installation calls.

#include <cstdlib>
#include <memory>

#include "core/api/ObvCoreApiCamera.h"
#include "core/api/ObvCoreApiCameraFrame.h"
#include "core/api/ObvCoreCameraServices.h"
#include "core/api/ObvCoreFrameInfo.h"
#include "core/api/ObvCoreGeometry.h"
#include "core/api/ObvCoreMask.h"
#include "core/api/ObvCoreMotionDetectionInfo.h"
#include "core/camera/CameraGeometry.h"
#include "core/device/ports/Port.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/IoManager.h"
#include "core/managers/RemotePcServices.h"
#include "core/media/MaskPolygon.h"
#include "core/runtime/Property.h"

namespace {

// Most calls here hand a lambda to WithFoundCamera or WithCamera, which take the id's use lock,
// find the camera and return an error code before the lambda can run. The lambda turns interface
// structures into core ones, asks the camera and converts the result back, so output arguments
// stay untouched when the lookup fails. IsLinkedInputActive does its own lookup, and
// CheckMotionDetectionMode2 needs no camera at all. Ids that name only a recording server take
// separate paths for model type, mask preview and motion detection. The installation fetch spans
// two calls: FetchCameraInstallation starts it, AreCameraInstallationFetched is asked until it
// answers OBV_OK and then cleans up.
constexpr int32_t kLocalFileCameraType = 34;
constexpr int32_t kRemoteFileCameraType = 35;
// One of these bits is enough to make IsPortConnected answer no, even while the port itself is
// open.
constexpr uint32_t kConnectionErrors = kErrorStatusCommunication | kErrorStatusRemoteCommunication | kErrorStatusPort;

// File cameras are told apart by type code alone. The connection checks ask this first, because
// they treat such a camera as connected without looking at a port.
bool IsFileCamera(const CCamera& camera) {
  const int32_t type = camera.GetTypeCode();
  return type == kLocalFileCameraType || type == kRemoteFileCameraType;
}

// The null test must stay in front of IsOpen(). A camera without a port counts as not connected,
// and so does one with an open port and a connection error bit set.
bool IsPortConnected(const CCamera& camera) {
  const CPort* port = camera.GetPort();
  return port != nullptr && port->IsOpen() && (camera.GetErrorStatus() & kConnectionErrors) == 0;
}

// Returns the list by value, so a call can build it in its argument list; the temporary lives
// until that call has returned.
std::vector<SPrivacyMask> CoreMasks(const std::vector<SObvCoreMask>& apiMasks) {
  std::vector<SPrivacyMask> masks;
  CObvCoreUtility::ApiToMaskList(apiMasks, masks);
  return masks;
}

// Counterpart of the SMaskPolygon overload in obv_camera_frame; the element type of the argument
// decides which one a call gets. The assign drops the old content and makes one polygon per point
// list, so index i matches on both sides and an empty input gives an empty result.
void ToApiPolygons(const CPolygonList& pointLists, std::vector<SObvCorePolygon>& polygons) {
  polygons.assign(pointLists.size(), SObvCorePolygon());
  for (size_t i = 0; i < pointLists.size(); ++i) CObvCoreUtility::PointListToApiPolygon(pointLists[i], polygons[i]);
}

// The model type a camera of a recording server shows there; the device's own type when the
// server does not describe it.
int32_t ModelType(const SObvCoreExtendedId& id, CCamera& camera) {
  using namespace obv_camera_frame;
  // The server is asked only for an id whose local, movie and audio parts are zero and whose
  // remote part is not. With another id, or without the remote services, the camera's own type
  // code is used.
  if (IsRemoteId(id)) {
    if (IRemotePcServices* remote = GetRemotePcServices()) {
      SDeviceGenericInfo info;
      SObvCoreDeviceId key;
      CObvCoreUtility::ToDeviceId(id, key);
      // A successful inquiry that leaves Type at 0 counts as no description, so the call falls
      // through to the camera's own type code.
      if (remote->GetRemoteGenericInfo(STypedExtendedId(key, kCameraCategory), info) && info.Type != 0) return info.Type;
    }
  }
  return camera.GetTypeCode();
}

// The camera's zoom table: its TV standard, 0 when the driver keeps none.
int32_t ZoomTable(CCamera& camera) {
  // The property's text is read as a number: "1" gives table 1. Text that does not start with a
  // number gives 0, the same as a missing property.
  const IProperty* standard = camera.FindProperty("TV Standard", false, false);
  return standard != nullptr ? std::atoi(standard->GetValueText().c_str()) : 0;
}

// Without the tables the result is OBV_ERR_DEVICE_MANAGER_FATAL and zoom keeps the caller's value,
// so zoom may be read only after OBV_OK.
int32_t ZoomPosition(int32_t viewingAngle, int32_t table, int32_t type, int16_t& zoom) {
  IObvCorePanTiltTables* tables = GetObvCorePanTiltTables();
  if (tables == nullptr) return OBV_ERR_DEVICE_MANAGER_FATAL;
  zoom = tables->ViewAngleToZoomPosition(viewingAngle, table, type);
  return OBV_OK;
}

}  // namespace

int32_t CObvCoreApiCamera::PointToAnglePair(const SObvCoreExtendedId& id, const SObvCorePoint& point,
                                            const SObvCoreSize& size, int32_t angle,
                                            const SObvCoreCameraPosition& position, SObvCoreAnglePair& result) {
  using namespace obv_camera_frame;
  static constexpr char kText[] = "CObvCoreApiCamera::PointToAnglePair()";
  CObvCoreApiTrace::BeginWithId(id, "%s", kText);
  // Both report texts need their %s, since WithFoundCamera passes the formatted id as the argument
  // for it.
  return WithFoundCamera(id, ELookup::M,
                         {"Camera : PointToAnglePair error(cannot access device.%s)",
                          "Camera : PointToAnglePair error(category is not camera.%s)"},
                         [&](CCamera& camera) {
                           SPrivacyMask::SAnglePair pair;
                           // The camera's flip angle is added to the caller's angle before the
                           // conversion: angle 90 with a flip angle of 180 goes in as 270. Callers
                           // therefore pass the angle without the flip.
                           camera.ConvertPointToAnglePair(pair, {point.x, point.y}, PictureSize(size),
                                                          angle + camera.GetFlipAngle(), CorePosition(position));
                           result.Horizontal = pair.Horizontal;
                           result.Vertical = pair.Vertical;
                           CObvCoreApiTrace::End(OBV_OK, "%s", kText);
                           return static_cast<int32_t>(OBV_OK);
                         });
}

int32_t CObvCoreApiCamera::GetZoomPosition1(const SObvCoreExtendedId& id, int32_t viewingAngle, int16_t& zoom) {
  using namespace obv_camera_frame;
  return WithFoundCamera(id, ELookup::M,
                         {"Camera : Get Zoom position1 error(cannot access device.%s)",
                          "Camera : Get Zoom position1 error(Device category is not camera.%s)"},
                         [&](CCamera& camera) {
                           // Table and type both come from the camera found here. GetZoomPosition2
                           // differs in both: the caller names the table, and the type can come
                           // from the recording server.
                           return ZoomPosition(viewingAngle, ZoomTable(camera), camera.GetTypeCode(), zoom);
                         });
}

int32_t CObvCoreApiCamera::GetZoomPosition2(const SObvCoreExtendedId& id, int32_t viewingAngle, int32_t table,
                                            int16_t& zoom) {
  using namespace obv_camera_frame;
  return WithFoundCamera(id, ELookup::M,
                         {"Camera : Get Zoom position2 error(cannot access device.%s)",
                          "Camera : Get Zoom position2 error(Device category is not camera.%s)"},
                         [&](CCamera& camera) -> int32_t {
                           // Only tables 0 and 1 are accepted. The test sits inside the lambda, so
                           // an unknown device is reported before a wrong table, and zoom is not
                           // written in either case.
                           if (table != 0 && table != 1) {
                             CObvCoreApiTrace::ReportError("Camera : Get Zoom position2 error(illegal parameter)");
                             return OBV_ERR_APP_PARAM_ERROR;
                           }
                           return ZoomPosition(viewingAngle, table, ModelType(id, camera), zoom);
                         });
}

int32_t CObvCoreApiCamera::CheckNoConnection(const SObvCoreExtendedId& id) {
  using namespace obv_camera_frame;
  return WithFoundCamera(id, ELookup::R,
                         {"Camera : check no connection error(device doesn't exist. id=%s)",
                          "Camera : check no connection error(invalid device category. id=%s)"},
                         [](CCamera& camera) {
                           // The question is whether the connection is missing, so OBV_FALSE means
                           // that a file camera is never reported as disconnected.
                           if (IsFileCamera(camera)) return static_cast<int32_t>(OBV_FALSE);
                           // The negation makes OBV_OK stand for "no connection": a closed port
                           // gives OBV_OK, an open one without connection errors gives OBV_FALSE.
                           return YesNo(!IsPortConnected(camera));
                         });
}

int32_t CObvCoreApiCamera::CheckConnecting(const SObvCoreExtendedId& id, int32_t frameIndex) {
  using namespace obv_camera_frame;
  return WithFoundCamera(id, ELookup::R,
                         {"Camera : check connecting error(device doesn't exist. id=%s)",
                          "Camera : check connecting error(invalid device category. id=%s)"},
                         [&](CCamera& camera) {
                           const bool fileCamera = IsFileCamera(camera);
                           const bool connected = fileCamera || IsPortConnected(camera);
                           // A file camera has no recorded connect frame here, so -1 takes its
                           // place and only a frameIndex of -1 gets OBV_OK. For other cameras the
                           // port must be connected and the index must match: with 5 recorded, 5
                           // gives OBV_OK and 6 gives OBV_FALSE.
                           const int32_t recorded = fileCamera ? -1 : camera.GetConnectFrameIndex();
                           return YesNo(connected && frameIndex == recorded);
                         });
}

// The camera lookup only validates the id, and a failure returns its code without a trace report.
// The answer itself comes from the I/O manager, which is asked by device id and not through the
// camera.
int32_t CObvCoreApiCamera::IsLinkedInputActive(const SObvCoreExtendedId& id) {
  using namespace obv_camera_frame;
  CDevice* device = Lookup(id, ELookup::R);
  if (device == nullptr) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  if (AsCamera(device) == nullptr) return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  SObvCoreDeviceId key;
  CObvCoreUtility::ToDeviceId(id, key);
  // The cast gives null both when there is no such manager and when it is of another class; either
  // way the answer is OBV_FALSE and not an error.
  auto* ioManager = dynamic_cast<CIoManager*>(GetDeviceManager(10));
  return YesNo(ioManager != nullptr && ioManager->IsCameraAlarmActive(key));
}

int32_t CObvCoreApiCamera::GetPolygonList(const SObvCoreExtendedId& id, std::vector<SObvCorePolygon>& polygons,
                                          const SObvCoreSize& size, int32_t angle,
                                          const SObvCoreCameraPosition& position) {
  using namespace obv_camera_frame;
  static constexpr char kText[] = "CObvCoreApiCamera::GetPolygonList()";
  CObvCoreApiTrace::BeginWithId(id, "%s", kText);
  return WithFoundCamera(id, ELookup::M,
                         {"Camera : GetPolygon List error(cannot access device.%s)",
                          "Camera : GetPolygon List error(category is not camera.%s)"},
                         [&](CCamera& camera) {
                           // Runs only once the camera is found, so after a lookup error the
                           // caller still has its old list.
                           polygons.clear();
                           CPolygonList pointLists;
                           // The angle goes in as the caller gave it. PointToAnglePair adds the
                           // flip angle itself, so the two calls do not take the same sum.
                           camera.GetPolygonList(pointLists, PictureSize(size), angle, CorePosition(position));
                           ToApiPolygons(pointLists, polygons);
                           CObvCoreApiTrace::End(OBV_OK, "%s", kText);
                           return static_cast<int32_t>(OBV_OK);
                         });
}

// Works as GetPolygonList does, except that the caller's masks are converted and handed to the
// camera together with the view.
int32_t CObvCoreApiCamera::GetPolygonListPreview(const SObvCoreExtendedId& id, std::vector<SObvCorePolygon>& polygons,
                                                 const SObvCoreSize& size, int32_t angle,
                                                 const SObvCoreCameraPosition& position,
                                                 const std::vector<SObvCoreMask>& masks) {
  using namespace obv_camera_frame;
  static constexpr char kText[] = "CObvCoreApiCamera::GetPolygonListPreview()";
  CObvCoreApiTrace::BeginWithId(id, "%s", kText);
  return WithFoundCamera(id, ELookup::M,
                         {"Camera : GetPolygon List Preview error(cannot access device.%s)",
                          "Camera : GetPolygon List Preview error(category is not camera.%s)"},
                         [&](CCamera& camera) {
                           polygons.clear();
                           CPolygonList pointLists;
                           camera.GetPolygonListPreview(pointLists, PictureSize(size), angle, CorePosition(position),
                                                        CoreMasks(masks));
                           ToApiPolygons(pointLists, polygons);
                           CObvCoreApiTrace::End(OBV_OK, "%s", kText);
                           return static_cast<int32_t>(OBV_OK);
                         });
}

int32_t CObvCoreApiCamera::GetMaskSnapshotPreview(const SObvCoreExtendedId& id, std::vector<SObvCorePolygon>& polygons,
                                                  const std::vector<SObvCoreMask>& masks, const SObvCoreSize& size,
                                                  const SObvCoreCameraPosition& position) {
  using namespace obv_camera_frame;
  return WithFoundCamera(
      id, ELookup::R,
      {"Camera : get mask snap shot preview error.(Device doesn't exist.%s)",
       "Camera : get mask snap shot preview error.(Device category is not camera.%s)"},
      [&](CCamera& camera) -> int32_t {
        std::vector<SMaskPolygon> drawn;
        // A camera with an id of its own draws the masks itself. Both branches fill drawn with the
        // same arguments and differ only in the camera that does the work.
        if (!IsRemoteId(id)) {
          camera.BuildMaskPolygonsForList(drawn, CoreMasks(masks), PictureSize(size), CorePosition(position),
                                          camera.GetFlipAngle());
        } else {
          // The camera of a server holds no geometry of its own: a camera of its model does.
          CDeviceManager* cameras = GetDeviceManager(kCameraCategory);
          // The unique_ptr owns the temporary camera and deletes it when the lambda returns, so
          // nothing may keep a pointer to it. ModelType picks the type the server describes, and
          // falls back to the found camera's own type.
          std::unique_ptr<CDevice> temporary(
              cameras != nullptr ? cameras->CreateNew(ModelType(id, camera), "", true, "Temporary Camera", 0)
                                 : nullptr);
          // A missing manager, a failed creation and a device that is no camera all end as null
          // here and share one report. The early return leaves polygons unchanged.
          auto* stand_in = dynamic_cast<CCamera*>(temporary.get());
          if (stand_in == nullptr) {
            CObvCoreApiTrace::ReportError(
                "Camera : get mask snap shot preview error.(Internal error. Device cannot create)");
            return OBV_ERR_DEVICE_MANAGER_FATAL;
          }
          // The flip angle is read from the camera that was asked for, not from the temporary one,
          // which stands in only for the model.
          stand_in->BuildMaskPolygonsForList(drawn, CoreMasks(masks), PictureSize(size), CorePosition(position),
                                             camera.GetFlipAngle());
        }
        // Reached only with the masks drawn, and replaces the caller's whole list. The
        // SMaskPolygon overload from the frame header is the one used.
        ToApiPolygons(drawn, polygons);
        return OBV_OK;
      });
}

int32_t CObvCoreApiCamera::StartMotionDetectionProcessor(const SObvCoreExtendedId& id,
                                                         const SObvCoreMotionDetectionInfo& info) {
  using namespace obv_camera_frame;
  static constexpr char kText[] = "CObvCoreApiCamera::StartMotionDetectionProcessor()";
  CObvCoreApiTrace::BeginWithId(id, "%s", kText);
  // WithCamera also rejects an empty id with OBV_ERR_APP_PARAM_ERROR, which the geometry calls
  // above do not test.
  return WithCamera(id, ELookup::R, kPlainReports, [&](CCamera& camera) {
    const SMotionDetectionInfo coreInfo = CObvCoreUtility::ApiToMotionDetectionInfo(info);
    // For a camera addressed through its server the setting is applied first, as a list of one
    // entry, and the processor is started after it.
    if (IsRemoteId(id)) camera.ApplyMotionDetectionInfo({coreInfo});
    camera.StartMotionDetectionProcessor(coreInfo);
    CObvCoreApiTrace::End(OBV_OK, "%s", kText);
    return static_cast<int32_t>(OBV_OK);
  });
}

int32_t CObvCoreApiCamera::StopMotionDetectionProcessor(const SObvCoreExtendedId& id) {
  using namespace obv_camera_frame;
  static constexpr char kText[] = "CObvCoreApiCamera::StopMotionDetectionProcessor()";
  CObvCoreApiTrace::BeginWithId(id, "%s", kText);
  return WithCamera(id, ELookup::R, kPlainReports, [&](CCamera& camera) {
    // Mirrors the start: for a server-addressed camera an empty list replaces the one entry before
    // the processor is stopped.
    if (IsRemoteId(id)) camera.ApplyMotionDetectionInfo({});
    camera.StopMotionDetectionProcessor();
    CObvCoreApiTrace::End(OBV_OK, "%s", kText);
    return static_cast<int32_t>(OBV_OK);
  });
}

// The list is both input and output. It is converted, normalized for the codec and written back
// whatever the answer is, so a caller that gets OBV_FALSE also finds its list rewritten.
int32_t CObvCoreApiCamera::CheckMotionDetectionMode2(int32_t videoCodec,
                                                     std::vector<SObvCoreMotionDetectionInfo>& list) {
  using namespace obv_camera_frame;
  static constexpr char kText[] = "CObvCoreApiCamera::CheckMotionDetectionMode2()";
  CObvCoreApiTrace::Begin("%s", kText);
  std::vector<SMotionDetectionInfo> coreList = CObvCoreUtility::ApiToMotionDetectionInfoList(list);
  const int32_t answer = YesNo(NormalizeMotionDetectionInfoList(videoCodec, coreList));
  list = CObvCoreUtility::MotionDetectionInfoListToApi(coreList);
  CObvCoreApiTrace::End(answer, "%s", kText);
  return answer;
}

int32_t CObvCoreApiCamera::FetchCameraInstallation(const SObvCoreExtendedId& id) {
  using namespace obv_camera_frame;
  static constexpr char kText[] = "CObvCoreApiCamera::FetchCameraInstallation()";
  CObvCoreApiTrace::BeginWithId(id, "%s", kText);
  return WithCamera(id, ELookup::R, kPlainReports, [&](CCamera& camera) -> int32_t {
    // Without the server's client no inquiry can go out: the camera is not opened for it.
    IObvCoreRemoteCameras* remote = GetObvCoreRemoteCameras();
    if (remote == nullptr) return OBV_FALSE;
    // A camera that already runs is used as it is and does not get the fetching flag, so
    // AreCameraInstallationFetched will not close it afterwards.
    if (!camera.IsRunning()) {
      // The flag marks the camera as opened for this fetch; AreCameraInstallationFetched relies on
      // it to decide whether to close the camera.
      camera.SetFetchingInstallation(true);
      camera.Open();
      camera.UpdateUsage(false);
      if (!camera.IsRunning()) return OBV_FALSE;
    }
    // The inquiry goes out only with the camera running. OBV_OK means that it was accepted, not
    // that the installation has arrived.
    if (!remote->FetchCameraInstallation(camera)) return OBV_FALSE;
    CObvCoreApiTrace::End(OBV_OK, "%s", kText);
    return OBV_OK;
  });
}

// Meant to be asked repeatedly: it answers OBV_FALSE while the data is pending or there is no
// remote client, and the cleanup runs only with the positive answer.
int32_t CObvCoreApiCamera::AreCameraInstallationFetched(const SObvCoreExtendedId& id) {
  using namespace obv_camera_frame;
  static constexpr char kText[] = "CObvCoreApiCamera::AreCameraInstallationFetched()";
  CObvCoreApiTrace::BeginWithId(id, "%s", kText);
  return WithCamera(id, ELookup::R, kPlainReports, [&](CCamera& camera) {
    IObvCoreRemoteCameras* remote = GetObvCoreRemoteCameras();
    int32_t answer = OBV_FALSE;
    if (remote != nullptr && remote->IsCameraInstallationFetched(camera)) {
      // Only a camera opened by FetchCameraInstallation is closed here; one that was running
      // before stays open.
      if (camera.IsFetchingInstallation()) {
        if (camera.IsRunning()) camera.Close(true, false);
        camera.SetFetchingInstallation(false);
      }
      // Runs with each positive answer, after the camera has been closed and its flag cleared. The
      // lines below no longer touch camera.
      DeleteDevicesOfAllManagers();
      answer = OBV_OK;
    }
    CObvCoreApiTrace::End(answer, "%s", kText);
    return answer;
  });
}
