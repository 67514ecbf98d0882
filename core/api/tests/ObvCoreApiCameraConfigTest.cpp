// The configuration calls of the camera interface (masks, tours, shadow tours, motion
// detection) and the limit calls, on a camera of this PC and a camera of a recording server
// side by side, with an I/O box and an id that names nothing.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/api/ObvCoreApiCamera.h"
#include "core/api/ObvCoreDevice.h"
#include "core/api/ObvCoreLimit.h"
#include "core/api/ObvCoreMask.h"
#include "core/api/ObvCoreMotionDetectionInfo.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreTour.h"
#include "core/api/tests/ApiTestSupport.h"
#include "core/camera/tests/CameraTestSupport.h"
#include "core/iobox/GenericObjectDetectionLimit.h"
#include "core/managers/CameraManagerServices.h"
#include "core/managers/RemotePcServices.h"

namespace {

// Category numbers: the managers carry them, and the camera calls answer 102 for a device that is
// found but has another category than kCamera.
constexpr int32_t kCamera = 9;
constexpr int32_t kIoBox = 10;

// The 20 is also the local id under which the fixture lists the box. SetType is there because the
// detection limit read accepts type 60 and refuses 61.
class CTestIoBox : public CApiTestDevice {
 public:
  CTestIoBox() : CApiTestDevice(kIoBox, 20) {}
  void SetType(int32_t type) { m_Type.InitValue(type); }
};

// What the interrogators of recording servers describe, by server name and local id, and
// the keys they were asked for.
class CDescribingServers : public IRemotePcServices {
 public:
  // The constructor makes this object the one client for recording servers and the destructor
  // takes it away again, so two of them must not be alive together. A test may unregister it
  // earlier, since clearing twice does no harm.
  CDescribingServers() { SetRemotePcServices(this); }
  ~CDescribingServers() override { SetRemotePcServices(nullptr); }

  // These six belong to the interface but not to the limit calls, so they find nothing and do
  // nothing.
  bool FindInterrogator(const char*, SRemoteServerConnection&) override { return false; }
  int32_t GetRemoteDeviceCategory(const SObvCoreDeviceId&) override { return 0; }
  bool GetRemoteGenericInfo(const STypedExtendedId&, SDeviceGenericInfo&) override { return false; }
  CStdStr GetRemoteDeviceName(const SObvCoreDeviceId&) override { return CStdStr(); }
  void ApplyRemoteType(CDevice&, int32_t) override {}
  void PurgeExpiredJobs(const CDateTime&, int32_t) override {}

  bool GetRemoteCameraPTZLimit(const SObvCoreDeviceId& key, SValueRange& limit) override {
    return Describe(PtzLimits, key, limit);
  }
  bool GetRemoteObjectDetectionStatus(const SObvCoreDeviceId& key, int32_t& status) override {
    return Describe(Statuses, key, status);
  }
  bool GetRemoteObjectDetectionLimit(const SObvCoreDeviceId& key, SGenericObjectDetectionLimit& limit) override {
    return Describe(DetectionLimits, key, limit);
  }

  using SKey = std::pair<std::string, int32_t>;
  // The remote id is not part of the key. The camera with remote id 7 on "rec1" has local id 0 and
  // is therefore described under {"rec1", 0}, while the local box is found under {"", 20}.
  std::map<SKey, SValueRange> PtzLimits;
  std::map<SKey, int32_t> Statuses;
  std::map<SKey, SGenericObjectDetectionLimit> DetectionLimits;
  // Whole keys in the order of the questions, remote id included, so a test can check what the
  // maps leave out.
  std::vector<SObvCoreDeviceId> Asked;

 private:
  template <class Value>
  bool Describe(const std::map<SKey, Value>& described, const SObvCoreDeviceId& key, Value& value) {
    // The question is noted before the search, so one that finds nothing counts as well. An empty
    // list thus proves that no limit or status read got as far as the server.
    Asked.push_back(key);
    const auto it = described.find({key.ServerName, key.LocalId});
    // On a miss the output stays as it was. Outputs that read 0 after a failed read were therefore
    // reset by the interface, not here.
    if (it == described.end()) return false;
    value = it->second;
    return true;
  }
};

// Plays the camera manager for as long as it lives; without one, a limitation request is refused.
// The three schedule and group calls are fillers that answer false.
class CLimitationRequests : public ICameraManagerServices {
 public:
  CLimitationRequests() { SetCameraManagerServices(this); }
  ~CLimitationRequests() override { SetCameraManagerServices(nullptr); }

  bool RemoveInvalidScheduleInputs() override { return false; }
  bool PurgeGroupMembers() override { return false; }
  bool IsInputUsedBySchedule(const SObvCoreDeviceId&, int32_t) override { return false; }
  bool RequestLimitation(const char* serverName, int32_t* jobId, const SObvCoreDeviceId& camera) override {
    *jobId = -1;
    // The request is recorded before it is granted or refused, so a test sees the refused ones
    // too.
    Requests.emplace_back(serverName, camera);
    if (NextJob < 0) return false;
    *jobId = NextJob;
    return true;
  }

  // The job number the next request gets. A negative value makes the request fail with job -1.
  int32_t NextJob = 17;
  std::vector<std::pair<std::string, SObvCoreDeviceId>> Requests;
};

class CameraConfigCalls : public testing::Test {
 protected:
  CameraConfigCalls() {
    // The local camera is known by local id 5 and the other by remote id 7; the same numbers must
    // appear in the keys of the table below, or the lookups and the devices would disagree.
    m_Local.SetDeviceId(5);
    m_Remote.SetRemoteId(7);
    m_Cameras.Category = kCamera;
    m_Boxes.Category = kIoBox;
    m_Cameras.Devices = {{SObvCoreDeviceId(5), &m_Local}, {SObvCoreDeviceId(0, 7, "rec1"), &m_Remote}};
    m_Boxes.Devices = {{SObvCoreDeviceId(20), &m_Box}};
    // Remote id 7 is given a category and 8 is not, and no manager lists 8 either. That is what
    // makes m_NothingId an id without a device.
    m_Managers.RemoteCategories[7] = kCamera;
  }

