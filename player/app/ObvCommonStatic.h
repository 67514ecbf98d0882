#pragma once
// A plain label of the grey scheme: black text on the dialog face.

#include <QLabel>

class CObvCommonStatic : public QLabel {
 public:
  explicit CObvCommonStatic(QWidget* parent = nullptr);
};
