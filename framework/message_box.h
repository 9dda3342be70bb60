// The framework's question box: the window shows it, the tests answer it. The driver installs
// none and is never asked.
// Nothing here raises.
#pragma once

#include <functional>
#include <string>

#include "framework/file_dialog.h"  // IDOK, IDCANCEL

constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows text with the buttons of type and returns the answer (IDYES, IDNO or IDCANCEL).
using MessageBoxHandler = std::function<int(const std::string& text, unsigned type)>;
// Installs the handler (an empty one: nobody is asked). Returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
// The answer of the installed handler. Without one nobody can be asked and the answer is IDNO:
// go on without saving, as the driver does, whose steps say themselves what is saved.
int AfxMessageBox(const std::string& text, unsigned type);
