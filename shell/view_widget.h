// The widget that hosts the editor view: paints it, feeds it the pointer, gives it its window services.
#pragma once

#include <QWidget>
#include <memory>

#include "framework/docview.h"

class CKelvane_tezusdiView;

class ViewWidget : public QWidget, public ViewHost {
 public:
  ViewWidget(std::unique_ptr<CKelvane_tezusdiView> view, QWidget* parent = nullptr);
  ~ViewWidget() override;
  CKelvane_tezusdiView* GetView() const { return m_view.get(); }

  // ViewHost
  void InvalidateRect(bool erase) override;
  CRect GetClientRect() const override;
  void SetCapture() override;
  void ReleaseCapture() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  std::unique_ptr<CKelvane_tezusdiView> m_view;
};

