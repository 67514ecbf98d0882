/*
 * Drives the log interface and its file listener through their static calls and checks what comes
 * out in captured lines, return codes and a log file on disk. The state behind those calls is
 * shared by the whole process: callers are known to the router by key, and each listener holds a
 * level mask per caller. A test therefore registers its caller first, sets levels for it next,
 * then writes and reads back, and takes its caller out again at the end. The file tests share a
 * fixture that closes the log after each one.
 */
#include "core/api/ObvCoreApiLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/api/ObvCoreApiFileLogListener.h"
#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/tests/ApiTestSupport.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/LogRouter.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

// Not part of the capture's plain text levels, so a test that wants WriteCode lines has to add
// this bit to the mask itself.
constexpr uint32_t kCodeLevel = 0x1000;
// Must stay different from the 0x5151 key below, which stands for a caller nobody registered.
const void* const kKey = CLogRouter::MakeKey(0x5150);

// A caller of the test's own, registered while it lives, and every line logged under it.
class CTestCaller {
 public:
  CTestCaller() {
    CObvCoreApiLog::AddCaller(kKey, "Test", 0, 1, nullptr);
    // The capture is a member, so it is already built when this body runs, and the levels are set
    // only once the caller exists.
    CLogRouter::GetInstance()->SetLevels(kKey, &m_Capture, CRuntimeLogCapture::kTextLevels);
  }
  // This body runs before m_Capture is destroyed, so the caller leaves the router while its
  // capture is still alive.
  ~CTestCaller() { CObvCoreApiLog::RemoveCaller(kKey); }
  std::vector<SCapturedLine> Take() { return m_Capture.Take(); }

 private:
  CRuntimeLogCapture m_Capture;
};

// The value packs level bits, a display bit and a code into 32 bits. In the first row both
// 0x80000000 and 0x20000000 are set and error wins over info; in the second no level bit is set,
// so the line falls to debug, and 0x08000000 picks the Display prefix. The code is printed in
// decimal with at least eight digits: 5 becomes 00000005.
TEST(ObvCoreApiLog, ErrorCodeLinesTakeTheHighestLevelBitAndTheirPrefix) {
  const struct {
    uint32_t Flags;
    uint32_t Level;
    const char* Text;
  } cases[] = {
      {0x80000000u | 0x20000000u | 5, eLogError, "//TolvErrorCode00000005\tdisk 3"},
      {0x08000000u | 5, eLogDebug, "//TolvDisplayErrorCode00000005\tdisk 3"},
      {0x40000000u | 0x10000000u | 12, eLogWarning, "//TolvErrorCode00000012\tdisk 3"},
      {0x20000000u, eLogInfo, "//TolvErrorCode00000000\tdisk 3"},
      // Every code bit: the code wraps below 100000000.
      {0x07FFFFFFu, eLogDebug, "//TolvErrorCode34217727\tdisk 3"},
  };
  CTestCaller caller;
  for (const auto& c : cases) {
    // The cast keeps the bit pattern; rows with the top bit set simply arrive as negative numbers.
    EXPECT_EQ(CObvCoreApiLog::WriteErrorCode(kKey, static_cast<int32_t>(c.Flags), "disk %d", 3), OBV_OK);
    const std::vector<SCapturedLine> lines = caller.Take();
    ASSERT_EQ(lines.size(), 1u) << c.Text;
    EXPECT_EQ(lines[0].Text, c.Text);
    EXPECT_EQ(lines[0].Level, c.Level) << c.Text;
  }
}

