/*
 * Gives the answer for each operation that a model leaves alone. A default Get, Inquire, Set or
 * Start reports kLibDNotSupported at once: it reads no argument and writes nothing, so the
 * caller's record keeps the values it had before the call. The release operations do real work
 * instead, emptying lists that an overriding Get, Inquire or Search has filled, so a model that
 * fills them with ordinary elements can inherit the release. The order is fill, read, release,
 * then refill or destroy. No state is kept here between calls.
 */
#include "plugins/base/LibraryDevice.h"

// Every body below is the interface's default: a model overrides the operations it has.

CLibraryDevice::~CLibraryDevice() = default;

// The result code is the only sign that nothing was filled. A fresh record still reads "Unknown"
// for the maker, -1 for firstCount and 0 for videoInputCount, and that 0 by itself would pass for
// a device without video codec information.
int32_t CLibraryDevice::GetDeviceInfo(SLibDDeviceInfo*) { return kLibDNotSupported; }
int32_t CLibraryDevice::GetVideoOptionInfo(SLibDVideoOptionInfo*) { return kLibDNotSupported; }
int32_t CLibraryDevice::GetVideoCodecInfo(SLibDVideoCodecList*) { return kLibDNotSupported; }

// Pairs with GetVideoCodecInfo. Plain members such as channelCount, featureFlags and
// codecSupportMask keep their values too, so after a release the record still describes the device
// but has no codec entries.
int32_t CLibraryDevice::ReleaseVideoCodecInfo(SLibDVideoCodecList* list) {
  // Each codec's lists go with it; the codec names and the integer list stay.
  if (list != nullptr) list->codecs.clear();
  // Null and an already empty list get this answer as well. Clearing an empty vector does nothing,
  // so a second release is harmless and gives the same result.
  return kLibDDone;
}

