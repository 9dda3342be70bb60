/*
 * Sends each message to the installed reporter, or to standard error when there is none.
 */
#include "framework/error_report.h"

#include <cstdio>

namespace {
ErrorReporter*& Current() {
  // A plain pointer, not owned: a reporter must be uninstalled before it is destroyed.
  static ErrorReporter* reporter = nullptr;
  return reporter;
}
}  // namespace

ErrorReporter* SetErrorReporter(ErrorReporter* reporter) {
  ErrorReporter* previous = Current();
  Current() = reporter;
  return previous;
}

void AfxReportError(const std::string& message) {
  if (Current()) {
    Current()->ReportError(message);
  } else {
    ReportToStandardError(message);
  }
}

void ReportToStandardError(const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); }
