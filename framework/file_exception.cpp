/*
 * Builds the text of a file error from path and reason, and keeps path, errno and any given reason
 * apart for callers.
 */
#include "framework/file_exception.h"

#include <cstring>

// The base class is initialised first, so path is read before it is moved from.
CFileException::CFileException(std::string path, int error)
    : std::runtime_error(path + ": " + std::strerror(error)), m_path(std::move(path)), m_error(error) {}

CFileException::CFileException(std::string path, int error, std::string reason)
    : std::runtime_error(path + ": " + reason), m_path(std::move(path)), m_error(error), m_reason(std::move(reason)) {}

std::string CFileException::GetReason() const { return m_reason.empty() ? std::strerror(m_error) : m_reason; }
