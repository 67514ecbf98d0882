/*
 * Drives pin changes, alerts and user posts through a CIoManager and a CPrivilegeManager and
 * checks what arrives at two ends: the I/O manager's alarm-event queue and the text queue of each
 * dispatcher subscriber. The number given to AddSubscriber selects the texts: 1 gets short alarm
 * elements, 2 iobox elements, 3 user elements, and 4 both iobox and user elements. Taking empties
 * a queue, so each expectation covers what happened since the previous take, and moving a take
 * changes what later ones see. The last test repeats such calls on several threads at once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/iobox/SystemIoBox.h"
#include "core/managers/AlarmDispatcher.h"
#include "core/managers/IoManager.h"
#include "core/managers/PrivilegeManager.h"
#include "core/managers/tests/IoTestSupport.h"
#include "core/runtime/HostNames.h"
#include "core/runtime/Property.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/tests/XmllintComplaint.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

const SObvCoreDeviceId kSystemBox(CIoManager::kSystemIoBoxId, 0, "");
const SObvCoreDeviceId kBox(7, 0, "");

std::vector<std::string> Texts(CAlarmDispatcher& dispatcher, int32_t subscriber) {
  std::vector<CStdStr> texts;
  // An unknown subscriber makes TakeTexts return false, which fails the test here instead of
  // passing as an empty list.
  EXPECT_TRUE(dispatcher.TakeTexts(subscriber, texts));
  return std::vector<std::string>(texts.begin(), texts.end());
}

CStructuredElement Parsed(const std::string& text) {
  CStructuredElement element;
  EXPECT_TRUE(element.ImportFromXml(text.c_str())) << text;
  return element;
}

// The list lock is held for reading while the box is looked up and its property set, so the box
// cannot be taken off the list in between. The assertion returns from this helper only; the
// calling test would carry on after a failure.
void ShareSystemBox(CIoManager& manager) {
  CReadLockGuard guard(manager.GetListLock());
  IProperty* sharing = manager.FindBoxLocked(kSystemBox)->FindProperty("Sharing ReadOnly", false, false);
  ASSERT_NE(sharing, nullptr);
  sharing->SetValueFromText("1");
}

// An I/O manager with a shared box of code 40 (id 7, input 1 "Door", output 2 "Siren") and
// the system box, a user directory and the dispatcher.
class AlarmDispatcherTest : public ::testing::Test {
 protected:
  // Code 52 is registered for the activity test, which adds its own box. User 3 is both listed and
  // logged in, which is why its text later shows loginstate 1.
  AlarmDispatcherTest() : m_Classes({40, 52}) {
    Io.CreateSystemIoBox();
    Box = static_cast<CTestIoBox*>(Io.AddDevice(40, "", "Entrance", nullptr, &kBox));
    Box->AddTestPin(1, 0, 0, "Door");
    Box->AddTestPin(2, 1, 0, "Siren");
    Box->SetSharing(true, false);
    Users.AddUser(3, "jdoe", "Jane Doe");
    Users.SetLoggedInUserId(3);
  }

  std::vector<SPinAlarmEvent> TakeEvents() {
    std::vector<SPinAlarmEvent> events;
    Io.TakeAlarmEvents(events);
    return events;
  }

  // The order of these members matters: the box classes are registered before the I/O manager
  // exists and outlive it, and the users outlive the dispatcher that holds a pointer to them.
  CRegisteredTestBoxes m_Classes;
  CIoManager Io;
  CPrivilegeManager Users;
  CAlarmDispatcher Dispatcher{&Users};
  CTestIoBox* Box = nullptr;
};

TEST_F(AlarmDispatcherTest, PinsThatGoOnFeedTheAlarmQueueWithOrWithoutSubscribers) {
  EXPECT_TRUE(Box->SetInputState(1, 1, true));
  std::vector<SPinAlarmEvent> events = TakeEvents();
  ASSERT_THAT(events, SizeIs(1));
  EXPECT_EQ(events[0].IoBox.LocalId, 7);
  EXPECT_EQ(events[0].PinNumber, 1);
  // Switching the pin off also makes the next switching on a real change.
  EXPECT_TRUE(Box->SetInputState(1, 0, true));
  EXPECT_THAT(TakeEvents(), IsEmpty()) << "a pin going off is no alarm";

  // A box that is not shared reaches no subscriber but still feeds the queue.
  const int32_t subscriber = Dispatcher.AddSubscriber(2);
  Box->SetSharing(false, false);
  EXPECT_TRUE(Box->SetInputState(1, 1, true));
  EXPECT_THAT(TakeEvents(), SizeIs(1));
  EXPECT_THAT(Texts(Dispatcher, subscriber), IsEmpty());

  // An event of a box the I/O manager does not list is dropped.
  CTestIoBox stranger(false, 40);
  stranger.AddTestPin(1, 0);
  // The stranger is shared, so its absence from the manager's list is what stops the event, not
  // its sharing state.
  stranger.SetSharing(true, true);
  EXPECT_TRUE(stranger.SetInputState(1, 1, true));
  EXPECT_THAT(TakeEvents(), IsEmpty());
  EXPECT_THAT(Texts(Dispatcher, subscriber), IsEmpty());
}

TEST_F(AlarmDispatcherTest, ActivityEventsNeedAnAlarmStream) {
  const SObvCoreDeviceId key(8, 0, "");
  auto* box = static_cast<CTestIoBox*>(Io.AddDevice(52, "", "Platform", nullptr, &key));
  ASSERT_NE(box, nullptr);
  box->AddTestPin(1, 0, 1, "Activity");
  box->SetSharing(true, false);
  const int32_t subscriber = Dispatcher.AddSubscriber(1);
  // The cast fixes which base address is sent as the sender; in a class with several bases it can
  // differ from the address of the box itself.
  NotifyPost(static_cast<CPropertyManager*>(box), 2, 10, 5, 1, "activity");
  EXPECT_THAT(TakeEvents(), IsEmpty());
  EXPECT_THAT(Texts(Dispatcher, subscriber), IsEmpty());
  // The post that follows is identical to the first one, so the stream type alone turns a dropped
  // event into an alarm.
  box->AlarmStreamType = 1;
  NotifyPost(static_cast<CPropertyManager*>(box), 2, 10, 5, 1, "activity");
  EXPECT_THAT(TakeEvents(), SizeIs(1));
  EXPECT_THAT(Texts(Dispatcher, subscriber), ElementsAre(R"(<alarm iobox="Platform" pin="Activity" state="ON"/>)"));
}

TEST_F(AlarmDispatcherTest, EachKindOfSubscriberGetsItsTexts) {
  const int32_t alarm = Dispatcher.AddSubscriber(1);
  const int32_t iobox = Dispatcher.AddSubscriber(2);
  const int32_t user = Dispatcher.AddSubscriber(3);
  const int32_t both = Dispatcher.AddSubscriber(4);
  // The link is made before the pin goes on because the expected iobox text lists camera 11.
  // Linking itself adds no text: the iobox subscriber ends up with two, one for on and one for
  // off.
  Io.SetCameraList(kBox, 1, 0, {SObvCoreDeviceId(11, 0, "")});

  EXPECT_TRUE(Box->SetInputState(1, 1, true));
  // The user id travels as the sender's pointer value and is no address to dereference. Posting
  // between the two pin changes gives the subscriber of kind 4 the order iobox, user, iobox.
  NotifyPost(reinterpret_cast<void*>(intptr_t{3}), 6, 2, 1, 0, "user");
  EXPECT_TRUE(Box->SetInputState(1, 0, true));

  // Local devices are written with this host's preferred address, so the expected text has to be
  // built at run time.
  const std::string address = GetPreferredLocalIpAddress();
  const std::string doorOn = "<iobox servername=\"" + address +
                             R"(" id="7" name="Entrance"><pin number="1" name="Door" type="input" eventtype="event" )"
                             R"(streamtype="0" state="1" rawdata="0"><cameras><camera servername=")" +
                             address + R"(" id="11"/></cameras></pin></iobox>)";
  const std::string userText = R"(<user id="3" name="jdoe" fullname="Jane Doe" loginstate="1"/>)";
  // Exact matching also shows that the user post gave the alarm subscriber nothing.
  EXPECT_THAT(Texts(Dispatcher, alarm), ElementsAre(R"(<alarm iobox="Entrance" pin="Door" state="ON"/>)",
                                                    R"(<alarm iobox="Entrance" pin="Door" state="OFF"/>)"));
  const std::vector<std::string> ioboxTexts = Texts(Dispatcher, iobox);
  ASSERT_THAT(ioboxTexts, SizeIs(2));
  EXPECT_EQ(ioboxTexts[0], doorOn);
  EXPECT_THAT(ioboxTexts[1], HasSubstr(R"(state="0")"));
  EXPECT_THAT(Texts(Dispatcher, user), ElementsAre(userText));
  const std::vector<std::string> bothTexts = Texts(Dispatcher, both);
  ASSERT_THAT(bothTexts, SizeIs(3));
  EXPECT_EQ(bothTexts[0], doorOn);
  EXPECT_EQ(bothTexts[1], userText);

  // An empty complaint means xmllint accepts the text, so each one has to be a complete document
  // by itself.
  for (const std::string& text : ioboxTexts) EXPECT_EQ(XmllintComplaint(text), "") << text;
  for (const std::string& text : bothTexts) EXPECT_EQ(XmllintComplaint(text), "") << text;
  EXPECT_EQ(XmllintComplaint(R"(<alarm iobox="Entrance" pin="Door" state="ON"/>)"), "");

  // A user the directory does not know, not logged in.
  NotifyPost(reinterpret_cast<void*>(intptr_t{9}), 6, 2, 1, 0, "user");
  EXPECT_THAT(Texts(Dispatcher, user), ElementsAre(R"(<user id="9" name="" fullname="" loginstate="0"/>)"));
  EXPECT_THAT(Texts(Dispatcher, alarm), IsEmpty());
  EXPECT_TRUE(Dispatcher.RemoveSubscriber(user));
  std::vector<CStdStr> none;
  EXPECT_FALSE(Dispatcher.TakeTexts(user, none));
}

TEST_F(AlarmDispatcherTest, AlertTextsStartWithTheAlertsAlreadyActive) {
  // Without sharing, the system box's events would reach no subscriber.
  ShareSystemBox(Io);
  const int32_t video = MakeErrorCode(1, 9, 5, 3, 1);
  const int32_t disk = MakeErrorCode(1, 15, 2, 3, 1);
  // Both alerts are raised before anyone subscribes, so the subscriber can learn of them only from
  // the state the system box holds. The events they caused are then thrown away.
  ASSERT_TRUE(Io.SetPinState(video, true, kSystemBox, 32667));
  ASSERT_TRUE(Io.SetPinState(disk, true, kSystemBox, 32667));
  TakeEvents();

  // The first alert-pin event a new subscriber sees: a summary, one element per active
  // alert, then an empty text for the event itself.
  const int32_t subscriber = Dispatcher.AddSubscriber(2);
  ASSERT_TRUE(Io.SetSystemInput(32667, disk));
  std::vector<std::string> texts = Texts(Dispatcher, subscriber);
  // One summary, two active alerts and one empty text make four. The alerts come in the order they
  // were raised, video before disk.
  ASSERT_THAT(texts, SizeIs(4));
  EXPECT_THAT(texts[0], HasSubstr(R"(<pin number="32667" name="System Alert" type="alert" state="1" rawdata="0"/>)"));
  EXPECT_THAT(texts[1], HasSubstr("rawdata=\"" + std::to_string(video) + "\""));
  // The tab must appear as a character reference: an XML parser turns a bare tab in an attribute
  // value into a space.
  EXPECT_THAT(texts[1], HasSubstr("System Alert ( Camera Name =  : VIDEO LOSS )&#9;Alarm: ON"));
  EXPECT_THAT(texts[2], HasSubstr("System Alert ( StorageLocation Name = 2 : DISK FULL )&#9;Alarm: ON"));
  EXPECT_EQ(texts[3], "");
  // The loop stops before the fourth text, which is empty and therefore no XML document.
  for (size_t index = 0; index < 3; ++index) EXPECT_EQ(XmllintComplaint(texts[index]), "") << texts[index];

  // Afterwards each change is one text with its alert line.
  ASSERT_TRUE(Io.SetPinState(video, false, kSystemBox, 32667));
  texts = Texts(Dispatcher, subscriber);
  ASSERT_THAT(texts, SizeIs(1)) << "the input stays on: only the removal is posted";
  // The parsed element needs a name of its own because the pin pointer refers into it and is used
  // for several checks.
  CStructuredElement removed = Parsed(texts[0]);
  const CStructuredElement* pin = removed.FindChild("pin");
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(pin->GetAttribute("type"), "alert");
  EXPECT_EQ(pin->GetAttribute("state"), "0");
  EXPECT_EQ(pin->GetAttribute("rawdata"), std::to_string(video));
  const std::string alertText = pin->GetAttribute("alerttext");
  // The line break and tabs are compared after parsing, so this also checks that they survive the
  // trip through the attribute.
  EXPECT_THAT(alertText, StartsWith("\r\n"));
  EXPECT_THAT(alertText, HasSubstr("\t\tSystem Alert ( VIDEO LOSS )\tAlarm: OFF"))
      << "the removed alert is described while another is still held";
  EXPECT_EQ(XmllintComplaint(texts[0]), "");

  // This was the last active alert, so the input goes off as well and a second text follows the
  // removal.
  ASSERT_TRUE(Io.SetPinState(disk, false, kSystemBox, 32667));
  texts = Texts(Dispatcher, subscriber);
  ASSERT_THAT(texts, SizeIs(2)) << "the removal and the input going off";
  EXPECT_THAT(Parsed(texts[0]).FindChild("pin")->GetAttribute("alerttext"),
              HasSubstr("\t\tSystem Alert ( DISK FULL )\tAlarm: OFF"));
  EXPECT_THAT(texts[1], HasSubstr(R"(type="alert" eventtype="event" streamtype="0" state="0" rawdata="0")"));
}

// Pin changes, links, alerts and a box that comes and goes, on several threads at once,
// while the texts are taken: nothing may deadlock or race (run under TSan).
TEST_F(AlarmDispatcherTest, DispatchStormAgainstPinChanges) {
  ShareSystemBox(Io);
  // Kind 3 is left out because no user change is posted here.
  const int32_t kinds[] = {Dispatcher.AddSubscriber(1), Dispatcher.AddSubscriber(2), Dispatcher.AddSubscriber(4)};
  constexpr int kRounds = 150;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round) Box->SetInputState(1, round % 2, true);
  });
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round) {
      // The code cycles through four alerts: rounds 0 to 3 raise them and rounds 4 to 7 clear the
      // same four. After 150 rounds the last two clears have reached only the first two, so two
      // alerts are still active at the end.
      const int32_t code = MakeErrorCode(1, 9, round % 4 + 1, 3, 1);
      Io.SetPinState(code, round % 8 < 4, kSystemBox, 32667);
    }
  });
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round) {
      // Replacing the link with camera 1, 2 or 3 changes the very list that the iobox texts of pin
      // 1 contain.
      Io.SetCameraList(kBox, 1, 0, {SObvCoreDeviceId(round % 3 + 1, 0, "")});
      Io.SendRemotePinState(kBox, 2, round % 2, nullptr);
    }
  });
  threads.emplace_back([&] {
    // The list lock taken for writing again and again.
    for (int round = 0; round < kRounds / 3; ++round) {
      // In each of the 50 rounds the box appears, has a pin switched and vanishes, while the other
      // threads go on looking up boxes.
      Io.CreateMotionDetectionIoBox();
      Io.SetMotionDetectionPin(1, 1);
      Io.DeleteDevice(SObvCoreDeviceId(CIoManager::kMotionDetectionIoBoxId, 0, ""));
    }
  });
  std::thread reader([&] {
    std::vector<CStdStr> texts;
    std::vector<SPinAlarmEvent> events;
    while (!stop.load()) {
      // The results are ignored: the reader is there to compete for the queues and to keep them
      // short.
      for (const int32_t subscriber : kinds) Dispatcher.TakeTexts(subscriber, texts);
      Io.TakeAlarmEvents(events);
      texts.clear();
      std::this_thread::yield();
    }
  });
  // The writers are joined before stop is set, so the reader runs during the whole storm; joining
  // the reader first would never return. A deadlock shows as a test that hangs.
  for (std::thread& thread : threads) thread.join();
  stop = true;
  reader.join();
  std::vector<CStdStr> texts;
  for (const int32_t subscriber : kinds) Dispatcher.TakeTexts(subscriber, texts);
  for (const CStdStr& text : texts) {
    // What the reader left behind must still parse. Empty texts are skipped because the first
    // alert event of a subscriber ends with one, as the previous test shows.
    if (!text.empty()) {
      EXPECT_TRUE(CStructuredElement().ImportFromXml(text.c_str())) << text;
    }
  }
}

}  // namespace
