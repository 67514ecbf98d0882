// The dewarping library loaded as the player loads it: its objects forward every call to
// the lens engine, one call at a time per object.

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "expand/QlvExpand.h"
#include "platform/lens/IMV_CameraInterface.h"
#include "platform/lens/LensLibrary.h"
#include "platform/lens/LensTestHook.h"

namespace {

using namespace std::chrono_literals;

// Only a deadlock guard: a correct library never comes near it.
constexpr auto kDeadlockGuard = 30s;

std::string LibraryPath(const char* fileName) {
  return std::string(REELVANT_BINARY_DIR) + "/lib/" + fileName;
}

// The player's way: probe the lens library, let it go, then load the extension library,
// which brings the lens library in again as its dependency.
class CLibraries {
 public:
  CLibraries() {
    void* probe = dlopen(LibraryPath(lens::kLensLibraryFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(probe, nullptr) << dlerror();
    if (probe != nullptr) dlclose(probe);
    m_Expand = dlopen(LibraryPath(kQlvExpandLibraryFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(m_Expand, nullptr) << dlerror();
    // The same file again: the instance the extension library already uses.
    m_Lens = dlopen(LibraryPath(lens::kLensLibraryFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_Expand == nullptr || m_Lens == nullptr) return;
    Load = reinterpret_cast<LoadQlvExpandFunction>(dlsym(m_Expand, "LoadQlvExpand"));
    Free = reinterpret_cast<FreeQlvExpandFunction>(dlsym(m_Expand, "FreeQlvExpand"));
    SetHook = reinterpret_cast<decltype(&IMV_SetTestHook)>(dlsym(m_Lens, "IMV_SetTestHook"));
  }
  ~CLibraries() {
    if (m_Lens != nullptr) dlclose(m_Lens);
    if (m_Expand != nullptr) dlclose(m_Expand);
  }
  CLibraries(const CLibraries&) = delete;
  CLibraries& operator=(const CLibraries&) = delete;

  LoadQlvExpandFunction Load = nullptr;
  FreeQlvExpandFunction Free = nullptr;
  decltype(&IMV_SetTestHook) SetHook = nullptr;

 private:
  void* m_Expand = nullptr;
  void* m_Lens = nullptr;
};

// Watches the engines through the lens library's test hook: which calls enter, how many
// run inside one engine at once, and which calls entered while an engine was busy.
class CEngineWatch {
 public:
  struct SCall {
    const IMV_CameraInterface* engine;
    std::string method;
  };

  explicit CEngineWatch(decltype(&IMV_SetTestHook) setHook) : m_SetHook(setHook) {
    m_SetHook(&CEngineWatch::Hook, this);
  }
  ~CEngineWatch() { m_SetHook(nullptr, nullptr); }
  CEngineWatch(const CEngineWatch&) = delete;
  CEngineWatch& operator=(const CEngineWatch&) = delete;

  // Runs on entering each call, after it is counted: may block, or throw to fail the call.
  // Set it while no call runs.
  std::function<void(const IMV_CameraInterface*, const std::string&)> onEnter;

  std::vector<SCall> Calls() {
    std::lock_guard lock(m_Mutex);
    return m_Calls;
  }
  void ClearCalls() {
    std::lock_guard lock(m_Mutex);
    m_Calls.clear();
  }
  // Calls that entered an engine, counted before anything in the hook may block.
  int Entries() const { return m_Entries.load(); }
  int MaxInsideOneEngine() {
    std::lock_guard lock(m_Mutex);
    return m_MaxInsideOneEngine;
  }
  // Calls of a method that entered while their engine (or, for the static functions, any
  // engine) was inside another call.
  int Overlaps(const std::string& method) {
    std::lock_guard lock(m_Mutex);
    return m_Overlaps[method];
  }
  int Count(const IMV_CameraInterface* engine, const std::string& method) {
    std::lock_guard lock(m_Mutex);
    int count = 0;
    for (const SCall& call : m_Calls) count += call.engine == engine && call.method == method;
    return count;
  }
  bool WaitUntil(const std::function<bool()>& condition,
                 std::chrono::milliseconds limit = kDeadlockGuard) {
    std::unique_lock lock(m_Mutex);
    return m_Changed.wait_for(lock, limit, condition);
  }
  // For conditions given to WaitUntil (the mutex is held there).
  int CountLocked(const std::string& method) {
    int count = 0;
    for (const SCall& call : m_Calls) count += call.method == method;
    return count;
  }
  int CountLocked(const IMV_CameraInterface* engine, const std::string& method) {
    int count = 0;
    for (const SCall& call : m_Calls) count += call.engine == engine && call.method == method;
    return count;
  }
  void Notify() {
    std::lock_guard lock(m_Mutex);
    m_Changed.notify_all();
  }

 private:
  static void Hook(void* context, const IMV_CameraInterface* engine, const char* method,
                   bool entering) {
    auto* watch = static_cast<CEngineWatch*>(context);
    if (entering) {
      ++watch->m_Entries;
      watch->Enter(engine, method);
    } else {
      watch->Leave(engine);
    }
  }

  void Enter(const IMV_CameraInterface* engine, const std::string& method) {
    {
      std::lock_guard lock(m_Mutex);
      int busy = 0;
      if (engine != nullptr) {
        busy = m_Inside[engine]++;
        m_MaxInsideOneEngine = std::max(m_MaxInsideOneEngine, m_Inside[engine]);
      } else {
        for (const auto& [e, inside] : m_Inside) busy += inside;
      }
      if (busy > 0) ++m_Overlaps[method];
      m_Calls.push_back({engine, method});
      m_Changed.notify_all();
    }
    if (!onEnter) return;
    try {
      onEnter(engine, method);
    } catch (...) {
      Leave(engine);  // the call ends here, without a leave of its own
      throw;
    }
  }

  void Leave(const IMV_CameraInterface* engine) {
    std::lock_guard lock(m_Mutex);
    if (engine != nullptr) --m_Inside[engine];
    m_Changed.notify_all();
  }

  decltype(&IMV_SetTestHook) m_SetHook;
  std::atomic<int> m_Entries{0};
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::map<const IMV_CameraInterface*, int> m_Inside;
  std::map<std::string, int> m_Overlaps;
  int m_MaxInsideOneEngine = 0;
  std::vector<SCall> m_Calls;
};

// Whether a thread of this process sleeps in the kernel waiting on a lock.
bool SleepsOnALock(pid_t thread) {
  std::ifstream state("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  return static_cast<bool>(state >> number) && number == SYS_futex;
}

// Runs fn on another thread; false when it has not ended within the deadlock guard (the
// thread is then left behind).
bool CompletesOnAnotherThread(std::function<void()> fn) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ended = done->get_future();
  std::thread([fn = std::move(fn), done] {
    fn();
    done->set_value();
  }).detach();
  return ended.wait_for(kDeadlockGuard) == std::future_status::ready;
}

struct SPictures {
  std::vector<unsigned char> input = std::vector<unsigned char>(64 * 48 * 3, 0);
  std::vector<unsigned char> output = std::vector<unsigned char>(32 * 24 * 3, 0);
  IMV_Buffer inputBuffer{64, 48, 0, 0, 64, 48, input.data()};
  IMV_Buffer outputBuffer{32, 24, 0, 0, 32, 24, output.data()};

  SPictures() {
    // A bright disc on black, as a fisheye lens draws it.
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) {
        if ((x - 32) * (x - 32) + (y - 24) * (y - 24) < 24 * 24)
          std::memset(&input[(y * 64 + x) * 3], 200, 3);
      }
    }
  }
};

class QlvExpandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(m_Libraries.Load, nullptr);
    ASSERT_NE(m_Libraries.Free, nullptr);
    ASSERT_NE(m_Libraries.SetHook, nullptr);
    m_Watch = std::make_unique<CEngineWatch>(m_Libraries.SetHook);
  }
  void TearDown() override {
    for (CQlvExpand* object : m_Objects) m_Libraries.Free(object);
    m_Watch.reset();
  }

  // A new object, set up as the player sets it up, freed at the end of the test.
  CQlvExpand* Create() {
    CQlvExpand* object = m_Libraries.Load();
    EXPECT_NE(object, nullptr);
    if (object == nullptr) return nullptr;
    m_Objects.push_back(object);
    char lens[] = "A8TRT";
    EXPECT_EQ(object->SetLens(lens), IMV_OK);
    EXPECT_EQ(object->SetZoomLimits(24.0f, 180.0f), IMV_OK);
    return object;
  }
  void Configure(CQlvExpand* object, SPictures& pictures) {
    ASSERT_EQ(object->SetVideoParams(&pictures.inputBuffer, &pictures.outputBuffer, 1 | 512, 0, 1),
              IMV_OK);
    ASSERT_EQ(object->SetFiltering(1), IMV_OK);
  }
  // The engine behind an object: the last engine that entered a call made here.
  const IMV_CameraInterface* EngineOf(CQlvExpand* object) {
    uint32_t filtering = 0;
    object->GetFiltering(&filtering);
    const std::vector<CEngineWatch::SCall> calls = m_Watch->Calls();
    return calls.empty() ? nullptr : calls.back().engine;
  }

  CLibraries m_Libraries;
  std::unique_ptr<CEngineWatch> m_Watch;
  std::vector<CQlvExpand*> m_Objects;
};

TEST_F(QlvExpandTest, DewarpsAsThePlayerDrivesIt) {
  SPictures pictures;
  CQlvExpand* object = Create();
  ASSERT_NE(object, nullptr);
  Configure(object, pictures);
  float pan = 0.0f, tilt = -90.0f, zoom = 60.0f;
  ASSERT_EQ(object->SetPosition(&pan, &tilt, &zoom, 0, 1), IMV_OK);
  ASSERT_EQ(object->Update(), IMV_OK);
  EXPECT_EQ(pictures.output[(12 * 32 + 16) * 3], 200);  // the disc, seen straight down

  SPictures larger;
  std::vector<unsigned char> pixels(48 * 36 * 3, 0);
  IMV_Buffer output{48, 36, 0, 0, 48, 36, pixels.data()};
  ASSERT_EQ(object->SetOutputVideoParams(&output), IMV_OK);
  ASSERT_EQ(object->Update(), IMV_OK);
  EXPECT_EQ(pixels[(18 * 48 + 24) * 3], 200);

  EXPECT_EQ(object->StaticGetLensDescriptionCount(), 1);
  EXPECT_STREQ(object->StaticGetLensDescription()->code, "A8TRT");
  EXPECT_STREQ(object->GetLensDescription()->code, "A8TRT");
  EXPECT_NE(std::strstr(object->GetVersion(), "IMV1"), nullptr);
}

// Each operation, in the interface's order, enters the engine's method of its name once;
// GetVersion and the static lens functions enter the engine class's static functions.
TEST_F(QlvExpandTest, EveryOperationReachesTheEngineMethodOfItsName) {
  SPictures pictures;
  CQlvExpand* object = Create();
  ASSERT_NE(object, nullptr);
  const IMV_CameraInterface* engine = EngineOf(object);
  ASSERT_NE(engine, nullptr);
  float f[12] = {};
  int i[4] = {};
  uint32_t u = 0;
  char lens[] = "A8TRT";
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"CheckCameraType", [&] { object->CheckCameraType(&pictures.inputBuffer, 1); }},
      {"SetVideoParams",
       [&] { object->SetVideoParams(&pictures.inputBuffer, &pictures.outputBuffer, 513, 0, 1); }},
      {"SetInputVideoParams", [&] { object->SetInputVideoParams(&pictures.inputBuffer); }},
      {"SetOutputVideoParams", [&] { object->SetOutputVideoParams(&pictures.outputBuffer); }},
      {"SetViewType", [&] { object->SetViewType(0); }},
      {"SetPosition", [&] { object->SetPosition(&f[0], &f[1], &f[2], 0, 1); }},
      {"SetCameraPosition", [&] { object->SetCameraPosition(1); }},
      {"SetZoomLimits", [&] { object->SetZoomLimits(24, 180); }},
      {"SetFiltering", [&] { object->SetFiltering(1); }},
      {"Update", [&] { object->Update(); }},
      {"GetPosition", [&] { object->GetPosition(&f[0], &f[1], &f[2], 1); }},
      {"GetViewType", [&] { object->GetViewType(&u); }},
      {"GetCameraPosition", [&] { object->GetCameraPosition(&u); }},
      {"GetZoomLimits", [&] { object->GetZoomLimits(&f[0], &f[1]); }},
      {"GetFiltering", [&] { object->GetFiltering(&u); }},
      {"GetErrorString", [&] { object->GetErrorString(1); }},
      {"GetVersion", [&] { object->GetVersion(); }},
      {"GetACSStatus", [&] { object->GetACSStatus(); }},
      {"GetACSStatusString", [&] { object->GetACSStatusString(0); }},
      {"SetLens", [&] { object->SetLens(lens); }},
      {"GetLensDescriptionCount", [&] { object->GetLensDescriptionCount(); }},
      {"GetLensDescription", [&] { object->GetLensDescription(); }},
      {"GetPositionFromInputVideoPoint",
       [&] { object->GetPositionFromInputVideoPoint(32, 24, &f[0], &f[1]); }},
      {"GetPositionFromOutputVideoPoint",
       [&] { object->GetPositionFromOutputVideoPoint(16, 12, &f[0], &f[1]); }},
      {"GetPositionFromInputVideoPolygon",
       [&] {
         object->GetPositionFromInputVideoPolygon(1, &i[0], &i[1], 32, 24, &f[0], &f[1], &f[2]);
       }},
      {"GetPositionFromInputVideoPolygon",
       [&] { object->GetPositionFromInputVideoPolygon(1, &i[0], &i[1], &f[0], &f[1], &f[2]); }},
      {"GetPositionFromOutputVideoPolygon",
       [&] {
         object->GetPositionFromOutputVideoPolygon(1, &i[0], &i[1], 32, 24, &f[0], &f[1], &f[2]);
       }},
      {"GetPositionFromOutputVideoPolygon",
       [&] { object->GetPositionFromOutputVideoPolygon(1, &i[0], &i[1], &f[0], &f[1], &f[2]); }},
      {"GetInputVideoPointFromPosition",
       [&] { object->GetInputVideoPointFromPosition(0, -45, &i[0], &i[1]); }},
      {"GetOutputVideoPointFromPosition",
       [&] { object->GetOutputVideoPointFromPosition(0, -45, &i[0], &i[1], 1); }},
      {"GetPositionFrom3D", [&] { object->GetPositionFrom3D(1, 0, 0, &f[0], &f[1]); }},
      {"Get3DFromPosition", [&] { object->Get3DFromPosition(0, 0, &f[0], &f[1], &f[2]); }},
      {"AddRectangleSurface", [&] { object->AddRectangleSurface(&pictures.inputBuffer, &i[2]); }},
      {"SetRectangleSurfaceInputBuffer",
       [&] { object->SetRectangleSurfaceInputBuffer(i[2], &pictures.inputBuffer); }},
      {"SetRectangleSurfacePosition",
       [&] { object->SetRectangleSurfacePosition(i[2], 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12); }},
      {"SetRectangleSurfacePosition",
       [&] { object->SetRectangleSurfacePosition(i[2], 1, 2, 3, 4, 5, 6, 7, 8); }},
      {"GetRectangleSurfacePosition",
       [&] {
         object->GetRectangleSurfacePosition(i[2], &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6],
                                             &f[7], &f[8], &f[9], &f[10], &f[11]);
       }},
      {"GetRectangleSurfacePosition",
       [&] {
         object->GetRectangleSurfacePosition(i[2], &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6],
                                             &f[7]);
       }},
      {"ShowRectangleSurface", [&] { object->ShowRectangleSurface(i[2], false); }},
      {"RemoveRectangleSurface", [&] { object->RemoveRectangleSurface(i[2]); }},
      {"StaticGetLensDescriptionCount", [&] { object->StaticGetLensDescriptionCount(); }},
      {"StaticGetLensDescription", [&] { object->StaticGetLensDescription(); }},
  };
  ASSERT_EQ(operations.size(), 42u);
  for (const auto& [method, call] : operations) {
    m_Watch->ClearCalls();
    call();
    const std::vector<CEngineWatch::SCall> calls = m_Watch->Calls();
    ASSERT_EQ(calls.size(), 1u) << method;
    EXPECT_EQ(calls[0].method, method);
    const bool isStatic =
        std::strcmp(method, "GetVersion") == 0 || std::strncmp(method, "Static", 6) == 0;
    EXPECT_EQ(calls[0].engine, isStatic ? nullptr : engine) << method;
  }
}

