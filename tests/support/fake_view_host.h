// A window stand-in for views under test: a settable client size, and every repaint request,
// capture, release and default processing kept in order.
#pragma once

#include <string>
#include <vector>

#include "framework/docview.h"

namespace kt_test {

class FakeViewHost : public ViewHost {
 public:
  enum class Event { InvalidateErase, InvalidateNoErase, SetCapture, ReleaseCapture };

  FakeViewHost(int width = 300, int height = 150) : m_width(width), m_height(height) {}
  void SetClientSize(int width, int height) {
    m_width = width;
    m_height = height;
  }

  void InvalidateRect(bool erase) override { m_events.push_back(erase ? Event::InvalidateErase : Event::InvalidateNoErase); }
  CRect GetClientRect() const override { return CRect(0, 0, m_width, m_height); }
  void SetCapture() override {
    m_events.push_back(Event::SetCapture);
    m_captured = true;
  }
  void ReleaseCapture() override {
    m_events.push_back(Event::ReleaseCapture);
    m_captured = false;
  }

  // Another window takes the pointer: the view is not told.
  void LoseCapture() { m_captured = false; }
  bool HasCapture() const { return m_captured; }
  const std::vector<Event>& Events() const { return m_events; }
  void ClearEvents() { m_events.clear(); }

  static const char* Name(Event event) {
    switch (event) {
      case Event::InvalidateErase: return "invalidate(erase)";
      case Event::InvalidateNoErase: return "invalidate(no erase)";
      case Event::SetCapture: return "capture";
      case Event::ReleaseCapture: return "release";
    }
    return "?";
  }
  std::string EventsText() const {
    std::string text;
    for (Event event : m_events) text += std::string(text.empty() ? "" : " ") + Name(event);
    return text;
  }

 private:
  int m_width, m_height;
  bool m_captured = false;
  std::vector<Event> m_events;
};

}  // namespace kt_test