  // A camera of this PC and one of the recording server "rec1" (remote id 7).
  const SObvCoreExtendedId m_LocalId{5};
  const SObvCoreExtendedId m_RemoteId{0, 7, "rec1"};
  const SObvCoreExtendedId m_BoxId{20};
  const SObvCoreExtendedId m_NothingId{0, 8, "rec1"};
  // The managers below hold plain pointers to these devices, and m_Managers to the managers. Each
  // is declared after what it points to, so it is destroyed first.
  CTestCamera m_Local;
  CTestCamera m_Remote;
  CTestIoBox m_Box;
  STestManager m_Cameras;
  STestManager m_Boxes;
  CTestDeviceManagers m_Managers{{&m_Cameras, &m_Boxes}};
  CApiTraceCapture m_Trace;
};

// Records for every call, for tests that look at codes, locks and traces only.
struct SCallRecords {
  // The reads fill these and later writes send the same contents back, so the order of the calls
  // decides what is written.
  std::vector<SObvCoreMask> Masks;
  std::vector<SObvCoreMotionDetectionInfo> List;
  SObvCoreShadowTourInfo Shadow;
  std::vector<SObvCoreTour> Tours;
  SObvCoreCameraTourInfo CameraTour;
  SObvCorePtzLimit Limit;
  int32_t Status = 0;
};

// Completes an expected report. The texts in the case tables stop right after the reason, as in
// "error(device doesn't exist. ", and this adds the formatted id and the closing bracket.
std::string WithId(const std::string& text, const SObvCoreExtendedId& id) {
  return text + CObvCoreApiTrace::FormatId(id).c_str() + ")";
}

SObvCoreMask ApiMask(int32_t type, uint32_t data, std::vector<SObvCoreAnglePair> pairs) {
  SObvCoreMask mask;
  mask.Type = type;
  mask.Data = data;
  mask.Pairs = std::move(pairs);
  return mask;
}

// Reads the masks straight from the camera, past the interface, so that a conversion fault made
// alike in both directions cannot hide.
std::vector<SPrivacyMask> MasksOf(CCamera& camera) {
  std::vector<SPrivacyMask> masks;
  camera.GetMaskList(masks);
  return masks;
}

// Reduces a key to a tuple of local id, remote id and server name, which the test macros can
// compare and print.
std::tuple<int32_t, int32_t, std::string> Fields(const SObvCoreDeviceId& key) {
  return {key.LocalId, key.RemoteId, key.ServerName};
}

// This and the overload below give the ids of the caller's list and of the camera's list in the
// same form, so both can be held against one expectation.
std::vector<int32_t> IdsOf(const std::vector<SObvCoreMotionDetectionInfo>& list) {
  std::vector<int32_t> ids;
  for (const SObvCoreMotionDetectionInfo& info : list) ids.push_back(info.ID);
  return ids;
}

std::vector<int32_t> IdsOf(const std::vector<SMotionDetectionInfo>& list) {
  std::vector<int32_t> ids;
  for (const SMotionDetectionInfo& info : list) ids.push_back(info.ID);
  return ids;
}

TEST_F(CameraConfigCalls, MasksOfLocalAndRemoteCamerasStayApart) {
  // The second mask has type -1, all data bits set and no pairs, which checks that negative,
  // full-width and empty values pass unchanged. The remote list differs in length and contents, so
  // a list that reached the other camera would show.
  const std::vector<SObvCoreMask> local = {ApiMask(4, 0xFF, {{-50000, 50000}, {50000, 50000}, {0, -50000}}),
                                           ApiMask(-1, 0xFFFFFFFF, {})};
  const std::vector<SObvCoreMask> remote = {ApiMask(6, 0x02FFFFFF, {{100000, 0}, {150000, 50000}})};
  ASSERT_EQ(CObvCoreApiCamera::SetMaskListToCamera(m_LocalId, local), OBV_OK);
  ASSERT_EQ(CObvCoreApiCamera::SetMaskListToCamera(m_RemoteId, remote), OBV_OK);

  EXPECT_EQ(MasksOf(m_Local), (std::vector<SPrivacyMask>{
                                  {4, 0xFF, {{-50000, 50000}, {50000, 50000}, {0, -50000}}},
                                  {-1, 0xFFFFFFFF, {}},
                              }));
  EXPECT_EQ(MasksOf(m_Remote), (std::vector<SPrivacyMask>{{6, 0x02FFFFFF, {{100000, 0}, {150000, 50000}}}}));

  for (const auto& [id, expected] : {std::pair{m_LocalId, local}, std::pair{m_RemoteId, remote}}) {
    // Three entries are more than either camera holds, so a read that appended or left old entries
    // behind would fail the size check below.
    std::vector<SObvCoreMask> masks(3);  // replaced
    ASSERT_EQ(CObvCoreApiCamera::GetMaskListFromCamera(id, masks), OBV_OK);
    // ASSERT, because the loop indexes both lists by the size of one of them.
    ASSERT_EQ(masks.size(), expected.size());
    for (size_t i = 0; i < masks.size(); ++i) {
      EXPECT_EQ(masks[i].Type, expected[i].Type);
      EXPECT_EQ(masks[i].Data, expected[i].Data);
      ASSERT_EQ(masks[i].Pairs.size(), expected[i].Pairs.size());
      for (size_t p = 0; p < masks[i].Pairs.size(); ++p) {
        EXPECT_EQ(masks[i].Pairs[p].Horizontal, expected[i].Pairs[p].Horizontal);
        EXPECT_EQ(masks[i].Pairs[p].Vertical, expected[i].Pairs[p].Vertical);
      }
    }
  }
}

// The four calls that report: each failure with its own text and the id, nothing changed.
TEST_F(CameraConfigCalls, ReportingCallsNameTheFailureAndTheId) {
  // One mask and one motion entry are stored up front, so the checks at the end would notice a
  // failing call that cleared or overwrote them.
  m_Local.SetMaskList({{1, 2, {{3, 4}}}});
  m_Local.ApplyMotionDetectionInfo({SMotionDetectionInfo{}});
  // The code is 100 for an id without a device and 102 for a device that is not a camera. The mask
  // texts end in a space before the id and the motion texts do not, and the comparison is exact.
  struct SCase {
    const char* Call;
    SObvCoreExtendedId Id;
    int32_t Code;
    std::string Text;
  } cases[] = {
      {"get mask", m_NothingId, 100, "Mask Configuration : Get Mask List error(device doesn't exist. "},
      {"get mask", m_BoxId, 102, "Mask Configuration : Get Mask List error(device category is not camera. "},
      {"set mask", m_NothingId, 100, "Mask Configuration : Set Mask List error(device doesn't exist. "},
      {"set mask", m_BoxId, 102, "Mask Configuration : Set Mask List error(device category is not camera. "},
      {"get motion", m_NothingId, 100, "Motion Detection : Get Motion Detection error(device doesn't exist."},
      {"get motion", m_BoxId, 102, "Motion Detection : Get Motion Detection error(device category is not camera."},
      {"set motion", m_NothingId, 100, "Motion Detection : Set Motion Detection error(device doesn't exist."},
      {"set motion", m_BoxId, 102, "Motion Detection : Set Motion Detection error(device category is not camera."},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.Call) + " " + CObvCoreApiTrace::FormatId(c.Id).c_str());
    const std::string call = c.Call;
    std::vector<SObvCoreMask> masks(2);
    std::vector<SObvCoreMotionDetectionInfo> list(2);  // ids 0, 0: a remote id would renumber them
    // Drops what earlier cases traced, so that the comparison below covers this one call.
    m_Trace.Take();
    int32_t code = 0;
    // The Impl forms are called because they write the failure report without the [S] and [R]
    // lines of the public calls.
    if (call == "get mask") code = CObvCoreApiCamera::GetMaskListImpl(c.Id, masks);
    if (call == "set mask") code = CObvCoreApiCamera::SetMaskListImpl(c.Id, masks);
    if (call == "get motion") code = CObvCoreApiCamera::GetMotionDetectionInfoListImpl(c.Id, list);
    if (call == "set motion") code = CObvCoreApiCamera::SetMotionDetectionInfoListImpl(c.Id, list);
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(m_Trace.TakeTexts(), std::vector<std::string>{WithId(c.Text, c.Id)});
    EXPECT_EQ(masks.size(), call == "get mask" ? 0u : 2u);  // a failed read empties only the mask list
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(IdsOf(list), (std::vector<int32_t>{0, 0}));
  }
  EXPECT_EQ(MasksOf(m_Local).size(), 1u);
  EXPECT_EQ(m_Local.GetMotionDetectionInfo().size(), 1u);
}

