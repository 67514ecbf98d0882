/*
 * Builds the labelled lists and fills the record fields that the model classes share. The lists
 * are layered: numbers are paired with their texts first, VideoCodec packs such lists into one
 * codec entry, and ReplaceCodecs moves finished entries into a model's codec list. The setters
 * write into records the caller owns and leave the fields they don't name alone.
 * SetFixedCameraRecords differs for pan/tilt, where it replaces the whole record, so a model's own
 * pan/tilt values have to be written after it. Nothing is kept between calls.
 */
#include "plugins/models/ModelTables.h"

namespace models {

namespace {

// Derives label and value from the same number, so the two can't drift apart: 15 with "fps" gives
// {"15fps", 15}. The unit is appended as it stands, so a space before it would have to be part of
// the argument.
std::vector<SLibDNamedValue> Items(std::initializer_list<int32_t> values, const char* unit) {
  std::vector<SLibDNamedValue> items;
  items.reserve(values.size());
  for (const int32_t value : values) items.push_back({std::to_string(value) + unit, value});
  return items;
}

}  // namespace

std::vector<SLibDResolution> ImageSizes(SizeList sizes) {
  std::vector<SLibDResolution> items;
  items.reserve(sizes.size());
  for (const auto& [width, height] : sizes) {
    items.push_back({std::to_string(width) + "x" + std::to_string(height), width, height, 0});
  }
  return items;
}

std::vector<SLibDNamedValue> FrameRates(std::initializer_list<int32_t> rates) { return Items(rates, "fps"); }

std::vector<SLibDNamedValue> StandardFrameRates() { return FrameRates({1, 2, 3, 4, 5, 6, 8, 10, 12, 15, 16, 20, 25, 30}); }

std::vector<SLibDNamedValue> Qualities() {
  std::vector<SLibDNamedValue> items;
  for (int32_t level = 1; level <= 10; ++level) items.push_back({"Level " + std::to_string(level), level});
  return items;
}

std::vector<SLibDNamedValue> StandardBitRates() {
  return Items({64, 128, 256, 384, 512, 768, 1024, 1536, 2048, 3072, 4096, 5120, 6144, 7168, 8192}, "kbit/s");
}

std::vector<SLibDResolution> SixteenByNineImageSizes() {
  return ImageSizes({{320, 192}, {640, 368}, {800, 480}, {1024, 576}, {1280, 720}, {1280, 800}, {1376, 768},
                     {1440, 912}, {1680, 1056}, {1920, 1080}});
}

// A single -1 discards both arguments, so a given width is never combined with a default height:
// (1920, -1) with defaults 1280 and 720 gives 1280x720.
std::pair<int32_t, int32_t> CaptureSize(int32_t width, int32_t height, int32_t defaultWidth, int32_t defaultHeight) {
  if (width == -1 || height == -1) return {defaultWidth, defaultHeight};
  return {width, height};
}

// The lists come in by value and are moved into the entry, so a caller can pass temporaries
// without a copy or keep its own list by passing an lvalue.
SLibDVideoCodecInfo VideoCodec(const char* name, std::vector<SLibDResolution> sizes,
                               std::vector<SLibDNamedValue> frameRates, std::vector<SLibDNamedValue> qualities,
                               std::vector<SLibDNamedValue> bitRates) {
  SLibDVideoCodecInfo codec;
  codec.codecName = name;
  codec.imageSizes = std::move(sizes);
  codec.frameRates = std::move(frameRates);
  codec.qualities = std::move(qualities);
  codec.bitRates = std::move(bitRates);
  codec.govValues = {{"none", 0}};
  return codec;
}

// The sizes are taken by reference and copied into each entry, because otherSizes is needed twice
// and a move would leave the second entry empty.
std::vector<SLibDVideoCodecInfo> ThreeStandardCodecs(const std::vector<SLibDResolution>& jpegSizes,
                                                     const std::vector<SLibDResolution>& otherSizes) {
  return {VideoCodec("JPEG", jpegSizes, StandardFrameRates(), Qualities(), {}),
          VideoCodec("MPEG4", otherSizes, StandardFrameRates(), Qualities(), StandardBitRates()),
          VideoCodec("H.264", otherSizes, StandardFrameRates(), Qualities(), StandardBitRates())};
}

void SetCodecListScalars(SLibDVideoCodecList& list, const SCodecListScalars& scalars) {
  list.channelCount = scalars.ChannelCount;
  list.secondChannelCount = scalars.SecondChannelCount;
  list.featureFlags = scalars.FeatureFlags;
  list.furtherValues = scalars.Values;
}

void ReplaceCodecs(SLibDVideoCodecList& list, std::vector<SLibDVideoCodecInfo> codecs, bool eflip) {
  list.codecNames.clear();
  // The names are copied before the entries are moved away on the next statement; after the move
  // codecs could no longer be relied on to hold them.
  for (const SLibDVideoCodecInfo& codec : codecs) list.codecNames.push_back(codec.codecName);
  list.codecs = std::move(codecs);
  list.eflip = eflip ? 1 : 0;
  list.integerList.clear();
}

void SetIdentity(SLibDDeviceInfo& device, SLibDVideoOptionInfo& option, const SModelIdentity& identity) {
  device.maker = "Corvell Corporation";
  device.modelName = identity.ModelName;
  device.version = "1.00";
  // Every model has one I/O set and no audio output.
  device.firstCount = 1;
  device.videoInputCount = identity.VideoInputCount;
  device.audioInputCount = identity.AudioInputCount;
  device.audioOutputCount = 0;
  device.ioCount = 1;
  device.panTiltCount = identity.PanTiltCount;
  device.multiInputEncoder = identity.MultiInputEncoder;
  option.options = {true, false, false};
  option.fractionalRates = false;
  option.portRange = "80,1024-65535";
}

void SetAudioInfo(SLibDAudioInfo& info, std::vector<SLibDAudioCodecInfo> codecs, std::vector<SLibDNamedValue> items) {
  info.codecs = std::move(codecs);
  info.secondCodecs.clear();
  info.items = std::move(items);
  info.secondItems.clear();
}

// One frame of 1280 bytes at 64000 bit/s, which is 8000 bytes per second, lasts 160 ms.
SLibDAudioCodecInfo G711AudioCodec() {
  SLibDAudioCodecInfo codec;
  codec.codecName = "G711";
  codec.bitRates = {{"64 Kbps", 64000}};
  codec.frameSizes = {{"1280 bytes", 1280}};
  codec.samplingRates = {{"8 kHz", 8000}};
  codec.channelCount = 1;
  return codec;
}

namespace {

std::vector<SLibDAudioCodecInfo> G711G726AudioCodecs() {
  SLibDAudioCodecInfo g726;
  g726.codecName = "G726";
  // Bit rates and frame sizes stand in matching order, and each pair again covers 160 ms: 40000
  // bit/s is 5000 bytes per second, and 800 bytes of that last 0.16 s; 16000 bit/s with 320 bytes
  // gives the same.
  g726.bitRates = {{"40 Kbps", 40000}, {"32 Kbps", 32000}, {"24 Kbps", 24000}, {"16 Kbps", 16000}};
  g726.frameSizes = {{"800 bytes", 800}, {"640 bytes", 640}, {"480 bytes", 480}, {"320 bytes", 320}};
  g726.samplingRates = {{"8 kHz", 8000}};
  g726.channelCount = 1;
  return {G711AudioCodec(), g726};
}

}  // namespace

void SetIoInfo(SLibDIoInfo& info, const SIoCapabilities& capabilities) {
  info.inputCount = capabilities.InputCount;
  info.outputCount = capabilities.OutputCount;
  info.firstFlag = true;
  info.detection = true;
  info.detectionValues = capabilities.DetectionValues;
  info.secondFlag = false;
  info.furtherValues = {0, 0, 0};
  info.tampering = capabilities.Tampering;
  info.audioDetection = false;
  info.lastFlag = false;
}

SLibDPanTiltInfo DefaultPanTiltInfo() {
  SLibDPanTiltInfo info;
  info.protocols = {{"Default", 0}};
  return info;
}

void SetFixedCameraRecords(SLibDAudioInfo& audio, SLibDIoInfo& io, SLibDPanTiltInfo& panTilt, int32_t outputCount) {
  // Both items carry the value 0, so only their labels tell them apart.
  SetAudioInfo(audio, G711G726AudioCodecs(), {{"low", 0}, {"high", 0}});
  SetIoInfo(io, {1, outputCount, {4, 4, 1}, true});
  // This assignment overwrites the whole record, so the exposure modes and flags below must be set
  // after it.
  panTilt = DefaultPanTiltInfo();
  SLibDPanTiltModeInfo fullAuto;
  fullAuto.modeName = "Full auto";
  SLibDPanTiltModeInfo shutterPriority;
  shutterPriority.modeName = "Shutter Priority";
  // The choices have empty labels and are identified by value alone; "Full auto" gets no choices.
  for (int32_t value = 0; value < 15; ++value) shutterPriority.shutterChoices.push_back({"", value});
  panTilt.exposureModes = {fullAuto, shutterPriority};
  panTilt.backlightFlag = true;
  panTilt.dayNightFlag = true;
}

}  // namespace models
