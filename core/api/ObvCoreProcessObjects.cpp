#include "core/api/ObvCoreProcessObjects.h"

#include <vector>

#include "core/api/ObvCoreAudioFile.h"
#include "core/api/ObvCoreCameraServices.h"
#include "core/api/ObvCoreDecoderMovie.h"
#include "core/api/ObvCoreDeviceManagers.h"
#include "core/api/ObvCoreManagerAdapter.h"
#include "core/api/ObvCoreMovieFile.h"
#include "core/api/ObvCoreNotifyHandler.h"
#include "core/api/ObvCoreProcessObjectsPresent.h"
#include "core/api/ObvCoreProcessing.h"
#include "core/api/ObvCoreRecording.h"
#include "core/api/ObvCoreRemotePcAdapter.h"
#include "core/api/ObvCoreUtility.h"
#include "core/camera/CameraMicrophoneDefaults.h"
#include "core/device/Device.h"
#include "core/device/DeviceSharingDefaults.h"
#include "core/device/ports/SystemAlert.h"
#include "core/drivers/encoder/EncoderClasses.h"
#include "core/drivers/generic/CorvellJqmGenericCamera.h"
#include "core/drivers/generic/CorvellJqmGenericMicrophone.h"
#include "core/drivers/jqm/JqmCameraClasses.h"
#include "core/drivers/standalone/StandaloneDeviceClasses.h"
#include "core/managers/AlarmDispatcher.h"
#include "core/device/DeviceCategory.h"
#include "core/iobox/BarioNetIoBox.h"
#include "core/drivers/generic/CorvellJqmGenericIoBox.h"
#include "core/iobox/CorvellJqmIoBox.h"
#include "core/iobox/CorvellJqmMpeg4IoBox.h"
#include "core/iobox/CorvellJqmMultiCodecPlatformIoBox.h"
#include "core/iobox/CorvellJqmQ18IoBox.h"
#include "core/iobox/CorvellVtzMpeg4IoBox.h"
#include "core/iobox/CorvellVtzQ30IoBox.h"
#include "core/iobox/ExternalControlDevice.h"
#include "core/library/LibraryBinding.h"
#include "core/managers/AudioManager.h"
#include "core/managers/CameraDetailsXml.h"
#include "core/managers/CameraManager.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/EncoderManager.h"
#include "core/managers/ExternalControlManager.h"
#include "core/managers/IoManager.h"
#include "core/managers/PrivilegeManager.h"
#include "core/remote/RemoteMetaDataCamera.h"
#include "core/api/PanTiltServices.h"
#include "core/recordings/ArchiveProcessor.h"
#include "core/remote/RemoteCamera.h"
#include "core/remote/RemoteMicrophone.h"
#include "core/remote/RemotePcInterrogator.h"
#include "core/remote/RemotePcManager.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/NamedFolders.h"
#include "core/runtime/ProcessObjects.h"
#include "core/runtime/UseLock.h"
#include "core/camera/CameraMemoryDownloader.h"
#include "core/camera/MotionDetectionEngine.h"
#include "core/metadata/MotionDetectionProcessor.h"
#include "core/storage/ArchiveJobs.h"
#include "core/storage/FtpJqmDownloader.h"
#include "core/storage/StorageLocationManager.h"

