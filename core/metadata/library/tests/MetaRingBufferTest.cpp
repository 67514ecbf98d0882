#include "core/metadata/library/MetaRingBuffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/metadata/library/ControlMetaData.h"
#include "core/metadata/library/MetaFileLogger.h"
#include "core/metadata/library/MetaPlayer.h"
#include "core/metadata/library/MetaResults.h"
#include "core/metadata/library/tests/MetaItemStoreSupport.h"
#include "core/storage/BaseDatabase.h"
#include "core/storage/SqlDialect.h"
#include "core/storage/StorageLocationRecordSet.h"
#include "platform/database/tests/support/PostgresServer.h"
#include "platform/os/tests/support/PrivateTmpfs.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

// 2013-10-27 in Berlin: the clocks go back from 03:00 summer time to 02:00.
constexpr int32_t k0030 = 1382826600;
constexpr int32_t k0130 = 1382830200;
constexpr int32_t k0230Summer = 1382833800;
constexpr int32_t k0230Winter = 1382837400;
constexpr int32_t k0330 = 1382841000;

class CClockedRing : public CMetaRingBuffer {
 public:
  int32_t Clock = k0030;

 protected:
  int32_t Now() const override { return Clock; }
};

// The Python reader's dump of data files (or its complaint).
std::string Dump(const std::vector<std::string>& paths) {
  std::string command = "/usr/bin/python3 " REELVANT_PYTHON_FIXTURES "/meta_files dump";
  for (const std::string& path : paths) command += " '" + path + "'";
  std::string output;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, read);
    pclose(pipe);
  }
  return output;
}

std::string Record(int32_t index, int32_t pcTime, const std::string& hex, int32_t camTime = 0, uint32_t stamp = 0) {
  return std::to_string(index) + " " + std::to_string(pcTime) + " " + std::to_string(camTime) + " " +
         std::to_string(stamp) + " " + std::to_string(hex.size() / 2) + " " + hex + "\n";
}

SMetaSlice Slice(int32_t pcTime, int32_t camTime = 0, uint32_t stamp = 0) {
  SMetaSlice slice;
  slice.pcTime = pcTime;
  slice.camTime = camTime;
  slice.timeStamp = stamp;
  return slice;
}

const uint8_t kData[] = {0xab, 0xcd};

class MetaRingBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    GetMetaFileLogger()->SetLogDirectory(m_Logs.Path().c_str());
  }
  void TearDown() override {
    GetMetaFileLogger()->SetLogDirectory(nullptr);
    SqlDialect = 0;
    unsetenv("TZ");
    tzset();
  }
  // A fresh PostgreSQL database with the item table and storage location 1 at m_Storage.
  bool ConnectStore() { return m_Db.Connect(m_Storage.Path()); }
  std::vector<SSaveMetaItem> Items() {
    std::vector<SSaveMetaItem> items;
    CMetaItemList* list = nullptr;
    if (m_Store.GetRecItemList(-1, -1, nullptr, -1, -1, true, &list) != SVM_OK) return items;
    SSaveMetaItem item;
    while (CSaveMeta::PopRecItem(list, &item)) items.push_back(item);
    CSaveMeta::ReleaseRecItemList(list);
    return items;  // oldest first
  }
  std::string File(const char* name) const { return m_Storage / ("Gate 1_mta/" + std::string(name)); }
  std::string Log() const { return CTempFolder::ReadText(m_Logs / "CtrlMetaDataLog.txt"); }

  CTempFolder m_Storage;
  CTempFolder m_Logs;
  CTestMetaItemStore m_Db;
  CSaveMeta& m_Store = m_Db.Store();
  CClockedRing m_Ring;
};

#define REQUIRE_STORE() \
  if (!ConnectStore()) GTEST_SKIP() << "no PostgreSQL: " << CPostgresServer::Get().Failure()

