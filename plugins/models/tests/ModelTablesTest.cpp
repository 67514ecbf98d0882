// The six maker plug-in libraries as the core loads them: each one's identity, gates,
// masks and records, and its codec lists for each standard and capture size.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "plugins/base/LibraryDevice.h"
#include "plugins/models/tests/ModelTest.h"
#include "plugins/tests/support/LibraryHost.h"

namespace {

// The order has no meaning; tests that expect different results per model name the libraries in
// their own tables.
const char* const kLibraries[] = {"CorvellJqmQ20", "CorvellJqmQ21", "CorvellJqmQ22",
                                  "CorvellJqmQ23", "CorvellJqmQ24", "CorvellVtzKb71"};

// One object of a library, loaded as the core loads it.
class CModel {
 public:
  // The host is declared before the device, so it exists when Create is called and is destroyed
  // after the device it created.
  explicit CModel(const std::string& library) : m_Host(ModelLibraryPath(library)), m_Device(m_Host.Create()) {}
  // Has to be checked before either operator is used, since both dereference the device without a
  // test of their own.
  bool IsReady() const { return m_Device != nullptr; }
  std::string Failure() const { return m_Host.Failure(); }
  CLibraryDevice& operator*() const { return *m_Device; }
  CLibraryDevice* operator->() const { return m_Device.get(); }

