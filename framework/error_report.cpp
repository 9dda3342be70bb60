#include "framework/error_report.h"

#include <cstdio>

#include "framework/file.h"

namespace {
ErrorReporter*& Current() {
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

std::string FileErrorMessage(const CFileException& error) {
  return error.GetPath() + ": " + error.GetReason();
}

std::string CannotOpenMessage(const std::string& path, const std::string& reason) {
  return path + " を開けません: " + reason;
}

std::string CannotSaveMessage(const std::string& path, const std::string& reason) {
  return path + " に保存できません: " + reason;
}
