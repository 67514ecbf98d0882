/*
 * Drives the camera manager's mirroring of a recording server's devices over a scripted messenger.
 * A test starts a get, set, add or remove, looks at the requests sent, completes the job with XML
 * text, and then checks the mirrored devices, the posted completions and the last remote error.
 * The job id ties a reply to its request, so a reply has to be given the id that the call
 * returned. In the completions expected here 15 and 16 stand for a get that worked or failed, 17
 * for a set, 19 for an add, and 21 and 22 for a removal that worked or failed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/managers/CameraManager.h"
#include "core/managers/IoManager.h"
#include "core/managers/tests/IoTestSupport.h"
#include "core/managers/tests/CameraManagerTestSupport.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/tests/RuntimeLogCapture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kSyncServer = "192.0.2.1";
constexpr const char* kOtherServer = "192.0.2.2";
// Ends the path of a get with an empty include list; when there is a list, the path ends in
// include= and its words instead.
constexpr const char* kNoInclude = "!&Name=&Type=&TypeAlias=&Category=";

// Local id 0 with a remote id and a server makes a remote key. Keys with a local id and remote id
// 0, as some tests mix in, are local and must stay out of the requests.
SObvCoreDeviceId Remote(int32_t id, const char* server = kSyncServer) { return SObvCoreDeviceId(0, id, server); }

std::vector<std::string> Paths(const std::vector<SSentRequest>& sent) {
  std::vector<std::string> paths;
  for (const SSentRequest& request : sent) paths.push_back(request.Server + " " + request.Path);
  return paths;
}

// Picks the lines of level 1, the level at which the sync errors are expected, so other log output
// does not disturb the checks.
std::vector<std::string> SyncErrorTexts(CRuntimeLogCapture& log) {
  std::vector<std::string> texts;
  for (const SCapturedLine& line : log.Take()) {
    if (line.Level == 1) texts.push_back(line.Text);
  }
  return texts;
}

// A reply of the server with the device elements given.
std::string Reply(const std::string& devices, const char* server = kSyncServer) {
  return std::string("<xml><server IP=\"") + server + "\">" + devices + "</server></xml>";
}

// Type and TypeName differ, which shows what each is used for: the type code 17 is found from
// JQM-Q16, while JQM-Q16N ends up as the model of the device.
std::string CameraElement(int32_t id, const char* name, const char* extra = "") {
  return "<camera ID=\"" + std::to_string(id) + "\" Type=\"JQM-Q16\" TypeName=\"JQM-Q16N\" Name=\"" + name + "\" " +
         extra + "/>";
}

class RemoteDeviceSync : public ::testing::Test {
 protected:
  // A mirrored camera of the server: asked for and answered.
  CDevice* Mirror(int32_t id, const char* name, const char* server = kSyncServer) {
    // Goes the whole way of a forced get: request, reply, lookup. The sent request and the
    // completion are taken on the way, so the calling test does not find them among its own. The
    // result is null if the reply made no device, which is why callers assert on it first.
    int32_t job = -1;
    m_Cameras.UpdateRemoteDevice({Remote(id, server)}, {}, false, &job, true);
    m_Messenger.TakeSent();
    m_Messenger.Complete(job, Reply(CameraElement(id, name), server), server);
    m_Completions.Take();
    return m_Cameras.FindRemoteDevice(Remote(id, server));
  }

  // Members are destroyed in reverse order: the recorder goes first, then the manager, while the
  // messenger and the registered camera class outlast both. Keep this order when adding members.
  CRegisteredTestCameras m_Classes{{17}};
  CScriptedMessenger m_Messenger;
  CCameraManager m_Cameras;
  CCompletionRecorder m_Completions;
};

TEST_F(RemoteDeviceSync, GetSendsOneRequestPerServer) {
  int32_t job = 0;
  const std::vector<SObvCoreDeviceId> keys = {Remote(5), Remote(7), Remote(9, kOtherServer), Remote(5),
                                              SObvCoreDeviceId(3, 0, "")};
  // Of the five keys three count: 5, 7 and 9. The second 5 is a duplicate and the last key is
  // local. They go out as two requests, one for each server, and the job handed back is that of
  // the last one, 2.
  EXPECT_EQ(m_Cameras.UpdateRemoteDevice(keys, {}, false, &job, false), 3);
  EXPECT_THAT(Paths(m_Messenger.TakeSent()), ElementsAre(std::string(kSyncServer) + " /camera/get?ID=5,7" + kNoInclude,
                                                          std::string(kOtherServer) + " /camera/get?ID=9" + kNoInclude));
  EXPECT_EQ(job, 2);

  // Waiting ids count but are not asked again; the include list is passed on.
  EXPECT_EQ(m_Cameras.UpdateRemoteDevice({Remote(5), Remote(11)}, {"details", "port"}, false, &job, false), 2);
  EXPECT_THAT(Paths(m_Messenger.TakeSent()),
              ElementsAre(std::string(kSyncServer) + " /camera/get?ID=11&include=details,port"));

  // Count only, local ids and an empty list send nothing.
  EXPECT_EQ(m_Cameras.UpdateRemoteDevice({Remote(21)}, {}, true, &job, false), 1);
  // A job of -1 tells the caller that nothing was sent, although the count of 1 says what a real
  // call would ask for.
  EXPECT_EQ(job, -1);
  EXPECT_EQ(m_Cameras.UpdateRemoteDevice({}, {}, false, &job, false), 0);
  EXPECT_THAT(m_Messenger.TakeSent(), IsEmpty());
}

TEST_F(RemoteDeviceSync, GetReplyCreatesTheDeviceOnceAndUpdatesIt) {
  int32_t job = -1;
  ASSERT_EQ(m_Cameras.UpdateRemoteDevice({Remote(5)}, {}, false, &job, false), 1);
  m_Messenger.TakeSent();
  m_Messenger.Complete(job, Reply(CameraElement(5, "Gate")));
  EXPECT_THAT(m_Completions.Take(), ElementsAre(SCompletion{&m_Cameras, 15, job}));
  CDevice* device = m_Cameras.FindRemoteDevice(Remote(5));
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetName(), "Gate");
  EXPECT_EQ(device->GetTypeCode(), 17);
  EXPECT_EQ(static_cast<CManagedTestCamera*>(device)->Model, "JQM-Q16N");
  EXPECT_TRUE(device->GetDeviceId().Equals(Remote(5)));
  EXPECT_EQ(m_Cameras.GetLastRemoteError(), "");

  // Known now: asked only when forced, and the reply changes the same object.
  EXPECT_EQ(m_Cameras.UpdateRemoteDevice({Remote(5)}, {}, false, &job, false), 0);
  EXPECT_THAT(m_Messenger.TakeSent(), IsEmpty());
  EXPECT_EQ(m_Cameras.UpdateRemoteDevice({Remote(5)}, {}, false, &job, true), 1);
  m_Messenger.Complete(job, Reply(CameraElement(5, "Back gate")));
  // The pointer itself is compared: an update has to keep the object, or pointers that callers
  // hold to it would dangle.
  EXPECT_EQ(m_Cameras.FindRemoteDevice(Remote(5)), device);
  EXPECT_EQ(device->GetName(), "Back gate");

  // A job of nobody's, or one already handled, changes nothing and posts nothing.
  m_Messenger.Complete(job, Reply(CameraElement(5, "Other")));
  m_Messenger.Complete(77, Reply(CameraElement(5, "Other")));
  EXPECT_EQ(device->GetName(), "Back gate");
  // Three replies were completed since the last Take, but only the first of them, for the forced
  // get, posts.
  EXPECT_THAT(m_Completions.Take(), ElementsAre(SCompletion{&m_Cameras, 15, job}));
}

TEST_F(RemoteDeviceSync, FaultyRepliesPostTheFailureWithTheirError) {
  struct SCase {
    const char* Name;
    std::string Reply;
    // Completes the job with no result at all, which is told apart from a result that is there but
    // empty.
    bool WithoutResult;
    std::string Error;
  };
  const std::string invalid = "<reply/>";
  // The cases go from the outside of a reply inwards: the result, the root, the server element,
  // then _Result, id, type and class of a device. An upper-case XML root is accepted, so that case
  // fails only at the server element. An id of 0x5 counts as zero, not as 5. An iobox element is
  // no error in itself; the camera manager just finds nothing of its own and falls back to a
  // general text.
  const SCase cases[] = {
      {"no result", "", true, "No XML result data available"},
      {"empty", "", false, "Empty XML result data, probably caused by timeout"},
      {"bad root", invalid, false, "Didn't receive valid remote device XML data\n" + invalid},
      {"not XML", "garbage", false, "Didn't receive valid remote device XML data\ngarbage"},
      {"no server", "<XML><device/></XML>", false, "Remote device XML root element is not 'server'"},
      {"result", Reply("<camera ID=\"5\" Type=\"JQM-Q16\" _Result=\"busy\"/>"), false,
       "Remote device error result : busy"},
      {"no id", Reply("<camera Type=\"JQM-Q16\"/>"), false, "Remote device servername or device ID not found"},
      {"id zero", Reply("<camera ID=\"0x5\" Type=\"JQM-Q16\"/>"), false, "Remote device ID is zero"},
      {"no type", Reply("<camera ID=\"5\"/>"), false, "Remote device type not found"},
      {"unknown type", Reply("<camera ID=\"5\" Type=\"JQM-Q99\"/>"), false, "Unknown remote device type"},
      {"no class", Reply("<camera ID=\"5\" Type=\"JQM-Q18\"/>"), false, "Can't create cached remote device"},
      {"nothing for me", Reply("<iobox ID=\"5\" Type=\"JQM-Q16\"/>"), false, "Couldn't retrieve device element"},
  };
  for (const SCase& c : cases) {
    CRuntimeLogCapture log;
    int32_t job = -1;
    m_Cameras.UpdateRemoteDevice({Remote(5)}, {}, false, &job, true);
    ASSERT_NE(job, -1) << c.Name;
    m_Messenger.Complete(job, c.Reply, kSyncServer, c.WithoutResult);
    EXPECT_THAT(m_Completions.Take(), ElementsAre(SCompletion{&m_Cameras, 16, job})) << c.Name;
    EXPECT_EQ(m_Cameras.GetLastRemoteError(), c.Error) << c.Name;
    const std::vector<std::string> logged = SyncErrorTexts(log);
    // The last remote error is checked above for all cases, but the log differs: the fallback text
    // must not appear there, and for the case without a class the log is left unchecked.
    if (std::string(c.Name) == "nothing for me") {
      EXPECT_THAT(logged, IsEmpty()) << "the fallback text is not logged";
    } else if (std::string(c.Name) != "no class") {
      EXPECT_THAT(logged, ::testing::Contains("OnNotify: " + c.Error)) << c.Name;
    }
    EXPECT_EQ(m_Cameras.FindRemoteDevice(Remote(5)), nullptr) << c.Name;
  }
  // One request for each case: a failed reply does not keep id 5 from being asked for again.
  EXPECT_THAT(m_Messenger.TakeSent(), ::testing::SizeIs(std::size(cases)));
}

TEST_F(RemoteDeviceSync, MixedReplyPostsFailureThenSuccess) {
  int32_t job = -1;
  m_Cameras.UpdateRemoteDevice({Remote(5), Remote(6)}, {}, false, &job, false);
  // The interrogator's name of the server counts, whatever the reply calls it.
  m_Messenger.Complete(job, Reply(CameraElement(5, "Gate") + "<camera ID=\"6\" _Result=\"no such camera\"/>",
                                  "203.0.113.9"));
  // One job can post twice. Camera 6 failed and gives 16, camera 5 was mirrored and gives 15; the
  // failure comes first although camera 5 is first in the reply.
  EXPECT_THAT(m_Completions.Take(),
              ElementsAre(SCompletion{&m_Cameras, 16, job}, SCompletion{&m_Cameras, 15, job}));
  // The success posted last does not clear the error text, so a caller can still read why camera 6
  // failed.
  EXPECT_EQ(m_Cameras.GetLastRemoteError(), "Remote device error result : no such camera");
  EXPECT_NE(m_Cameras.FindRemoteDevice(Remote(5)), nullptr);
}

TEST_F(RemoteDeviceSync, PasswordsOfAFaultyReplyAreStarred) {
  CRuntimeLogCapture log;
  int32_t job = -1;
  m_Cameras.UpdateRemoteDevice({Remote(5)}, {}, false, &job, false);
  // The root is not an accepted one, so the error quotes the whole reply, passwords included. The
  // two attributes cover different spellings: mixed case with double quotes, and single quotes
  // with spaces around the equals sign.
  m_Messenger.Complete(job, "<reply><camera CameraPassWord=\"s3cret\" Password = 'other'/></reply>");
  const CStdStr error = m_Cameras.GetLastRemoteError();
  EXPECT_THAT(error, HasSubstr("CameraPassWord=\"****\""));
  EXPECT_THAT(error, HasSubstr("Password = '****'"));
  // The error text also goes to the log, so the values must be starred before it is written there,
  // not just in the stored error.
  for (const SCapturedLine& line : log.Take()) {
    EXPECT_THAT(line.Text, Not(HasSubstr("s3cret")));
    EXPECT_THAT(line.Text, Not(HasSubstr("other")));
  }
}

TEST_F(RemoteDeviceSync, CancelledRequestIsReadWithoutNotification) {
  int32_t job = -1;
  m_Cameras.UpdateRemoteDevice({Remote(5)}, {}, false, &job, false);
  // Cancelling mutes the request but does not forget it: the late reply still finds its job and
  // creates the device, only no completion is posted.
  m_Cameras.CancelPendingRequests(false);
  m_Messenger.Complete(job, Reply(CameraElement(5, "Gate")));
  EXPECT_THAT(m_Completions.Take(), IsEmpty());
  EXPECT_NE(m_Cameras.FindRemoteDevice(Remote(5)), nullptr);
}

TEST_F(RemoteDeviceSync, RefusedRequestIsDropped) {
  m_Messenger.Refuse = true;
  int32_t job = 0;
  // The count is of the ids to ask for, not of requests accepted: it is 1 even though the
  // messenger refuses, and just the job of -1 shows that nothing is under way.
  EXPECT_EQ(m_Cameras.UpdateRemoteDevice({Remote(5)}, {}, false, &job, false), 1);
  EXPECT_EQ(job, -1);
  m_Messenger.Refuse = false;
  // Nothing is pending: the id is asked again.
  EXPECT_EQ(m_Cameras.UpdateRemoteDevice({Remote(5)}, {}, false, &job, false), 1);
  EXPECT_THAT(Paths(m_Messenger.TakeSent()), ElementsAre(std::string(kSyncServer) + " /camera/get?ID=5" + kNoInclude));
}

TEST_F(RemoteDeviceSync, ReplyThatComesAtOnceFindsItsRequest) {
  // The reply may arrive before the update call has returned, so the request must be on record by
  // then; otherwise the reply would be treated as one for an unknown job and be dropped.
  m_Messenger.AnswerAtOnce = Reply(CameraElement(5, "Gate"));
  int32_t job = -1;
  m_Cameras.UpdateRemoteDevice({Remote(5)}, {}, false, &job, false);
  m_Messenger.JoinAnswer();
  EXPECT_THAT(m_Completions.Take(), ElementsAre(SCompletion{&m_Cameras, 15, job}));
  EXPECT_NE(m_Cameras.FindRemoteDevice(Remote(5)), nullptr);
}

TEST_F(RemoteDeviceSync, SetSendsTheDirtyDevices) {
  CDevice* gate = Mirror(5, "Gate");
  CDevice* hall = Mirror(6, "Hall");
  ASSERT_NE(gate, nullptr);
  ASSERT_NE(hall, nullptr);
  int32_t job = 0;
  EXPECT_EQ(m_Cameras.SetRemoteDevice({Remote(5), Remote(6)}, {}, false, &job), 0) << "replies leave them clean";
  EXPECT_EQ(job, -1);

  gate->SetName("Front gate");
  gate->SetDirtyDevice(true);
  hall->GetPort()->SetDirtyDevice(true);
  // Two of three: gate is dirty itself, hall only through its port, and camera 8 is not mirrored,
  // so there is nothing to send for it.
  EXPECT_EQ(m_Cameras.SetRemoteDevice({Remote(5), Remote(6), Remote(8)}, {}, true, &job), 2);
  EXPECT_THAT(m_Messenger.TakeSent(), IsEmpty());
  // The second pass sends both devices again: sending leaves the dirty marks in place, and a set
  // still waiting for its answer does not hold back the next one.
  for (const bool details : {false, true}) {
    std::vector<CStdStr> include;
    if (details) include.push_back("details");
    EXPECT_EQ(m_Cameras.SetRemoteDevice({Remote(5), Remote(6)}, include, false, &job), 2);
    const std::vector<SSentRequest> sent = m_Messenger.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Path, "/");
    CStructuredElement body;
    ASSERT_TRUE(body.ImportFromXml(sent[0].Body.c_str())) << sent[0].Body;
    EXPECT_EQ(body.GetName(), "xml");
    CStructuredElement* set = body.FindChild("set");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetChildCount(), 2);
    const CStructuredElement* first = set->GetChild(0);
    EXPECT_EQ(first->GetName(), "camera");
    EXPECT_EQ(first->GetAttribute("ID"), "5");
    EXPECT_EQ(first->GetAttribute("RemoteID"), "5");
    EXPECT_EQ(first->GetAttribute("Name"), "Front gate");
    EXPECT_EQ(set->GetChild(1)->GetAttribute("ID"), "6");
    EXPECT_EQ(first->FindChild("details") != nullptr, details);
  }
  // Answers the job of the second pass. The reply brings the devices up to date and thereby clears
  // the marks of the camera and of the port.
  m_Messenger.Complete(job, Reply(CameraElement(5, "Front gate") + CameraElement(6, "Hall")));
  EXPECT_THAT(m_Completions.Take(), ElementsAre(SCompletion{&m_Cameras, 17, job}));
  EXPECT_FALSE(gate->GetStateFlag());
  EXPECT_FALSE(hall->GetPort()->GetStateFlag());
}

// Two servers are involved: the one in the key is the recording server that gets the request,
// while ServerName is the camera's own address and ends up in the port element. An id of 0 means
// that the server has yet to give one. Category 9 is that of the camera manager, and type 17 goes
// out as JQM-Q16.
SDeviceDescription Description(int32_t id, const char* name, const char* alias) {
  SDeviceDescription description;
  description.Key = Remote(id);
  description.Category = 9;
  description.Type = 17;
  description.Name = name;
  description.ServerName = "10.1.1.5";
  description.ServerPort = 8080;
  description.UseProxy = 1;
  description.ProxyServerName = "proxy";
  description.ProxyPort = 3128;
  description.MacAddress = "00:11:22:33:44:55";
  description.TypeAlias = alias;
  description.TypeName = "JQM-Q16N";
  description.FirmwareVersion = "1.10";
  description.GenericVersion = "2";
  description.LimitationRevision = 3;
  description.ParameterRevision = 4;
  description.CameraUserName = "admin";
  description.CameraPassword = "pw";
  return description;
}

TEST_F(RemoteDeviceSync, AddDescribesTheNewDevices) {
  CTcpIpPort portTexts(true);  // the port captions name the port attributes
  std::vector<SDeviceDescription> descriptions = {Description(0, "Gate", "Entrance\r\n\r\nInput 2"),
                                                  Description(0, "Gate", "Entrance\r\n\r\nInput 2"),
                                                  Description(0, "Hall", "Lobby")};
  descriptions[2].Category = 14;  // another manager's
  int32_t job = 0;
  // One of three is left to add: the second description repeats the first, and the third belongs
  // to another category.
  EXPECT_EQ(m_Cameras.AddRemoteDevice(descriptions, false, &job), 1);
  EXPECT_EQ(job, 1);
  const std::vector<SSentRequest> sent = m_Messenger.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Server, kSyncServer);
  EXPECT_EQ(sent[0].Path, "/");
  // The alias is split at its blank line: Entrance goes out as TypeAlias and Input 2 as
  // VideoSource. The text is compared in full, so the order of the attributes and the white space
  // count too.
  EXPECT_EQ(sent[0].Body,
            "<xml>\r\n\t<add>\r\n\t\t<camera ID=\"0\" Name=\"Gate\" Type=\"JQM-Q16\" TypeName=\"JQM-Q16N\" "
            "FirmwareVersion=\"1.10\" GenericVersion=\"2\" LimitationRevision=\"3\" ParameterRevision=\"4\" "
            "TypeAlias=\"Entrance\" VideoSource=\"Input 2\" ParentID=\"0\" CameraUserName=\"admin\" "
            "CameraPassWord=\"pw\">\r\n\t\t\t<port ServerName=\"10.1.1.5\" ServerPort=\"8080\" "
            "MACAddress=\"00:11:22:33:44:55\" UseProxy=\"1\" ProxyServerName=\"proxy\" ProxyPort=\"3128\"/>\r\n"
            "\t\t</camera>\r\n\t</add>\r\n</xml>\r\n");

  // The server answers with the device it made: mirrored and entered in its device list.
  m_Messenger.Complete(job, Reply(CameraElement(31, "Gate")));
  EXPECT_THAT(m_Completions.Take(), ElementsAre(SCompletion{&m_Cameras, 19, job}));
  ASSERT_EQ(m_Messenger.Listed.size(), 1u);
  EXPECT_EQ(m_Messenger.Listed[0].Key.RemoteId, 31);
  EXPECT_EQ(m_Messenger.Listed[0].Name, "Gate");
  EXPECT_EQ(m_Messenger.Refreshes.load(), 1);

  // A device mirrored already is not added again; the description takes its key.
  std::vector<SDeviceDescription> again = {Description(0, "Gate", "")};
  EXPECT_EQ(m_Cameras.AddRemoteDevice(again, false, &job), 0);
  EXPECT_EQ(job, -1);
  EXPECT_THAT(m_Messenger.TakeSent(), IsEmpty());
  EXPECT_EQ(again[0].Key.RemoteId, 31);
  EXPECT_EQ(again[0].Category, 9);
}

TEST_F(RemoteDeviceSync, AddWithAssociatesAsksForTheCameraParts) {
  std::vector<SDeviceDescription> descriptions = {Description(0, "Gate", "Entrance\r\n\r\nInput 2"),
                                                  Description(0, "Child", "")};
  descriptions[1].Parent = STypedExtendedId(Remote(99), 16);  // below an encoder this PC does not mirror
  std::vector<int32_t> jobs = {7};
  // Only Gate is counted. The second description names a parent with remote id 99 that is not
  // mirrored here, so it is left out.
  EXPECT_EQ(m_Cameras.AddRemoteDeviceWithAssociates(descriptions, jobs, false), 1);
  // The new job is appended and the 7 stays, so one list can gather the jobs of several managers.
  EXPECT_THAT(jobs, ElementsAre(7, 1));
  const std::vector<SSentRequest> sent = m_Messenger.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  CStructuredElement body;
  ASSERT_TRUE(body.ImportFromXml(sent[0].Body.c_str()));
  const CStructuredElement* camera = body.FindChild("add")->GetChild(0);
  // The include list has the server add the I/O box and audio parts along with the camera, so they
  // need no requests of their own.
  EXPECT_EQ(camera->GetAttribute("include"), "iobox,audio");
  EXPECT_EQ(camera->GetAttribute("TypeAlias"), "Entrance");
  EXPECT_EQ(camera->GetAttribute("VideoSource"), "Input 2");
}

TEST(RemoteDeviceSyncAcrossManagers, EachManagerReadsItsPartOfTheCameraAdd) {
  CRegisteredTestCameras cameraClasses({17});
  CRegisteredTestBoxes boxClasses({40});
  CScriptedMessenger messenger;
  // The camera manager comes first in the registry, as at start-up.
  CCameraManager cameras;
  CIoManager io;
  CCompletionRecorder completions;
  std::vector<SDeviceDescription> descriptions = {Description(0, "Gate", "")};
  std::vector<int32_t> jobs;
  EXPECT_EQ(AddRemoteDevicesWithAssociatesOfAllManagers(descriptions, jobs, false), 1);
  EXPECT_THAT(jobs, ElementsAre(1));
  ASSERT_EQ(messenger.TakeSent().size(), 1u) << "one request, the camera's";

  // The type name is asked of the manager, so that the reply carries just the name which it turns
  // back into type 40.
  const std::string box = "<iobox ID=\"32\" Type=\"" + std::string(io.NameFromType(40).c_str()) + "\" Name=\"Gate\"/>";
  messenger.Complete(1, Reply(CameraElement(31, "Gate") + box));
  // Both managers post for job 1 although only the camera manager sent it: the I/O manager has to
  // know the job too, or it would pass over its part of the reply.
  EXPECT_THAT(completions.Take(), ElementsAre(SCompletion{&cameras, 19, 1}, SCompletion{&io, 19, 1}));
  EXPECT_NE(cameras.FindRemoteDevice(Remote(31)), nullptr);
  // Each manager takes the elements of its own kind and skips the others without an error, so box
  // 32 is not found among the cameras.
  EXPECT_EQ(cameras.FindRemoteDevice(Remote(32)), nullptr);
  CDevice* mirroredBox = io.FindRemoteDevice(Remote(32));
  ASSERT_NE(mirroredBox, nullptr);
  EXPECT_EQ(mirroredBox->GetTypeCode(), 40);
  // Each of the two managers refreshes once for the device it entered.
  EXPECT_EQ(messenger.Refreshes.load(), 2);
}

TEST_F(RemoteDeviceSync, RemoveDeletesWhatTheServerRemoved) {
  CDevice* twelve = Mirror(12, "Twelve");
  ASSERT_NE(twelve, nullptr);
  int32_t job = 0;
  EXPECT_EQ(m_Cameras.RemoveRemoteDevice({Remote(15)}, true, &job, false), 0) << "count only: mirrored ones";
  EXPECT_EQ(m_Cameras.RemoveRemoteDevice({Remote(12), Remote(15)}, true, &job, false), 1);
  // The same two remote ids gave 1 when only counted. A real removal also takes in 15, which is
  // not mirrored; the local key is left out, which makes 2.
  EXPECT_EQ(m_Cameras.RemoveRemoteDevice({Remote(12), Remote(15), SObvCoreDeviceId(4, 0, "")}, false, &job, false),
            2);
  EXPECT_THAT(Paths(m_Messenger.TakeSent()),
              ElementsAre(std::string(kSyncServer) + " /camera/remove?ID=12,15&AssociatedDevice=0"));
  // For a camera that is not mirrored, a placeholder named after its id is entered while the
  // removal is under way, so that there is an entry to find when the answer comes.
  CDevice* placeholder = m_Cameras.FindRemoteDevice(Remote(15));
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->GetName(), "Removing Device 15");

  // Success is told by the whole result text with its 0000 prefix; the next test shows that the
  // bare word Removed is not enough.
  m_Messenger.Complete(job, Reply("<camera ID=\"12\" _Result=\"0000: Removed\"/><camera ID=\"15\" "
                                  "_Result=\"0000: Removed\"/>"));
  EXPECT_THAT(m_Completions.Take(), ElementsAre(SCompletion{&m_Cameras, 21, job}));
  EXPECT_EQ(m_Cameras.FindRemoteDevice(Remote(12)), nullptr);
  EXPECT_EQ(m_Cameras.FindRemoteDevice(Remote(15)), nullptr);
  // Both ids leave the server's device list, even 15, which had only a placeholder here, and one
  // refresh serves for the two.
  EXPECT_THAT(m_Messenger.Unlisted, ElementsAre(12, 15));
  EXPECT_EQ(m_Messenger.Refreshes.load(), 1);
}

TEST_F(RemoteDeviceSync, RemoveThatFailedKeepsTheMirroredDevice) {
  CDevice* twelve = Mirror(12, "Twelve");
  ASSERT_NE(twelve, nullptr);
  int32_t job = 0;
  m_Cameras.RemoveRemoteDevice({Remote(12), Remote(15)}, false, &job, true);
  EXPECT_THAT(Paths(m_Messenger.TakeSent()),
              ElementsAre(std::string(kSyncServer) + " /camera/remove?ID=12,15&AssociatedDevice=1"));
  // None of the three counts as a removal: 12 lacks the 0000 prefix, 15 is locked, and 16 was not
  // in the request. Together they post a single 22.
  m_Messenger.Complete(job, Reply("<camera ID=\"12\" _Result=\"Removed\"/><camera ID=\"15\" _Result=\"locked\"/>"
                                  "<camera ID=\"16\" _Result=\"0000: Removed\"/>"));
  EXPECT_THAT(m_Completions.Take(), ElementsAre(SCompletion{&m_Cameras, 22, job}));
  EXPECT_EQ(m_Cameras.GetLastRemoteError(), "Remote remove device ID not found");
  // The server still has camera 12: its mirror stays; the stand-in for 15 goes.
  EXPECT_EQ(m_Cameras.FindRemoteDevice(Remote(12)), twelve);
  EXPECT_EQ(m_Cameras.FindRemoteDevice(Remote(15)), nullptr);
  // No removal was confirmed, so the server's device list has to stay as it was, even though the
  // placeholder is gone.
  EXPECT_THAT(m_Messenger.Unlisted, IsEmpty());
}

}  // namespace
