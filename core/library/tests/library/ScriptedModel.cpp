// A plug-in model whose answers a test writes into "script" of the folder that the
// environment's REELVANT_SCRIPTED_MODEL names, read when an object is made. Every call of
// interest is appended to "calls" of that folder as "<object> <operation> <arguments>";
// objects are numbered from 1 in the order they are made.
//
// Script lines: "maker TEXT", "counts VIDEO AUDIO IO SINGLE", "fractional 0|1",
// "framelimit N", "audiocodec NAME CHANNELS RATES FRAMESIZES FREQUENCIES" (lists with
// commas), "keeporder 0|1", "audioframe CODE KIND BYTES" (one fetch each, in turn; -300
// after the last), "startaudio CODE", "setaudio CODE", "presets I:NAME,...",
// "presetlist CODE", "shadowtours ON RESUME MAXIMUM COUNT", "deviceinfo CODE".
//
// I/O: "inputs N", "outputs N", "dcu|mod|uod|tampering|edge 0|1", "ptzpresets N",
// "reserved28 CODE", "setoutput CODE", "setdetection CODE", "positionmode CODE",
// "startrawdata CODE", "detectionlist N" (records numbered 1.., threshold 40 + number),
// "getdetection CODE". "startalarm" of the folder holds one result per line, taken in
// turn (1 after the last); "iostatus" one reply per line, "CODE NUMBER:KIND:STATE ..."
// (-300 after the last); "rawdata" one reply per line, "CODE V1 V2 V3 V4".
// For cameras: "videocodec NAME SIZES RATES QUALITIES BITRATES GOVS" (one per codec, in
// order; SIZES as LABEL:WIDTH:HEIGHT items, "-" for an empty list), "streamtype N",
// "daynight CODES", "videoframe CODE KIND FILE" (one fetch each, in turn, the file's bytes,
// "-" for none; -300 after the last), "startvideo CODE", "setchannel CODE".

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/base/LibraryDevice.h"
#include "plugins/base/LibraryExports.h"

namespace {

// Guards the object counter, the fetch positions and both kinds of folder access, NextLine and
// Record. It is not recursive, so a method that holds it must let go before it calls Record,
// NextLine or ReadScript.
std::mutex g_Lock;
// Counts on through the whole process and is never set back, so an object made after a freed one
// still gets a new number.
int g_Objects = 0;

// The variable is read again on each call. When it is not set the folder is empty, and the paths
// become "/script", "/calls" and so on at the root.
std::string Folder() {
  const char* folder = std::getenv("REELVANT_SCRIPTED_MODEL");
  return folder != nullptr ? folder : "";
}

// Empty items are dropped, so "10,,20" gives 10 and 20. An item that is not a number becomes 0, as
// atoi reports no error.
std::vector<int32_t> Numbers(const std::string& list) {
  std::vector<int32_t> numbers;
  std::stringstream stream(list);
  for (std::string item; std::getline(stream, item, ',');)
    if (!item.empty()) numbers.push_back(std::atoi(item.c_str()));
  return numbers;
}

// The name of each value is its number written as text: "25,12" gives {"25", 25} and {"12", 12}.
// The "-" is needed for an empty list because the script is split at blanks, and a left-out word
// would shift the following lists by one.
std::vector<SLibDNamedValue> Values(const std::string& list) {
  std::vector<SLibDNamedValue> values;
  if (list == "-") return values;
  for (int32_t number : Numbers(list)) values.push_back({std::to_string(number), number});
  return values;
}

// "VGA:640:480,QVGA:320:240" gives two sizes. A missing width or height leaves its string empty
// and so becomes 0; the members not read here keep their defaults.
std::vector<SLibDResolution> Sizes(const std::string& list) {
  std::vector<SLibDResolution> sizes;
  std::stringstream stream(list == "-" ? "" : list);
  for (std::string item; std::getline(stream, item, ',');) {
    SLibDResolution size;
    std::stringstream fields(item);
    std::string width, height;
    std::getline(fields, size.label, ':');
    std::getline(fields, width, ':');
    std::getline(fields, height, ':');
    size.width = std::atoi(width.c_str());
    size.height = std::atoi(height.c_str());
    sizes.push_back(size);
  }
  return sizes;
}

// The defaults are the answer once the scripted fetches are used up: no frame, of unknown kind,
// without a file.
struct SVideoFetch {
  int32_t Code = kLibDNoFrame;
  int32_t Kind = kLibDFrameUnknown;
  std::string File;
};

// As with SVideoFetch, an object left at its defaults means that no scripted frame remains.
struct SAudioFetch {
  int32_t Code = kLibDNoFrame;
  int32_t Kind = kLibDAudioUnknown;
  int32_t Bytes = 0;
};

// The constructor parses the script once into members, and the overridden operations then answer
// from them. Most operations that change something first append their call to "calls" and then
// return the scripted code, so a test also sees calls that were told to fail. The alarm, status
// and raw-data replies are not kept in members but read from their files at each call.
class CScriptedModel : public CLibraryDevice {
 public:
  // ReadScript has to come first: it sets m_Id, which starts the "Load" line, and it takes g_Lock,
  // which Record needs again.
  CScriptedModel() {
    ReadScript();
    Record("Load", "");
  }
  // Written when the object is deleted, also through a CLibraryDevice pointer, so a test can tell
  // that a device was released.
  ~CScriptedModel() override { Record("Free", ""); }