// Arguments arrive in their order and results come back as the engine made them,
// failures, texts and null pointers included.
TEST_F(QlvExpandTest, ArgumentsAndResultsPassUnchanged) {
  SPictures pictures;
  CQlvExpand* fresh = m_Libraries.Load();
  ASSERT_NE(fresh, nullptr);
  m_Objects.push_back(fresh);
  EXPECT_EQ(fresh->GetLensDescription(), nullptr);
  EXPECT_EQ(fresh->GetLensDescriptionCount(), 0);
  EXPECT_EQ(fresh->SetVideoParams(&pictures.inputBuffer, &pictures.outputBuffer, 513, 0, 1),
            IMV_ERR_NO_LENS);
  char unknown[] = "NOPE";
  EXPECT_EQ(fresh->SetLens(unknown), IMV_ERR_UNKNOWN_LENS);
  EXPECT_EQ(fresh->Update(), IMV_ERR_NOT_CONFIGURED);
  EXPECT_EQ(fresh->SetViewType(7), IMV_ERR_VIEW_TYPE);
  EXPECT_STREQ(fresh->GetErrorString(IMV_ERR_VIEW_TYPE), "Unknown view type");
  EXPECT_STREQ(fresh->GetErrorString(-5), "Unknown status");

  CQlvExpand* object = Create();
  ASSERT_NE(object, nullptr);
  // Colour format, view type and camera position, in that order.
  ASSERT_EQ(object->SetVideoParams(&pictures.inputBuffer, &pictures.outputBuffer, 1 | 512, 2, 0),
            IMV_OK);
  uint32_t viewType = 9, cameraPosition = 9;
  EXPECT_EQ(object->GetViewType(&viewType), IMV_OK);
  EXPECT_EQ(object->GetCameraPosition(&cameraPosition), IMV_OK);
  EXPECT_EQ(viewType, 2u);
  EXPECT_EQ(cameraPosition, 0u);
  EXPECT_EQ(object->SetVideoParams(&pictures.inputBuffer, &pictures.outputBuffer, 1 | 512, 1, 3),
            IMV_ERR_CAMERA_POSITION);

  // The values the engine applied come back through the caller's pointers.
  float pan = 200.0f, tilt = -10.0f, zoom = 10.0f;
  EXPECT_EQ(object->SetPosition(&pan, &tilt, &zoom, 0, 3), IMV_OK);
  EXPECT_FLOAT_EQ(pan, -160.0f);
  EXPECT_FLOAT_EQ(tilt, -10.0f);
  EXPECT_FLOAT_EQ(zoom, 24.0f);
  EXPECT_EQ(object->SetPosition(&pan, &tilt, &zoom, 0, 5), IMV_ERR_VIEW_NUMBER);
  float minimum = 0, maximum = 0;
  EXPECT_EQ(object->GetZoomLimits(&minimum, &maximum), IMV_OK);
  EXPECT_FLOAT_EQ(minimum, 24.0f);
  EXPECT_FLOAT_EQ(maximum, 180.0f);

  int id = 0;
  ASSERT_EQ(object->AddRectangleSurface(&pictures.inputBuffer, &id), IMV_OK);
  ASSERT_EQ(object->SetRectangleSurfacePosition(id, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12), IMV_OK);
  float c[12] = {};
  ASSERT_EQ(object->GetRectangleSurfacePosition(id, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6],
                                                &c[7], &c[8], &c[9], &c[10], &c[11]),
            IMV_OK);
  for (int k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(c[k], k + 1.0f);
  EXPECT_EQ(object->RemoveRectangleSurface(id + 1), IMV_ERR_SURFACE);
}