// For a remote camera the results follow from one pass front to back: a positive id not yet taken
// is kept, and any other entry gets the lowest free number. In {0, 0, 5, 5} the zeros become 1 and
// 2, the first 5 stays, and the second 5 is taken and becomes 3.
TEST_F(CameraConfigCalls, MotionDetectionIdsAreAssignedForCamerasOfRecordingServersOnly) {
  struct SCase {
    std::vector<int32_t> Given;
    std::vector<int32_t> Remote;
  } cases[] = {
      {{0, 0, 5, 5}, {1, 2, 5, 3}},
      {{3, 1, 0, 2}, {3, 1, 2, 4}},  // 2 is free when the third comes; the fourth is then renumbered
      {{7, 7, 7}, {7, 1, 2}},
      {{-4, 2}, {1, 2}},  // only positive ids count as given
      {{}, {}},
  };
  for (const SCase& c : cases) {
    // The same list goes to both cameras. The local one must keep it as given, even with zeros,
    // negative numbers and duplicates.
    for (const SObvCoreExtendedId& id : {m_LocalId, m_RemoteId}) {
      const bool remote = id.RemoteId != 0;
      SCOPED_TRACE(testing::PrintToString(c.Given) + (remote ? " remote" : " local"));
      std::vector<SObvCoreMotionDetectionInfo> list(c.Given.size());
      for (size_t i = 0; i < list.size(); ++i) list[i].ID = c.Given[i];
      ASSERT_EQ(CObvCoreApiCamera::SetMotionDetectionInfoListToCamera(id, list), OBV_OK);
      const std::vector<int32_t>& expected = remote ? c.Remote : c.Given;
      // The call renumbers the caller's own list, so the caller learns the new ids without reading
      // them back. The next check makes sure that the camera stored the same ones.
      EXPECT_EQ(IdsOf(list), expected);
      EXPECT_EQ(IdsOf((remote ? m_Remote : m_Local).GetMotionDetectionInfo()), expected);
    }
  }
}

// Nearly every field gets a value of its own, so two fields swapped in the conversion would show.
// The camera's record is checked first and the way back afterwards, which tells a fault in writing
// from one in reading.
TEST_F(CameraConfigCalls, MotionDetectionSettingsTravelWhole) {
  SObvCoreMotionDetectionInfo info;
  info.ID = 3;
  info.Name = "Door";
  info.PresetName = "Hall";
  info.MinimumObjectsForAlarm = 2;
  info.AreaMode = 0;
  info.DisplayColor = 0x123456;
  info.Parameters.Threshold = 44;
  info.Parameters.PreviousFrames = 6;
  info.Parameters.CandidateFrames = 7;
  info.Parameters.BlockSize = SObvCoreSize(8, 9);
  info.Parameters.MinimumObjectSize = SObvCoreSize(10, 11);
  info.Parameters.MaximumObjectSize = SObvCoreSize(5000, 6000);
  for (int area = 0; area < 3; ++area) {
    SObvCorePolygon& polygon = info.Areas.emplace_back();
    // Area n gets n + 3 points with x = n * 1000 + point, so area 2 holds five points from (2000,
    // 0) to (2004, 400). Different lengths and ranges show a point that ended up in the wrong
    // area.
    for (int point = 0; point <= area + 2; ++point) polygon.Points.emplace_back(area * 1000 + point, point * 100);
  }
  // Apart from SparseFrame this entry keeps the interface's defaults, which lets the test see what
  // an unset field turns into on the camera.
  SObvCoreMotionDetectionInfo sparse;
  sparse.SparseFrame = true;
  std::vector<SObvCoreMotionDetectionInfo> list = {info, sparse};
  ASSERT_EQ(CObvCoreApiCamera::SetMotionDetectionInfoListToCamera(m_LocalId, list), OBV_OK);

  const std::vector<SMotionDetectionInfo> stored = m_Local.GetMotionDetectionInfo();
  ASSERT_EQ(stored.size(), 2u);
  const SMotionDetectionInfo& first = stored[0];
  EXPECT_EQ(std::tie(first.ID, first.Name, first.PresetName, first.MinimumObjectsForAlarm, first.AreaMode,
                     first.DisplayColor, first.SparseFrame),
            std::make_tuple(3, CStdStr("Door"), CStdStr("Hall"), 2, 0, 0x123456, false));
  const SMotionDetectionParameters& p = first.Parameters;
  // The interface keeps each size as a width and height pair and the camera as two separate
  // fields. Listing them in one order checks that width and height were not exchanged.
  EXPECT_EQ(std::vector<int32_t>({p.Threshold, p.PreviousFrames, p.CandidateFrames, p.BlockSizeWidth,
                                  p.BlockSizeHeight, p.MinimumObjectSizeWidth, p.MinimumObjectSizeHeight,
                                  p.MaximumObjectSizeWidth, p.MaximumObjectSizeHeight}),
            std::vector<int32_t>({44, 6, 7, 8, 9, 10, 11, 5000, 6000}));
  ASSERT_EQ(first.AreaList.size(), 3u);
  EXPECT_EQ(first.AreaList[2], (CPolygon{{2000, 0}, {2001, 100}, {2002, 200}, {2003, 300}, {2004, 400}}));
  EXPECT_EQ(stored[1].AreaMode, 1);  // the interface's default, not the camera's 2
  EXPECT_TRUE(stored[1].SparseFrame);

  // Starts longer than the stored list, so the two entries expected below show that the read
  // replaced it.
  std::vector<SObvCoreMotionDetectionInfo> back(5);
  ASSERT_EQ(CObvCoreApiCamera::GetMotionDetectionInfoListFromCamera(m_LocalId, back), OBV_OK);
  ASSERT_EQ(back.size(), 2u);
  const SObvCoreMotionDetectionInfo& read = back[0];
  EXPECT_EQ(std::tie(read.ID, read.Name, read.PresetName, read.MinimumObjectsForAlarm, read.AreaMode,
                     read.DisplayColor, read.SparseFrame),
            std::make_tuple(3, std::string("Door"), std::string("Hall"), 2, 0, 0x123456, false));
  const SObvCoreDetectionParameters& q = read.Parameters;
  EXPECT_EQ(std::vector<int32_t>({q.Threshold, q.PreviousFrames, q.CandidateFrames, q.BlockSize.Width,
                                  q.BlockSize.Height, q.MinimumObjectSize.Width, q.MinimumObjectSize.Height,
                                  q.MaximumObjectSize.Width, q.MaximumObjectSize.Height}),
            std::vector<int32_t>({44, 6, 7, 8, 9, 10, 11, 5000, 6000}));
  ASSERT_EQ(read.Areas.size(), 3u);
  for (size_t area = 0; area < 3; ++area) {
    ASSERT_EQ(read.Areas[area].Points.size(), info.Areas[area].Points.size());
    for (size_t point = 0; point < read.Areas[area].Points.size(); ++point) {
      EXPECT_EQ(read.Areas[area].Points[point].x, info.Areas[area].Points[point].x);
      EXPECT_EQ(read.Areas[area].Points[point].y, info.Areas[area].Points[point].y);
    }
  }
  EXPECT_TRUE(back[1].SparseFrame);
}

