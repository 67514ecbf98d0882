/*
 * Exercises the system part of the core interface: application identity and folders, the span
 * between Initialize and Finalize, the lists of supported device types and the analog encoder
 * inputs. Much of what these calls change belongs to the whole process (registered factories and
 * receivers, named folders, the processing thread), so tests register what they need and clear it
 * where a local object or a later test depends on that. Results are checked on two sides: the
 * return code with the state left behind, and the trace lines gathered by a capture made before
 * the call. In those lines a call opens with [S] and closes with [R] or [E].
 */
#include "core/api/ObvCoreApiSystem.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/api/AnalogEncoderDevice.h"
#include "core/api/ObvCoreProcessing.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreSystemServices.h"
#include "core/api/tests/ApiTestSupport.h"
#include "core/api/tests/standin/ProcessObjectsStandIn.h"
#include "core/device/DeviceRecorder.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/tests/RecordingStub.h"
#include "core/recordings/ArchiveProcessor.h"
#include "core/runtime/ApplicationManager.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/NamedFolders.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

// The number also appears as text in expectations below: the request sent to a remote server ends
// in category=9, so the constant cannot change alone.
constexpr int32_t kSystemCamera = 9;
constexpr int32_t kRemotePc = 13;

// Keeps order and duplicates, so a comparison with the result checks the place of each row as well
// as its presence.
std::vector<std::string> NamesOf(const std::vector<SIdName>& rows) {
  std::vector<std::string> names;
  for (const SIdName& row : rows) names.push_back(row.Name);
  return names;
}

// ---- Identity, folders, start and end ----

TEST(ObvCoreApiSystem, ApplicationInfoGoesToTheApplicationManagerAndIsTraced) {
  CApiTraceCapture capture;
  // The null operating system text is taken as empty: the manager answers "" and the trace ends in
  // "OS=)".
  EXPECT_EQ(CObvCoreApiSystem::SetApplicationInfo("Corvell", "Reelvant", "1.2", nullptr), OBV_OK);
  CApplicationManager* application = CApplicationManager::GetInstance();
  EXPECT_EQ(application->GetFamily(), "Corvell");
  EXPECT_EQ(application->GetApplication(), "Reelvant");
  EXPECT_EQ(application->GetVersion(), "1.2");
  EXPECT_EQ(application->GetOsText(), "");
  EXPECT_EQ(capture.TakeTexts(),
            (std::vector<std::string>{"[S]CObvCoreApiSystem::SetApplicationInfo(FamilyName = Corvell, ApplicationName = "
                                      "Reelvant, Version = 1.2, OS=)",
                                      "[R]CObvCoreApiSystem::SetApplicationInfo() ReturnCode=OBV_OK"}));
}

TEST(ObvCoreApiSystem, FoldersAreRegisteredAndHandedToTheArchiveProcessor) {
  const CTempFolder temp;
  // Given without a trailing slash and registered with one, which is why the comparisons below add
  // it.
  const std::string audio = temp.Path() + "/Audio files";
  EXPECT_EQ(CObvCoreApiSystem::SetAudioFolder(audio.c_str()), OBV_OK);
  CStdStr registered;
  ASSERT_TRUE(GetNamedFolder("Audio", registered));
  EXPECT_EQ(registered, audio + "/");
  // A refused folder changes nothing and still answers 1.
  EXPECT_EQ(CObvCoreApiSystem::SetAudioFolder((temp.Path() + "/../elsewhere").c_str()), OBV_OK);
  // Read back a second time because the return code cannot tell a refusal from a success; only the
  // registered folder shows that the earlier one stayed.
  ASSERT_TRUE(GetNamedFolder("Audio", registered));
  EXPECT_EQ(registered, audio + "/");

  // Notes each path it is handed. It is a local object registered by address, so it has to be
  // unregistered before the test returns.
  struct CArchive : IObvCoreArchiveFolder {
    void SetArchiveFolder(const char* path) override { Paths.push_back(path); }
    std::vector<std::string> Paths;
  } archive;
  EXPECT_EQ(CObvCoreApiSystem::SetArchiveFolder("/srv/archive"), OBV_OK);  // nothing registered yet
  SetObvCoreArchiveFolder(&archive);
  EXPECT_EQ(CObvCoreApiSystem::SetArchiveFolder("/srv/archive"), OBV_OK);
  SetObvCoreArchiveFolder(nullptr);
  // One entry although the folder was set twice: the call made before registration is not repeated
  // for a receiver that comes later.
  EXPECT_EQ(archive.Paths, std::vector<std::string>{"/srv/archive"});
}

