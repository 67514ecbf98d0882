// A recording a server streams, loaded by item and decoded through the decoder interface,
// and the picture stamps of a file series through the movie-file interface.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/api/ObvCoreApiDecoderMovie.h"
#include "core/api/ObvCoreApiMovieFile.h"
#include "core/api/ObvCoreFrameInfo.h"
#include "core/api/ObvCoreGeometry.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/api/tests/DecoderTestSupport.h"
#include "core/camera/Camera.h"
#include "core/metadata/library/MetaDataSample.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "core/remote/tests/RemoteMediaSupport.h"
#include "core/remote/tests/RemotePlaybackSupport.h"
#include "core/runtime/UseLock.h"

namespace {

using decodertest::Bytes;
using decodertest::SOwnedInfo;

constexpr int32_t kPictures = 3;

// The open file's newest frame if it is newer than last, decoded, with its time; -1 while
// there is none.
int32_t DecodeNewer(CObvCoreApiDecoderMovie& decoder, const SObvCoreExtendedId& id, int32_t last, SOwnedInfo& info,
                    SObvCoreTime& time) {
  SObvCoreFrameInfo frameInfo;
  int32_t found = -1;
  bool hasPosition = false;
  bool hasObjects = false;
  SObvCoreCameraPosition position;
  std::vector<SObvCorePolygon> objects;
  if (decoder.GetCurrentFrame(id, info, last, &time, frameInfo, found, hasPosition, hasObjects, position, objects) !=
          OBV_OK ||
      found <= last)
    return -1;
  return decoder.DecodeImage(info) == OBV_OK ? found : -1;
}

// Three distinct JPEG pictures the server plays one after the other; what the decoder makes
// of each is libjpeg's own picture of it.
TEST(RemoteRecordingDecode, FramesOfAServersRecordingDecodeToTheSourcePictures) {
  mediatest::CTempFolder folder;
  const auto path = [&](const std::string& name) { return folder / name; };
  ASSERT_TRUE(mediatest::Ffmpeg("-f lavfi -i testsrc=size=176x144:rate=2 -frames:v 3 " + path("p%d.ppm")));
  std::string chunks;
  std::vector<Bytes> references;
  for (int32_t i = 1; i <= kPictures; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_TRUE(mediatest::Run("cjpeg -quality 85 -outfile " + path(n + ".jpg") + " " + path("p" + n + ".ppm")));
    ASSERT_TRUE(mediatest::Run("djpeg -bmp -outfile " + path(n + ".bmp") + " " + path(n + ".jpg")));
    references.push_back(decodertest::BmpBits(path(n + ".bmp")));
    const Bytes jpeg = mediatest::ReadFile(path(n + ".jpg"));
    if (i > 1) chunks += ", ";
    chunks += JsonText("--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
                       "\r\nIndex-Number: " + n + "\r\nPlayback-Handle: 7\r\nTime-Stamp: 1-3-2026 10:30:0" + n +
                       ".000\r\n\r\n" + std::string(jpeg.begin(), jpeg.end()) + "\r\n");
  }
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(R"({"routes": {
      "/recording/image": {"headers": {"Content-Type": "multipart/x-mixed-replace; boundary=frame"},
                           "chunks": [)" + chunks + R"(], "chunk_ms": 250, "hold": true},
      "/recording/control": {"body": "Ok"}}})"));
  CPlaybackServices services(server.Port());

  SObvCoreRecordingItem item;
  item.Access = 1;
  item.RecordingID = SObvCoreExtendedId(0, 77, "rs1");
  SObvCoreExtendedId id;
  ASSERT_EQ(CObvCoreApiMovieFile::LoadRecording(id, item, SObvCoreTime(), 0), OBV_OK);
  CObvCoreApiDecoderMovie decoder;
  SOwnedInfo info;
  // The interface signals no new frame: the player polls, and so does this test. The parts
  // come slower than it polls, so it sees each; the part's time tells which picture it is.
  std::vector<bool> seen(kPictures, false);
  int32_t last = -1;
  for (int32_t attempt = 0; attempt < 1000 && !seen.back(); ++attempt) {
    SObvCoreTime time;
    const int32_t found = DecodeNewer(decoder, id, last, info, time);
    if (found < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    last = found;
    const int32_t picture = time.GetSeconds() % 60 - 1;
    SCOPED_TRACE(picture);
    ASSERT_TRUE(picture >= 0 && picture < kPictures) << "a frame at " << time.GetSeconds();
    seen[static_cast<size_t>(picture)] = true;
    EXPECT_EQ(info.Codec, 1);
    EXPECT_EQ(info.Header.biWidth, 176);
    EXPECT_EQ(info.Header.biHeight, 144);
    EXPECT_TRUE(info.Bits() == references[static_cast<size_t>(picture)]);
  }
  EXPECT_EQ(seen, std::vector<bool>(kPictures, true));
  decoder.CleanupSObvCoreDecompressInfo(info);
  EXPECT_EQ(CObvCoreApiMovieFile::UnloadFile(id), OBV_OK);
}

