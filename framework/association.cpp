/*
 * Turns a file's path into the argument list of the desktop's default program for it: GIO supplies
 * the content type, the application and its Exec line, and ExpandDesktopExec fills in the field
 * codes. The line is split into words before codes are expanded, so a path with spaces or quotes
 * stays one argument. Failures of every step come back as an empty vector, which a caller must
 * test for before running the result.
 */
#include "framework/association.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

#include "framework/quoted_words.h"

namespace {

// Gives back one reference, so it fits only pointers whose reference the caller owns. unique_ptr
// skips the deleter on null, so a failed query needs no special care.
struct GObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

// For strings GLib allocates for the caller. Those that GIO keeps inside the info or application
// object are only copied, through TextOrEmpty.
struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GString_ = std::unique_ptr<gchar, GFreeDeleter>;

// GIO returns null for a missing value, and a std::string must not be built from null.
std::string TextOrEmpty(const char* text) { return text ? text : ""; }

bool IsFileCode(char code) { return code == 'f' || code == 'F' || code == 'u' || code == 'U'; }
bool IsDeprecatedCode(char code) {
  return code == 'd' || code == 'D' || code == 'n' || code == 'N' || code == 'v' || code == 'm';
}

}  // namespace

std::vector<std::string> ExpandDesktopExec(const std::string& exec, const DesktopEntryFields& fields,
                                           const std::vector<std::string>& fileArguments) {
  std::vector<QuotedWord> words;
  if (!SplitQuotedWords(exec, QuotingRules::DesktopEntry, words) || words.empty()) return {};

  std::vector<std::string> argv;
  // Set at the first file code even when there are no file arguments; it stops later codes and the
  // final append from adding the files again.
  bool filesPlaced = false;
  for (const QuotedWord& word : words) {
    const std::string& text = word.text;
    // Both the percent sign and its letter must be unquoted. A quoted %f, or a percent sign ending
    // the word, stays plain text.
    auto isCodeAt = [&](size_t i) {
      return text[i] == '%' && i + 1 < text.size() && word.unquotedMask[i] == 'u' &&
             word.unquotedMask[i + 1] == 'u';
    };
    // Codes that stand for several arguments: a word of their own.
    if (text.size() == 2 && isCodeAt(0)) {
      char code = text[1];
      if (IsFileCode(code)) {
        // With files a.mp3 and b.mp3, "player --add %F" gives player, --add, a.mp3, b.mp3.
        if (!filesPlaced) argv.insert(argv.end(), fileArguments.begin(), fileArguments.end());
        filesPlaced = true;
        continue;
      }
      if (code == 'i') {
        // Without an icon both arguments are left out, so "--icon" never stands without its value.
        if (!fields.icon.empty()) {
          argv.push_back("--icon");
          argv.push_back(fields.icon);
        }
        continue;
      }
    }
    std::string expanded;
    // Tells a word emptied by its codes, which is dropped, from one that was empty to begin with,
    // which stays as an empty argument.
    bool hadCode = false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (!isCodeAt(i)) {
        expanded += text[i];
        continue;
      }
      // Steps over the code's letter too, so "%%f" becomes the text "%f" and its f is not taken
      // for a file code.
      char code = text[++i];
      hadCode = true;
      // With a.mp3 as the file, "--file=%f" becomes "--file=a.mp3".
      if (IsFileCode(code)) {
        // Inside a word only one argument fits: the first of the file arguments.
        if (!filesPlaced && !fileArguments.empty()) expanded += fileArguments.front();
        filesPlaced = true;
      } else if (code == 'i') {
        expanded += fields.icon;
      } else if (code == 'c') {
        expanded += fields.name;
      } else if (code == 'k') {
        expanded += fields.location;
      } else if (code == '%') {
        expanded += '%';
        hadCode = false;
      } else if (IsDeprecatedCode(code)) {
        // dropped
      } else {
        // Not a code this program knows: left as written.
        expanded += '%';
        expanded += code;
        hadCode = false;
      }
    }
    // A word made only of codes that expanded to nothing is no argument at all.
    if (hadCode && expanded.empty()) continue;
    argv.push_back(std::move(expanded));
  }
  if (!filesPlaced) argv.insert(argv.end(), fileArguments.begin(), fileArguments.end());
  // The first argument is the program, so without one there is nothing to run: a line of just "%f"
  // with no files ends here.
  if (argv.empty() || argv.front().empty()) return {};
  return argv;
}

std::vector<std::string> FindAssociatedCommand(const std::string& path) {
  return FindAssociatedCommand(path, {path});
}

std::vector<std::string> FindAssociatedCommand(const std::string& path,
                                               const std::vector<std::string>& fileArguments) {
  if (path.empty()) return {};

  // The file's content type as the desktop sees it (name and content); by name alone when the
  // file cannot be read.
  std::string contentType;
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GObjectPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                               G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  if (info) contentType = TextOrEmpty(g_file_info_get_content_type(info.get()));
  if (contentType.empty()) {
    gboolean uncertain = FALSE;
    GString_ guessed(g_content_type_guess(path.c_str(), nullptr, 0, &uncertain));
    contentType = TextOrEmpty(guessed.get());
  }
  if (contentType.empty()) return {};

  GObjectPtr<GAppInfo> app(g_app_info_get_default_for_type(contentType.c_str(), FALSE));
  if (!app) return {};
  std::string exec = TextOrEmpty(g_app_info_get_commandline(app.get()));
  if (exec.empty()) return {};

  DesktopEntryFields fields;
  fields.name = TextOrEmpty(g_app_info_get_name(app.get()));
  // Only a desktop entry has an icon key and a file of its own; for another kind of GAppInfo both
  // fields stay empty and %i and %k add nothing.
  if (G_IS_DESKTOP_APP_INFO(app.get())) {
    GDesktopAppInfo* desktop = G_DESKTOP_APP_INFO(app.get());
    GString_ icon(g_desktop_app_info_get_string(desktop, G_KEY_FILE_DESKTOP_KEY_ICON));
    fields.icon = TextOrEmpty(icon.get());
    fields.location = TextOrEmpty(g_desktop_app_info_get_filename(desktop));
  }
  return ExpandDesktopExec(exec, fields, fileArguments);
}
