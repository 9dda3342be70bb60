/*
 * Builds the failure texts shown to the user from a subject, connecting words and a reason. The
 * path and program messages go through Message, which passes the reason to ReasonText. One
 * process-wide switch, off at first, decides whether ReasonText looks for a Japanese wording; it
 * is read at each call, so a text already built keeps its language. The functions in namespace
 * reason make longer reasons, which can in turn be the why of a message.
 */
#include "framework/message_catalogue.h"

namespace {
bool g_windowTexts = false;

// Pairs the exact words of a reason, which serve as the lookup key, with its Japanese wording.
struct OwnReason {
  const char* words;
  const char* japanese;
};
constexpr OwnReason kOwnReasons[] = {
    {reason::kNotARegularFile, "通常のファイルではありません"},
    {reason::kFourGiBOrMore, "4 GiB 以上のファイルは扱えません"},
    {reason::kResultFourGiBOrMore, "結果が 4 GiB 以上になります"},
    {reason::kNoFileLoaded, "ファイルが開かれていません"},
    {reason::kNoAssociatedProgram, "この種類のファイルに関連付けられたプログラムがありません"},
    {reason::kReadOnlyFile, "読み取り専用のファイルです"},
    {reason::kInUseByAnotherRun, "ほかの実行が使用中のファイルです (保存中または読み込み中)"},
    {reason::kBeingSavedByAnotherRun, "ほかの実行が使用中です (保存中)"},
    {reason::kChangedWhileSaved, "保存中にファイルが変わりました"},
    {reason::kNewFileReplaced, "書き込み中に新しいファイルが置き換えられました"},
    {reason::kWritableByOthers, "ほかのユーザーが書き込めます"},
    {reason::kSourceWantedDuringSave, "保存中にほかのプログラムが元のファイルを書き込み用に開きました。保存しませんでした"},
    {reason::kCancelled, "中止しました"},
    {reason::kDataMayBeDamaged, "複製の前に元のファイルが変更されました。データは壊れているかもしれません"},
    {reason::kSourceChangedWhileCopied, "複製中にファイルが変わりました"},
    {reason::kPastedDataMayBeDamaged, "複製中に変更された元のファイルから複製されました。データは壊れているかもしれません"},
    {reason::kNoAudioFrame, "MPEG オーディオのフレームがありません"},
    {reason::kFramesDiffer, "フレームの MPEG バージョン、レイヤー、サンプリング周波数がデータと異なります"},
    {reason::kNoWholeFrame, "選択範囲に完全なフレームがありません"},
    {reason::kClipboardEmpty, "クリップボードが空です"},
    {reason::kNoMpegAudio, "MPEG オーディオのフレームが見つかりません。音声データなしで開きます"},
    {reason::kOtherWaveFormat, "MPEG オーディオ以外の形式の WAVE ファイルです。音声データなしで開きます"},
};

// Nothing is put between the parts, so what must bring its own spaces and colon.
std::string Message(const std::string& subject, const char* what, const std::string& why) {
  return subject + what + ReasonText(why);
}
}  // namespace

// The previous setting is returned so that a caller can put it back.
bool SetWindowTexts(bool on) {
  const bool previous = g_windowTexts;
  g_windowTexts = on;
  return previous;
}

std::string ReasonText(const std::string& why) {
  if (g_windowTexts) {
    for (const OwnReason& own : kOwnReasons) {
      // Compares characters, not pointers, and the whole text: a reason with anything added before
      // or after the words does not match.
      if (why == own.words) return own.japanese;
    }
  }
  // A reason without an entry, such as a composed one, comes back unchanged.
  return why;
}

namespace reason {
std::string CannotMakeNewFileIn(const std::string& folder, const std::string& why) {
  // The inner reason is translated here because the composed sentence equals no table entry later.
  // With folder "/tmp" and why kCancelled this gives "/tmp に新しいファイルを作成できません: 中止しました".
  if (g_windowTexts) return folder + " に新しいファイルを作成できません: " + ReasonText(why);
  return "cannot make a new file in " + folder + ": " + why;
}

std::string CannotMakeWorkingFileIn(const std::string& folder, const std::string& why) {
  if (g_windowTexts) return folder + " に作業ファイルを作成できません: " + ReasonText(why);
  return "cannot make a working file in " + folder + ": " + why;
}

std::string BadWorkingFolder(const std::string& folder, const std::string& why) {
  if (g_windowTexts) return "作業フォルダ " + folder + ": " + ReasonText(why);
  return "working folder " + folder + ": " + why;
}

// The 25 is written out in both texts, not counted here, so it has to change together with the
// number of names tried.
std::string AllRangeNamesTaken(const std::string& name, const std::string& folder) {
  if (g_windowTexts) return folder + " の " + name + " の範囲ファイル名 25 個はすべてほかの実行かほかのファイルが使用中です";
  return "all 25 range file names for " + name + " in " + folder + " are taken by other runs or other files";
}

std::string CannotCopyBeforeWriter(const std::string& why) {
  if (g_windowTexts) return "ほかのプログラムが書き込む前に元のファイルのデータを複製できませんでした: " + ReasonText(why);
  return "the source's data could not be copied before another program wrote to it: " + why;
}
}  // namespace reason

// Adds only a colon, so its language is that of the reason: path "a.mp3" and why "x" give "a.mp3:
// x".
std::string FileErrorMessage(const std::string& path, const std::string& why) { return Message(path, ": ", why); }

std::string CannotOpenMessage(const std::string& path, const std::string& why) {
  return Message(path, " を開けません: ", why);
}

std::string CannotSaveMessage(const std::string& path, const std::string& why) {
  return Message(path, " に保存できません: ", why);
}

std::string CannotCreateMessage(const std::string& path, const std::string& why) {
  return Message(path, " を作成できません: ", why);
}

std::string CannotInsertMessage(const std::string& path, const std::string& why) {
  return Message(path, " を挿入できません: ", why);
}

std::string CannotReadMessage(const std::string& path, const std::string& why) {
  return Message(path, " を読み込めません: ", why);
}

std::string CannotStartMessage(const std::string& program, const std::string& why) {
  return Message(program, " を起動できません: ", why);
}

std::string CannotPlayMessage(const std::string& path, const std::string& why) {
  return Message(path, " を再生できません: ", why);
}