 private:
  CLibraryHost m_Host;
  CLibraryHost::DevicePtr m_Device;
};

// Joins the labels with commas so that a whole list can be compared as one string. A comma is
// added only once there is some text, so a list of nothing but empty labels gives "", the same as
// an empty list. Such lists have to be compared item by item, as the shutter choices are below.
template <typename Item>
std::string Labels(const std::vector<Item>& items) {
  std::string text;
  for (const Item& item : items) text += (text.empty() ? "" : ",") + item.label;
  return text;
}

// A codec entry as "name | sizes | frame rates | qualities | bit rates | fifth list".
std::string Describe(const SLibDVideoCodecInfo& codec) {
  // An empty list still takes its place between the bars, which is why the expected text for JPEG
  // contains "|  |" where the bit rates would be.
  return codec.codecName + " | " + Labels(codec.imageSizes) + " | " + Labels(codec.frameRates) + " | " +
         Labels(codec.qualities) + " | " + Labels(codec.bitRates) + " | " + Labels(codec.govValues);
}

// Items whose numbers disagree with their texts ("640x480" 640 480 0, "15fps" 15, "Level 3" 3,
// "64kbit/s" 64), which the host shows and the driver sends.
std::vector<std::string> MismatchedItems(const SLibDVideoCodecInfo& codec) {
  // Collects the offending labels instead of returning a flag, so that a failing comparison prints
  // which items are wrong. An empty result means that the entry is consistent.
  std::vector<std::string> wrong;
  for (const SLibDResolution& size : codec.imageSizes) {
    // Builds the label again from the numbers and compares, so a swapped width and height is found
    // as well as a mistyped text.
    const std::string label = std::to_string(size.width) + "x" + std::to_string(size.height);
    if (size.label != label || size.frameRateLimit != 0) wrong.push_back(size.label);
  }
  // Frame rates have only a unit and qualities only a prefix, so the other part is passed as an
  // empty string: 3 with "Level " must read "Level 3".
  const auto check = [&](const std::vector<SLibDNamedValue>& items, const std::string& prefix, const std::string& unit) {
    for (const SLibDNamedValue& item : items) {
      if (item.label != prefix + std::to_string(item.value) + unit) wrong.push_back(item.label);
    }
  };
  check(codec.frameRates, "", "fps");
  check(codec.qualities, "Level ", "");
  for (const SLibDNamedValue& rate : codec.bitRates) {
    // JQM-Q24's own H.264 texts are checked on their own.
    if (rate.label.ends_with("kbit/s") && rate.label != std::to_string(rate.value) + "kbit/s") wrong.push_back(rate.label);
  }
  // Only the value is checked here; the label "none" is compared through the described text.
  for (const SLibDNamedValue& item : codec.govValues) {
    if (item.value != 0) wrong.push_back(item.label);
  }
  return wrong;
}

// The expected texts are written out here and not built with the functions under test, so an error
// in a shared list can't cancel itself out.
const std::string kStandardRates = "1fps,2fps,3fps,4fps,5fps,6fps,8fps,10fps,12fps,15fps,16fps,20fps,25fps,30fps";
const std::string kLevels = "Level 1,Level 2,Level 3,Level 4,Level 5,Level 6,Level 7,Level 8,Level 9,Level 10";
const std::string kBitRates =
    "64kbit/s,128kbit/s,256kbit/s,384kbit/s,512kbit/s,768kbit/s,1024kbit/s,1536kbit/s,2048kbit/s,3072kbit/s,"
    "4096kbit/s,5120kbit/s,6144kbit/s,7168kbit/s,8192kbit/s";
const std::string kWide = "320x192,640x368,800x480,1024x576,1280x720,1280x800,1376x768,1440x912,1680x1056,1920x1080";

// "JPEG", "MPEG4" and "H.264" with the standard choices and the sizes and rates given.
std::vector<std::string> ThreeCodecs(const std::string& jpegSizes, const std::string& otherSizes,
                                     const std::string& rates = kStandardRates) {
  // The rates are a parameter because the encoder has its own for each standard; the other models
  // that use this take the default. Qualities and bit rates are the same in each use.
  return {"JPEG | " + jpegSizes + " | " + rates + " | " + kLevels + " |  | none",
          "MPEG4 | " + otherSizes + " | " + rates + " | " + kLevels + " | " + kBitRates + " | none",
          "H.264 | " + otherSizes + " | " + rates + " | " + kLevels + " | " + kBitRates + " | none"};
}

// The symbols are compared as a whole list, so an additional export fails just as a missing one
// does. The filter library may stand anywhere among the needed ones.
TEST(ModelTablesTest, EachLibraryExportsTheFactoryPairAndNeedsTheFilter) {
  for (const char* library : kLibraries) {
    SCOPED_TRACE(library);
    const std::string path = ModelLibraryPath(library);
    EXPECT_EQ(DefinedDynamicSymbols(path), (std::vector<std::string>{"FreeLibraryDevice", "LoadLibraryDevice"}));
    const std::vector<std::string> needed = NeededLibraries(path);
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libCorvellCommonFilter.so"), needed.end());
  }
}

// Goes through the information calls of a newly created device, without a camera or a connection.
// The audio column holds the code of GetAudioInfo, which succeeds for one model only.
TEST(ModelTablesTest, IdentityGatesAndMasks) {
  struct SCase {
    const char* Library;
    const char* ModelName;
    int32_t VideoInputs, AudioInputs, PanTilts;
    bool MultiInputEncoder;
    uint32_t Mask;
    int32_t AudioResult;
  };
  // Bit 0x010 is in every mask, and five of the models add one bit to it: 0x110 is 0x100 and
  // 0x010, 0x090 is 0x080 and 0x010.
  const SCase cases[] = {
      {"CorvellJqmQ21", "JQM-Q21", 1, 0, 1, false, 0x110, kLibDNotSupported},
      {"CorvellJqmQ20", "JQM-Q20", 1, 0, 1, false, 0x110, kLibDNotSupported},
      {"CorvellJqmQ22", "JQM-Q22", 1, 0, 1, false, 0x090, kLibDNotSupported},
      {"CorvellJqmQ23", "JQM-Q23", 1, 0, 1, false, 0x410, kLibDNotSupported},
      {"CorvellJqmQ24", "JQM-Q24", 1, 1, 1, false, 0x1010, kLibDDone},
      {"CorvellVtzKb71", "VTZ-KB71", 4, 0, 4, true, 0x010, kLibDNotSupported},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Library);
    CModel model(test.Library);
    ASSERT_TRUE(model.IsReady()) << model.Failure();

    SLibDDeviceInfo device;
    ASSERT_EQ(model->GetDeviceInfo(&device), kLibDDone);
    EXPECT_EQ(device.maker, "Corvell Corporation");
    EXPECT_EQ(device.modelName, test.ModelName);
    EXPECT_EQ(device.version, "1.00");
    // This text and the next one are not among the fields SetIdentity writes, so they must come
    // from elsewhere in the device.
    EXPECT_EQ(device.fourthText, "1.0.0.0");
    EXPECT_EQ(device.fifthText, "Corvell Corporation");
    EXPECT_EQ(device.firstCount, 1);
    EXPECT_EQ(device.videoInputCount, test.VideoInputs);
    EXPECT_EQ(device.audioInputCount, test.AudioInputs);
    EXPECT_EQ(device.audioOutputCount, 0);
    EXPECT_EQ(device.ioCount, 1);
    EXPECT_EQ(device.panTiltCount, test.PanTilts);
    EXPECT_EQ(device.multiInputEncoder, test.MultiInputEncoder);

    SLibDVideoOptionInfo option;
    ASSERT_EQ(model->GetVideoOptionInfo(&option), kLibDDone);
    EXPECT_EQ(option.options, (std::array<bool, 3>{true, false, false}));
    EXPECT_FALSE(option.fractionalRates);
    EXPECT_EQ(option.portRange, "80,1024-65535");

    SLibDVideoCodecList codecs;
    ASSERT_EQ(model->GetVideoCodecInfo(&codecs), kLibDDone);
    EXPECT_EQ(static_cast<uint32_t>(codecs.codecSupportMask), test.Mask);
    // Asks for each bit that occurs in any of the masks, so that a model must deny the bits of the
    // others as well as confirm its own.
    for (const uint32_t bit : {0x010u, 0x080u, 0x100u, 0x400u, 0x1000u}) {
      EXPECT_EQ(model->HasCodecCapability(bit), (test.Mask & bit) != 0 ? 1 : 0) << std::hex << bit;
    }
    // Zero names no capability and must be answered with 0, not taken as a match.
    EXPECT_EQ(model->HasCodecCapability(0), 0);
    EXPECT_EQ(model->ReleaseVideoCodecInfo(&codecs), kLibDDone);

    SLibDAudioInfo audio;
    EXPECT_EQ(model->GetAudioInfo(&audio), test.AudioResult);
    // Releasing has to succeed even where the audio information was refused and the record is
    // still empty.
    EXPECT_EQ(model->ReleaseAudioInfo(&audio), kLibDDone);
    SLibDIoInfo io;
    EXPECT_EQ(model->GetIoInfo(&io), kLibDDone);
    SLibDPanTiltInfo panTilt;
    EXPECT_EQ(model->GetPanTiltInfo(&panTilt), kLibDDone);
    EXPECT_EQ(model->ReleasePanTiltInfo(&panTilt), kLibDDone);
  }
}

