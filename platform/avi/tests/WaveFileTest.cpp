/*
 * Tests CWaveFile by writing tones through it and letting the sox command-line tools judge the
 * file independently of the writer. Tone builds the PCM bytes, Soxi reads back header properties,
 * and SoxStat measures the signal itself. The success path goes Create, Write per block, Close,
 * then compares header, raw samples and statistics. The other tests cover refused formats and
 * paths, a file destroyed without Close, and a disk that fills up; in the last two the result must
 * not start as RIFF.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/avi/WaveFile.h"
#include "platform/avi/tests/RiffTestSupport.h"
#include "platform/codecs/tests/MediaToolRunner.h"
#include "platform/os/Error.h"
#include "platform/os/tests/support/PrivateTmpfs.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

using avi::CWaveFile;
using avi::SWaveFormat;
using mediatest::Bytes;
using mediatest::Capture;
using rifftest::Quote;
using rifftest::StartsAsRiff;

// A 1 kHz tone at half scale in every channel, 16 or 8 bits a sample.
Bytes Tone(const SWaveFormat& format, size_t frames) {
  // The phase depends only on the frame index, so a longer tone begins with exactly the bytes of a
  // shorter one in the same format. The round-trip test relies on this to cut out consecutive
  // blocks.
  Bytes bytes;
  for (size_t i = 0; i < frames; ++i) {
    const double value = 0.5 * std::sin(2 * M_PI * 1000 * i / format.SamplesPerSec);
    for (int channel = 0; channel < format.Channels; ++channel) {
      if (format.BitsPerSample == 8) {
        // 8-bit WAVE samples are unsigned with silence at 128, so the half-scale peak of 63.5
        // rounds to 64 and gives 192, the trough 64.
        bytes.push_back(static_cast<uint8_t>(128 + std::lround(127 * value)));
      } else {
        // A peak of 0.5 gives 16383.5, rounded to 16384 (0x4000) and stored low byte first as 00
        // 40. Going through uint16_t keeps the shift for the high byte free of sign bits.
        const auto sample = static_cast<uint16_t>(static_cast<int16_t>(std::lround(32767 * value)));
        bytes.push_back(static_cast<uint8_t>(sample));
        bytes.push_back(static_cast<uint8_t>(sample >> 8));
      }
    }
  }
  return bytes;
}

// soxi's answers, one option each.
std::string Soxi(const char* option, const std::string& path) {
  // Error text is discarded, so a file soxi cannot read yields no answer instead of a message.
  std::string text = Capture(std::string("soxi ") + option + " " + Quote(path) + " 2>/dev/null");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// "Name:  value" lines of `sox ... -n stat` on the first channel.
std::map<std::string, double> SoxStat(const std::string& path) {
  // sox prints its statistics on stderr, hence the redirection. Keeping one channel makes "Samples
  // read" equal the frame count for stereo too.
  std::istringstream lines(Capture("sox " + Quote(path) + " -n remix 1 stat 2>&1"));
  std::map<std::string, double> values;
  std::string line;
  while (std::getline(lines, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Only trailing spaces are trimmed; runs inside a name stay, which is why the lookup key is
    // "RMS     amplitude" with its five spaces.
    std::string name = line.substr(0, colon);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // std::stod throws when no number follows the colon; such a line is skipped.
    try {
      values[name] = std::stod(line.substr(colon + 1));
    } catch (const std::exception&) {
    }
  }
  return values;
}

TEST(WaveFile, WrittenSoundReadsBackWithSox) {
  // The 8-bit case totals 3001 data bytes, an odd count that RIFF pads to an even one; the pad
  // must not show up as a sample. The first case ends with a single-frame block, 19201 frames in
  // all.
  struct SCase {
    const char* name;
    SWaveFormat format;
    std::vector<size_t> blocks;  // sample frames per Write
  } cases[] = {
      {"export: 48 kHz stereo", {1, 2, 48000, 192000, 4, 16, 0}, {4800, 4800, 9600, 1}},
      {"8 kHz mono", {1, 1, 8000, 16000, 2, 16, 0}, {512, 512, 512}},
      {"8-bit mono, an odd number of bytes", {1, 1, 8000, 8000, 1, 8, 0}, {1001, 2000}},
      {"nothing written", {1, 2, 48000, 192000, 4, 16, 0}, {}},
  };
  CTempFolder temp;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp / "sound.wav";
    std::unique_ptr<CWaveFile> file;
    ASSERT_TRUE(CWaveFile::Create(path, c.format, file));
    Bytes all;
    size_t frames = 0;
    for (size_t block : c.blocks) {
      // Consecutive blocks continue the tone where the last one ended.
      Bytes tone = Tone(c.format, frames + block);
      // Drops the part already written: for the second stereo block, 9600 frames are generated and
      // the first 4800 * 4 = 19200 bytes removed.
      tone.erase(tone.begin(), tone.begin() + static_cast<long>(frames * c.format.BlockAlign));
      ASSERT_TRUE(file->Write(tone.data(), static_cast<uint32_t>(tone.size())));
      all.insert(all.end(), tone.begin(), tone.end());
      frames += block;
    }
    ASSERT_TRUE(file->Close());
    // Clearing the error first proves that the second Close sets the code itself.
    os::SetLastError(0);
    EXPECT_FALSE(file->Close());
    EXPECT_EQ(os::kErrorInvalidHandle, os::GetLastError());
    EXPECT_FALSE(file->Write(all.data(), 2));

    EXPECT_EQ(std::to_string(c.format.Channels), Soxi("-c", path));
    EXPECT_EQ(std::to_string(c.format.SamplesPerSec), Soxi("-r", path));
    EXPECT_EQ(std::to_string(c.format.BitsPerSample), Soxi("-b", path));
    EXPECT_EQ(std::to_string(frames), Soxi("-s", path));
    // The samples come out as they went in.
    mediatest::Run("sox " + Quote(path) + " -t raw " + Quote(temp / "sound.raw"));
    EXPECT_EQ(all, mediatest::ReadFile(temp / "sound.raw"));
    // Skips only the case with no sound, which has no signal to measure; the others have at least
    // 1536 frames.
    if (frames >= 1000) {
      const std::map<std::string, double> stat = SoxStat(path);
      EXPECT_EQ(static_cast<double>(frames), stat.at("Samples read"));
      // A sine's RMS is its peak divided by the square root of two, here about 0.354.
      EXPECT_NEAR(0.5 / std::sqrt(2.0), stat.at("RMS     amplitude"), 0.01);
      EXPECT_NEAR(1000, stat.at("Rough   frequency"), 50);  // a rough estimate at 8 kHz
    }
  }
}

TEST(WaveFile, CreateRefusesBadFormatsAndMissingFolders) {
  CTempFolder temp;
  // The base format is consistent: 2 channels * 16 bits make 4-byte blocks, and 48000 * 4 = 192000
  // bytes a second. Each bad format below changes one field of it.
  const SWaveFormat good{1, 2, 48000, 192000, 4, 16, 0};
  struct SCase {
    const char* name;
    std::string path;
    SWaveFormat format;
    uint32_t error;
  } cases[] = {
      {"no channels", temp / "a.wav", {1, 0, 48000, 192000, 4, 16, 0}, os::kErrorInvalidParameter},
      {"no rate", temp / "a.wav", {1, 2, 0, 192000, 4, 16, 0}, os::kErrorInvalidParameter},
      {"no block size", temp / "a.wav", {1, 2, 48000, 192000, 0, 16, 0}, os::kErrorInvalidParameter},
      {"extra bytes announced", temp / "a.wav", {1, 2, 48000, 192000, 4, 16, 2}, os::kErrorInvalidParameter},
      {"missing folder", temp / "missing/a.wav", good, os::kErrorPathNotFound},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CWaveFile> file;
    os::SetLastError(0);
    EXPECT_FALSE(CWaveFile::Create(c.path, c.format, file));
    EXPECT_EQ(c.error, os::GetLastError());
    // A refused Create must also leave the caller's pointer null.
    EXPECT_EQ(nullptr, file);
  }
}

TEST(WaveFile, AFileNeverClosedIsNotAWaveFile) {
  CTempFolder temp;
  const std::string path = temp / "unclosed.wav";
  {
    // Declared in an inner scope so that the writer is destroyed, without Close, before the file
    // is examined.
    std::unique_ptr<CWaveFile> file;
    const SWaveFormat format{1, 1, 8000, 16000, 2, 16, 0};
    ASSERT_TRUE(CWaveFile::Create(path, format, file));
    const Bytes tone = Tone(format, 800);
    ASSERT_TRUE(file->Write(tone.data(), static_cast<uint32_t>(tone.size())));
  }
  EXPECT_FALSE(StartsAsRiff(path));
  EXPECT_EQ("", Soxi("-t", path));
}

TEST(WaveFile, AWriteTheDiskRefusesFailsTheFile) {
  CPrivateTmpfs disk(128);
  if (!disk.IsMounted()) GTEST_SKIP() << "no tmpfs (" << disk.Failure() << "): a full disk is not tested";
  const std::string path = disk / "full.wav";
  const SWaveFormat format{1, 2, 48000, 192000, 4, 16, 0};
  std::unique_ptr<CWaveFile> file;
  ASSERT_TRUE(CWaveFile::Create(path, format, file));
  const Bytes tone = Tone(format, 4800);  // 19200 bytes
  // The limit keeps the loop finite: 100 writes would be 1,920,000 bytes, and reaching it means
  // the disk never filled, which the assertion after the loop reports.
  int writes = 0;
  while (writes < 100 && file->Write(tone.data(), static_cast<uint32_t>(tone.size()))) ++writes;
  ASSERT_LT(writes, 100);
  EXPECT_EQ(os::kErrorDiskFull, os::GetLastError());
  // Failed for good: nothing more goes in, and it is never completed.
  os::SetLastError(0);
  // A single frame is tried, far less than the block that failed, and the error was cleared
  // beforehand, so the disk-full code must be reported anew by this call.
  EXPECT_FALSE(file->Write(tone.data(), 4));
  EXPECT_EQ(os::kErrorDiskFull, os::GetLastError());
  os::SetLastError(0);
  EXPECT_FALSE(file->Close());
  EXPECT_EQ(os::kErrorDiskFull, os::GetLastError());
  EXPECT_FALSE(StartsAsRiff(path));
  EXPECT_EQ("", Soxi("-t", path));
}

}  // namespace
