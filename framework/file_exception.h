// The file layer's error: the path and the system's reason. Nothing here raises; the file
// object raises this type from reads, writes and positioning midway.
#pragma once

#include <stdexcept>
#include <string>

// A read, write, positioning, remove or rename error. Carries the path and the system's reason.
class CFileException : public std::runtime_error {
 public:
  CFileException() : CFileException(std::string(), 0) {}
  CFileException(std::string path, int error);
  // An error the system has no errno text for; reason is its own text.
  CFileException(std::string path, int error, std::string reason);
  const std::string& GetPath() const { return m_path; }
  int GetError() const { return m_error; }  // errno
  std::string GetReason() const;           // the system's text for the errno
 private:
  std::string m_path;
  int m_error;
  std::string m_reason;
};