// Globals, because the factory is registered as a plain function pointer and has no object in
// which to keep a count. They carry over between tests, so a test that reads one resets it first.
int g_DatabasesMade = 0;
int g_DatabasesDeleted = 0;

// The count in the destructor shows that Finalize really destroys the database and does not merely
// stop handing out its pointer.
struct STestDatabase : IObvCoreApplicationDatabase {
  ~STestDatabase() override { ++g_DatabasesDeleted; }
};

std::unique_ptr<IObvCoreApplicationDatabase> MakeTestDatabase() {
  ++g_DatabasesMade;
  return std::make_unique<STestDatabase>();
}

TEST(ObvCoreApiSystem, InitializeKeepsOneDatabaseAndFinalizeRemovesIt) {
  SetObvCoreApplicationDatabaseFactory(&MakeTestDatabase);
  g_DatabasesMade = g_DatabasesDeleted = 0;
  CApiTraceCapture capture;

  EXPECT_EQ(CObvCoreApiSystem::Finalize(), OBV_OK);  // before any Initialize
  EXPECT_EQ(g_DatabasesDeleted, 0);
  EXPECT_EQ(CObvCoreApiSystem::Initialize(), OBV_OK);
  // Kept only to compare addresses. The core owns the object, and the pointer must not be followed
  // once Finalize has run.
  IObvCoreApplicationDatabase* first = GetObvCoreApplicationDatabase();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CObvCoreApiSystem::Initialize(), OBV_OK);
  EXPECT_EQ(GetObvCoreApplicationDatabase(), first);
  EXPECT_EQ(g_DatabasesMade, 1);
  // One Finalize undoes both Initialize calls: they are not counted in pairs, and the database is
  // gone after the first.
  EXPECT_EQ(CObvCoreApiSystem::Finalize(), OBV_OK);
  EXPECT_EQ(GetObvCoreApplicationDatabase(), nullptr);
  EXPECT_EQ(g_DatabasesDeleted, 1);
  // The first six lines are those of the early Finalize (four, with the log file's Close nested
  // inside) and of the first Initialize (two). Of the rest only the last line is checked.
  const std::vector<std::string> texts = capture.TakeTexts();
  // Finalize closes the core's log file, open or not.
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 6),
            (std::vector<std::string>{"[S]CObvCoreApiSystem::Finalize()", "[S]CObvCoreApiFileLogListener::Close()",
                                      "[R]CObvCoreApiFileLogListener::Close() ReturnCode=OBV_OK",
                                      "[R]CObvCoreApiSystem::Finalize() ReturnCode=OBV_OK",
                                      "[S]CObvCoreApiSystem::Initialize()",
                                      "[R]CObvCoreApiSystem::Initialize() ReturnCode=OBV_OK"}));
  EXPECT_EQ(texts.back(), "[R]CObvCoreApiSystem::Finalize() ReturnCode=OBV_OK");

  // Without the storage subsystem there is no database, and start and end still succeed.
  SetObvCoreApplicationDatabaseFactory(nullptr);
  EXPECT_EQ(CObvCoreApiSystem::Initialize(), OBV_OK);
  EXPECT_EQ(GetObvCoreApplicationDatabase(), nullptr);
  EXPECT_EQ(CObvCoreApiSystem::Finalize(), OBV_OK);
}

