#pragma once
// A plain label of the grey scheme: black text on the dialog face.

#include <QLabel>

class CObvCommonStatic : public QLabel {
 public:
  explicit CObvCommonStatic(QWidget* parent = nullptr);
};

// A label of the dialog with its control id, text and place.
CObvCommonStatic* AddCommonStatic(QWidget* dialog, int id, const QString& text, const QRect& place);
