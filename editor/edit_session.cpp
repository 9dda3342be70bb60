// The editing session: loading and saving, selection preparation and the edit commands. The data
// is a list of pieces of files that never change: the commands that rearrange it change the list
// and write no data, so no command loses data; only the clipboard, the player's file and an
// imported file's copy are written.
#include <cmath>

#include "editor/edit_session.h"
#include "editor/range_tags.h"
#include "engine/frame_sync.h"
#include "engine/frame_walk.h"
#include "engine/piece_list.h"
#include "framework/error_report.h"
#include "framework/file.h"
#include "framework/message_catalogue.h"
#include "res/strings.h"

namespace {

constexpr double kBeyondPositions = 4294967296.0;  // 2^32: no byte offset reaches it

// A computed byte position as an offset that never wraps: below zero (or not a number) is the
// first byte, beyond what 32 bits hold is the end of the data.
uint32_t OffsetOf(double position, uint32_t length) {
  if (!(position >= 0.0)) return 0;
  if (position >= kBeyondPositions) return length;
  return static_cast<uint32_t>(position);
}

// The byte position of a selection fraction in the commands: inside 0 … L.
uint32_t PositionOf(double fraction, uint32_t length) {
  uint32_t position = OffsetOf(fraction * static_cast<double>(length), length);
  return position > length ? length : position;
}

// Where two pieces meet: 0 stays 0, any other point is a cut point (on a frame of the stream's kind).
uint32_t MeetingPoint(CFile& data, uint32_t position, const StreamKind& kind) {
  if (position != 0) SnapToCutPoint(data, position, kind);
  return position;
}

// The prepared selection's ends moved by the meeting rule, in order.
void CutPoints(CFile& data, const StreamKind& kind, double selStart, double selEnd, uint32_t& start, uint32_t& end) {
  const uint32_t length = LengthOf(data);
  start = MeetingPoint(data, PositionOf(selStart, length), kind);
  end = MeetingPoint(data, PositionOf(selEnd, length), kind);
  if (start > end) std::swap(start, end);
}

// A selection without a whole audio frame makes no data: said, and the command changes nothing.
bool HoldsWholeFrameOrSay(CFile& data, uint32_t start, uint32_t end) {
  if (HoldsAudioFrame(data, start, end)) return true;
  AfxReportError(ReasonText(reason::kNoWholeFrame));
  return false;
}

// A step of a command that could not open its file: said, and the command stops there.
bool SayCannotOpen(const std::string& path, const CFileException& error) {
  AfxReportError(CannotOpenMessage(path, error.GetReason()));
  return false;
}

}  // namespace

int EditSession::OpenDataFileOrSay(CFile& data) {
  CFileException error;
  return m_work.OpenDataFile(data, &error) || SayCannotOpen(m_work.m_dataPath, error) ? 1 : 0;
}

int EditSession::OpenForReadOrSay(CFile& file, const std::string& path) {
  CFileException error;
  return m_work.OpenForRead(file, path, &error) || SayCannotOpen(path, error) ? 1 : 0;
}

int EditSession::RangeFileMadeOrSay(const std::string& rangePath) {
  if (!rangePath.empty()) return 1;
  const CFileException& error = m_work.GetRangeFileError();
  AfxReportError(CannotCreateMessage(error.GetPath(), error.GetReason()));
  return 0;
}

// The new file exists and opens: only then may it replace anything.
int EditSession::RangeFileReadyOrSay(const std::string& rangePath) {
  if (!RangeFileMadeOrSay(rangePath)) return 0;
  CFile probe;
  return OpenForReadOrSay(probe, rangePath);
}

void EditSession::ResetSelection() {
  m_selStart = 0.0;
  m_selEnd = 1.0;
  Changed();
}

void EditSession::Select(double start, double end) {
  m_selStart = start;
  m_selEnd = end;
}

void EditSession::SetSelectionStart(double start) { Select(start, m_selEnd); }

void EditSession::SetSelectionEnd(double end) { Select(m_selStart, end); }

void EditSession::SetAdjust(double left, double right) {
  m_adjustLeft = left;
  m_adjustRight = right;
}

void EditSession::SetStatusText(std::string text) {
  m_statusText = std::move(text);
}

SessionState EditSession::State() {
  return {m_selStart, m_selEnd, m_adjustLeft, m_adjustRight, m_statusText, HasClipboard(),
          m_work.CurrentDataBytes(), m_work.m_bitrate, m_work.m_sampleRate, m_work.m_duration};
}

