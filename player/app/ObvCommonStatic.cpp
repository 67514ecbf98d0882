/*
 * Gives a label fixed colours and no keyboard focus, and builds such labels with their control ids
 * on a dialog.
 */
#include "player/app/ObvCommonStatic.h"

#include "platform/ui/Dialog.h"

CObvCommonStatic::CObvCommonStatic(QWidget* parent) : QLabel(parent) {
  setFocusPolicy(Qt::NoFocus);
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, QColor(0, 0, 0));
  colours.setColor(QPalette::Window, QColor(200, 200, 200));
  setPalette(colours);
  // Without this the label would not paint the window colour set above.
  setAutoFillBackground(true);
}

CObvCommonStatic* AddCommonStatic(QWidget* dialog, int id, const QString& text, const QRect& place) {
  auto* label = new CObvCommonStatic(dialog);
  ui::SetControlId(label, id);
  label->setText(text);
  label->setGeometry(place);
  return label;
}