// A recording with metadata hands the samples of its stream's parts to the metadata queries
// of its file camera, reached through the interface; one without keeps none.
TEST(RemoteRecordingDecode, TheMetadataOfAServersRecordingReachesTheQueries) {
  std::string chunks;
  for (int32_t i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);
    if (i > 1) chunks += ", ";
    chunks += JsonText("--frame\r\nContent-Type: image/jpeg\r\nContent-Length: 1\r\nIndex-Number: " + n +
                       "\r\nPlayback-Handle: 7\r\nTime-Stamp: 14-12-2026 10:20:3" + n +
                       ".000\r\nUseMetaData: 1\r\nMetaDataInfo: 14-12-2026 10:20:3" + n +
                       ".250,14-12-2026 10:20:29.500,176570763" + n + ",1765707629,176570763" + n +
                       ",1\r\n\r\nx\r\n");
  }
  for (const bool withMetaData : {true, false}) {
    SCOPED_TRACE(withMetaData);
    CFakeRecordingServer server;
    ASSERT_TRUE(server.Start(R"({"routes": {
        "/recording/image": {"headers": {"Content-Type": "multipart/x-mixed-replace; boundary=frame"},
                             "chunks": [)" + chunks + R"(], "chunk_ms": 50, "hold": true},
        "/recording/control": {"body": "Ok"}}})"));
    CPlaybackServices services(server.Port());
    SObvCoreRecordingItem item;
    item.Access = 1;
    item.RecordingID = SObvCoreExtendedId(0, 77, "rs1");
    item.MetaData = withMetaData;
    SObvCoreExtendedId id;
    ASSERT_EQ(CObvCoreApiMovieFile::LoadRecording(id, item, SObvCoreTime(), 0), OBV_OK);
    // The queries as the core's interface reaches the file camera behind the id; a part's
    // metadata is taken before its time becomes the playback time.
    auto query = [&](SMetaDataAllData& sample, bool& framed) {
      SObvCoreTime playback;
      CDateTime at;
      framed = CObvCoreApiMovieFile::GetCurrentFrameTime(id, playback) == OBV_OK &&
               (CObvCoreUtility::ApiTimeToTime(playback, at), at.Format("%H:%M:%S", true) == "10:20:33");
      CObvCoreUseLock use(id);
      auto* camera = dynamic_cast<CCamera*>(CObvCoreUtility::GetDevice(id, true, false, true));
      if (camera == nullptr) return int64_t{-2};
      return camera->GetCurrentMetaData(sample, -1, nullptr, CDateTime(), CTimeInterval(), false);
    };
    SMetaDataAllData sample;
    bool framed = false;
    int64_t index = -1;
    auto done = [&] { return framed && (!withMetaData || (index >= 0 && sample.TimeStamp == 1765707633u)); };
    for (int32_t attempt = 0; attempt < 1000 && !done(); ++attempt) {
      index = query(sample, framed);
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(framed) << "the third part arrived";
    if (withMetaData) {
      EXPECT_TRUE(done()) << "the newest part's sample";
    } else {
      EXPECT_EQ(index, -1);
    }
    EXPECT_EQ(CObvCoreApiMovieFile::UnloadFile(id), OBV_OK);
  }
}

// The stamps of a series carry their own copies of the frame and the picture, with the
// frames' times; releasing them frees every buffer (the leak check watches).
TEST(RemoteRecordingDecode, PictureStampsOfASeries) {
  const std::vector<std::string> files =
      CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 3 --frames-per-file 10");
  ASSERT_EQ(files.size(), 3u);
  const std::string base = files[0].substr(0, files[0].rfind(' '));

  std::vector<SObvCorePictureStamp> stamps(1);
  stamps[0].Info.CompressedData = new uint8_t[4];
  stamps[0].Info.CompressedLength = 4;
  ASSERT_EQ(CObvCoreApiMovieFile::GetPictureStamps(stamps, base.c_str(), 4, 0, 0), OBV_OK);
  ASSERT_EQ(stamps.size(), 4u) << "the list's earlier element released, not kept";
  for (size_t i = 0; i < stamps.size(); ++i) {
    SCOPED_TRACE(i);
    const SObvCoreDecompressInfo& info = stamps[i].Info;
    EXPECT_EQ(info.Codec, 5) << "H.264 key frames";
    EXPECT_GT(info.CompressedLength, 0);
    EXPECT_EQ(info.Header.biWidth, 64);
    ASSERT_NE(info.BitmapBits, nullptr);
    if (i == 0) continue;
    EXPECT_GT(stamps[i].Time.ToMilliseconds(), stamps[i - 1].Time.ToMilliseconds());
    EXPECT_GT(stamps[i].Index, stamps[i - 1].Index);
  }
  EXPECT_EQ(CObvCoreApiMovieFile::ReleasePictureStamps(stamps), OBV_OK);
  EXPECT_TRUE(stamps.empty());
  EXPECT_EQ(CObvCoreApiMovieFile::GetPictureStamps(stamps, (base + "X").c_str(), 2, 0, 0), OBV_OK);
  EXPECT_TRUE(stamps.empty());
}

}  // namespace