void EditSession::PrepareSelection() {
  if (m_selEnd < m_selStart) std::swap(m_selStart, m_selEnd);
  const double rightShift = (m_adjustRight - 0.5) * 100.0;
  const double leftShift = -((m_adjustLeft - 0.5) * 100.0);
  m_statusText.clear();

  CFile data;
  if (!m_work.OpenDataFile(data)) return;
  const uint32_t length = LengthOf(data);
  const double whole = static_cast<double>(length);
  const double leftProduct = m_selStart * whole;
  const double leftPosition = leftProduct + leftShift;
  const double rightProduct = m_selEnd * whole;
  const double rightPosition = rightProduct + rightShift;

  if (std::trunc(leftShift) != 0.0) {
    // A start at or before the first byte is the first byte; nothing is searched there.
    uint32_t position = OffsetOf(leftPosition, length);
    if (position == 0) {
      m_selStart = 0.0;
    } else {
      SnapToSync(data, position, m_work.DataStreamKind());
      m_selStart = length == 0 ? 0.0 : static_cast<double>(position) / whole;
    }
    m_statusText += "Left微調整 ";
  }
  if (std::trunc(rightShift) != 0.0) {
    // An end moved before the first byte is searched from the first byte, not taken as the end.
    uint32_t position = OffsetOf(rightPosition, length);
    if (position >= length) {
      m_selEnd = 1.0;
    } else if (FindSync(data, position, m_work.DataStreamKind())) {
      m_selEnd = static_cast<double>(position) / whole;
    }
    m_statusText += "Right微調整";
  }
  data.Close();
}

void EditSession::RemoveBefore() { KeepRange(RangeEdge::SelectionStart, RangeEdge::DataEnd); }

void EditSession::RemoveAfter() { KeepRange(RangeEdge::DataStart, RangeEdge::SelectionStart); }

// The remove commands: the kept range becomes the data when a frame starts in it.
void EditSession::KeepRange(RangeEdge from, RangeEdge to) {
  PrepareSelection();
  CFile data;
  if (!OpenDataFileOrSay(data)) return;
  const uint32_t length = LengthOf(data);
  auto position = [&](RangeEdge edge) {
    return edge == RangeEdge::DataStart ? 0u : edge == RangeEdge::DataEnd ? length : PositionOf(m_selStart, length);
  };
  uint32_t start = position(from), end = position(to);
  CMpegWorkFile::SnapRange(data, start, end, m_work.DataStreamKind());
  m_work.AdoptData(data.PiecesOf(std::min(start, end), std::max(start, end)));
  ResetSelection();
}

void EditSession::ExtractSelection() {
  PrepareSelection();
  CFile data;
  if (!OpenDataFileOrSay(data)) return;
  const uint32_t length = LengthOf(data);
  uint32_t start = PositionOf(m_selStart, length), end = PositionOf(m_selEnd, length);
  CMpegWorkFile::SnapRange(data, start, end, m_work.DataStreamKind());
  if (start > end) std::swap(start, end);
  if (!HoldsWholeFrameOrSay(data, start, end)) return;
  m_work.ReplaceData(data.PiecesOf(start, end));
  ResetSelection();
}

int EditSession::WriteSelectionToTemp(char tag, std::string& rangePath, bool wholeWhenEmpty) {
  CFile data;
  if (!OpenDataFileOrSay(data)) return 0;
  const uint32_t length = LengthOf(data);
  uint32_t end = PositionOf(m_selEnd, length);
  uint32_t start = PositionOf(m_selStart, length);
  if (wholeWhenEmpty) {
    uint32_t snappedStart = start, snappedEnd = end;
    CMpegWorkFile::SnapRange(data, snappedStart, snappedEnd, m_work.DataStreamKind());
    if (snappedStart >= snappedEnd) {
      start = 0;
      end = length;
    }
  }
  if (tag == range_tag::kClipboard) {
    CMpegWorkFile::SnapRange(data, start, end, m_work.DataStreamKind());
    m_work.WriteClipboardFile(data, tag, start, end, rangePath);
  } else {
    m_work.WriteRangeToTemp(data, tag, rangePath, start, end);
  }
  data.Close();
  return RangeFileMadeOrSay(rangePath);
}

void EditSession::Copy() {
  PrepareSelection();
  // A clipboard file that cannot be made leaves the clipboard as it was.
  std::string clipPath = m_clipPath;
  if (WriteSelectionToTemp(range_tag::kClipboard, clipPath)) m_clipPath = clipPath;
}

