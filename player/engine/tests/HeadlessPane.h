#pragma once
// A pane of index mode without widgets, for the engine's tests.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/media/BitmapHeader.h"
#include "player/engine/LayoutPaneSink.h"
#include "player/engine/ObvQlvCore2.h"
#include "player/engine/tests/ReportWaiter.h"

namespace enginetest {

// A pane without widgets: what the schedulers showed in it, in order ("#n" for frame n).
class CHeadlessPane final : public ILayoutPaneSink, public CReportWaiter {
 public:
  // Frames are stamped with the engine's clock, in ms past `origin`.
  CHeadlessPane(CObvQlvCore2* engine, int64_t origin) : m_Engine(engine), m_Origin(origin) {}

  void Lock() override { m_Lock.lock(); }
  void Unlock() override { m_Lock.unlock(); }
  void ClearText() override {}
  void SetFrameHeader(const BITMAPINFOHEADER& header) override { m_Width = header.biWidth; }
  int Width() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Width;
  }
  void SetFrameBits(const uint8_t* bits) override { m_Frame = bits[0]; }
  void SetDisplayState(int) override {}
  void DrawCameras() override {
    const int64_t clock = m_Engine->GetCurrentTime().ToMilliseconds() - m_Origin;
    std::string shown = "#";
    shown += std::to_string(m_Frame);  // "#" + ... trips a false -Wrestrict of g++ 12 at -O2
    Record([&] {
      m_Shown.push_back(shown);
      m_FrameClocks.push_back(clock);
    });
  }
  void Paint() override {}
  void ShowText(const std::string& text) override {
    Record([&] { m_Shown.push_back(text); });
  }
  void SetEntry(CQlvIndexFile2* entry) override { m_Entry.store(entry); }
  CQlvIndexFile2* GetEntry() const override { return m_Entry.load(); }
  bool IsSelectedPane() const override { return m_Selected.load(); }
  void SelectDewarper(const SDewarpPresetList&, os::CDynamicLibrary*, bool) override {}
  Dewarper* GetDewarper() override { return nullptr; }
  void GetImagePlacement(int32_t*, int32_t*, int32_t*, int32_t*) override {}

  std::string Last() {
    return Read([&] { return m_Shown.empty() ? std::string() : m_Shown.back(); });
  }
  size_t Count() {
    return Read([&] { return m_Shown.size(); });
  }
  std::atomic<bool> m_Selected{false};
  // Read under Read() only.
  std::vector<std::string> m_Shown;
  std::vector<int64_t> m_FrameClocks;  // the clock (past the start) at each frame shown

 private:
  CObvQlvCore2* m_Engine;
  int64_t m_Origin;
  std::mutex m_Lock;
  int m_Width = 0;
  int m_Frame = 0;
  std::atomic<CQlvIndexFile2*> m_Entry{nullptr};
};

}  // namespace enginetest
