// Reading a file forward in small steps through one buffer: a walk over millions of tiny records
// costs one read call per buffer, not a read and a seek per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CFile;

class BufferedReader {
 public:
  static constexpr size_t kBufferBytes = size_t{1} << 20;

  // Reads file from position on. The file's own position is left wherever the last refill
  // ended; callers position it before they read it directly again.
  BufferedReader(CFile& file, uint64_t position);
  ~BufferedReader();
  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  // The next count bytes (count at most kBufferBytes) without moving past them, or null when the
  // file ends before count bytes. Valid until the next call. Read errors raise CFileException.
  const uint8_t* Peek(size_t count) {
    return m_end - m_next >= count ? m_buffer.get() + m_next : Refill(count);
  }
  // Moves forward by count bytes, past the end too (later peeks then give null); beyond what is
  // buffered this drops the buffer and the next peek positions the file once.
  void Skip(uint64_t count) {
    if (count <= m_end - m_next) {
      m_next += static_cast<size_t>(count);
    } else {
      m_bufferStart += m_next + count;
      m_next = m_end = 0;
      m_filePositioned = false;
    }
  }
  uint64_t Position() const { return m_bufferStart + m_next; }
  // How many bytes from Position() on are buffered: a walk may look at that many past a peek
  // before it skips over them.
  size_t Buffered() const { return m_end - m_next; }

 private:
  const uint8_t* Refill(size_t count);

  CFile& m_file;
  std::unique_ptr<uint8_t[]> m_buffer;
  uint64_t m_bufferStart;  // file position of the buffer's first byte
  size_t m_next = 0;       // the next unread byte in the buffer
  size_t m_end = 0;        // one past the last buffered byte
  bool m_filePositioned = false;  // whether the file's position is m_bufferStart + m_end
};
