#pragma once
// The driver of the outside maker IQinvision's network cameras: settings are numbered
// values read through "/get.oid" and written through "/set.oid", live video is a
// server-push stream of JPEG pictures from "/now.jpg" that the host pulls one picture per
// GetVideoFrame. The driver starts no thread. The model class fills the identity and
// capability records in its constructor.
//
// Requests go out as plain HTTP/1.0 GETs with Basic authorisation, one connection each;
// only status 200 is a success. A reply is read up to 512 bytes and searched for
// "<oid>=" lines; an OID that is absent leaves its field as it was.
//
// Locks: the configuration lock (connection record, stored video settings, log file name)
// and the stream lock (the stream socket and its reads) are never held together; the
// client's own lock and the log file table's lock are taken inside either.

#include <cstdint>
#include <memory>
#include <string>

#include "core/runtime/SimpleLock.h"
#include "plugins/net/HttpCameraDevice.h"

namespace net {
class CSocket;
}
namespace plugins {
class CMultipartReader;
}

class CIQinvision : public plugins::CHttpCameraDevice {
 public:
  // Stops the video stream.
  ~CIQinvision() override;

  int32_t GetDeviceInfo(SLibDDeviceInfo* info) override;
  int32_t GetVideoOptionInfo(SLibDVideoOptionInfo* info) override;
  // The getters answer -100 when the device information's counts say the model has none.
  int32_t GetVideoCodecInfo(SLibDVideoCodecList* list) override;
  int32_t GetAudioInfo(SLibDAudioInfo* info) override;
  int32_t GetIoInfo(SLibDIoInfo* info) override;
  int32_t GetPanTiltInfo(SLibDPanTiltInfo* info) override;
  // Model name (2.8), software version (2.5) and MAC address (2.7); the serial number is a
  // copy of the MAC address field.
  int32_t InquireSystemInfo(SLibDSystemInfo* info) override;
  // The stored settings with the camera's JPEG quality, rotation and image size over them,
  // in the caller's copy only: the stored settings change only through SetVideoChannel.
  int32_t InquireVideoSettings(SLibDVideoSettings* settings) override;
  int32_t InquireAlarmSources(SLibDAlarmSourceList* list) override;
  int32_t GetPanTiltSettings(SLibDPanTiltSettings* settings) override;
  // Stores the settings (also when the request then fails) and sends quality, rotation and
  // frame rate; the codec name only decides whether a stream can start.
  int32_t SetVideoChannel(const SLibDVideoSettings* settings) override;
  int32_t SetPanTiltSettings(const SLibDPanTiltSettings* settings) override;
  // Needs stored settings of codec "JPEG" (-103 otherwise); asks for pictures scaled down
  // by a power of two towards the stored image width.
  int32_t StartVideoStream() override;
  int32_t StopVideoStream() override;
  // One picture of the stream into the frame's buffer, kind JPEG: 1. 0 without a stream;
  // -300 while no picture came within a second but the stream is younger than the time-out
  // since its last picture, -200 after that; a broken part: the last error code.
  int32_t GetVideoFrame(SLibDFrame* frame) override;
  int32_t StartAlarmMonitoring() override;
  int32_t StopAlarmMonitoring() override;
  // The input's state as one entry (state 0 when the camera says "OPEN"); -300 when the
  // list holds no entry afterwards. Waits 100 ms after each poll.
  int32_t GetIoStatus(SLibDIoStatusList* list) override;
  // The one output: "Close" for a state above 0, else "Open"; the number is not sent.
  int32_t SetAlarmOutput(const SLibDIoOutput* output) override;
  int32_t HasCodecCapability(uint32_t mask) override;

  // One part of the push stream into the frame's buffer: the picture's length; 0 when no
  // part header came within a second; -1 on an error (last error text set). A part that
  // cannot be delivered is passed over up to the next boundary.
  int32_t ReadJpegPart(net::CSocket& socket, SLibDFrame* frame, int32_t timeoutMs);

 protected:
  CIQinvision();

  // Written by the model's constructor, read without a lock afterwards.
  SLibDDeviceInfo m_DeviceInfo;
  SLibDVideoOptionInfo m_VideoOptionInfo;
  SLibDVideoCodecList m_VideoCodecList;
  SLibDAudioInfo m_AudioInfo;
  SLibDIoInfo m_IoInfo;
  SLibDPanTiltInfo m_PanTiltInfo;
  // The picture the camera scales the stream down from.
  SLibDResolution m_LargestImage{"1600x1200", 1600, 1200, 0};

 private:

  // Under m_StreamLock.
  std::unique_ptr<net::CSocket> m_StreamSocket;
  std::unique_ptr<plugins::CMultipartReader> m_Parts;
  uint32_t m_LastFrameTick = 0;
  CSimpleLock m_StreamLock{"CIQinvision::m_StreamLock"};

  // Under m_ConfigurationLock.
  SLibDVideoSettings m_VideoSettings;
  SLibDPanTiltSettings m_PanTiltSettings;
};