// A record unlike the default one: Flag is false where the default is true, and 30 and 600 stand
// out. A later check can tell a kept value from a reset one.
SShadowTourInfo CameraShadowTours(std::map<int32_t, SShadowTourEachSettings> tours) {
  SShadowTourInfo info;
  info.Flag = false;
  info.SingleSettings = {true, 30, 600};
  info.EachSettings = std::move(tours);
  return info;
}

TEST_F(CameraConfigCalls, ShadowToursAppearNumberedFromOne) {
  // The keys 2 and 5 have a gap and do not start at 1. The interface numbers the tours by their
  // place in key order, so tour 2 comes back as 1 and tour 5 as 2.
  m_Remote.SetShadowTourInfo(CameraShadowTours({{2, {true, 1, 120}}, {5, {false, 2, 240}}}));
  SObvCoreShadowTourInfo info;
  info.Tours[9] = {true, 9, 9};  // replaced
  ASSERT_EQ(CObvCoreApiCamera::GetShadowTourInfo(m_RemoteId, info), OBV_OK);
  EXPECT_EQ(std::tie(info.ShadowTourEnable, info.ResumeTime, info.MaxRecordTime), std::make_tuple(true, 30, 600));
  // The size is checked before the tours are read, because operator[] on a map would create a
  // missing tour.
  ASSERT_EQ(info.Tours.size(), 2u);
  EXPECT_EQ(std::tie(info.Tours[1].Enable, info.Tours[1].PeriodType, info.Tours[1].RecordedTime),
            std::make_tuple(true, 1, 120));
  EXPECT_EQ(std::tie(info.Tours[2].Enable, info.Tours[2].PeriodType, info.Tours[2].RecordedTime),
            std::make_tuple(false, 2, 240));
}

TEST_F(CameraConfigCalls, ShadowToursWrittenMergeIntoTheCamerasRecord) {
  // Three tours with recorded times 100, 200 and 300, one more than is written below, so the test
  // shows both what a write changes and what it leaves alone.
  m_Local.SetShadowTourInfo(CameraShadowTours({{1, {false, 0, 100}}, {2, {false, 0, 200}}, {3, {true, 3, 300}}}));
  SObvCoreShadowTourInfo input;
  input.ShadowTourEnable = false;
  input.ResumeTime = 45;
  input.MaxRecordTime = 999;   // not taken
  input.Tours[9] = {true, 2, 77};  // keys taken in order: 7 becomes tour 1, 9 tour 2
  input.Tours[7] = {true, 1, 88};
  ASSERT_EQ(CObvCoreApiCamera::SetShadowTourInfo(m_LocalId, input), OBV_OK);

  SShadowTourInfo stored;
  m_Local.GetShadowTourInfo(stored);
  EXPECT_FALSE(stored.Flag);
  // The enable flag and the resume time come from the caller, while 600 is the camera's own value
  // and must survive the 999 that was sent.
  EXPECT_EQ(std::tie(stored.SingleSettings.ShadowTourEnable, stored.SingleSettings.ResumeTime,
                     stored.SingleSettings.MaxRecordTime),
            std::make_tuple(false, 45, 600));
  // The two written tours take Enable and PeriodType from the caller, but their recorded time ends
  // at 0: neither the caller's 88 and 77 nor the old 100 and 200 remain. Tour 3 had no counterpart
  // in the input and keeps its 300.
  std::vector<std::tuple<int32_t, bool, int32_t, int32_t>> tours;
  for (const auto& [number, each] : stored.EachSettings) tours.emplace_back(number, each.Enable, each.PeriodType, each.RecordedTime);
  EXPECT_EQ(tours, (std::vector<std::tuple<int32_t, bool, int32_t, int32_t>>{
                       {1, true, 1, 0}, {2, true, 2, 0}, {3, true, 3, 300}}));

  // Onto a camera with fewer tours the missing ones are made.
  m_Remote.SetShadowTourInfo(SShadowTourInfo());
  ASSERT_EQ(CObvCoreApiCamera::SetShadowTourInfo(m_RemoteId, input), OBV_OK);
  m_Remote.GetShadowTourInfo(stored);
  // Flag and MaxRecordTime are those of the default record stored just before, so the write left
  // them alone here as well.
  EXPECT_TRUE(stored.Flag);
  EXPECT_EQ(stored.SingleSettings.MaxRecordTime, 0);
  ASSERT_EQ(stored.EachSettings.size(), 2u);
  EXPECT_EQ(stored.EachSettings[1].PeriodType, 1);
  EXPECT_EQ(stored.EachSettings[2].PeriodType, 2);
}

