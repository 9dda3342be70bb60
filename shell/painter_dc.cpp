/*
 * Turns the framework's drawing calls into QPainter calls. Boxes become solid fills and lines
 * become single points worked out here, so the pixels do not hang on Qt's own line drawing. The
 * selected pen and font, the colours, the background mode and the current point live in the object
 * and are applied as a call draws, so they must be set first. LineTo and DrawText put back the
 * painter's pen, font and clip; the hints set by the constructor stay.
 */
#include "shell/painter_dc.h"

#include <QFontMetrics>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {
QColor ToQColor(COLORREF c) {
  return QColor(static_cast<int>(GetRValue(c)), static_cast<int>(GetGValue(c)), static_cast<int>(GetBValue(c)));
}

CRect Normalized(CRect rect) {
  rect.NormalizeRect();
  return rect;
}

// The first count bytes of a UTF-8 text, cut back so no character is split.
std::string Prefix(const std::string& text, int count) {
  // A negative count means the whole text; this return also keeps the read of text[end] below
  // inside the string.
  if (count < 0 || static_cast<size_t>(count) >= text.size()) return text;
  // Bytes of the form 10xxxxxx continue a character. With the three bytes E3 81 82 and a count of
  // 2, end steps from 2 to 0 and the result is empty.
  size_t end = static_cast<size_t>(count);
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}
}  // namespace

QFont FontForPointFont(const CFont& font, const QPaintDevice* device) {
  QFont qfont;
  qfont.setFamilies({QString::fromStdString(font.GetFaceName()), QStringLiteral("IPAGothic")});
  // The character height in whole pixels, rounded as the point size is converted on the screen.
  int dpi = device ? device->logicalDpiY() : 96;
  // There are 720 tenths of a point to the inch: 90 tenths at 96 dpi give 90 * 96 / 720 = 12
  // pixels.
  int pixels = static_cast<int>(std::lround(font.GetPointSizeTenths() * dpi / 720.0));
  qfont.setPixelSize(pixels > 0 ? pixels : 1);
  qfont.setStyleStrategy(QFont::NoAntialias);
  qfont.setHintingPreference(QFont::PreferFullHinting);
  return qfont;
}

PainterDC::PainterDC(QPainter& painter) : m_painter(painter), m_defaultFont(painter.font()) {
  m_painter.setRenderHint(QPainter::Antialiasing, false);
  m_painter.setRenderHint(QPainter::TextAntialiasing, false);
  m_defaultFont.setStyleStrategy(QFont::NoAntialias);
}

void PainterDC::FillSolidRect(const CRect& rect, COLORREF colour) {
  CRect r = Normalized(rect);
  if (r.Width() <= 0 || r.Height() <= 0) return;
  m_painter.fillRect(QRect(r.left, r.top, r.Width(), r.Height()), ToQColor(colour));
}

void PainterDC::Draw3dRect(const CRect& rect, COLORREF topLeft, COLORREF bottomRight) {
  int x = rect.left, y = rect.top, cx = rect.Width(), cy = rect.Height();
  // Top row and left column stop one short; the right column and bottom row take the corners.
  FillSolidRect(CRect(x, y, x + cx - 1, y + 1), topLeft);
  FillSolidRect(CRect(x, y, x + 1, y + cy - 1), topLeft);
  FillSolidRect(CRect(x + cx - 1, y, x + cx, y + cy), bottomRight);
  FillSolidRect(CRect(x, y + cy - 1, x + cx, y + cy), bottomRight);
}

// Hands back the previous pen so the caller can reselect it; the pen is not owned and must outlive
// its selection.
CPen* PainterDC::SelectObject(CPen* pen) { return std::exchange(m_pen, pen); }

CFont* PainterDC::SelectObject(CFont* font) { return std::exchange(m_font, font); }

void PainterDC::MoveTo(int x, int y) {
  m_x = x;
  m_y = y;
}

void PainterDC::LineTo(int x, int y) {
  int style = m_pen ? m_pen->GetStyle() : PS_SOLID;
  COLORREF colour = m_pen ? m_pen->GetColor() : RGB(0, 0, 0);
  std::vector<QPoint> ink, gaps;
  // Bresenham from the current point, leaving out the end point; the dot pattern starts on.
  int dx = std::abs(x - m_x), dy = -std::abs(y - m_y);
  int sx = m_x < x ? 1 : -1, sy = m_y < y ? 1 : -1;
  // From 0,0 to 4,2 the error starts at 4 - 2 = 2 and the points are 0,0, 1,1, 2,1 and 3,2; a
  // dotted pen inks the first and third.
  int error = dx + dy;
  int px = m_x, py = m_y;
  for (int i = 0; px != x || py != y; ++i) {
    if (style == PS_DOT && i % 2 == 1) {
      gaps.emplace_back(px, py);
    } else {
      ink.emplace_back(px, py);
    }
    // Taken once for both tests, since a diagonal step must judge x and y by the same error.
    int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      px += sx;
    }
    if (twice <= dx) {
      error += dx;
      py += sy;
    }
  }
  m_painter.save();
  m_painter.setBrush(Qt::NoBrush);
  QPen pen(ToQColor(colour));
  pen.setWidth(1);
  pen.setCosmetic(true);
  m_painter.setPen(pen);
  if (!ink.empty()) m_painter.drawPoints(ink.data(), static_cast<int>(ink.size()));
  if (m_bkMode == OPAQUE && !gaps.empty()) {
    pen.setColor(ToQColor(m_bkColour));
    m_painter.setPen(pen);
    m_painter.drawPoints(gaps.data(), static_cast<int>(gaps.size()));
  }
  m_painter.restore();
  // The next LineTo starts on the end point left out here, so joined segments draw it once.
  m_x = x;
  m_y = y;
}

int PainterDC::SetBkMode(int mode) { return std::exchange(m_bkMode, mode); }

COLORREF PainterDC::SetTextColor(COLORREF colour) { return std::exchange(m_textColour, colour); }

int PainterDC::DrawText(const std::string& text, int count, const CRect& rect, unsigned flags) {
  QFont font = m_font && m_font->IsCreated() ? FontForPointFont(*m_font, m_painter.device()) : m_defaultFont;
  QString shown = QString::fromUtf8(Prefix(text, count));
  CRect r = Normalized(rect);
  QRect box(r.left, r.top, r.Width(), r.Height());

  int align = (flags & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
  align |= (flags & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
  int qtFlags = align | Qt::TextSingleLine;
  if (flags & DT_NOCLIP) qtFlags |= Qt::TextDontClip;
  // DT_NOPREFIX asks that "&" be no mnemonic marker; every caller here passes it, and Qt draws
  // "&" as itself unless told otherwise.

  m_painter.save();
  m_painter.setFont(font);
  if (!(flags & DT_NOCLIP)) m_painter.setClipRect(box, Qt::IntersectClip);
  // Measured with the font already set, so an opaque background covers the text's own box, not the
  // whole rectangle.
  QRect bounds = m_painter.boundingRect(box, qtFlags, shown);
  if (m_bkMode == OPAQUE) m_painter.fillRect(bounds, ToQColor(m_bkColour));
  m_painter.setPen(ToQColor(m_textColour));
  m_painter.drawText(box, qtFlags, shown);
  m_painter.restore();
  return QFontMetrics(font, m_painter.device()).height();
}