TEST_F(QlvExpandTest, FreeDestroysTheEngineOnce) {
  m_Libraries.Free(nullptr);  // ignored
  EXPECT_TRUE(m_Watch->Calls().empty());

  CQlvExpand* object = m_Libraries.Load();
  ASSERT_NE(object, nullptr);
  const IMV_CameraInterface* engine = EngineOf(object);
  m_Libraries.Free(object);
  EXPECT_EQ(m_Watch->Count(engine, "IMV_CameraInterface"), 1);
  EXPECT_EQ(m_Watch->Count(engine, "~IMV_CameraInterface"), 1);

  // Each object has an engine of its own.
  CQlvExpand* first = Create();
  CQlvExpand* second = Create();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(EngineOf(first), EngineOf(second));
}

// While one call runs inside the engine, a call of each kind from another thread, GetVersion
// included, waits for it: the held call ends only once the other has either entered the engine
// (the fault) or sleeps on the object's lock.
TEST_F(QlvExpandTest, OneObjectTakesOneCallAtATime) {
  SPictures pictures;
  CQlvExpand* object = Create();
  ASSERT_NE(object, nullptr);
  Configure(object, pictures);
  float pan = 10.0f, tilt = -45.0f, zoom = 60.0f;
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"SetPosition", [&] { object->SetPosition(&pan, &tilt, &zoom, 0, 1); }},
      {"Update", [&] { object->Update(); }},
      {"GetVersion", [&] { object->GetVersion(); }},
      {"GetPosition", [&] { object->GetPosition(&pan, &tilt, &zoom, 1); }},
  };
  for (const auto& [method, call] : calls) {
    SCOPED_TRACE(method);
    m_Watch->ClearCalls();
    std::atomic<bool> held{false};
    std::atomic<pid_t> caller{0};
    std::atomic<bool> callerBlocked{false};
    m_Watch->onEnter = [&](const IMV_CameraInterface*, const std::string& entered) {
      if (entered != "Update" || held.exchange(true)) return;
      const int entries = m_Watch->Entries();
      m_Watch->WaitUntil([&] { return caller.load() != 0; });
      const auto guard = std::chrono::steady_clock::now() + kDeadlockGuard;
      while (m_Watch->Entries() == entries && std::chrono::steady_clock::now() < guard) {
        if (SleepsOnALock(caller.load())) {
          callerBlocked = true;
          return;
        }
        std::this_thread::sleep_for(1ms);
      }
    };
    std::thread holder([&] { object->Update(); });
    ASSERT_TRUE(m_Watch->WaitUntil([&] { return m_Watch->CountLocked("Update") == 1; }));
    std::thread other([&] {
      caller = gettid();
      m_Watch->Notify();
      call();
    });
    holder.join();
    other.join();
    m_Watch->onEnter = nullptr;
    EXPECT_TRUE(callerBlocked.load());
    EXPECT_EQ(m_Watch->Overlaps(method), 0);
    EXPECT_EQ(m_Watch->MaxInsideOneEngine(), 1);
    EXPECT_EQ(m_Watch->CountLocked(method), std::strcmp(method, "Update") == 0 ? 2 : 1);
  }
}

