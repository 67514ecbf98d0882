// The self-describing microphone's discovery, one reply or cache file at a time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/drivers/description/GenericDiscovery.h"
#include "core/drivers/tests/GenericMicrophoneTestSupport.h"
#include "core/managers/GenericDeviceFiles.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

// Each test drives the microphone directly, handing it a description text, a camera reply or a
// pair of cache files, and then compares its flags, its offered qualities and the requests it
// queued. No camera answers here, so a queued request is the visible sign that discovery wants to
// go on. Queued requests are compared as text, the command's description and the request line
// joined by a bar. The cache tests share one global folder setting, which a scoped helper sets and
// clears around each case.
const std::string kModelRequest = "ModelVersion Inquiry|GET /command/inquiry.cgi?inq=system";
const std::string kConfigRequest = "ConfigInfo Inquiry|GET /ConfigInfo.txt";
const std::string kBitmapRequest = "Bitmap Inquiry|GET /appearance.bmp";

// The size is passed explicitly, so a body with a zero byte in it arrives whole; the bitmap cases
// need that.
CCommandBlock MicrophoneReply(const std::string& body) {
  CCommandBlock reply;
  reply.Data = CDataArray(body.data(), static_cast<int32_t>(body.size()));
  return reply;
}

// The description is the only field set, so it alone tells OnReceived which inquiry a reply
// belongs to.
CCommandBlock Named(const char* description) {
  CCommandBlock command;
  command.SetDescription(description);
  return command;
}

// Points the generic files at a folder for as long as it lives.
class CCacheFolder {
 public:
  // The folder setting is global, not per microphone, so this object must exist before a
  // microphone looks for its cache files. The destructor does not bring back an earlier folder:
  // with two of these alive at once, the end of one also takes the setting from the other.
  CCacheFolder() { SetGenericFilesFolder(m_Folder.Path().c_str()); }
  // The destructor body runs before m_Folder is destroyed, so the setting has stopped naming the
  // folder by the time the member goes.
  ~CCacheFolder() { SetGenericFilesFolder(""); }
  void Write(const std::string& name, const std::string& bytes) { m_Folder.Write(name, bytes); }

 private:
  CTempFolder m_Folder;
};

TEST(CorvellJqmGenericMicrophone, Construction) {
  CTestGenericMicrophone microphone("XY-1");
  EXPECT_EQ(microphone.GetName(), "Generic Camera Microphone");
  EXPECT_EQ(microphone.GetTypeCode(), 60);
  EXPECT_EQ(microphone.GetTypeName(), "XY-1");
  // Quality 0 is on offer before any description is read, and the later tests find it still first
  // after each rebuild.
  EXPECT_EQ(microphone.Qualities(), std::vector<int32_t>{0});
  EXPECT_FALSE(microphone.IsDescriptionRead() || microphone.IsBitmapRead() || microphone.IsModelConfirmed());
  EXPECT_EQ(microphone.GetGenericState(), 0);
  EXPECT_FALSE(microphone.HasGenericInfo());
}

// An accepted text sets both the description and the model flag, a refused one neither. One bad
// value refuses the whole text, even an empty AudioOutCodecList beside a good input list. In the
// first row G726_32 gives 2 and g726_16 gives 4, whatever the case of the letters, while g711_64
// adds nothing beside the standing 0.
TEST(CorvellJqmGenericMicrophone, DescriptionsAcceptedOrRefused) {
  struct SCase {
    const char* Text;
    bool Accepted;
    std::vector<int32_t> Qualities;
    // 1 says the codec list was rebuilt, 0 that nothing changed. A refused text leaves 0, so the
    // state alone does not tell a refusal from an unchanged revision.
    int32_t State;
  };
  const SCase cases[] = {
      {"Model=XY-1&GenericCameraVersion=1.0&AudioInCodecList=g711_64,G726_32,g726_16&Revision=3", true, {0, 2, 4}, 1},
      // A new revision without codecs still counts as a rebuild.
      {"Model=XY-1&GenericCameraVersion=1.2&Revision=3", true, {0}, 1},
      // Without a revision nothing has changed since construction.
      {"Model=XY-1&AudioInCodecList=g726_40", true, {0}, 0},
      {"Model=XY-1&GenericCameraVersion=2.0&AudioInCodecList=g726_32&Revision=3", false, {0}, 0},
      {"Model=XY-1&GenericCameraVersion=one&AudioInCodecList=g726_32&Revision=3", false, {0}, 0},
      {"Model=XY-1&AudioInCodecList=g726_40&AudioOutCodecList=&Revision=3", false, {0}, 0},
      {"Model=&AudioInCodecList=g726_40&Revision=3", false, {0}, 0},
  };
  for (const SCase& c : cases) {
    CTestGenericMicrophone microphone;
    microphone.SetGenericParameters(c.Text, 0);
    EXPECT_EQ(microphone.IsDescriptionRead(), c.Accepted) << c.Text;
    EXPECT_EQ(microphone.IsModelConfirmed(), c.Accepted) << c.Text;
    EXPECT_EQ(microphone.Qualities(), c.Qualities) << c.Text;
    EXPECT_EQ(microphone.GetGenericState(), c.State) << c.Text;
    const SDeviceInfo info = microphone.Info();
    EXPECT_EQ(info.ConfigInfo, c.Accepted ? c.Text : "") << c.Text;
    if (c.Accepted) {
      EXPECT_EQ(info.Model, "XY-1") << c.Text;
    }
    EXPECT_TRUE(microphone.Queued().empty()) << "nothing is asked of the camera";
  }
}