namespace {

constexpr int32_t kFileSlotCount = 256;

// One MPEG-4 camera model's box.
template <int32_t TType>
CDevice* NewMpeg4ModelIoBox(bool quiet, const char*) {
  return new CCorvellJqmMpeg4ModelIoBox(quiet, *CCorvellJqmMpeg4ModelIoBox::FindModel(TType));
}

template <int32_t TType>
CDevice* NewJqmModelIoBox(bool quiet, const char*) {
  return new CCorvellJqmModelIoBox(quiet, *CCorvellJqmModelIoBox::FindModel(TType));
}

template <int32_t TType>
CDevice* NewMultiCodecModelIoBox(bool quiet, const char*) {
  return new CCorvellJqmMultiCodecModelIoBox(quiet, *CCorvellJqmMultiCodecModelIoBox::FindModel(TType));
}

// The devices of the managers and of the tables of open files that are still there.
std::vector<CDevice*> RemainingDevices() {
  std::vector<CDevice*> devices;
  for (CDeviceManager* manager : GetDeviceManagers()) {
    for (int32_t i = 0; CDevice* device = manager->GetDeviceAt(i); ++i) devices.push_back(device);
  }
  for (int32_t fileId = 1; fileId <= kFileSlotCount; ++fileId) {
    SObvCoreExtendedId movie;
    movie.MovieFileId = fileId;
    if (CDevice* device = CObvCoreUtility::GetDevice(movie, true, false, false)) devices.push_back(device);
    SObvCoreExtendedId audio;
    audio.AudioFileId = fileId;
    if (CDevice* device = CObvCoreUtility::GetDevice(audio, true, false, false)) devices.push_back(device);
  }
  return devices;
}

// The installation inquiry of the cameras of recording servers.
class CRemoteCameraInstallation : public IObvCoreRemoteCameras {
 public:
  bool FetchCameraInstallation(CDevice& camera) override {
    auto* remote = dynamic_cast<CRemoteCamera*>(&camera);
    if (remote == nullptr) return false;
    remote->FetchCameraInstallation();
    return true;
  }
  bool IsCameraInstallationFetched(CDevice& camera) override {
    auto* remote = dynamic_cast<CRemoteCamera*>(&camera);
    return remote != nullptr && remote->IsCameraInstallationFetched();
  }
};

// The first of the core's exit actions. The periodic processing and every device thread may use any of the managers, the
// routers, the seams and the defaults of the core: it must have ended before the first of
// them goes, not only when its own owner deletes it.
struct SRunningDeviceStop {
  SRunningDeviceStop() = default;
  SRunningDeviceStop(const SRunningDeviceStop&) = delete;
  SRunningDeviceStop& operator=(const SRunningDeviceStop&) = delete;
  ~SRunningDeviceStop() {
    // The periodic processing first: its passes start recorders and open devices.
    StopObvCoreProcessing();
    const std::vector<CDevice*> devices = RemainingDevices();
    for (CDevice* device : devices) device->SignalStop(false);
    for (CDevice* device : devices) device->Close(true, false);
  }
};

void BuildObvCoreProcessObjects() {
  // The device classes of the I/O boxes and external control devices.
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeBarioNet,
                      [](bool quiet, const char*) -> CDevice* { return new CBarioNetIoBox(quiet); });
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeJqmQ18,
                      [](bool quiet, const char*) -> CDevice* { return new CCorvellJqmQ18IoBox(quiet); });
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeVtzQ30,
                      [](bool quiet, const char*) -> CDevice* { return new CCorvellVtzQ30IoBox(quiet); });
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeVtzQ32,
                      [](bool quiet, const char*) -> CDevice* { return new CCorvellVtzQ32IoBox(quiet); });
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeJqmQ10, NewMpeg4ModelIoBox<eDeviceTypeJqmQ10>);
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeJqmQ05, NewMpeg4ModelIoBox<eDeviceTypeJqmQ05>);
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeJqmQ07, NewMpeg4ModelIoBox<eDeviceTypeJqmQ07>);
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeJqmQ15, NewMpeg4ModelIoBox<eDeviceTypeJqmQ15>);
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeJqmQ11, NewMpeg4ModelIoBox<eDeviceTypeJqmQ11>);
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeJqmQ02, NewMpeg4ModelIoBox<eDeviceTypeJqmQ02>);
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeJqmQ03, NewMpeg4ModelIoBox<eDeviceTypeJqmQ03>);
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeJqmQ16, NewJqmModelIoBox<eDeviceTypeJqmQ16>);
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeJqmQ01, NewJqmModelIoBox<eDeviceTypeJqmQ01>);
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeJqmQ19, NewJqmModelIoBox<eDeviceTypeJqmQ19>);
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeVtzQ69, NewJqmModelIoBox<eDeviceTypeVtzQ69>);
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeVtzQ70, NewJqmModelIoBox<eDeviceTypeVtzQ70>);
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeJqmQ13, NewMultiCodecModelIoBox<eDeviceTypeJqmQ13>);
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeJqmQ17, NewMultiCodecModelIoBox<eDeviceTypeJqmQ17>);
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeJqmQ04, NewMultiCodecModelIoBox<eDeviceTypeJqmQ04>);
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeJqmQ06, NewMultiCodecModelIoBox<eDeviceTypeJqmQ06>);
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeJqmQ08, NewMultiCodecModelIoBox<eDeviceTypeJqmQ08>);
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeJqmQ12, NewMultiCodecModelIoBox<eDeviceTypeJqmQ12>);
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeJqmQ14, NewMultiCodecModelIoBox<eDeviceTypeJqmQ14>);
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeJqmQ09, NewMultiCodecModelIoBox<eDeviceTypeJqmQ09>);
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeGenericCamera, [](bool quiet, const char* model) -> CDevice* {
    return new CCorvellJqmGenericIoBox(quiet, model);
  });
  RegisterDeviceClass(eDeviceCategoryExternalControl, eDeviceTypeGenericExternalControl,
                      [](bool quiet, const char*) -> CDevice* { return new CExternalControlDevice(quiet); });
  BuildProcessObject("CObvCoreDecoderMovie", [] { CObvCoreDecoderMovie::GetOneshotDecoder(); });
  // Asking a table about a file builds it.
  BuildProcessObject("CObvCoreMovieFile", [] { CObvCoreMovieFile::IsFileLoaded(SObvCoreExtendedId()); });
  BuildProcessObject("CObvCoreAudioFile", [] { CObvCoreAudioFile::IsFileLoaded(SObvCoreExtendedId()); });
  BuildProcessObject("CObvCoreNotifyHandlerManager", [] { static CObvCoreNotifyHandlerManager manager; });
  // Never deleted: use locks are taken by whatever closes devices at exit.
  GetDeviceUseSection(0);
  static CPrivilegeManager* privileges = nullptr;
  BuildProcessObject("CPrivilegeManager", [] {
    static CPrivilegeManager manager;
    privileges = &manager;
  });
  BuildProcessObject("device-manager list", [] {
    GetDeviceManagers();
    GetDeviceDeletionLock();
  });
  // The drivers' classes, before any manager can create a device.
  RegisterCameraMemoryDownloaderMaker(&MakeFtpJqmDownloader);
  RegisterMotionDetectionEngineMaker(&MakeMotionDetectionProcessorEngine);
  RegisterJqmCameraClasses();
  RegisterEncoderClasses();
  RegisterStandaloneDeviceClasses();
  RegisterGenericMicrophoneClass();
  RegisterLibraryDeviceClasses();
  RegisterGenericCameraClass();
  RegisterDeviceClass(eDeviceCategoryRemotePc, CRemotePcManager::kInterrogatorType,
                      [](bool, const char*) -> CDevice* { return new CRemotePcInterrogator(); });
  // A camera of a recording server also serves the metadata the server sends with it.
  RegisterDeviceClass(eDeviceCategoryCamera, eDeviceTypeRemoteCamera,
                      [](bool quiet, const char*) -> CDevice* { return new CRemoteMetaDataCamera(quiet); });
  RegisterDeviceClass(eDeviceCategoryAudio, eDeviceTypeRemoteMicrophone,
                      [](bool quiet, const char*) -> CDevice* { return new CRemoteMicrophone(quiet); });
  static CRemoteCameraInstallation remoteCameraInstallation;
  SetObvCoreRemoteCameras(&remoteCameraInstallation);
  SetObvCorePanTiltTables(&RegisterCorvellPanTiltServices());
  // The device details and the recording-server client exchange packages in this form.
  SetWqzPackageXmlExchange(&SWqzPackage::Exchange);
  // The interface finds the managers' devices from now on, not only after Initialize: its
  // calls before Initialize are not refused. Its view is built before the managers, so that
  // it goes after them.
  if (!GetObvCoreDeviceManagers()) SetObvCoreDeviceManagers(GetObvCoreManagerAdapter());
  BuildProcessObject("CCameraManager", [] { static CCameraManager manager; });
  BuildProcessObject("CIoManager", [] { static CIoManager manager; });
  BuildProcessObject("CAudioManager", [] { static CAudioManager manager; });
  BuildProcessObject("CExternalControlManager", [] { static CExternalControlManager manager; });
  BuildProcessObject("CStorageLocationManager", [] { static CStorageLocationManager manager; });
  SetObvCoreRecordingStorage(&GetObvCoreRecordingOperations());
  BuildProcessObject("CRemotePcManager", [] {
    static CRemotePcManager manager;
    static CObvCoreRemotePcAdapter adapter(manager);
  });
  BuildProcessObject("CAlarmDispatcher", [] { static CAlarmDispatcher dispatcher(privileges); });
  BuildProcessObject("CEncoderManager", [] { static CEncoderManager manager; });
  BuildProcessObject("device-library module list", [] { FindDeviceLibraryModule(""); });
  // The plug-in libraries, before the first device looks for its model's.
  LoadDeviceLibraryModules(GetDeviceLibraryFolder());
  BuildProcessObject("named folders", [] {
    CStdStr path;
    GetNamedFolder("", path);
  });
  BuildProcessObject("archive processor holder, folder and lock", [] { GetArchiveFolder(); });
  // Its worker starts with the first archive folder, not here.
  BuildProcessObject("CDUQXMLProcessor", [] { GetProcessArchiveJobExchange(); });
  // Defaults that device threads read, built now so that they go after those threads end.
  GetDeviceSharingDefaults();
  GetCameraMicrophoneDefaults();
  IsVideoLossAlertOn();
  IsObvCoreProcessingRunning();
  BuildProcessObject("running devices stopped", [] { static SRunningDeviceStop stop; });
}

}  // namespace

extern "C" bool ObvCoreProcessObjectsPresent() {
  // A caller during static construction may come before this unit's own object.
  const ObvCoreProcessObjectsInit init;
  return GetDeviceManager(eDeviceCategoryCamera) != nullptr && GetObvCoreDeviceManagers() != nullptr;
}

ObvCoreProcessObjectsInit::ObvCoreProcessObjectsInit() {
  // The first one builds everything; later ones (other units of the program) find it built.
  static const bool built = (BuildObvCoreProcessObjects(), true);
  (void)built;
}
