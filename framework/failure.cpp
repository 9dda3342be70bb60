/*
 * Builds failures, rewords them for the user and reports each at most once, with the cancelled and
 * told flags deciding whether anything is said.
 */
#include "framework/failure.h"

#include "framework/error_report.h"
#include "framework/file_exception.h"
#include "framework/message_catalogue.h"

Failure::Failure(std::string reason, std::string path) : m_reason(std::move(reason)), m_path(std::move(path)) {}

Failure::Failure(const CFileException& error) : Failure(error.GetReason(), error.GetPath()) {}

Failure Failure::Cancelled() {
  Failure failure(reason::kCancelled);
  failure.m_cancelled = true;
  return failure;
}

Failure Failure::SaidAs(Message message, const std::string& subject) const {
  Failure said = *this;
  // The copy keeps its told flag, so rewording a told failure does not report it again.
  if (!m_cancelled) said.m_reason = message(subject, m_reason);
  return said;
}

Failure& Failure::Tell() {
  if (!m_told && !m_cancelled) AfxReportError(m_reason);
  // A cancelled failure is marked told as well, though nothing was reported.
  m_told = true;
  return *this;
}

int FailWith(Failure* out, Failure failure) {
  if (out) *out = std::move(failure);
  return 0;
}
