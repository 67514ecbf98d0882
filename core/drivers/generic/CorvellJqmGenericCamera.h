#pragma once
// The camera driver of the maker's cameras that describe themselves (type 60, "Generic
// Camera"). It carries the JPEG and the MPEG-4 sides over one common driver and knows
// nothing of its model when built: what the camera can do comes from its model and version
// reply, its description text "/ConfigInfo.txt", its limitation file "/limitation.xml" and
// its appearance picture, or from the cache files of its type name.
//
// "Video Codec" picks the side that serves the live stream (0 JPEG, any other MPEG-4). In
// the modes 2 and 3 of "Default Video Codec" a child device, "Secondary Stream", reads the
// stream of the other codec into a ring buffer of its own, which schedule and alarm
// recorders of another codec than the live one read. The metadata part answers the
// camera's metadata operations; the description's object sizes scale its coordinates.
//
// Threads: the client thread runs the device operations and opens and closes the
// secondary-stream device; that device's thread alone sets up its transport and cuts its
// chunks. The four discovery flags and the generic state have a lock of their own, held only
// to read or write one of them; the description fields, the codec-mode table and the
// current limitation choice are under the device's state lock. The limitation store is asked
// without the state lock held: the store reads cameras while it holds its own lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/drivers/description/GenericDescription.h"
#include "core/drivers/description/GenericDiscovery.h"
#include "core/drivers/jqm/CorvellJqmJpgCamera.h"
#include "core/drivers/jqm/CorvellJqmMpeg4Camera.h"
#include "core/drivers/jqm/JqmCodecCorrection.h"
#include "core/drivers/jqm/JqmSecondaryStream.h"
#include "core/metadata/cameras/MetaDataCamera.h"

class CGenericLimitationStore;
struct SCameraPosition;
struct SLimitationGroup;

