// The main dialog's transport: commands to the engines, the controls each play state
// enables, the time slider and the time labels.

#include <cstdio>

#include <QMetaObject>

#include "platform/ui/Messages.h"

#include "player/app/LayoutFrameWnd.h"
#include "player/app/ObvCommonButton.h"
#include "player/app/ObvCommonCheck.h"
#include "player/app/ObvCommonEdit.h"
#include "player/app/ObvCommonListCtrl.h"
#include "player/app/ObvCommonSliderCtrl.h"
#include "player/app/ObvCommonStatic2.h"
#include "player/app/ObvFilePlayerMain.h"
#include "player/app/ObvDewarpImageCtrl.h"

namespace {

// ApplyControlSet and SetControlsNoFile both walk these ids, so a button left out here would keep
// its old toggle and enabled state.
constexpr int kTransportButtons[] = {1069, 1071, 1014, 1013, 1012, 1020, 1015, 1067};

std::string SpeedText(int speed) {
  char text[32];
  std::snprintf(text, sizeof text, " X%d ", speed);
  return text;
}

}  // namespace

// Engine threads ask too: the mode is mirrored when the check box changes.
bool CObvFilePlayerMain::IsSelectFileMode() const { return m_SelectFileMode.load(); }

// --- Formats and slider arithmetic -------------------------------------------------------

std::string CObvFilePlayerMain::FormatTimeCode(const SObvCoreTime& time) {
  char text[64];
  std::snprintf(text, sizeof text, " %04d/%02d/%02d %02d:%02d:%02d.%03d ", time.GetYear(), time.GetMonth(), time.GetDay(),
                time.GetHour(), time.GetMinute(), time.GetSecond(), time.GetMillisecond());
  std::string shown = text;
  // Hundredths are shown: the last digit of the milliseconds goes.
  shown.erase(shown.size() - 2, 1);
  return shown;
}

std::string CObvFilePlayerMain::FormatRangeTime(const SObvCoreTime& time) {
  char text[64];
  std::snprintf(text, sizeof text, " %04d/%02d/%02d %02d:%02d:%02d ", time.GetYear(), time.GetMonth(), time.GetDay(),
                time.GetHour(), time.GetMinute(), time.GetSecond());
  return text;
}

int CObvFilePlayerMain::IndexSliderRange(const SObvCoreTime& begin, const SObvCoreTime& end) {
  const int64_t length = end.ToMilliseconds() - begin.ToMilliseconds();
  // One step per millisecond until kIndexSliderRange is reached; longer ranges are squeezed into
  // that many steps. The clamp runs in 64 bits, before the cast could overflow, and an end before
  // the begin gives 0.
  return static_cast<int>(std::clamp<int64_t>(length, 0, kIndexSliderRange));
}

int CObvFilePlayerMain::SliderPageSize(int length, bool indexMode) {
  // A tenth of the range, but at least 10 in index mode and 1 otherwise: an index length of 50
  // gives 10 and 500 gives 50, while a movie length of 25 gives 2.
  if (indexMode) return length / 10 > 10 ? length / 10 : 10;
  return length > 10 ? length / 10 : 1;
}

// A zero range (begin equal to end) stands for the begin time at position 0.
SObvCoreTime CObvFilePlayerMain::IndexSliderTime(const SObvCoreTime& begin, const SObvCoreTime& end, int position, int range) {
  const int64_t from = begin.ToMilliseconds();
  const int64_t length = end.ToMilliseconds() - from;
  if (range <= 0 || length <= 0 || position <= 0) return SObvCoreTime::FromMilliseconds(from);
  // Multiplied before dividing to keep the precision, and in 64 bits to hold the product: 90000 ms
  // at position 250 of 1000 gives 22500 ms after begin. Positions past the range count as its end.
  const uint64_t offset = static_cast<uint64_t>(length) * static_cast<uint64_t>(std::min(position, range)) / static_cast<uint64_t>(range);
  return SObvCoreTime::FromMilliseconds(from + static_cast<int64_t>(offset));
}

