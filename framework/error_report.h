// The one error report: the framework's error boxes go through it, so tests answer it and the
// driver prints it.
#pragma once

#include <string>

class CFileException;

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

// The framework's text for a file error that ended a command: the file and the system's reason.
std::string FileErrorMessage(const CFileException& error);
// The framework's text for a file it could not open at all.
std::string CannotOpenMessage(const std::string& path, const std::string& reason);
// The framework's text for a save that did not replace the file.
std::string CannotSaveMessage(const std::string& path, const std::string& reason);