// The tour and shadow-tour calls answer the same codes and say nothing.
TEST_F(CameraConfigCalls, SilentCallsAnswerCodesWithoutReports) {
  // Contents for the checks after the loop: a failing write that went to the local camera would
  // change the tour count or the resume time.
  m_Local.SetTourList({STour{"Keep", {}}});
  m_Local.SetShadowTourInfo(CameraShadowTours({{1, {true, 1, 10}}}));
  for (const auto& [id, code] : {std::pair{m_NothingId, 100}, std::pair{m_BoxId, 102}}) {
    SCOPED_TRACE(CObvCoreApiTrace::FormatId(id).c_str());
    m_Trace.Take();
    std::vector<SObvCoreTour> tours(2);
    // A failed read empties the tour list, while the failed reads of the two records below leave
    // the caller's values in place, shown by 77 and 66.
    EXPECT_EQ(CObvCoreApiCamera::GetTourList(id, tours), code);
    EXPECT_TRUE(tours.empty());
    EXPECT_EQ(CObvCoreApiCamera::SetTourList(id, {}), code);
    SObvCoreCameraTourInfo cameraTour;
    cameraTour.RsmTime = 77;
    EXPECT_EQ(CObvCoreApiCamera::GetCameraTourInfo(id, cameraTour), code);
    EXPECT_EQ(cameraTour.RsmTime, 77);
    EXPECT_EQ(CObvCoreApiCamera::SetCameraTourInfo(id, cameraTour), code);
    SObvCoreShadowTourInfo shadow;
    shadow.ResumeTime = 66;
    // The shadow tour calls are made in their Impl form because the public ones write [S] and [R]
    // lines, which would break the silence checked below. The tour calls trace nothing in their
    // public form either.
    EXPECT_EQ(CObvCoreApiCamera::GetShadowTourInfoImpl(id, shadow), code);
    EXPECT_EQ(shadow.ResumeTime, 66);
    EXPECT_EQ(CObvCoreApiCamera::SetShadowTourInfoImpl(id, shadow), code);
    EXPECT_TRUE(m_Trace.TakeTexts().empty());
  }
  EXPECT_EQ(m_Local.GetTourList().size(), 1u);
  SShadowTourInfo shadow;
  m_Local.GetShadowTourInfo(shadow);
  EXPECT_EQ(shadow.SingleSettings.ResumeTime, 30);
}

TEST_F(CameraConfigCalls, PresetToursTravelWhole) {
  SObvCoreTour tour;
  tour.Name = "Round";
  // The interface puts the name last in a position and the camera puts it first, so {1, 2, 3, 4,
  // 5, 6, "Gate"} is stored as {"Gate", 1, 2, 3, 4, 5, 6}. Negative angles, an empty name and a
  // tour without positions go along as well.
  tour.Positions = {{1, 2, 3, 4, 5, 6, "Gate"}, {-10, -20, 30, 0, 0, 0, ""}};
  ASSERT_EQ(CObvCoreApiCamera::SetTourList(m_RemoteId, {tour, SObvCoreTour{{}, "Empty"}}), OBV_OK);
  const std::vector<STour> stored = m_Remote.GetTourList();
  EXPECT_EQ(stored, (std::vector<STour>{{"Round", {{"Gate", 1, 2, 3, 4, 5, 6}, {"", -10, -20, 30, 0, 0, 0}}},
                                        {"Empty", {}}}));
  // The list went to the remote camera, so the local one must still have none.
  EXPECT_TRUE(m_Local.GetTourList().empty());

  std::vector<SObvCoreTour> back(4);
  ASSERT_EQ(CObvCoreApiCamera::GetTourList(m_RemoteId, back), OBV_OK);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Name, "Round");
  ASSERT_EQ(back[0].Positions.size(), 2u);
  const SObvCoreTourPosition& gate = back[0].Positions[0];
  EXPECT_EQ(std::tie(gate.PanAngle, gate.TiltAngle, gate.ViewingAngle, gate.MoveDuration, gate.MoveSpeed,
                     gate.StayDuration, gate.Name),
            std::make_tuple(1, 2, 3, 4, 5, 6, std::string("Gate")));
  EXPECT_TRUE(back[1].Positions.empty());
}

TEST_F(CameraConfigCalls, CameraTourTravelsWithPeriodsAsFlagsAndWeekdaysOne) {
  SObvCoreCameraTourInfo info;
  info.Select = 2;
  info.Enable = true;
  info.Resume = true;
  info.RsmTime = 8;
  info.Sequence = {3, 1, 2};
  info.StayTime = 12;
  // A period is stored as a flag: this 5 and the -1 of the first position both become 1, and the
  // untouched 0 of the second position stays 0.
  info.Period = 5;
  info.Speed = 4;
  info.Schedules[6] = {true, SObvCoreTime(1700000000, 0), SObvCoreTime(1700003600, 0)};
  SObvCoreCameraTourPosition position;
  position.Enable = true;
  position.Sequence = {9};
  position.StayTime = 20;
  position.Period = -1;
  position.Speed = 3;
  position.Schedules[0] = {true, SObvCoreTime(1700000060, 0), SObvCoreTime(1700000120, 0)};
  info.Positions = {position, SObvCoreCameraTourPosition()};
  // The camera starts with weekday 7 in one schedule, so finding 1 in all of them afterwards
  // proves that the write sets the weekday rather than leaving the old one.
  SCameraTourInfo old;
  old.Schedules[6].Weekday = 7;
  m_Local.StoreCameraTourInfo(old);
  ASSERT_EQ(CObvCoreApiCamera::SetCameraTourInfo(m_LocalId, info), OBV_OK);

  SCameraTourInfo stored;
  m_Local.CopyCameraTourInfo(stored);
  EXPECT_EQ(std::tie(stored.Select, stored.Enable, stored.Resume, stored.RsmTime, stored.StayTime, stored.Period,
                     stored.Speed),
            std::make_tuple(2, true, true, 8, 12, 1, 4));
  EXPECT_EQ(stored.Sequence, (std::vector<int32_t>{3, 1, 2}));
  for (const STourSchedule& schedule : stored.Schedules) EXPECT_EQ(schedule.Weekday, 1);
  ASSERT_EQ(stored.Positions.size(), 2u);
  EXPECT_EQ(std::tie(stored.Positions[0].Enable, stored.Positions[0].StayTime, stored.Positions[0].Period,
                     stored.Positions[0].Speed),
            std::make_tuple(true, 20, 1, 3));
  EXPECT_EQ(stored.Positions[1].Period, 0);

  SObvCoreCameraTourInfo back;
  ASSERT_EQ(CObvCoreApiCamera::GetCameraTourInfo(m_LocalId, back), OBV_OK);
  // The period reads back as 1 although 5 was sent, because the camera keeps the flag and not the
  // number. The other fields return as written.
  EXPECT_EQ(std::tie(back.Select, back.Enable, back.Resume, back.RsmTime, back.StayTime, back.Period, back.Speed),
            std::make_tuple(2, true, true, 8, 12, 1, 4));
  EXPECT_TRUE(back.Schedules[6].Enable);
  EXPECT_EQ(back.Schedules[6].StartTime.Seconds, 1700000000);
  EXPECT_EQ(back.Schedules[6].EndTime.Seconds, 1700003600);
  ASSERT_EQ(back.Positions.size(), 2u);
  EXPECT_EQ(back.Positions[0].Sequence, (std::vector<int32_t>{9}));
  EXPECT_EQ(back.Positions[0].Schedules[0].StartTime.Seconds, 1700000060);
  EXPECT_EQ(back.Positions[0].Schedules[0].EndTime.Seconds, 1700000120);
}

