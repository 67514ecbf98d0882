/*
 * Paints a flat list of files and moves files into and out of it by drag and drop. Painting has
 * three layers: paintEvent lays the background, the row delegate draws the entries on it, and the
 * frame goes on top. Files arrive as a Qt drop or as a drop block posted as a message, and both
 * ways end in AppendDroppedFiles, which filters by extension. In the other direction startDrag
 * turns the selected entries into a picture and a list of file URLs. Each accepted pass of a drag
 * sets the hover flag and restarts a timer, and only the timer clears the flag again.
 */
#include "player/app/ObvCommonListCtrl.h"

#include <algorithm>

#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QUrl>

#include "platform/ui/DropFiles.h"
#include "platform/ui/Messages.h"

namespace {
const QColor kListText(0, 0, 0);
const QColor kSelectedText(255, 255, 255);
const QColor kRow(220, 220, 220);
const QColor kSelectedRow(10, 36, 106);
const QColor kListFrame(128, 128, 128);
const QColor kHoverFrame(255, 255, 255);
// Must differ from kListText, because pixels of exactly this colour are cut out of the drag
// picture.
const QColor kDragKey(255, 0, 0);
constexpr int kHoverMs = 1000;
}  // namespace

// Draws and measures the entries for the list, which is also its parent and so outlives its use.
class CObvCommonListCtrl::CRowDelegate : public QStyledItemDelegate {
 public:
  explicit CRowDelegate(CObvCommonListCtrl* list) : QStyledItemDelegate(list), m_List(list) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // A row cut by the bottom of the list waits until it is scrolled fully into view.
    if (option.rect.bottom() > m_List->viewport()->rect().bottom()) return;
    // One pixel stays free above and below each row, and one at the left of the first column,
    // where the list's frame runs.
    const QRect row = option.rect.adjusted(index.column() == 0 ? 1 : 0, 1, 0, -1);
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(row, selected ? kSelectedRow : kRow);
    painter->setPen(selected ? kSelectedText : kListText);
    const QRect text = row.adjusted(5, 0, 0, 0);
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                      option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // At least a line of the font: glyphs below the baseline (underscores) must not be cut.
    size.setHeight(std::max(RowHeightForFontHeight(-m_List->fontInfo().pixelSize()), option.fontMetrics.height() + 2));
    return size;
  }

 private:
  CObvCommonListCtrl* m_List;
};

CObvCommonListCtrl::CObvCommonListCtrl(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setRootIsDecorated(false);
  // All entries share one font, so the view may measure one row and use its height for the rest.
  setUniformRowHeights(true);
  setFrameShape(QFrame::NoFrame);
  setItemDelegate(new CRowDelegate(this));
  // Both directions start switched off; EnableDrag and SetAcceptFiles open them separately. This
  // call resets both settings, so it must not follow them.
  setDragDropMode(QAbstractItemView::NoDragDrop);
  setAcceptDrops(false);
  QPalette colours = palette();
  colours.setColor(QPalette::Base, kRow);
  setPalette(colours);
  setMouseTracking(true);
}

// A negative height gains two pixels, so -12 gives 14; any other loses two, so 16 also gives 14.
// Zero gives -2, which sizeHint overrides with the font's line height.
int CObvCommonListCtrl::RowHeightForFontHeight(int fontHeight) { return fontHeight < 0 ? 2 - fontHeight : fontHeight - 2; }

void CObvCommonListCtrl::MeasureRows() {
  // Rows are measured again for the new font.
  scheduleDelayedItemsLayout();
}

void CObvCommonListCtrl::changeEvent(QEvent* event) {
  QTreeWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) MeasureRows();
}

// Kept twice: Qt's own switch lets a mouse move begin a drag, and the flag is what startDrag
// tests.
void CObvCommonListCtrl::EnableDrag(int enable) {
  m_DragEnabled = enable;
  setDragEnabled(enable != 0);
}

// Walks the list from the top so that the order is the list's and not that of selecting. No
// separator is put between folder and text, so the folder must end with one: "rec/" and "a.cam"
// give "rec/a.cam".
QStringList CObvCommonListCtrl::SelectedPaths() const {
  QStringList paths;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    if (topLevelItem(i)->isSelected()) paths << m_Folder + topLevelItem(i)->text(0);
  }
  return paths;
}

