/*
 * Owns the panes of index mode and places them, either as a square grid or with one pane over the
 * whole frame. CreateViews replaces the whole set, and LayoutGrid works the grid size out again
 * from the number of panes. m_MaximisedPane decides what a resize does: -1 lays out the grid, an
 * index stretches that pane.
 */
#include "player/app/LayoutFrameWnd.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

#include "player/app/ObvFilePlayerLayoutView.h"

CLayoutFrameWnd::CLayoutFrameWnd(int gap, QWidget* parent) : QWidget(parent), m_Gap(gap) {}

CLayoutFrameWnd::~CLayoutFrameWnd() { DestroyViews(); }

void CLayoutFrameWnd::SetOwner(ILayoutViewOwner* owner) {
  m_Owner = owner;
  // CreateViews passes m_Owner on to later panes, so the owner may be set before or after the
  // panes exist.
  for (CObvFilePlayerLayoutView* pane : m_Panes) pane->SetOwner(owner);
}

int CLayoutFrameWnd::GetGridSize(int count) {
  for (int n = 0; n <= 3; ++n) {
    if (n * n >= count) return n;
  }
  return 5;
}

void CLayoutFrameWnd::CreateViews(int n) {
  DestroyViews();
  for (int i = 0; i < n * n; ++i) {
    auto* pane = new CObvFilePlayerLayoutView(this);
    pane->setObjectName(QString::number(kFirstPaneId + i, 16));
    pane->SetOwner(m_Owner);
    m_Panes.push_back(pane);
  }
  LayoutGrid();
  m_MaximisedPane = -1;
  update();
}

// Clears the selection and the maximised index along with the panes, as both would otherwise refer
// to deleted ones. Pointers taken from Panes() are invalid afterwards.
void CLayoutFrameWnd::DestroyViews() {
  m_ActiveView = nullptr;
  for (CObvFilePlayerLayoutView* pane : m_Panes) delete pane;
  m_Panes.clear();
  m_MaximisedPane = -1;
}

void CLayoutFrameWnd::ToggleMaximise(CObvFilePlayerLayoutView* pane) {
  const auto found = std::find(m_Panes.begin(), m_Panes.end(), pane);
  if (found == m_Panes.end()) return;
  const int index = static_cast<int>(found - m_Panes.begin());
  if (index == m_MaximisedPane) {
    // LayoutGrid also shows each pane it places, which brings back those hidden while one was
    // alone.
    LayoutGrid();
    m_MaximisedPane = -1;
  } else {
    pane->setGeometry(rect());
    pane->show();
    for (CObvFilePlayerLayoutView* other : m_Panes) {
      if (other != pane) other->hide();
    }
    m_MaximisedPane = index;
  }
  update();
}

void CLayoutFrameWnd::SetActiveView(CObvFilePlayerLayoutView* pane) {
  if (pane == m_ActiveView) return;
  CObvFilePlayerLayoutView* previous = m_ActiveView;
  // Stored before the two calls, so a pane that asks GetActiveView from OnActivateView already
  // sees the new selection.
  m_ActiveView = pane;
  if (previous) previous->OnActivateView(false);
  if (pane) pane->OnActivateView(true);
}

void CLayoutFrameWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_MaximisedPane >= 0 && m_MaximisedPane < static_cast<int>(m_Panes.size())) {
    m_Panes[static_cast<size_t>(m_MaximisedPane)]->setGeometry(rect());
  } else {
    LayoutGrid();
  }
}

void CLayoutFrameWnd::paintEvent(QPaintEvent*) {
  // The gaps between the panes show the dialog face.
  QPainter painter(this);
  painter.fillRect(rect(), QColor(200, 200, 200));
}

void CLayoutFrameWnd::LayoutGrid() {
  const int n = GetGridSize(static_cast<int>(m_Panes.size()));
  if (n == 0) return;
  const QRect r = rect();
  // One gap is added because n cells have only n - 1 gaps between them. With width 1000, gap 4 and
  // n 3, a cell is 1004 / 3 = 334 wide, and the panes cover 0 to 330, 334 to 664 and 668 to 1000;
  // the last one runs to the edge and takes up the rounding.
  const int cellWidth = (r.width() + m_Gap) / n;
  const int cellHeight = (r.height() + m_Gap) / n;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const size_t index = static_cast<size_t>(i * n + j);
      if (index >= m_Panes.size()) return;
      const int left = cellWidth * j;
      const int top = cellHeight * i;
      const int right = j == n - 1 ? r.width() : left + cellWidth - m_Gap;
      const int bottom = i == n - 1 ? r.height() : top + cellHeight - m_Gap;
      m_Panes[index]->setGeometry(left, top, right - left, bottom - top);
      m_Panes[index]->show();
    }
  }
}
