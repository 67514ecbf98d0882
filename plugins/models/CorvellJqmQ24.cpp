/*
 * Describes one camera model and drives its settings over HTTP. The constructor fills the
 * capability records. Setters format a CGI query and hand it to SendCommand. The getters for
 * parameters go through ReadParameterReply, which fetches the text, and FindParameter, which cuts
 * out one value; that value is then matched against a table of quoted texts to give the driver's
 * code. Several overrides send nothing and just report success.
 */
#include "plugins/models/CorvellJqmQ24.h"

#include <iterator>
#include <vector>

#include "plugins/models/ModelTables.h"

namespace {

constexpr int32_t kParameterReplyBytes = 128;
constexpr size_t kParameterValueLimit = 127;

// The camera's own H.264 rate texts: "Kbps" below 1000, "kbps" from 1000 on.
std::vector<SLibDNamedValue> H264BitRates() {
  std::vector<SLibDNamedValue> rates;
  // Label and value carry the same number, so 768 becomes "768 Kbps" with value 768.
  for (const int32_t rate : {64, 128, 256, 512, 768}) rates.push_back({std::to_string(rate) + " Kbps", rate});
  for (const int32_t rate : {1000, 2000, 3000, 4000, 6000, 8000, 10000, 12000, 14000, 16000}) {
    rates.push_back({std::to_string(rate) + " kbps", rate});
  }
  return rates;
}

}  // namespace

CCorvellJqmQ24::CCorvellJqmQ24() {
  models::SetIdentity(m_DeviceInfo, m_VideoOptionInfo, {"JQM-Q24", 1, 1, 1, false});
  CCorvellJqmQ24::BuildCapabilityTables(0, -1, -1);
  m_VideoCodecList.codecSupportMask |= 0x1010;
  SLibDAudioCodecInfo aac;
  aac.codecName = "AAC";
  // These values are in bits per second: "64 Kbps" is 64000 here but 64 in H264BitRates, so the
  // two lists must not share code that assumes one unit.
  aac.bitRates = {{"64 Kbps", 64000}, {"128 Kbps", 128000}};
  aac.channelCount = 2;
  models::SetAudioInfo(m_AudioInfo, {models::G711AudioCodec(), aac}, {});
  models::SetIoInfo(m_IoInfo, {1, 0, {0, 0, 0}, true});
  m_PanTiltInfo = models::DefaultPanTiltInfo();
  m_PanTiltInfo.backlightFlag = true;
  m_PanTiltInfo.dayNightFlag = true;
  m_PanTiltInfo.presetCount = 20;
  m_TamperingClearCommand = "/command/tamper.cgi?TamperingStatusClear=on";
}

bool CCorvellJqmQ24::BuildCapabilityTables(int32_t, int32_t, int32_t) {
  models::SetCodecListScalars(m_VideoCodecList, {4, 3, {false, false, false, true, false}, {0, 0, 0, 0}});
  const std::vector<SLibDResolution> sizes =
      models::ImageSizes({{640, 480}, {800, 600}, {1600, 1200}, {2048, 1536}, {2560, 1920}});
  // JPEG gets qualities and no bit rates, H.264 bit rates and no qualities. Both share the sizes,
  // but only JPEG goes up to 13 frames per second; H.264 stops at 10.
  models::ReplaceCodecs(
      m_VideoCodecList,
      {models::VideoCodec("JPEG", sizes, models::FrameRates({1, 2, 3, 5, 8, 10, 13}), models::Qualities(), {}),
       models::VideoCodec("H.264", sizes, models::FrameRates({1, 2, 3, 5, 8, 10}), {}, H264BitRates())},
      false);
  // Written only when it differs, so that a rebuild never writes under a running stream.
  static const std::string kDataLengthKey = "Content-Length:";
  if (m_DataLengthKey != kDataLengthKey) m_DataLengthKey = kDataLengthKey;
  return true;
}

int32_t CCorvellJqmQ24::StopVideoChannel(int32_t) { return kLibDDone; }

int32_t CCorvellJqmQ24::SetBacklightCompensation(bool on) {
  return SendCommand("/cgi-bin/admin/setparam.cgi?exposurewin_c0_mode=%s", on ? "custom" : "auto");
}

// Asks for both parameters in one request and lets the black-and-white switch decide first: '0'
// gives mode 0 whatever the IR-cut mode says. With '1' the IR-cut mode gives the answer, so '1'
// and 'day' yield 20. A failed request leaves the mode at -1.
int32_t CCorvellJqmQ24::GetDayNightMode(int32_t* mode) {
  if (mode == nullptr) return kLibDOutOfRange;
  *mode = -1;
  std::string reply;
  if (const int32_t result = ReadParameterReply("ircutcontrol_bwmode&ircutcontrol_mode", reply);
      result != kLibDDone) {
    return result;
  }
  std::string value;
  if (FindParameter(reply, "ircutcontrol_bwmode", value)) {
    if (value == "'0'") {
      *mode = 0;
      return kLibDDone;
    }
    // A reply without the switch skips this block and is still decided by the IR-cut mode; only a
    // value that is neither '0' nor '1' ends here.
    if (value != "'1'") return kLibDNothingDone;
  }
  static constexpr SParameterCode kModes[] = {{"'auto'", 10}, {"'day'", 20}, {"'night'", 30}};
  if (!FindParameter(reply, "ircutcontrol_mode", value)) return kLibDNothingDone;
  for (const SParameterCode& code : kModes) {
    if (value != code.Value) continue;
    *mode = code.Code;
    return kLibDDone;
  }
  return kLibDNothingDone;
}

