/*
 * Draws a font-family combo box, both the closed control and the items of its list. Families come
 * in through EnumFontFamilyProc, which appends the name to the list and the font to a vector in
 * step, so one index serves both. The closed box is painted from the enabled and pressed state,
 * while the delegate paints items with the combo's own brushes and font. The view's palette is a
 * copy of the colours and is set again when the enabled state changes.
 */
#include "player/app/ObvCommonCombo.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

namespace {

constexpr int kButtonSize = 16;

// A drop button of the grey scheme: a framed face with a down arrow.
QImage DropButton(QColor face, QColor arrow) {
  QImage image(kButtonSize, kButtonSize, QImage::Format_RGB32);
  image.fill(face);
  QPainter painter(&image);
  painter.setPen(QColor(128, 128, 128));
  // A one-pixel outline covers one pixel more than the given width and height, so 15 draws columns
  // 0 to 15 of the 16-pixel image.
  painter.drawRect(0, 0, kButtonSize - 1, kButtonSize - 1);
  painter.setPen(Qt::NoPen);
  painter.setBrush(arrow);
  const QPoint arrowPoints[] = {{4, 6}, {12, 6}, {8, 11}};
  painter.drawPolygon(arrowPoints, 3);
  return image;
}

}  // namespace

// The list's items: one line of the family name on the normal or the selected colours.
class CObvCommonCombo::CItemDelegate : public QStyledItemDelegate {
 public:
  explicit CItemDelegate(CObvCommonCombo* combo) : QStyledItemDelegate(combo), m_Combo(combo) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    // The view uses this painter for its other items too, so the pen and font set here must not
    // leak out.
    painter->save();
    painter->fillRect(option.rect, selected ? m_Combo->m_SelectedBrush : m_Combo->m_BackgroundBrush);
    painter->setPen(selected ? m_Combo->m_SelectedTextColour : m_Combo->m_TextColour);
    painter->setFont(m_Combo->font());
    const QRect textBox = option.rect.adjusted(5, 0, 0, 0);
    painter->drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      m_Combo->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, textBox.width()));
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // MeasureItem has to run first: it stores the extent whose width the next line reads.
    const int height = m_Combo->MeasureItem();
    return QSize(m_Combo->GetTextExtent().width(), height);
  }

 private:
  CObvCommonCombo* m_Combo;
};

// The brushes and button images are const and built here; the brushes copy colour members, so the
// header must keep declaring the colours before them.
CObvCommonCombo::CObvCommonCombo(QWidget* parent)
    : QComboBox(parent),
      m_TextColour(0, 0, 0),
      m_DisabledTextColour(128, 128, 128),
      m_SelectedTextColour(255, 255, 255),
      m_BackgroundColour(220, 220, 220),
      m_DisabledBackgroundColour(200, 200, 200),
      m_SelectedBackgroundColour(128, 128, 128),
      m_FrameColour(128, 128, 128),
      m_Button(DropButton(QColor(220, 220, 220), QColor(0, 0, 0))),
      m_ButtonDisabled(DropButton(QColor(200, 200, 200), QColor(128, 128, 128))),
      m_ButtonPressed(DropButton(QColor(240, 240, 240), QColor(0, 0, 0))),
      m_BackgroundBrush(m_BackgroundColour),
      m_DisabledBrush(m_DisabledBackgroundColour),
      m_SelectedBrush(m_SelectedBackgroundColour),
      m_FrameBrush(m_FrameColour) {
  // The delegate's parent is this combo, which deletes it and so outlives the pointer the delegate
  // keeps.
  setItemDelegate(new CItemDelegate(this));
  ApplyListColours();
}

bool CObvCommonCombo::EnumFontFamilyProc(const QFont& family, int fontType, void* combo) {
  auto* self = static_cast<CObvCommonCombo*>(combo);
  // MatchFixedString compares the entire text without regard to case, so after "Arial" a family
  // reported as "arial" is not added again.
  const QString name = family.family();
  // The whole name, not its beginning: "Arial" is a family of its own beside "Arial Black".
  if (fontType == kTrueTypeFontType && !name.isEmpty() && self->findText(name, Qt::MatchFixedString) < 0) {
    // Name and font are added together or not at all; GetFamilyFont relies on item n having its
    // font at position n.
    self->addItem(name);
    self->m_FamilyFonts.push_back(family);
  }
  return true;
}