// Calls on two objects run at the same time: each waits inside its engine until the other
// has entered its own, which happens only if neither waits for the other's lock.
TEST_F(QlvExpandTest, TwoObjectsRunAtOnce) {
  SPictures a, b;
  CQlvExpand* first = Create();
  CQlvExpand* second = Create();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  Configure(first, a);
  Configure(second, b);
  const IMV_CameraInterface* engines[2] = {EngineOf(first), EngineOf(second)};
  std::atomic<int> metTheOther{0};
  m_Watch->onEnter = [&](const IMV_CameraInterface* engine, const std::string& method) {
    if (method != "Update") return;
    const IMV_CameraInterface* other = engine == engines[0] ? engines[1] : engines[0];
    if (m_Watch->WaitUntil([&] { return m_Watch->CountLocked(other, "Update") > 0; }))
      ++metTheOther;
  };
  std::thread one([&] { first->Update(); });
  std::thread two([&] { second->Update(); });
  one.join();
  two.join();
  m_Watch->onEnter = nullptr;
  EXPECT_EQ(metTheOther.load(), 2);
}

// While a thread is inside the engine, the static lens-description operations return at
// once; GetVersion and the destructor wait for the running call to end.
TEST_F(QlvExpandTest, StaticLensDescriptionsDoNotWaitForTheLock) {
  SPictures pictures;
  CQlvExpand* object = Create();
  ASSERT_NE(object, nullptr);
  Configure(object, pictures);
  std::atomic<bool> release{false};
  m_Watch->onEnter = [&](const IMV_CameraInterface*, const std::string& method) {
    if (method == "Update") m_Watch->WaitUntil([&] { return release.load(); });
  };
  std::thread holder([&] { object->Update(); });
  ASSERT_TRUE(m_Watch->WaitUntil([&] { return m_Watch->CountLocked("Update") == 1; }));
  EXPECT_EQ(object->StaticGetLensDescriptionCount(), 1);
  EXPECT_NE(object->StaticGetLensDescription(), nullptr);
  release = true;
  m_Watch->Notify();
  holder.join();
  m_Watch->onEnter = nullptr;
  EXPECT_EQ(m_Watch->Overlaps("StaticGetLensDescriptionCount"), 1);
  EXPECT_EQ(m_Watch->Overlaps("StaticGetLensDescription"), 1);
}

