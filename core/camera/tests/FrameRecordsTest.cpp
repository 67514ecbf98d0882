/*
 * Checks the binary records stored with video, audio and camera positions. The first test compares
 * their bytes with those of a separate Python fixture writer, so an error made alike in writing
 * and reading cannot hide; the second reads records back and tries short input.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/camera/AudioInfo.h"
#include "core/camera/ImageInfo.h"
#include "core/camera/tests/CameraTestSupport.h"

namespace {

TEST(FrameRecords, LaidOutAsTheRecordingFilesHoldThem) {
  const CTempFolder folder;
  SImageInfo image;
  // Eight different bytes, so a wrong byte order shows in the hex text. The negative height and a
  // length above 0x7FFFFFFF do the same for signedness.
  image.Time = CDateTime(0x0102030405060708ULL);
  image.FrameType = 5;
  image.Width = 1920;
  image.Height = -1080;
  image.Rotation = 180;
  image.ImageSetting1 = 70;
  image.ImageSetting2 = 50;
  image.DataLength = 0xFEDCBA98;
  EXPECT_EQ(Hex(image.ToDataArray()),
            FixtureHex(folder, "ImageInfo(0x0102030405060708, 5, 1920, -1080, 0xFEDCBA98, 180, 70, 50).pack()"));

  SAudioInfo audio;
  audio.Time = CDateTime(133497936000000000ULL);
  // The enumerator must equal the 2 that stands second in the fixture call.
  audio.Codec = eAudioCodecG726;
  audio.Channels = 2;
  audio.SamplingFrequency = 8000;
  audio.BitRate = 24000;
  audio.DataLength = 480;
  EXPECT_EQ(Hex(audio.ToDataArray()),
            FixtureHex(folder, "AudioInfo(133497936000000000, 2, 2, 8000, 24000, 480).pack()"));

  const SCameraPosition position{-1800000, 450000, 600000, 337500, 1};
  EXPECT_EQ(Hex(position.ToDataArray()),
            FixtureHex(folder, "camera_position_element(-1800000, 450000, 600000, 337500, 1).data"));
}

TEST(FrameRecords, ReadBackWhatWasWrittenAndRefuseShortBytes) {
  SImageInfo image;
  image.Time = CDateTime(42);
  image.FrameType = 7;
  image.Rotation = 90;
  image.DataLength = 3;
  SImageInfo read;
  ASSERT_TRUE(read.Read(image.ToDataArray()));
  EXPECT_EQ(read.Magic, SImageInfo::kMagic);
  EXPECT_EQ(read.Size, 48);
  EXPECT_EQ(read.Version, 1);
  EXPECT_EQ(read.Time, CDateTime(42));
  EXPECT_EQ(read.FrameType, 7);
  EXPECT_EQ(read.Rotation, 90);
  EXPECT_EQ(read.DataLength, 3U);
  // One byte less than the record size of 48 is refused, and the fields keep the values of the
  // read before.
  EXPECT_FALSE(read.Read(image.ToDataArray().SubArray(0, 47)));
  EXPECT_EQ(read.FrameType, 7) << "a short record changes nothing";

  SAudioInfo audio;
  audio.Codec = eAudioCodecG711;
  audio.BitRate = 64000;
  SAudioInfo readAudio;
  ASSERT_TRUE(readAudio.Read(audio.ToDataArray()));
  EXPECT_EQ(readAudio.Magic, SAudioInfo::kMagic);
  EXPECT_EQ(readAudio.BitRate, 64000);
  EXPECT_FALSE(readAudio.Read(CDataArray(39, 0, 0)));

  // A negative pan shows that the sign survives the trip.
  SCameraPosition position{-5, 6, 7, 8, 1};
  SCameraPosition readPosition;
  ASSERT_TRUE(readPosition.Read(position.ToDataArray()));
  EXPECT_EQ(readPosition.Pan, -5);
  EXPECT_EQ(readPosition.Moving, 1);
  EXPECT_FALSE(readPosition.Read(CDataArray(16, 0, 0)));
}

}  // namespace
