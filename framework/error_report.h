// The one error report: the framework's error boxes go through it, so tests answer it and the
// driver prints it.
// Nothing here raises.
#pragma once

#include <string>
#include <vector>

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

// Keeps every reported error in order while it exists (the driver prints them, tests read them).
class ErrorRecorder : public ErrorReporter {
 public:
  ErrorRecorder() : m_previous(SetErrorReporter(this)) {}
  ~ErrorRecorder() override { SetErrorReporter(m_previous); }
  ErrorRecorder(const ErrorRecorder&) = delete;
  ErrorRecorder& operator=(const ErrorRecorder&) = delete;
  void ReportError(const std::string& message) override { m_messages.push_back(message); }
  const std::vector<std::string>& Messages() const { return m_messages; }
  void Clear() { m_messages.clear(); }

 private:
  ErrorReporter* m_previous;
  std::vector<std::string> m_messages;
};
