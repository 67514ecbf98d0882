// Saving the current frame (1021) and exporting what plays (1066). The engines hand over
// copies of what they play; the picture control adds how it shows the picture.

#include <algorithm>
#include <cstdlib>

#include "player/app/ExportCommand.h"
#include "player/app/FrameSaver.h"
#include "player/app/LayoutFrameWnd.h"
#include "player/app/ObvCommonButton.h"
#include "player/app/ObvCommonCheck.h"
#include "player/app/ObvDewarpImageCtrl.h"
#include "player/app/ObvFilePlayerLayoutView.h"
#include "player/app/ObvFilePlayerMain.h"
#include "player/app/PictureFrame.h"
// The stand-in picture of select-file mode, while there is one.
#if __has_include("player/app/PicturePlaceholder.h")
#include "player/app/PicturePlaceholder.h"
#endif
#include "player/app/export/Dewarper.h"
#include "player/engine/PlayerState.h"

namespace {

// The picture control's sizes and dewarper. For a control that cannot tell them (a plain
// stand-in) the frame is fitted into the control as the picture control fits it.
template <typename Control>
void DescribePicture(Control* control, QSize ownSize, SShownPicture* picture) {
  // What the control can tell is only seen on its whole type.
  static_assert(sizeof(Control) > 0);
  picture->CurrentSize = ownSize;
  picture->OwnSize = ownSize;
  if (control == nullptr) return;
  if constexpr (requires(QSize* size) { control->GetPictureSize(size, size); }) {
    QSize shown;
    QSize own;
    control->GetPictureSize(&shown, &own);
    if (own.width() > 0 && own.height() > 0) {
      picture->CurrentSize = shown;
      picture->OwnSize = own;
    }
  } else if (!ownSize.isEmpty()) {
    const RECT fitted = FitPicture(RECT{0, 0, control->width(), control->height()},
                                   ImageRectOf(ownSize.width(), ownSize.height()));
    picture->CurrentSize = QSize(fitted.right - fitted.left, fitted.bottom - fitted.top);
  }
  if constexpr (requires(Dewarper** dewarper) { control->GetDewarper(dewarper); }) {
    Dewarper* dewarper = nullptr;
    control->GetDewarper(&dewarper);
    picture->DewarperObject = dewarper;
  }
}

bool HasSelection(const std::vector<SFileInformationLite>& list) {
  return std::any_of(list.begin(), list.end(), [](const SFileInformationLite& file) { return file.selected != 0; });
}

}  // namespace

void CObvFilePlayerMain::OnBnClickedSaveFrame() {
  const bool selectFile = IsSelectFileMode();
  const int state = selectFile ? m_Core->GetState() : m_Core2->GetState();
  if (state == STOPED || state == PAUSED) {
    SSavedFrame frame;
    bool found = false;
    if (selectFile) {
      found = m_Core->GetCurrentFrame(&frame);
      SShownPicture picture;
      DescribePicture(PictureControl(), QSize(), &picture);
      frame.DewarperObject = picture.DewarperObject;
    } else {
      found = m_Core2->GetCurrentFrame(&frame);
    }
    CFrameSaver(this, &m_SaveFolder).OnBnClickedSaveFrame(state, found ? &frame : nullptr);
  }
  // The button toggles on its click like the transport's; it stands for no state.
  if (auto* button = Control<CObvCommonButton>(1021)) button->SetToggled(0);
}

void CObvFilePlayerMain::OnBnClickedAviConvert() {
  CExportCommand command(this, &m_SaveFolder);
  if (IsSelectFileMode()) {
    SSelectFileExport source;
    source.EngineState = m_Core->GetState();
    source.Locked = m_Core->IsLockedFile();
    source.MovieListSelected = HasSelection(m_MovieList);
    source.AudioListSelected = HasSelection(m_AudioList);
    source.StopEngine = [this] { m_Core->Stop(); };
    // Asked only while the engine stands: its files and frame stay as they are meanwhile.
    if (source.EngineState == STOPED || source.EngineState == PAUSED) {
      m_Core->GetExportFiles(&source);
      SSavedFrame frame;
      const QSize own = m_Core->GetCurrentFrame(&frame) ? QSize(frame.Header.biWidth, std::abs(frame.Header.biHeight)) : QSize();
      DescribePicture(PictureControl(), own, &source.Picture);
      source.Picture.ReverseImage = m_ReverseImageCheck != nullptr && m_ReverseImageCheck->GetCheckState() != 0;
    }
    command.OnBnClickedAviConvert(source);
  } else {
    SIndexRangeExport source;
    source.EngineState = m_Core2->GetState();
    if (!m_Core2->GetExportRange(&source)) source.MovieFiles.clear();
    // The engine knows the recorded size; the selected pane tells how large it is shown.
    if (m_LayoutWindow != nullptr) {
      for (CObvFilePlayerLayoutView* pane : m_LayoutWindow->Panes()) {
        if (!pane->IsSelectedPane() || source.Picture.OwnSize.isEmpty()) continue;
        Dewarper* dewarper = source.Picture.DewarperObject;
        DescribePicture(pane, source.Picture.OwnSize, &source.Picture);
        source.Picture.DewarperObject = dewarper;
      }
    }
    command.OnBnClickedAviConvert(source);
  }
  if (auto* button = Control<CObvCommonButton>(1066)) button->SetToggled(0);
}
