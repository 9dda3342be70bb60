/*
 * Splits a command text in one pass, adding to a word's text and unquotedMask together so that
 * both stay the same length.
 */
#include "framework/quoted_words.h"

bool SplitQuotedWords(const std::string& text, QuotingRules rules, std::vector<QuotedWord>& words) {
  const bool desktop = rules == QuotingRules::DesktopEntry;
  QuotedWord current;
  bool inWord = false;
  bool inQuotes = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inQuotes) {
      if (c == '"') {
        inQuotes = false;
      } else if (desktop && c == '\\' && i + 1 < text.size() &&
                 (text[i + 1] == '"' || text[i + 1] == '`' || text[i + 1] == '$' || text[i + 1] == '\\')) {
        // The backslash itself is dropped; before other characters it stays as text.
        current.text += text[++i];
        current.unquotedMask += 'q';
      } else {
        current.text += c;
        current.unquotedMask += 'q';
      }
    } else if (c == ' ' || c == '\t' || (desktop && c == '\n')) {
      if (inWord) words.push_back(std::move(current));
      // A moved-from string holds an unspecified value, so the next word starts fresh.
      current = QuotedWord();
      inWord = false;
    } else if (c == '"') {
      inQuotes = true;
      // Set at the quote, so "" counts without any character.
      inWord = true;
    } else {
      current.text += c;
      current.unquotedMask += 'u';
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(current));
  return !inQuotes;
}
