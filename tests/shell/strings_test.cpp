// The document template string, read field by field.
#include "res/strings.h"

#include <gtest/gtest.h>

namespace {

// Reads the document template string through its index constants and compares each field it reads
// with the exact text, so a field that moves to another position shows up as a mismatch.
TEST(TemplateString, FieldsByIndex) {
  EXPECT_EQ(kt_res::GetDocString(kt_res::windowTitle), "kelvane_tezusdi");
  EXPECT_EQ(kt_res::GetDocString(kt_res::docName), "");
  EXPECT_EQ(kt_res::GetDocString(kt_res::fileNewName), "Kelvane");
  EXPECT_EQ(kt_res::GetDocString(kt_res::filterName), "");
  EXPECT_EQ(kt_res::GetDocString(kt_res::filterExt), "");
  EXPECT_EQ(kt_res::GetDocString(kt_res::regFileTypeId), "Kelvanetezusdi.Document");
  EXPECT_EQ(kt_res::GetDocString(kt_res::regFileTypeName), "Kelvane Document");
}

}  // namespace
