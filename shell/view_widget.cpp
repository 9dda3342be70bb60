#include "shell/view_widget.h"

#include <QMouseEvent>
#include <QPainter>

#include "editor/kelvane_tezusdi_view.h"
#include "shell/painter_dc.h"

namespace {
constexpr unsigned MK_LBUTTON = 0x0001;
constexpr unsigned MK_RBUTTON = 0x0002;
constexpr unsigned MK_SHIFT = 0x0004;
constexpr unsigned MK_CONTROL = 0x0008;
constexpr unsigned MK_MBUTTON = 0x0010;

CPoint ToPoint(const QMouseEvent& event) {
  QPoint p = event.position().toPoint();
  return CPoint{p.x(), p.y()};
}
}  // namespace

unsigned PointerFlags(const QMouseEvent& event) {
  unsigned flags = 0;
  if (event.buttons() & Qt::LeftButton) flags |= MK_LBUTTON;
  if (event.buttons() & Qt::RightButton) flags |= MK_RBUTTON;
  if (event.buttons() & Qt::MiddleButton) flags |= MK_MBUTTON;
  if (event.modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (event.modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
  return flags;
}

ViewWidget::ViewWidget(std::unique_ptr<CKelvane_tezusdiView> view, QWidget* parent)
    : QWidget(parent), m_view(std::move(view)) {
  // Moves reach the view without a button too: a drag whose capture was lost goes on following.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);  // OnDraw fills every pixel itself
  setMinimumSize(0, 0);
  m_view->SetHost(this);
}

ViewWidget::~ViewWidget() {
  if (m_view) m_view->SetHost(nullptr);
}

void ViewWidget::InvalidateRect(bool) { update(); }

CRect ViewWidget::GetClientRect() const { return CRect(0, 0, width(), height()); }

void ViewWidget::SetCapture() { grabMouse(); }

void ViewWidget::ReleaseCapture() {
  if (QWidget::mouseGrabber() == this) releaseMouse();
}

void ViewWidget::Default() {}

void ViewWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PainterDC dc(painter);
  m_view->OnDraw(&dc);
}

void ViewWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  update();  // every position depends on the size: repaint all of it
}

void ViewWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_view->OnLButtonDown(PointerFlags(*event), ToPoint(*event));
  event->accept();
}

void ViewWidget::mouseMoveEvent(QMouseEvent* event) {
  m_view->OnMouseMove(PointerFlags(*event), ToPoint(*event));
  event->accept();
}

void ViewWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_view->OnLButtonUp(PointerFlags(*event), ToPoint(*event));
  event->accept();
}

// The second press of a double click is not a press for the view: it changes nothing.
void ViewWidget::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
