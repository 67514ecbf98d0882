#pragma once
// The frame of index mode's panes: a square grid of up to 5 x 5 panes with a gap between
// them, or one pane alone over the whole frame after a double click.

#include <QWidget>
#include <vector>

class CObvFilePlayerLayoutView;
class ILayoutViewOwner;

class CLayoutFrameWnd : public QWidget {
 public:
  // The first pane's control identifier; pane i has kFirstPaneId + i.
  static constexpr int kFirstPaneId = 0x50800000;

  CLayoutFrameWnd(int gap, QWidget* parent = nullptr);
  ~CLayoutFrameWnd() override;

  // Given to every pane, now and later.
  void SetOwner(ILayoutViewOwner* owner);

  // The smallest of 0, 1, 2 and 3 whose square holds count panes; 5 above 9.
  static int GetGridSize(int count);
  // Replaces the panes by n x n new ones, each showing "No Camera".
  void CreateViews(int n);
  void DestroyViews();
  // Shows the pane alone, or the grid again when it is the one shown alone.
  void ToggleMaximise(CObvFilePlayerLayoutView* pane);
  int GetMaximisedPane() const { return m_MaximisedPane; }

  // In row order.
  const std::vector<CObvFilePlayerLayoutView*>& Panes() const { return m_Panes; }
  // Makes the pane the selected one (null: none); the one before loses the selection.
  void SetActiveView(CObvFilePlayerLayoutView* pane);
  CObvFilePlayerLayoutView* GetActiveView() const { return m_ActiveView; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void LayoutGrid();

  int m_Gap;
  std::vector<CObvFilePlayerLayoutView*> m_Panes;
  int m_MaximisedPane = -1;
  CObvFilePlayerLayoutView* m_ActiveView = nullptr;
  ILayoutViewOwner* m_Owner = nullptr;
};
