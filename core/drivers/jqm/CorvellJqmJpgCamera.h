#pragma once
// The JPEG side of the maker's cameras: single pictures ("/oneshotimage.jpg") or an open
// multipart stream ("/image?interval=" or "?speed="), cut into frames of an info record
// (tag 1), the JPEG (tag 2) and the camera position (tag 5); the JPEG image settings as CGI
// parameters and the JPEG lists. Built over the common driver as a virtual base, so that the
// MPEG-4 and H.264 sides can share it. Frames are requested, cut and stored on the client
// thread; the list fillers run while the camera is built or its configuration is read.

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/drivers/jqm/CorvellJqmCamera.h"

class CCorvellJqmJpgCamera : public virtual CCorvellJqmCamera {
 public:
  // The virtual bases take the arguments only when this is the most derived class; a class
  // over it builds CCamera and CCorvellJqmCamera itself.
  CCorvellJqmJpgCamera(bool quiet, int32_t panTiltKind);
  ~CCorvellJqmJpgCamera() override;

  // "Schedule Video Codec" and "Alarm Video Codec" take the items and value of "Video Codec".
  virtual void FillRecordingCodecLists();

  bool SendPropertyRequest(int32_t index) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  void OnSend(const CCommandBlock& command) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  // A single shot; a stream's frames are stored by OnReceived.
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command, CDateTime& time,
                      bool& key) override;
  void SetResolutionByType(int32_t type) override;
  void SetAlternateResolutionByType(int32_t type) override;
  void FillResolutionList() override;
  void FillFrameRateList() override;
  void FillQualityList() override;
  void SetUpStream(bool withPath) override;

  // Queues one "Request Frame".
  void RequestFrame();

 protected:
  // The steps of a model that delivers JPEG only: "Video Codec" with JPEG as its one item,
  // the recording codec lists, then the resolution, frame-rate and quality lists.
  void SetUpJpegOnlyLists();
  // The same for the codecs (value and caption id) of "Video Codec", at the value.
  void SetUpCodecLists(std::initializer_list<std::pair<int32_t, int32_t>> codecs, int32_t value);
  // Adds capability bits to the camera's mask.
  void AddCapabilities(uint32_t bits);
  // What a pan/tilt model fixes: its preset count and angles of view (1/100 degree), the
  // head's limits (the angles of view follow them), model parameters and variant (0: left
  // as it is), whether its area zoom names the live codec, and the tour status.
  struct SPanTiltModel {
    int32_t Presets;
    int32_t HorizontalView;
    int32_t VerticalView;
    std::vector<int32_t> Limits;
    int32_t Family;
    int32_t Speeds;
    int32_t SecondSpeeds;
    int32_t Variant;
    bool AreaZoomCodec;
    int32_t TourStatus;
  };
  void SetUpPanTiltModel(const SPanTiltModel& model);
  // "Bright Exp Mode" offers only "Full auto" and "Shutter Priority", at "Full auto".
  void OfferAutoAndShutterExposure();

  // The firmware version (major << 8 | minor) from which on the camera takes "interval";
  // 0: always.
  uint16_t m_IntervalFirmware = 0x100;
  CStdStr m_QualityKey = "Quality";

 private:
  // The resolution value of a type code on this platform.
  int32_t ResolutionOfType(int32_t type);
  // Cuts a stream piece and stores its frames.
  bool OnStreamPiece(const CDataArray& data, const SImageInfo& info);

  // Client thread only.
  CDateTime m_LastRequestTime;
  bool m_RequestHadPath = false;
  // The position text of the last part header of a piece, for the part that follows it.
  CStdStr m_NextCamPos;
};