TEST_F(MetaRingBufferTest, InitChecksItsArguments) {
  EXPECT_EQ(-1013, m_Ring.Add(Slice(k0030), kData, 2, false));
  EXPECT_EQ(-1001, m_Ring.Init(0, m_Storage.Path().c_str(), "Gate 1", 0, "mta", &m_Store, 7, 1));
  EXPECT_EQ(-1001, m_Ring.Init(1025, m_Storage.Path().c_str(), "Gate 1", 0, "mta", &m_Store, 7, 1));
  EXPECT_EQ(-1001, m_Ring.Init(8, m_Storage.Path().c_str(), "../Gate 1", 0, "mta", &m_Store, 7, 1));
  EXPECT_EQ(-1001, m_Ring.Init(8, m_Storage.Path().c_str(), "a/b", 0, "mta", &m_Store, 7, 1));
  EXPECT_EQ(-1001, m_Ring.Init(8, m_Storage.Path().c_str(), "a\\b", 0, "mta", &m_Store, 7, 1));
  EXPECT_NE(std::string::npos, Log().find("\tCMetaRingBuffer::Init\t[] Illegal buf size: 1025.\n"));

  ASSERT_EQ(1, m_Ring.Init(1024, m_Storage.Path().c_str(), "Gate 1", 0, "mta", &m_Store, 7, 1));
  EXPECT_EQ("Gate 1_mta/", m_Ring.GetCameraDirectory());
  EXPECT_GE(m_Ring.GetFlushInterval(), 25);
  EXPECT_LE(m_Ring.GetFlushInterval(), 35);
  EXPECT_EQ(m_Ring.GetFlushInterval(), m_Store.GetLookBackStep());
  EXPECT_EQ(CMetaRingBuffer::eBuffering, m_Ring.GetState());

  // A body that does not fit a slot is refused whole.
  std::vector<uint8_t> big(2049, 1);
  EXPECT_EQ(-1001, m_Ring.Add(Slice(k0030), big.data(), 2049, false));
  EXPECT_EQ(0u, m_Ring.GetSliceCount());
  EXPECT_EQ(1, m_Ring.Add(Slice(k0030), big.data(), 2048, false));
  EXPECT_EQ(1u, m_Ring.GetSliceCount());
}

TEST_F(MetaRingBufferTest, RecordsOneFileSetAndItemPerLocalHour) {
  REQUIRE_STORE();
  ASSERT_EQ(1, m_Ring.Init(16, nullptr, "Gate 1", 0, "mta", &m_Store, 7, 1));  // storage folder from the store
  ASSERT_EQ(1, m_Ring.StartRecording());
  EXPECT_EQ(-1011, m_Ring.StartRecording());

  const uint8_t one[] = {0x01};
  EXPECT_EQ(1, m_Ring.Add(Slice(k0030 - 2), nullptr, 0, false));  // no data before: nothing written
  EXPECT_EQ(1, m_Ring.Add(Slice(k0030 - 1), nullptr, 0, false));
  EXPECT_EQ(1, m_Ring.Add(Slice(k0030, 1382826000, 99), kData, 2, false));
  EXPECT_EQ(1, m_Ring.Add(Slice(k0030 + 60), nullptr, 0, false));  // one empty record ends the data
  EXPECT_EQ(1, m_Ring.Add(Slice(k0030 + 61), nullptr, 0, false));
  EXPECT_EQ(1, m_Ring.Add(Slice(k0130), one, 1, false));
  EXPECT_EQ(1, m_Ring.Add(Slice(k0230Summer), one, 1, false));
  EXPECT_EQ(1, m_Ring.Add(Slice(k0230Winter), kData, 2, false));  // the same hour name again
  EXPECT_EQ(1, m_Ring.Add(Slice(k0330), one, 1, false));
  m_Ring.Clock = k0330 + 600;
  EXPECT_EQ(1, m_Ring.StopRecording());
  EXPECT_EQ(1, m_Ring.Add(Slice(k0330 + 660), one, 1, false));  // ends the recording
  EXPECT_EQ(CMetaRingBuffer::eBuffering, m_Ring.GetState());

  EXPECT_EQ("file 2013102700N_000000.mta count 2 first " + std::to_string(k0030) + " last " +
                std::to_string(k0030 + 60) + "\n" + Record(0, k0030, "abcd", 1382826000, 99) +
                Record(1, k0030 + 60, "") +
                "file 2013102701N_000000.mta count 1 first " + std::to_string(k0130) + " last " +
                std::to_string(k0130) + "\n" + Record(0, k0130, "01") +
                "file 2013102702N_000000.mta count 2 first " + std::to_string(k0230Summer) + " last " +
                std::to_string(k0230Winter) + "\n" + Record(0, k0230Summer, "01") + Record(1, k0230Winter, "abcd") +
                "file 2013102703N_000000.mta count 2 first " + std::to_string(k0330) + " last " +
                std::to_string(k0330 + 600) + "\n" + Record(0, k0330, "01") + Record(1, k0330 + 600, ""),
            Dump({File("2013102700N_000000.mta"), File("2013102701N_000000.mta"), File("2013102702N_000000.mta"),
                  File("2013102703N_000000.mta")}));

  const std::vector<SSaveMetaItem> items = Items();
  ASSERT_EQ(4u, items.size());
  const char* const hours[] = {"2013102700N", "2013102701N", "2013102702N", "2013102703N"};
  const int32_t starts[] = {k0030, k0130, k0230Summer, k0330};
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_STREQ(hours[i], items[i].HourName);
    EXPECT_EQ(starts[i], items[i].StartTime);
    EXPECT_EQ(1, items[i].DataFileCount);
    EXPECT_EQ(7, items[i].DeviceNumber);
    EXPECT_STREQ("Gate 1_mta/", items[i].DirectoryName);
    EXPECT_EQ(m_Storage.Path(), items[i].StoragePath);
  }
  EXPECT_EQ(k0030 + 60, items[0].EndTime);   // forced out at the hour change
  EXPECT_EQ(k0330 + 600, items[3].EndTime);  // forced out when the recording ended
}