// Inverse of IndexSliderTime, with times outside the range pinned to its ends: 22500 of 90000 ms
// gives 250 of 1000. Both round down, so a position turned into a time and back can come out one
// lower: with length 7 and range 5, position 1 gives 1 ms and then 0.
int CObvFilePlayerMain::IndexSliderPosition(const SObvCoreTime& begin, const SObvCoreTime& end, const SObvCoreTime& time, int range) {
  const int64_t from = begin.ToMilliseconds();
  const int64_t length = end.ToMilliseconds() - from;
  const int64_t offset = time.ToMilliseconds() - from;
  if (range <= 0 || length <= 0 || offset <= 0) return 0;
  if (offset >= length) return range;
  return static_cast<int>(static_cast<uint64_t>(offset) * static_cast<uint64_t>(range) / static_cast<uint64_t>(length));
}

// --- Commands ----------------------------------------------------------------------------

void CObvFilePlayerMain::OnBnClickedPlay() {
  // Clicking the running command again pauses it. m_Core has separate states for normal, slow and
  // reverse play, while m_Core2 uses state 9 for them all, so there the speed has to match too.
  // The slow and reverse buttons follow the same pattern.
  if (IsSelectFileMode()) {
    if (m_Core->GetState() == 9) m_Core->Pause(); else m_Core->Play();
  } else if (m_Core2->GetState() == 9 && m_Core2->GetSpeed() == 1) {
    m_Core2->PauseIfLoaded();
  } else {
    m_Core2->PlayIfLoaded(1);
  }
}

void CObvFilePlayerMain::OnBnClickedPause() {
  if (IsSelectFileMode()) {
    // In state 8 the button resumes instead, and the engine's speed picks the command: 2, 4 and 8
    // are fast, 200 is slow, -1 is reverse, and other values play normally.
    if (m_Core->GetState() != 8) {
      m_Core->Pause();
      return;
    }
    const int speed = m_Core->GetSpeed();
    if (speed == 2 || speed == 4 || speed == 8) m_Core->PlayFast(speed);
    else if (speed == 200) m_Core->PlaySlow();
    else if (speed == -1) m_Core->Reverse();
    else m_Core->Play();
  } else if (m_Core2->GetState() == 8) {
    const int speed = m_Core2->GetSpeed();
    m_Core2->PlayIfLoaded(speed == 0 ? 1 : speed);
  } else {
    m_Core2->PauseIfLoaded();
  }
}

void CObvFilePlayerMain::OnBnClickedStop() {
  if (IsSelectFileMode()) m_Core->Stop(); else m_Core2->StopIfLoaded();
}

void CObvFilePlayerMain::OnBnClickedPlayFast() {
  const int speed = IsSelectFileMode() ? m_Core->GetSpeed() : m_Core2->GetSpeed();
  // Clicks step through 2, 4, 8 and then 2 again; from another speed, such as 1, 200 or -1, they
  // start at 2.
  const int next = speed == 2 ? 4 : speed == 4 ? 8 : 2;
  if (IsSelectFileMode()) m_Core->PlayFast(next); else m_Core2->PlayIfLoaded(next);
}

void CObvFilePlayerMain::OnBnClickedPlayFrame() {
  if (IsSelectFileMode()) m_Core->PlayFrame(); else m_Core2->PlayFrameIfLoaded(1);
}

void CObvFilePlayerMain::OnBnClickedPlaySlow() {
  if (IsSelectFileMode()) {
    if (m_Core->GetState() == 12) m_Core->Pause(); else m_Core->PlaySlow();
  } else if (m_Core2->GetState() == 9 && m_Core2->GetSpeed() == 200) {
    m_Core2->PauseIfLoaded();
  } else {
    m_Core2->PlayIfLoaded(200);
  }
}

void CObvFilePlayerMain::OnBnClickedReverse() {
  if (IsSelectFileMode()) {
    if (m_Core->GetState() == 5) m_Core->Pause(); else m_Core->Reverse();
  } else if (m_Core2->GetState() == 9 && m_Core2->GetSpeed() == -1) {
    m_Core2->PauseIfLoaded();
  } else {
    m_Core2->PlayIfLoaded(-1);
  }
}

