#pragma once
// The program's name and version, under its own title bar with the wide logo.

#include "player/app/SkinnedDialog.h"

class CObvCommonButton;

class CObvFilePlayerInformation : public CSkinnedDialog {
 public:
  explicit CObvFilePlayerInformation(QWidget* parent = nullptr);

  // The program's version ("0.1"); the text is left as it is when none is known.
  static void GetFileVersion(std::string* text);

 protected:
  void OnInitDialog() override;
  void DrawTitleBar(QPainter& painter, bool active) override;

 private:
  const int m_Width = 400;
  const int m_Height = 150;
  const QSize m_TitleSliceSize{5, 21};
  const QRect m_LogoBox{1, 1, 200, 21};
  CObvCommonButton* m_Close;
};