  // A key that fills a list adds one entry per line, so line order is the order of answers. A
  // single value given twice keeps the last one.
  void ReadScript() {
    std::lock_guard<std::mutex> guard(g_Lock);
    // Numbered under the lock, so two objects made at once by different threads cannot share a
    // number.
    m_Id = ++g_Objects;
    std::ifstream script(Folder() + "/script");
    for (std::string line; std::getline(script, line);) {
      std::istringstream words(line);
      std::string key;
      words >> key;
      if (key == "audiocodec") {
        SLibDAudioCodecInfo codec;
        std::string rates, sizes, frequencies;
        // Words missing at the end of the line leave their strings empty, which gives empty lists
        // just as "-" does.
        words >> codec.codecName >> codec.channelCount >> rates >> sizes >> frequencies;
        codec.bitRates = Values(rates);
        codec.frameSizes = Values(sizes);
        codec.samplingRates = Values(frequencies);
        m_AudioCodecs.push_back(codec);
      } else if (key == "audioframe") {
        SAudioFetch fetch;
        words >> fetch.Code >> fetch.Kind >> fetch.Bytes;
        m_AudioFetches.push_back(fetch);
      } else if (key == "videocodec") {
        SLibDVideoCodecInfo codec;
        std::string sizes, rates, qualities, bitRates, govs;
        words >> codec.codecName >> sizes >> rates >> qualities >> bitRates >> govs;
        codec.imageSizes = Sizes(sizes);
        codec.frameRates = Values(rates);
        codec.qualities = Values(qualities);
        codec.bitRates = Values(bitRates);
        codec.govValues = Values(govs);
        m_VideoCodecs.push_back(codec);
      } else if (key == "daynight") {
        std::string codes;
        words >> codes;
        m_DayNightModes = Numbers(codes);
      } else if (key == "videoframe") {
        SVideoFetch fetch;
        // The path is only stored here; the file is opened at the fetch, so it may be written
        // after the object was made. As a single word it cannot contain blanks.
        words >> fetch.Code >> fetch.Kind >> fetch.File;
        m_VideoFetches.push_back(fetch);
      } else if (key == "counts") {
        words >> m_Info.videoInputCount >> m_Info.audioInputCount >> m_Info.ioCount >> m_Info.multiInputEncoder;
      } else if (key == "maker") {
        words >> m_Info.maker;
      } else if (key == "presets") {
        std::string list;
        words >> list;
        std::stringstream stream(list);
        for (std::string item; std::getline(stream, item, ',');) {
          const size_t colon = item.find(':');
          // "3:Door" becomes preset 3 named "Door". Without a colon, find gives npos and colon + 1
          // wraps to 0, so "7" becomes preset 7 named "7".
          m_Presets.push_back({std::atoi(item.substr(0, colon).c_str()), item.substr(colon + 1)});
        }
      } else if (key == "shadowtours") {
        int32_t count = 0;
        words >> m_Shadow.shadowTourOn >> m_Shadow.resumeTime >> m_Shadow.maximumRecordingTime >> count;
        // The tours are made up from the count: odd ones are on, and the recorded time is ten
        // times the number. A count of 2 gives tour 1 on with 10 and tour 2 off with 20.
        for (int32_t number = 1; number <= count; ++number) m_Shadow.tours[number] = {number % 2 == 1, number * 10};
        // Kept apart from the tour map, so a line with COUNT 0 still means that the model supports
        // shadow tours.
        m_HasShadowTours = true;
      } else {
        // Any other key is stored as a single number, 0 if none follows, and is looked up by name
        // in Value. A misspelled key is therefore accepted silently and the operation keeps its
        // fallback. A blank line ends here too, under an empty key that no operation asks for.
        int32_t value = 0;
        words >> value;
        m_Values[key] = value;
      }
    }
    // Set after the loop, so it holds for every script, even an absent one.
    m_Info.modelName = "SCRIPTED-1";
  }