void CObvFilePlayerMain::OnBnClickedReverseFrame() {
  if (IsSelectFileMode()) {
    if (m_Core->GetState() == 6) m_Core->Pause(); else m_Core->ReverseFrame();
  } else {
    m_Core2->PlayFrameIfLoaded(-1);
  }
}

void CObvFilePlayerMain::OnBnClickedReverseImage() {
  const int check = m_ReverseImageCheck->GetCheckState();
  if (IsSelectFileMode()) {
    m_Core->ReverseImage(check == 1);
    // Repeating the rest state shows the current picture turned.
    const int state = m_Core->GetState();
    if (state == 7) m_Core->Stop();
    else if (state == 8) m_Core->Pause();
    return;
  }
  // Check state 2, which UpdateReverseImageCheck sets for a mixture, counts as on here; in
  // select-file mode just 1 does.
  m_Core2->ReverseImage(check != 0);
  for (auto& pair : m_IndexSelectionOrder) pair.second = check;
  const int state = m_Core2->GetState();
  if (state == 7) m_Core2->StopIfLoaded();
  else if (state == 8) m_Core2->PauseIfLoaded();
}

// The engine's answer (play mode 3 or 4) sets the check box, not the click.
void CObvFilePlayerMain::OnBnClickedSynchronize() { m_Core->Synchronize(m_Core->GetMode() == 3); }

void CObvFilePlayerMain::OnHScroll(int code) {
  if (code == 8) return;
  // While the slider is pressed, codes other than 2 and 3 cause no seek.
  if (m_Slider->IsPressed() != 0 && code != 2 && code != 3) return;
  if (IsSelectFileMode()) {
    // A movie's slider counts milliseconds from its begin, so position 1500 means begin plus 1.5
    // seconds. Goto takes no argument: SetCurrent has to set the target first.
    const SObvCoreTime target = SObvCoreTime::FromMilliseconds(m_Core->GetBegin().ToMilliseconds() + m_Slider->sliderPosition());
    m_Core->SetCurrent(target);
    m_Core->Goto();
  } else {
    SObvCoreTime begin, end;
    {
      // Begin and end are copied under one lock so that they belong to the same range, and the
      // lock is released before the engine is called.
      std::lock_guard<std::mutex> guard(m_IndexRangeLock);
      begin = m_IndexBegin;
      end = m_IndexEnd;
    }
    m_Core2->GotoIfLoaded(IndexSliderTime(begin, end, m_Slider->sliderPosition(), m_IndexSliderRange.load()));
    m_Core2->PauseIfLoaded();
  }
}

// --- Control sets ------------------------------------------------------------------------

void CObvFilePlayerMain::OnChangePlayState(int state) {
  if (IsSelectFileMode()) {
    switch (state) {
      case 5: SetControlsReverse(); break;
      case 7:
        // The engine stops at the end of the movie, before the end can be seen on a frame.
        if (m_FullScreen) LeaveFullScreen(m_Picture);
        SetControlsStopped();
        break;
      case 8: SetControlsPaused(); break;
      case 9: SetControlsPlaying(); break;
      case 11: SetControlsFast(); break;
      case 12: SetControlsSlow(); break;
      default: break;
    }
    return;
  }
  switch (state) {
    case 0: SetControlsNoFile(); break;
    case 7: SetControlsStopped(); break;
    case 8: SetControlsPaused(); break;
    case 9:
      // State 9 covers normal, fast, slow and reverse play in the index engine, so the speed
      // chooses the set.
      switch (m_Core2->GetSpeed()) {
        case 1: SetControlsPlaying(); break;
        case 2: case 4: case 8: SetControlsFast(); break;
        case 200: SetControlsSlow(); break;
        case -1: SetControlsReverse(); break;
        default: break;
      }
      break;
    case 13:
    case 14:
      // In states 13 and 14 full screen is left first, then the engine is stopped and the stopped
      // controls are set at once, without waiting for a state 7.
      if (m_FullScreen) LeaveFullScreen(m_LayoutWindow);
      m_Core2->StopIfLoaded();
      SetControlsStopped();
      break;
    default:
      break;
  }
}

