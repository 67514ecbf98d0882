#pragma once
// A combo box of outline (TrueType) font-family names in the skin's flat grey scheme: the
// closed box and its list are drawn here, the drop button with the control's own bitmaps.
// Fill it by handing each enumerated family to EnumFontFamilyProc, or with AddTrueTypeFamilies.

#include <vector>

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QImage>
#include <QSize>

class CObvCommonCombo : public QComboBox {
 public:
  // Font types of an enumerated family, as the font enumeration reports them.
  static constexpr int kRasterFontType = 1;
  static constexpr int kDeviceFontType = 2;
  static constexpr int kTrueTypeFontType = 4;

  explicit CObvCommonCombo(QWidget* parent = nullptr);

  // The enumeration's callback, the combo box its parameter: a TrueType family whose name the
  // list does not hold yet is added with a copy of its font. Always true: go on.
  static bool EnumFontFamilyProc(const QFont& family, int fontType, void* combo);
  // Enumerates the system's font families into the list.
  void AddTrueTypeFamilies();

  // The font kept for the family at the index; null outside the list.
  const QFont* GetFamilyFont(int index) const;
  int IsPressed() const { return m_Pressed; }
  // The extent of the measured sample text; empty until an item was measured.
  QSize GetTextExtent() const { return m_TextExtent; }
  // The item height: the sample text's height in the control's font (kept as the extent).
  int MeasureItem();
  // The brush of the list and the closed box: the background, or the disabled one.
  const QBrush& CtlColor() const { return isEnabled() ? m_BackgroundBrush : m_DisabledBrush; }
  // Where the drop button is drawn, in the control's coordinates.
  QRect DropButtonRect() const;

  void hidePopup() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  class CItemDelegate;
  void ApplyListColours();

  const QColor m_TextColour;
  const QColor m_DisabledTextColour;
  const QColor m_SelectedTextColour;
  const QColor m_BackgroundColour;
  const QColor m_DisabledBackgroundColour;
  const QColor m_SelectedBackgroundColour;
  const QColor m_FrameColour;
  // Drop button: normal, disabled, pressed.
  const QImage m_Button, m_ButtonDisabled, m_ButtonPressed;
  const QBrush m_BackgroundBrush, m_DisabledBrush, m_SelectedBrush, m_FrameBrush;
  int m_Pressed = 0;
  QSize m_TextExtent;
  // One per family added, in list order.
  std::vector<QFont> m_FamilyFonts;
};
