#include "cli/cue_sheet.h"

#include <fcntl.h>
#include <libcue.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// What libcue writes on standard error while it reads a sheet. It reads on past a line it cannot
// parse, a character it does not know and a track past its 99th, and says so only there: a sheet
// it spoke of is not what it hands back.
class LibcueMessages {
 public:
  LibcueMessages() = default;
  ~LibcueMessages() {
    std::string ignored;
    End(ignored);
  }
  LibcueMessages(const LibcueMessages&) = delete;
  LibcueMessages& operator=(const LibcueMessages&) = delete;

  // Catches standard error from now on; fails with the system's reason when it cannot. Does not
  // raise.
  Outcome Begin() {
    std::fflush(stderr);
    m_capture = ::memfd_create("libcue-messages", MFD_CLOEXEC);
    if (m_capture >= 0) m_saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (m_saved >= 0 && ::dup2(m_capture, STDERR_FILENO) >= 0) return Outcome();
    const int error = errno;
    Close();
    return Failure(std::string("cannot read libcue's messages: ") + std::strerror(error));
  }

  // Puts standard error back; text gets what libcue wrote meanwhile. Does not raise.
  void End(std::string& text) {
    text.clear();
    if (m_saved < 0) return;
    std::fflush(stderr);
    (void)::dup2(m_saved, STDERR_FILENO);
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(m_capture, buffer, sizeof buffer, at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
      at += got;
    }
    Close();
  }

 private:
  void Close() {
    if (m_saved >= 0) ::close(m_saved);
    if (m_capture >= 0) ::close(m_capture);
    m_saved = m_capture = -1;
  }
  int m_capture = -1;
  int m_saved = -1;
};

// libcue's own lines, for the user to see where the sheet went wrong: the first few of them.
void ShowLibcueMessages(const std::string& text) {
  constexpr int kLines = 10;
  size_t from = 0;
  for (int line = 0; line < kLines && from < text.size(); ++line) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(end - from), text.data() + from);
    from = end + 1;
  }
  if (from < text.size()) std::fputs("...\n", stderr);
}

std::string TextOf(enum Pti pti, const Cdtext* cdtext) {
  const char* text = cdtext ? cdtext_get(pti, cdtext) : nullptr;
  return text ? text : std::string();
}

}  // namespace

Outcome ParseCueSheet(const std::string& text, CueSheet& sheet) {
  std::string body = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
  if (!IsUtf8(body)) {
    return Failure("the cue sheet is not UTF-8 text (convert it first, e.g. iconv -f CP932 -t UTF-8)");
  }
  if (body.find('\0') != std::string::npos) {
    return Failure("the cue sheet holds a NUL byte");
  }
  // libcue takes a line only with its line end, and editors often leave the last one without.
  if (!body.empty() && body.back() != '\n') body += '\n';
  std::string said;
  LibcueMessages messages;
  if (Outcome caught = messages.Begin(); !caught) return caught;
  std::unique_ptr<Cd, void (*)(Cd*)> cd(cue_parse_string(body.c_str()), cd_delete);
  messages.End(said);
  if (!cd || !said.empty()) {
    ShowLibcueMessages(said);
    return Failure("not a cue sheet libcue can read");
  }
  const int count = cd_get_ntrack(cd.get());
  if (count < 1) {
    return Failure("the cue sheet has no track");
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
      return Failure("the cue sheet names more than one file (track " + number + "): split each file with its own sheet");
    }
    CueTrack entry;
    entry.start = track_get_start(track);
    if (entry.start < 0) {
      return Failure("track " + number + " of the cue sheet has no INDEX 01");
    }
    entry.title = TextOf(PTI_TITLE, track_get_cdtext(track));
    entry.performer = TextOf(PTI_PERFORMER, track_get_cdtext(track));
    sheet.tracks.push_back(entry);
  }
  return Outcome();
}

std::string CueTimeText(long frames) {
  char text[48];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", frames / 75 / 60, frames / 75 % 60, frames % 75);
  return text;
}