// One toggled button; the playing sets (reverse, playing, fast, slow) leave only the
// running commands enabled and lock the lists, the paused and stopped sets enable all.
void CObvFilePlayerMain::ApplyControlSet(int toggled, bool playingSet, bool paused) {
  for (int id : kTransportButtons) {
    auto* button = Control<CObvCommonButton>(id);
    button->SetToggled(id == toggled ? 1 : 0);
    // The other six buttons stay usable while something runs, so the user can change over
    // directly.
    const bool enabled = !(playingSet && (id == 1071 || id == 1020));
    button->setEnabled(enabled);
    button->SetActive(enabled ? 1 : 0);
  }
  for (int id : {1001, 1004}) Control<QWidget>(id)->setEnabled(!playingSet);
  // The lists stay locked while paused too, although the slider is free again; the stopped set
  // releases them.
  const bool listsEnabled = !playingSet && !paused;
  for (int id : {1030, 1034, 10003, 1032, 1036, 10002, 10001}) Control<QWidget>(id)->setEnabled(listsEnabled);
  auto* save = Control<CObvCommonButton>(1021);
  const bool saveEnabled = !playingSet && m_Core->GetMode() != 2;
  save->setEnabled(saveEnabled);
  save->SetActive(playingSet ? 0 : 1);
  auto* exportButton = Control<CObvCommonButton>(1066);
  exportButton->setEnabled(!playingSet);
  exportButton->SetActive(playingSet ? 0 : 1);
  m_Slider->setEnabled(!playingSet);
  // The speed label belongs to fast play alone, so the 200 and -1 of slow and reverse play do not
  // show.
  Control<QWidget>(1063)->setVisible(toggled == 1015);
}

void CObvFilePlayerMain::SetControlsReverse() {
  ApplyControlSet(1069, true, false);
  // ApplyControlSet leaves the synchronize check box to its callers. In play mode 6 it keeps the
  // state it had; in other modes it is locked here, and SetControlsStopped releases it in modes 3
  // and 4.
  if (m_Core->GetMode() != 6) m_SyncCheck->setEnabled(false);
}

void CObvFilePlayerMain::SetControlsPlaying() {
  ApplyControlSet(1012, true, false);
  if (m_Core->GetMode() != 6) m_SyncCheck->setEnabled(false);
}

void CObvFilePlayerMain::SetControlsFast() {
  ApplyControlSet(1015, true, false);
  if (m_Core->GetMode() != 6) m_SyncCheck->setEnabled(false);
}

void CObvFilePlayerMain::SetControlsSlow() {
  ApplyControlSet(1067, true, false);
  if (m_Core->GetMode() != 6) m_SyncCheck->setEnabled(false);
}

void CObvFilePlayerMain::SetControlsPaused() {
  ApplyControlSet(1013, false, true);
  if (m_Core->GetMode() != 6) m_SyncCheck->setEnabled(false);
}

void CObvFilePlayerMain::SetControlsStopped() {
  ApplyControlSet(1014, false, false);
  const int mode = m_Core->GetMode();
  m_SyncCheck->setEnabled(mode == 3 || mode == 4);
}

void CObvFilePlayerMain::SetControlsNoFile() {
  for (int id : kTransportButtons) {
    auto* button = Control<CObvCommonButton>(id);
    button->SetToggled(id == 1014 ? 1 : 0);
    button->setEnabled(false);
    button->SetActive(0);
  }
  for (int id : {1001, 1004, 1030, 1034, 10003, 1032, 1036, 10002}) Control<QWidget>(id)->setEnabled(true);
  for (int id : {1021, 1066}) {
    Control<CObvCommonButton>(id)->setEnabled(false);
    Control<CObvCommonButton>(id)->SetActive(0);
  }
  m_Slider->setEnabled(false);
  Control<QWidget>(1063)->hide();
  if (m_Core->GetMode() != 6) m_SyncCheck->setEnabled(false);
}