TEST(ObvCoreApiLog, CodeLinesGoUnderTheirOwnCallerAtTheCodeLevel) {
  CRuntimeLogCapture capture;
  // The router reads a listener's own mask when the listener joins.
  capture.SetLevelMask(CRuntimeLogCapture::kTextLevels | kCodeLevel);
  // The capture joined in its constructor, before the code level was in its mask, so it has to
  // leave and join again for the new mask to count.
  CObvCoreApiLog::RemoveListener(&capture);
  CObvCoreApiLog::AddListener(&capture);
  CObvCoreApiLog::AddCaller(CObvCoreApiLog::GetCodeCallerKey(), "Code", 0, 1, nullptr);
  CLogRouter::GetInstance()->SetLevels(CObvCoreApiLog::GetCodeCallerKey(), &capture, kCodeLevel);
  CObvCoreApiLog::WriteCode(100000000u, "kept");
  CObvCoreApiLog::WriteCode(200000001u, "wrapped %s", "twice");
  CObvCoreApiLog::RemoveCaller(CObvCoreApiLog::GetCodeCallerKey());
  // With the caller gone the line has nowhere to go, which is why 7 is missing from the expected
  // texts.
  CObvCoreApiLog::WriteCode(7u, "dropped");
  std::vector<std::string> texts;
  for (const SCapturedLine& line : capture.Take()) {
    if (line.Key == CObvCoreApiLog::GetCodeCallerKey()) texts.push_back(line.Text);
  }
  // Exactly 100000000 is kept whole with nine digits, while 200000001 is reduced to 1 and padded
  // to eight.
  EXPECT_EQ(texts, (std::vector<std::string>{"100000000\tkept", "00000001\twrapped twice"}));
}

TEST(ObvCoreApiLog, CallersAndListenersAnswerNeutrallyOutOfRange) {
  CApiTraceCapture trace;
  CTestCaller caller;
  // Starts at a value that is neither a valid index nor the -1 of a failed search, so the check
  // below proves that FindCaller wrote it.
  int32_t index = -2;
  EXPECT_EQ(CObvCoreApiLog::FindCaller(index, kKey, 0), OBV_OK);
  ASSERT_GE(index, 0);
  CStdStr name;
  uint32_t defaults = 99, effective = 0;
  bool enabled = false;
  CObvCoreApiLog::GetCallerInfoByKey(kKey, name, defaults, enabled, effective);
  EXPECT_EQ(name, "Test");
  EXPECT_TRUE(enabled);
  // Only the error bit is tested, because other listeners may add levels of their own to the
  // effective mask.
  EXPECT_EQ(effective & eLogError, eLogError);
  CObvCoreApiLog::SetCallerName(kKey, "Renamed");
  const void* key = nullptr;
  CObvCoreApiLog::GetCaller(index, key);
  EXPECT_EQ(key, kKey);
  CObvCoreApiLog::GetCallerInfo(index, name, defaults, enabled, effective);
  EXPECT_EQ(name, "Renamed");

  for (int32_t outside : {-1, 100000}) {
    // Name and enabled are preset to the opposite of what is expected, so the checks fail if an
    // out-of-range index leaves them untouched. Note that enabled comes back true there, not
    // false.
    name = "x";
    enabled = false;
    CObvCoreApiLog::GetCallerInfo(outside, name, defaults, enabled, effective);
    EXPECT_EQ(name, "");
    EXPECT_EQ(defaults, 0u);
    EXPECT_TRUE(enabled);
    CObvCoreApiLog::GetCaller(outside, key);
    EXPECT_EQ(key, nullptr);
    CRuntimeLogCapture other;
    CObvCoreLogListener* listener = &other;
    CObvCoreApiLog::GetListener(outside, listener);
    EXPECT_EQ(listener, nullptr);
  }
  const void* const unknown = CLogRouter::MakeKey(0x5151);
  CObvCoreApiLog::FindCaller(index, unknown, 0);
  EXPECT_EQ(index, -1);
  // Throws away the trace lines of the calls above, so that the comparison sees RemoveCaller's
  // lines alone.
  trace.Take();
  EXPECT_EQ(CObvCoreApiLog::RemoveCaller(unknown), OBV_ERR_LOG_NOT_EXIST);
  EXPECT_EQ(trace.TakeTexts(), (std::vector<std::string>{"[S]CObvCoreApiLog::RemoveCaller()",
                                                         "Log : illegal parameter(remove caller)",
                                                         "[R]CObvCoreApiLog::RemoveCaller() ReturnCode=OBV_ERR_LOG_NOT_EXIST"}));
  // A level no listener wants from the caller is not enabled for it.
  for (int32_t i = 0; i < CLogRouter::GetInstance()->GetListenerCount(); ++i) {
    CLogRouter::GetInstance()->SetLevels(kKey, CLogRouter::GetInstance()->GetListener(i), eLogError);
  }
  const uint32_t display = eLogDisplay;
  EXPECT_EQ(CObvCoreApiLog::IsEnabled(display, kKey), 0);
  const uint32_t error = eLogError;
  EXPECT_EQ(CObvCoreApiLog::IsEnabled(error, kKey), 1);
  // An unregistered key has no level enabled, not even error.
  EXPECT_EQ(CObvCoreApiLog::IsEnabled(error, unknown), 0);
}