// Reads the values written by SetCodecListScalars together with those set by ReplaceCodecs, first
// as constructed and then after a rebuild.
TEST(ModelTablesTest, CodecListScalars) {
  struct SCase {
    const char* Library;
    int32_t Channels, SecondChannels;
    std::array<bool, 5> Flags;
    std::array<int32_t, 4> Values;
    int32_t Eflip;
  };
  const SCase cases[] = {
      {"CorvellJqmQ21", 2, 2, {true, false, false, false, true}, {328, 200, 140, 245}, 0},
      {"CorvellJqmQ20", 2, 2, {true, false, false, false, false}, {227, 149, 108, 155}, 1},
      {"CorvellJqmQ22", 2, 2, {true, false, false, false, true}, {227, 149, 108, 0}, 0},
      {"CorvellJqmQ23", 2, 2, {true, false, false, false, false}, {227, 149, 108, 0}, 0},
      {"CorvellJqmQ24", 4, 3, {false, false, false, true, false}, {0, 0, 0, 0}, 0},
      {"CorvellVtzKb71", 2, 2, {false, true, true, false, false}, {153, 103, 73, 0}, 0},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Library);
    CModel model(test.Library);
    ASSERT_TRUE(model.IsReady()) << model.Failure();
    // A rebuild for another standard and a 4:3 capture size writes them again: they must
    // come out the same.
    for (const bool rebuilt : {false, true}) {
      if (rebuilt) {
        // One call changes both the capture size and the standard, so models that depend on either
        // of them have to build their tables again.
        ASSERT_EQ(model->SetImageMaxSize(1280, 960, 1), kLibDDone);
      }
      SLibDVideoCodecList codecs;
      ASSERT_EQ(model->GetVideoCodecInfo(&codecs), kLibDDone);
      EXPECT_EQ(codecs.channelCount, test.Channels);
      EXPECT_EQ(codecs.secondChannelCount, test.SecondChannels);
      EXPECT_EQ(codecs.featureFlags, test.Flags);
      // This flag is not part of the scalars a model passes in; it keeps its default.
      EXPECT_FALSE(codecs.edgeStorage);
      EXPECT_EQ(codecs.furtherValues, test.Values);
      EXPECT_EQ(codecs.eflip, test.Eflip);
      EXPECT_TRUE(codecs.integerList.empty());
      std::vector<std::string> names;
      for (const SLibDVideoCodecInfo& codec : codecs.codecs) names.push_back(codec.codecName);
      // The names must stay parallel to the entries, in number and in order, since both lists are
      // handed to the host. After a rebuild, names that were added to the old ones instead of
      // replacing them would show up here.
      EXPECT_EQ(codecs.codecNames, names);
      model->ReleaseVideoCodecInfo(&codecs);
    }
    // No edge storage: its operations answer -100.
    SLibDEdgeStorageInfo edge;
    // The refusal does not depend on the rebuild, so it is checked once after the loop.
    EXPECT_EQ(model->GetEdgeStorageInfo(&edge), kLibDNotSupported);
    EXPECT_EQ(model->SetEdgeStorageOption(true), kLibDNotSupported);
  }
}

