// The bridge over the built plug-ins, talking to the fake camera.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/device/RingBuffer.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/library/LibraryBinding.h"
#include "core/library/SwitchingAudio.h"
#include "core/library/SwitchingPanTilt.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "plugins/base/LibraryDevice.h"
#include "plugins/tests/support/CameraTest.h"

namespace {

class LibraryPlugins : public CameraTest {
 protected:
  static void SetUpTestSuite() {
    // The static local keeps the load to one per process, however often the suite is set up; fewer
    // than three loaded modules fail the suite.
    static const bool loaded = LoadDeviceLibraryModules(MODEL_LIBRARY_DIR) >= 3;
    ASSERT_TRUE(loaded);
  }
};

TEST_F(LibraryPlugins, AudioOfTheCameraStreamIsCutIntoFrames) {
  // The 3000 audio bytes arrive at once and the held connection then stays silent, so later reads
  // time out instead of meeting an end of stream.
  StartCamera({{"/audio", "{\"body\": " + JsonText(std::string(3000, '\x55')) + ", \"hold\": true}"},
               {"*", Body("")}});
  CSwitchingAudio audio(true, "JQM-Q24");
  audio.Create(nullptr, nullptr, nullptr);
  auto* port = dynamic_cast<CTcpIpPort*>(audio.GetPort());
  ASSERT_NE(port, nullptr);
  port->SetServerName("127.0.0.1");
  port->SetServerPort(m_Peer.Port());
  audio.OnThreadStart();
  // The property request only queues a command; the test pops it and passes it to OnSend itself,
  // doing the worker's part.
  ASSERT_TRUE(audio.SendPropertyRequest(audio.FindPropertyIndex(audio.FindProperty("Audio Quality", false, false))));
  CCommandBlock command;
  ASSERT_TRUE(audio.PopCommand(command));
  audio.OnSend(command);
  ASSERT_FALSE(audio.AreParametersPending());
  EXPECT_EQ(NextPath(), "/command/camera.cgi?AudInCodec=g711_64&AudioIn=on");
  // Idle passes and their stream requests, until two time-outs in a row stop the stream.
  CFrameRingBuffer& buffer = *audio.GetRingBuffer(0);
  int32_t carried = -1;
  // Pass 0 must run unconditionally, because the stream is not started until its request has been
  // handled.
  for (int32_t pass = 0; pass < 12 && (pass == 0 || audio.IsStreamStarted()); ++pass) {
    audio.OnIdleCommand(nullptr);
    while (audio.PopCommand(command) && command.GetDescription() != "Request Stream") {
    }
    audio.OnReceived(CCommandBlock(), command);
    // Noted once, on the pass that finds both frames: 3000 - 2 * 1280 leaves 440 bytes waiting for
    // a third frame.
    if (buffer.GetCount() == 2 && carried < 0) carried = audio.GetCarriedLength();
  }
  EXPECT_FALSE(audio.IsStreamStarted());
  ASSERT_EQ(buffer.GetCount(), 2);
  EXPECT_EQ(carried, 440);
  CDeviceFrame first, second;
  CDateTime firstTime, secondTime;
  ASSERT_TRUE(buffer.GetFrameByIndex(buffer.GetOldestIndex(), first, nullptr, &firstTime));
  ASSERT_TRUE(buffer.GetFrameByIndex(buffer.GetNewestIndex(), second, nullptr, &secondTime));
  EXPECT_EQ(second[1].GetLength(), 1280);
  // 1280 bytes of G.711 at 8000 one-byte samples a second last 160 ms, and a millisecond is 10000
  // ticks.
  EXPECT_EQ((secondTime - firstTime).GetValue(), 160 * 10000);
  EXPECT_EQ(NextPath(), "/audio");
}

TEST_F(LibraryPlugins, TheHeadMirrorsAnUpsideDownCameraAndSwitchesFocusToManual) {
  StartCamera({{"*", Body("")}});
  CLibraryBinding binding;
  CLibraryDevice* library = binding.CreateObject("VTZ-KB71");
  ASSERT_NE(library, nullptr);
  Connect(*library);
  {
    // The inner block destroys the head before the library object it was built on is released.
    CSwitchingPanTilt head(true, library, "VTZ-KB71");
    head.MovePanTilt(-5000, 10000, 0);
    EXPECT_EQ(NextPath(), "/command/ptzf.cgi?Move=up-left,100");
    // A half turn reverses both axes, so the same arguments turn up-left into down-right at the
    // same speed.
    head.MovePanTilt(-5000, 10000, 180);
    EXPECT_EQ(NextPath(), "/command/ptzf.cgi?Move=down-right,100");
    // Automatic focus goes off before the first manual move only.
    head.MoveFocus(5000, 1);
    EXPECT_EQ(NextPath(), "/command/camera.cgi?FocusMode=manual");
    EXPECT_EQ(NextPath(), "/command/ptzf.cgi?Move=near,4");
    head.MoveFocus(5000, 1);
    EXPECT_EQ(NextPath(), "/command/ptzf.cgi?Move=near,4");
    EXPECT_TRUE(m_Peer.NothingRequested());
  }
  binding.ReleaseObject(library);
  // ReleaseObject also clears the caller's pointer.
  EXPECT_EQ(library, nullptr);
}

}  // namespace