TEST(ObvCoreApiLog, ListenersJoinAndLeave) {
  CRuntimeLogCapture listener;
  int32_t before = 0;
  CObvCoreApiLog::GetListenerCount(before);
  // Succeeds without an AddListener before it because the capture registers itself when built.
  // That is also why the count taken above already includes it and ends at before - 1; the second
  // removal fails and takes nothing off.
  EXPECT_EQ(CObvCoreApiLog::RemoveListener(&listener), OBV_OK);
  EXPECT_EQ(CObvCoreApiLog::RemoveListener(&listener), OBV_ERR_LOG_NOT_EXIST);
  int32_t count = 0;
  CObvCoreApiLog::GetListenerCount(count);
  EXPECT_EQ(count, before - 1);
  EXPECT_EQ(CObvCoreApiLog::AddListener(&listener), OBV_OK);
  bool active = false;
  uint32_t levels = 0;
  CObvCoreApiLog::GetListenerInfoByListener(&listener, active, levels);
  EXPECT_TRUE(active);
  EXPECT_EQ(levels, CRuntimeLogCapture::kTextLevels);
}

// The core's own log file: the interface's trace lines reach it only while it is open.
class FileLogListener : public ::testing::Test {
 protected:
  // Closes even when an ASSERT leaves a test early, and does so before m_Folder is destroyed,
  // since members go after this body.
  ~FileLogListener() override { CObvCoreApiFileLogListener::Close(); }

  std::string Log() const { return CTempFolder::ReadText(m_Folder / "core.log"); }
  // Whether the interface's caller is registered, and under which name.
  static std::string CallerName() {
    CStdStr name;
    uint32_t defaults = 0, effective = 0;
    bool enabled = false;
    // An unregistered key yields an empty name, which the tests use as the sign that the caller is
    // gone.
    CObvCoreApiLog::GetCallerInfoByKey(CObvCoreApiTrace::GetLogCallerKey(), name, defaults, enabled, effective);
    return name;
  }

  CTempFolder m_Folder;
};

TEST_F(FileLogListener, TraceLinesReachTheFileOnlyWhileItIsOpen) {
  const std::string path = m_Folder / "core.log";
  CObvCoreApiTrace::Begin("before open");
  // The mask holds exact levels, not a threshold. Begin lines are written at debug and pass; the
  // info line is dropped although error and debug are both let through.
  EXPECT_EQ(CObvCoreApiFileLogListener::Open(path.c_str(), 64, 2, eLogError | eLogDebug, 0), OBV_OK);
  EXPECT_EQ(CallerName(), "ObvCore");
  CObvCoreApiTrace::Begin("while open");
  CObvCoreApiTrace::Info("an info line the mask leaves out");
  EXPECT_EQ(CObvCoreApiSystem::Finalize(), OBV_OK);  // closes the file
  EXPECT_EQ(CallerName(), "");
  CObvCoreApiTrace::Begin("after close");
  const std::string log = Log();
  EXPECT_EQ(log.find("before open"), std::string::npos);
  EXPECT_NE(log.find("[S]while open"), std::string::npos);
  // Finalize traces its own start before it closes the file, so that line is still written.
  EXPECT_NE(log.find("[S]CObvCoreApiSystem::Finalize()"), std::string::npos);
  EXPECT_EQ(log.find("an info line"), std::string::npos);
  EXPECT_EQ(log.find("after close"), std::string::npos);
}

