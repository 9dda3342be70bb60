// A drawing surface that draws nothing and keeps every call with its arguments, together with
// the pen, font, text colour and background mode in force at the time, for checks of what a
// repaint would draw.
#pragma once

#include <string>
#include <vector>

#include "framework/gdi.h"

enum class DcOp { FillSolidRect, Draw3dRect, SelectPen, SelectFont, MoveTo, LineTo, SetBkMode, SetTextColor, DrawText };

// A pen or font as it was when selected: the objects themselves may be gone by the time of a check.
struct DcPenState {
  bool selected = false;  // false: none selected (the surface's default)
  int style = 0;
  int width = 0;
  COLORREF colour = 0;
  bool operator==(const DcPenState&) const = default;
};

struct DcFontState {
  bool selected = false;
  int pointSizeTenths = 0;
  std::string faceName;
  bool operator==(const DcFontState&) const = default;
};

struct DcCall {
  DcOp op = DcOp::FillSolidRect;
  CRect rect;             // FillSolidRect, Draw3dRect, DrawText
  COLORREF colour = 0;    // FillSolidRect; Draw3dRect top and left; SetTextColor; DrawText: text colour
  COLORREF colour2 = 0;   // Draw3dRect bottom and right
  CPoint from;            // LineTo: the current point before the line
  CPoint to;              // MoveTo, LineTo: the point given
  DcPenState pen;         // SelectPen: the pen selected; LineTo: the current pen
  DcFontState font;       // SelectFont: the font selected; DrawText: the current font
  int mode = 0;           // SetBkMode; DrawText: the background mode in force
  std::string text;       // DrawText: the whole text passed
  int count = 0;          // DrawText
  unsigned flags = 0;     // DrawText
  // DrawText: the text that would show (all of it for count −1, else its first count bytes).
  std::string DrawnText() const;
};

// One readable line per call, for failure messages.
std::string Describe(const DcCall& call);

class CRecordingDC : public CDC {
 public:
  void FillSolidRect(const CRect& rect, COLORREF colour) override;
  void Draw3dRect(const CRect& rect, COLORREF topLeft, COLORREF bottomRight) override;
  CPen* SelectObject(CPen* pen) override;
  CFont* SelectObject(CFont* font) override;
  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  int SetBkMode(int mode) override;
  COLORREF SetTextColor(COLORREF colour) override;
  int DrawText(const std::string& text, int count, const CRect& rect, unsigned flags) override;

  const std::vector<DcCall>& Calls() const { return m_calls; }
  std::vector<DcCall> Calls(DcOp op) const;  // those of one kind, in order
  void Clear();                              // forgets the calls and the surface state
  std::string Dump() const;                  // every call, one per line

 private:
  std::vector<DcCall> m_calls;
  CPen* m_pen = nullptr;
  CFont* m_font = nullptr;
  DcPenState m_penState;
  DcFontState m_fontState;
  CPoint m_current;
  int m_bkMode = OPAQUE;
  COLORREF m_textColour = RGB(0, 0, 0);
};
