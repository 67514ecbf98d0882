#pragma once
// The JQM-Q24 camera: JPEG and H.264 only, G.711 and AAC audio, and a second CGI family
// ("/cgi-bin/admin/getparam.cgi", "setparam.cgi") for its mounting type, day/night mode,
// wide dynamic range (Rendil) and backlight compensation. Parameter replies are lines of
// name "=" value with the value in single quotes; only the first 128 bytes of a reply are
// read, and every read asks the camera (no reply cache).

#include <cstdint>
#include <string>

#include "plugins/common/CorvellCommon.h"

class CCorvellJqmQ24 : public CCorvellCommon {
 public:
  CCorvellJqmQ24();

  // 1; the camera's channels are never switched off.
  int32_t StopVideoChannel(int32_t channel) override;
  // Exposure window "custom" when on, "auto" when off.
  int32_t SetBacklightCompensation(bool on) override;
  // 0 black and white off; 10, 20, 30 for the IR-cut modes "auto", "day", "night". The mode
  // is -1 until the reply gives one; an unknown value answers 0.
  int32_t GetDayNightMode(int32_t* mode) override;
  // -1 is refused (-101); a mode other than 0, 10, 20, 30 switches black and white on alone.
  int32_t SetDayNightMode(int32_t mode) override;
  // 0 off, 1 on; other modes are refused (-101).
  int32_t GetRendilMode(int32_t* mode) override;
  int32_t SetRendilMode(int32_t mode) override;
  // Detection is not set up through the driver on this model: 1, nothing sent or opened.
  int32_t SetDetectionParam(const SLibDDetectionParam* param) override;
  int32_t StartDetectionRawData() override;
  int32_t StopDetectionRawData() override;
  // 0 ceiling, 1 wall, 2 floor; an unknown value answers 0 with the type untouched.
  int32_t GetMountType(int32_t* type) override;

  // Every slice keeps its frame: the camera's position units are optional, and encoders
  // mark reference slices with other header bytes than the camera's own.
  bool AcceptH264Slice(int32_t nalHeader, bool cameraPositionSeen) override;
  std::string GetQualityParamName() override;
  // Levels 1 "low", 2 "middle", anything else "high".
  int32_t SendTamperingSetting(bool on, int32_t level) override;
  bool BuildCapabilityTables(int32_t standard, int32_t captureWidth, int32_t captureHeight) override;

 private:
  struct SParameterCode {
    const char* Value;  // as the camera quotes it
    int32_t Code;
  };
  // Reads one parameter and stores the code of its value: 1; 0 when the parameter is absent
  // or its value is none of the codes; the request's error code.
  int32_t ReadCodedParameter(const char* name, const SParameterCode* codes, size_t count, int32_t* code);
  // The first 128 bytes of the reply to a getparam request for the names given ("a&b").
  int32_t ReadParameterReply(const char* names, std::string& reply);
  // The quoted value of "name=" in a parameter reply.
  static bool FindParameter(const std::string& reply, const char* name, std::string& value);
};