// A program that holds none of the core's managers is told so, not answered OK for nothing.
TEST(ObvCoreApiSystem, InitializeRefusesWithoutTheProcessObjects) {
  // A working factory is registered so that a count of 0 below means Initialize gave up before
  // creating a database, not that it had no means to create one.
  SetObvCoreApplicationDatabaseFactory(&MakeTestDatabase);
  g_DatabasesMade = 0;
  SetProcessObjectsStandInPresent(false);
  CApiTraceCapture capture;
  // The result waits in a variable while the process objects and the factory are put back, so the
  // checks run with the shared state already restored.
  const int32_t code = CObvCoreApiSystem::Initialize();
  SetProcessObjectsStandInPresent(true);
  SetObvCoreApplicationDatabaseFactory(nullptr);
  EXPECT_EQ(code, OBV_ERR_FATAL_ERROR);
  EXPECT_EQ(g_DatabasesMade, 0);
  EXPECT_FALSE(IsObvCoreProcessingRunning());
  EXPECT_EQ(capture.TakeTexts(),
            (std::vector<std::string>{"[S]CObvCoreApiSystem::Initialize()",
                                      "System : Initialize error(the core's process objects (managers) are missing)",
                                      "[E]CObvCoreApiSystem::Initialize() ReturnCode=OBV_ERR_FATAL_ERROR"}));
}

TEST(ObvCoreApiSystem, TheRecordingsLayerServesFromInitializeToFinalize) {
  // As before the first Initialize of a process; an earlier test may have registered both.
  SetDeviceRecorderFactory(nullptr);
  // With both registrations cleared, finding them set further down proves that Initialize made
  // them.
  SetObvCoreArchiveFolder(nullptr);
  EXPECT_EQ(CObvCoreApiSystem::Initialize(), OBV_OK);
  // What runs is stopped also when a check below ends the test.
  struct SFinalize {
    // After a complete run this is one Finalize more than needed; a repeated Finalize does nothing
    // further and answers OBV_OK.
    ~SFinalize() { CObvCoreApiSystem::Finalize(); }
  } finalize;
  IDeviceRecorderFactory* factory = GetDeviceRecorderFactory();
  ASSERT_NE(factory, nullptr);
  EXPECT_NE(factory->CreateRecorder(), nullptr);
  ASSERT_NE(GetObvCoreArchiveFolder(), nullptr);
  // The archive folder reaches the archive processor's side.
  const CTempFolder temp;
  const std::string archive = temp.Path() + "/Archive";
  EXPECT_EQ(CObvCoreApiSystem::SetArchiveFolder(archive.c_str()), OBV_OK);
  // rfind with position 0 can match only at the start, so this is a test for a prefix: the folder
  // may carry a trailing slash or more, but must begin with the path that was set.
  EXPECT_EQ(std::string(GetArchiveFolder().c_str()).rfind(archive, 0), 0u) << GetArchiveFolder();
  EXPECT_EQ(CObvCoreApiSystem::Initialize(), OBV_OK);
  EXPECT_EQ(GetDeviceRecorderFactory(), factory);
  // Finalize stops what runs but leaves the interface usable: devices still record.
  EXPECT_EQ(CObvCoreApiSystem::Finalize(), OBV_OK);
  // The same pointer as before both the second Initialize and Finalize: neither call replaces the
  // factory or takes it away.
  EXPECT_EQ(GetDeviceRecorderFactory(), factory);
  EXPECT_NE(GetObvCoreArchiveFolder(), nullptr);
}

// A manager that counts its periodic passes, for a test to wait on; its devices are plain.
class CPassCountingManager : public CDeviceManager {
 public:
  // The same category as the devices made in CreateNew.
  CPassCountingManager() { SetCategory(12); }
  // Whatever the name, the type is 1, and every type is named "Plain"; this fits the type and name
  // with which the recorder test adds its device.
  int32_t TypeFromName(const char*) override { return 1; }
  CStdStr NameFromType(int32_t) override { return "Plain"; }
  CDevice* CreateNew(int32_t, const char*, bool, const char*, int32_t) override { return new CApiTestDevice(12); }