// Compares complete codec lists as text. Each case starts from a new device and makes at most one
// call, so the result can't depend on the case before it. The detection size is checked along with
// it, because the same table builder sets it.
TEST(ModelTablesTest, CodecListsForEachStandardAndCaptureSize) {
  struct SCase {
    const char* Library;
    const char* Rebuild;
    // An empty function is tested for before the call, so a nullptr in the table leaves the device
    // as it was constructed.
    std::function<int32_t(CLibraryDevice&)> Call;  // none: as constructed
    std::vector<std::string> Codecs;
    int32_t DetectionWidth, DetectionHeight;
  };
  // The size lists are written in the order the model must give them. 1920x1440 and 1280x960 both
  // select this 4:3 list; for the smaller one the table cuts it before ",1280x1024", so that
  // 1280x960 is the last size left.
  const std::string kQ21FourByThree =
      "320x240,384x288,640x480,704x576,720x480,720x576,768x576,800x600,1024x768,1280x960,1280x1024,1600x1200,1920x1440";
  // A capture size of 2048x1536 adds that size for JPEG but not for the other two codecs, so the
  // case appends it to the first argument only.
  const std::string kQ20FourByThree =
      "176x144,320x240,352x288,384x288,640x480,704x576,720x480,720x576,768x576,800x600,1024x768,1280x960,1280x1024,"
      "1600x1200";
  // The part that both cases of this model share. The capture size decides what follows: 1280x720
  // adds just itself, while 1280x1024 adds five sizes from 1024x768 upwards.
  const std::string kQ22Base = "320x192,320x240,384x288,640x368,640x480,704x576,720x480,720x576,768x576,800x480,800x600,1024x576";
  // The largest entry is 800x600 although the detection size is 1280x1024. Neither changes when
  // another capture size is set.
  const std::string kQ23 = "320x240,352x288,640x480,704x576,720x480,720x576,800x600";
  const std::string kQ24 = "640x480,800x600,1600x1200,2048x1536,2560x1920";
  // This model has two codecs in place of three. JPEG has qualities and no bit rates, H.264 the
  // reverse, and 13fps is offered for JPEG only.
  const std::vector<std::string> kQ24Codecs = {
      "JPEG | " + kQ24 + " | 1fps,2fps,3fps,5fps,8fps,10fps,13fps | " + kLevels + " |  | none",
      "H.264 | " + kQ24 + " | 1fps,2fps,3fps,5fps,8fps,10fps |  | 64 Kbps,128 Kbps,256 Kbps,512 Kbps,768 Kbps,"
      "1000 kbps,2000 kbps,3000 kbps,4000 kbps,6000 kbps,8000 kbps,10000 kbps,12000 kbps,14000 kbps,16000 kbps | none"};
  // These helpers return a call that carries copies of its arguments, so it can still be run after
  // the table has been built.
  const auto standard = [](int32_t value) { return [=](CLibraryDevice& d) { return d.SetVideoStandard(value); }; };
  const auto captureSize = [](int32_t w, int32_t h) { return [=](CLibraryDevice& d) { return d.SetVideoCaptureSize(w, h); }; };
  // The third argument is fixed at 0 here, so these cases vary the size alone; the scalar test
  // passes 1.
  const auto largestSize = [](int32_t w, int32_t h) { return [=](CLibraryDevice& d) { return d.SetImageMaxSize(w, h, 0); }; };
  // For the encoder, standard 0 ends in 720x576 and 25fps, and standard 1 in 720x480 and 30fps.
  // Its last case sets no standard and expects the lists of 0, so that is what it starts with. The
  // case with 1920 and -1 expects the default 1920x1080 for both values.
  const SCase cases[] = {
      {"CorvellJqmQ21", "constructed", nullptr, ThreeCodecs(kWide, kWide), 1920, 1080},
      {"CorvellJqmQ21", "NTSC", standard(1), ThreeCodecs(kWide, kWide), 1920, 1080},
      {"CorvellJqmQ21", "one -1 replaces both", captureSize(1920, -1), ThreeCodecs(kWide, kWide), 1920, 1080},
      {"CorvellJqmQ21", "4:3 up to 1920x1440", largestSize(1920, 1440), ThreeCodecs(kQ21FourByThree, kQ21FourByThree),
       1920, 1440},
      // The filter then removes what exceeds the capture size.
      {"CorvellJqmQ21", "capture 1280x960", captureSize(1280, 960),
       ThreeCodecs(kQ21FourByThree.substr(0, kQ21FourByThree.find(",1280x1024")),
                   kQ21FourByThree.substr(0, kQ21FourByThree.find(",1280x1024"))),
       1280, 960},
      {"CorvellJqmQ20", "constructed", nullptr, ThreeCodecs(kWide, kWide), 1920, 1080},
      {"CorvellJqmQ20", "2048x1536 for JPEG only", largestSize(2048, 1536),
       ThreeCodecs(kQ20FourByThree + ",2048x1536", kQ20FourByThree), 2048, 1536},
      {"CorvellJqmQ22", "constructed: capture 1280x720", nullptr, ThreeCodecs(kQ22Base + ",1280x720", kQ22Base + ",1280x720"),
       1280, 720},
      {"CorvellJqmQ22", "capture 1280x1024", captureSize(1280, 1024),
       ThreeCodecs(kQ22Base + ",1024x768,1280x720,1280x800,1280x960,1280x1024",
                   kQ22Base + ",1024x768,1280x720,1280x800,1280x960,1280x1024"),
       1280, 1024},
      {"CorvellJqmQ23", "constructed", nullptr, ThreeCodecs(kQ23, kQ23), 1280, 1024},
      {"CorvellJqmQ23", "capture size ignored", largestSize(1920, 1080), ThreeCodecs(kQ23, kQ23), 1280, 1024},
      {"CorvellJqmQ24", "constructed", nullptr, kQ24Codecs, 640, 480},
      {"CorvellJqmQ24", "arguments ignored", standard(1), kQ24Codecs, 640, 480},
      {"CorvellVtzKb71", "PAL", standard(0),
       ThreeCodecs("320x240,384x288,640x480,704x576,720x576", "320x240,384x288,640x480,704x576,720x576",
                   "1fps,2fps,3fps,4fps,5fps,6fps,8fps,12fps,16fps,20fps,25fps"),
       720, 576},
      {"CorvellVtzKb71", "NTSC", standard(1),
       ThreeCodecs("320x240,384x288,640x480,704x576,720x480", "320x240,384x288,640x480,704x576,720x480",
                   "1fps,2fps,3fps,4fps,5fps,6fps,8fps,10fps,15fps,20fps,25fps,30fps"),
       720, 480},
      {"CorvellVtzKb71", "capture size ignored", captureSize(1920, 1080),
       ThreeCodecs("320x240,384x288,640x480,704x576,720x576", "320x240,384x288,640x480,704x576,720x576",
                   "1fps,2fps,3fps,4fps,5fps,6fps,8fps,12fps,16fps,20fps,25fps"),
       720, 576},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(std::string(test.Library) + ", " + test.Rebuild);
    CModel model(test.Library);
    ASSERT_TRUE(model.IsReady()) << model.Failure();
    if (test.Call) {
      // A failed rebuild ends the test, as the lists compared below would then be the ones from
      // construction.
      ASSERT_EQ(test.Call(*model), kLibDDone);
    }
    SLibDVideoCodecList codecs;
    ASSERT_EQ(model->GetVideoCodecInfo(&codecs), kLibDDone);
    std::vector<std::string> described;
    for (const SLibDVideoCodecInfo& codec : codecs.codecs) {
      described.push_back(Describe(codec));
      // Comparing with an empty list instead of testing for emptiness makes a failure print the
      // labels concerned.
      EXPECT_EQ(MismatchedItems(codec), std::vector<std::string>()) << codec.codecName;
    }
    EXPECT_EQ(described, test.Codecs);
    SLibDIoInfo io;
    ASSERT_EQ(model->GetIoInfo(&io), kLibDDone);
    // For the models that follow the capture size this is the size given, or the default if one
    // value was -1; for the others it stays at the model's own size or that of the standard.
    EXPECT_EQ(io.detectionWidth, test.DetectionWidth);
    EXPECT_EQ(io.detectionHeight, test.DetectionHeight);
    model->ReleaseVideoCodecInfo(&codecs);
  }
}

