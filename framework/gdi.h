// Rectangles, colours, pens, fonts and the drawing surface the view paints on.
// Nothing here raises.
#pragma once

#include <cstdint>
#include <string>

// (left, top, right, bottom): covers columns left … right − 1 and rows top … bottom − 1.
struct CRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  CRect() = default;
  CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  void NormalizeRect();  // swaps left/right and top/bottom where they are reversed
  bool operator==(const CRect&) const = default;
};

struct CPoint {
  int x = 0, y = 0;
  bool operator==(const CPoint&) const = default;
};

// A colour as 0x00BBGGRR: red in the low byte.
using COLORREF = uint32_t;
constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) { return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16; }
constexpr unsigned GetRValue(COLORREF c) { return c & 0xFF; }
constexpr unsigned GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr unsigned GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }

enum PenStyle : int { PS_SOLID = 0, PS_DOT = 2 };
enum BkMode : int { TRANSPARENT = 1, OPAQUE = 2 };

enum DrawTextFlags : unsigned {
  DT_LEFT = 0x0000,
  DT_CENTER = 0x0001,
  DT_VCENTER = 0x0004,
  DT_SINGLELINE = 0x0020,
  DT_NOCLIP = 0x0100,
  DT_NOPREFIX = 0x0800,
};

class CPen {
 public:
  CPen(int style, int width, COLORREF colour) : m_style(style), m_width(width), m_colour(colour) {}
  int GetStyle() const { return m_style; }
  int GetWidth() const { return m_width; }
  COLORREF GetColor() const { return m_colour; }
 private:
  int m_style, m_width;
  COLORREF m_colour;
};

// Stands for a point font: the size in tenths of a point and a face name. The surface that
// draws with it picks the real face (and its fallback).
class CFont {
 public:
  bool CreatePointFont(int pointSizeTenths, const std::string& faceName) {
    m_pointSizeTenths = pointSizeTenths;
    m_faceName = faceName;
    m_created = true;
    return true;
  }
  bool IsCreated() const { return m_created; }
  int GetPointSizeTenths() const { return m_pointSizeTenths; }
  const std::string& GetFaceName() const { return m_faceName; }
 private:
  int m_pointSizeTenths = 0;
  std::string m_faceName;
  bool m_created = false;
};

// The drawing surface of one repaint.
class CDC {
 public:
  virtual ~CDC() = default;
  virtual void FillSolidRect(const CRect& rect, COLORREF colour) = 0;
  // A one-pixel frame: top row and left column in topLeft, bottom row and right column in bottomRight.
  virtual void Draw3dRect(const CRect& rect, COLORREF topLeft, COLORREF bottomRight) = 0;
  virtual CPen* SelectObject(CPen* pen) = 0;    // returns the previous pen (may be null)
  virtual CFont* SelectObject(CFont* font) = 0;  // returns the previous font (may be null)
  virtual void MoveTo(int x, int y) = 0;
  virtual void LineTo(int x, int y) = 0;  // the end point itself is not drawn
  virtual int SetBkMode(int mode) = 0;
  virtual COLORREF SetTextColor(COLORREF colour) = 0;
  // count −1: the whole text; otherwise its first count bytes.
  virtual int DrawText(const std::string& text, int count, const CRect& rect, unsigned flags) = 0;
};