TEST_F(QlvExpandTest, GetVersionAndFreeWaitForARunningCall) {
  for (const char* waiting : {"GetVersion", "~IMV_CameraInterface"}) {
    SPictures pictures;
    CQlvExpand* object = m_Libraries.Load();
    ASSERT_NE(object, nullptr);
    char lens[] = "A8TRT";
    object->SetLens(lens);
    Configure(object, pictures);
    std::atomic<bool> callerStarted{false};
    m_Watch->onEnter = [&](const IMV_CameraInterface*, const std::string& method) {
      if (method != "Update") return;
      // The other call must not enter while this one runs: give it every chance to.
      m_Watch->WaitUntil([&] { return callerStarted.load(); });
      m_Watch->WaitUntil([&] { return m_Watch->CountLocked(waiting) > 0; }, 100ms);
    };
    std::thread holder([&] { object->Update(); });
    ASSERT_TRUE(m_Watch->WaitUntil([&] { return m_Watch->CountLocked("Update") == 1; }));
    std::thread caller([&] {
      callerStarted = true;
      m_Watch->Notify();
      if (std::strcmp(waiting, "GetVersion") == 0) {
        object->GetVersion();
      } else {
        m_Libraries.Free(object);
      }
    });
    holder.join();
    caller.join();
    m_Watch->onEnter = nullptr;
    EXPECT_EQ(m_Watch->Overlaps(waiting), 0) << waiting;
    if (std::strcmp(waiting, "GetVersion") == 0) m_Libraries.Free(object);
    m_Watch->ClearCalls();
  }
}

// An exception out of the engine reaches the caller, and the object's lock is free for
// the next thread; one out of the engine's constructor leaves nothing behind.
TEST_F(QlvExpandTest, ExceptionsLeaveTheLockFree) {
  SPictures pictures;
  CQlvExpand* object = Create();
  ASSERT_NE(object, nullptr);
  m_Watch->onEnter = [](const IMV_CameraInterface*, const std::string& method) {
    if (method == "SetFiltering" || method == "IMV_CameraInterface")
      throw std::runtime_error("engine failed");
  };
  EXPECT_THROW(object->SetFiltering(1), std::runtime_error);
  EXPECT_THROW(m_Libraries.Load(), std::runtime_error);
  m_Watch->onEnter = nullptr;

  uint32_t filtering = 9;
  EXPECT_TRUE(CompletesOnAnotherThread([object, &filtering] { object->GetFiltering(&filtering); }));
  EXPECT_EQ(filtering, IMV_FILTER_BILINEAR);
}

}  // namespace
