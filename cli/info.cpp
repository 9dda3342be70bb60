// kelvane_tezusdi-cli info FILE: opens FILE as the editor does and prints what it found.
#include <cstdio>
#include <string>

#include "editor/kelvane_tezusdi_view.h"
#include "editor/load_summary.h"
#include "engine/frame_sync.h"
#include "engine/mpeg_work_file.h"
#include "framework/error_report.h"
#include "framework/file.h"

namespace {

// Names and tag texts are bytes as stored: control bytes and the backslash itself go out as
// \xHH, so every value stays on its one line and reads back unambiguously (a newline in a file
// name cannot start a line of its own).
std::string EscapeLineText(const std::string& text) {
  // The byte goes through unsigned char because a plain char may be negative: a byte of 0x80 or
  // more would then pass the test for control bytes and index kHex below its start. As it is, such
  // bytes go out unchanged, so UTF-8 text stays readable.
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x20 || c == 0x7F || c == '\\') {
      // The high half of the byte comes first: a newline, 0x0A, gives kHex[0] and kHex[10] and
      // goes out as \x0a, a backslash as \x5c.
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The value is written by its length and as it is, so a text that can hold a newline must have
// gone through EscapeLineText first.
void PrintLine(const char* key, const std::string& value) {
  std::fputs(key, stdout);
  std::fputc('=', stdout);
  std::fwrite(value.data(), 1, value.size(), stdout);
  std::fputc('\n', stdout);
}

void PrintNumber(const char* key, long long value) { PrintLine(key, std::to_string(value)); }

// A file that does not open counts as 0 bytes, so the output does not tell a head or tail that
// cannot be read from an empty one.
uint64_t LengthOfPath(CMpegWorkFile& work, const std::string& path) {
  CFile file;
  return work.OpenForRead(file, path) ? file.GetLength() : 0;
}

// Offset 0 is a real position, so the absence of a frame needs the word "none" rather than a
// number.
std::string FirstSyncText(const CMpegWorkFile& work) {
  const uint32_t position = work.FirstFrameOffset();
  return position == kNoPosition ? "none" : std::to_string(position);
}


// The work file must already be open. The header fields go out as the numbers held in m_header,
// not as their meanings; bitrate, sample_rate and duration come from the work file's own members.
void PrintInfo(CMpegWorkFile& work, const std::string& path) {
  const StreamLayout& layout = work.GetOpenedLayout();
  const MpegFrameHeader& h = work.m_header;
  PrintLine("file", EscapeLineText(work.m_displayName));
  // Measured on the file at path itself, while data_bytes below is the length of the work file's
  // current data.
  PrintNumber("source_bytes", static_cast<long long>(LengthOfPath(work, path)));
  PrintNumber("data_offset", layout.dataOffset);
  PrintNumber("data_length", layout.dataLength);
  PrintNumber("head_bytes", static_cast<long long>(LengthOfPath(work, work.m_headPath)));
  PrintNumber("data_bytes", static_cast<long long>(work.CurrentDataBytes()));
  PrintNumber("tail_bytes", static_cast<long long>(LengthOfPath(work, work.m_tailPath)));
  PrintLine("title", EscapeLineText(work.m_title));
  PrintLine("artist", EscapeLineText(work.m_artist));
  PrintLine("album", EscapeLineText(work.m_album));
  PrintLine("year", EscapeLineText(work.m_year));
  PrintLine("comment", EscapeLineText(work.m_comment));
  PrintNumber("genre", work.m_genre);
  PrintLine("sync", FirstSyncText(work));
  PrintNumber("ID", h.ID);
  PrintNumber("layer", h.layer);
  PrintNumber("protection_bit", h.protection_bit);
  PrintNumber("bitrate_index", h.bitrate_index);
  PrintNumber("sampling_frequency", h.sampling_frequency);
  PrintNumber("padding_bit", h.padding_bit);
  PrintNumber("private_bit", h.private_bit);
  PrintNumber("mode", h.mode);
  PrintNumber("mode_extension", h.mode_extension);
  PrintNumber("copyright", h.copyright);
  PrintNumber("original_home", h.original_home);
  PrintNumber("emphasis", h.emphasis);
  PrintNumber("bitrate", work.m_bitrate);
  PrintNumber("sample_rate", work.m_sampleRate);
  PrintNumber("duration", work.m_duration);
  PrintLine("summary", EscapeLineText(LoadSummaryText(work)));
}

// One wording serves both ways an open can fail: Open returning false with a Failure, and a
// CFileException.
void ReportOpenFailure(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "kelvane_tezusdi-cli: cannot open %s: %s\n", path.c_str(), reason.c_str());
}

}  // namespace

int RunInfo(int argc, char** argv) {
  // main has already taken off the program's and the subcommand's names, so the one argument left
  // is FILE.
  if (argc != 1) {
    std::fputs("usage: kelvane_tezusdi-cli info FILE\n", stderr);
    return 2;
  }
  const std::string path = argv[0];
  int status = 0;
  try {
    // Lives inside the try block, so it is destroyed before RunInfo returns and thus before main
    // sweeps the working files.
    CMpegWorkFile work;
    if (Failure failure; work.Open(path, &failure)) {
      // Opened with no audio data: why, once, and the figures all the same.
      if (!work.GetOpenNotice().empty()) ReportToStandardError("kelvane_tezusdi-cli: " + path + ": " + work.GetOpenNotice());
      PrintInfo(work, path);
    } else {
      ReportOpenFailure(path, failure.Reason());
      status = 1;
    }
  } catch (const CFileException& e) {
    // The try block covers PrintInfo as well, so some lines may already have been printed when the
    // status becomes 1.
    ReportOpenFailure(path, e.GetReason());
    status = 1;
  }
  std::fflush(stdout);
  return status;
}
