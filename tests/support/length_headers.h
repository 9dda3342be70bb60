// The length header of a saved or encoded file as readers find it: in the first frame after
// the file's ID3v2 tag.
#pragma once

#include <cstring>

#include "engine/length_header.h"
#include "support/test_files.h"

namespace kt_test {

// The bytes of the ID3v2 tag a file begins with; 0 when it has none.
inline size_t Id3v2Bytes(const Bytes& file) {
  if (file.size() < 10 || std::memcmp(file.data(), "ID3", 3) != 0) return 0;
  return 10 + (size_t{file[6]} << 21 | size_t{file[7]} << 14 | size_t{file[8]} << 7 | file[9]);
}

inline LengthHeader HeaderOf(const Bytes& file) {
  const size_t at = Id3v2Bytes(file);
  return at < file.size() ? ReadLengthHeader(file.data() + at, file.size() - at) : LengthHeader();
}

}  // namespace kt_test
