// The working data as every reader of it sees it: the data file, or the source's range.
#pragma once

#include "engine/mpeg_work_file.h"
#include "framework/file.h"
#include "support/test_files.h"

namespace kt_test {

inline Bytes DataBytesOf(CMpegWorkFile& work) {
  CFile data;
  if (!work.OpenDataFile(data)) return {};
  Bytes bytes(static_cast<size_t>(data.GetLength()));
  bytes.resize(data.Read(bytes.data(), bytes.size()));
  return bytes;
}

}  // namespace kt_test

namespace kt_test {

// Opens within the scope copy the data as where no lease can be taken.
struct NoLeaseScope {
  NoLeaseScope() { CDataSource::SetLeasesEnabledForTesting(false); }
  ~NoLeaseScope() { CDataSource::SetLeasesEnabledForTesting(true); }
  NoLeaseScope(const NoLeaseScope&) = delete;
  NoLeaseScope& operator=(const NoLeaseScope&) = delete;
};

}  // namespace kt_test