  // Runs on the core's processing thread while the test thread waits, so the count changes under
  // the mutex and the waiter is woken after each pass.
  void OnTimer(const CDateTime&) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    ++m_Passes;
    m_Changed.notify_all();
  }
  // Counted apart from the passes, so that a wait can insist on both kinds of periodic work having
  // happened.
  void ReportVideoLoss() override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    ++m_VideoLossReports;
    m_Changed.notify_all();
  }
  // Until at least that many passes (and one video-loss report) ran; their count.
  int WaitForPasses(int count) {
    std::unique_lock<std::mutex> guard(m_Mutex);
    // The condition is looked at before sleeping, so passes that ran before the call count too,
    // and the number returned may be higher than the one asked for.
    m_Changed.wait(guard, [&] { return m_Passes >= count && m_VideoLossReports > 0; });
    return m_Passes;
  }
  int Passes() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Passes;
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  int m_Passes = 0;
  int m_VideoLossReports = 0;
};

TEST(ObvCoreApiSystem, TheManagersPeriodicPassesRunFromInitializeToFinalize) {
  // Nothing is told about this manager: constructing it is enough for the running core to drive
  // its passes. It has to outlive the run, since the processing thread calls into it.
  CPassCountingManager manager;
  EXPECT_FALSE(IsObvCoreProcessingRunning());
  EXPECT_EQ(CObvCoreApiSystem::Initialize(), OBV_OK);
  EXPECT_TRUE(IsObvCoreProcessingRunning());
  // Two passes, not one, show that the work repeats and is not just done once at the start.
  manager.WaitForPasses(2);
  EXPECT_EQ(CObvCoreApiSystem::Finalize(), OBV_OK);
  // The thread was joined: the count is final.
  EXPECT_FALSE(IsObvCoreProcessingRunning());
  const int passes = manager.Passes();
  EXPECT_EQ(CObvCoreApiSystem::Finalize(), OBV_OK);
  // A pass run after the first Finalize would have raised the count by now.
  EXPECT_EQ(manager.Passes(), passes);
  // A later start runs them again.
  EXPECT_EQ(CObvCoreApiSystem::Initialize(), OBV_OK);
  // Asking for one more than the final count of the first run rules out old passes. If that run
  // ended at 2, this returns only once a third has happened, which needs the restarted thread.
  EXPECT_GT(manager.WaitForPasses(passes + 1), passes);
  EXPECT_EQ(CObvCoreApiSystem::Finalize(), OBV_OK);
}