// --- Time display ------------------------------------------------------------------------

void CObvFilePlayerMain::SetPictureDrawMode(int mode) {
  m_Picture->Lock();
  m_Picture->SetDrawMode(mode);
  m_Picture->Unlock();
}

void CObvFilePlayerMain::SetLabel(int id, const std::string& text) {
  if (auto* label = Control<CObvCommonStatic2>(id)) label->SetTextAndRedraw(text.c_str());
}

void CObvFilePlayerMain::ShowTimeLabels(bool movie, bool audio) {
  const int all[] = {1059, 1060, 1061, 1062, 1063, 1056, 1057, 1064, 1065, 1074, 1073};
  if (!movie && !audio) {
    for (int id : all) Control<QWidget>(id)->hide();
    return;
  }
  // With audio alone the second row moves up into the place of the movie labels, which are hidden
  // just after. The next LayoutTimeLabels puts it back into its own row.
  if (audio && !movie) {
    Control<QWidget>(1060)->setGeometry(Control<QWidget>(1059)->geometry());
    Control<QWidget>(1062)->setGeometry(Control<QWidget>(1061)->geometry());
  }
  Control<QWidget>(1059)->setVisible(movie);
  Control<QWidget>(1061)->setVisible(movie);
  const int mode = m_Core->GetMode();
  // Next to a movie the audio row shows in modes 3 and 5 only. The speed label 1063 is not shown
  // here, as ApplyControlSet decides about it.
  const bool showAudio = (audio && !movie) || (movie && audio && (mode == 3 || mode == 5));
  Control<QWidget>(1060)->setVisible(showAudio);
  Control<QWidget>(1062)->setVisible(showAudio);
  for (int id : {1056, 1057, 1064, 1065, 1074, 1073}) Control<QWidget>(id)->show();
}

void CObvFilePlayerMain::UpdateReverseImageCheck() {
  int reversed = 0;
  const int count = m_Core2->GetEntryCount();
  for (int i = 0; i < count; ++i) reversed += m_Core2->IsEntryReverseImage(i) ? 1 : 0;
  // 0 for none, 1 for all and 2 for a mixture: one turned entry of four gives 2. The test for 0
  // comes first, so without entries the box is clear.
  m_ReverseImageCheck->SetCheckState(reversed == 0 ? 0 : reversed == count ? 1 : 2);
}

// The slider's range is set on the user-interface thread; the engine does not wait for it.
// Positions posted after it arrive after it.
void CObvFilePlayerMain::SetSliderRange(int length, bool indexMode) {
  const int maximum = std::max(0, length);
  const int page = SliderPageSize(maximum, indexMode);
  // The lambda holds its own copies of the numbers, since it runs after this call has queued it.
  QMetaObject::invokeMethod(
      m_Slider,
      [slider = m_Slider, maximum, page] {
        slider->setRange(0, maximum);
        slider->setPageStep(page);
      },
      Qt::QueuedConnection);
}

int CObvFilePlayerMain::ChangeTimeRange(const SObvCoreTime& begin, const SObvCoreTime& end) {
  SetLabel(1064, FormatRangeTime(begin));
  SetLabel(1065, FormatRangeTime(end));
  if (IsSelectFileMode()) {
    // Both times are set before GetLength is asked, so the slider's range is read after the engine
    // has them.
    m_Core->SetBegin(begin);
    m_Core->SetEnd(end);
    SetSliderRange(m_Core->GetLength(), false);
  } else {
    {
      // OnHScroll and ShowMovieTimeCode read both ends under this lock, so neither combines a new
      // begin with an old end.
      std::lock_guard<std::mutex> guard(m_IndexRangeLock);
      m_IndexBegin = begin;
      m_IndexEnd = end;
    }
    const int range = IndexSliderRange(begin, end);
    m_IndexSliderRange = range;
    SetSliderRange(range, true);
  }
  return 0;
}

int CObvFilePlayerMain::ChangeMovieTimeCode(const SObvCoreTime& time) { return ShowMovieTimeCode(time, time); }

