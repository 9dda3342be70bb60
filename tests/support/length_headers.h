// The length header of a saved or encoded file as readers find it: in the first frame after
// the file's ID3v2 tag.
#pragma once

#include <cstring>

#include "engine/length_header.h"
#include "engine/stream_layout.h"
#include "support/test_files.h"

namespace kt_test {

// The bytes of the ID3v2 tag a file begins with; 0 when it has none.
inline size_t Id3v2Bytes(const Bytes& file) {
  if (file.size() < kId3v2HeaderBytes || std::memcmp(file.data(), "ID3", 3) != 0) return 0;
  return kId3v2HeaderBytes + Id3v2TagSize(file.data());
}

inline LengthHeader HeaderOf(const Bytes& file) {
  const size_t at = Id3v2Bytes(file);
  return at < file.size() ? ReadLengthHeader(file.data() + at, file.size() - at) : LengthHeader();
}

}  // namespace kt_test
