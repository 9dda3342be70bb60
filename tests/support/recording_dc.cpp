/*
 * Stands in for a drawing surface by appending a DcCall for each drawing or state call. Selecting
 * a pen or font and setting the colour, mode or position also updates the current state, and
 * LineTo and DrawText copy the parts they depend on into their own record. A check can therefore
 * look at one call without replaying those before it. Describe turns a record into a line of text,
 * and Dump joins these lines.
 */
#include "support/recording_dc.h"

#include <string>

namespace {

std::string RectText(const CRect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

std::string PointText(const CPoint& p) { return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")"; }

std::string ColourText(COLORREF c) {
  return "rgb(" + std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," +
         std::to_string(GetBValue(c)) + ")";
}

std::string PenText(const DcPenState& pen) {
  if (!pen.selected) return "no pen";
  // A solid red pen one unit wide reads "solid w1 rgb(255,0,0)"; styles other than dot and solid
  // show their number.
  return std::string(pen.style == PS_DOT ? "dot" : pen.style == PS_SOLID ? "solid" : "style " + std::to_string(pen.style)) +
         " w" + std::to_string(pen.width) + " " + ColourText(pen.colour);
}

std::string FontText(const DcFontState& font) {
  if (!font.selected) return "no font";
  // The size stays in tenths, so a 9 point font prints as 90/10pt and no rounding hides a
  // difference.
  return std::to_string(font.pointSizeTenths) + "/10pt \"" + font.faceName + "\"";
}

}  // namespace

std::string DcCall::DrawnText() const {
  // A negative count, or one that reaches the end, gives the whole text. Count 3 of "Title" gives
  // "Tit".
  if (count < 0 || static_cast<size_t>(count) >= text.size()) return text;
  return text.substr(0, static_cast<size_t>(count));
}

std::string Describe(const DcCall& call) {
  switch (call.op) {
    case DcOp::FillSolidRect:
      return "FillSolidRect " + RectText(call.rect) + " " + ColourText(call.colour);
    case DcOp::Draw3dRect:
      return "Draw3dRect " + RectText(call.rect) + " " + ColourText(call.colour) + " " + ColourText(call.colour2);
    case DcOp::SelectPen:
      return "SelectPen " + PenText(call.pen);
    case DcOp::SelectFont:
      return "SelectFont " + FontText(call.font);
    case DcOp::MoveTo:
      return "MoveTo " + PointText(call.to);
    case DcOp::LineTo:
      return "LineTo " + PointText(call.from) + "-" + PointText(call.to) + " " + PenText(call.pen);
    case DcOp::SetBkMode:
      return "SetBkMode " + std::to_string(call.mode);
    case DcOp::SetTextColor:
      return "SetTextColor " + ColourText(call.colour);
    case DcOp::DrawText:
      return "DrawText \"" + call.text + "\" count " + std::to_string(call.count) + " " + RectText(call.rect) +
             " flags " + std::to_string(call.flags) + " " + ColourText(call.colour) + " mode " +
             std::to_string(call.mode) + " " + FontText(call.font);
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

void CRecordingDC::FillSolidRect(const CRect& rect, COLORREF colour) {
  DcCall call;
  call.op = DcOp::FillSolidRect;
  call.rect = rect;
  call.colour = colour;
  m_calls.push_back(call);
}

void CRecordingDC::Draw3dRect(const CRect& rect, COLORREF topLeft, COLORREF bottomRight) {
  DcCall call;
  call.op = DcOp::Draw3dRect;
  call.rect = rect;
  call.colour = topLeft;
  call.colour2 = bottomRight;
  m_calls.push_back(call);
}

CPen* CRecordingDC::SelectObject(CPen* pen) {
  CPen* previous = m_pen;
  m_pen = pen;
  // Later records use this copied state, not the pointer, which is kept only to be returned by the
  // next selection. A null pen puts the state back to "no pen".
  m_penState = pen ? DcPenState{true, pen->GetStyle(), pen->GetWidth(), pen->GetColor()} : DcPenState{};
  DcCall call;
  call.op = DcOp::SelectPen;
  call.pen = m_penState;
  m_calls.push_back(call);
  return previous;
}

CFont* CRecordingDC::SelectObject(CFont* font) {
  CFont* previous = m_font;
  m_font = font;
  // The font has its own pointer and state, so selecting one leaves the current pen alone.
  m_fontState = font ? DcFontState{true, font->GetPointSizeTenths(), font->GetFaceName()} : DcFontState{};
  DcCall call;
  call.op = DcOp::SelectFont;
  call.font = m_fontState;
  m_calls.push_back(call);
  return previous;
}

void CRecordingDC::MoveTo(int x, int y) {
  m_current = CPoint{x, y};
  DcCall call;
  call.op = DcOp::MoveTo;
  call.to = m_current;
  m_calls.push_back(call);
}

void CRecordingDC::LineTo(int x, int y) {
  DcCall call;
  call.op = DcOp::LineTo;
  // The start must be taken before m_current moves on. After MoveTo(10,5), LineTo(40,5) and
  // LineTo(40,20) record 10,5 to 40,5 and then 40,5 to 40,20.
  call.from = m_current;
  call.to = CPoint{x, y};
  call.pen = m_penState;
  m_calls.push_back(call);
  m_current = call.to;
}

int CRecordingDC::SetBkMode(int mode) {
  // The old mode is returned, as the GDI call does, so that drawing code can restore it; the
  // restoring call is recorded too.
  const int previous = m_bkMode;
  m_bkMode = mode;
  DcCall call;
  call.op = DcOp::SetBkMode;
  call.mode = mode;
  m_calls.push_back(call);
  return previous;
}

COLORREF CRecordingDC::SetTextColor(COLORREF colour) {
  const COLORREF previous = m_textColour;
  m_textColour = colour;
  DcCall call;
  call.op = DcOp::SetTextColor;
  call.colour = colour;
  m_calls.push_back(call);
  return previous;
}

int CRecordingDC::DrawText(const std::string& text, int count, const CRect& rect, unsigned flags) {
  DcCall call;
  call.op = DcOp::DrawText;
  // The text is kept whole even when count is shorter; DrawnText applies the count.
  call.text = text;
  call.count = count;
  call.rect = rect;
  call.flags = flags;
  // Colour, mode and font are copied now, so a later change doesn't alter this record.
  call.colour = m_textColour;
  call.mode = m_bkMode;
  call.font = m_fontState;
  m_calls.push_back(call);
  return 0;  // nothing is laid out, so no height to report
}

std::vector<DcCall> CRecordingDC::Calls(DcOp op) const {
  // The result is a copy: calls made afterwards don't appear in it, and Clear leaves it intact.
  std::vector<DcCall> selected;
  for (const DcCall& call : m_calls)
    if (call.op == op) selected.push_back(call);
  return selected;
}

// Assigning a fresh object resets the selected pen and font, the position, mode and colour along
// with the calls, so the next selection returns null as on a new surface.
void CRecordingDC::Clear() { *this = CRecordingDC(); }

std::string CRecordingDC::Dump() const {
  std::string text;
  for (const DcCall& call : m_calls) text += Describe(call) + "\n";
  return text;
}
