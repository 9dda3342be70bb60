// Reading a range of a file forward in small steps through one buffer: a walk over millions of
// tiny records costs one read call per buffer, not a read and a seek per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class CFile;

class BufferedReader {
 public:
  static constexpr size_t kBufferBytes = size_t{1} << 20;

  // Reads file's bytes from position up to end (or the file's end, where that comes first)
  // through a buffer of bufferBytes (at most what the range holds). The file's own position is
  // left wherever the last read ended; callers position it before they read it directly again.
  BufferedReader(CFile& file, uint64_t position, uint64_t end = UINT64_MAX, size_t bufferBytes = kBufferBytes);
  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  // The bytes from Position() on, at least count of them buffered where the range still holds
  // them (fewer only at its end); available receives how many are buffered. Null when none is.
  // Valid until the next call. Read errors raise CFileException.
  const uint8_t* Buffer(size_t count, size_t& available) {
    if (m_position + count > m_bufferEnd && m_bufferEnd < m_end) Fill();
    available = Buffered();
    return available ? m_buffer.data() + (m_position - m_bufferStart) : nullptr;
  }
  // The next count bytes (count at most the buffer's size) without moving past them, or null when
  // the range ends before count bytes. Valid until the next call. Read errors raise CFileException.
  const uint8_t* Peek(size_t count) {
    size_t available = 0;
    const uint8_t* bytes = Buffer(count, available);
    return available >= count ? bytes : nullptr;
  }
  // Moves forward by count bytes, past the end too (later peeks then give null); beyond what is
  // buffered the next peek reads from there, the bytes between unread.
  void Skip(uint64_t count) { m_position += count; }
  uint64_t Position() const { return m_position; }
  // Where the range ends: end, or the file's end once a read found it sooner.
  uint64_t End() const { return m_end; }
  // How many bytes from Position() on are buffered: a walk may look at that many past a peek
  // before it skips over them.
  size_t Buffered() const { return m_position < m_bufferEnd ? static_cast<size_t>(m_bufferEnd - m_position) : 0; }

  // Hands the bytes the reader read to passed, in order and once, as it leaves them behind (when
  // it refills, and those up to a position on PassUpTo): a pass that copies or checks what it
  // reads reads each byte once. Only for a reader that never skips past what it buffered.
  using PassedBytes = std::function<void(uint64_t offset, const uint8_t* bytes, size_t count)>;
  void PassBytesTo(PassedBytes passed) { m_passed = std::move(passed); }
  // Hands on the bytes read before position (all that are buffered, at most).
  void PassUpTo(uint64_t position);

 private:
  // Moves the bytes buffered from Position() on to the buffer's front and reads as many behind
  // them as fit and the range holds.
  void Fill();

  CFile& m_file;
  uint64_t m_position;
  uint64_t m_end;
  std::vector<uint8_t> m_buffer;
  uint64_t m_bufferStart;  // file offset of m_buffer[0]
  uint64_t m_bufferEnd;    // file offset after the last byte buffered
  PassedBytes m_passed;
  uint64_t m_passedTo;  // the bytes before it went to m_passed
};
