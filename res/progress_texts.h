// The texts of the progress box of a long Save or Import, and of the question a close during the
// work asks.
#pragma once

namespace kt_res {

inline constexpr const char* kSavingLabel = "保存しています...";
inline constexpr const char* kImportingLabel = "インポートしています...";
inline constexpr const char* kProgressCancel = "キャンセル";
inline constexpr const char* kCancelSaveQuestion = "保存を中止しますか?";
inline constexpr const char* kCancelImportQuestion = "インポートを中止しますか?";
inline constexpr const char* kYes = "はい(&Y)";
inline constexpr const char* kNo = "いいえ(&N)";

}  // namespace kt_res
