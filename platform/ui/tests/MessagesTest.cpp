/*
 * Checks that posted messages wait in the queue and arrive in order, that sent ones return the
 * handler's answer within and across threads, and that packed mouse points keep their sign. The
 * test thread owns the targets, so messages from the engine threads are handled only while it
 * processes events. Two small targets stand for a receiver that answers and one that does not.
 */
#include "platform/ui/Messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include "UiTestMain.h"

namespace {

// Records the messages it handles and answers each with wParam + lParam.
class CRecorder : public QObject {
 public:
  // Not locked: the handler fills these on the target's own thread, and the tests read them there
  // too.
  std::vector<uint32_t> Messages;
  std::vector<QThread*> Threads;

  bool event(QEvent* event) override {
    if (ui::CMessageEvent* message = ui::CMessageEvent::From(event)) {
      Messages.push_back(message->Message());
      Threads.push_back(QThread::currentThread());
      message->SetResult(static_cast<intptr_t>(message->WParam()) + message->LParam());
      return true;
    }
    return QObject::event(event);
  }
};

TEST(MessagesTest, PostedMessagesArriveInOrderOnTheTargetThreadFromAnyThread) {
  TestApplication();
  CRecorder target;
  ASSERT_TRUE(ui::PostMessage(&target, ui::WM_USER + 100, 0, 0));
  std::thread engine([&] {
    for (uint32_t m = 101; m <= 105; ++m) ui::PostMessage(&target, ui::WM_USER + m, 0, 0);
  });
  // Joined before the checks, so all six messages are queued and their order is settled: 1024 +
  // 100 from this thread, then 1024 + 101 to 1024 + 105.
  engine.join();
  EXPECT_TRUE(target.Messages.empty()) << "a post never runs the handler at once";
  QCoreApplication::sendPostedEvents(&target);
  EXPECT_EQ(target.Messages, (std::vector<uint32_t>{1124, 1125, 1126, 1127, 1128, 1129}));
  for (QThread* thread : target.Threads) EXPECT_EQ(thread, QThread::currentThread());
  EXPECT_FALSE(ui::PostMessage(nullptr, ui::WM_USER, 0, 0));
}

TEST(MessagesTest, SentMessageWaitsForTheHandlerOnTheTargetThread) {
  TestApplication();
  CRecorder target;
  EXPECT_EQ(ui::SendMessage(&target, 1129, 40, 2), 42) << "same thread: handled at once";

  std::atomic<intptr_t> answer{-1};
  // The first send already left one entry in the recorder, so the loop below runs until a second
  // appears. Joining before that would deadlock, as the engine is blocked until this thread
  // handles its message.
  std::thread engine([&] { answer = ui::SendMessage(&target, 1129, 30, 3); });
  // The engine waits until this (the target's) thread handles the message.
  while (target.Messages.size() < 2) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  engine.join();
  EXPECT_EQ(answer.load(), 33);
  EXPECT_EQ(target.Threads.back(), QThread::currentThread());
}

// A target that does not handle the message: the sender still gets its answer (0).
class CDeaf : public QObject {
 public:
  std::atomic<int> Seen{0};
  bool event(QEvent* event) override {
    // Counts the message but sets no result, so the sender gets the initial 0 once Qt deletes the
    // event.
    if (ui::CMessageEvent::From(event) != nullptr) ++Seen;
    return QObject::event(event);
  }
};

TEST(MessagesTest, SenderIsReleasedWhenNobodyHandlesTheMessage) {
  TestApplication();
  CDeaf target;
  // Starts at -1 so that an answer of 0 can be told from no answer.
  std::atomic<intptr_t> answer{-1};
  std::thread engine([&] { answer = ui::SendMessage(&target, 1129, 5, 5); });
  while (target.Seen == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  engine.join();
  EXPECT_EQ(answer.load(), 0);
  EXPECT_EQ(ui::SendMessage(nullptr, 1129, 1, 1), 0);
}

TEST(MessagesTest, PointParameterKeepsSignedCoordinates) {
  // -3 is stored as 0xFFFD in the low half and 700 as 0x02BC in the high half; reading each half
  // as a signed 16-bit value restores the sign.
  const intptr_t lParam = ui::MakePointParam(-3, 700);
  EXPECT_EQ(ui::PointParamX(lParam), -3);
  EXPECT_EQ(ui::PointParamY(lParam), 700);
}

}  // namespace
