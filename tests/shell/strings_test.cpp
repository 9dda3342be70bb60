// The string table's entries outside the menu: template fields, panes, system menu prompts.
#include "res/strings.h"

#include <gtest/gtest.h>

#include "editor/command_ids.h"

namespace {

struct StringCase {
  unsigned id;
  const char* text;
};
class StringTableTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringTableTest, HoldsTheText) { EXPECT_EQ(kt_res::LoadString(GetParam().id), GetParam().text) << GetParam().id; }

INSTANTIATE_TEST_SUITE_P(
    Strings, StringTableTest,
    ::testing::Values(StringCase{57344, "kelvane_tezusdi"}, StringCase{57345, "ﾚﾃﾞｨ"},
                      StringCase{128, "kelvane_tezusdi\n\nKelvane\n\n\nKelvanetezusdi.Document\nKelvane Document"},
                      StringCase{ID_INDICATOR_KANA, "ｶﾅ"}, StringCase{ID_INDICATOR_CAPS, "CAP"},
                      StringCase{ID_INDICATOR_NUM, "NUM"}, StringCase{ID_INDICATOR_SCRL, "SCRL"},
                      StringCase{ID_EDIT_COPY, "選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存\nｺﾋﾟ-"},
                      StringCase{ID_FILE_SAVE_AS, "作業中のﾌｧｲﾙに名前を付けて保存\n名前をつけて保存"},
                      StringCase{ID_PLAY, "再生"}, StringCase{ID_FILE_MRU_FILE1 + 8, "指定のﾌｧｲﾙを開く"},
                      StringCase{61184, "ｳｨﾝﾄﾞｳのｻｲｽﾞを変更"}, StringCase{61185, "ｳｨﾝﾄﾞｳの位置を変更"},
                      StringCase{61186, "ｳｨﾝﾄﾞｳをｱｲｺﾝ化する"}, StringCase{61187, "ｳｨﾝﾄﾞｳを最大表示にする"},
                      StringCase{61188, "次のｳｨﾝﾄﾞｳに切り替える"}, StringCase{61189, "前のｳｨﾝﾄﾞｳに切り替える"},
                      StringCase{61190, "作業中のｳｨﾝﾄﾞｳを閉じ、変更したﾌｧｲﾙの保存を指示"},
                      StringCase{61202, "ｳｨﾝﾄﾞｳを通常のｻｲｽﾞに戻す"}, StringCase{61203, "ｱﾌﾟﾘｹｰｼｮﾝの切り替え"},
                      StringCase{61191, ""}, StringCase{ID_FILE_MRU_FILE1 + 9, ""}));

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
