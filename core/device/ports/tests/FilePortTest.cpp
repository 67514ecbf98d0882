/*
 * Checks a file port against real files in a temporary folder, or on a tiny file system that can
 * be filled up. The write tests follow bytes from Send through the port's cache to the disk,
 * comparing the positions and sizes the port reports with what ReadAll finds through a separate
 * stream. The read tests follow Receive as it appends to a buffer and moves the file position.
 * Where messages matter, a collector is attached to the port, and its Take yields what was logged
 * since the previous Take. Ports watched this way are built with false, the others with true. The
 * last test leaves files aside and feeds enciphered pieces straight to the port.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/device/ports/FilePort.h"
#include "core/device/ports/tests/FileTestSupport.h"
#include "core/device/ports/tests/PortTestSupport.h"
#include "core/runtime/DataArray.h"
#include "platform/os/tests/support/PrivateTmpfs.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

// count bytes of one letter, so the order of sends shows in the file.
CDataArray Bytes(int32_t count, char letter) { return CDataArray(count, letter, 0); }

// One Send and what the port must report straight after it. The gap between the two positions is
// the number of bytes still in the cache: 80 and 120 mean that 40 are waiting.
struct SSendStep {
  int32_t Length;
  int32_t Result;
  uint64_t WritePosition;       // without the cache
  uint64_t WritePositionCache;  // with it
};

// A row is one cache size with the sends made through it. SizeOnDisk lags behind the total sent by
// whatever the cache still holds after the last step.
struct SCacheCase {
  const char* Name;
  int32_t CacheSize;
  std::vector<SSendStep> Steps;
  uint32_t SizeOnDisk;  // before the close flushes
};

// The rule behind the rows: a send that fits in the cache with what is already there stays there;
// otherwise the cache is written out first. The new bytes are then cached, or go straight to the
// file if they alone exceed the cache size. With size 100, a third 40 would make 120, so 80 are
// written and 40 kept. A cache filled to exactly 100 is not yet written, hence 0 on disk.
TEST(FilePort, WriteCache) {
  const std::vector<SCacheCase> cases = {
      {"three sends of 40 into 100", 100, {{40, 40, 0, 40}, {40, 40, 0, 80}, {40, 40, 80, 120}}, 80},
      {"150 bytes past an empty 100-byte cache", 100, {{150, 150, 150, 150}}, 150},
      {"40 cached, then 150", 100, {{40, 40, 0, 40}, {150, 150, 190, 190}}, 190},
      {"a cache filled exactly", 100, {{60, 60, 0, 60}, {40, 40, 0, 100}}, 0},
      {"no cache", 0, {{40, 40, 40, 40}, {40, 40, 80, 80}}, 80},
  };
  for (const SCacheCase& row : cases) {
    SCOPED_TRACE(row.Name);
    // A new folder and port for each row, so that no position or cached byte carries over from the
    // row before.
    CTempFolder folder;
    const std::string path = (folder / "out.cam");
    CFilePort port(true);
    port.SetMode(CFilePort::kModeWrite);
    port.SetFileName(path.c_str());
    port.SetWriteCacheSize(row.CacheSize);
    port.Open(nullptr, false);
    ASSERT_TRUE(port.IsOpen());

    std::string expected;
    char letter = 'a';
    for (const SSendStep& step : row.Steps) {
      EXPECT_EQ(port.Send(Bytes(step.Length, letter), nullptr), step.Result);
      // The letter advances only here, after the Send above has used it. Each step thus has its
      // own letter, and a lost, repeated or swapped send changes the final comparison.
      expected.append(static_cast<size_t>(step.Length), letter++);
      EXPECT_EQ(port.GetWriteFilePosition(false), step.WritePosition);
      EXPECT_EQ(port.GetWriteFilePosition(true), step.WritePositionCache);
      // The size with the cache equals the position with the cache because these sends only
      // append; after a seek backwards the two could differ.
      EXPECT_EQ(port.GetFileSize(true), step.WritePositionCache);
    }
    // Must come before Close, which writes the cached rest and would hide the difference between
    // cached and written bytes.
    EXPECT_EQ(port.GetFileSize(false), row.SizeOnDisk);
    EXPECT_EQ(ReadAll(path).size(), row.SizeOnDisk);
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(ReadAll(path), expected);
  }
}

// Opening an already open port acts as a close followed by a fresh open: cached bytes reach the
// old file and the positions return to 0.
TEST(FilePort, ReopenFlushesAndStartsOver) {
  CTempFolder folder;
  const std::string first = (folder / "first.cam");
  const std::string second = (folder / "second.cam");
  CFilePort port(true);
  port.SetMode(CFilePort::kModeWrite);
  port.SetWriteCacheSize(100);
  port.SetFileName(first.c_str());
  port.Open(nullptr, false);
  EXPECT_EQ(port.Send(Bytes(40, 'a'), nullptr), 40);
  // The file exists by now, but the 40 bytes fit in the cache of 100 and have not left it.
  EXPECT_EQ(ReadAll(first), "");

  // The name changes while 40 bytes for the first file are still cached. The flush during the next
  // Open has to use the file that is open, not the new name, or the bytes would land in the second
  // file.
  port.SetFileName(second.c_str());
  port.Open(nullptr, false);
  ASSERT_TRUE(port.IsOpen());
  EXPECT_EQ(ReadAll(first), std::string(40, 'a'));
  EXPECT_EQ(port.GetWriteFilePosition(true), 0u);
  EXPECT_EQ(port.GetFilePosition(), 0u);
  EXPECT_EQ(port.Send(Bytes(10, 'b'), nullptr), 10);
  port.Close();
  EXPECT_EQ(ReadAll(second), std::string(10, 'b'));

  // Write mode empties an existing file.
  port.SetFileName(first.c_str());
  port.Open(nullptr, false);
  EXPECT_EQ(port.GetFileSize(false), 0u);
  port.Close();
  EXPECT_EQ(ReadAll(first), "");
}

// Cached bytes belong at the position where they were sent, so they must be written before that
// position moves, and before the cache becomes too small to hold them.
TEST(FilePort, WritePositionAndCacheSizeChangesFlushFirst) {
  CTempFolder folder;
  const std::string path = (folder / "out.cam");
  CFilePort port(true);
  port.SetMode(CFilePort::kModeWrite);
  port.SetFileName(path.c_str());
  port.SetWriteCacheSize(100);
  port.Open(nullptr, false);
  port.Send(Bytes(20, 'a'), nullptr);
  port.Send(Bytes(20, 'b'), nullptr);
  EXPECT_TRUE(port.SetWriteFilePosition(4));  // the 40 cached bytes go first, at 0
  EXPECT_EQ(ReadAll(path), std::string(20, 'a') + std::string(20, 'b'));
  port.Send(Bytes(4, 'c'), nullptr);
  // The seek to 4 plus four cached bytes gives 8, although the file is 40 bytes long: the position
  // is not tied to the end of the file.
  EXPECT_EQ(port.GetWriteFilePosition(true), 8u);
  port.SetWriteCacheSize(2);  // smaller: flushed
  EXPECT_EQ(port.GetWriteCacheSize(), 2);
  // The four c bytes replace offsets 4 to 7 and nothing else: 8 + 12 + 20 is still 40 bytes.
  EXPECT_EQ(ReadAll(path), "aaaacccc" + std::string(12, 'a') + std::string(20, 'b'));
  port.SetWriteCacheSize(-5);  // ignored
  EXPECT_EQ(port.GetWriteCacheSize(), 2);
  // An empty cache gives -1, the same result as a failed flush, so a caller cannot tell the two
  // apart by the return value alone.
  EXPECT_EQ(port.Flush(nullptr), -1);  // nothing cached
}

TEST(FilePort, ReadsAtItsOwnPosition) {
  CTempFolder folder;
  const std::string path = (folder / "in.cam");
  WriteAll(path, "0123456789abcdefghijklmno");  // 25 bytes
  CFilePort port(false);
  // Declared after the port whose address it takes, so it is destroyed before the port.
  CSourceLogCollector log(&port);
  port.SetFileName(path.c_str());
  port.Open(nullptr, false);
  ASSERT_TRUE(port.IsOpen());
  EXPECT_THAT(log.Take(), ElementsAre("Info|Open: Opened file " + path));

  // Starts with two bytes to show that Receive appends: after 10 and then 15 bytes read, the
  // length is 2 + 10 + 15 = 27. The failed reads add nothing.
  CDataArray buffer("ab");
  EXPECT_EQ(port.Receive(buffer, 0, nullptr), -1);
  EXPECT_EQ(port.Receive(buffer, -1, nullptr), -1);
  EXPECT_THAT(log.Take(), ElementsAre("Error|Receive: No data to receive", "Error|Receive: No data to receive"));

  EXPECT_EQ(port.Receive(buffer, 10, nullptr), 10);
  EXPECT_EQ(buffer.ToString(), "ab0123456789");
  EXPECT_EQ(port.GetFilePosition(), 10u);
  EXPECT_THAT(log.Take(), ElementsAre("Debug|Receive: 10 bytes : 0123456789"));

  // A short read still delivers its bytes and returns their count, but logs an error as well. From
  // position 10 of 25 bytes, 15 are left.
  EXPECT_EQ(port.Receive(buffer, 20, nullptr), 15);
  EXPECT_EQ(port.GetFilePosition(), 25u);
  EXPECT_THAT(log.Take(), ElementsAre("Error|Receive: Received only 15 instead of 20 byte(s)"));
  EXPECT_EQ(port.GetLastErrorText(), "Receive: Received only 15 instead of 20 byte(s)");

  // With nothing left to read the result is -1, not 0, and the position stays put.
  EXPECT_EQ(port.Receive(buffer, 1, nullptr), -1);  // at the end
  EXPECT_EQ(port.GetFilePosition(), 25u);
  EXPECT_THAT(log.Take(), ElementsAre("Error|Receive: No I/O pending after ReadFile() (Reached the end of the file)"));
  // Seeking beyond the end is accepted; only the read that follows fails.
  EXPECT_TRUE(port.SetFilePosition(100));
  EXPECT_EQ(port.Receive(buffer, 1, nullptr), -1);  // past the end
  EXPECT_EQ(port.GetFilePosition(), 100u);
  EXPECT_EQ(buffer.GetLength(), 27);

  EXPECT_TRUE(port.SetFilePosition(5));
  EXPECT_TRUE(port.OffsetFilePosition(3));
  EXPECT_EQ(port.GetFilePosition(), 8u);
  EXPECT_TRUE(port.OffsetFilePosition(-8));
  EXPECT_EQ(port.GetFilePosition(), 0u);

  // A count that a broken length could give costs no more than the file holds.
  CDataArray big;
  // The offsets above brought the position back to 0, so all 25 bytes are left to read. The
  // capacity check shows that the buffer is sized by what remains, not by the count asked for.
  EXPECT_EQ(port.Receive(big, std::numeric_limits<int32_t>::max(), nullptr), 25);
  EXPECT_EQ(big.GetLength(), 25);
  EXPECT_LE(big.GetCapacity(), 25);

  // A buffer that shares its bytes: only this handle sees the new ones.
  port.SetFilePosition(0);
  CDataArray original("xy");
  CDataArray shared = original;
  // The append has to give this handle its own bytes first; writing into the common storage would
  // alter the original too.
  EXPECT_EQ(port.Receive(shared, 3, nullptr), 3);
  EXPECT_EQ(shared.ToString(), "xy012");
  EXPECT_EQ(original.ToString(), "xy");
  port.Close();
}

// Many small reads into one buffer: its capacity doubles, so the bytes are copied a few
// times in all rather than once per read.
TEST(FilePort, ReadsIntoOneBufferGrowItGeometrically) {
  CTempFolder folder;
  const std::string path = (folder / "in.cam");
  WriteAll(path, std::string(1000, 'r'));
  CFilePort port(true);
  port.SetFileName(path.c_str());
  port.Open(nullptr, false);
  ASSERT_TRUE(port.IsOpen());
  CDataArray buffer;
  std::vector<int32_t> capacities;
  for (int32_t read = 0; read < 100; ++read) {
    ASSERT_EQ(port.Receive(buffer, 10, nullptr), 10);
    // Notes a capacity only when it changes, so the list holds one entry per growth.
    if (capacities.empty() || capacities.back() != buffer.GetCapacity()) capacities.push_back(buffer.GetCapacity());
  }
  EXPECT_EQ(buffer.GetLength(), 1000);
  EXPECT_EQ(buffer.ToString(), std::string(1000, 'r'));
  // Growth happens when a read no longer fits, as at 640 + 10. Copying the held bytes at each
  // growth moves 10 + 20 + ... + 640 = 1270 bytes; doing so on every read would move 49500.
  EXPECT_EQ(capacities, (std::vector<int32_t>{10, 20, 40, 80, 160, 320, 640, 1280}));
}

TEST(FilePort, OpenFailuresAndDuplicates) {
  CTempFolder folder;
  const std::string missing = (folder / "missing.cam");
  CFilePort port(false);
  CSourceLogCollector log(&port);
  port.SetFileName(missing.c_str());
  port.Open(nullptr, false);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_THAT(log.Take(), ElementsAre("Error|Open: Error opening file " + missing +
                                      " (The system cannot find the file specified)"));
  EXPECT_EQ(port.GetType(), ePortTypeFile);
  EXPECT_EQ(port.GetName(), "File Port");
  EXPECT_EQ(port.Duplicate(), nullptr);

  const std::string present = (folder / "present.cam");
  WriteAll(present, "data");
  port.SetFileName(present.c_str());
  port.Open(nullptr, false);
  ASSERT_TRUE(port.IsOpen());
  log.Take();
  // The second argument asks for a duplicate, which a file port cannot be. The refusal also leaves
  // the port closed, although it was open before the call.
  port.Open(nullptr, true);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_THAT(log.Take(), ElementsAre("Error|Open: Can't duplicate a file port"));
  // Closing a port that is already closed does no harm: the next Open succeeds.
  port.Close();
  port.Open(nullptr, false);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.GetFileSize(false), 4u);
}

// The port has a name but was never opened. The failure values differ by method: Send gives 0,
// Receive and Flush give -1, and the position getters give kNoPosition.
TEST(FilePort, ClosedPortRefusesWork) {
  CTempFolder folder;
  const std::string path = (folder / "closed.cam");
  WriteAll(path, "12345");
  CFilePort port(false);
  CSourceLogCollector log(&port);
  port.SetFileName(path.c_str());
  EXPECT_EQ(port.GetFileName(), path);

  CDataArray buffer;
  EXPECT_EQ(port.GetFilePosition(), CFilePort::kNoPosition);
  EXPECT_EQ(port.GetWriteFilePosition(true), CFilePort::kNoPosition);
  EXPECT_FALSE(port.SetFilePosition(1));
  EXPECT_FALSE(port.SetWriteFilePosition(1));
  EXPECT_FALSE(port.OffsetFilePosition(1));
  EXPECT_EQ(port.Send(CDataArray("x"), nullptr), 0);
  // Empty data is checked before the open state, so this logs "No data to send" rather than "is
  // not open".
  EXPECT_EQ(port.Send(CDataArray(), nullptr), 0);
  EXPECT_EQ(port.Receive(buffer, 1, nullptr), -1);
  EXPECT_EQ(port.Flush(nullptr), -1);
  EXPECT_EQ(port.GetFileSize(true), 5u);  // from the file system
  const std::string notOpen = " " + path + " is not open";
  // The write position methods log under the names of the read ones, hence the pairs. Flush and
  // the successful GetFileSize add no message.
  EXPECT_THAT(log.Take(), ElementsAre("Error|GetFilePosition: File" + notOpen, "Error|GetFilePosition: File" + notOpen,
                                      "Error|SetFilePosition: File" + notOpen, "Error|SetFilePosition: File" + notOpen,
                                      "Error|OffsetFilePosition: File" + notOpen, "Error|Send: File" + notOpen,
                                      "Error|Send: No data to send", "Error|Receive: File" + notOpen));

  port.SetFileName((folder / "missing.cam").c_str());
  EXPECT_EQ(port.GetFileSize(false), CFilePort::kNoSize);
  EXPECT_THAT(log.Take(),
              ElementsAre(StartsWith("Error|GetFileSize: Failed to retrieve file attributes of closed file ")));
}

// Two sends of 37 fit in the cache of 100 and a third does not, so flushes keep happening while
// both threads send. Caching a send and flushing must be one step to the other thread, or chunks
// would be split or lost.
TEST(FilePort, SendsFromTwoThreadsStayWhole) {
  CTempFolder folder;
  const std::string path = (folder / "shared.cam");
  CFilePort port(true);
  port.SetMode(CFilePort::kModeWrite);
  port.SetFileName(path.c_str());
  port.SetWriteCacheSize(100);
  port.Open(nullptr, false);
  static constexpr int kSends = 200;
  static constexpr int32_t kChunk = 37;
  auto sender = [&port](char letter) {
    for (int i = 0; i < kSends; ++i) EXPECT_EQ(port.Send(Bytes(kChunk, letter), nullptr), kChunk);
  };
  std::thread first(sender, 'a');
  std::thread second(sender, 'b');
  // Both threads use the port by reference, so they must end before it is closed.
  first.join();
  second.join();
  port.Close();

  const std::string bytes = ReadAll(path);
  // Stops the test on a wrong size, since the loop below relies on whole chunks: 2 * 200 * 37 =
  // 14800 bytes.
  ASSERT_EQ(bytes.size(), size_t{2 * kSends * kChunk});
  for (size_t chunk = 0; chunk < bytes.size(); chunk += kChunk) {
    // Compares a chunk with its own first letter. The order in which the threads took turns is
    // left open.
    EXPECT_EQ(bytes.substr(chunk, kChunk), std::string(kChunk, bytes[chunk])) << "at " << chunk;
  }
}

// A small file system that fills up: a 64 KiB tmpfs (mounting needs root). /dev/full does
// not serve: the port's write mode empties the file it opens, which a device refuses.
class CFullDisk {
 public:
  bool IsMounted() const { return m_Disk.IsMounted(); }
  const std::string& Failure() const { return m_Disk.Failure(); }
  std::string File(const char* name) const { return m_Disk / name; }
  // Takes every free byte.
  void Fill() {
    std::ofstream out(File("filler"), std::ios::binary);
    const std::string block(4096, 'f');
    // 64 blocks of 4096 bytes are 256 KiB, four times the size of the disk, so the loop ends when
    // a write fails rather than by its count.
    for (int i = 0; i < 64 && out; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  // The stream in Fill is closed when Fill returns. An open handle would keep the blocks in use
  // even after the file is removed.
  void Free() { fs::remove(File("filler")); }

 private:
  CPrivateTmpfs m_Disk{64};
};

TEST(FilePort, FullDiskKeepsTheBytesInOrder) {
  CFullDisk disk;
  if (!disk.IsMounted()) GTEST_SKIP() << "no tmpfs here: " << disk.Failure();
  const std::string path = disk.File("out.cam");
  CFilePort port(false);
  CSourceLogCollector log(&port);
  port.SetMode(CFilePort::kModeWrite);
  port.SetFileName(path.c_str());
  port.SetWriteCacheSize(100);
  port.Open(nullptr, false);
  ASSERT_TRUE(port.IsOpen());
  // Filled after Open, so that the full disk is met by the writes and not by opening the file.
  disk.Fill();

  // Both sends succeed on a full disk because 80 bytes fit in the cache and nothing is written
  // yet.
  EXPECT_EQ(port.Send(Bytes(40, 'a'), nullptr), 40);
  EXPECT_EQ(port.Send(Bytes(40, 'b'), nullptr), 40);
  log.Take();
  // The cache cannot be written: neither this send nor a direct one may pass it.
  const std::vector<std::string> refused = {
      "Debug|Flush: Flushing 80 cached bytes", "Error|Flush: Couldn't flush 80 bytes to file " + path,
      "Error|Send: Not sent: 80 cached byte(s) could not be written to file " + path};
  // 80 + 40 exceeds 100, so the cache has to go first. That fails, and the send is refused whole:
  // 0 is returned and none of its bytes are cached, which is why the position below is still 80.
  EXPECT_EQ(port.Send(Bytes(40, 'c'), nullptr), 0);
  EXPECT_EQ(port.GetLastWriteError(), 112u);
  EXPECT_EQ(log.Take(), refused);
  // Larger than the cache, so it would be written directly, but doing that now would put it ahead
  // of the 80 older bytes.
  EXPECT_EQ(port.Send(Bytes(150, 'x'), nullptr), 0);
  EXPECT_EQ(log.Take(), refused);
  EXPECT_FALSE(port.SetWriteFilePosition(0));
  EXPECT_THAT(log.Take(), ElementsAre(refused[0], refused[1],
                                      "Error|SetFilePosition: Cached bytes could not be written to file " + path));
  EXPECT_EQ(port.GetWriteFilePosition(true), 80u);
  EXPECT_EQ(port.GetFileSize(false), 0u);

  disk.Free();
  // The caller repeats the refused send. The file ends up with one run of c and no x, so a refused
  // send leaves nothing behind.
  EXPECT_EQ(port.Send(Bytes(40, 'c'), nullptr), 40);  // the 80 go first
  EXPECT_EQ(port.Send(Bytes(150, 'd'), nullptr), 150);
  port.Close();
  EXPECT_EQ(ReadAll(path), std::string(40, 'a') + std::string(40, 'b') + std::string(40, 'c') + std::string(150, 'd'));
}

TEST(FilePort, FullDiskCutsADirectWrite) {
  CFullDisk disk;
  if (!disk.IsMounted()) GTEST_SKIP() << "no tmpfs here: " << disk.Failure();
  const std::string path = disk.File("out.cam");
  CFilePort port(false);
  CSourceLogCollector log(&port);
  port.SetMode(CFilePort::kModeWrite);
  port.SetFileName(path.c_str());
  port.Open(nullptr, false);
  // No cache size is set yet, so sends go directly to the file until one is set further down.
  EXPECT_EQ(port.Send(Bytes(4000, 'a'), nullptr), 4000);
  disk.Fill();  // the file's last block keeps its unused room
  log.Take();

  // Only the free room in the last block can be used: with blocks of 4096 bytes that is 4096 -
  // 4000 = 96. The checks accept any partial count, so they do not depend on the block size.
  const int32_t written = port.Send(Bytes(8192, 'b'), nullptr);
  EXPECT_GT(written, 0);
  EXPECT_LT(written, 8192);
  EXPECT_EQ(port.GetLastWriteError(), 112u);
  EXPECT_EQ(port.GetWriteFilePosition(false), 4000u + static_cast<uint64_t>(written));
  EXPECT_THAT(log.Take(), ElementsAre("Error|Send: Send only " + std::to_string(written) + " instead of 8192 byte(s)"));
  // Now that the last block is full too, nothing is written. This gives 0 and a different message
  // from the partial write above.
  EXPECT_EQ(port.Send(Bytes(10, 'c'), nullptr), 0);
  EXPECT_THAT(log.Take(),
              ElementsAre("Error|Send: Error writing to file in WriteFile() (There is not enough space on the disk)"));

  // Closing drops what the file cannot take, so that it never reaches the next file.
  port.SetWriteCacheSize(100);
  // Accepted although the disk is full, because it only reaches the cache. The loss comes to light
  // at Close, which reports it through the last error text.
  EXPECT_EQ(port.Send(Bytes(60, 'c'), nullptr), 60);
  port.Close();
  EXPECT_EQ(port.GetLastErrorText(), "Close: 60 cached byte(s) could not be written to file " + path);
  EXPECT_EQ(ReadAll(path).size(), 4000u + static_cast<size_t>(written));
  port.Open(nullptr, false);
  EXPECT_EQ(port.GetWriteFilePosition(true), 0u);
  port.Close();
  EXPECT_EQ(ReadAll(path), "");
}

// A close right after a full disk refused the cache lets its bytes go without writing again:
// a full disk must not hold the closing thread a second time.
TEST(FilePort, CloseGivesUpACacheAFullDiskRefused) {
  CFullDisk disk;
  if (!disk.IsMounted()) GTEST_SKIP() << "no tmpfs here: " << disk.Failure();
  const std::string path = disk.File("out.cam");
  CFilePort port(false);
  CSourceLogCollector log(&port);
  port.SetMode(CFilePort::kModeWrite);
  port.SetFileName(path.c_str());
  port.SetWriteCacheSize(100);
  port.Open(nullptr, false);
  ASSERT_TRUE(port.IsOpen());
  disk.Fill();
  EXPECT_EQ(port.Send(Bytes(80, 'a'), nullptr), 80);
  // This failed attempt is what lets Close skip its own. The single message expected from Close,
  // with no "Flushing" line before it, shows that no second write was tried.
  EXPECT_EQ(port.Flush(nullptr), -1);
  EXPECT_EQ(port.GetLastWriteError(), 112u);
  log.Take();
  port.Close();
  EXPECT_THAT(log.Take(), ElementsAre("Error|Close: 80 cached byte(s) could not be written to file " + path));
  EXPECT_EQ(ReadAll(path), "");
}

TEST(FilePort, FullDiskFlushResumesAfterWhatWasWritten) {
  CFullDisk disk;
  if (!disk.IsMounted()) GTEST_SKIP() << "no tmpfs here: " << disk.Failure();
  const std::string path = disk.File("out.cam");
  CFilePort port(true);
  port.SetMode(CFilePort::kModeWrite);
  port.SetFileName(path.c_str());
  // Large enough to hold the 5000 bytes sent later, so that just the explicit Flush calls write.
  port.SetWriteCacheSize(8192);
  port.Open(nullptr, false);
  EXPECT_EQ(port.Send(Bytes(4000, 'a'), nullptr), 4000);
  EXPECT_EQ(port.Flush(nullptr), 4000);
  disk.Fill();  // the file's last block keeps its unused room

  EXPECT_EQ(port.Send(Bytes(5000, 'b'), nullptr), 5000);
  // A flush that writes only part still returns -1. The position without the cache is what tells
  // how far it got.
  EXPECT_EQ(port.Flush(nullptr), -1);
  const uint64_t written = port.GetWriteFilePosition(false) - 4000;
  EXPECT_GT(written, 0u);
  EXPECT_EQ(port.GetWriteFilePosition(true), 9000u);  // the rest is still cached
  disk.Free();
  // Returns the rest alone: if 96 bytes went out before, 4904 are left. Starting over from the
  // front of the cache would write those 96 twice.
  EXPECT_EQ(port.Flush(nullptr), static_cast<int32_t>(5000 - written));
  port.Close();
  EXPECT_EQ(ReadAll(path), std::string(4000, 'a') + std::string(5000, 'b'));
}

// AES-256-CBC with padding, as a locked recording's writer enciphers each piece.
std::vector<uint8_t> Encipher(const uint8_t (&key)[32], const uint8_t (&iv)[16], const std::string& text) {
  // Padding adds 1 to 16 bytes, so 32 extra bytes are ample: a text of 19 bytes becomes 32, one of
  // 38 becomes 48.
  std::vector<uint8_t> out(text.size() + 32);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int length = 0;
  int final = 0;
  EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key, iv);
  EVP_EncryptUpdate(context, out.data(), &length, reinterpret_cast<const uint8_t*>(text.data()),
                    static_cast<int>(text.size()));
  // Writes the padded last block right behind what the update produced; the sum of both lengths is
  // the true size.
  EVP_EncryptFinal_ex(context, out.data() + length, &final);
  EVP_CIPHER_CTX_free(context);
  out.resize(static_cast<size_t>(length + final));
  return out;
}

TEST(FilePort, DeciphersPiecesAndReportsFailures) {
  // The key and vector of the AES-256 CBC example of NIST SP 800-38A (F.2.5).
  const uint8_t key[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                           0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                           0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};
  const uint8_t iv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const uint8_t otherKey[32] = {};
  CFilePort port(true);
  CDataArray plaintext;
  const std::vector<uint8_t> first = Encipher(key, iv, "first image element");
  EXPECT_FALSE(port.HasCipherContext());
  EXPECT_FALSE(port.DecipherPiece(first.data(), static_cast<int32_t>(first.size()), plaintext));

  EXPECT_EQ(port.SetCipherKey(key, iv), 1);
  // A second key is refused with 0. The pieces enciphered with the first key must still decipher
  // below, which shows that it was not replaced.
  EXPECT_EQ(port.SetCipherKey(otherKey, iv), 0);  // the first key stays
  EXPECT_TRUE(port.HasCipherContext());

  const std::vector<uint8_t> second = Encipher(key, iv, "second, a little longer than one block");
  EXPECT_TRUE(port.DecipherPiece(first.data(), static_cast<int32_t>(first.size()), plaintext));
  // Both pieces were enciphered from the same starting vector, so the port has to go back to it
  // for each piece instead of chaining on from the last one. The plaintext is appended to what the
  // buffer holds.
  EXPECT_TRUE(port.DecipherPiece(second.data(), static_cast<int32_t>(second.size()), plaintext));
  EXPECT_EQ(plaintext.ToString(), "first image elementsecond, a little longer than one block");

  // The example's unpadded block: its last byte is no valid padding.
  const uint8_t unpadded[16] = {0xf5, 0x8c, 0x4c, 0x04, 0xd6, 0xe5, 0xf1, 0xba,
                                0x77, 0x9e, 0xab, 0xfb, 0x5f, 0x7b, 0xfb, 0xd6};
  CDataArray failed;
  EXPECT_FALSE(port.DecipherPiece(unpadded, 16, failed));
  // 48 - 3 = 45 bytes, which is no multiple of the 16-byte block.
  EXPECT_FALSE(port.DecipherPiece(second.data(), static_cast<int32_t>(second.size()) - 3, failed));  // not whole blocks
  // The chain starts again after a failure.
  CDataArray again;
  EXPECT_TRUE(port.DecipherPiece(first.data(), static_cast<int32_t>(first.size()), again));
  EXPECT_EQ(again.ToString(), "first image element");
}

}  // namespace
