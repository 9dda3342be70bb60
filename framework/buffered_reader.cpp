/*
 * Serves a forward walk over a file range from one buffer that slides along the file. A refill
 * first hands the bytes left behind to the callback, if one is set, then keeps the unread tail and
 * reads on after it. Positions are file offsets; subtracting m_bufferStart turns one into a buffer
 * index.
 */
#include "framework/buffered_reader.h"

#include <algorithm>
#include <cstring>

#include "framework/file.h"

namespace {

// A short range needs no more than itself: a walk of a few records allocates no megabyte.
size_t BufferBytesFor(uint64_t position, uint64_t end, size_t most) {
  const uint64_t range = end > position ? end - position : 0;
  // The inner max keeps clamp's bounds in order when most is 0. A range of 100 bytes gets 100, an
  // empty one gets 1.
  return static_cast<size_t>(std::clamp<uint64_t>(range, 1, std::max<size_t>(most, 1)));
}

}  // namespace

BufferedReader::BufferedReader(CFile& file, uint64_t position, uint64_t end, size_t bufferBytes)
    : m_file(file),
      m_position(position),
      m_end(end),
      m_buffer(BufferBytesFor(position, end, bufferBytes)),
      m_bufferStart(position),
      m_bufferEnd(position),
      m_passedTo(position) {}

void BufferedReader::PassUpTo(uint64_t position) {
  const uint64_t to = std::min(position, m_bufferEnd);
  if (!m_passed || to <= m_passedTo) return;
  m_passed(m_passedTo, m_buffer.data() + (m_passedTo - m_bufferStart), static_cast<size_t>(to - m_passedTo));
  m_passedTo = to;
}

void BufferedReader::Fill() {
  if (m_position >= m_end) return;
  // Must come before the memmove, which overwrites these bytes.
  PassUpTo(m_position);
  size_t kept = 0;
  if (m_position >= m_bufferStart && m_position < m_bufferEnd) {
    kept = static_cast<size_t>(m_bufferEnd - m_position);
    std::memmove(m_buffer.data(), m_buffer.data() + (m_position - m_bufferStart), kept);
  }
  m_bufferStart = m_position;
  m_bufferEnd = m_position + kept;
  // With a 100-byte buffer, 30 bytes kept and 50 left in the range, room is min(70, 50) = 50.
  const size_t room = static_cast<size_t>(std::min<uint64_t>(m_buffer.size() - kept, m_end - m_bufferEnd));
  m_file.Seek(static_cast<int64_t>(m_bufferEnd), CFile::begin);
  const size_t got = m_file.Read(m_buffer.data() + kept, room);
  m_bufferEnd += got;
  // A file shorter than the range ends the range where the file ends.
  if (got < room) m_end = m_bufferEnd;
}