TEST(ObvCoreApiSystem, FinalizeStopsRunningRecorders) {
  CPassCountingManager manager;
  EXPECT_EQ(CObvCoreApiSystem::Initialize(), OBV_OK);
  // Has to exist before the recorder is added, as its count of running recordings is what shows
  // the start and the stop.
  CRecordingStub recording;
  const SObvCoreDeviceId key(3, 0, "");
  CDevice* device = manager.AddDevice(1, "", "Plain", nullptr, &key);
  ASSERT_NE(device, nullptr);
  // AddRecorder answers the new recorder's id, and 0 stands for failure.
  ASSERT_NE(device->AddRecorder(0, 0, eRecordTriggerManual, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(recording.Recording(), 1);
  EXPECT_EQ(CObvCoreApiSystem::Finalize(), OBV_OK);
  EXPECT_EQ(recording.Recording(), 0);
  // The device is still there to be asked: Finalize removes its recorders but leaves the device
  // with its manager.
  EXPECT_EQ(device->GetRecorderCount(kRecordTriggerAll), 0);
}

TEST(ObvCoreApiSystem, ApiVersionIsOneZeroZeroZero) {
  CApiTraceCapture capture;
  // Started at -1 so that the three expected zeros prove the call wrote them.
  int32_t values[4] = {-1, -1, -1, -1};
  EXPECT_EQ(CObvCoreApiSystem::GetApiVersion(values[0], values[1], values[2], values[3]), OBV_OK);
  EXPECT_EQ(std::vector<int32_t>(values, values + 4), (std::vector<int32_t>{1, 0, 0, 0}));
  const std::vector<SCapturedLine> lines = capture.Take();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Text, "[S]CObvCoreApiSystem::GetApiVersion()");
  EXPECT_EQ(lines[1].Text, "[I]CObvCoreApiSystem::GetApiVersion() MjVer=1,MiVer=0,IMjVer=0,IMiVer=0");
  EXPECT_EQ(lines[1].Level, eLogInfo);
  // This call ends in a different form from the others: the code is printed as a number inside the
  // parentheses, not as a name after them.
  EXPECT_EQ(lines[2].Text, "[R]CObvCoreApiSystem::GetApiVersion(ReturnCode=1)");
  EXPECT_EQ(lines[2].Level, eLogDebug);
}

// ---- Supported device types ----

struct CLibraryTypes : IObvCoreLibraryDeviceTypes {
  // Registers itself for as long as it lives, so a test only has to fill Types. The list is
  // fetched through GetLibraryDeviceTypes, so it may be filled after construction.
  CLibraryTypes() { SetObvCoreLibraryDeviceTypes(this); }
  ~CLibraryTypes() { SetObvCoreLibraryDeviceTypes(nullptr); }
  std::vector<SLibraryDeviceType> GetLibraryDeviceTypes() override { return Types; }
  std::vector<SLibraryDeviceType> Types;
};

class ObvCoreApiSystemTypes : public ::testing::Test {
 protected:
  ObvCoreApiSystemTypes() {
    // The fixed table of the camera category, in name order with ids 1 to 4. Tests tell its rows
    // from library models by these ids.
    m_Managers.SupportedTypes[kSystemCamera] = {{1, "AB-100"}, {2, "JQM-Q10"}, {3, "JQM-Q30"}, {4, "ZZ-1"}};
    m_Managers.SupportedTypes[kRemotePc] = {{29, "Remote PC"}};
  }

  // Built without managers: these tests need its type tables, not any device.
  CTestDeviceManagers m_Managers{{}};
  CLibraryTypes m_Library;
};

TEST_F(ObvCoreApiSystemTypes, LibraryModelsJoinTheTableInTheirPlaces) {
  m_Library.Types = {{kSystemCamera, "JQM-Q21"}, {kSystemCamera, "JQM-Q20"}, {kSystemCamera, "ONVIF"}, {10, "JQM-Q99"},
                     {kSystemCamera, "Halvik H1"}, {kSystemCamera, "KBV-Q72"}, {kSystemCamera, "VTZ-KB71"}, {kSystemCamera, "JQM-Q20"}};
  // The stale row must be gone afterwards, since the call replaces the list and does not append to
  // it.
  std::vector<SIdName> types{{5, "stale"}};
  EXPECT_EQ(CObvCoreApiSystem::GetSupportDeviceTypes(SObvCoreExtendedId(), 2, kSystemCamera, types), OBV_OK);
  // Seven of the eight models join the four table rows, as the one of category 10 is left out.
  // JQM-Q20, given twice, is kept twice and sits with JQM-Q21 between Q10 and Q30; VTZ-KB71 goes
  // before ZZ-1 and KBV-Q72 to the very front. Halvik H1 and ONVIF follow the table, in name order
  // although they were given the other way round.
  EXPECT_EQ(NamesOf(types), (std::vector<std::string>{"KBV-Q72", "AB-100", "JQM-Q10", "JQM-Q20", "JQM-Q20", "JQM-Q21",
                                                      "JQM-Q30", "VTZ-KB71", "ZZ-1", "Halvik H1", "ONVIF"}));
  std::vector<int32_t> ids;
  for (const SIdName& row : types) ids.push_back(row.Id);
  // Library models all carry the type id 61, while table rows keep their own, so only the name
  // tells two library models apart.
  EXPECT_EQ(ids, (std::vector<int32_t>{61, 1, 2, 61, 61, 61, 3, 61, 4, 61, 61}));

  // Types 0 and 1 list the table alone; 3 adds the models as 2 does.
  for (int32_t type : {0, 1}) {
    EXPECT_EQ(CObvCoreApiSystem::GetSupportDeviceTypes(SObvCoreExtendedId(), type, kSystemCamera, types), OBV_OK);
    // The list still held eleven rows on the first pass, so this also shows that a shorter answer
    // leaves nothing behind.
    EXPECT_EQ(NamesOf(types), (std::vector<std::string>{"AB-100", "JQM-Q10", "JQM-Q30", "ZZ-1"}));
  }
  EXPECT_EQ(CObvCoreApiSystem::GetSupportDeviceTypes(SObvCoreExtendedId(), 3, kSystemCamera, types), OBV_OK);
  EXPECT_EQ(types.size(), 11u);
}

TEST_F(ObvCoreApiSystemTypes, RemotePcsListTheirTableOnly) {
  // A library model of the very category asked for, to show that it is left out because of the
  // category and not because it fails to match.
  m_Library.Types = {{kRemotePc, "JQM-Q20"}};
  std::vector<SIdName> types;
  EXPECT_EQ(CObvCoreApiSystem::GetSupportDeviceTypes(SObvCoreExtendedId(), 2, kRemotePc, types), OBV_OK);
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0].Id, 29);
  EXPECT_EQ(types[0].Name, "Remote PC");
}

