// A plug-in model for the frame's tests. It fills every record that has a release
// operation with nested lists built inside the library, names itself by TEST_MODEL_NAME,
// and opens its log file the way the drivers do (the name first, then the connection).
// Everything else keeps the interface's defaults.

#include <string>

#include "plugins/base/FileLogger.h"
#include "plugins/base/LibraryDevice.h"
#include "plugins/base/LibraryExports.h"

namespace {

// Longer than any short-string buffer, so every text lives on the heap.
std::string Text(const char* what) { return std::string(what) + std::string(40, '.'); }

std::vector<SLibDNamedValue> Items(int32_t count) {
  std::vector<SLibDNamedValue> items;
  for (int32_t i = 0; i < count; ++i) items.push_back({Text("item"), i});
  return items;
}

class CTestModel : public CLibraryDevice {
 public:
  int32_t GetDeviceInfo(SLibDDeviceInfo* info) override {
    info->modelName = TEST_MODEL_NAME;
    return kLibDDone;
  }

  int32_t GetVideoCodecInfo(SLibDVideoCodecList* list) override {
    for (const char* name : {"JPEG", "H.264"}) {
      SLibDVideoCodecInfo codec;
      codec.codecName = name;
      codec.imageSizes = {{Text("640x480"), 640, 480, 0}, {Text("320x240"), 320, 240, 0}};
      codec.frameRates = Items(3);
      codec.qualities = Items(2);
      codec.bitRates = Items(4);
      codec.govValues = Items(1);
      list->codecs.push_back(codec);
      list->codecNames.push_back(Text(name));
    }
    list->integerList = {0, 180};
    return kLibDDone;
  }

  int32_t GetAudioInfo(SLibDAudioInfo* info) override {
    SLibDAudioCodecInfo codec;
    codec.codecName = Text("G711");
    codec.bitRates = Items(1);
    codec.frameSizes = Items(2);
    codec.samplingRates = Items(1);
    info->codecs = {codec, codec};
    info->secondCodecs = {codec};
    info->items = Items(2);
    info->secondItems = Items(1);
    info->keepBitOrder = true;
    return kLibDDone;
  }

  int32_t GetPanTiltInfo(SLibDPanTiltInfo* info) override {
    info->protocols = Items(1);
    info->zoomTable = {{1, 0}, {2, 100}};
    SLibDPanTiltModeInfo mode;
    mode.modeName = Text("Shutter Priority");
    mode.shutterChoices = Items(15);
    mode.irisChoices = Items(2);
    mode.thirdChoices = Items(1);
    info->exposureModes = {mode, mode};
    info->dayNightModes = {0, 10};
    return kLibDDone;
  }

  int32_t InquireTours(SLibDTourList* list) override {
    for (int32_t number = 1; number <= 3; ++number) list->tours[number].sequence = {1, 2, number};
    return kLibDDone;
  }

  int32_t InquireShadowTours(SLibDShadowTourList* list) override {
    list->tours[1].recordedTime = 30;
    list->tours[2].on = true;
    return kLibDDone;
  }

  int32_t GetPresetList(std::vector<SLibDPreset>* list) override {
    for (int32_t index = 0; index < 3; ++index) list->push_back({index, Text("preset")});
    return kLibDDone;
  }

  int32_t GetDetectionParam(std::vector<SLibDDetectionParam>* list, int32_t* positionMode) override {
    SLibDDetectionParam param;
    param.number = 99;
    for (SLibDDetectionWindow& window : param.windows) window.points = {{0, 0}, {100, 100}};
    *list = {param, param};
    *positionMode = 99;
    return kLibDDone;
  }

  int32_t SearchEdgeStorage(SLibDRecordedClipList* list) override {
    SLibDRecordedClip clip;
    clip.streamName = Text("clip");
    clip.status = Text("ok");
    *list = {clip, clip};
    return kLibDDone;
  }

  int32_t SetLogFileName(const char* path) override {
    m_LogFileName = path;
    return kLibDDone;
  }

  int32_t SetConnectInfo(const SLibDConnectInfo*) override {
    m_LogFile.SetFileName(m_LogFileName.c_str());
    m_LogFile.Open();
    return kLibDDone;
  }

  // Tells the host which log file name this library starts with.
  int32_t GetLastErrorText(std::string* text) override {
    *text = plugins::CFileLogger::GetDefaultFileName();
    return kLibDDone;
  }

 private:
  std::string m_LogFileName;
  plugins::CFileLogger m_LogFile;
};

}  // namespace

CLibraryDevice* NewModelDevice() { return new CTestModel; }