// The labels mix "64 Kbps" and "1000 kbps", which MismatchedItems passes over because they don't
// end in "kbit/s". The values are therefore compared here: they count in thousands of bits, so "64
// Kbps" must carry 64 and not 64000 as the audio rates do.
TEST(ModelTablesTest, Q24H264BitRatesCarryTheirKbitValues) {
  CModel model("CorvellJqmQ24");
  ASSERT_TRUE(model.IsReady()) << model.Failure();
  SLibDVideoCodecList codecs;
  ASSERT_EQ(model->GetVideoCodecInfo(&codecs), kLibDDone);
  // Stops the test before index 1 is used if the H.264 entry is not there.
  ASSERT_EQ(codecs.codecs.size(), 2u);
  std::vector<int32_t> values;
  for (const SLibDNamedValue& rate : codecs.codecs[1].bitRates) values.push_back(rate.value);
  EXPECT_EQ(values, (std::vector<int32_t>{64, 128, 256, 512, 768, 1000, 2000, 3000, 4000, 6000, 8000, 10000, 12000,
                                          14000, 16000}));
}

TEST(ModelTablesTest, AudioInformation) {
  // Four models fill their audio information although GetAudioInfo refuses it; only JQM-Q24
  // hands it out, with the flag set.
  CModel q24("CorvellJqmQ24");
  ASSERT_TRUE(q24.IsReady()) << q24.Failure();
  SLibDAudioInfo audio;
  ASSERT_EQ(q24->GetAudioInfo(&audio), kLibDDone);
  EXPECT_TRUE(audio.keepBitOrder);
  // Ends the test if an entry is missing, because both are indexed below.
  ASSERT_EQ(audio.codecs.size(), 2u);
  // This reference and the one to the second entry point into the record, so they may only be used
  // until ReleaseAudioInfo empties the list.
  const SLibDAudioCodecInfo& g711 = audio.codecs[0];
  EXPECT_EQ(g711.codecName, "G711");
  EXPECT_EQ(Labels(g711.bitRates), "64 Kbps");
  EXPECT_EQ(g711.bitRates[0].value, 64000);
  EXPECT_EQ(Labels(g711.frameSizes), "1280 bytes");
  EXPECT_EQ(g711.frameSizes[0].value, 1280);
  EXPECT_EQ(Labels(g711.samplingRates), "8 kHz");
  EXPECT_EQ(g711.samplingRates[0].value, 8000);
  EXPECT_EQ(g711.channelCount, 1);
  const SLibDAudioCodecInfo& aac = audio.codecs[1];
  EXPECT_EQ(aac.codecName, "AAC");
  EXPECT_EQ(Labels(aac.bitRates), "64 Kbps,128 Kbps");
  EXPECT_EQ(aac.bitRates[1].value, 128000);
  // AAC is listed with bit rates and channels only; its frame sizes and sampling rates must be
  // left empty and not take over those of G711.
  EXPECT_TRUE(aac.frameSizes.empty());
  EXPECT_TRUE(aac.samplingRates.empty());
  EXPECT_EQ(aac.channelCount, 2);
  EXPECT_TRUE(audio.secondCodecs.empty());
  EXPECT_TRUE(audio.items.empty());
  EXPECT_TRUE(audio.secondItems.empty());
  EXPECT_EQ(q24->ReleaseAudioInfo(&audio), kLibDDone);
  // Releasing must empty the caller's record as well as report success.
  EXPECT_TRUE(audio.codecs.empty());

  for (const char* library : {"CorvellJqmQ20", "CorvellJqmQ21", "CorvellJqmQ22", "CorvellJqmQ23", "CorvellVtzKb71"}) {
    CModel model(library);
    ASSERT_TRUE(model.IsReady()) << model.Failure();
    SLibDAudioInfo refused;
    // A marker that no model would set. If it is still there after the call, the refused request
    // has not touched the caller's record.
    refused.items = {{"untouched", 1}};
    EXPECT_EQ(model->GetAudioInfo(&refused), kLibDNotSupported) << library;
    EXPECT_EQ(Labels(refused.items), "untouched") << library;
  }
}