TEST_F(MetaRingBufferTest, TheSliceAfterTheFullFileStartsTheNextFileOfTheItem) {
  REQUIRE_STORE();
  ASSERT_EQ(1, m_Ring.Init(4, m_Storage.Path().c_str(), "Gate 1", 0, "mta", &m_Store, 7, 1));
  ASSERT_EQ(1, m_Ring.StartRecording());
  for (int32_t i = 0; i < 4097; ++i) {
    const uint8_t byte = static_cast<uint8_t>(i);
    ASSERT_EQ(1, m_Ring.Add(Slice(k0030 + i / 10), &byte, 1, false)) << i;
  }
  const std::string full = Dump({File("2013102700N_000000.mta")});
  EXPECT_EQ(0u, full.find("file 2013102700N_000000.mta count 4096 ")) << full.substr(0, 200);
  EXPECT_NE(std::string::npos, full.find("\n4095 " + std::to_string(k0030 + 409) + " 0 0 1 ff\n"));
  EXPECT_EQ("file 2013102700N_000001.mta count 1 first " + std::to_string(k0030 + 409) + " last " +
                std::to_string(k0030 + 409) + "\n" + Record(0, k0030 + 409, "00"),
            Dump({File("2013102700N_000001.mta")}));
  const std::vector<SSaveMetaItem> items = Items();
  ASSERT_EQ(1u, items.size());
  EXPECT_EQ(2, items[0].DataFileCount);
}

TEST_F(MetaRingBufferTest, PreAlarmWritesTheRecentPendingSlicesOldestFirst) {
  REQUIRE_STORE();
  ASSERT_EQ(1, m_Ring.Init(64, m_Storage.Path().c_str(), "Gate 1", 0, "mta", &m_Store, 7, 1));
  m_Ring.Clock = k0030 + 29;
  for (int32_t i = 0; i < 30; ++i) {
    const uint8_t byte = static_cast<uint8_t>(i);
    ASSERT_EQ(1, m_Ring.Add(Slice(k0030 + i), &byte, 1, false));
  }
  EXPECT_EQ(1, m_Ring.WritePreAlarm(1, 7, m_Storage.Path().c_str(), "Gate 1", 10));
  // Received no more than 10 s ago: the last eleven, ages 10 to 0.
  std::string expected = "file 2013102700N_000000.mta count 11 first " + std::to_string(k0030 + 19) + " last " +
                         std::to_string(k0030 + 29) + "\n";
  for (int32_t i = 19; i < 30; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof(hex), "%02x", i);
    expected += Record(i - 19, k0030 + i, hex);
  }
  EXPECT_EQ(expected, Dump({File("2013102700N_000000.mta")}));

  // Written slices are no longer pending: a second pre-alarm writes nothing; recording goes on
  // in the same file.
  EXPECT_EQ(1, m_Ring.RecordQueuedMetaSlices(100));
  ASSERT_EQ(1, m_Ring.StartRecording());
  EXPECT_EQ(-1011, m_Ring.RecordQueuedMetaSlices(10));
  EXPECT_EQ(1, m_Ring.Add(Slice(k0030 + 30), kData, 2, false));
  EXPECT_EQ(0u, Dump({File("2013102700N_000000.mta")}).find("file 2013102700N_000000.mta count 12 "));
}

TEST_F(MetaRingBufferTest, TheStreamsEndTimeFlushWaitsForAPreAlarmOnAnotherThread) {
  REQUIRE_STORE();
  ASSERT_EQ(1, m_Ring.Init(64, m_Storage.Path().c_str(), "Gate 1", 0, "mta", &m_Store, 7, 1));
  m_Ring.Clock = k0030 + 29;
  for (int32_t i = 0; i < 30; ++i) {
    const uint8_t byte = static_cast<uint8_t>(i);
    ASSERT_EQ(1, m_Ring.Add(Slice(k0030 + i), &byte, 1, false));
  }
  // The stream's thread flushes the end time while the caller writes the pre-alarm's slices;
  // the thread sanitizer sees any access outside the ring lock.
  std::atomic<bool> done{false};
  std::thread stream([&] {
    while (!done.load()) EXPECT_EQ(1, m_Ring.FlushEndTime(true));
  });
  EXPECT_EQ(1, m_Ring.WritePreAlarm(1, 7, m_Storage.Path().c_str(), "Gate 1", 10));
  done = true;
  stream.join();
  EXPECT_EQ(0u, Dump({File("2013102700N_000000.mta")}).find("file 2013102700N_000000.mta count 11 "));
}