// The public calls trace in different ways, and the test fixes each. Mask and motion calls put the
// id after the brackets, limit calls put it inside, shadow tour calls leave it out, and the four
// tour calls write nothing. A failure report stands between the [S] and the [R] line of its call.
TEST_F(CameraConfigCalls, EntriesTraceAsMarked) {
  SCallRecords r;
  const std::string id = CObvCoreApiTrace::FormatId(m_RemoteId).c_str();
  const std::string nothing = CObvCoreApiTrace::FormatId(m_NothingId).c_str();
  // Clears earlier lines, since the whole trace is compared in order and any extra line would fail
  // the test.
  m_Trace.Take();
  CObvCoreApiCamera::GetMaskListFromCamera(m_RemoteId, r.Masks);
  CObvCoreApiCamera::SetMaskListToCamera(m_NothingId, r.Masks);
  CObvCoreApiCamera::GetMotionDetectionInfoListFromCamera(m_RemoteId, r.List);
  CObvCoreApiCamera::SetMotionDetectionInfoListToCamera(m_RemoteId, r.List);
  CObvCoreApiCamera::GetShadowTourInfo(m_RemoteId, r.Shadow);
  CObvCoreApiCamera::SetShadowTourInfo(m_NothingId, r.Shadow);
  CObvCoreApiCamera::GetTourList(m_RemoteId, r.Tours);
  CObvCoreApiCamera::SetTourList(m_RemoteId, r.Tours);
  CObvCoreApiCamera::GetCameraTourInfo(m_RemoteId, r.CameraTour);
  CObvCoreApiCamera::SetCameraTourInfo(m_RemoteId, r.CameraTour);
  CObvCoreApiCamera::GetCameraPTZLimit(m_RemoteId, r.Limit);
  // This fixture gives the remote camera no type, so the two generic reads end in a type error;
  // LimitCalls sets type 60, which they accept.
  CObvCoreApiCamera::GetGenericCameraPTZLimit(m_RemoteId, r.Limit);
  CObvCoreApiCamera::GetGenericObjectDetectionStatus(m_RemoteId, r.Status);
  EXPECT_EQ(m_Trace.TakeTexts(),
            (std::vector<std::string>{
                "[S]CObvCoreApiCamera::GetMaskListFromCamera()" + id,
                "[R]CObvCoreApiCamera::GetMaskListFromCamera() ReturnCode=OBV_OK",
                "[S]CObvCoreApiCamera::SetMaskListToCamera()" + nothing,
                "Mask Configuration : Set Mask List error(device doesn't exist. " + nothing + ")",
                "[R]CObvCoreApiCamera::SetMaskListToCamera() ReturnCode=OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST",
                "[S]CObvCoreApiCamera::GetMotionDetectionInfoListFromCamera()" + id,
                "[R]CObvCoreApiCamera::GetMotionDetectionInfoListFromCamera() ReturnCode=OBV_OK",
                "[S]CObvCoreApiCamera::SetMotionDetectionInfoListToCamera()" + id,
                "[R]CObvCoreApiCamera::SetMotionDetectionInfoListToCamera() ReturnCode=OBV_OK",
                "[S]CObvCoreApiCamera::GetShadowTourInfo()",
                "[R]CObvCoreApiCamera::GetShadowTourInfo() ReturnCode=OBV_OK",
                "[S]CObvCoreApiCamera::SetShadowTourInfo()",
                "[R]CObvCoreApiCamera::SetShadowTourInfo() ReturnCode=OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST",
                "[S]CObvCoreApiCamera::GetCameraPTZLimit(" + id + ")",
                "[R]CObvCoreApiCamera::GetCameraPTZLimit() ReturnCode=OBV_OK",
                "[S]CObvCoreApiCamera::GetGenericCameraPTZLimit(" + id + ")",
                "Device : Get generic camera ptz limit error(device type error. " + id + ")",
                "[R]CObvCoreApiCamera::GetGenericCameraPTZLimit() ReturnCode=OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_TYPE",
                "[S]CObvCoreApiCamera::GetGenericObjectDetectionStatus(" + id + ")",
                "Device : Get generic object detection status error(device type error. " + id + ")",
                "[R]CObvCoreApiCamera::GetGenericObjectDetectionStatus() "
                "ReturnCode=OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_TYPE",
            }));
}

// A table of open files that notes whether the use lock was held when a call looked up its
// device.
class CLockWatchingTable : public CTestFileTable {
 public:
  // Puts itself in place of the table the core uses and keeps the old one for the destructor. The
  // table is shared by the whole core, so leaving this one in place would give later tests a
  // dangling pointer.
  CLockWatchingTable() : m_Replaced(CObvCoreUtility::SetMovieFileTable(this)) {}
  ~CLockWatchingTable() { CObvCoreUtility::SetMovieFileTable(m_Replaced); }

  CDevice* FindDevice(int32_t fileId) override {
    // The lock count is copied at the moment of the lookup, because after the call returns it is
    // back at 0 and would tell nothing.
    LockedAtLookup.push_back(m_Locked);
    return CTestFileTable::FindDevice(fileId);
  }

  std::vector<int> LockedAtLookup;

 private:
  IObvCoreFileTable* m_Replaced;  // the core's own table, put back after
};