// The first four models share detection values and tampering and differ in outputs only, which is
// the one I/O argument of SetFixedCameraRecords. The other two have detection values of their own,
// and the encoder has neither inputs nor tampering.
TEST(ModelTablesTest, IoInformation) {
  struct SCase {
    const char* Library;
    int32_t Inputs, Outputs;
    std::array<int32_t, 3> DetectionValues;
    bool Tampering;
  };
  const SCase cases[] = {
      {"CorvellJqmQ21", 1, 1, {4, 4, 1}, true}, {"CorvellJqmQ22", 1, 1, {4, 4, 1}, true},
      {"CorvellJqmQ23", 1, 1, {4, 4, 1}, true}, {"CorvellJqmQ20", 1, 0, {4, 4, 1}, true},
      {"CorvellJqmQ24", 1, 0, {0, 0, 0}, true}, {"CorvellVtzKb71", 0, 0, {1, 1, 0}, false},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Library);
    CModel model(test.Library);
    ASSERT_TRUE(model.IsReady()) << model.Failure();
    SLibDIoInfo io;
    ASSERT_EQ(model->GetIoInfo(&io), kLibDDone);
    EXPECT_EQ(io.inputCount, test.Inputs);
    EXPECT_EQ(io.outputCount, test.Outputs);
    // From here on the flags are the same for all six models, so they are not part of the table.
    EXPECT_TRUE(io.firstFlag);
    EXPECT_TRUE(io.detection);
    EXPECT_EQ(io.detectionValues, test.DetectionValues);
    EXPECT_FALSE(io.secondFlag);
    EXPECT_EQ(io.furtherValues, (std::array<int32_t, 3>{0, 0, 0}));
    EXPECT_EQ(io.tampering, test.Tampering);
    EXPECT_FALSE(io.audioDetection);
    EXPECT_FALSE(io.lastFlag);
  }
}