void CObvCommonListCtrl::startDrag(Qt::DropActions) {
  if (m_DragEnabled == 0) return;
  QList<QTreeWidgetItem*> selected;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    if (topLevelItem(i)->isSelected()) selected << topLevelItem(i);
  }
  if (selected.isEmpty()) return;
  // The drag image: the entries' texts stacked, on the key colour that shows through.
  const int width = visualItemRect(selected.last()).width();
  // The picture is as high as all selected rows together: three rows of 17 pixels make 51. An
  // empty picture cannot be painted on, so such a drag is given up.
  int height = 0;
  for (QTreeWidgetItem* item : selected) height += visualItemRect(item).height();
  if (width <= 0 || height <= 0) return;
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(kDragKey);
  {
    // The inner block ends the painter before the image is converted to a pixmap.
    QPainter painter(&image);
    painter.setFont(font());
    painter.setPen(kListText);
    int top = 0;
    for (QTreeWidgetItem* item : selected) {
      const int rowHeight = visualItemRect(item).height();
      painter.drawText(QRect(0, top, width, rowHeight), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                       fontMetrics().elidedText(item->text(0), Qt::ElideRight, width));
      top += rowHeight;
    }
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setMask(pixmap.createMaskFromColor(kDragKey, Qt::MaskInColor));

  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const QString& path : SelectedPaths()) urls << QUrl::fromLocalFile(path);
  data->setUrls(urls);
  // The drag object takes over the mime data, and Qt disposes of the drag itself after exec, so
  // neither is deleted here.
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->setPixmap(pixmap);
  drag->setHotSpot(QPoint(0, 0));
  drag->exec(Qt::CopyAction);
}

// Starting the timer again drops the time already run: passes at 0 and 400 ms keep the white frame
// until 1400 ms.
void CObvCommonListCtrl::DropHover() {
  m_DropHover = 1;
  m_HoverTimer.start(kHoverMs, this);
  viewport()->update();
  update();
}

void CObvCommonListCtrl::dragEnterEvent(QDragEnterEvent* event) {
  // A drag that began in this list is refused, so that it cannot append its own entries to itself.
  if (!acceptDrops() || event->source() == this || !event->mimeData()->hasUrls()) {
    event->ignore();
    return;
  }
  DropHover();
  event->acceptProposedAction();
}

void CObvCommonListCtrl::dragMoveEvent(QDragMoveEvent* event) {
  if (!acceptDrops() || event->source() == this) {
    event->ignore();
    return;
  }
  DropHover();
  event->acceptProposedAction();
}

// The hover flag is left alone here; the frame turns grey when the timer runs out.
void CObvCommonListCtrl::dragLeaveEvent(QDragLeaveEvent* event) { event->accept(); }

void CObvCommonListCtrl::dropEvent(QDropEvent* event) {
  if (!acceptDrops() || event->source() == this) return;
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  AppendDroppedFiles(paths);
  event->acceptProposedAction();
}

bool CObvCommonListCtrl::event(QEvent* event) {
  // A drop block posted by another window of the player.
  if (ui::CMessageEvent* message = ui::CMessageEvent::From(event)) {
    if (message->Message() == ui::WM_DROPFILES) {
      // The message carries the block's address, and the receiver owns the block: it is freed once
      // its paths are copied, and also when this list takes no drops.
      void* block = reinterpret_cast<void*>(message->WParam());
      if (acceptDrops()) {
        QStringList paths;
        for (const std::string& path : ui::QueryDropBlock(block)) paths << QString::fromStdString(path);
        AppendDroppedFiles(paths);
      }
      ui::FreeDropBlock(block);
      return true;
    }
  }
  return QTreeWidget::event(event);
}

void CObvCommonListCtrl::AppendDroppedFiles(const QStringList& paths) {
  for (const QString& path : paths) {
    // Only the last suffix counts, in any case: "A.CAM" is taken and "a.cam.txt" is not.
    // Duplicates are not looked for, so a file dropped twice gives two entries.
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == "cam" || extension == "aud") addTopLevelItem(new QTreeWidgetItem(QStringList{path}));
  }
}

void CObvCommonListCtrl::timerEvent(QTimerEvent* event) {
  // The view's own timers arrive here too and must reach the base class.
  if (event->timerId() == m_HoverTimer.timerId()) {
    if (m_DropHover != 0) {
      m_DropHover = 0;
      viewport()->update();
      update();
    }
    // The timer would repeat; stopping it makes each hover end once.
    m_HoverTimer.stop();
    return;
  }
  QTreeWidget::timerEvent(event);
}

void CObvCommonListCtrl::paintEvent(QPaintEvent* event) {
  {
    // This painter must be gone before the base class opens its own on the viewport, hence the
    // block.
    QPainter background(viewport());
    background.fillRect(viewport()->rect(), kRow);
  }
  QTreeWidget::paintEvent(event);
  QPainter painter(viewport());
  painter.setPen(m_DropHover != 0 ? kHoverFrame : kListFrame);
  // Drawn last so that no row covers it. A one-pixel outline reaches one pixel past the
  // rectangle's size, so the rectangle shrinks by one: a width of 200 covers columns 0 to 199.
  painter.drawRect(viewport()->rect().adjusted(0, 0, -1, -1));
}