TEST(CorvellJqmGenericMicrophone, DeviceInformationAndBitmapAnnouncement) {
  CTestGenericMicrophone microphone;
  microphone.Create(nullptr, nullptr, nullptr);
  const char* text = "Model=XY-1&GenericCameraVersion=1.3&Bitmap=true&Revision=1";
  // The second argument decides what an announced picture leads to. With 1 it is requested from
  // the camera and discovery stays incomplete until it is dealt with; with 0, as below, the same
  // text queues nothing and completes discovery.
  microphone.SetGenericParameters(text, 1);
  const SDeviceInfo info = microphone.Info();
  EXPECT_EQ(info.Model, "XY-1");
  EXPECT_EQ(info.FirmwareVersion, "1.3") << "the description's version, not the firmware";
  EXPECT_EQ(info.ConfigInfo, text);
  EXPECT_EQ(microphone.Queued(), std::vector<std::string>{kBitmapRequest});
  EXPECT_FALSE(microphone.IsBitmapRead());
  EXPECT_FALSE(microphone.HasGenericInfo());

  // Read without the camera, an announced picture counts as read.
  CTestGenericMicrophone local;
  local.Create(nullptr, nullptr, nullptr);
  local.SetGenericParameters(text, 0);
  EXPECT_TRUE(local.Queued().empty());
  EXPECT_TRUE(local.HasGenericInfo());
}

TEST(CorvellJqmGenericMicrophone, ANewRevisionRebuildsTheCodecList) {
  CTestGenericMicrophone microphone;
  microphone.Create(nullptr, nullptr, nullptr);
  microphone.SetGenericParameters("Model=XY-1&AudioInCodecList=g726_32,g726_16&Revision=3", 0);
  ASSERT_EQ(microphone.Qualities(), (std::vector<int32_t>{0, 2, 4}));
  // The argument is a position in the list, not a quality value: position 2 of {0, 2, 4} holds
  // value 4, which is 16 kbit/s.
  EXPECT_EQ(microphone.AudioQuality().GetItemText(2), "G726 16 Kbps");
  // Selects the quality that revision 4 below takes away, so that the fallback of the selection
  // can be seen.
  microphone.AudioQuality().InitValue(4);

  // While a description is held every other text is ignored.
  microphone.SetGenericParameters("Model=XY-1&AudioInCodecList=g726_40&Revision=9", 0);
  EXPECT_EQ(microphone.Qualities(), (std::vector<int32_t>{0, 2, 4}));

  // Asking for the description again also lets go of the one held. Without this call the next
  // SetGenericParameters would be ignored, as revision 9 just was.
  microphone.RequestConfigInfoInquiry();
  EXPECT_EQ(microphone.Queued(), std::vector<std::string>{kConfigRequest});
  microphone.ResetGenericState();
  microphone.SetGenericParameters("Model=XY-1&AudioInCodecList=g726_32,g726_16&Revision=3", 0);
  EXPECT_EQ(microphone.Qualities(), (std::vector<int32_t>{0, 2, 4})) << "same revision: kept";
  EXPECT_EQ(microphone.GetGenericState(), 0);
  EXPECT_TRUE(microphone.IsModelConfirmed());

  microphone.RequestConfigInfoInquiry();
  // Traced through the list: G726_40 gives 1, g726_32 gives 2, and g726_32x matches no codec and
  // is passed over without refusing the text. The revision moved from 3 to 4, so the old list is
  // thrown away first.
  microphone.SetGenericParameters("Model=XY-1&AudioInCodecList=G726_40,g726_32,g726_32x&Revision=4", 0);
  EXPECT_EQ(microphone.Qualities(), (std::vector<int32_t>{0, 1, 2})) << "replaced, not appended";
  EXPECT_EQ(microphone.GetGenericState(), 1);
  EXPECT_EQ(microphone.AudioQuality().GetValue(), 0) << "16 kbit/s is offered no more";

  microphone.RequestConfigInfoInquiry();
  // A new revision without a codec list empties the old one instead of keeping it.
  microphone.SetGenericParameters("Model=XY-1&Revision=5", 0);
  EXPECT_TRUE(microphone.AudioInCodecList().empty());
  EXPECT_EQ(microphone.Qualities(), std::vector<int32_t>{0});
}