TEST_F(FileLogListener, TypeChoosesTheLineFormatAndTheCallerName) {
  const struct {
    int32_t Type;
    const char* Caller;
    const char* Line;  // how the opening trace line shows in the file
  } cases[] = {
      {0, "ObvCore", "\tObvCore\t[S]CObvCoreApiFileLogListener"},
      {7, "ObvCore", "\tObvCore\t[S]CObvCoreApiFileLogListener"},
      {1, "KQ", "[S]CObvCoreApiFileLogListener"},
  };
  for (const auto& c : cases) {
    // Each row starts without a file, or text left by the row before could satisfy the search. On
    // the first pass there is nothing to delete and the failure is ignored.
    std::remove((m_Folder / "core.log").c_str());
    const std::string path = m_Folder / "core.log";
    ASSERT_EQ(CObvCoreApiFileLogListener::Open(path.c_str(), 64, 2, eLogDebug, c.Type), OBV_OK);
    EXPECT_EQ(CallerName(), c.Caller);
    CObvCoreApiTrace::End(OBV_OK, "CObvCoreApiFileLogListener::Open()");
    CObvCoreApiFileLogListener::Close();
    EXPECT_NE(Log().find(c.Line), std::string::npos) << c.Type << "\n" << Log();
  }
}

TEST_F(FileLogListener, MisuseGivesItsCodes) {
  CApiTraceCapture trace;
  const SObvCoreExtendedId nothing(0, 0, nullptr, 3);
  // Before any Open the timing check comes first, so the device id is not looked at yet.
  EXPECT_EQ(CObvCoreApiFileLogListener::ChangeCallerLogFilter(nothing, eLogError), OBV_ERR_APP_API_ILLEGAL_TIMING);
  EXPECT_EQ(trace.TakeTexts(), (std::vector<std::string>{"[S]CObvCoreApiFileLogListener::ChangeCallerLogFilter()",
                                                         "Log : application error. illegal timing API call"}));
  // Closing what was never opened changes nothing.
  EXPECT_EQ(CObvCoreApiFileLogListener::Close(), OBV_OK);
  EXPECT_EQ(trace.TakeTexts().size(), 2u);
  // Nothing has been opened in this test, so this caller was registered apart from Open, and Close
  // must leave it in place.
  EXPECT_EQ(CallerName(), "ObvCore");

  // No file name: the listener stands without a file, and ChangeCallerLogFilter now works.
  EXPECT_EQ(CObvCoreApiFileLogListener::Open(nullptr, 64, 2, eLogError, 0), OBV_ERR_APP_PARAM_ERROR);
  // The same call as at the top now gets past the timing check and fails at the device lookup
  // instead.
  EXPECT_EQ(CObvCoreApiFileLogListener::ChangeCallerLogFilter(nothing, eLogError),
            OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  EXPECT_EQ(CObvCoreApiFileLogListener::ChangeCallerLogFilterImpl(nullptr, nothing, eLogError), OBV_ERR_APP_PARAM_ERROR);
}

TEST_F(FileLogListener, FilterReachesTheDeviceAndItsPort) {
  // The manager points at the device and the list points at the manager, so they are declared in
  // this order and destroyed in reverse.
  CApiTestDevice device(14, 41);
  STestManager manager{14, {{SObvCoreDeviceId(41), &device}}, {}};
  CTestDeviceManagers managers({&manager});
  CObvCoreApiLog::AddCaller(&device, "Device", 0, 1, nullptr);
  const std::string path = m_Folder / "core.log";
  ASSERT_EQ(CObvCoreApiFileLogListener::Open(path.c_str(), 64, 2, eLogError, 0), OBV_OK);
  // The file was opened for error only; this sets info for the one device. The warning below stays
  // out although it is more severe, because it is in neither mask.
  EXPECT_EQ(CObvCoreApiFileLogListener::ChangeCallerLogFilter(SObvCoreExtendedId(41, 0, nullptr, 0, 0), eLogInfo),
            OBV_OK);
  CObvCoreApiLog::Write(&device, "device info", eLogInfo, nullptr);
  CObvCoreApiLog::Write(&device, "device warning", eLogWarning, nullptr);
  CObvCoreApiFileLogListener::Close();
  // The key is the address of a local object, so the registration must not outlive it.
  CObvCoreApiLog::RemoveCaller(&device);
  EXPECT_NE(Log().find("device info"), std::string::npos);
  EXPECT_EQ(Log().find("device warning"), std::string::npos);
}

}  // namespace
