// The one error report: the framework's error boxes go through it, so tests answer it and the
// driver prints it.
// Nothing here raises.
#pragma once

#include <string>

class ErrorReporter {
 public:
  virtual ~ErrorReporter() = default;
  virtual void ReportError(const std::string& message) = 0;
};

// Installs the reporter (null: messages go to standard error). Returns the previous one.
ErrorReporter* SetErrorReporter(ErrorReporter* reporter);
void AfxReportError(const std::string& message);
// The report without a reporter: one line on standard error.
void ReportToStandardError(const std::string& message);