// The fields of the description text, one per key the camera reads.
struct SGenericCameraParameters {
  CStdStr Model;
  CStdStr GenericCameraVersion;
  bool Bitmap = false;
  int32_t Revision = 0;
  bool NonVolatilizationLog = false;
  bool NTP = false;
  bool TimeZone = false;
  bool FTPClient = false;
  bool SMTP = false;
  bool Eflip = false;
  bool Stedra = false;
  bool ContinuousPanTiltZoom = false;
  std::vector<CStdStr> ImageMemoryList;
  std::vector<CStdStr> ImageCodecList;
  std::vector<CStdStr> AlmBufCodecList;
  std::vector<int32_t> JpImageSizeIds;
  std::vector<CStdStr> JpImageSizeList;
  SGenericRange JpQualityRange;
  std::vector<CStdStr> JpFrameRateList;
  std::vector<int32_t> M4ImageSizeIds;
  std::vector<CStdStr> M4ImageSizeList;
  SGenericRange M4BitrateRange;
  SGenericRange M4IFrameIntervalRange;
  std::vector<CStdStr> M4FrameRateList;
  std::vector<int32_t> H264ImageSizeIds;
  std::vector<CStdStr> H264ImageSizeList;
  SGenericRange H264BitrateRange;
  SGenericRange H264IFrameIntervalRange;
  std::vector<CStdStr> H264FrameRateList;
  std::vector<CStdStr> AudioInCodecList;
  int32_t VoiceAlertFilesNumber = 0;
  SGenericRange VoiceAlertRepeatRange;
  std::vector<CStdStr> VideoStandardList;
  std::vector<CStdStr> VideoAdjustmentList;
  SGenericRange SaturationRange;
  SGenericRange SharpnessRange;
  SGenericRange ContrastRange;
  std::vector<CStdStr> ColorList;
  std::vector<CStdStr> DayNightModeList;
  std::vector<CStdStr> DayNightManualModeList;
  std::vector<CStdStr> DrelvanModeList;
  std::vector<CStdStr> AutoShutterList;
  std::vector<int32_t> ShutterIds;
  std::vector<CStdStr> ShutterList;
  std::vector<CStdStr> AutoSlowShutterList;
  std::vector<int32_t> AutoShutterMaxSpeedIds;
  std::vector<CStdStr> AutoShutterMaxSpeedList;
  std::vector<CStdStr> BLCompList;
  SGenericRange ExpCompRange;
  std::vector<int32_t> AGCMaxGainIds;
  std::vector<CStdStr> AGCMaxGainList;
  std::vector<CStdStr> WBModeList;
  SGenericRange RGainRange;
  SGenericRange BGainRange;
  int32_t PrivacyMaskingAreaNumber = 0;
  std::vector<CStdStr> PrivacyMaskingColorList;
  SGenericAreaRange PrivacyMaskingAreaRange;
  SGenericAreaRange PrivacyMaskingAreaAlignment;
  SGenericRange PanVelocityRange;
  SGenericRange TiltVelocityRange;
  SGenericRange ZoomVelocityRange;
  SGenericRange PanRange;
  SGenericRange TiltRange;
  int32_t PanDegree = 0;
  int32_t TiltDegree = 0;
  int32_t TiltHorizontalPosition = 0;
  std::vector<int32_t> OpticalZoomRatios;
  std::vector<int32_t> OpticalZoomPositions;
  std::vector<int32_t> DigitalZoomRatios;
  std::vector<int32_t> DigitalZoomPositions;
  std::vector<int32_t> FocusModeIds;
  std::vector<CStdStr> FocusModeList;
  SGenericRange FocusRange;
  SGenericRange FocusVelocityRange;
  SGenericRange StedPanVelocityRange;
  SGenericRange StedTiltVelocityRange;
  SGenericRange StedZoomVelocityRange;
  SGenericRange StedPanRange;
  SGenericRange StedTiltRange;
  SGenericRange StedZoomRange;
  std::vector<SGenericZoomRange> StedZoomRanges;
  std::vector<int32_t> StedZoomRatioIds;
  std::vector<CStdStr> StedZoomRatioTable;
  int32_t PresetPositionNumber = 0;
  int32_t TourNumber = 0;
  SGenericRange TourStayTimeRange;
  SGenericRange TourRsmTimeRange;
  std::vector<CStdStr> ManualTriggerList;
  CStdStr MetaDataObjectDetection;
  CStdStr MovingObjectDetection;
  CStdStr UnattendedObjectDetection;
  SGenericSize OdBaseSize;
  SGenericAreaRange OdMinObjectSizeRange;
  bool ExistDualCodecPriority = false;
};