TEST_F(CameraConfigCalls, UseLockCoversTheReportingCallsAndTheGenericReads) {
  SCallRecords r;
  CLockWatchingTable movies;
  CTestCamera fileCamera;
  // Type 60 lets the generic reads pass their type check and get to their end.
  fileCamera.SetType(60);
  movies.m_Slots = {{1, &fileCamera}};
  // The fourth value is a file id. It leads the search to the table of open files, where slot 1
  // holds the camera, so each call passes through FindDevice above.
  const SObvCoreExtendedId id(0, 0, nullptr, 1);
  // The number is the lock count expected at the lookup. The two generic reads answer OBV_FALSE
  // because no server client is registered, and their lambdas turn that into OBV_OK so that one
  // check fits every call.
  const std::vector<std::pair<int, std::function<int32_t()>>> calls = {
      {1, [&] { return CObvCoreApiCamera::GetMaskListImpl(id, r.Masks); }},
      {1, [&] { return CObvCoreApiCamera::SetMaskListImpl(id, r.Masks); }},
      {1, [&] { return CObvCoreApiCamera::GetMotionDetectionInfoListImpl(id, r.List); }},
      {1, [&] { return CObvCoreApiCamera::SetMotionDetectionInfoListImpl(id, r.List); }},
      {0, [&] { return CObvCoreApiCamera::GetShadowTourInfoImpl(id, r.Shadow); }},
      {0, [&] { return CObvCoreApiCamera::SetShadowTourInfoImpl(id, r.Shadow); }},
      {0, [&] { return CObvCoreApiCamera::GetTourListImpl(id, r.Tours); }},
      {0, [&] { return CObvCoreApiCamera::SetTourListImpl(id, r.Tours); }},
      {0, [&] { return CObvCoreApiCamera::GetCameraTourInfoImpl(id, r.CameraTour); }},
      {0, [&] { return CObvCoreApiCamera::SetCameraTourInfoImpl(id, r.CameraTour); }},
      {1, [&] { return CObvCoreDevice::GetGenericCameraPTZLimit(id, r.Limit) == OBV_FALSE ? OBV_OK : -1; }},
      {1, [&] { return CObvCoreDevice::GetGenericObjectDetectionStatus(id, r.Status) == OBV_FALSE ? OBV_OK : -1; }},
      {0, [&] { return CObvCoreDevice::GetCameraPTZLimit(id, r.Limit); }},
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    movies.LockedAtLookup.clear();
    EXPECT_EQ(calls[i].second(), OBV_OK);
    // A list of one value also fixes that each call looks up its device exactly once. The next
    // check makes sure that the lock was released.
    EXPECT_EQ(movies.LockedAtLookup, std::vector<int>{calls[i].first});
    EXPECT_EQ(movies.m_Locked, 0);
  }
}

class LimitCalls : public CameraConfigCalls {
 protected:
  LimitCalls() {
    // The generic reads accept type 60 for the camera and for the box, while 11 makes the local
    // camera one they refuse.
    m_Remote.SetType(60);
    m_Box.SetType(60);
    m_Local.SetType(11);
  }

  CDescribingServers m_Servers;
};

