#pragma once
// The export dialog: the picture size (as shown, or 100, 75, 50 or 25 percent of the recorded
// size; even on both sides, in the recorded picture's aspect), the camera-name and time
// overlays, and the output file.

#include <string>

#include <QSize>

#include "player/app/SkinnedDialog.h"

class CObvCommonButton;
class CObvCommonCheck;
class CObvCommonEdit;
class CObvCommonRadio;
class CObvCommonStatic;

struct SExportSettings {
  bool CameraName = false;
  bool Time = false;
  std::string OutputPath;
  int Width = 0;
  int Height = 0;
};

class CObvFilePlayerExport : public CSkinnedDialog {
 public:
  explicit CObvFilePlayerExport(QWidget* parent = nullptr);

  // Before DoModal: the picture as shown, the recorded picture, the initial folder and the
  // default file name.
  void SetSizes(const QSize& currentSize, const QSize& ownSize, const std::string& folder, const std::string& fileName);
  // After DoModal ended with OK.
  void GetResult(SExportSettings* result) const { *result = m_Result; }
  // The path the user confirmed replacing in the "..." dialog (empty when none).
  const std::string& ReplaceConfirmed() const { return m_ReplaceConfirmed; }

 protected:
  void OnInitDialog() override;
  // Closing the window is a cancel.
  void OnCancel() override { EndDialog(ui::IDCANCEL); }

 private:
  void OnBnClickedOk();
  void OnBnClickedBrowse();

  const int m_Width = 340;
  const int m_Height = 340;
  QSize m_CurrentSize;
  QSize m_OwnSize;
  std::string m_Folder;
  std::string m_FileName;
  SExportSettings m_Result;
  std::string m_ReplaceConfirmed;

  CObvCommonButton* m_Close;
  CObvCommonRadio* m_SizeRadios[5];
  CObvCommonStatic* m_ScaleLabel;
  CObvCommonStatic* m_OwnSizeLabel;
  CObvCommonCheck* m_CameraNameCheck;
  CObvCommonCheck* m_TimeCheck;
  CObvCommonEdit* m_PathEdit;
  CObvCommonButton* m_Browse;
  CObvCommonButton* m_Ok;
  CObvCommonButton* m_CancelButton;
};