TEST_F(ObvCoreApiSystemTypes, BadCategoriesAndTypesAreRefusedWithAnEmptyList) {
  // Each row has one fault only: types 4 and -1 lie just outside the accepted 0 to 3, and
  // categories 11 and 12 come with a type that is otherwise fine. The two faults share a return
  // code and differ in their report.
  const struct {
    int32_t Type;
    int32_t Category;
    const char* Report;
  } cases[] = {
      {4, kSystemCamera, "System : Get support device types error(fatal error)"},
      {-1, kSystemCamera, "System : Get support device types error(fatal error)"},
      {0, 11, "System : Get support device types error(invalid parameter. category = 11)"},
      {2, 12, "System : Get support device types error(invalid parameter. category = 12)"},
  };
  CApiTraceCapture capture;
  for (const auto& c : cases) {
    // Filled beforehand so that the empty list below is the work of the refused call.
    std::vector<SIdName> types{{1, "x"}};
    EXPECT_EQ(CObvCoreApiSystem::GetSupportDeviceTypes(SObvCoreExtendedId(), c.Type, c.Category, types),
              OBV_ERR_APP_PARAM_ERROR);
    EXPECT_TRUE(types.empty());
    // The refusal still closes with an [R] line; the error shows in the report between the two
    // lines and in the name of the code.
    EXPECT_EQ(capture.TakeTexts(),
              (std::vector<std::string>{"[S]CObvCoreApiSystem::GetSupportDeviceTypes()", c.Report,
                                        "[R]CObvCoreApiSystem::GetSupportDeviceTypes() ReturnCode=OBV_ERR_APP_PARAM_ERROR"}));
  }
}