TEST_F(LimitCalls, CamerasOwnPanTiltRangeForAnyModel) {
  // The range comes from the camera itself, so type 11 is answered just like type 60 and no server
  // is needed. The two ranges differ, so an answer from the wrong camera would show.
  m_Local.SetTourStatusRange({1, 64, 2});
  m_Remote.SetTourStatusRange({0, 8, 1});
  for (const auto& [id, expected] : {std::pair{m_LocalId, SValueRange{1, 64, 2}}, std::pair{m_RemoteId, SValueRange{0, 8, 1}}}) {
    SObvCorePtzLimit limit{9, 9, 9};
    ASSERT_EQ(CObvCoreDevice::GetCameraPTZLimit(id, limit), OBV_OK);
    EXPECT_EQ(std::tie(limit.Min, limit.Max, limit.Step), std::tie(expected.Min, expected.Max, expected.Step));
  }
  m_Trace.Take();
  // The nines show whether a failed call writes to the output; it must not, and it reports nothing
  // either.
  SObvCorePtzLimit untouched{9, 9, 9};
  EXPECT_EQ(CObvCoreDevice::GetCameraPTZLimit(m_NothingId, untouched), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  EXPECT_EQ(CObvCoreDevice::GetCameraPTZLimit(m_BoxId, untouched), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY);
  EXPECT_EQ(untouched.Max, 9);
  EXPECT_TRUE(m_Trace.TakeTexts().empty());
}

TEST_F(LimitCalls, GenericReadsCheckDeviceCategoryAndType) {
  struct SCase {
    const char* Call;
    SObvCoreExtendedId Id;
    int32_t Code;
    std::string Text;
  } cases[] = {
      {"ptz", SObvCoreExtendedId(0, 8, "rec1"), 100, "Device : Get generic camera ptz limit error(device doesn't exist. "},
      {"ptz", SObvCoreExtendedId(20), 102, "Device : Get generic camera ptz limit error(device category is not Camera. "},
      {"ptz", SObvCoreExtendedId(5), 104, "Device : Get generic camera ptz limit error(device type error. "},
      {"status", SObvCoreExtendedId(0, 8, "rec1"), 100,
       "Device : Get generic object detection status error(device doesn't exist. "},
      {"status", SObvCoreExtendedId(20), 102,
       "Device : Get generic object detection status error(device category is not Camera. "},
      {"status", SObvCoreExtendedId(5), 104, "Device : Get generic object detection status error(device type error. "},
      {"limit", SObvCoreExtendedId(0, 8, "rec1"), 100,
       "Device : Get generic object detection limit error(IoBox doesn't exist. "},
      {"limit", SObvCoreExtendedId(0, 7, "rec1"), 102,
       "Device : Get generic object detection limit error(device category is not IoBox. "},
  };
  m_Box.SetType(61);
  // The servers do describe the refused local camera. If the type check were skipped, the read
  // would succeed with these values instead of answering 104.
  m_Servers.PtzLimits[{"", 5}] = {1, 2, 3};
  m_Servers.Statuses[{"", 5}] = 3;
  for (const SCase& c : cases) {
    const std::string call = c.Call;
    SCOPED_TRACE(call + " " + CObvCoreApiTrace::FormatId(c.Id).c_str());
    // Outputs filled with 9 beforehand, so the check after the call shows that a refused read
    // changes none of them.
    SObvCorePtzLimit ptz{9, 9, 9};
    int32_t status = 9;
    SObvCoreObjectDetectionLimit limit;
    limit.OdFrameNum = 9;
    m_Trace.Take();
    int32_t code = 0;
    if (call == "ptz") code = CObvCoreDevice::GetGenericCameraPTZLimit(c.Id, ptz);
    if (call == "status") code = CObvCoreDevice::GetGenericObjectDetectionStatus(c.Id, status);
    if (call == "limit") code = CObvCoreDevice::GetGenericObjectDetectionLimit(c.Id, limit);
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(m_Trace.TakeTexts(), std::vector<std::string>{WithId(c.Text, c.Id)});
    EXPECT_EQ(std::tie(ptz.Min, ptz.Max, ptz.Step, status, limit.OdFrameNum), std::make_tuple(9, 9, 9, 9, 9));
  }
  SObvCoreObjectDetectionLimit limit;
  // The box has type 61 here, which passes the category check and fails on the type.
  EXPECT_EQ(CObvCoreDevice::GetGenericObjectDetectionLimit(m_BoxId, limit), OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_TYPE);
  // Every case above was refused before the server was asked.
  EXPECT_TRUE(m_Servers.Asked.empty());
}

TEST_F(LimitCalls, GenericReadsTakeWhatTheServerDescribes) {
  m_Servers.PtzLimits[{"rec1", 0}] = {1, 7, 1};
  m_Servers.Statuses[{"rec1", 0}] = 3;
  SGenericObjectDetectionLimit described;
  // The fields are numbered from 1 to 23 without a gap, so any two that change places in the
  // conversion can be told apart.
  described.OdStatus = 1;
  described.OdPresetNum = 2;
  described.OdFrameNum = 3;
  described.OdWinAreaXPos = {4, 5, 6};
  described.OdWinAreaYPos = {7, 8, 9};
  described.OdThreshold = {10, 11, 12};
  described.ReleaseTimeRange = {13, 14, 15};
  described.OdObjectSizeWidth = {16, 17, 18};
  described.OdObjectSizeHeight = {19, 20, 21};
  described.OdMinDetectionAreaWidth = 22;
  described.OdMinDetectionAreaHeight = 23;
  m_Servers.DetectionLimits[{"", 20}] = described;

  SObvCorePtzLimit ptz;
  ASSERT_EQ(CObvCoreApiCamera::GetGenericCameraPTZLimit(m_RemoteId, ptz), OBV_OK);
  EXPECT_EQ(std::tie(ptz.Min, ptz.Max, ptz.Step), std::make_tuple(1, 7, 1));
  int32_t status = 0;
  ASSERT_EQ(CObvCoreApiCamera::GetGenericObjectDetectionStatus(m_RemoteId, status), OBV_OK);
  EXPECT_EQ(status, 3);
  SObvCoreObjectDetectionLimit limit;
  ASSERT_EQ(CObvCoreDevice::GetGenericObjectDetectionLimit(m_BoxId, limit), OBV_OK);
  // The fields are laid out in the order they were numbered: 3 single values, 6 ranges of 3 and 2
  // for the size make 23. The expected list is then simply 1 to 23.
  std::vector<int32_t> values = {limit.OdStatus, limit.OdPresetNum, limit.OdFrameNum};
  for (const auto* range : {&limit.OdWinAreaXPos, &limit.OdWinAreaYPos, &limit.OdThreshold, &limit.ReleaseTimeRange,
                            &limit.OdObjectSizeWidth, &limit.OdObjectSizeHeight}) {
    values.insert(values.end(), {range->Min, range->Max, range->Step});
  }
  values.insert(values.end(), {limit.OdMinDetectionAreaSize.Width, limit.OdMinDetectionAreaSize.Height});
  std::vector<int32_t> expected(23);
  for (int32_t i = 0; i < 23; ++i) expected[i] = i + 1;
  EXPECT_EQ(values, expected);

  // The server is asked for the id's own key.
  ASSERT_EQ(m_Servers.Asked.size(), 3u);
  EXPECT_EQ(Fields(m_Servers.Asked[0]), std::make_tuple(0, 7, std::string("rec1")));
  EXPECT_EQ(Fields(m_Servers.Asked[2]), std::make_tuple(20, 0, std::string()));

  // A description without the device, or no client at all: 0 with the outputs reset, no report.
  m_Servers.PtzLimits.clear();
  m_Servers.Statuses.clear();
  m_Servers.DetectionLimits.clear();
  m_Trace.Take();
  // The outputs still hold the values of the successful reads, so the zeros checked below must
  // have been written by these calls.
  EXPECT_EQ(CObvCoreDevice::GetGenericCameraPTZLimit(m_RemoteId, ptz), OBV_FALSE);
  EXPECT_EQ(CObvCoreDevice::GetGenericObjectDetectionStatus(m_RemoteId, status), OBV_FALSE);
  EXPECT_EQ(CObvCoreDevice::GetGenericObjectDetectionLimit(m_BoxId, limit), OBV_FALSE);
  EXPECT_EQ(std::tie(ptz.Min, ptz.Max, ptz.Step, status, limit.OdStatus, limit.OdObjectSizeHeight.Max,
                     limit.OdMinDetectionAreaSize.Height),
            std::make_tuple(0, 0, 0, 0, 0, 0, 0));
  // Now there is no client at all. The status is set to 5 first, so that its reset can be seen
  // once more.
  SetRemotePcServices(nullptr);
  status = 5;
  EXPECT_EQ(CObvCoreDevice::GetGenericObjectDetectionStatus(m_RemoteId, status), OBV_FALSE);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(m_Trace.TakeTexts().empty());
}

TEST_F(LimitCalls, LimitationRequestGoesThroughTheCameraManager) {
  // Starts at 0 so that the -1 expected without a manager is seen to be written by the call.
  int32_t job = 0;
  EXPECT_EQ(CObvCoreDevice::RequestGenericLimitation("rec1", &job, m_RemoteId), OBV_FALSE);  // no camera manager
  EXPECT_EQ(job, -1);

  CLimitationRequests manager;
  EXPECT_EQ(CObvCoreDevice::RequestGenericLimitation("rec1", &job, m_RemoteId), OBV_OK);
  EXPECT_EQ(job, 17);
  manager.NextJob = -1;
  // The server name is an argument of its own and does not depend on the camera: an empty id still
  // reaches the manager, as a key of zeros with an empty name.
  EXPECT_EQ(CObvCoreDevice::RequestGenericLimitation("rec2", &job, SObvCoreExtendedId()), OBV_FALSE);
  EXPECT_EQ(job, -1);
  // Two requests, because the refused one is recorded as well, while the first call was made
  // before the manager existed.
  ASSERT_EQ(manager.Requests.size(), 2u);
  EXPECT_EQ(manager.Requests[0].first, "rec1");
  EXPECT_EQ(Fields(manager.Requests[0].second), std::make_tuple(0, 7, std::string("rec1")));
  EXPECT_EQ(manager.Requests[1].first, "rec2");
  EXPECT_EQ(Fields(manager.Requests[1].second), std::make_tuple(0, 0, std::string()));
}

}  // namespace