TEST_F(MetaRingBufferTest, RecordingStartsWhileTheStreamFlushesTheEndTime) {
  ASSERT_EQ(1, m_Ring.Init(4, m_Storage.Path().c_str(), "Gate 1", 0, "mta", nullptr, 7, 1));
  // The stream's thread checks the end time between its reads while the control thread
  // starts and stops recordings; the thread sanitizer sees any access outside the ring lock.
  std::atomic<bool> done{false};
  std::thread stream([&] {
    while (!done.load()) EXPECT_EQ(1, m_Ring.FlushEndTime(false));
  });
  for (int32_t i = 0; i < 50; ++i) {
    EXPECT_EQ(1, m_Ring.StartRecording());
    EXPECT_EQ(1, m_Ring.StopRecording());
  }
  done = true;
  stream.join();
  EXPECT_EQ(CMetaRingBuffer::eStopping, m_Ring.GetState());
}

TEST_F(MetaRingBufferTest, TheRingOverwritesTheOldestAndPreAlarmSkipsIt) {
  REQUIRE_STORE();
  ASSERT_EQ(1, m_Ring.Init(20, m_Storage.Path().c_str(), "Gate 1", 0, "mta", &m_Store, 7, 1));
  m_Ring.Clock = k0030 + 29;
  for (int32_t i = 0; i < 30; ++i) {
    const uint8_t byte = static_cast<uint8_t>(i);
    ASSERT_EQ(1, m_Ring.Add(Slice(k0030 + i), &byte, 1, false));
  }
  EXPECT_EQ(20u, m_Ring.GetSliceCount());
  EXPECT_EQ(1, m_Ring.RecordQueuedMetaSlices(100));
  // Slices 10 to 29 are held; the oldest of them is never written.
  const std::string dump = Dump({File("2013102700N_000000.mta")});
  EXPECT_EQ(0u, dump.find("file 2013102700N_000000.mta count 19 first " + std::to_string(k0030 + 11) + " ")) << dump;

  CClockedRing single;
  ASSERT_EQ(1, single.Init(4, m_Storage.Path().c_str(), "Gate 2", 0, "mta", &m_Store, 8, 1));
  single.Clock = k0030;
  ASSERT_EQ(1, single.Add(Slice(k0030), kData, 2, false));
  EXPECT_EQ(1, single.RecordQueuedMetaSlices(10));
  EXPECT_FALSE(CTempFolder::Exists(m_Storage / "Gate 2_mta/2013102700N_000000.mta"));
}

TEST_F(MetaRingBufferTest, AFullDiskLeavesAFileOfTheRecordsWritten) {
  CPrivateTmpfs disk(64);
  if (!disk.IsMounted()) GTEST_SKIP() << "no tmpfs here: " << disk.Failure();
  REQUIRE_STORE();
  ASSERT_EQ(1, m_Ring.Init(8, disk.Path().c_str(), "Gate 1", 0, "mta", &m_Store, 7, 1));
  ASSERT_EQ(1, m_Ring.StartRecording());
  const std::vector<uint8_t> body(2048, 0x11);
  int32_t written = 0;
  int32_t result = 1;
  while (result == 1 && written < 100) {
    result = m_Ring.Add(Slice(k0030 + written), body.data(), 2048, false);
    if (result == 1) ++written;
  }
  EXPECT_EQ(-1015, result);
  EXPECT_GT(written, 5);
  EXPECT_NE(std::string::npos, Log().find("] Fail to write frame "));
  const std::string dump = Dump({disk / "Gate 1_mta/2013102700N_000000.mta"});
  EXPECT_EQ(0u, dump.find("file 2013102700N_000000.mta count " + std::to_string(written) + " ")) << dump.substr(0, 300);
}

TEST_F(MetaRingBufferTest, WithoutAnItemStoreWritingFailsWithAMessage) {
  ASSERT_EQ(1, m_Ring.Init(4, m_Storage.Path().c_str(), "Gate 1", 0, "mta", nullptr, 7, 1));
  ASSERT_EQ(1, m_Ring.StartRecording());
  EXPECT_EQ(-1003, m_Ring.Add(Slice(k0030), kData, 2, false));
  EXPECT_NE(std::string::npos, Log().find("\tError\tCMetaRingBuffer::AppendIndex\t[Gate 1] GetRecItem fail.\n"));
  EXPECT_FALSE(CTempFolder::Exists(File("2013102700N_000000.mta")));
}

