/*
 * Runs a frameless tool window that paints its own caption and close box and handles moving,
 * resizing, closing and docking requests in its mouse events. A single list of buttons and null
 * separators drives all the geometry: Layout walks it both to place the buttons and to count rows,
 * and the height and the width search are built on that count. A press stores the pointer and the
 * frame's geometry, moves are worked out from that snapshot, and the release clears the state
 * before it emits a signal.
 */
#include "shell/floating_tool_frame.h"

#include <QAction>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <algorithm>

namespace {
constexpr int kBorder = 3;        // the frame's edge, also where it is resized
constexpr int kSeparatorGap = 6;  // a separator between two buttons of a row
}  // namespace

FloatingToolFrame::FloatingToolFrame(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("floatingToolFrame"));
  // Without tracking, moves arrive only while a button is held, and the resize cursors would not
  // show on hovering.
  setMouseTracking(true);
  setAttribute(Qt::WA_DeleteOnClose, false);
  // The keyboard stays with the main window: the frame's buttons take no focus anyway.
  setAttribute(Qt::WA_ShowWithoutActivating);
  hide();
}

// The frame owns the button as its Qt parent; m_items only points to it. All buttons are placed
// again at the present width, but the frame's height is left to resizeEvent.
QToolButton* FloatingToolFrame::AddButton(QAction* action, QSize iconSize) {
  auto* button = new QToolButton(this);
  button->setDefaultAction(action);
  button->setAutoRaise(true);
  button->setIconSize(iconSize);
  button->setFocusPolicy(Qt::NoFocus);
  m_items.push_back(button);
  Layout(width(), true);
  return button;
}

// Nothing is laid out here: a gap shows only once a button follows it.
void FloatingToolFrame::AddSeparator() { m_items.push_back(nullptr); }

std::vector<QToolButton*> FloatingToolFrame::GetButtons() const {
  std::vector<QToolButton*> buttons;
  for (QToolButton* item : m_items) {
    if (item) buttons.push_back(item);
  }
  return buttons;
}

// Every button gets the largest size hint, so rows and columns line up. Starting from 1 x 1 keeps
// the height usable as a divisor when there are no buttons.
QSize FloatingToolFrame::ButtonSize() const {
  QSize size(1, 1);
  for (QToolButton* item : m_items) {
    if (item) size = size.expandedTo(item->sizeHint());
  }
  return size;
}

int FloatingToolFrame::CaptionHeight() const { return std::max(12, fontMetrics().height() + 2); }

QRect FloatingToolFrame::GetCaptionRect() const {
  return QRect(kBorder, kBorder, std::max(0, width() - 2 * kBorder), CaptionHeight());
}

QRect FloatingToolFrame::GetCloseBoxRect() const {
  const QRect caption = GetCaptionRect();
  const int side = caption.height() - 2;
  // QRect::right() is the last pixel inside, so one pixel stays free: in a frame 100 wide the
  // caption ends at 96, and a box of side 18 covers 78 to 95.
  return QRect(caption.right() - side, caption.top() + 1, side, side);
}

// Walks the items left to right and wraps before a button that would not fit. With buttons 24 wide
// and a frame of 80 (74 inside), two buttons, a separator and a third need 48 + 6 + 24 = 78, so
// the third starts row two and the pending gap is dropped. An empty list still counts as one row.
int FloatingToolFrame::Layout(int frameWidth, bool place) const {
  const QSize button = ButtonSize();
  const int inner = std::max(button.width(), frameWidth - 2 * kBorder);
  const int top = kBorder + CaptionHeight();
  int x = 0, row = 0, gap = 0;
  for (QToolButton* item : m_items) {
    if (!item) {
      if (x > 0) gap = kSeparatorGap;  // a separator at a row's start takes no room
      continue;
    }
    if (x > 0 && x + gap + button.width() > inner) {
      x = 0;
      gap = 0;
      ++row;
    }
    x += gap;
    gap = 0;
    if (place) item->setGeometry(kBorder + x, top + row * button.height(), button.width(), button.height());
    x += button.width();
  }
  return row + 1;
}

int FloatingToolFrame::RowsForWidth(int frameWidth) const { return Layout(frameWidth, false); }

int FloatingToolFrame::HeightForWidth(int frameWidth) const {
  return 2 * kBorder + CaptionHeight() + RowsForWidth(frameWidth) * ButtonSize().height();
}

// Follows the same gap rules as Layout and must stay in step with it, or the single row would
// wrap. A separator at either end adds nothing.
int FloatingToolFrame::SingleRowWidth() const {
  const int buttonWidth = ButtonSize().width();
  int inner = 0, gap = 0;
  for (QToolButton* item : m_items) {
    if (!item) {
      if (inner > 0) gap = kSeparatorGap;
      continue;
    }
    inner += gap + buttonWidth;
    gap = 0;
  }
  return 2 * kBorder + std::max(inner, buttonWidth);
}

int FloatingToolFrame::NarrowestWidth() const { return 2 * kBorder + ButtonSize().width(); }

int FloatingToolFrame::WidthForRows(int rows) const {
  const int widest = SingleRowWidth();
  // Tries each width in turn, as wrapping depends on where the separators fall. For two buttons of
  // 24, a separator and a third, two rows are first reached at 6 + 48 = 54.
  for (int w = NarrowestWidth(); w < widest; ++w) {
    if (RowsForWidth(w) <= rows) return w;
  }
  return widest;
}

void FloatingToolFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout(width(), true);
  // The height follows the rows the width gives.
  const int wanted = HeightForWidth(width());
  // This resize brings another resizeEvent, which ends there because the wanted height depends on
  // the width alone.
  if (height() != wanted) resize(width(), wanted);
}

void FloatingToolFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& colours = palette();
  painter.fillRect(rect(), colours.color(QPalette::Window));
  painter.setPen(colours.color(QPalette::Dark));
  // A one-pixel pen draws a rectangle one pixel wider and taller than given, hence the -1.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  painter.setPen(colours.color(QPalette::Light));
  painter.drawRect(rect().adjusted(1, 1, -2, -2));

  const QRect caption = GetCaptionRect();
  painter.fillRect(caption, colours.color(QPalette::Highlight));
  painter.setPen(colours.color(QPalette::HighlightedText));
  const QRect textRect = caption.adjusted(3, 0, -GetCloseBoxRect().width() - 4, 0);
  painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(windowTitle(), Qt::ElideRight, textRect.width()));

  // The close box: a raised square with a cross.
  const QRect box = GetCloseBoxRect();
  painter.fillRect(box, colours.color(QPalette::Button));
  // Swapping the light and dark edges makes the box look pushed in.
  painter.setPen(colours.color(m_closePressed ? QPalette::Dark : QPalette::Light));
  painter.drawLine(box.topLeft(), box.topRight());
  painter.drawLine(box.topLeft(), box.bottomLeft());
  painter.setPen(colours.color(m_closePressed ? QPalette::Light : QPalette::Dark));
  painter.drawLine(box.bottomLeft(), box.bottomRight());
  painter.drawLine(box.topRight(), box.bottomRight());
  painter.setPen(QPen(colours.color(QPalette::ButtonText), 1.5));
  const QRect cross = box.adjusted(3, 3, -3, -3);
  painter.drawLine(cross.topLeft(), cross.bottomRight());
  painter.drawLine(cross.bottomLeft(), cross.topRight());
}

// Flags combine at the bottom corners. The top has no edge, so the frame cannot be resized from
// there.
int FloatingToolFrame::EdgesAt(QPoint point) const {
  int edges = kNoEdge;
  if (point.x() < kBorder) edges |= kLeftEdge;
  if (point.x() >= width() - kBorder) edges |= kRightEdge;
  if (point.y() >= height() - kBorder) edges |= kBottomEdge;
  return edges;
}

void FloatingToolFrame::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const QPoint point = event->position().toPoint();
  // Kept in global coordinates, since local ones shift as the frame moves under the pointer.
  m_pressGlobal = event->globalPosition().toPoint();
  m_pressGeometry = geometry();
  if (GetCloseBoxRect().contains(point)) {
    m_closePressed = true;
    update();
  } else if ((m_drag = EdgesAt(point)) == kNoEdge) {
    m_moving = GetCaptionRect().contains(point);
  }
  event->accept();
}

void FloatingToolFrame::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (!(event->buttons() & Qt::LeftButton)) {
    const int edges = EdgesAt(point);
    setCursor(edges & kBottomEdge ? (edges & (kLeftEdge | kRightEdge) ? Qt::SizeAllCursor : Qt::SizeVerCursor)
              : edges            ? Qt::SizeHorCursor
                                 : Qt::ArrowCursor);
    return;
  }
  // Measured from the press, not the last event, so clamping leaves no lasting offset when the
  // pointer comes back.
  const QPoint moved = event->globalPosition().toPoint() - m_pressGlobal;
  if (m_moving) {
    move(m_pressGeometry.topLeft() + moved);
    m_moved = true;
    emit Dragging(event->globalPosition().toPoint());
  } else if (m_drag != kNoEdge) {
    QRect target = m_pressGeometry;
    if (m_drag & kRightEdge) target.setWidth(std::max(NarrowestWidth(), m_pressGeometry.width() + moved.x()));
    if (m_drag & kLeftEdge) {
      const int newWidth = std::max(NarrowestWidth(), m_pressGeometry.width() - moved.x());
      // Keeps the right side still: from left 100 and width 84, right() is 183, and a new width of
      // 60 gives left 124.
      target.setLeft(m_pressGeometry.right() + 1 - newWidth);
    }
    if (m_drag & kBottomEdge) {
      // Taller means more rows, so fewer buttons a row: the width follows.
      const int chrome = 2 * kBorder + CaptionHeight();
      // Half a button's height rounds to the nearest row: with rows of 22, pulling one row down by
      // 11 gives two, by 10 still one.
      const int rows = std::max(1, (m_pressGeometry.height() + moved.y() - chrome + ButtonSize().height() / 2) /
                                       ButtonSize().height());
      target.setWidth(WidthForRows(rows));
    }
    target.setHeight(HeightForWidth(target.width()));
    setGeometry(target);
  }
  event->accept();
}

void FloatingToolFrame::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // Letting go outside the box cancels the close. Both results are taken before the flags are
  // cleared, so slots find the frame idle.
  const bool closing = m_closePressed && GetCloseBoxRect().contains(event->position().toPoint());
  const bool dropped = m_moved;  // only ever set while moving
  m_closePressed = false;
  m_moving = false;
  m_moved = false;
  m_drag = kNoEdge;
  update();
  event->accept();
  if (closing) {
    hide();
    emit Closed();
  } else if (dropped) {
    emit Dropped(event->globalPosition().toPoint());
  }
}

void FloatingToolFrame::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::LeftButton && GetCaptionRect().contains(point) && !GetCloseBoxRect().contains(point)) {
    // The release that follows the double click must not also count as a drop.
    m_moving = false;
    m_moved = false;
    event->accept();
    emit DockRequested();
    return;
  }
  // Qt's default handler calls mousePressEvent, so a quick second press on the close box still
  // works.
  QWidget::mouseDoubleClickEvent(event);
}
