// The file object: exclusive opens, 64-bit positions, errors as CFileException.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

class CFile {
 public:
  enum OpenFlags : unsigned {
    modeRead = 0x0000,       // existing file, reading only
    modeWrite = 0x0001,      // existing file, writing only (alone: never created or truncated)
    modeReadWrite = 0x0002,  // existing file, reading and writing, never created or truncated
    modeCreate = 0x1000,     // with modeWrite: create, or truncate an existing file
    shareDenyNone = 0x0040,  // no exclusive hold: a file others read too (settings, lists)
    typeBinary = 0x8000,     // every open is binary; accepted for the callers' sake
  };
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  CFile() = default;
  ~CFile();  // closes, ignoring errors
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Opens path. A failed open returns false (and fills error when given); it raises nothing.
  // Every open is exclusive: while another file object holds the file open, the open fails
  // (EBUSY) and a create truncates nothing. Only regular files open: a folder, a pipe or a device
  // is refused at once (a pipe would otherwise block the open until a writer comes).
  bool Open(const std::string& path, unsigned flags, CFileException* error = nullptr);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }

  uint64_t GetLength() const;
  uint64_t Seek(int64_t offset, SeekPosition from);  // the new absolute position
  uint64_t SeekToBegin() { return Seek(0, begin); }
  uint64_t SeekToEnd() { return Seek(0, end); }
  // Reads up to count bytes, looping over short reads; returns the count read (0 at the end).
  size_t Read(void* buffer, size_t count);
  void Write(const void* buffer, size_t count);
  // Copies up to count bytes from source's position to this file's position, both advancing;
  // returns the count copied, fewer only at the source's end. Memory does not grow with count.
  uint64_t CopyFrom(CFile& source, uint64_t count);
  const std::string& GetFilePath() const { return m_path; }
  int GetDescriptor() const { return m_fd; }

  // The whole content of a small regular file the program reads (settings, lists), without an
  // exclusive hold. False, with why in error, when it is missing, not a regular file (a pipe
  // would block the read) or unreadable; read errors raise nothing here.
  static bool ReadSmallFile(const std::string& path, std::string& content, CFileException* error = nullptr);

  static void Remove(const std::string& path);
  static void Rename(const std::string& from, const std::string& to);
  // The longest file name (in bytes, without folder) that folder can hold.
  static size_t GetNameLimit(const std::string& folder);

 private:
  [[noreturn]] void Fail(int error) const;
  int m_fd = -1;
  std::string m_path;
};

// Test seam for I/O fault injection: when set, asked before every open, read, write, seek,
// remove and rename; a nonzero errno makes that call fail as the system would.
enum class FileOp { Open, Read, Write, Seek, Remove, Rename };
using FileFaultHook = std::function<int(FileOp op, const std::string& path)>;
void SetFileFaultHook(FileFaultHook hook);
