#pragma once
// The file lists of the main dialog: an owner-drawn report list in the grey scheme. Its
// selected entries can be dragged to any window that takes file drops, as the full paths
// folder + entry text; a list that takes drops itself (SetAcceptFiles) appends the ".cam" and
// ".aud" files dropped on it, shows a white frame while a drag passes over it, and turns the
// frame grey again 1000 ms after the last pass.

#include <QBasicTimer>
#include <QTreeWidget>

class CObvCommonListCtrl : public QTreeWidget {
 public:
  explicit CObvCommonListCtrl(QWidget* parent = nullptr);

  void SetFolder(const QString& folder) { m_Folder = folder; }
  void EnableDrag(int enable);
  void SetAcceptFiles(bool accept) { setAcceptDrops(accept); }

  // Row height for a font of that logical height (negative: character height).
  static int RowHeightForFontHeight(int fontHeight);
  // The full paths of the selected entries in list order.
  QStringList SelectedPaths() const;
  // Appends the recording files among the paths as entries; the others are skipped.
  void AppendDroppedFiles(const QStringList& paths);
  // While a drag passes over: 1 with the white frame.
  int IsDropHover() const { return m_DropHover; }

 protected:
  void startDrag(Qt::DropActions actions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  class CRowDelegate;
  void DropHover();
  void MeasureRows();

  QString m_Folder;
  int m_DragEnabled = 0;
  int m_DropHover = 0;
  QBasicTimer m_HoverTimer;
};
