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

// A selection without a whole audio frame makes no data: the command changes nothing. Raises
// CFileException on read errors.
Outcome HoldsWholeFrame(CFile& data, uint32_t start, uint32_t end) {
  if (HoldsAudioFrame(data, start, end)) return Outcome();
  return Failure(ReasonText(reason::kNoWholeFrame));
}

// A range file's making, a failure said as the file that could not be created.
Outcome SaidAsCreation(Outcome made) {
  if (!made) return made.Why().SaidAs(CannotCreateMessage);
  return made;
}

}  // namespace

Outcome EditSession::OpenData(CFile& data) {
  Failure failure;
  if (m_work.OpenDataFile(data, &failure)) return Outcome();
  return failure.SaidAs(CannotOpenMessage, m_work.m_dataPath);
}

Outcome EditSession::OpenToRead(CFile& file, const std::string& path) {
  Failure failure;
  if (m_work.OpenForRead(file, path, &failure)) return Outcome();
  return failure.SaidAs(CannotOpenMessage, path);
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

Outcome EditSession::RemoveBefore() { return KeepRange(RangeEdge::SelectionStart, RangeEdge::DataEnd); }

Outcome EditSession::RemoveAfter() { return KeepRange(RangeEdge::DataStart, RangeEdge::SelectionStart); }

// The remove commands: the kept range becomes the data when a frame starts in it.
Outcome EditSession::KeepRange(RangeEdge from, RangeEdge to) {
  PrepareSelection();
  CFile data;
  if (Outcome opened = OpenData(data); !opened) return opened;
  const uint32_t length = LengthOf(data);
  auto position = [&](RangeEdge edge) {
    return edge == RangeEdge::DataStart ? 0u : edge == RangeEdge::DataEnd ? length : PositionOf(m_selStart, length);
  };
  uint32_t start = position(from), end = position(to);
  CMpegWorkFile::SnapRange(data, start, end, m_work.DataStreamKind());
  m_work.AdoptData(data.PiecesOf(std::min(start, end), std::max(start, end)));
  ResetSelection();
  return Outcome();
}

Outcome EditSession::ExtractSelection() {
  PrepareSelection();
  CFile data;
  if (Outcome opened = OpenData(data); !opened) return opened;
  const uint32_t length = LengthOf(data);
  uint32_t start = PositionOf(m_selStart, length), end = PositionOf(m_selEnd, length);
  CMpegWorkFile::SnapRange(data, start, end, m_work.DataStreamKind());
  if (start > end) std::swap(start, end);
  if (Outcome whole = HoldsWholeFrame(data, start, end); !whole) return whole;
  m_work.ReplaceData(data.PiecesOf(start, end));
  ResetSelection();
  return Outcome();
}

Outcome EditSession::WriteSelectionToTemp(char tag, std::string& rangePath, bool wholeWhenEmpty) {
  CFile data;
  if (Outcome opened = OpenData(data); !opened) return opened;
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
  Outcome made;
  if (tag == range_tag::kClipboard) {
    CMpegWorkFile::SnapRange(data, start, end, m_work.DataStreamKind());
    made = m_work.WriteClipboardFile(data, tag, start, end, rangePath);
  } else {
    made = m_work.WriteRangeToTemp(data, tag, rangePath, start, end);
  }
  data.Close();
  return SaidAsCreation(made);
}

Outcome EditSession::Copy() {
  PrepareSelection();
  // A clipboard file that cannot be made leaves the clipboard as it was.
  std::string clipPath = m_clipPath;
  Outcome written = WriteSelectionToTemp(range_tag::kClipboard, clipPath);
  if (written) m_clipPath = clipPath;
  return written;
}

Outcome EditSession::Cut() {
  PrepareSelection();
  // The clipboard gets exactly the bytes the data loses: the three pieces tile the data. Its new
  // file never takes the old one's name, which stays whole if the Cut fails.
  std::string clipPath = m_clipPath;
  {
    CFile data;
    if (Outcome opened = OpenData(data); !opened) return opened;
    uint32_t start = 0, end = 0;
    CutPoints(data, m_work.DataStreamKind(), m_selStart, m_selEnd, start, end);
    if (Outcome whole = HoldsWholeFrame(data, start, end); !whole) return whole;
    if (Outcome made = SaidAsCreation(m_work.WriteClipboardFile(data, range_tag::kClipboard, start, end, clipPath)); !made) {
      return made;
    }
  }
  // The new file exists and opens: only then may it replace anything. Nothing is deleted
  // without its clipboard copy.
  {
    CFile probe;
    if (Outcome opened = OpenToRead(probe, clipPath); !opened) return opened;
  }
  // A deletion that stops at a file it cannot make or open ends the Cut having changed
  // nothing: the clipboard too stays as it was.
  const std::string previousClip = m_clipPath;
  m_clipPath = clipPath;
  Outcome deleted = DeleteSelection();
  if (!deleted) m_clipPath = previousClip;
  return deleted;
}

Outcome EditSession::DeleteSelection() {
  CFile data;
  if (Outcome opened = OpenData(data); !opened) return opened;
  uint32_t start = 0, end = 0;
  CutPoints(data, m_work.DataStreamKind(), m_selStart, m_selEnd, start, end);
  data.Close();
  m_work.RemoveData(start, end);
  ResetSelection();
  return Outcome();
}

Outcome EditSession::Paste() {
  PrepareSelection();
  // Not enabled without a clipboard: nothing to do.
  if (m_clipPath.empty()) return Outcome();
  return InsertFileAt(m_selStart, m_clipPath, false);
}

Outcome EditSession::InsertFileAt(double at, const std::string& path, bool copyIn) {
  CFile data;
  if (Outcome opened = OpenData(data); !opened) return opened;
  const uint32_t length = LengthOf(data);
  // An import is opened while the working data file is held open, so that file itself is
  // refused (a paste inserts the clipboard, never it). A missing or unreadable file, a folder or
  // a pipe is refused here with its reason.
  CFile dataFile, inserted;
  // Held only to refuse it: a data file that does not open this way is no import's concern.
  if (copyIn) (void)m_work.OpenForRead(dataFile, m_work.m_dataPath);
  if (Outcome opened = OpenToRead(inserted, path); !opened) return opened;
  dataFile.Close();
  // A copy of a selection without a frame left nothing there: said, as for no clipboard at all.
  if (!copyIn && inserted.GetLength() == 0) return Failure(ReasonText(reason::kClipboardEmpty), path);
  if (uint64_t{length} + inserted.GetLength() > 0xFFFFFFFFu) {  // positions are 32-bit
    return Failure(CannotInsertMessage(path, reason::kResultFourGiBOrMore), path);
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
    CFilePieces frames;
    // Stopped by the user (cancelled): the data stays as it was, and nothing is said.
    if (Outcome readied = m_work.ReadyImportedFrames(inserted, range_tag::kImport, frames); !readied) return readied;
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
  return Outcome();
}

int EditSession::Load(const std::string& path, Failure* failure) {
  if (!m_work.Open(path, failure)) {
    m_work.Reset();  // a failed load leaves no file loaded, whichever step failed
    return 0;
  }
  return 1;
}

int EditSession::Save(const std::string& path, Failure* failure) {
  if (!IsFileLoaded()) return FailWith(failure, Failure(reason::kNoFileLoaded, path));
  {
    CFile data;
    if (!m_work.OpenDataFile(data, failure)) return 0;
  }
  return m_work.Save(path, nullptr, failure);
}