// The two times may differ: shown goes into the label, while time moves the slider and, in
// select-file mode, the engine's current time.
int CObvFilePlayerMain::ShowMovieTimeCode(const SObvCoreTime& shown, const SObvCoreTime& time) {
  SetLabel(1061, FormatTimeCode(shown));
  if (IsSelectFileMode()) {
    SetLabel(1063, SpeedText(m_Core->GetSpeed()));
    m_Core->SetCurrent(time);
    m_Slider->PostPosition(m_Core->GetPosition());
  } else {
    SetLabel(1063, SpeedText(m_Core2->GetSpeed()));
    SObvCoreTime begin, end;
    {
      std::lock_guard<std::mutex> guard(m_IndexRangeLock);
      begin = m_IndexBegin;
      end = m_IndexEnd;
    }
    m_Slider->PostPosition(IndexSliderPosition(begin, end, time, m_IndexSliderRange.load()));
  }
  return 0;
}

int CObvFilePlayerMain::ChangeAudioTimeCode(const SObvCoreTime& time) {
  SetLabel(1062, FormatTimeCode(time));
  SetLabel(1063, SpeedText(m_Core->GetSpeed()));
  // Only in mode 2 does the audio time move the slider; in other modes it would compete with the
  // positions ShowMovieTimeCode posts.
  if (m_Core->GetMode() == 2) {
    m_Core->SetCurrent(time);
    m_Slider->PostPosition(m_Core->GetPosition());
  }
  return 0;
}

// --- Mode switch -------------------------------------------------------------------------

void CObvFilePlayerMain::OnBnClickedSelectFileMode() {
  const bool selectFile = m_ModeCheck->GetCheckState() == 1;
  // Set before the engines are called below, because IsSelectFileMode answers from this member, on
  // engine threads too.
  m_SelectFileMode = selectFile;
  for (int id : {1029, 1030, 1031, 1032, 1033, 1034, 1035, 1036, 1016}) Control<QWidget>(id)->setVisible(selectFile);
  for (int id : {10005, 10003, 10004, 10002}) Control<QWidget>(id)->setVisible(!selectFile);
  if (selectFile) {
    m_Picture->show();
    if (m_LayoutWindow != nullptr) m_LayoutWindow->hide();
    // Selecting the item again prepares its file anew.
    auto reselect = [this](CObvCommonListCtrl* list) {
      for (int row = 0; row < list->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        if (!item->isSelected()) continue;
        SetFileItemState(list, item, false);
        SetFileItemState(list, item, true);
        return true;
      }
      return false;
    };
    // Without a selected movie row nothing is prepared anew, so the engine is told to unprepare
    // its movie.
    if (!reselect(m_MovieListCtrl)) m_Core->UnprepareMovie();
    reselect(m_AudioListCtrl);
    UpdateSelectFileControls();
  } else {
    m_Picture->hide();
    if (m_LayoutWindow != nullptr) m_LayoutWindow->show();
    const std::vector<int> selected = SelectedIndexItems();
    if (!selected.empty()) {
      // NoUpdate makes the row current without changing which rows are selected.
      m_IndexListCtrl->setCurrentItem(m_IndexListCtrl->topLevelItem(selected.front()), 0, QItemSelectionModel::NoUpdate);
      // Posted, not called, so the files are loaded after this handler has returned.
      ui::PostMessage(this, WM_LOAD_INDEX_FILES, 0, 0);
    } else {
      m_Core->UnprepareIndexFile();
    }
  }
}

void CObvFilePlayerMain::UpdateSelectFileControls() {
  for (int id : {1056, 1057, 1059, 1060, 1061, 1062, 1064, 1065}) Control<QWidget>(id)->hide();
  // isVisible is also false while the dialog itself is not on screen; !isHidden covers a picture
  // that would appear along with it.
  if (m_Picture->isVisible() || !m_Picture->isHidden()) {
    m_Picture->hide();
    SetPictureDrawMode(0);
    Control<QWidget>(1074)->hide();
    Control<QWidget>(1073)->hide();
  }
}