void CObvCommonCombo::AddTrueTypeFamilies() {
  for (const QString& name : QFontDatabase::families()) {
    const QFont family(name);
    // Only smoothly scalable families get the type that EnumFontFamilyProc accepts; the two other
    // types are passed on and dropped there.
    const int type = QFontDatabase::isSmoothlyScalable(name) ? kTrueTypeFontType
                     : QFontDatabase::isBitmapScalable(name) ? kDeviceFontType
                                                            : kRasterFontType;
    if (!EnumFontFamilyProc(family, type, this)) break;
  }
}

// The pointer leads into the vector, so adding another family may invalidate it; use it at once or
// copy the font.
const QFont* CObvCommonCombo::GetFamilyFont(int index) const {
  if (index < 0 || index >= static_cast<int>(m_FamilyFonts.size())) return nullptr;
  return &m_FamilyFonts[static_cast<size_t>(index)];
}

int CObvCommonCombo::MeasureItem() {
  const QFontMetrics metrics(font());
  const QString sample = QStringLiteral("OBVCOMMONCombo");
  // Measured afresh on each call, so a changed control font is picked up the next time an item is
  // sized.
  m_TextExtent = QSize(metrics.horizontalAdvance(sample), metrics.height());
  return m_TextExtent.height();
}

QRect CObvCommonCombo::DropButtonRect() const {
  // As wide as the system's drop button, at the right edge, the control's full height.
  const int width = std::min(this->width(), style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
  return QRect(this->width() - width, 0, width, height());
}

void CObvCommonCombo::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool enabled = isEnabled();
  painter.fillRect(rect(), CtlColor());
  painter.setPen(enabled ? m_TextColour : m_DisabledTextColour);
  painter.setFont(font());
  const QRect button = DropButtonRect();
  // Text starts 8 pixels in and ends at the button: a button at 84 leaves 76 pixels. The maximum
  // avoids a negative width when the button takes nearly all the room.
  const QRect textBox(8, 0, std::max(0, button.left() - 8), height());
  painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(currentText(), Qt::ElideRight, textBox.width()));
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(button, !enabled ? m_ButtonDisabled : m_Pressed != 0 ? m_ButtonPressed : m_Button);
  painter.setPen(QPen(m_FrameBrush, 1));
  painter.setBrush(Qt::NoBrush);
  // The frame surrounds the text part only, as the button image has its own; with the button at 84
  // it covers columns 0 to 83. Nothing is left to frame when the button fills the control.
  if (button.left() > 0) painter.drawRect(0, 0, button.left() - 1, height() - 1);
}

void CObvCommonCombo::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Set before the base class handles the press, since that can open the list, and hidePopup
    // must find the flag set to clear it.
    m_Pressed = 1;
    update();
  }
  QComboBox::mousePressEvent(event);
}

void CObvCommonCombo::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && m_Pressed != 0) {
    m_Pressed = 0;
    update();
  }
  QComboBox::mouseReleaseEvent(event);
}

void CObvCommonCombo::hidePopup() {
  QComboBox::hidePopup();
  // The open list takes the release of the click that opened it.
  if (m_Pressed != 0) {
    m_Pressed = 0;
    update();
  }
}

void CObvCommonCombo::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) ApplyListColours();
  QComboBox::changeEvent(event);
}

void CObvCommonCombo::ApplyListColours() {
  QPalette palette = view()->palette();
  // CtlColor depends on the enabled state at this moment, which is why changeEvent calls this
  // method again on EnabledChange.
  palette.setBrush(QPalette::Base, CtlColor());
  palette.setColor(QPalette::Text, isEnabled() ? m_TextColour : m_DisabledTextColour);
  palette.setBrush(QPalette::Highlight, m_SelectedBrush);
  palette.setColor(QPalette::HighlightedText, m_SelectedTextColour);
  view()->setPalette(palette);
}
