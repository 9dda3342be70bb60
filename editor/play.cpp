#include "editor/play.h"

#include <cstring>
#include <string>
#include <vector>

#include "editor/edit_session.h"
#include "editor/range_tags.h"
#include "framework/application.h"
#include "framework/association.h"
#include "framework/error_report.h"
#include "framework/file.h"
#include "framework/message_catalogue.h"
#include "framework/process.h"
#include "framework/quoted_words.h"

namespace {

const char kPlayerSection[] = "ostrel\\kelvane\\tezu\\sdi";

// The user's player and format texts as arguments: blanks separate, double quotes group and are
// removed. The texts are split before the path goes in, so nothing in a file name can ever
// split the path or add an argument.
std::vector<std::string> SplitSettingWords(const std::string& text) {
  std::vector<QuotedWord> quoted;
  SplitQuotedWords(text, QuotingRules::Plain, quoted);  // an open quote runs to the end
  std::vector<std::string> words;
  for (QuotedWord& word : quoted) words.push_back(std::move(word.text));
  return words;
}

// The format's arguments with the path in place of its "%s", the one conversion there is. A
// format without "%s" leaves the path out; any other '%' is kept as written.
std::vector<std::string> FormatArguments(const std::string& format, const std::string& path) {
  std::vector<std::string> arguments = SplitSettingWords(format);
  for (std::string& argument : arguments) {
    size_t at = argument.find("%s");
    if (at == std::string::npos) continue;
    argument.replace(at, 2, path);
    break;
  }
  return arguments;
}

}  // namespace

void PlaySelection(EditSession& session) {
  session.PrepareSelection();
  CWinApp* app = AfxGetApp();
  // Settings that are there but cannot be read name a player nobody can know: nothing plays.
  if (const std::string failure = app ? app->GetProfileReadFailure() : std::string(); !failure.empty()) {
    AfxReportError(failure);
    return;
  }
  // Without a range file (no data file, or none could be made) there is nothing to play; that
  // has been said. Nothing selected plays the whole data: an empty file would play nothing.
  std::string rangePath;
  if (!session.WriteSelectionToTemp(range_tag::kPlay, rangePath, true)) return;

  std::string player = app ? app->GetProfileString(kPlayerSection, "player_app", "") : "";
  std::string format = app ? app->GetProfileString(kPlayerSection, "player_format", "\"%s\"") : "\"%s\"";
  std::vector<std::string> formatted = FormatArguments(format, rangePath);

  std::vector<std::string> command;
  if (player.empty()) {
    // The desktop's program for the range file's type. Its Exec line names where the file goes;
    // the formatted arguments take that place as a whole (or follow the line when it names
    // none), so the format works the same with an associated player as with a set one.
    command = FindAssociatedCommand(rangePath, formatted);
    if (command.empty()) {
      AfxReportError(CannotPlayMessage(rangePath, reason::kNoAssociatedProgram));
      return;
    }
  } else {
    // An unquoted path with blanks is allowed when it names the program as a whole.
    command = IsStartableProgram(player) ? std::vector<std::string>{player} : SplitSettingWords(player);
    command.insert(command.end(), formatted.begin(), formatted.end());
  }
  // The player inherits the range file's hold: the file stays while the player runs, even when
  // the editor ends first, and is swept by a later run once the player has ended.
  int error = 0;
  if (!StartProcess(command, &error, ShareHold(rangePath))) {
    const std::string program = command.empty() || command.front().empty() ? player : command.front();
    AfxReportError(CannotStartMessage(program, std::strerror(error)));
  }
}
