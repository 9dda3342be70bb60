#include "shell/view_widget.h"

#include <QMouseEvent>
#include <QPainter>

#include "editor/kelvane_tezusdi_view.h"
#include "shell/painter_dc.h"

namespace {
CPoint ToPoint(const QMouseEvent& event) {
  QPoint p = event.position().toPoint();
  return CPoint{p.x(), p.y()};
}
}  // namespace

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
  if (event->button() == Qt::LeftButton) m_view->OnLButtonDown(ToPoint(*event));
  event->accept();
}

void ViewWidget::mouseMoveEvent(QMouseEvent* event) {
  m_view->OnMouseMove(ToPoint(*event));
  event->accept();
}

void ViewWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_view->OnLButtonUp(ToPoint(*event));
  event->accept();
}

// The second press of a double click is not a press for the view: it changes nothing.
void ViewWidget::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