// Covers what the pan/tilt record says about exposure, day/night and presets. The ranges have a
// test of their own, because only the encoder fills them.
TEST(ModelTablesTest, PanTiltInformation) {
  struct SCase {
    const char* Library;
    std::vector<std::string> ExposureModes;
    bool BacklightAndDayNight;
    std::vector<int32_t> DayNightModes;
    int32_t Presets;
  };
  const SCase cases[] = {
      {"CorvellJqmQ21", {"Full auto", "Shutter Priority"}, true, {}, 0},
      {"CorvellJqmQ22", {"Full auto", "Shutter Priority"}, true, {}, 0},
      {"CorvellJqmQ23", {"Full auto", "Shutter Priority"}, true, {}, 0},
      {"CorvellJqmQ20", {"Full auto", "Shutter Priority"}, true, {0, 10}, 0},
      {"CorvellJqmQ24", {}, true, {}, 20},
      {"CorvellVtzKb71", {}, false, {}, 0},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Library);
    CModel model(test.Library);
    ASSERT_TRUE(model.IsReady()) << model.Failure();
    SLibDPanTiltInfo info;
    ASSERT_EQ(model->GetPanTiltInfo(&info), kLibDDone);
    EXPECT_EQ(Labels(info.protocols), "Default");
    EXPECT_EQ(info.protocols[0].value, 0);
    // One check for five flags: it fails if any of them is set, but does not say which one.
    EXPECT_FALSE(info.fixedSpeed || info.panTiltFlag || info.zoomFlag || info.focusFlag || info.brightFlag);
    std::vector<std::string> modes;
    for (const SLibDPanTiltModeInfo& mode : info.exposureModes) modes.push_back(mode.modeName);
    EXPECT_EQ(modes, test.ExposureModes);
    // Only models with both modes have shutter choices to look at; for the others the comparison
    // above has already shown an empty list.
    if (modes.size() == 2) {
      EXPECT_TRUE(info.exposureModes[0].shutterChoices.empty());
      const std::vector<SLibDNamedValue>& shutter = info.exposureModes[1].shutterChoices;
      ASSERT_EQ(shutter.size(), 15u);
      // Each choice is checked by index, since Labels would return the same empty text for fifteen
      // blank labels as for none. The value has to equal the position, 0 to 14.
      for (int32_t i = 0; i < 15; ++i) {
        EXPECT_EQ(shutter[static_cast<size_t>(i)].label, "");
        EXPECT_EQ(shutter[static_cast<size_t>(i)].value, i);
      }
      EXPECT_TRUE(info.exposureModes[1].irisChoices.empty());
      EXPECT_TRUE(info.exposureModes[1].thirdChoices.empty());
    }
    EXPECT_EQ(info.backlightFlag, test.BacklightAndDayNight);
    EXPECT_EQ(info.dayNightFlag, test.BacklightAndDayNight);
    EXPECT_EQ(info.dayNightModes, test.DayNightModes);
    EXPECT_TRUE(info.zoomTable.empty());
    // The twenty presets of one model are the limit for CallPreset, which takes 0 to 19 there; a
    // count of 0 means that even preset 0 is refused.
    EXPECT_EQ(info.presetCount, test.Presets);
    EXPECT_EQ(info.tourCount, 0);
    EXPECT_EQ(info.shadowTourCount, 0);
    if (std::string(test.Library) != "CorvellVtzKb71") {
      // No ranges: the pan/tilt commands scale into nothing on the fixed cameras.
      EXPECT_EQ(info.panSpeed.maximum, 0);
      EXPECT_EQ(info.focusPosition.maximum, 0);
    }
    model->ReleasePanTiltInfo(&info);
  }
}