// Mode 20 sends "ircutcontrol_bwmode=1&ircutcontrol_mode=day", mode 0 sends
// "ircutcontrol_bwmode=0" and leaves the IR-cut mode out. Values are sent without the quotes that
// the replies carry.
int32_t CCorvellJqmQ24::SetDayNightMode(int32_t mode) {
  if (mode == -1) return kLibDOutOfRange;
  const char* blackAndWhite = mode == 0 ? "0" : "1";
  const char* irCutMode = mode == 10   ? "&ircutcontrol_mode=auto"
                          : mode == 20 ? "&ircutcontrol_mode=day"
                          : mode == 30 ? "&ircutcontrol_mode=night"
                                       : "";
  return SendCommand("/cgi-bin/admin/setparam.cgi?ircutcontrol_bwmode=%s%s", blackAndWhite, irCutMode);
}

int32_t CCorvellJqmQ24::GetRendilMode(int32_t* mode) {
  // The camera's value for on is 2, not 1. A reply of '1' therefore matches no entry and gives
  // kLibDNothingDone with the caller's mode untouched. SetRendilMode must keep the same mapping.
  static constexpr SParameterCode kModes[] = {{"'0'", 0}, {"'2'", 1}};
  return ReadCodedParameter("videoin_c0_wdrc_mode", kModes, std::size(kModes), mode);
}

int32_t CCorvellJqmQ24::SetRendilMode(int32_t mode) {
  if (mode != 0 && mode != 1) return kLibDOutOfRange;
  return SendCommand("/cgi-bin/admin/setparam.cgi?videoin_c0_wdrc_mode=%s", mode == 1 ? "2" : "0");
}

int32_t CCorvellJqmQ24::SetDetectionParam(const SLibDDetectionParam*) { return kLibDDone; }

int32_t CCorvellJqmQ24::StartDetectionRawData() { return kLibDDone; }

int32_t CCorvellJqmQ24::StopDetectionRawData() { return kLibDDone; }

int32_t CCorvellJqmQ24::GetMountType(int32_t* type) {
  static constexpr SParameterCode kTypes[] = {{"'ceiling'", 0}, {"'wall'", 1}, {"'floor'", 2}};
  return ReadCodedParameter("videoin_c0_mounttype", kTypes, std::size(kTypes), type);
}

bool CCorvellJqmQ24::AcceptH264Slice(int32_t, bool) { return true; }

std::string CCorvellJqmQ24::GetQualityParamName() { return "JpegQuality"; }

int32_t CCorvellJqmQ24::SendTamperingSetting(bool on, int32_t level) {
  const char* levelText = level == 1 ? "low" : level == 2 ? "middle" : "high";
  // The level is sent even when the function is being switched off.
  return SendCommand("/command/tamper.cgi?TamperingFunc=%s&TamperingLevel=%s", on ? "on" : "off", levelText);
}

// Checks the pointer before any request and writes the code only on a match, so callers that need
// a defined value after a failure must set it beforehand. Values are compared whole, quotes
// included: a table entry without the single quotes would not match a quoted reply.
int32_t CCorvellJqmQ24::ReadCodedParameter(const char* name, const SParameterCode* codes, size_t count,
                                           int32_t* code) {
  if (code == nullptr) return kLibDOutOfRange;
  std::string reply;
  if (const int32_t result = ReadParameterReply(name, reply); result != kLibDDone) return result;
  std::string value;
  if (!FindParameter(reply, name, value)) return kLibDNothingDone;
  for (size_t i = 0; i < count; ++i) {
    if (value != codes[i].Value) continue;
    *code = codes[i].Code;
    return kLibDDone;
  }
  return kLibDNothingDone;
}

int32_t CCorvellJqmQ24::ReadParameterReply(const char* names, std::string& reply) {
  // The names go into the query as they are, so a caller wanting two parameters joins them with
  // "&" itself.
  return HttpGetReply(reply, kParameterReplyBytes, "/cgi-bin/admin/getparam.cgi?%s", names);
}

bool CCorvellJqmQ24::FindParameter(const std::string& reply, const char* name, std::string& value) {
  // The "=" is part of the search key, so a longer parameter name that merely begins with the
  // wanted one is not taken for it.
  return plugins::FindLineValue(reply, std::string(name) + "=", value, kParameterValueLimit);
}