void EditSession::Cut() {
  PrepareSelection();
  // The clipboard gets exactly the bytes the data loses: the three pieces tile the data. Its new
  // file never takes the old one's name, which stays whole if the Cut fails.
  std::string clipPath = m_clipPath;
  {
    CFile data;
    if (!OpenDataFileOrSay(data)) return;
    uint32_t start = 0, end = 0;
    CutPoints(data, m_work.DataStreamKind(), m_selStart, m_selEnd, start, end);
    if (!HoldsWholeFrameOrSay(data, start, end)) return;
    m_work.WriteClipboardFile(data, range_tag::kClipboard, start, end, clipPath);
  }
  if (!RangeFileReadyOrSay(clipPath)) return;  // nothing is deleted without its clipboard copy
  // A deletion that stops at a file it cannot make or open ends the Cut having changed
  // nothing: the clipboard too stays as it was.
  const std::string previousClip = m_clipPath;
  m_clipPath = clipPath;
  if (!DeleteSelection()) m_clipPath = previousClip;
}

int EditSession::DeleteSelection() {
  CFile data;
  if (!OpenDataFileOrSay(data)) return 0;
  uint32_t start = 0, end = 0;
  CutPoints(data, m_work.DataStreamKind(), m_selStart, m_selEnd, start, end);
  data.Close();
  m_work.RemoveData(start, end);
  ResetSelection();
  return 1;
}

void EditSession::Paste() {
  PrepareSelection();
  if (m_clipPath.empty()) return;
  InsertFileAt(m_selStart, m_clipPath, false);
}

void EditSession::InsertFileAt(double at, const std::string& path, bool copyIn) {
  CFile data;
  if (!OpenDataFileOrSay(data)) return;
  const uint32_t length = LengthOf(data);
  // An import is opened while the working data file is held open, so that file itself is
  // refused (a paste inserts the clipboard, never it). A missing or unreadable file, a folder or
  // a pipe is refused here with its reason.
  CFile dataFile, inserted;
  if (copyIn) m_work.OpenForRead(dataFile, m_work.m_dataPath);
  if (!OpenForReadOrSay(inserted, path)) return;
  dataFile.Close();
  // A copy of a selection without a frame left nothing there: said, as for no clipboard at all.
  if (!copyIn && inserted.GetLength() == 0) {
    AfxReportError(ReasonText(reason::kClipboardEmpty));
    return;
  }
  if (uint64_t{length} + inserted.GetLength() > 0xFFFFFFFFu) {  // positions are 32-bit
    AfxReportError(CannotInsertMessage(path, reason::kResultFourGiBOrMore));
    return;
  }

  // A stream has one header frame, at its start: what goes at the data's start goes after it.
  uint32_t point = MeetingPoint(data, PositionOf(at, length), m_work.DataStreamKind());
  uint32_t headerStart = 0, headerEnd = 0;
  const bool dataHeaded = CMpegWorkFile::FindLeadingHeaderFrame(data, headerStart, headerEnd);
  if (dataHeaded && point < headerEnd) point = headerEnd;
  const uint32_t firstFrame = m_work.FirstFrameOffset();  // kept by every change of the data
  const bool atStreamStart = firstFrame == kNoPosition || point <= firstFrame;

  PieceList in;
  if (copyIn) {
    std::string why;
    CFilePieces frames;
    if (!m_work.ReadyImportedFrames(inserted, range_tag::kImport, frames, why)) {
      // Stopped by the user: the data stays as it was, and nothing is said.
      if (why.empty()) {
        RangeFileMadeOrSay(std::string());
      } else if (why != reason::kCancelled) {
        AfxReportError(CannotInsertMessage(path, why));
      }
      return;
    }
    in = PieceList(frames);
  } else {
    // The clipboard's header frame heads only a stream that has none.
    in = PieceList(inserted.PiecesOf(0, LengthOf(inserted)));
    uint32_t clipHeaderStart = 0, clipHeaderEnd = 0;
    if (CMpegWorkFile::FindLeadingHeaderFrame(inserted, clipHeaderStart, clipHeaderEnd) &&
        !(atStreamStart && !dataHeaded)) {
      in.Remove(clipHeaderStart, clipHeaderEnd);
    }
  }
  data.Close();
  m_work.InsertData(point, std::move(in));
  // The times shown follow the longer data; the selection stays.
  Changed();
}

int EditSession::Load(const std::string& path) {
  if (!m_work.Open(path)) {
    m_lastError = m_work.GetLastError();
    m_work.Reset();  // a failed load leaves no file loaded, whichever step failed
    return 0;
  }
  m_lastError.clear();
  return 1;
}

int EditSession::Save(const std::string& path) {
  if (!IsFileLoaded()) {
    m_lastError = reason::kNoFileLoaded;
    return 0;
  }
  {
    CFile data;
    CFileException error;
    if (!m_work.OpenDataFile(data, &error)) {
      m_lastError = error.GetReason();
      return 0;
    }
  }
  if (!m_work.Save(path)) {
    m_lastError = m_work.GetLastError();
    return 0;
  }
  m_lastError.clear();
  return 1;
}