TEST(MetaRingBufferHeader, ReadsCameraTimeAndStamp) {
  setenv("TZ", "UTC", 1);
  tzset();
  const struct {
    int32_t DateFormat;
    std::string Header;
    int32_t CamTime;
    uint32_t Stamp;
  } cases[] = {
      {0, "Content-Type: x\r\nCamTim: 2013-04-05 Fri 09:10:11\r\nTimStamp: 4294967295\r\n", 1365153011, 4294967295u},
      {1, "CamTim: 04-05-2013 Fri 09:10:11\r\nTimStamp: 7", 1365153011, 7},
      {2, "CamTim: 05-04-2013 Fri 09:10:11\r\n", 1365153011, 0},
      {0, "CamTim: 2013-04-05 09:10:11\r\nTimStamp: x", 0, 0},  // a missing word: fewer than six numbers
      {0, "TimStamp: 12", 0, 12},
      {0, "CamTim:", 0, 0},
      // Texts off the cameras' usual shape still read as sscanf reads them.
      {0, "CamTim: 2013-4-05 Fri 09:10:11", 1365153011, 0},
      {0, "CamTim: 2013-04-05  Fri\t09:10:11\r\nTimStamp:7", 1365153011, 7},
      {0, "CamTim: 2013-04-05 Fri 9:10:1x\r\nTimStamp:  8", 1365153001, 8},
      {0, "CamTim: 2013-04-05 Fri 09:10\r\nTimStamp: -1", 0, 4294967295u},
      {0, "TimStamp: 100000000000000007", 0, static_cast<uint32_t>(100000000000000007ull)},
      {0, "TimStamp: 1000000000000000007", 0, static_cast<uint32_t>(1000000000000000007ull)},
  };
  for (const auto& c : cases) {
    CClockedRing ring;
    ring.Clock = 42;
    ring.SetDateFormat(c.DateFormat);
    SMetaSlice slice = Slice(0, -1, 1);
    EXPECT_EQ(1, ring.ParseHeader(c.Header.data(), static_cast<int32_t>(c.Header.size()), slice)) << c.Header;
    EXPECT_EQ(42, slice.pcTime);
    EXPECT_EQ(c.CamTime, slice.camTime) << c.Header;
    EXPECT_EQ(c.Stamp, slice.timeStamp) << c.Header;
  }
  // The length bounds the search and the digits: a stamp beyond it is not read.
  const std::string header = "TimStamp: 12";
  CClockedRing ring;
  SMetaSlice slice;
  ring.ParseHeader(header.data(), 9, slice);
  EXPECT_EQ(0u, slice.timeStamp);
  ring.ParseHeader(header.data(), 11, slice);
  EXPECT_EQ(1u, slice.timeStamp);

  // One ring over changing times and date formats: no time is taken from the part before.
  const struct {
    int32_t DateFormat;
    std::string Time;
    int32_t CamTime;
  } sequence[] = {
      {0, "2013-04-05 Fri 09:10:11", 1365153011}, {0, "2013-04-05 Fri 09:10:12", 1365153012},
      {0, "2013-04-05 Fri 09:10:11", 1365153011}, {1, "05-04-2013 Sat 09:10:11", 1367658611},
      {2, "05-04-2013 Fri 09:10:11", 1365153011},
  };
  for (const auto& step : sequence) {
    ring.SetDateFormat(step.DateFormat);
    const std::string part = "CamTim: " + step.Time;
    ASSERT_EQ(1, ring.ParseHeader(part.data(), static_cast<int32_t>(part.size()), slice));
    EXPECT_EQ(step.CamTime, slice.camTime) << step.DateFormat << " " << step.Time;
  }
  unsetenv("TZ");
  tzset();
}

TEST(MetaRingBufferHelpers, FindBytesAndHourStart) {
  const uint8_t text[] = {'a', 'b', 'c', 'a', 'b'};
  EXPECT_EQ(text + 3, FindBytes(text + 4, text + 1, "ab", 2));
  EXPECT_EQ(nullptr, FindBytes(text + 3, text + 1, "ab", 2));  // "a" at the last byte only
  EXPECT_EQ(nullptr, FindBytes(text, text, "ab", 2));          // range shorter than the pattern
  EXPECT_EQ(text, FindBytes(text + 1, text, "ab", 2));
  // First bytes that begin no match are passed over, up to the last place the pattern fits.
  const uint8_t repeats[] = {'a', 'a', 'b', 'a', 'a', 'a', 'b'};
  EXPECT_EQ(repeats + 1, FindBytes(repeats + 6, repeats, "ab", 2));
  EXPECT_EQ(repeats + 4, FindBytes(repeats + 6, repeats + 2, "aab", 3));
  EXPECT_EQ(repeats + 6, FindBytes(repeats + 6, repeats + 3, "b", 1));
  EXPECT_EQ(nullptr, FindBytes(repeats + 5, repeats + 2, "aab", 3));

  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  char name[16];
  EXPECT_EQ(k0130 - 1800, GetHourStart(k0130, name, sizeof(name)));
  EXPECT_STREQ("2013102701N", name);
  EXPECT_EQ(1365145200, GetHourStart(1365145800 + 49 * 60, name, sizeof(name)));
  EXPECT_STREQ("2013040509N", name);
  unsetenv("TZ");
  tzset();
}

