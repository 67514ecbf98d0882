/*
 * Exercises the log router. Callers are registered under opaque keys with default levels, each
 * caller and listener pair has a level mask, and a message reaches a listener when its level
 * shares a bit with both the pair mask and the listener's own mask. CCollector turns the callbacks
 * into text lines, and Take hands them over and empties the store, so an expectation covers what
 * was logged since the previous Take. Later tests watch the router's change notifications, which
 * arrive through the process-wide notification router, and then log, register and remove from
 * several threads at once. Listeners keep a reference to their router and must be destroyed before
 * it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/LogListener.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/NotifyListener.h"

namespace {

using testing::ElementsAre;

// The number serves as an identity and is not dereferenced here. The collector prints it in
// decimal, so 0x1000 shows up as 4096 and 0xA0 as 160.
const void* Key(uintptr_t value) { return CLogRouter::MakeKey(value); }

// Collects what a router hands it: "L|key|type|component|text" or "D|tag|level|text".
class CCollector : public CObvCoreLogListener {
 public:
  // The base constructor enters a listener in the process router, unarmed, so the AddListener call
  // below is what makes this router deliver to it. The default mask 15 is 1 + 2 + 4 + 8, Error to
  // Debug, and leaves out Display (16).
  CCollector(CLogRouter& router, uint32_t mask = 15) : m_Router(router) {
    SetLevelMask(mask);
    m_Router.AddListener(this);
  }
  // Removal belongs in this destructor: by the time the base destructor runs, the mutex and the
  // lines that OnLog uses are already gone.
  ~CCollector() override { m_Router.RemoveListener(this); }

  // The time is dropped because it would differ from run to run and could not be compared.
  void OnLog(const void* key, const SObvCoreTime&, const char* type, const char* component,
             const char* text) override {
    Add("L|" + std::to_string(reinterpret_cast<uintptr_t>(key)) + "|" + type + "|" + component + "|" + text);
  }
  void OnData(const char* tag, uint32_t level, const char* text) override {
    Add(std::string("D|") + (tag ? tag : "(null)") + "|" + std::to_string(level) + "|" + text);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    // The exchange happens under the lock, so a line logged meanwhile by another thread lands
    // either in this result or in the next one, and is not lost.
    return std::exchange(m_Lines, {});
  }

 private:
  void Add(std::string line) {
    // Runs on whichever thread logs; some tests log from two threads at once.
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Lines.push_back(std::move(line));
  }
  CLogRouter& m_Router;
  std::mutex m_Mutex;
  std::vector<std::string> m_Lines;
};

// A new router holds seven callers whose keys equal their indexes 0 to 6, each with Error as its
// default level.
TEST(LogRouter, StartsWithTheBuiltInCallers) {
  CLogRouter router;
  const char* names[] = {"Unknown",         "Ring Buffer",           "Image Global", "Audio Global",
                         "Motion Detection", "Digest Authentication", "Cryptography"};
  ASSERT_EQ(router.GetCallerCount(), 7);
  for (int32_t i = 0; i < 7; ++i) {
    const SLogCallerInfo info = router.GetCallerInfo(i);
    EXPECT_EQ(info.Key, Key(static_cast<uintptr_t>(i)));
    EXPECT_EQ(info.Name, names[i]);
    EXPECT_EQ(info.DefaultLevels, 1u);
    EXPECT_TRUE(info.Enabled);
    // Effective levels join the masks of a caller's listeners, so without a listener they are 0
    // although the default is 1.
    EXPECT_EQ(info.EffectiveLevels, 0u);  // no listener yet
    EXPECT_EQ(router.GetCaller(i), Key(static_cast<uintptr_t>(i)));
  }
  EXPECT_EQ(router.GetListenerCount(), 0);
  EXPECT_EQ(router.GetEnabledLevels(), 0u);

  // An index out of range yields a default row instead of a failure. Its null key is also the key
  // of caller 0 and its Enabled is true, so neither field tells it from a real row.
  const SLogCallerInfo outside = router.GetCallerInfo(-1);
  EXPECT_EQ(outside.Key, nullptr);
  EXPECT_EQ(outside.Name, "");
  EXPECT_EQ(outside.DefaultLevels, 0u);
  EXPECT_TRUE(outside.Enabled);
  EXPECT_EQ(router.GetCallerInfo(7).Key, nullptr);
  EXPECT_EQ(router.GetCaller(-1), nullptr);
  EXPECT_EQ(router.GetCaller(7), nullptr);
  EXPECT_EQ(router.GetListener(0), nullptr);
  EXPECT_FALSE(router.IsListenerActive(0));
  EXPECT_EQ(router.GetListenerLevels(-1), 0u);
}

TEST(LogRouter, NullKeyIsUnknownThenTheFirstCallerThenNothing) {
  CLogRouter router;
  CCollector collector(router);
  router.Log(nullptr, "one", eLogError);
  router.LogFormatted(nullptr, eLogError, "%s", "one formatted");
  // With key 0 gone, a null key falls back to the caller now in first place. The component becomes
  // Ring Buffer, while the key handed to the listener stays 0.
  router.RemoveCaller(Key(0));
  router.Log(nullptr, "two", eLogError);
  router.LogFormatted(nullptr, eLogError, "%s", "two formatted");
  EXPECT_THAT(collector.Take(),
              ElementsAre("L|0|Error|Unknown|one", "L|0|Error|Unknown|one formatted",
                          "L|0|Error|Ring Buffer|two", "L|0|Error|Ring Buffer|two formatted"));
  EXPECT_FALSE(router.IsEnabled(eLogError, nullptr));  // no fallback for the question
  // Once the remaining six callers are removed there is no row left to fall back on, and messages
  // are dropped without an error.
  for (uintptr_t key = 1; key < 7; ++key) router.RemoveCaller(Key(key));
  router.Log(nullptr, "three", eLogError);
  router.LogFormatted(nullptr, eLogError, "%s", "three formatted");
  router.Log(Key(99), "unregistered", eLogError);
  EXPECT_TRUE(collector.Take().empty());
}

TEST(LogRouter, TypeTextAndDeliveryByLevel) {
  CLogRouter router;
  const void* camera = Key(0x1000);
  router.AddCaller(camera, "Camera 1", 0xFFFFFFFF, true);
  // Camera 1 accepts every level bit, so the listeners' own masks alone decide here what arrives.
  CCollector all(router, 0xFFFFFFFF);
  CCollector warningsOnly(router, eLogWarning);
  struct SCase {
    uint32_t Level;
    const char* Component;
    std::vector<std::string> All;
    std::vector<std::string> WarningsOnly;
  };
  // Level 3 is Error + Warning; the second listener keeps 3 & 2 = 2 and sees "Warning" only. Text
  // messages without a component, null or empty, show the caller's name. Levels 32, 64 and 2048 go
  // to OnData, where the component is passed on as the tag even when null or empty. Level 34 is 32
  // + 2: bit 2 lets it through to the second listener, which still gets 34 and not 2. Level 4096
  // stays a text message with an empty type.
  const SCase cases[] = {
      {3, nullptr, {"L|4096|Error,Warning|Camera 1|t"}, {"L|4096|Warning|Camera 1|t"}},
      {31, nullptr, {"L|4096|Error,Warning,Info,Debug,Display|Camera 1|t"}, {"L|4096|Warning|Camera 1|t"}},
      {16, "", {"L|4096|Display|Camera 1|t"}, {}},
      {8, "Port", {"L|4096|Debug|Port|t"}, {}},
      {4096, nullptr, {"L|4096||Camera 1|t"}, {}},
      {32, "0000-0000", {"D|0000-0000|32|t"}, {}},
      {64, nullptr, {"D|(null)|64|t"}, {}},
      {2048, "", {"D||2048|t"}, {}},
      {34, "x", {"D|x|34|t"}, {"D|x|34|t"}},  // a data level is passed whole
  };
  for (const SCase& c : cases) {
    router.Log(camera, "t", c.Level, c.Component);
    EXPECT_EQ(all.Take(), c.All) << "level " << c.Level;
    EXPECT_EQ(warningsOnly.Take(), c.WarningsOnly) << "level " << c.Level;
  }
}

// Masks are kept per pair of caller and listener, so one caller can be opened up for one listener
// without affecting the other.
TEST(LogRouter, PairMasksPerCallerAndListener) {
  CLogRouter router;
  const void* a = Key(0xA0);
  const void* b = Key(0xB0);
  router.AddCaller(a, "A", eLogError, true);
  CCollector first(router);
  CCollector second(router);
  // Added after the listeners, unlike A. Either order fills the new pairs from the caller's
  // default levels.
  router.AddCaller(b, "B", eLogError | eLogWarning, true);
  router.SetLevels(a, &second, eLogError | eLogDebug);
  // The first listener's pair has 1 and the second's 1 + 8, which joined give 9.
  EXPECT_EQ(router.GetCallerInfo(router.FindCaller(a)).EffectiveLevels, uint32_t(eLogError | eLogDebug));
  EXPECT_TRUE(router.IsEnabled(eLogDebug, a));
  EXPECT_FALSE(router.IsEnabled(eLogDebug, b));
  // One matching bit is enough: the question asks for 2 + 8, B has 1 + 2, and the shared 2 makes
  // it true.
  EXPECT_TRUE(router.IsEnabled(eLogWarning | eLogDebug, b));

  // Debug from A reaches only the second listener, Debug from B reaches nobody, and the Warning
  // from B reaches both.
  router.Log(a, "a-debug", eLogDebug);
  router.Log(b, "b-debug", eLogDebug);
  router.Log(b, "b-warning", eLogWarning);
  EXPECT_THAT(first.Take(), ElementsAre("L|176|Warning|B|b-warning"));
  EXPECT_THAT(second.Take(), ElementsAre("L|160|Debug|A|a-debug", "L|176|Warning|B|b-warning"));

  // Lowering the last Debug mask takes Debug out of the enabled levels.
  EXPECT_NE(router.GetEnabledLevels() & eLogDebug, 0u);
  router.SetLevels(a, &second, eLogError);
  EXPECT_EQ(router.GetEnabledLevels() & eLogDebug, 0u);
  router.Log(a, "gone", eLogDebug);
  EXPECT_TRUE(second.Take().empty());

  // Copies of rows; unknown keys and listeners change nothing.
  router.SetLevels(a, &first, eLogInfo);
  // The first argument is the caller that receives the row, so B now has Info for the first
  // listener and Error for the second.
  router.CopyLevels(b, a);
  router.Log(b, "b-info", eLogInfo);
  EXPECT_THAT(first.Take(), ElementsAre("L|176|Info|B|b-info"));
  // These calls must neither create caller 0xC0 nor damage A's row; the copy taken from A just
  // below would show it.
  router.SetLevels(Key(0xC0), &first, 0xFF);
  router.CopyLevels(Key(0xC0), a);
  router.CopyLevels(a, a);
  const void* c = Key(0xC0);
  // The default levels are 0, but the last argument names a caller whose pair masks are copied, so
  // Info still reaches the first listener.
  router.AddCaller(c, "C", 0, true, a);
  router.Log(c, "c-info", eLogInfo);
  EXPECT_THAT(first.Take(), ElementsAre("L|192|Info|C|c-info"));

  // A disabled caller delivers nothing, whatever its masks.
  router.AddCaller(c, "C", 0, false);
  EXPECT_EQ(router.GetCallerInfo(router.FindCaller(c)).EffectiveLevels, 0u);
  router.Log(c, "c-off", eLogInfo);
  EXPECT_TRUE(first.Take().empty());
}

TEST(LogRouter, CallerAndListenerRegistration) {
  CLogRouter router;
  const void* a = Key(0xA0);
  const void* b = Key(0xB0);
  // The seven built-in callers take the indexes 0 to 6, so the first one added gets 7.
  EXPECT_EQ(router.AddCaller(a, "A", eLogError, true), 7);
  EXPECT_EQ(router.AddCaller(b, nullptr, eLogError, true), 8);
  EXPECT_EQ(router.GetCallerInfo(8).Name, "");
  CCollector early(router);
  router.SetLevels(a, &early, eLogWarning);

  // An existing key keeps its place and pair masks; new defaults reach later listeners only.
  EXPECT_EQ(router.AddCaller(a, "A2", eLogInfo, true), 7);
  // Created after the change of defaults, this listener gets Info for A, while the earlier one
  // keeps the Warning set by hand. One message of each level tells them apart.
  CCollector late(router);
  router.Log(a, "w", eLogWarning);
  router.Log(a, "i", eLogInfo);
  EXPECT_THAT(early.Take(), ElementsAre("L|160|Warning|A2|w"));
  EXPECT_THAT(late.Take(), ElementsAre("L|160|Info|A2|i"));

  // Moving and renaming.
  EXPECT_TRUE(router.MoveCallerToEnd(a));
  // A goes from 7 to 8 and B closes the gap. An index is only a position, so look it up again
  // after a change; the key stays the same.
  EXPECT_EQ(router.FindCaller(a), 8);
  EXPECT_EQ(router.FindCaller(b), 7);
  router.SetCallerName(a, "Renamed");
  // Arriving at the early listener shows that the pair mask moved along with the caller and
  // survived the renaming.
  router.Log(a, "w", eLogWarning);
  EXPECT_THAT(early.Take(), ElementsAre("L|160|Warning|Renamed|w"));
  EXPECT_FALSE(router.MoveCallerToEnd(Key(0xEE)));
  EXPECT_FALSE(router.RemoveCaller(Key(0xEE)));
  EXPECT_TRUE(router.RemoveCaller(a));
  EXPECT_EQ(router.FindCaller(a), -1);
  router.Log(a, "removed", eLogWarning);
  EXPECT_TRUE(early.Take().empty());

  // The same listener twice keeps one entry.
  EXPECT_EQ(router.GetListenerCount(), 2);
  EXPECT_EQ(router.AddListener(&early), 0);
  EXPECT_EQ(router.GetListenerCount(), 2);
  EXPECT_EQ(router.FindListener(&late), 1);
  EXPECT_EQ(router.GetListener(1), &late);
  EXPECT_TRUE(router.IsListenerActive(1));
  EXPECT_EQ(router.GetListenerLevels(1), 15u);
  EXPECT_TRUE(router.RemoveListener(&early));
  EXPECT_FALSE(router.RemoveListener(&early));
  // The later listener slides from 1 to 0 when the one before it leaves.
  EXPECT_EQ(router.FindListener(&late), 0);
}

// Built by the base only: entered in the process router, but not armed.
class CUnarmedListener : public CObvCoreLogListener {
 public:
  void OnLog(const void*, const SObvCoreTime&, const char*, const char*, const char*) override { ++Lines; }
  int Lines = 0;
};

// The process router is shared with other tests, so this one compares with the count at the start
// and does not expect a fixed index.
TEST(LogListener, BaseConstructorEntersTheListenerUnarmed) {
  CLogRouter* router = CLogRouter::GetInstance();
  ASSERT_NE(router, nullptr);
  const int32_t before = router->GetListenerCount();
  {
    CUnarmedListener listener;
    EXPECT_EQ(listener.GetName(), "Log Listener");
    EXPECT_EQ(listener.GetLevelMask(), 15u);
    const int32_t index = router->FindListener(&listener);
    ASSERT_GE(index, 0);
    EXPECT_FALSE(router->IsListenerActive(index));
    router->Log(nullptr, "not yet", eLogError);
    EXPECT_EQ(listener.Lines, 0);
    // Adding a listener that is already entered arms it where it stands and returns the same
    // index.
    EXPECT_EQ(router->AddListener(&listener), index);
    EXPECT_TRUE(router->IsListenerActive(index));
    router->Log(nullptr, "now", eLogError);
    EXPECT_EQ(listener.Lines, 1);
    router->RemoveListener(&listener);
  }
  {
    CUnarmedListener forgotten;  // its base destructor takes it out again
    ASSERT_GE(router->FindListener(&forgotten), 0);
  }
  EXPECT_EQ(router->GetListenerCount(), before);
}

TEST(LogRouter, LogFormattedFormatsOnlyForAListener) {
  CLogRouter router;
  CCollector collector(router);
  // Key 5 is the built-in Digest Authentication with Error as its default. The Debug line fails on
  // the pair mask although the collector's own mask would take it.
  router.LogFormatted(Key(5), eLogError, "%s=%d", "code", 42);
  router.LogFormatted(Key(5), eLogDebug, "%s", "not taken");
  // Other callers exist, yet an unknown key is dropped; the fallback to the first caller is for
  // the null key.
  router.LogFormatted(Key(77), eLogError, "%s", "not registered");
  EXPECT_THAT(collector.Take(), ElementsAre("L|5|Error|Digest Authentication|code=42"));
}

// Records the change notifications of the log routers.
class CChangeWatcher : public CObvCoreNotifyListener {
 public:
  // The flag keeps the base from registering, so registration happens here. It has to come before
  // the filter, because a filter for an unregistered listener is ignored.
  CChangeWatcher() : CObvCoreNotifyListener(true) {
    NotifyAddListener(this);
    AddFilterTriple(7, 0, -1);
  }
  ~CChangeWatcher() override { NotifyRemoveListener(this); }
  void OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) override {
    Seen.push_back(std::to_string(reinterpret_cast<uintptr_t>(pCaller)) + "|" + std::to_string(Group) + "|" +
                   std::to_string(Category) + "|" + std::to_string(NotifyID) + "|" + std::to_string(Data));
  }
  // Filled without a lock: the handler runs on the thread that changes the router, here the test's
  // own.
  std::vector<std::string> Seen;
};

// The switch is a counter, not a flag. If the first Disable took it below 0, the two Enable calls
// and one Disable further down would end at 0, and the expected notifications would be missing.
TEST(LogRouter, ChangeNotificationsWhileSwitchedOn) {
  CChangeWatcher watcher;
  CLogRouter router;
  const void* a = Key(0xA0);
  router.AddCaller(a, "A", 1, true);
  router.DisableChangeNotifications();  // at 0 it stays 0
  router.EnableChangeNotifications();
  router.DisableChangeNotifications();
  router.SetCallerName(a, "A");
  EXPECT_TRUE(watcher.Seen.empty());

  router.EnableChangeNotifications();
  router.EnableChangeNotifications();
  router.DisableChangeNotifications();
  // The ids follow from these calls: 1 for a new caller, 2 for an existing key added again, 3 for
  // a move, 5 for a rename and 4 for a removal. The key travels as the sender.
  router.AddCaller(Key(0xB0), "B", 1, true);
  router.AddCaller(a, "A", 3, true);
  router.MoveCallerToEnd(a);
  router.SetCallerName(a, "A1");
  router.RemoveCaller(a);
  router.SetLevels(Key(0xB0), nullptr, 3);  // no notification for masks
  EXPECT_THAT(watcher.Seen, ElementsAre("176|7|0|1|0", "160|7|0|2|0", "160|7|0|3|0", "160|7|0|5|0", "160|7|0|4|0"));
}

// Notifications of the router carry these texts; a listener's handler can read the
// router, and log through it, while they are delivered.
TEST(LogRouter, ChangeNotificationHandlersMayLog) {
  CLogRouter router;
  CCollector collector(router);
  router.EnableChangeNotifications();
  class CLoggingWatcher : public CObvCoreNotifyListener {
   public:
    explicit CLoggingWatcher(CLogRouter& router) : CObvCoreNotifyListener(true), m_Router(router) {
      NotifyAddListener(this);
      AddFilterTriple(7, 0, -1);
    }
    ~CLoggingWatcher() override { NotifyRemoveListener(this); }
    void OnNotify(void* pCaller, int32_t, int32_t, int32_t NotifyID, uint16_t) override {
      // Calls back into the router from inside its own notification, which would hang if the
      // router still held its lock while notifying. The count also shows that the change is
      // already made: 8 after adding to the seven built-in callers, 7 after the removal.
      m_Router.LogFormatted(nullptr, eLogError, "change %d of %d callers", NotifyID, m_Router.GetCallerCount());
      (void)pCaller;
    }

   private:
    CLogRouter& m_Router;
  } watcher(router);
  router.AddCaller(Key(0xA0), "A", 1, true);
  router.RemoveCaller(Key(0xA0));
  EXPECT_THAT(collector.Take(), ElementsAre("L|0|Error|Unknown|change 1 of 8 callers",
                                            "L|0|Error|Unknown|change 4 of 7 callers"));
}

// A notification listener busy in another thread logs while this thread changes a caller:
// neither waits for the other.
TEST(LogRouter, ChangeNotificationDoesNotDeadlockWithALoggingHandler) {
  CLogRouter router;
  CCollector collector(router);
  router.EnableChangeNotifications();
  const void* added = Key(0xA0);
  // Makes sure the handler is already running in the other thread before this thread adds the
  // caller.
  std::latch busy(1);
  class CWatcher : public CObvCoreNotifyListener {
   public:
    CWatcher(CLogRouter& router, std::latch& busy, const void* added)
        : CObvCoreNotifyListener(true), m_Router(router), m_Busy(busy), m_Added(added) {
      NotifyAddListener(this);
      AddFilterTriple(7, 0, -1);
      // Group 9 is the test's own trigger for the other thread; group 7 makes the same listener a
      // target of the router's notification.
      AddFilterTriple(9, 9, 9);
    }
    ~CWatcher() override { NotifyRemoveListener(this); }
    void OnNotify(void*, int32_t Group, int32_t, int32_t, uint16_t) override {
      if (Group != 9) return;
      m_Busy.count_down();
      // The other thread is adding the caller and will notify this listener.
      while (m_Router.FindCaller(m_Added) < 0) std::this_thread::yield();
      // At this point the adding thread may be waiting for this very handler to finish. If it held
      // the router's lock while waiting, this call would block and neither thread could go on.
      m_Router.Log(nullptr, "handler logs", eLogError);
    }

   private:
    CLogRouter& m_Router;
    std::latch& m_Busy;
    const void* m_Added;
  } watcher(router, busy, added);
  std::thread other([] { NotifyPost(nullptr, 9, 9, 9, 0, ""); });
  busy.wait();
  router.AddCaller(added, "A", 1, true);
  // After the join the handler has returned, so its line is certain to be in the collector.
  other.join();
  EXPECT_THAT(collector.Take(), ElementsAre("L|0|Error|Unknown|handler logs"));
}

// The steady collector must get each message exactly once, 2 x 5000 = 10000, while others come and
// go.
TEST(LogRouter, ListenerRemovedWhileOtherThreadsLog) {
  CLogRouter router;
  CCollector steady(router);
  std::latch started(2);
  auto logger = [&] {
    started.count_down();
    for (int i = 0; i < 5000; ++i) router.Log(nullptr, "x", eLogError);
  };
  std::thread t1(logger), t2(logger);
  started.wait();
  for (int i = 0; i < 100; ++i) {
    // Destroyed at the end of each pass while both threads log, so RemoveListener must not return
    // as long as an OnLog of this object is running.
    CCollector transient(router);
    transient.Take();
  }
  t1.join();
  t2.join();
  EXPECT_EQ(steady.Take().size(), 10000u);
}

// A device that opens or closes registers callers and listeners while other threads log
// without pause: those changes get through while the logging goes on, they do not wait until
// the loggers happen to stop.
TEST(LogRouter, RegistrationProgressesWhileManyThreadsLog) {
  CLogRouter router;
  // Formats a line per message, as a file listener does, so that the loggers' read locks overlap.
  class CFormattingListener : public CObvCoreLogListener {
   public:
    explicit CFormattingListener(CLogRouter& router) : m_Router(router) { m_Router.AddListener(this); }
    ~CFormattingListener() override { m_Router.RemoveListener(this); }
    void OnLog(const void*, const SObvCoreTime&, const char* type, const char* component, const char* text) override {
      CStdStr line;
      line.Format("%s [%s] %s", type, component, text);
      // Atomic because several loggers can be inside this OnLog at the same time.
      m_Bytes += line.size();
    }

   private:
    CLogRouter& m_Router;
    std::atomic<size_t> m_Bytes{0};
  } listener(router);
  constexpr int kLoggers = 16;
  constexpr int kCycles = 20;
  // The loggers log until the registrations are through. A router that holds registrations
  // back while anyone logs gets them through only once the loggers give up.
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::atomic<bool> registered{false};
  std::atomic<bool> gaveUp{false};
  std::latch started(kLoggers);
  std::vector<std::thread> loggers;
  for (int t = 0; t < kLoggers; ++t) {
    loggers.emplace_back([&] {
      started.count_down();
      while (!registered) {
        router.Log(nullptr, "a line from a busy thread", eLogError);
        // The time limit turns a starved registration into a failed expectation instead of a test
        // that hangs.
        if (std::chrono::steady_clock::now() < giveUpAt) continue;
        gaveUp = true;
        break;
      }
    });
  }
  started.wait();
  // Each cycle makes four changes to the router: caller in, listener in, listener out, caller out.
  // Twenty cycles make 80.
  for (int c = 0; c < kCycles; ++c) {
    const void* device = Key(0x1000 + static_cast<uintptr_t>(c));
    router.AddCaller(device, "Device", eLogError, true);
    { CCollector transient(router); }
    router.RemoveCaller(device);
  }
  // Must be set before the joins, since the loggers run until they see it or reach the time limit.
  registered = true;
  for (auto& t : loggers) t.join();
  EXPECT_FALSE(gaveUp) << "the registrations waited until the loggers stopped";
}

TEST(LogRouter, ProcessRouterExists) {
  CLogRouter* router = CLogRouter::GetInstance();
  ASSERT_NE(router, nullptr);
  // The null key and the key of the first built-in caller are the same.
  EXPECT_EQ(router->FindCaller(nullptr), 0);
  EXPECT_EQ(router->GetCallerInfo(6).Name, "Cryptography");
}

}  // namespace