// A remote PC device with a TCP/IP port, known to the remote PC manager by local id.
class ObvCoreApiSystemRemoteTypes : public ::testing::Test, public IObvCoreRemotePcManager {
 protected:
  // The fixture is itself the registered remote PC manager, so a request made by the core lands in
  // SendMessengerCommand below. Only device 40 is given the port; device 41 is left without one
  // for the failure case.
  ObvCoreApiSystemRemoteTypes() {
    m_Port.SetServerName("recorder.example");
    m_RemotePc.Create(&m_Port, nullptr, nullptr);
    m_Manager.Category = kRemotePc;
    m_Manager.Devices = {{SObvCoreDeviceId(40), &m_RemotePc}, {SObvCoreDeviceId(41), &m_WithoutPort}};
    SetObvCoreRemotePcManager(this);
  }
  ~ObvCoreApiSystemRemoteTypes() override { SetObvCoreRemotePcManager(nullptr); }

  int32_t SendMessengerCommand(const char* serverName, const char* path, const CDataArray& body, bool notify,
                               int32_t successNotifyId, int32_t failureNotifyId,
                               CMultiArray<CTaggedDataArray>* parts) override {
    // Joins what was sent into one line: server, path, body length, notify flag, then the ids for
    // success and failure. So "0 1 2048 2049" reads as an empty body, notification on, 2048 for
    // success and 2049 for failure.
    Sent.push_back(std::string(serverName) + " " + path + " " + std::to_string(body.GetLength()) + " " +
                   std::to_string(notify) + " " + std::to_string(successNotifyId) + " " +
                   std::to_string(failureNotifyId));
    // A test sets this to -1 to play a message that could not be sent.
    return RequestId;
  }

  // Declared ahead of the device that holds its address, so it is destroyed after that device. The
  // devices come before the manager that lists them for the same reason.
  CTcpIpPort m_Port{true};
  CApiTestDevice m_RemotePc{kRemotePc, 40};
  CApiTestDevice m_WithoutPort{kRemotePc, 41};
  STestManager m_Manager;
  CTestDeviceManagers m_Managers{{&m_Manager}};
  std::vector<std::string> Sent;
  int32_t RequestId = 12;
};

TEST_F(ObvCoreApiSystemRemoteTypes, TheServerOfTheDeviceIsAskedForItsLibraryModels) {
  CApiTraceCapture capture;
  // This form takes no list: OBV_OK says that the question was sent, not that models have arrived.
  EXPECT_EQ(CObvCoreApiSystem::GetSupportDeviceTypes(SObvCoreExtendedId(40), 2, kSystemCamera), OBV_OK);
  EXPECT_EQ(Sent, std::vector<std::string>{"recorder.example /librarydevicelist?category=9 0 1 2048 2049"});
  EXPECT_EQ(capture.TakeTexts(), (std::vector<std::string>{"[S]CObvCoreApiSystem::GetSupportDeviceTypes()",
                                                           "[R]CObvCoreApiSystem::GetSupportDeviceTypes() ReturnCode=OBV_OK"}));
  // Types 0 and 1 ask nothing, whatever the rest.
  EXPECT_EQ(CObvCoreApiSystem::GetSupportDeviceTypes(SObvCoreExtendedId(99), 1, 11), OBV_OK);
  // Still the one request from before, although device 99 is unknown and category 11 is refused
  // for the other types: types 0 and 1 return before either matters.
  EXPECT_EQ(Sent.size(), 1u);
}