// Replay of what the ring recorded.

// The slices a player delivered, and the waits its thread asked for; a hook may act in a wait.
class CPacedPlayer : public CMetaPlayer {
 public:
  static void Callback(int32_t, void* context, const SMetaSliceInfo* info, int32_t code, const char*, const char*,
                       int32_t) {
    auto* self = static_cast<CPacedPlayer*>(context);
    std::lock_guard<std::mutex> guard(self->m_Lock);
    if (code == 1 && info != nullptr) self->m_Times.push_back(info->pcTime);
    self->m_Changed.notify_all();
  }
  // Waits (10 s at the most) for the count of slices.
  std::vector<int32_t> WaitForSlices(size_t count) {
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_Times.size() >= count; });
    return m_Times;
  }

  std::vector<uint32_t> Waits;
  std::function<void(size_t)> OnWait;

 protected:
  bool WaitForWake(uint32_t timeoutMs) override {
    Waits.push_back(timeoutMs);
    if (OnWait) OnWait(Waits.size());
    return false;  // the time passed
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<int32_t> m_Times;
};

class MetaReplayTest : public MetaRingBufferTest {
 protected:
  // Item 00 with two files (two recordings), item 01 with one. Each recording ends in an
  // empty record at its last time; time stamps count milliseconds from 00:30.
  void Record() {
    ASSERT_EQ(1, m_Ring.Init(16, nullptr, "Gate 1", 0, "mta", &m_Store, 7, 1));
    const uint8_t one[] = {0x01};
    for (const auto& [first, count] : {std::pair{k0030, 3}, std::pair{k0030 + 600, 2}, std::pair{k0130, 2}}) {
      ASSERT_EQ(1, m_Ring.StartRecording());
      for (int32_t t = first; t < first + count; ++t) {
        ASSERT_EQ(1, m_Ring.Add(Slice(t, t - 100, static_cast<uint32_t>(t - k0030) * 1000), kData, 2, false));
      }
      m_Ring.Clock = first + count - 1;
      ASSERT_EQ(1, m_Ring.StopRecording());
      m_Ring.Add(Slice(first + count), one, 1, false);  // closes the file
    }
  }
  // Device 7's record through the store, the slices to the player's own list.
  int32_t Open(CPacedPlayer& player) {
    return player.Initialize(nullptr, "Gate 1", 16, 0, "mta", &CPacedPlayer::Callback, 0, &player, &m_Store, 7, 1);
  }
  // Every record in forward order.
  const std::vector<int32_t> kForward = {k0030,       k0030 + 1,   k0030 + 2, k0030 + 2, k0030 + 600,
                                         k0030 + 601, k0030 + 601, k0130,     k0130 + 1, k0130 + 1};
};

