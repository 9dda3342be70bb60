// The small tool frame a toolbar floats in: a caption the program draws itself (a double click
// on it docks the bar back; the window manager's caption would not pass the click on), a close
// box, and the buttons in rows that wrap to the frame's width as the user resizes it.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

class QAction;
class QToolButton;

class FloatingToolFrame : public QWidget {
  Q_OBJECT
 public:
  explicit FloatingToolFrame(QWidget* owner);

  // A button for the action, or a gap where the bar has a separator.
  QToolButton* AddButton(QAction* action, QSize iconSize);
  void AddSeparator();
  std::vector<QToolButton*> GetButtons() const;

  QRect GetCaptionRect() const;
  QRect GetCloseBoxRect() const;
  // The frame's height at a width: borders, caption and the rows its buttons need there.
  int HeightForWidth(int width) const;
  int RowsForWidth(int width) const;
  // All buttons in one row; the narrowest width, one button a row.
  int SingleRowWidth() const;
  // The frame's size with all buttons in one row.
  QSize SingleRowSize() const { return {SingleRowWidth(), HeightForWidth(SingleRowWidth())}; }
  int NarrowestWidth() const;
  // The narrowest width that needs no more than rows rows.
  int WidthForRows(int rows) const;

 signals:
  void DockRequested();  // a double click on the caption
  void Closed();         // the close box
  // The caption is being dragged with the pointer at globalPoint; let go there.
  void Dragging(QPoint globalPoint);
  void Dropped(QPoint globalPoint);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  enum Edge { kNoEdge = 0, kLeftEdge = 1, kRightEdge = 2, kBottomEdge = 4 };
  // Places the buttons for width (when place is set); the number of rows.
  int Layout(int width, bool place) const;
  int EdgesAt(QPoint point) const;
  QSize ButtonSize() const;
  int CaptionHeight() const;

  std::vector<QToolButton*> m_items;  // null: a separator's gap
  int m_drag = kNoEdge;
  bool m_moving = false;
  bool m_moved = false;  // the caption drag has moved the frame
  bool m_closePressed = false;
  QPoint m_pressGlobal;
  QRect m_pressGeometry;
};