int32_t CLibraryDevice::SetVideoStandard(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetVideoCaptureSize(int32_t, int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetStedraFilter(bool) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetImageMaxSize(int32_t, int32_t, int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::GetAudioInfo(SLibDAudioInfo*) { return kLibDNotSupported; }

// Pairs with GetAudioInfo. Each codec entry takes its bit-rate, frame-size and sampling-rate lists
// with it, while keepBitOrder stays as the last fill left it.
int32_t CLibraryDevice::ReleaseAudioInfo(SLibDAudioInfo* info) {
  // The item lists stay.
  if (info != nullptr) {
    info->codecs.clear();
    // Both codec lists have to be emptied: entries left in either one would still be there when a
    // later fill appends to it.
    info->secondCodecs.clear();
  }
  return kLibDDone;
}

int32_t CLibraryDevice::GetIoInfo(SLibDIoInfo*) { return kLibDNotSupported; }
int32_t CLibraryDevice::GetPanTiltInfo(SLibDPanTiltInfo*) { return kLibDNotSupported; }

// Pairs with GetPanTiltInfo. The flags, ranges and counts are left alone, so zoomFlag can still be
// true while zoomTable is empty; after a release the flags no longer tell whether a list has
// entries.
int32_t CLibraryDevice::ReleasePanTiltInfo(SLibDPanTiltInfo* info) {
  // The day/night mode list stays.
  if (info != nullptr) {
    // Each mode owns three choice lists, for example the shutter choices of "Shutter Priority";
    // they are destroyed with the mode and need no loop of their own.
    info->exposureModes.clear();
    info->zoomTable.clear();
    info->protocols.clear();
  }
  return kLibDDone;
}

int32_t CLibraryDevice::InquireSystemInfo(SLibDSystemInfo*) { return kLibDNotSupported; }
int32_t CLibraryDevice::GetConnectInfo(SLibDConnectInfo*) { return kLibDNotSupported; }
int32_t CLibraryDevice::InquireVideoSettings(SLibDVideoSettings*) { return kLibDNotSupported; }
int32_t CLibraryDevice::InquireAudioSettings(SLibDAudioSettings*) { return kLibDNotSupported; }
int32_t CLibraryDevice::InquireAlarmSources(SLibDAlarmSourceList*) { return kLibDNotSupported; }
int32_t CLibraryDevice::GetPanTiltSettings(SLibDPanTiltSettings*) { return kLibDNotSupported; }
int32_t CLibraryDevice::InquireTours(SLibDTourList*) { return kLibDNotSupported; }

// Pairs with InquireTours. Clearing the map destroys each tour with its preset sequence; tourOn
// and resumeTime stay.
int32_t CLibraryDevice::ReleaseTours(SLibDTourList* list) {
  if (list != nullptr) list->tours.clear();
  return kLibDDone;
}

int32_t CLibraryDevice::InquireShadowTours(SLibDShadowTourList*) { return kLibDNotSupported; }

// Pairs with InquireShadowTours. The recorded times go with the map entries, while shadowTourOn,
// resumeTime and maximumRecordingTime stay.
int32_t CLibraryDevice::ReleaseShadowTours(SLibDShadowTourList* list) {
  if (list != nullptr) list->tours.clear();
  return kLibDDone;
}

int32_t CLibraryDevice::Reserved24(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetConnectInfo(const SLibDConnectInfo*) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetVideoChannel(const SLibDVideoSettings*) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetAudioCodec(const SLibDAudioSettings*) { return kLibDNotSupported; }
int32_t CLibraryDevice::Reserved28(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetPanTiltSettings(const SLibDPanTiltSettings*) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetTour(const SLibDTourList*) { return kLibDNotSupported; }
int32_t CLibraryDevice::StopVideoChannel(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetShadowTour(const SLibDShadowTourList*) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetFrameQueueLimit(uint32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::StartVideoStream() { return kLibDNotSupported; }
// FreeLibraryDevice calls this on each object before deleting it and ignores the result, so a
// model without a stream can keep this default: kLibDNotSupported does not hold up the deletion.
int32_t CLibraryDevice::StopVideoStream() { return kLibDNotSupported; }
// The lent buffer is not touched. A record used before still shows the kind and time of its
// previous frame, so the result has to be checked before the record is read.
int32_t CLibraryDevice::GetVideoFrame(SLibDFrame*) { return kLibDNotSupported; }
int32_t CLibraryDevice::StartAudioStream() { return kLibDNotSupported; }
int32_t CLibraryDevice::StopAudioStream() { return kLibDNotSupported; }
// Leaves length alone: a record that last received 160 bytes still says 160 after this call, which
// only the result code tells apart from a new frame.
int32_t CLibraryDevice::GetAudioFrame(SLibDAudioFrame*) { return kLibDNotSupported; }
int32_t CLibraryDevice::Reserved40() { return kLibDNotSupported; }
int32_t CLibraryDevice::Reserved41() { return kLibDNotSupported; }
int32_t CLibraryDevice::Reserved42(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::StartAlarmMonitoring() { return kLibDNotSupported; }
int32_t CLibraryDevice::StopAlarmMonitoring() { return kLibDNotSupported; }
int32_t CLibraryDevice::GetIoStatus(SLibDIoStatusList*) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetAlarmOutput(const SLibDIoOutput*) { return kLibDNotSupported; }
// Nothing is stored through the pointer here or in the other defaults that return a number this
// way. A variable the caller did not initialize stays uninitialized, so its value counts only
// after a successful result.
int32_t CLibraryDevice::GetDetectionRawData(int32_t*) { return kLibDNotSupported; }
int32_t CLibraryDevice::GetCameraPosition(SLibDCameraPosition*) { return kLibDNotSupported; }
int32_t CLibraryDevice::MovePanTilt(int32_t, int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetPanTiltPosition(int32_t, int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::ZoomToPoint(int32_t, int32_t, const SLibDImageArea*) { return kLibDNotSupported; }
int32_t CLibraryDevice::MoveZoom(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetZoomPosition(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetZoomRelative(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::ZoomToArea(int32_t, int32_t, int32_t, int32_t, const SLibDImageArea*) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetFocusMode(bool) { return kLibDNotSupported; }
int32_t CLibraryDevice::MoveFocus(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetFocusPosition(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetExposureMode(const std::string&) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetBacklightCompensation(bool) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetExposureValue(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetExposureLevel(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::GetPresetList(std::vector<SLibDPreset>*) { return kLibDNotSupported; }

// Pairs with GetPresetList. Here the list itself is the record, so nothing remains in it; the
// vector may keep its storage for the next fill.
int32_t CLibraryDevice::ReleasePresetList(std::vector<SLibDPreset>* list) {
  if (list != nullptr) list->clear();
  return kLibDDone;
}

int32_t CLibraryDevice::ClearPreset(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetPreset(const SLibDPreset*) { return kLibDNotSupported; }
int32_t CLibraryDevice::CallPreset(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::GetDayNightMode(int32_t*) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetDayNightMode(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::GetClarivexMode(int32_t*) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetClarivexMode(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::GetNexorMode(int32_t*) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetNexorMode(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::GetRendilMode(int32_t*) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetRendilMode(int32_t) { return kLibDNotSupported; }
// Both outputs stay unwritten, so neither may be read after kLibDNotSupported.
int32_t CLibraryDevice::GetIrLedMode(int32_t*, int32_t*) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetIrLedMode(int32_t, int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::StartShadowTour(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::StopShadowTour() { return kLibDNotSupported; }
int32_t CLibraryDevice::StartShadowTourRecord(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::StopShadowTourRecord() { return kLibDNotSupported; }
int32_t CLibraryDevice::StartShadowTourPreview(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::StopShadowTourPreview() { return kLibDNotSupported; }
int32_t CLibraryDevice::GetDetectionParam(std::vector<SLibDDetectionParam>*, int32_t*) { return kLibDNotSupported; }

// Drops whole detection sets, each with its four windows and their points. ClearDetectionParam is
// the counterpart for a single set that the caller keeps.
int32_t CLibraryDevice::ReleaseDetectionParam(std::vector<SLibDDetectionParam>* list) {
  if (list != nullptr) list->clear();
  return kLibDDone;
}

int32_t CLibraryDevice::SetDetectionParam(const SLibDDetectionParam*) { return kLibDNotSupported; }

// Empties only the point lists of one set. Its number and each window's on, mode, size limits and
// threshold remain, so a window with on at 1 and four points ends with on at 1 and no points.
int32_t CLibraryDevice::ClearDetectionParam(SLibDDetectionParam* param) {
  if (param != nullptr) {
    // The reference matters: a loop over copies would empty the copies and leave the caller's
    // points in place.
    for (SLibDDetectionWindow& window : param->windows) window.points.clear();
  }
  return kLibDDone;
}

int32_t CLibraryDevice::SetDetectionPositionMode(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::StartDetectionRawData() { return kLibDNotSupported; }
int32_t CLibraryDevice::StopDetectionRawData() { return kLibDNotSupported; }
int32_t CLibraryDevice::SetTamperingDetection(bool, int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetAudioDetection(bool) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetWqzAlarm(int32_t) { return kLibDNotSupported; }
// The caller's string is left as it was, so text from an earlier call can still be in it.
int32_t CLibraryDevice::GetLastErrorText(std::string*) { return kLibDNotSupported; }
int32_t CLibraryDevice::Reserved95(int32_t) { return kLibDNotSupported; }
// Answers kLibDNothingDone where the neighbouring defaults answer kLibDNotSupported; a caller that
// compares result codes sees the difference.
int32_t CLibraryDevice::Reserved96() { return kLibDNothingDone; }
int32_t CLibraryDevice::GetVideoOutMode(int32_t*) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetStreamOption(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::GetMountType(int32_t*) { return kLibDNotSupported; }
// Gives the same result for whatever bits are asked about and does not consult codecSupportMask. A
// model that fills that mask has to override this as well before its bits can be tested here.
int32_t CLibraryDevice::HasCodecCapability(uint32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::Reserved101(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::Reserved102(int32_t) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetCgiLogging(bool) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetLogFileName(const char*) { return kLibDNotSupported; }
// This and Reserved106 report kLibDDone although they do nothing, so a caller cannot tell from the
// result whether a model overrides them.
int32_t CLibraryDevice::Reserved105() { return kLibDDone; }
int32_t CLibraryDevice::Reserved106() { return kLibDDone; }
int32_t CLibraryDevice::GetEdgeStorageInfo(SLibDEdgeStorageInfo*) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetEdgeStorage(const SLibDEdgeStorageSetting*) { return kLibDNotSupported; }
int32_t CLibraryDevice::StartEdgeStoragePlayback(const SLibDPlaybackRequest*) { return kLibDNotSupported; }
int32_t CLibraryDevice::SearchEdgeStorage(SLibDRecordedClipList*) { return kLibDNotSupported; }

// Pairs with SearchEdgeStorage. It frees only the caller's list of clips; the recordings in the
// camera are the business of the two delete operations below.
int32_t CLibraryDevice::ReleaseEdgeStorageList(SLibDRecordedClipList* list) {
  if (list != nullptr) list->clear();
  return kLibDDone;
}

int32_t CLibraryDevice::DeleteAllEdgeStorage() { return kLibDNotSupported; }
int32_t CLibraryDevice::DeleteEdgeStorageRecording(const std::string&) { return kLibDNotSupported; }
int32_t CLibraryDevice::SetEdgeStorageOption(bool) { return kLibDNotSupported; }