  // On any scripted code other than kLibDDone the caller's structure stays as it was.
  int32_t GetDeviceInfo(SLibDDeviceInfo* info) override {
    const int32_t code = Value("deviceinfo", kLibDDone);
    if (code == kLibDDone) *info = m_Info;
    return code;
  }
  int32_t GetVideoOptionInfo(SLibDVideoOptionInfo* info) override {
    info->fractionalRates = Value("fractional", 0) != 0;
    return kLibDDone;
  }
  // Without "videocodec" lines the model offers one H.264 codec with a single size. The
  // "framelimit" value goes into that size only, so it has no effect once the script names codecs
  // of its own.
  int32_t GetVideoCodecInfo(SLibDVideoCodecList* list) override {
    SLibDVideoCodecInfo codec;
    codec.codecName = "H.264";
    codec.imageSizes = {{"1920x1080", 1920, 1080, Value("framelimit", 0)}};
    list->codecs = {codec};
    if (!m_VideoCodecs.empty()) list->codecs = m_VideoCodecs;
    list->channelCount = Value("streamtype", 0);
    return kLibDDone;
  }
  // Cameras read the day/night modes, I/O boxes the preset count; a model with neither has no head.
  int32_t GetPanTiltInfo(SLibDPanTiltInfo* info) override {
    // Tests that the key is present, not its value: "ptzpresets 0" gives a supported head with no
    // presets, while leaving the line out gives kLibDNotSupported.
    const bool presets = m_Values.count("ptzpresets") > 0;
    if (m_DayNightModes.empty() && !presets) return kLibDNotSupported;
    info->presetCount = Value("ptzpresets", 0);
    if (!m_DayNightModes.empty()) {
      info->dayNightFlag = true;
      info->dayNightModes = m_DayNightModes;
    }
    return kLibDDone;
  }
  // The line holds codec, size label, frame rate, quality, bit rate, GOV and usage mask in that
  // order. It is written before the code is looked up, so a refused setting is recorded as well.
  int32_t SetVideoChannel(const SLibDVideoSettings* settings) override {
    Record("SetVideoChannel", settings->codecName + " " + settings->imageSize.label + " " +
                                  std::to_string(settings->frameRate.value) + " " +
                                  std::to_string(settings->quality.value) + " " +
                                  std::to_string(settings->bitRate.value) + " " + std::to_string(settings->gov.value) +
                                  " " + std::to_string(settings->usageMask));
    return Value("setchannel", kLibDDone);
  }
  int32_t StopVideoChannel(int32_t channel) override { return Record2("StopVideoChannel", channel); }
  int32_t SetDayNightMode(int32_t mode) override { return Record2("SetDayNightMode", mode); }
  int32_t SetRendilMode(int32_t mode) override { return Record2("SetRendilMode", mode); }
  // A start that is scripted to fail still leaves its line in "calls".
  int32_t StartVideoStream() override {
    Record("StartVideoStream", "");
    return Value("startvideo", kLibDDone);
  }
  int32_t StopVideoStream() override {
    Record("StopVideoStream", "");
    return kLibDDone;
  }
  // Takes the next scripted fetch and copies the file's bytes into the caller's frame buffer.
  // Fetches are not recorded, unlike the audio ones.
  int32_t GetVideoFrame(SLibDFrame* frame) override {
    SVideoFetch fetch;
    {
      // Only the choice of the fetch is locked; reading a large file under g_Lock would hold up
      // the other scripted models.
      std::lock_guard<std::mutex> guard(g_Lock);
      if (m_NextVideoFetch < m_VideoFetches.size()) fetch = m_VideoFetches[m_NextVideoFetch++];
    }
    frame->kind = fetch.Kind;
    // Without a file the buffer is left as the caller passed it, and only kind and code are
    // answered. A file that cannot be opened counts as one of zero bytes.
    if (fetch.File != "-" && !fetch.File.empty()) {
      std::ifstream file(fetch.File, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      // If the buffer refuses the bytes, kLibDFrameTooLarge replaces the scripted code. The fetch
      // is used up all the same, so the next call goes on with the following one.
      if (!frame->buffer->Assign(reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<int32_t>(bytes.size())))
        return kLibDFrameTooLarge;
    }
    return fetch.Code;
  }
  // Recorded, so a test can check that each codec list it was given is also handed back.
  // ReleaseAudioInfo leaves no such line.
  int32_t ReleaseVideoCodecInfo(SLibDVideoCodecList* list) override {
    list->codecs.clear();
    Record("ReleaseVideoCodecInfo", "");
    return kLibDDone;
  }
  // One "audiocodec" line is enough to make audio supported; without any, the structure is not
  // touched.
  int32_t GetAudioInfo(SLibDAudioInfo* info) override {
    if (m_AudioCodecs.empty()) return kLibDNotSupported;
    info->codecs = m_AudioCodecs;
    info->keepBitOrder = Value("keeporder", 0) != 0;
    return kLibDDone;
  }
  int32_t ReleaseAudioInfo(SLibDAudioInfo* info) override {
    info->codecs.clear();
    return kLibDDone;
  }
  // Recorded as "HOST:PORT USER TIMEOUT STREAMMODE", which shows a test what the caller made of
  // its own settings.
  int32_t SetConnectInfo(const SLibDConnectInfo* info) override {
    Record("SetConnectInfo", info->hostName + ":" + std::to_string(info->portNumber) + " " + info->userName + " " +
                                 std::to_string(info->timeoutMs) + " " + std::to_string(info->streamMode));
    return kLibDDone;
  }
  // Counts and flags missing from the script are 0 and false, so a model without I/O lines reports
  // an empty box, not an error.
  int32_t GetIoInfo(SLibDIoInfo* info) override {
    info->inputCount = Value("inputs", 0);
    info->outputCount = Value("outputs", 0);
    info->firstFlag = Value("dcu", 0) != 0;
    info->detection = Value("mod", 0) != 0;
    info->secondFlag = Value("uod", 0) != 0;
    info->tampering = Value("tampering", 0) != 0;
    info->lastFlag = Value("edge", 0) != 0;
    return kLibDDone;
  }
  // The argument has no influence and the call is not recorded; unless scripted, the operation
  // counts as not supported.
  int32_t Reserved28(int32_t value) override { return Value("reserved28", kLibDNotSupported); }
  // Each call takes one line of "startalarm", so "0" followed by "1" scripts a first start with
  // code 0 and a retry with code 1. A blank line uses up its turn and counts as kLibDDone.
  int32_t StartAlarmMonitoring() override {
    const std::string line = NextLine("startalarm", m_NextStart);
    const int32_t code = line.empty() ? kLibDDone : std::atoi(line.c_str());
    Record2("StartAlarmMonitoring", code);
    return code;
  }
  int32_t StopAlarmMonitoring() override { return Record("StopAlarmMonitoring", ""); }
  // A line "1 3:0:1 4:0:0" gives code 1 and two states, pin 3 in state 1 and pin 4 in state 0,
  // both of kind 0. The entries are appended, so what the list already holds stays.
  int32_t GetIoStatus(SLibDIoStatusList* list) override {
    std::istringstream words(NextLine("iostatus", m_NextStatus));
    // Stays in place when NextLine returns an empty text, because extraction from an empty stream
    // leaves the variable alone.
    int32_t code = kLibDNoFrame;
    words >> code;
    for (std::string entry; words >> entry;) {
      SLibDIoStatus status;
      status.enabled = true;
      // Fields missing from an entry keep the defaults of SLibDIoStatus.
      std::sscanf(entry.c_str(), "%d:%d:%d", &status.number, &status.kind, &status.state);
      list->push_back(status);
    }
    // Polls that bring nothing are left out, otherwise a polling thread would fill "calls" with a
    // number of lines that depends on timing.
    if (code != kLibDNoFrame) Record2("GetIoStatus", code);
    return code;
  }
  int32_t SetAlarmOutput(const SLibDIoOutput* output) override {
    Record2("SetAlarmOutput", output->number, output->kind, output->state);
    return Value("setoutput", kLibDDone);
  }
  // Each window of record N gets the corner points (N, N) and (N + 100, N + 100): record 2 has (2,
  // 2), (102, 102) and threshold 42. The list and the position mode are filled even when the
  // scripted code is a failure.
  int32_t GetDetectionParam(std::vector<SLibDDetectionParam>* list, int32_t* positionMode) override {
    Record("GetDetectionParam", "");
    for (int32_t number = 1; number <= Value("detectionlist", 0); ++number) {
      SLibDDetectionParam param;
      param.number = number;
      for (SLibDDetectionWindow& window : param.windows) {
        window.points = {{number, number}, {number + 100, number + 100}};
        window.on = 1;
        window.mode = 0;
        window.threshold = 40 + number;
      }
      list->push_back(param);
    }
    *positionMode = 99;
    return Value("getdetection", kLibDDone);
  }
  int32_t ReleaseDetectionParam(std::vector<SLibDDetectionParam>* list) override {
    list->clear();
    return kLibDDone;
  }
  // "NUMBER THRESHOLD MINWIDTH then per window ON MODE X,Y,X,Y".
  int32_t SetDetectionParam(const SLibDDetectionParam* param) override {
    // Threshold and minimum width are taken from the first window only, so a difference in the
    // other windows does not show in the recorded line.
    std::string text = std::to_string(param->number) + " " + std::to_string(param->windows[0].threshold) + " " +
                       std::to_string(param->windows[0].minimumWidth);
    for (const SLibDDetectionWindow& window : param->windows) {
      text += " " + std::to_string(window.on) + " " + std::to_string(window.mode) + " ";
      // Points are joined by commas with none in front: (2, 2) and (102, 102) give "2,2,102,102".
      for (size_t point = 0; point < window.points.size(); ++point)
        text += (point == 0 ? "" : ",") + std::to_string(window.points[point].x) + "," +
                std::to_string(window.points[point].y);
    }
    Record("SetDetectionParam", text);
    return Value("setdetection", kLibDDone);
  }
  int32_t SetDetectionPositionMode(int32_t current) override {
    Record2("SetDetectionPositionMode", current);
    return Value("positionmode", kLibDDone);
  }
  int32_t StartDetectionRawData() override {
    Record("StartDetectionRawData", "");
    return Value("startrawdata", kLibDDone);
  }
  int32_t StopDetectionRawData() override { return Record("StopDetectionRawData", ""); }
  // The caller must provide room for four numbers. Values missing at the end of a line leave their
  // places in the array unchanged.
  int32_t GetDetectionRawData(int32_t* values) override {
    std::istringstream words(NextLine("rawdata", m_NextRawData));
    int32_t code = kLibDNoFrame;
    words >> code >> values[0] >> values[1] >> values[2] >> values[3];
    return code;
  }
  int32_t SetTamperingDetection(bool on, int32_t level) override {
    return Record2("SetTamperingDetection", on ? 1 : 0, level);
  }
  int32_t SetAudioDetection(bool on) override { return Record2("SetAudioDetection", on ? 1 : 0); }
  // Recorded as codec, bit rate, frame size, sampling rate and audio input, before the scripted
  // code is returned.
  int32_t SetAudioCodec(const SLibDAudioSettings* settings) override {
    Record("SetAudioCodec", settings->codecName + " " + std::to_string(settings->bitRate.value) + " " +
                                std::to_string(settings->frameSize.value) + " " +
                                std::to_string(settings->samplingRate.value) + " " +
                                std::to_string(settings->audioInput));
    return Value("setaudio", kLibDDone);
  }
  int32_t StartAudioStream() override {
    Record("StartAudioStream", "");
    return Value("startaudio", kLibDDone);
  }
  int32_t StopAudioStream() override {
    Record("StopAudioStream", "");
    return kLibDDone;
  }
  int32_t GetAudioFrame(SLibDAudioFrame* frame) override {
    SAudioFetch fetch;
    {
      // The block ends before Record is called below, which takes the same lock.
      std::lock_guard<std::mutex> guard(g_Lock);
      if (m_NextFetch < m_AudioFetches.size()) fetch = m_AudioFetches[m_NextFetch++];
    }
    frame->kind = fetch.Kind;
    // Clipped to the room the caller offers: 2000 scripted bytes for a size of 1024 give a length
    // of 1024, and the rest is dropped, not kept for the next fetch.
    frame->length = std::min(fetch.Bytes, frame->size);
    // The content counts 0 to 250 and starts again. As 251 does not divide 256, byte 256 is 5 and
    // not 0, so data shifted by a whole block can be told apart.
    for (int32_t i = 0; i < frame->length; ++i) frame->buffer[i] = static_cast<unsigned char>(i % 251);
    // Errors and frames are recorded with their code; the empty fetches of a polling caller are
    // not.
    if (fetch.Code != kLibDNoFrame) Record("GetAudioFrame", std::to_string(fetch.Code));
    return fetch.Code;
  }
  int32_t MovePanTilt(int32_t pan, int32_t tilt) override { return Record2("MovePanTilt", pan, tilt); }
  // The size of the image that the point refers to follows the coordinates, so the line reads "X Y
  // WIDTH HEIGHT".
  int32_t ZoomToPoint(int32_t x, int32_t y, const SLibDImageArea* area) override {
    return Record2("ZoomToPoint", x, y, area->width, area->height);
  }
  int32_t ZoomToArea(int32_t x, int32_t y, int32_t width, int32_t height, const SLibDImageArea* area) override {
    return Record2("ZoomToArea", x, y, width, height, area->width, area->height);
  }
  int32_t MoveZoom(int32_t speed) override { return Record2("MoveZoom", speed); }
  int32_t SetFocusMode(bool automatic) override { return Record2("SetFocusMode", automatic ? 1 : 0); }
  int32_t MoveFocus(int32_t speed) override { return Record2("MoveFocus", speed); }
  int32_t CallPreset(int32_t index) override { return Record2("CallPreset", index); }
  int32_t ClearPreset(int32_t index) override { return Record2("ClearPreset", index); }
  // The answer can be scripted with a "setpreset CODE" line. The stored list is not changed, so
  // GetPresetList keeps returning what the script named.
  int32_t SetPreset(const SLibDPreset* preset) override {
    Record("SetPreset", std::to_string(preset->index) + " " + preset->name);
    return Value("setpreset", kLibDDone);
  }
  // Replaces the caller's list instead of appending, and does so whatever code is returned.
  int32_t GetPresetList(std::vector<SLibDPreset>* list) override {
    Record("GetPresetList", "");
    *list = m_Presets;
    return Value("presetlist", kLibDDone);
  }
  int32_t ReleasePresetList(std::vector<SLibDPreset>* list) override {
    list->clear();
    return kLibDDone;
  }
  int32_t InquireShadowTours(SLibDShadowTourList* list) override {
    if (!m_HasShadowTours) return kLibDNotSupported;
    *list = m_Shadow;
    return kLibDDone;
  }
  int32_t ReleaseShadowTours(SLibDShadowTourList* list) override {
    list->tours.clear();
    Record("ReleaseShadowTours", "");
    return kLibDDone;
  }
  // Each tour is added as "NUMBER:ON/TIME", so tour 2, off with a time of 20, is written as
  // "2:0/20". m_Shadow stays as scripted.
  int32_t SetShadowTour(const SLibDShadowTourList* list) override {
    std::string text = std::to_string(list->shadowTourOn) + " " + std::to_string(list->resumeTime) + " " +
                       std::to_string(list->maximumRecordingTime);
    for (const auto& [number, tour] : list->tours)
      text += " " + std::to_string(number) + ":" + std::to_string(tour.on) + "/" + std::to_string(tour.recordedTime);
    Record("SetShadowTour", text);
    return kLibDDone;
  }
  int32_t StartShadowTour(int32_t count) override { return Record2("StartShadowTour", count); }
  int32_t StartShadowTourRecord(int32_t tour) override { return Record2("StartShadowTourRecord", tour); }
  int32_t StopShadowTourRecord() override { return Record("StopShadowTourRecord", ""); }

 private:
  // Uses find, because operator[] would insert the key and make a missing line look like a
  // scripted 0. No lock is needed, as m_Values does not change after the constructor.
  int32_t Value(const std::string& key, int32_t fallback) const {
    const auto found = m_Values.find(key);
    return found != m_Values.end() ? found->second : fallback;
  }
  // The line of a folder file at the index, which then moves on; empty after the last.
  std::string NextLine(const char* file, size_t& index) const {
    // The file is opened and counted through from its start on each call, so a test may append
    // lines while the object lives. Lines already taken must stay in place, since the position is
    // a line number.
    std::lock_guard<std::mutex> guard(g_Lock);
    std::ifstream lines(Folder() + "/" + file);
    size_t at = 0;
    for (std::string line; std::getline(lines, line); ++at)
      if (at == index) {
        // Moves on only when a line was found. At the end the index stays, and a line added later
        // is the next one taken.
        ++index;
        return line;
      }
    return "";
  }
  // Returns kLibDDone so that an operation without a scripted code can record and answer in one
  // statement.
  int32_t Record(const char* operation, const std::string& arguments) const {
    std::lock_guard<std::mutex> guard(g_Lock);
    // Declared after the guard and so closed before the lock is released: the line is complete in
    // the file before another object can write.
    std::ofstream calls(Folder() + "/calls", std::ios::app);
    calls << m_Id << " " << operation << (arguments.empty() ? "" : " ") << arguments << "\n";
    return kLibDDone;
  }
  // Joins any number of integers with blanks and records them; callers turn a bool into 1 or 0
  // themselves.
  template <class... TArguments>
  int32_t Record2(const char* operation, TArguments... arguments) const {
    // The fold runs from left to right, and the text is empty only for the first number, so 10 and
    // -5 give "10 -5" without a leading blank.
    std::string text;
    ((text += (text.empty() ? "" : " ") + std::to_string(arguments)), ...);
    return Record(operation, text);
  }

  int m_Id = 0;
  SLibDDeviceInfo m_Info;
  // The lines with a single number, by key. Absence has a meaning of its own: Value then returns
  // the fallback of the operation.
  std::map<std::string, int32_t> m_Values;
  std::vector<SLibDAudioCodecInfo> m_AudioCodecs;
  std::vector<SAudioFetch> m_AudioFetches;
  std::vector<SLibDVideoCodecInfo> m_VideoCodecs;
  std::vector<int32_t> m_DayNightModes;
  std::vector<SVideoFetch> m_VideoFetches;
  // Position in m_VideoFetches, changed under g_Lock. Video and audio advance independently of
  // each other.
  size_t m_NextVideoFetch = 0;
  size_t m_NextFetch = 0;
  std::vector<SLibDPreset> m_Presets;
  SLibDShadowTourList m_Shadow;
  bool m_HasShadowTours = false;
  // Positions in the folder files belong to the object, so a newly made model starts again at the
  // first line of each file.
  size_t m_NextStart = 0;
  size_t m_NextStatus = 0;
  size_t m_NextRawData = 0;
};

}  // namespace

// The caller owns the object; deleting it writes the "Free" line.
CLibraryDevice* NewModelDevice() { return new CScriptedModel(); }