// A reply must carry both values under their exact keys, or it is answered false and changes
// nothing. A reply from another model is answered true and confirms the model, yet sets state -1,
// keeps the stored type and version, and asks for nothing more.
TEST(CorvellJqmGenericMicrophone, ModelAndVersionReplies) {
  struct SCase {
    const char* Name;
    const char* TypeName;
    const char* Firmware;
    bool DescriptionHeld;
    const char* Body;
    bool Answer;
    bool Confirmed;
    int32_t State;
    const char* TypeNameAfter;
    const char* FirmwareAfter;
    std::vector<std::string> Queued;
  };
  const SCase cases[] = {
      {"new model", "", "0.00", false, "ModelName=XY-1&SoftVersion=1.20", true, false, 0, "XY-1", "1.20",
       {kConfigRequest}},
      {"new version", "XY-1", "1.10", true, "ModelName=XY-1&SoftVersion=1.20", true, false, 0, "XY-1", "1.20",
       {kConfigRequest}},
      {"same version", "XY-1", "1.20", true, "ModelName=XY-1&SoftVersion=1.20", true, true, 0, "XY-1", "1.20", {}},
      // A version restored from the settings, no description yet: asked for, not stalled.
      {"same version, no description", "XY-1", "1.20", false, "ModelName=XY-1&SoftVersion=1.20", true, false, 0,
       "XY-1", "1.20", {kConfigRequest}},
      {"another model", "XY-1", "1.10", false, "ModelName=ZZ-9&SoftVersion=1.20", true, true, -1, "XY-1", "1.10", {}},
      {"lower-case key", "XY-1", "1.10", false, "modelname=XY-1&SoftVersion=1.20", false, false, 0, "XY-1", "1.10",
       {}},
      {"empty version", "XY-1", "1.10", false, "ModelName=XY-1&SoftVersion=", false, false, 0, "XY-1", "1.10", {}},
  };
  for (const SCase& c : cases) {
    CTestGenericMicrophone microphone(c.TypeName);
    microphone.Create(nullptr, nullptr, nullptr);
    microphone.FirmwareVersion().InitValue(c.Firmware);
    // This text has no revision, so the description is held without a codec rebuild.
    if (c.DescriptionHeld) microphone.SetGenericParameters("Model=XY-1", 0);
    // The held description outlives the reset. The two "same version" rows differ only in
    // DescriptionHeld, and the one that holds it queues no request.
    microphone.ResetGenericState();
    EXPECT_EQ(microphone.OnReceived(MicrophoneReply(c.Body), Named(kModelVersionInquiry)), c.Answer) << c.Name;
    EXPECT_EQ(microphone.IsModelConfirmed(), c.Confirmed) << c.Name;
    EXPECT_EQ(microphone.GetGenericState(), c.State) << c.Name;
    EXPECT_EQ(microphone.GetTypeName(), c.TypeNameAfter) << c.Name;
    EXPECT_EQ(microphone.GetFirmwareVersion(), c.FirmwareAfter) << c.Name;
    EXPECT_EQ(microphone.Queued(), c.Queued) << c.Name;
    if (!c.Queued.empty()) {
      // The flag has to be down once the description is requested, since a text arriving while one
      // is held is ignored.
      EXPECT_FALSE(microphone.IsDescriptionRead()) << c.Name;
    }
  }
}

