/*
 * Routes each question to one process-wide handler, built empty on first use so that even static
 * initialisers may install one.
 */
#include "framework/message_box.h"

#include <utility>

namespace {
MessageBoxHandler& Handler() {
  static MessageBoxHandler handler;
  return handler;
}
}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) { return std::exchange(Handler(), std::move(handler)); }

int AfxMessageBox(const std::string& text, unsigned type) { return Handler() ? Handler()(text, type) : IDNO; }
