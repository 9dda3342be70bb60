#include "cli/cue_sheet.h"

#include <libcue.h>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t value = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      value = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = value << 6 | (next & 0x3F);
    }
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::string TextOf(enum Pti pti, const Cdtext* cdtext) {
  const char* text = cdtext ? cdtext_get(pti, cdtext) : nullptr;
  return text ? text : std::string();
}

}  // namespace

bool ParseCueSheet(const std::string& text, CueSheet& sheet, std::string& error) {
  std::string body = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
  if (!IsUtf8(body)) {
    error = "the cue sheet is not UTF-8 text (convert it first, e.g. iconv -f CP932 -t UTF-8)";
    return false;
  }
  if (body.find('\0') != std::string::npos) {
    error = "the cue sheet holds a NUL byte";
    return false;
  }
  std::unique_ptr<Cd, void (*)(Cd*)> cd(cue_parse_string(body.c_str()), cd_delete);
  if (!cd) {
    error = "not a cue sheet libcue can read";
    return false;
  }
  const int count = cd_get_ntrack(cd.get());
  if (count < 1) {
    error = "the cue sheet has no track";
    return false;
  }
  sheet = CueSheet();
  sheet.title = TextOf(PTI_TITLE, cd_get_cdtext(cd.get()));
  sheet.performer = TextOf(PTI_PERFORMER, cd_get_cdtext(cd.get()));
  std::string file;
  for (int i = 1; i <= count; ++i) {
    const Track* track = cd_get_track(cd.get(), i);
    const std::string number = std::to_string(i);
    const char* name = track ? track_get_filename(track) : nullptr;
    if (i == 1 && name) file = name;
    if (!track || (name ? file != name : !file.empty())) {
      error = "the cue sheet names more than one file (track " + number + "): split each file with its own sheet";
      return false;
    }
    CueTrack entry;
    entry.start = track_get_start(track);
    if (entry.start < 0) {
      error = "track " + number + " of the cue sheet has no INDEX 01";
      return false;
    }
    entry.title = TextOf(PTI_TITLE, track_get_cdtext(track));
    entry.performer = TextOf(PTI_PERFORMER, track_get_cdtext(track));
    sheet.tracks.push_back(entry);
  }
  return true;
}

std::string CueTimeText(long frames) {
  char text[48];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", frames / 75 / 60, frames / 75 % 60, frames % 75);
  return text;
}
