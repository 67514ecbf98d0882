/*
 * Exercises the notification router. A listener is registered, then given filter triples of group,
 * category and id, and is called on the notifying thread, once per notification however many of
 * its triples match. Most tests use a router of their own; the Notify functions go to the process
 * router, where tests pick group numbers of their own. The second half covers handlers that change
 * registrations, post again or delete their listener, and then the rules between threads: one
 * handler is not run by two threads at once, and a removal waits for a handler running elsewhere.
 * A listener must therefore leave its router before its members are destroyed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/LogListener.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/NotifyListener.h"
#include "core/runtime/NotifyRouter.h"

namespace {

struct SReceived {
  void* Caller;
  int32_t Group;
  int32_t Category;
  int32_t NotifyID;
  // Only 16 bits wide, as in OnNotify, so the upper half of a posted value is already gone here.
  uint16_t Data;
};

// Records what it receives; registers itself with whatever router the test picks.
class CRecordingListener : public CObvCoreNotifyListener {
 public:
  // The order list is shared by several listeners but guarded by the mutex of one, so it is passed
  // only in tests where a single thread notifies. It is not owned and must outlive the listener.
  explicit CRecordingListener(std::string name = "", std::vector<std::string>* order = nullptr)
      : CObvCoreNotifyListener(true), m_Label(std::move(name)), m_Order(order) {}
  // This leaves the process router only. A test with its own router removes the listener from that
  // one itself.
  ~CRecordingListener() override { NotifyRemoveListener(this); }

  void OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) override {
    {
      std::lock_guard<std::mutex> guard(m_Mutex);
      m_Received.push_back({pCaller, Group, Category, NotifyID, Data});
      if (m_Order) m_Order->push_back(m_Label);
    }
    // Called after the lock is released: a handler may notify again and come back into this method
    // on the same thread, and the mutex is not recursive.
    if (Handler) Handler(Group, Category, NotifyID);
  }

  std::vector<SReceived> Received() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Received;
  }
  size_t Count() { return Received().size(); }

  // Read without a lock, so set it before the first notification.
  std::function<void(int32_t, int32_t, int32_t)> Handler;

 private:
  std::string m_Label;
  std::vector<std::string>* m_Order;
  std::mutex m_Mutex;
  std::vector<SReceived> m_Received;
};

TEST(NotifyRouter, FiltersMatchWithWildcardsOnBothSides) {
  struct SCase {
    SNotifyFilter Filter;
    SNotifyFilter Posted;
    bool Received;
  };
  // A -1 on either side matches anything in its field, but all three fields must match. Filter (7,
  // 0, 5) takes (-1, -1, -1) and refuses (8, -1, 5), where the group alone decides.
  const SCase cases[] = {
      {{2, 13, -1}, {2, 13, 46}, true},   {{2, 13, -1}, {2, 13, 47}, true},
      {{2, 13, -1}, {2, 12, 46}, false},  {{-1, -1, -1}, {9, 8, 7}, true},
      {{-1, -1, -1}, {-5, 0, 123456}, true}, {{7, 0, 5}, {7, 0, -1}, true},
      {{7, 0, 5}, {7, 0, 6}, false},      {{7, 0, 5}, {-1, -1, -1}, true},
      {{7, 0, 5}, {8, -1, 5}, false},
  };
  for (const SCase& c : cases) {
    // A new router for each row, so that one filter alone decides the outcome.
    CObvCoreNotifyRouter router;
    CRecordingListener listener;
    router.AddListener(&listener);
    router.AddFilter(&listener, c.Filter);
    router.Notify(nullptr, c.Posted.Group, c.Posted.Category, c.Posted.NotifyID, 0, "");
    EXPECT_EQ(listener.Count(), c.Received ? 1u : 0u)
        << "filter (" << c.Filter.Group << ", " << c.Filter.Category << ", " << c.Filter.NotifyID << ") posted ("
        << c.Posted.Group << ", " << c.Posted.Category << ", " << c.Posted.NotifyID << ")";
    router.RemoveListener(&listener);
  }
}

TEST(NotifyRouter, DeliversOncePerListenerWithSenderAndLow16BitsOfData) {
  CObvCoreNotifyRouter router;
  CRecordingListener listener;
  router.AddListener(&listener);
  router.AddFilter(&listener, {2, 13, 46});
  // Two triples now match the first notification below, which must still arrive only once. This
  // wider one is also what lets the second notification (2, 1, 1) through.
  router.AddFilter(&listener, {2, -1, -1});
  router.AddFilter(&listener, {2, 13, 46});  // already there
  int sender = 0;
  // The value is cut to its low 16 bits, 0x12345 to 0x2345, and in the next call 0xFFFF0007 to 7.
  router.Notify(&sender, 2, 13, 46, 0x12345, "ignored");
  router.Post(&sender, 2, 1, 1, 0xFFFF0007u, nullptr);
  const auto received = listener.Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].Caller, &sender);
  EXPECT_EQ(received[0].NotifyID, 46);
  EXPECT_EQ(received[0].Data, 0x2345);
  EXPECT_EQ(received[1].Data, 7);
  router.RemoveListener(&listener);
}

TEST(NotifyRouter, RegistrationAndFilterChanges) {
  CObvCoreNotifyRouter router;
  std::vector<std::string> order;
  CRecordingListener a("a", &order), b("b", &order), c("c", &order);
  EXPECT_EQ(router.AddListener(&a), 0);
  EXPECT_EQ(router.AddListener(&b), 1);
  EXPECT_EQ(router.AddListener(&c), 2);
  // Filters come after registration, because those of an unregistered listener are ignored.
  for (auto* l : {&a, &b, &c}) router.AddFilter(l, {1, -1, -1});

  // Re-registering keeps the place and clears the filters.
  EXPECT_EQ(router.AddListener(&a), 0);
  // Listener a is still registered but has lost its filters, so only b and c are called.
  router.Notify(nullptr, 1, 1, 1, 0, "");
  EXPECT_EQ(order, (std::vector<std::string>{"b", "c"}));
  router.AddFilter(&a, {1, -1, -1});
  order.clear();
  router.Notify(nullptr, 1, 1, 1, 0, "");
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));  // order of first registration

  // SetFilter replaces every triple by one.
  router.AddFilter(&b, {3, 3, 3});
  router.AddFilter(&b, {4, 4, 4});
  router.SetFilter(&b, {5, 5, 5});
  order.clear();
  // Group 1 reaches a and c, groups 3 and 4 reach nobody because SetFilter dropped those triples,
  // and group 5 reaches b.
  for (int32_t g : {1, 3, 4, 5}) router.Notify(nullptr, g, g, g, 0, "");
  EXPECT_EQ(order, (std::vector<std::string>{"a", "c", "b"}));

  // A listener without filters receives nothing.
  router.RemoveFilters(&a);
  order.clear();
  router.Notify(nullptr, 1, 1, 1, 0, "");
  EXPECT_EQ(order, (std::vector<std::string>{"c"}));

  // Removal closes the gap; filter changes of an unregistered listener are ignored.
  EXPECT_TRUE(router.RemoveListener(&b));
  EXPECT_FALSE(router.RemoveListener(&b));
  EXPECT_EQ(router.FindListener(&b), -1);
  // Listener c moves up from 2 to 1; the index is a position and not a lasting id.
  EXPECT_EQ(router.FindListener(&c), 1);
  router.AddFilter(&b, {1, 1, 1});
  router.SetFilter(&b, {1, 1, 1});
  // A filter call does not register a listener by the back door.
  EXPECT_EQ(router.FindListener(&b), -1);
  router.RemoveListener(&a);
  router.RemoveListener(&c);
}

TEST(NotifyRouter, ForwardersUseTheProcessRouter) {
  ASSERT_NE(CObvCoreNotifyRouter::GetInstance(), nullptr);
  CRecordingListener listener;
  int32_t group = 31, category = 32, id = 33;
  // The result is 1 although nothing was registered, so it does not tell whether the filter was
  // taken.
  EXPECT_EQ(NotifyAddListenerWithFilter(&listener, group, category, id), 1);  // not registered: ignored
  EXPECT_EQ(NotifyAddListener(&listener), 1);
  EXPECT_EQ(NotifyPost(nullptr, 31, 32, 33, 0, ""), 1);
  EXPECT_EQ(listener.Count(), 0u);
  EXPECT_EQ(NotifyAddFilter(&listener, group, category, id), 1);
  int32_t other = 34;
  EXPECT_EQ(NotifyAddFilter(&listener, group, category, other), 1);
  // Replaces both triples added before by this single one: id 33 no longer arrives, id 34 does,
  // and the count below is 1.
  EXPECT_EQ(NotifyAddListenerWithFilter(&listener, group, category, other), 1);
  NotifyPost(nullptr, 31, 32, 33, 0, "");
  NotifyPost(nullptr, 31, 32, 34, 0, "");
  ASSERT_EQ(listener.Count(), 1u);
  EXPECT_EQ(listener.Received()[0].NotifyID, 34);
  EXPECT_EQ(NotifyRemoveFilters(&listener), 1);
  NotifyPost(nullptr, 31, 32, 34, 0, "");
  EXPECT_EQ(listener.Count(), 1u);
  EXPECT_EQ(NotifyRemoveListener(&listener), 1);
  // A listener that is no longer registered gives 500 instead of 1.
  EXPECT_EQ(NotifyRemoveListener(&listener), 500);
}

// A listener built with the no-register flag false registers itself and leaves on its own.
class CSelfRegisteringListener : public CObvCoreNotifyListener {
 public:
  // The base constructor has already registered the listener, so the filter can be added at once.
  CSelfRegisteringListener() { AddFilterTriple(41, 0, -1); }
  // Leaves before Count is destroyed.
  ~CSelfRegisteringListener() override { NotifyRemoveListener(this); }
  void OnNotify(void*, int32_t, int32_t, int32_t, uint16_t) override { ++Count; }
  std::atomic<int> Count{0};
};

TEST(NotifyListener, RegistersInTheBaseConstructorAndLeavesOnDestruction) {
  auto* router = CObvCoreNotifyRouter::GetInstance();
  {
    CSelfRegisteringListener listener;
    EXPECT_GE(router->FindListener(&listener), 0);
    EXPECT_EQ(listener.GetName(), "Notify Listener");
    // Delivered before the call returns, which is why the count can be checked on the next line.
    NotifyPost(nullptr, 41, 0, 2, 0, "");
    EXPECT_EQ(listener.Count, 1);
  }
  // The base destructor of a listener that never registered finds nothing to do.
  class CPlain : public CObvCoreNotifyListener {
   public:
    CPlain() : CObvCoreNotifyListener(true) {}
  };
  CPlain plain;
  EXPECT_EQ(router->FindListener(&plain), -1);
}

// Collects log lines of the process-wide log router.
class CLineCollector : public CObvCoreLogListener {
 public:
  // The base enters the listener unarmed; AddListener arms it, after the mask has been opened to
  // every level.
  CLineCollector() {
    SetLevelMask(0xFFFFFFFF);
    CLogRouter::GetInstance()->AddListener(this);
  }
  ~CLineCollector() override { CLogRouter::GetInstance()->RemoveListener(this); }
  void OnLog(const void*, const SObvCoreTime&, const char* type, const char* component, const char* text) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Lines.push_back(std::string(type) + "|" + component + "|" + text);
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Lines;
  }

 private:
  std::mutex m_Mutex;
  std::vector<std::string> m_Lines;
};

TEST(NotifyListener, BaseHandlerWritesAnInfoLineUnderSourceMinusOne) {
  class CBaseHandler : public CObvCoreNotifyListener {
   public:
    CBaseHandler() : CObvCoreNotifyListener(true) {}
  } listener;
  CLogRouter* log = CLogRouter::GetInstance();
  const void* source = CLogRouter::MakeKey(static_cast<uintptr_t>(-1));
  // The base handler logs under this key, and the log router drops messages of unknown keys, so
  // the caller has to exist and have Info enabled. It is added before the collector, whose pair
  // mask then starts from that default.
  log->AddCaller(source, "Core Interface", eLogInfo, true);
  {
    CLineCollector collector;
    CObvCoreNotifyRouter router;
    router.AddListener(&listener);
    router.AddFilter(&listener, {2, 13, -1});
    router.Notify(nullptr, 2, 13, 46, 0x10007, "");
    // The base version of the extended call ends in the same line as OnNotify; the last two
    // arguments, 5 and 6, do not appear in it.
    listener.OnNotifyEx(nullptr, 1, 2, 3, 4, 5, 6);
    EXPECT_THAT(collector.Lines(),
                testing::ElementsAre("Info|Core Interface|CObvCoreNotifyListener virtual method is called. "
                                     "OnNotify(pCaller = (nil), Group = 2, Category = 13, NotifyID = 46, Data = 7)",
                                     "Info|Core Interface|CObvCoreNotifyListener virtual method is called. "
                                     "OnNotify(pCaller = (nil), Group = 1, Category = 2, NotifyID = 3, Data = 4)"));
    router.RemoveListener(&listener);
  }
  // The process log router outlives this test, so the caller is taken out again.
  log->RemoveCaller(source);
}

// A dispatch has to cope with its listener list changing under it: removed listeners are no longer
// called, and new ones join from the next notification on.
TEST(NotifyRouter, HandlersMayChangeRegistrationsDuringDispatch) {
  CObvCoreNotifyRouter router;
  std::vector<std::string> order;
  CRecordingListener a("a", &order), b("b", &order), c("c", &order), late("late", &order);
  for (auto* l : {&a, &b, &c}) {
    router.AddListener(l);
    router.AddFilter(l, {5, -1, -1});
  }
  // a removes itself and the later c, and registers a new listener: c is skipped and the
  // newcomer waits for the next notification.
  a.Handler = [&](int32_t, int32_t, int32_t) {
    router.RemoveListener(&a);
    router.RemoveListener(&c);
    router.AddListener(&late);
    router.AddFilter(&late, {5, -1, -1});
  };
  // b narrows its own filters while being called.
  b.Handler = [&](int32_t, int32_t, int32_t) { router.SetFilter(&b, {5, 1, -1}); };
  router.Notify(nullptr, 5, 0, 0, 0, "");
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
  order.clear();
  // By now b wants category 1 only, so (5, 0) reaches just the newcomer. The next one, (5, 1),
  // reaches b first, because it was registered earlier, and then the newcomer.
  router.Notify(nullptr, 5, 0, 0, 0, "");
  router.Notify(nullptr, 5, 1, 0, 0, "");
  EXPECT_EQ(order, (std::vector<std::string>{"late", "b", "late"}));
  router.RemoveListener(&b);
  router.RemoveListener(&late);
}

TEST(NotifyRouter, HandlerThatPostsReachesItselfAgainInTheSameThread) {
  CObvCoreNotifyRouter router;
  std::vector<std::string> order;
  CRecordingListener a("a", &order), b("b", &order);
  router.AddListener(&a);
  router.AddFilter(&a, {6, -1, -1});
  router.AddListener(&b);
  router.AddFilter(&b, {6, 1, -1});
  a.Handler = [&](int32_t, int32_t category, int32_t) {
    // The condition ends the recursion: the inner notification has category 1 and posts nothing
    // more.
    if (category == 0) router.Notify(nullptr, 6, 1, 0, 0, "");
  };
  // Traced: a is called for category 0 and posts category 1, which reaches a again and then b.
  // Back in the outer dispatch, b does not match category 0. A handler is kept from overlapping
  // between threads, but its own thread may enter it again.
  router.Notify(nullptr, 6, 0, 0, 0, "");
  EXPECT_EQ(order, (std::vector<std::string>{"a", "a", "b"}));
  router.RemoveListener(&a);
  router.RemoveListener(&b);
}

// Unregisters and deletes itself from its own handler.
class CSelfDeletingListener : public CObvCoreNotifyListener {
 public:
  // Must be created with new, because the handler deletes the object.
  CSelfDeletingListener(CObvCoreNotifyRouter& router, std::vector<std::string>& order)
      : CObvCoreNotifyListener(true), m_Router(router), m_Order(order) {}
  void OnNotify(void*, int32_t, int32_t, int32_t, uint16_t) override {
    m_Order.push_back("doomed");
    m_Router.RemoveListener(this);
    // Nothing of the object may be touched after this, neither here nor by the router when the
    // handler returns.
    delete this;
  }

 private:
  CObvCoreNotifyRouter& m_Router;
  std::vector<std::string>& m_Order;
};

TEST(NotifyRouter, ListenerMayDeleteItselfFromItsHandler) {
  CObvCoreNotifyRouter router;
  std::vector<std::string> order;
  auto* doomed = new CSelfDeletingListener(router, order);
  CRecordingListener after("after", &order);
  router.AddListener(doomed);
  router.AddFilter(doomed, {8, -1, -1});
  router.AddListener(&after);
  router.AddFilter(&after, {8, -1, -1});
  // The first call reaches both listeners, the second only the one that is left. Being called
  // after the deletion shows that the dispatch goes on.
  router.Notify(nullptr, 8, 0, 0, 0, "");
  router.Notify(nullptr, 8, 0, 0, 0, "");
  EXPECT_EQ(order, (std::vector<std::string>{"doomed", "after", "after"}));
  router.RemoveListener(&after);
}

TEST(NotifyRouter, TwoThreadsNeverRunOneHandlerAtOnce) {
  CObvCoreNotifyRouter router;
  CRecordingListener listener;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  listener.Handler = [&](int32_t, int32_t, int32_t) {
    // fetch_add returns the previous value, so anything but 0 means that another thread is inside.
    // The yield below widens the window in which an overlap could show.
    if (inside.fetch_add(1) != 0) overlapped = true;
    std::this_thread::yield();
    inside.fetch_sub(1);
  };
  router.AddListener(&listener);
  router.AddFilter(&listener, {-1, -1, -1});
  std::latch start(2);
  auto post = [&] {
    // Both threads start together, so that their loops overlap.
    start.arrive_and_wait();
    for (int i = 0; i < 2000; ++i) router.Notify(nullptr, 1, 2, 3, 0, "");
  };
  std::thread t1(post), t2(post);
  t1.join();
  t2.join();
  EXPECT_FALSE(overlapped);
  // Waiting for each other must not lose a notification: 2 x 2000 = 4000.
  EXPECT_EQ(listener.Count(), 4000u);
  router.RemoveListener(&listener);
}

TEST(NotifyRouter, RemovalWaitsForAHandlerRunningInAnotherThread) {
  CObvCoreNotifyRouter router;
  CRecordingListener listener;
  std::latch entered(1);
  std::atomic<bool> removed{false};
  std::atomic<bool> removedWhileRunning{false};
  // The handler stays in until the listener can no longer be found, so the remover is inside
  // RemoveListener by then. If that call returned early, the flag could be set while the handler
  // still runs.
  listener.Handler = [&](int32_t, int32_t, int32_t) {
    entered.count_down();
    // The remover has taken the registration away and now waits for this call.
    while (router.FindListener(&listener) != -1) std::this_thread::yield();
    if (removed) removedWhileRunning = true;
  };
  router.AddListener(&listener);
  router.AddFilter(&listener, {1, -1, -1});
  std::thread poster([&] { router.Notify(nullptr, 1, 0, 0, 0, ""); });
  entered.wait();
  EXPECT_TRUE(router.RemoveListener(&listener));
  // Set directly after the removal returns, so the handler can see it only if the removal did not
  // wait.
  removed = true;
  poster.join();
  EXPECT_FALSE(removedWhileRunning);
  // Nothing reaches it afterwards.
  router.Notify(nullptr, 1, 0, 0, 0, "");
  EXPECT_EQ(listener.Count(), 1u);
}

// Two parties unregister one listener, say its owner's destructor and a forwarder call: the
// one that finds it already gone must still not return while the handler runs elsewhere,
// or the owner deletes the listener under it.
TEST(NotifyRouter, EveryRemovalWaitsForAHandlerRunningInAnotherThread) {
  CObvCoreNotifyRouter router;
  CRecordingListener listener;
  std::latch entered(1);
  std::atomic<bool> secondRemoval{false};
  std::atomic<bool> finished{false};
  listener.Handler = [&](int32_t, int32_t, int32_t) {
    entered.count_down();
    while (!secondRemoval) std::this_thread::yield();
    // The second remover is inside the router now or about to be; nothing there signals
    // that, so give it time to return early if it would.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The last step of the handler, so a removal that returns before this is set did not wait.
    finished = true;
  };
  router.AddListener(&listener);
  router.AddFilter(&listener, {1, -1, -1});
  std::thread poster([&] { router.Notify(nullptr, 1, 0, 0, 0, ""); });
  entered.wait();
  // Runs in its own thread because it blocks until the handler ends, and the handler in turn waits
  // for the second removal.
  std::thread firstRemover([&] { EXPECT_TRUE(router.RemoveListener(&listener)); });
  while (router.FindListener(&listener) != -1) std::this_thread::yield();
  // Set only once the first removal has taken the registration away, so the second one is certain
  // to find nothing and return false.
  secondRemoval = true;
  EXPECT_FALSE(router.RemoveListener(&listener));
  EXPECT_TRUE(finished);
  poster.join();
  firstRemover.join();
}

// Keeps members that its handler uses, and leaves the router before they are destroyed.
class CBusyListener : public CObvCoreNotifyListener {
 public:
  // Covers both ways of registering, in the base constructor or here. The filter is added last in
  // either case, so the handler cannot run before the values are filled.
  explicit CBusyListener(bool registerInBase) : CObvCoreNotifyListener(!registerInBase) {
    m_Values.assign(16, 1);
    if (!registerInBase) NotifyAddListener(this);
    AddFilterTriple(77, -1, -1);
  }
  // The removal waits for a handler running in the other thread. In the base destructor it would
  // come too late, as the values would already be destroyed.
  ~CBusyListener() override { NotifyRemoveListener(this); }
  void OnNotify(void*, int32_t, int32_t, int32_t, uint16_t Data) override {
    // Changes the values without a lock, relying on the router not to run this handler in two
    // threads at once.
    for (int& v : m_Values) v += Data;
  }

 private:
  std::vector<int> m_Values;
};

TEST(NotifyListener, DestroyedWhileAnotherThreadNotifies) {
  std::atomic<bool> stop{false};
  std::latch posting(1);
  std::thread poster([&] {
    posting.count_down();
    while (!stop) NotifyPost(nullptr, 77, 1, 1, 1, "");
  });
  // Without this the loop could be over before the other thread posts at all.
  posting.wait();
  // Each round builds one listener of each kind under fire and destroys them one after the other,
  // the heap one first.
  for (int i = 0; i < 300; ++i) {
    CBusyListener byBase(true);
    auto* byDerived = new CBusyListener(false);
    NotifyPost(nullptr, 77, 0, 0, 1, "");
    delete byDerived;
  }
  // The other thread posts until after the last listener is gone, so the final destruction is
  // covered too.
  stop = true;
  poster.join();
}

}  // namespace
