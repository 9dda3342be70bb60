// Outcomes as test assertions: a failure's reason becomes the assertion's message.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/mpeg_work_file.h"
#include "framework/failure.h"

namespace kt_test {

// Succeeds with the outcome; a failure says its reason.
inline ::testing::AssertionResult Done(const Outcome& outcome) {
  if (outcome) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << outcome.Why().Reason();
}

// A work file's Open or Save (a fixed 1 or 0, its reason in a Failure) as an outcome.
inline Outcome Opened(CMpegWorkFile& work, const std::string& path) {
  Failure failure;
  if (work.Open(path, &failure)) return Outcome();
  return failure;
}
inline Outcome Saved(CMpegWorkFile& work, const std::string& path) {
  Failure failure;
  if (work.Save(path, nullptr, &failure)) return Outcome();
  return failure;
}

}  // namespace kt_test
