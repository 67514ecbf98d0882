#include "player/app/ObvCommonStatic.h"

CObvCommonStatic::CObvCommonStatic(QWidget* parent) : QLabel(parent) {
  setFocusPolicy(Qt::NoFocus);
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, QColor(0, 0, 0));
  colours.setColor(QPalette::Window, QColor(200, 200, 200));
  setPalette(colours);
  setAutoFillBackground(true);
}
