#include "framework/buffered_reader.h"

#include <cstring>

#include "framework/file.h"

BufferedReader::BufferedReader(CFile& file, uint64_t position)
    : m_file(file), m_buffer(new uint8_t[kBufferBytes]), m_bufferStart(position) {}

BufferedReader::~BufferedReader() = default;

const uint8_t* BufferedReader::Refill(size_t count) {
  if (count > kBufferBytes) return nullptr;
  // The unread rest moves to the front; the buffer fills up behind it.
  const size_t rest = m_end - m_next;
  if (rest > 0) std::memmove(m_buffer.get(), m_buffer.get() + m_next, rest);
  m_bufferStart += m_next;
  m_next = 0;
  m_end = rest;
  if (!m_filePositioned) {
    // At the start and after a skip past the buffer the file is somewhere else.
    m_file.Seek(static_cast<int64_t>(m_bufferStart), CFile::begin);
    m_filePositioned = true;
  }
  m_end += m_file.Read(m_buffer.get() + rest, kBufferBytes - rest);
  return m_end >= count ? m_buffer.get() : nullptr;
}