TEST(CorvellJqmGenericMicrophone, DescriptionReplies) {
  CTestGenericMicrophone microphone;
  microphone.Create(nullptr, nullptr, nullptr);
  EXPECT_FALSE(microphone.OnReceived(MicrophoneReply(""), Named(kConfigInfoInquiry)));
  EXPECT_FALSE(microphone.IsDescriptionRead());
  const CCommandBlock description = MicrophoneReply("Model=XY-1&AudioInCodecList=g726_24&Revision=2");
  EXPECT_TRUE(microphone.OnReceived(description, Named(kConfigInfoInquiry)));
  // This description announces no picture, so discovery is complete without a bitmap reply.
  EXPECT_TRUE(microphone.HasGenericInfo());
  EXPECT_EQ(microphone.Qualities(), (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(microphone.GetGenericVersion(), "") << "only the cache path copies the versions";
  EXPECT_EQ(microphone.GetParameterRevision(), 0);
}

// The bitmap rules, for the camera's reply and for the ".bmp" cache file.
struct SBitmapCase {
  std::string Data;
  bool Answer;
  // Read and Held are separate because an empty picture counts as read although there is nothing
  // to hold.
  bool Read;
  bool Held;
  bool Logged;
};
// A picture is taken when it starts with "BM" and has at least four bytes: "BMx" is one short, and
// "XM.." is long enough but starts wrongly. Only these malformed ones are logged, not the empty
// one. The case with a zero byte gives its length of 4, as the string would otherwise end after
// "BM".
const SBitmapCase kBitmapCases[] = {
    {"", false, true, false, false},
    {"BMx", false, false, false, true},
    {"BM", false, false, false, true},
    {std::string("BM\0\x01", 4), true, true, true, false},
    {"XM..", false, false, false, true},
};

void ExpectBitmapOutcome(CTestGenericMicrophone& microphone, bool answer, const SBitmapCase& c, const char* where) {
  EXPECT_EQ(answer, c.Answer) << where << " " << c.Data;
  EXPECT_EQ(microphone.IsBitmapRead(), c.Read) << where << " " << c.Data;
  EXPECT_EQ(microphone.Info().Data.ToString(), c.Held ? c.Data : "") << where << " " << c.Data;
  EXPECT_EQ(microphone.GetLastErrorText() == kInvalidBitmapText, c.Logged) << where << " " << c.Data;
}

TEST(CorvellJqmGenericMicrophone, BitmapRules) {
  for (const SBitmapCase& c : kBitmapCases) {
    CTestGenericMicrophone replied;
    // The flag starts opposite to the expected value, so a reply that leaves it alone fails the
    // case.
    replied.SetBitmapRead(!c.Read);
    const bool answer = replied.OnReceived(MicrophoneReply(c.Data), Named(kBitmapInquiry));
    ExpectBitmapOutcome(replied, answer, c, "reply");

    CCacheFolder cache;
    cache.Write("XY-1.conf", "Model=XY-1&Bitmap=false&Revision=1&SoftwareVersion=1.20");
    cache.Write("XY-1.bmp", c.Data);
    CTestGenericMicrophone cached("XY-1");
    ExpectBitmapOutcome(cached, cached.LoadCachedDescription(), c, "cache");
    EXPECT_TRUE(cached.IsDescriptionRead()) << "the description is applied before the picture is looked at";
  }

  // A picture already held stays.
  CTestGenericMicrophone microphone;
  EXPECT_TRUE(microphone.OnReceived(MicrophoneReply("BM-1"), Named(kBitmapInquiry)));
  // The answer is true although the second picture is dropped, so true does not mean that the data
  // was stored.
  EXPECT_TRUE(microphone.OnReceived(MicrophoneReply("BM-2"), Named(kBitmapInquiry)));
  EXPECT_EQ(microphone.Info().Data.ToString(), "BM-1");
  // A description accepted later brings a record without a picture.
  microphone.SetGenericParameters("Model=XY-1", 0);
  EXPECT_TRUE(microphone.Info().Data.IsEmpty());
}

// The rows show the order of the steps. A missing file, an empty description file or an empty
// model or software version stops the load before anything is changed. The firmware version is
// then stored before the description is judged, so the refused description still leaves 1.20. The
// generic version and revision follow only on acceptance, and the picture is judged last.
TEST(CorvellJqmGenericMicrophone, CacheFiles) {
  struct SCase {
    const char* Name;
    const char* TypeName;
    const char* Conf;  // null: no file
    const char* Bitmap;
    bool Answer;
    const char* Firmware;
    const char* GenericVersion;
    int32_t Revision;
  };
  const SCase cases[] = {
      {"complete", "XY-1", "Model=XY-1&GenericCameraVersion=1.4&Revision=7&SoftwareVersion=1.20", "BM..", true, "1.20",
       "1.4", 7},
      {"without a software version", "XY-1", "Model=XY-1&Revision=7", "BM..", true, "", "", 7},
      // An empty picture file applies the description but still asks the camera.
      {"empty bitmap file", "XY-1", "Model=XY-1&Revision=7&SoftwareVersion=1.20", "", false, "1.20", "", 7},
      {"empty software version", "XY-1", "Model=XY-1&Revision=7&SoftwareVersion=", "BM..", false, "0.00", "", 0},
      {"empty model", "XY-1", "Model=&Revision=7&SoftwareVersion=1.20", "BM..", false, "0.00", "", 0},
      {"empty description file", "XY-1", "", "BM..", false, "0.00", "", 0},
      {"no description file", "XY-1", nullptr, "BM..", false, "0.00", "", 0},
      {"no bitmap file", "XY-1", "Model=XY-1&SoftwareVersion=1.20", nullptr, false, "0.00", "", 0},
      {"refused description", "XY-1", "Model=XY-1&GenericCameraVersion=2.0&SoftwareVersion=1.20", "BM..", false, "1.20",
       "", 0},
      {"no type name", "", "Model=XY-1&SoftwareVersion=1.20", "BM..", false, "0.00", "", 0},
  };
  for (const SCase& c : cases) {
    CCacheFolder cache;
    // For the row without a type name this writes ".conf" and ".bmp", and the load must still
    // fail.
    if (c.Conf != nullptr) cache.Write(std::string(c.TypeName) + ".conf", c.Conf);
    if (c.Bitmap != nullptr) cache.Write(std::string(c.TypeName) + ".bmp", c.Bitmap);
    CTestGenericMicrophone microphone(c.TypeName);
    microphone.Create(nullptr, nullptr, nullptr);
    // A starting value that no file contains separates a version left alone, still "0.00", from
    // one overwritten with an empty text when the file has no SoftwareVersion.
    microphone.FirmwareVersion().InitValue("0.00");
    EXPECT_EQ(microphone.LoadCachedDescription(), c.Answer) << c.Name;
    // The revision doubles as the sign of acceptance: each accepted row has 7 and the others 0. A
    // new accepted row without a revision would break this check.
    EXPECT_EQ(microphone.IsDescriptionRead(), c.Revision != 0) << c.Name;
    EXPECT_EQ(microphone.GetFirmwareVersion(), c.Firmware) << c.Name;
    EXPECT_EQ(microphone.GetGenericVersion(), c.GenericVersion) << c.Name;
    EXPECT_EQ(microphone.GetParameterRevision(), c.Revision) << c.Name;
    EXPECT_TRUE(microphone.Queued().empty()) << c.Name;

    // Discovery falls back to the camera.
    microphone.RequestGenericInfo();
    EXPECT_EQ(microphone.Queued(), c.Answer ? std::vector<std::string>{} : std::vector<std::string>{kModelRequest})
        << c.Name;
  }
}

TEST(CorvellJqmGenericMicrophone, ACachedAnnouncedPictureIsAlsoAskedFor) {
  CCacheFolder cache;
  cache.Write("XY-1.conf", "Model=XY-1&Bitmap=true&Revision=1&SoftwareVersion=1.20");
  cache.Write("XY-1.bmp", "BM-cached");
  CTestGenericMicrophone microphone("XY-1");
  microphone.Create(nullptr, nullptr, nullptr);
  // RequestGenericInfo loads the cache files by itself here, with no earlier LoadCachedDescription
  // call.
  EXPECT_TRUE(microphone.RequestGenericInfo());
  EXPECT_EQ(microphone.Queued(), std::vector<std::string>{kBitmapRequest});
  EXPECT_TRUE(microphone.HasGenericInfo()) << "the cached picture counts";
  // The camera's picture comes second and is dropped, because the cached one is already held.
  EXPECT_TRUE(microphone.OnReceived(MicrophoneReply("BM-camera"), Named(kBitmapInquiry)));
  EXPECT_EQ(microphone.Info().Data.ToString(), "BM-cached");
}

}  // namespace