// Pins the numbers from which positions and speeds are scaled, so a change here also changes the
// commands sent to the camera. For example, the pan span 4896 leads to 0x0990 = 2448 at full pan,
// and the focus range sets both ends of the focus position.
TEST(ModelTablesTest, EncoderPanTiltRanges) {
  CModel model("CorvellVtzKb71");
  ASSERT_TRUE(model.IsReady()) << model.Failure();
  SLibDPanTiltInfo info;
  ASSERT_EQ(model->GetPanTiltInfo(&info), kLibDDone);
  // Puts the three fields into an array so that one comparison covers the range and a failure
  // prints all of its numbers.
  const auto triple = [](const SLibDRange& range) {
    return std::array<int32_t, 3>{range.minimum, range.maximum, range.third};
  };
  using T = std::array<int32_t, 3>;
  EXPECT_EQ(triple(info.panSpeed), (T{1, 100, 1}));
  EXPECT_EQ(triple(info.tiltSpeed), (T{1, 100, 1}));
  EXPECT_EQ(triple(info.zoomReferenceA), (T{0, 4200, 0}));
  EXPECT_EQ(triple(info.zoomReferenceB), (T{0, 3210, 0}));
  EXPECT_EQ(triple(info.panSpan), (T{0, 4896, 0}));
  EXPECT_EQ(triple(info.panAngle), (T{0, 3400, 0}));
  EXPECT_EQ(triple(info.tiltSpan), (T{0, 1656, 0}));
  EXPECT_EQ(triple(info.tiltAngle), (T{0, 1150, 0}));
  EXPECT_EQ(triple(info.zoomSpeed), (T{1, 8, 1}));
  // The two zoom ranges meet at 16384, where the first ends and the second begins; together they
  // reach from 0 to 30464, the value sent for full zoom.
  EXPECT_EQ(triple(info.zoomPosition), (T{0, 16384, 0}));
  EXPECT_EQ(triple(info.zoomPositionEnd), (T{16384, 30464, 0}));
  EXPECT_EQ(triple(info.focusSpeed), (T{1, 8, 1}));
  EXPECT_EQ(triple(info.focusPosition), (T{4096, 49152, 0}));
  // With origins and offset at 0, nothing is added to the scaled pan and tilt positions.
  EXPECT_EQ(info.panOrigin, 0);
  EXPECT_EQ(info.tiltOrigin, 0);
  EXPECT_EQ(info.tiltOffset, 0);
}

}  // namespace