TEST_F(MetaReplayTest, SteppingForwardAndBackAcrossFilesAndItems) {
  REQUIRE_STORE();
  Record();
  CControlMetaData control(m_Logs / "CtrlMetaData.ini");
  ASSERT_EQ(kMetaOk, control.SetSaveMetaPtr(&m_Store));
  ASSERT_EQ(kMetaOk, control.MetaPlayerInitialize(0, nullptr, "Gate 1", 16, nullptr, nullptr, 7, 1));
  // Before the first sample: one sample read, the replay time at it.
  ASSERT_EQ(kMetaOk, control.StartReplay(0, k0030 - 5, -1));
  EXPECT_EQ(k0030, control.GetReplayTime(0));
  std::vector<int32_t> forward = {k0030};
  SMetaSliceInfo out;
  int32_t result = kMetaOk;
  while ((result = control.GetReplayNextMeta(0, &out)) == kMetaOk && forward.size() < 20) {
    forward.push_back(out.pcTime);
  }
  EXPECT_EQ(CMetaPlayer::kEndOfRecord, result);
  EXPECT_EQ(kForward, forward);
  EXPECT_EQ(CMetaPlayer::eEnd, control.GetMetaPlayer(0)->GetPlayMode());
  EXPECT_NE(std::string::npos, Log().find("[Gate 1] Record end point."));

  // Stepping into the middle of a file; an end time ends the steps with 1000 and out unchanged.
  ASSERT_EQ(kMetaOk, control.MetaPlayerInitialize(0, nullptr, "Gate 1", 16, nullptr, nullptr, 7, 1));
  ASSERT_EQ(kMetaOk, control.StartReplay(0, k0030 + 1, -1));
  EXPECT_EQ(k0030 + 1, control.GetReplayTime(0));
  control.SetReplayEndTime(0, k0030 + 2);
  ASSERT_EQ(kMetaOk, control.GetReplayNextMeta(0, &out));
  EXPECT_EQ(k0030 + 2, out.pcTime);
  EXPECT_EQ(2000u, out.timeStamp);
  EXPECT_EQ(k0030 + 2 - 100, out.camTime);
  ASSERT_EQ(2, out.length);
  EXPECT_EQ(0, std::memcmp(out.data, kData, 2));
  ASSERT_EQ(kMetaOk, control.GetReplayNextMeta(0, &out));  // the empty record at the same time
  EXPECT_EQ(0, out.length);
  out.pcTime = -1;
  EXPECT_EQ(1000, control.GetReplayNextMeta(0, &out));
  EXPECT_EQ(-1, out.pcTime);

  // Reverse from the last sample of item 01 back to the first of item 00.
  CMetaPlayer reverse;
  ASSERT_EQ(kMetaOk, reverse.Initialize(nullptr, "Gate 1", 16, 0, "mta", nullptr, 0, nullptr, &m_Store, 7, 1));
  ASSERT_EQ(kMetaOk, reverse.GetPlayMetaSlice(k0130 + 1, CMetaPlayer::eReverse, false));
  SMetaSlice slice;
  ASSERT_EQ(kMetaOk, reverse.GetCurrentMeta(&slice));
  std::vector<int32_t> backward = {slice.pcTime};
  while ((result = reverse.GetNextMeta(slice, &slice)) == kMetaOk && backward.size() < 20) {
    backward.push_back(slice.pcTime);
  }
  EXPECT_EQ(CMetaPlayer::kEndOfRecord, result);
  std::vector<int32_t> expected(kForward.rbegin() + 1, kForward.rend());  // from the first k0130 + 1
  EXPECT_EQ(expected, backward);
}

TEST_F(MetaReplayTest, PlayPacesByTimeStampsAndFollowsTheSynchronisationTime) {
  REQUIRE_STORE();
  Record();
  {
    CPacedPlayer player;
    ASSERT_EQ(kMetaOk, Open(player));
    // A pause taken in a wait lets that slice go, then holds the thread.
    player.OnWait = [&](size_t wait) {
      if (wait == 1) player.Pause(true);
    };
    ASSERT_EQ(kMetaOk, player.Play(k0030, CMetaPlayer::eForward));
    EXPECT_EQ(1u, player.WaitForSlices(1).size());
    EXPECT_EQ(CMetaPlayer::ePaused, player.GetPlayMode());
    EXPECT_EQ(1u, player.GetSliceCount());
    player.Pause(false);
    EXPECT_EQ(kForward, player.WaitForSlices(kForward.size()));
    player.Stop();
    // The first after its distance from the start time (none: 1 ms), then the stamps' spacing.
    const std::vector<uint32_t> waits = {1, 1000, 1000, 2000, 600000, 1000, 601000, 3600000, 1000, 3601000};
    EXPECT_EQ(waits, player.Waits);
  }
  {
    CPacedPlayer player;
    ASSERT_EQ(kMetaOk, Open(player));
    // Behind the current slice the thread waits for the difference; beyond the next one it
    // delivers at once.
    player.OnWait = [&](size_t wait) { player.Synchronize(wait == 1 ? k0030 - 2 : k0130 + 100); };
    ASSERT_EQ(kMetaOk, player.Play(k0030, CMetaPlayer::eForward));
    EXPECT_EQ(kForward, player.WaitForSlices(kForward.size()));
    player.Stop();
    EXPECT_EQ((std::vector<uint32_t>{1, 2000}), player.Waits);
  }
}