class CCorvellJqmGenericCamera : public CCorvellJqmJpgCamera,
                                 public CCorvellJqmMpeg4Camera,
                                 public CMetaDataCamera,
                                 public CGenericDiscoveryState {
 public:
  // typeName: the model; empty when the manager was asked for its own name of type 60.
  CCorvellJqmGenericCamera(bool quiet, const char* typeName);
  ~CCorvellJqmGenericCamera() override;

  // The camera manager's store of limitation documents; null while there is no manager.
  static CGenericLimitationStore* FindLimitationStore();

  // The codec of the main and of the second stream of a codec mode (0 JPEG, 1 MPEG-4);
  // -1 outside 0 to 3.
  static int32_t GetPrimaryCodec(int32_t mode);
  static int32_t GetSecondaryCodec(int32_t mode);

  // Discovery. Each request queues one GET and answers true.
  virtual bool RequestModelVersionInquiry();
  // Clears description read first.
  virtual bool RequestConfigInfoInquiry();
  // Applies the cache files of "Type Name"; false when they do not make a whole description.
  virtual bool LoadCachedDescription();
  // Clears limitation read first.
  virtual bool RequestLimitationInquiry();
  // The allowed values of the size, codec and frame-rate lists from the description, each
  // keeping its value where still offered; the head's limits; generic state 1 (every value
  // kept) or 2.
  virtual void BuildPropertyLists();
  // reset clears bitmap read first.
  bool RequestBitmapInquiry(bool reset);
  virtual void SetLimitationRead(bool read);
  virtual bool IsLimitationRead();

  // The text id of the first codec-mode pair of the value; 0 when none.
  int32_t GetCodecModeTextId(int32_t value);
  // Whether the camera runs another codec than "Default Video Codec" by its settings reply;
  // adoptDefault: "Video Codec" is to become the single-codec default.
  bool CompareImageCodec(const CCommandBlock& reply, bool& adoptDefault);

  // Device overrides.

  bool RequestGenericInfo() override;
  bool HasGenericInfo() override;
  bool ResetGenericState() override;
  int32_t GetGenericState() override;
  bool RequestAppearanceBitmap(int32_t value) override;
  // The description parse; applied once, until description read is cleared. value not 0:
  // the text came from the camera or its cache, so an announced picture is asked for and
  // the limitation set must be known.
  void SetGenericParameters(const char* text, int32_t value) override;
  void OnThreadStart() override;
  // Besides the generic versions, "CurrentLimitations" with one "LimitationPair" per
  // current limitation set.
  void XmlExchangeGenericVersions(CStructuredElement& element, bool store) override;
  // width, height, x, y take the minimum object sizes of the description in text order
  // (x minimum, x maximum, y minimum, y maximum). flag false: divided by the base width's
  // multiple of 320; true: scaled to 640 x 480.
  bool GetImageGeometry(int32_t* width, int32_t* height, int32_t* x, int32_t* y, bool flag) override;
  // The codec properties and resolution lists from the sets the store prefers, which
  // become the current choice.
  bool ApplyGenericLimitation() override;
  CFrameRingBuffer* GetRingBufferForStream(int32_t stream, int32_t* index) override;
  CFrameRingBuffer* GetRingBuffer(int32_t index) override;
  int32_t GetRingBufferIndex(int32_t trigger) override;
  bool SendPropertyRequest(int32_t index) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  void OnSend(const CCommandBlock& command) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;
  // Closes the secondary-stream device too.
  void Close(bool closeChildren, bool graceful) override;

  // The secondary stream (child hooks, on its device's thread).

  bool OnChildIdleCommand(CDevice* child, os::CEvent* stopEvent) override;
  void OnChildSend(CDevice* child, const CCommandBlock& command) override;
  bool OnChildReceived(CDevice* child, const CCommandBlock& reply, const CCommandBlock& command) override;
  void OnChildError(CDevice* child, const CCommandBlock& command, int32_t kind) override;
  // checkCodecs: opens the secondary-stream device when the live, schedule and alarm codecs
  // differ and closes it when they agree. Off the camera's thread, also sets the device's
  // transport up for the next request.
  void SetUpSecondaryStream(bool withPath, bool checkCodecs);
  // Queues the stream's next request on the secondary-stream device.
  bool RequestSecondaryFrame(CDevice* child);
  // Queues a GET of the path (empty: read on) on the secondary-stream device, whose
  // connection follows the camera's; nothing for any other device.
  virtual void BuildHttpGet(CDevice* device, const CStdStr& path, const char* description, const CDataArray& info);
  CDevice& GetSecondaryDevice() { return m_SecondaryDevice; }

  // Camera overrides.

  void SetResolutionByType(int32_t type) override;
  void SetAlternateResolutionByType(int32_t type) override;
  void FillResolutionList() override;
  void FillFrameRateList() override;
  void FillQualityList() override;
  void SetUpStream(bool withPath) override;
  void SetFrameBufferMaxAge(const CTimeInterval& age) override;
  // The settings of both streams from the codecs, lists and schedule items; the intervals
  // in ms of whole frames per second.
  void UpdateRecordingParameters(const std::vector<CCameraSchedule::CScheduleItem>& items, int32_t& interval,
                                 int32_t& scheduleInterval, int32_t& alarmInterval) override;
  int32_t GetGenericCurrentLimitationId(int32_t category, int32_t group) override;
  bool SetGenericCurrentLimitationId(int32_t category, int32_t group, int32_t id) override;
  // The tour moves to the next position only once the camera reports that it arrived; a
  // move is sent again when the camera still moves after the wait span.
  void ProcessTour(const CDateTime& now) override;
  // The description's GenericCameraVersion.
  void GetGenericDescription(CStdStr& text) override;
  // The description's ExistDualCodecPriority.
  bool IsGenericReady() override;

  // Limitation sets.

  // The CGI commands (paths under "/command/") of the current limitation sets, in the
  // order of each set; false when there is none.
  bool BuildLimitationCommands(std::vector<CStdStr>& commands);
  // The two exposure commands of the "camera" category; false without that category.
  bool BuildExposureCommands(CStdStr& first, CStdStr& second);

 protected:
  CFrameRingBuffer& SecondaryFrames() { return *m_SecondaryRingBuffer; }
  // How long a move may take before it is sent again; 15 s at first, then the port's
  // receive timeout.
  void SetArrivalWaitSpan(const CTimeInterval& span);
  bool IsSecondaryStopAsked() const { return m_SecondaryStop.load(); }
  SJqmSecondaryStream& SecondaryState() { return *m_Secondary; }
  // Sets the description fields (the parse's work) under the state lock.
  template <class TChange>
  void ChangeParameters(TChange change) {
    CSimpleLockGuard guard(m_StateLock);
    change(m_Parameters);
  }
  void SetCodecModes(std::vector<std::pair<int32_t, int32_t>> modes);

 private:
  bool IsLiveJpeg() { return m_VideoCodec.GetValue() == 0; }
  // What the description parse leaves to be done outside the state lock.
  struct SParseResult {
    bool AskBitmap = false;
    bool AskLimitation = false;
    bool Rebuild = false;
  };
  SParseResult ParseDescription(const CStdStr& text, bool fromCamera);
  bool OnModelVersionReply(const CDataArray& data);
  // The codec the camera runs, then the low-light and backlight settings it reports.
  void OnCameraSettingsReply(const CCommandBlock& reply);
  // A limitation document for the store; limitation read follows.
  bool TakeLimitation(const CDataArray& data);
  // The picture of a bitmap reply or ".bmp" file; bitmap read follows.
  bool TakeBitmap(const CDataArray& data);
  // "Generic Version" and "Parameter Revision" from the applied description.
  void TakeDescriptionVersions();
  // The position record of the newest frame; false without one.
  bool NewestPosition(SCameraPosition& position);
  bool QueueDiscoveryRequest(const char* path, const char* description);

  bool m_LimitationRead = false;  // flag lock
  // State lock.
  std::vector<std::pair<int32_t, int32_t>> m_CodecModes;
  struct SCurrentLimitation {
    int32_t CategoryId;
    int32_t GroupId;
    int32_t SetId;
  };
  std::vector<SCurrentLimitation> m_CurrentLimitations;
  SGenericCameraParameters m_Parameters;
  CJqmCodecCorrection m_Correction;  // client thread
  // The tour (state lock): its own reader, the move awaited, when it went out, how long it
  // may take, the stay after arrival, the position and its speed, the last pass, and the
  // tour the position belongs to.
  struct STourState {
    bool ReaderAdded = false;
    bool AwaitingArrival = false;
    CDateTime MoveIssued;
    CTimeInterval ArrivalWait;
    int32_t StayMs = 0;
    STourPosition Position;
    int32_t MoveSpeed = 0;
    CDateTime NextMove;
    CDateTime LastPass;
    int32_t Tour = -1;
    int32_t Index = -1;
  } m_Tour;

  std::unique_ptr<CFrameRingBuffer> m_SecondaryRingBuffer;
  std::unique_ptr<SJqmSecondaryStream> m_Secondary;
  // Set by the camera's thread: the open stream is to end before the next request.
  std::atomic<bool> m_SecondaryStop{false};
  CJqmSecondaryStreamDevice m_SecondaryDevice;
};

// How one parameter of a limitation group is written as a CGI assignment.
enum class ELimitationParameter { Written, Missing, Refused };
// The path (the parameter's CGI) and "key=text" of the parameter of the id at the option
// value (0: the parameter's default). Refused: a path or key that is no plain CGI name, or
// an option text that would break the query; the caller logs it.
ELimitationParameter FormatLimitationParameter(const SLimitationGroup& group, CStdStr& path, CStdStr& assignment,
                                               int32_t id, int32_t value);

// Registers the camera with the camera manager's factory for type 60.
void RegisterGenericCameraClass();