TEST_F(ObvCoreApiSystemRemoteTypes, FailuresHaveTheirReportsAndCodes) {
  // Shared by the unknown device and the device without a port; only the return code tells the two
  // apart.
  const char* const propertyError = "System : GetRemoteSupportDeviceTypes error(internal error(get property error))";
  const struct {
    SObvCoreExtendedId Id;
    int32_t Category;
    int32_t RequestId;
    int32_t Code;
    const char* Report;
  } cases[] = {
      {SObvCoreExtendedId(40), 11, 12, OBV_ERR_APP_PARAM_ERROR,
       "System : Get support device types error(invalid parameter. category = 11)"},
      {SObvCoreExtendedId(99), kSystemCamera, 12, OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST, propertyError},
      {SObvCoreExtendedId(41), kSystemCamera, 12, OBV_ERR_DEVICE_MANAGER_PORT_NOT_EXIST, propertyError},
      {SObvCoreExtendedId(40), kSystemCamera, -1, OBV_ERR_REMOTEPC_FATAL,
       "System : GetRemoteSupportDeviceTypes error(cannot send message)"},
  };
  CApiTraceCapture capture;
  for (const auto& c : cases) {
    // Decides what the fixture answers when the core sends: 12 is accepted as a request id, -1 is
    // taken as a failure.
    RequestId = c.RequestId;
    EXPECT_EQ(CObvCoreApiSystem::GetSupportDeviceTypes(c.Id, 3, c.Category), c.Code) << c.Report;
    const std::vector<SCapturedLine> lines = capture.Take();
    // Must hold before the lines are indexed: the opening line, one report and the closing line.
    ASSERT_EQ(lines.size(), 3u) << c.Report;
    EXPECT_EQ(lines[1].Text, c.Report);
    EXPECT_EQ(lines[1].Level, eLogError);
    EXPECT_EQ(lines[2].Text, std::string("[R]CObvCoreApiSystem::GetSupportDeviceTypes() ReturnCode=") +
                                 CObvCoreApiSystem::GetReturnCodeName(c.Code));
  }
  // Without a remote PC manager nothing can be sent.
  SetObvCoreRemotePcManager(nullptr);
  EXPECT_EQ(CObvCoreApiSystem::GetSupportDeviceTypes(SObvCoreExtendedId(40), 2, kSystemCamera), OBV_ERR_REMOTEPC_FATAL);
}

// ---- The analog encoder board ----

TEST(ObvCoreApiSystem, AnalogInputsNeedTheBoardsLibrary) {
  CApiTraceCapture capture;
  // Filled in advance, so the empty list afterwards shows that a failing call clears it.
  std::vector<int32_t> inputs{1, 2};
  EXPECT_EQ(CObvCoreApiSystem::CheckAnalogEncoderInputStatus(inputs, 0), OBV_FALSE);
  EXPECT_TRUE(inputs.empty());
  const std::vector<SCapturedLine> lines = capture.Take();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].Text, "CheckAnalogEncoderInputStatus : this API supported TOLV only.");
  EXPECT_EQ(lines[1].Level, eLogError);
  EXPECT_EQ(lines[2].Text, "[R]CObvCoreApiSystem::CheckAnalogEncoderInputStatus() ReturnCode=OBV_FALSE");
}

TEST(ObvCoreApiSystem, AnalogInputsAreReadOneByOneAndTheDeviceIsHandedBack) {
  std::vector<int32_t> inputs;
  EXPECT_EQ(ReadAnalogEncoderInputs(REELVANT_ENCODER_TEST_LIBRARY, inputs), 1);
  // Sixteen inputs, with a signal at every third one: indexes 2, 5, 8, 11 and 14 read 1.
  EXPECT_EQ(inputs, (std::vector<int32_t>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0}));
  os::CDynamicLibrary library;
  // Loaded by the test as well, to reach the library's own count of freed devices. It reads 1
  // after the first read and 2 after the second, so each read hands back the device it took.
  ASSERT_TRUE(library.Load(REELVANT_ENCODER_TEST_LIBRARY));
  auto freed = reinterpret_cast<int (*)()>(library.GetSymbol("TestEncoderFreedCount"));
  ASSERT_NE(freed, nullptr);
  EXPECT_EQ(freed(), 1);
  EXPECT_EQ(ReadAnalogEncoderInputs(REELVANT_ENCODER_TEST_LIBRARY, inputs), 1);
  EXPECT_EQ(freed(), 2);

  EXPECT_EQ(ReadAnalogEncoderInputs("/nonexistent/libkolt.so", inputs), 0);
  // The sixteen values of the previous read are gone: a library that cannot be loaded clears the
  // list too.
  EXPECT_TRUE(inputs.empty());
}

}  // namespace
