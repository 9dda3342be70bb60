// How this program's functions fail: one convention, in every layer.
//
// - A function that can fail says so in its result, and the result carries the reason: an
//   Outcome (done, or the Failure that stopped it) or a Result<T> (the value, or the Failure).
// - A function whose result is fixed as an int or bool success (the file object's opens, the work
//   file's Open and Save, the editing session's Load and Save, the document's open and save) keeps
//   that result and gives its reason in the Failure it is handed (a Failure*, filled when it
//   fails, when one is given). The file object's own opens give theirs as the framework's
//   CFileException, which a Failure is made from.
// - A 0 or false that means "not found" (no frame sync, no header frame) is no failure and has no
//   reason.
// - Exceptions only where the file object's contract has them: a read, write, positioning or
//   close of an open file, a remove or a rename raises CFileException midway. Where it is caught
//   it becomes a Failure. Nothing else raises a failure.
// - Each function's comment (or its header's, for all of them) says which it does: "Raises
//   CFileException" or "Does not raise".
// - A failure is told to the user once, through the error report, by the code that ends the
//   user's action: the command router for a command, the document for an open or a save. Below
//   it functions only return it; above it the failure travels on, marked told. A cancelled
//   action is told to no one. What is told beside an action that did what it names (a file
//   opened without audio data) is a notice, no failure.
#pragma once

#include <optional>
#include <string>
#include <utility>

class CFileException;

class Failure {
 public:
  // Not known yet: what a function that fills a Failure* is handed.
  Failure() = default;
  // reason: why, in the words the user is told (the system's text, this program's own reason, or
  // a message that carries either); path: the file it concerns, when one does.
  explicit Failure(std::string reason, std::string path = std::string());
  // The file layer's error: its path and the system's (or its own) reason.
  explicit Failure(const CFileException& error);
  // The user stopped the action: nothing failed that anyone must be told.
  static Failure Cancelled();

  const std::string& Reason() const { return m_reason; }
  const std::string& Path() const { return m_path; }
  bool IsCancelled() const { return m_cancelled; }
  bool IsTold() const { return m_told; }
  // The failure said by message (one of the catalogue's, taking a file and the reason) about subject
  // (the failure's own file when not given): what a caller that names the failed action passes on.
  // A cancelled failure stays as it is: nobody is told it.
  using Message = std::string (*)(const std::string& subject, const std::string& reason);
  Failure SaidAs(Message message) const { return SaidAs(message, m_path); }
  Failure SaidAs(Message message, const std::string& subject) const;
  // Tells the user through the error report, unless it was told already or was cancelled; told
  // from then on. Does not raise.
  Failure& Tell();

 private:
  std::string m_reason;
  std::string m_path;
  bool m_cancelled = false;
  bool m_told = false;
};

// Done, or the failure that stopped it.
class [[nodiscard]] Outcome {
 public:
  Outcome() = default;
  Outcome(Failure failure) : m_failure(std::move(failure)) {}  // NOLINT: a failure is an outcome
  explicit operator bool() const { return !m_failure; }
  // Only for an outcome that failed.
  const Failure& Why() const { return *m_failure; }
  Failure& Why() { return *m_failure; }

 private:
  std::optional<Failure> m_failure;
};

// A value, or the failure that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_value(std::move(value)) {}              // NOLINT: a value is a result
  Result(Failure failure) : m_failure(std::move(failure)) {}  // NOLINT: so is a failure
  explicit operator bool() const { return m_value.has_value(); }
  // Only for a result that has its value.
  T& Value() { return *m_value; }
  const T& Value() const { return *m_value; }
  // Only for a result that failed.
  const Failure& Why() const { return *m_failure; }
  // The result without its value.
  Outcome ToOutcome() const { return m_value ? Outcome() : Outcome(*m_failure); }

 private:
  std::optional<T> m_value;
  std::optional<Failure> m_failure;
};

// For a function whose result is fixed as an int: gives failure to out (when given) and returns 0.
int FailWith(Failure* out, Failure failure);
