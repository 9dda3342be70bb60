// The view's drawing surface on a QPainter: pixel-exact lines without their end point, a
// one-on-one-off dotted pen, unclipped single-line text, no antialiasing.
#pragma once

#include <QFont>
#include <QPainter>

#include "framework/gdi.h"

// The Qt font for a CFont: the face named, else IPAGothic, at its point size on the device.
QFont FontForPointFont(const CFont& font, const QPaintDevice* device);

class PainterDC : public CDC {
 public:
  explicit PainterDC(QPainter& painter);
  void FillSolidRect(const CRect& rect, COLORREF colour) override;
  void Draw3dRect(const CRect& rect, COLORREF topLeft, COLORREF bottomRight) override;
  CPen* SelectObject(CPen* pen) override;
  CFont* SelectObject(CFont* font) override;
  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  int SetBkMode(int mode) override;
  COLORREF SetTextColor(COLORREF colour) override;
  int DrawText(const std::string& text, int count, const CRect& rect, unsigned flags) override;

 private:
  QPainter& m_painter;
  CPen* m_pen = nullptr;    // null: the surface's own black solid pen
  CFont* m_font = nullptr;  // null: the surface's own font
  QFont m_defaultFont;
  int m_bkMode = OPAQUE;
  COLORREF m_textColour = RGB(0, 0, 0);
  COLORREF m_bkColour = RGB(255, 255, 255);
  int m_x = 0, m_y = 0;
};