TEST_F(MetaReplayTest, RefusalsAndTheEndOfTheRecord) {
  REQUIRE_STORE();
  Record();
  CPacedPlayer player;
  ASSERT_EQ(kMetaOk, Open(player));
  EXPECT_EQ(kMetaErrParameter, player.Play(k0030, CMetaPlayer::ePaused));
  EXPECT_EQ(CMetaPlayer::eStopped, player.GetState());
  EXPECT_EQ(kMetaErrFile, player.Play(k0130 + 3600, CMetaPlayer::eForward));  // nothing after it
  SMetaSlice slice;
  EXPECT_EQ(kMetaErrNoOpenFile, player.GetCurrentMeta(&slice));
  EXPECT_EQ(kMetaErrNoOpenFile, player.GetNextMeta(slice, &slice));
  EXPECT_EQ(kMetaErrState, player.GetPlayMetaSlice(k0030, CMetaPlayer::ePaused, false));

  CControlMetaData control(m_Logs / "CtrlMetaData.ini");
  SMetaSliceInfo out;
  EXPECT_EQ(kMetaErrNotReady, control.StartReplay(0, k0030, 2));
  EXPECT_EQ(kMetaErrNotReady, control.GetReplayNextMeta(0, &out));
  EXPECT_EQ(kMetaErrNotReady, control.PauseReplay(0, true));
  EXPECT_EQ(kMetaErrNotReady, control.SynchronizeReplay(0, k0030));
  EXPECT_NE(std::string::npos, Log().find("m_pMetaPlayer[0] No ring buffer is NULL."));
  // Without an item store.
  ASSERT_EQ(kMetaOk, control.MetaPlayerInitialize(0, nullptr, "Gate 1", 16, nullptr, nullptr, 7, 1));
  EXPECT_EQ(kMetaErrItemStore, control.StartReplay(0, k0030, -1));
  EXPECT_EQ(kMetaErrItemStore, control.StartReplay(0, k0030, 2));
}

TEST_F(MetaReplayTest, FilesOfThePythonWriterAndBrokenOnes) {
  REQUIRE_STORE();
  const std::string folder = m_Storage / "Gate 1_mta";
  ASSERT_EQ(0, std::system(("mkdir -p '" + folder + "'").c_str()));
  const std::string full(4096, 'a');  // 2048 bytes in hexadecimal
  const std::string command = "/usr/bin/python3 " REELVANT_PYTHON_FIXTURES "/meta_files write '" + folder +
                              "/2013102700N_000000.mta' " + std::to_string(k0030) + ",0,0," + full + " " +
                              std::to_string(k0030 + 1) + ",0,1000," + full.substr(2);
  ASSERT_EQ(0, std::system(command.c_str()));
  SSaveMetaItem item;
  item.DeviceNumber = 7;
  item.StorageNumber = 1;
  std::strcpy(item.DirectoryName, "Gate 1_mta/");
  std::strcpy(item.HourName, "2013102700N");
  item.DataFileCount = 1;
  item.CreationTime = item.StartTime = k0030;
  item.EndTime = k0030 + 1;
  ASSERT_EQ(SVM_OK, m_Store.AddRecItem(item));

  CMetaPlayer player;
  ASSERT_EQ(kMetaOk, player.Initialize(nullptr, "Gate 1", 16, 0, "mta", nullptr, 0, nullptr, &m_Store, 7, 1));
  ASSERT_EQ(kMetaOk, player.GetPlayMetaSlice(k0030, CMetaPlayer::eForward, false));
  SMetaSlice slice;
  ASSERT_EQ(kMetaOk, player.GetCurrentMeta(&slice));
  EXPECT_EQ(2048, slice.length);  // what the writer's slots hold
  ASSERT_EQ(kMetaOk, player.GetNextMeta(slice, &slice));
  EXPECT_EQ(2047, slice.length);
  EXPECT_EQ(0xaa, slice.data[2046]);
  EXPECT_EQ(1000, player.GetNextMeta(slice, &slice));

  // A record length beyond a slot, and a header pointing past the file's end or 4096
  // records or with a size below a record header's, are read errors.
  struct SPatch {
    std::streamoff Offset;
    int32_t Value;
    int32_t Result;
  } patches[] = {
      {8216 + 16, 2049, -1030},
      {6, 60000, -1030},  // the second size entry
      {6, 0, -1030},      // a size that would step backwards nowhere
      {8196, 5000, -1030},
  };
  for (const SPatch& patch : patches) {
    const std::string path = folder + "/2013102700N_000000.mta";
    ASSERT_EQ(0, std::system(command.c_str()));
    {
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(patch.Offset);
      file.write(reinterpret_cast<const char*>(&patch.Value), 4);
    }
    int32_t result = player.GetPlayMetaSlice(k0030, CMetaPlayer::eForward, false);
    if (result == kMetaOk) result = player.GetCurrentMeta(&slice);
    EXPECT_EQ(patch.Result, result) << patch.Offset << " " << patch.Value;
  }

  // An item whose hour name leaves the folder is skipped like a file that does not open.
  item.DeviceNumber = 8;
  std::strcpy(item.HourName, "../../x");
  ASSERT_EQ(SVM_OK, m_Store.AddRecItem(item));
  ASSERT_EQ(kMetaOk, player.Initialize(nullptr, "Gate 1", 16, 0, "mta", nullptr, 0, nullptr, &m_Store, 8, 1));
  EXPECT_EQ(kMetaErrNotFound, player.GetPlayMetaSlice(k0030, CMetaPlayer::eForward, false));
}

}  // namespace
