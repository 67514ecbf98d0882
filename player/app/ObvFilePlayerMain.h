#pragma once
// The main dialog of the player, for now a frame that stands in for the full one: the skin's
// title bar with close, minimise and information buttons, and the four working folders. It
// ends with OK when closed (close button or Alt+F4); Enter and Esc do not end it.

#include "player/app/SkinnedDialog.h"

class CObvCommonButton;
class CObvCommonEdit;

class CObvFilePlayerMain : public CSkinnedDialog {
 public:
  explicit CObvFilePlayerMain(QWidget* parent = nullptr);

 protected:
  void OnInitDialog() override;
  void done(int result) override;

 private:
  void OnBnClickedInformation();

  const int m_Width = 900;
  const int m_Height = 589;
  CObvCommonButton* m_CloseButton;
  CObvCommonButton* m_MinimiseButton;
  CObvCommonButton* m_InformationButton;
  CObvCommonEdit* m_MovieEdit = nullptr;
  CObvCommonEdit* m_AudioEdit = nullptr;
  CObvCommonEdit* m_IndexEdit = nullptr;
  CObvCommonEdit* m_SaveEdit = nullptr;
};
