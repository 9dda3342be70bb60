#include "engine/mpeg_work_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <unordered_set>

#include <sys/stat.h>

#include "engine/frame_sync.h"
#include "engine/frame_walk.h"
#include "framework/file.h"
#include "framework/long_work.h"
#include "framework/message_catalogue.h"
#include "framework/path.h"
#include "framework/program_dir.h"
#include "framework/replace_file.h"

namespace {

// The largest import whose frames go onto the end of the import store; a larger one gets a file
// of its own.
constexpr uint32_t kSmallImportBytes = 8u << 20;

bool SameFile(const std::shared_ptr<CFileOrigin>& a, const std::shared_ptr<CFileOrigin>& b) {
  return a && b && (a == b || a->ReadsAsOne(*b));
}

// Where the layout's data ends in a source of sourceLength bytes. A declared size past the source
// (a streamed RIFF's 0xFFFFFFFF) ends the data at the source's end; summed in 32 bits it would wrap
// to before the data, empty it and copy bytes twice.
uint32_t DeclaredDataEnd(const StreamLayout& layout, uint32_t sourceLength) {
  const uint64_t declaredEnd = uint64_t{layout.dataOffset} + layout.dataLength;
  return declaredEnd > sourceLength ? sourceLength : static_cast<uint32_t>(declaredEnd);
}

// Where a layout's data lies in a source of sourceLength bytes, start … end − 1.
void DataRangeOf(const StreamLayout& layout, uint32_t sourceLength, uint32_t& start, uint32_t& end) {
  end = DeclaredDataEnd(layout, sourceLength);
  start = std::min(layout.dataOffset, end);
}

// Why the layout's data in source is no MPEG audio, or empty when it is.
std::string NoMpegAudioReason(CFile& source, const StreamLayout& layout) {
  if (layout.otherRiffFormat) return reason::kOtherWaveFormat;
  uint32_t start = 0, end = 0;
  DataRangeOf(layout, LengthOf(source), start, end);
  CFile range;
  CFileException error;
  if (!range.OpenPieces(source.PiecesOf(start, end), source.GetFilePath(), &error)) throw error;
  return FindFirstFrameStart(range, range.GetLength()) == kNoPosition ? reason::kNoMpegAudio : std::string();
}

}  // namespace

CMpegWorkFile::CMpegWorkFile() {
  Reset();
}

CMpegWorkFile::~CMpegWorkFile() = default;

const CFileException& CMpegWorkFile::GetRangeFileError() const { return m_rangeFileError; }

void CMpegWorkFile::Reset() {
  m_displayName.clear();
  m_title.clear();
  m_artist.clear();
  m_album.clear();
  m_year.clear();
  m_comment.clear();
  m_genre = 0;
  m_dataLength = 0;
  m_dataOffset = 0;
  m_duration = 0;
  m_bitrate = 0;
  m_sampleRate = 0;
  m_vbr = false;
  m_streamKind = StreamKind();
  m_firstFrame = kNoPosition;
  m_openNotice.clear();
  m_sourceFrames = SourceFrames();
  m_pieces = PieceList();
  m_headPieces.clear();
  m_tailPieces.clear();
  // The clipboard outlives the file it was copied from: where its frames came from stays known.
  ForgetUnreachableFiles();
  m_dataEdited = false;
  m_dataSource.Reset();
}

int CMpegWorkFile::Open(const std::string& path) {
  Reset();
  m_lastError.clear();
  try {
    if (SplitSource(path)) return 1;
  } catch (const CFileException& error) {
    m_lastError = error.GetReason();
  }
  // Half-made working files are no loaded file: nothing may edit them or save them anywhere.
  Reset();
  return 0;
}

int CMpegWorkFile::SplitSource(const std::string& path) {
  const LeaseWatch watch;  // a break is served inside Open's long reads too
  CFileException error;
  // The lease, when there is one, is held before the layout is read.
  if (!m_dataSource.OpenSource(path, &error)) {
    m_lastError = error.GetReason();
    return 0;
  }
  CFile& source = m_dataSource.Source();
  // Positions and lengths are 32-bit: a larger source cannot be addressed.
  if (source.GetLength() > 0xFFFFFFFFu) {
    m_lastError = reason::kFourGiBOrMore;
    return 0;
  }

  const std::string folder = GetWorkingFolder(&m_lastError);
  if (folder.empty()) return 0;

  m_displayName = FileNameOf(path);
  // Each working file is written and read through the descriptor it was created with.
  CFile head, tail, data;
  if (!TakeWorkingSet(folder, head, tail, data)) return 0;
  m_madeFiles[m_dataPath] = data.GetIdentity();

  StreamLayout layout = DetectLayout(source);
  const uint32_t sourceLength = LengthOf(source);
  // Data that holds no MPEG audio opens empty at its end: its bytes stay in the head, so that the
  // file saves as it was, and the reason is said once.
  m_openNotice = NoMpegAudioReason(source, layout);
  if (!m_openNotice.empty()) {
    layout.dataOffset = DeclaredDataEnd(layout, sourceLength);
    layout.dataLength = 0;
    layout.riffData = false;  // the chunk's payload is in the head now: a save leaves its sizes
  }
  m_dataOffset = layout.dataOffset;
  m_dataLength = layout.dataLength;
  m_title = layout.title;
  m_artist = layout.artist;
  m_album = layout.album;
  m_year = layout.year;
  m_comment = layout.comment;
  m_genre = layout.genre;

  uint32_t dataStart = 0, dataEnd = 0;
  DataRangeOf(layout, sourceLength, dataStart, dataEnd);
  CopyRange(head, source, 0, m_dataOffset);
  CopyRange(tail, source, dataEnd, sourceLength);
  // Without a lease nothing tells of a change: the data is copied now, and the source must be as it
  // was at the open once the copy is done.
  if (!m_dataSource.IsLeased()) {
    CopyRange(data, source, m_dataOffset, dataEnd);
    if (!m_dataSource.IsUnchangedSinceOpen()) {
      m_lastError = reason::kSourceChangedWhileCopied;
      return 0;
    }
  }
  m_headPieces = head.PiecesOf(0, head.GetLength());
  m_tailPieces = tail.PiecesOf(0, tail.GetLength());
  // A break that comes from now on copies the range into the data file, through its descriptor.
  if (m_dataSource.IsLeased()) {
    m_dataSource.UseSourceRange(dataStart, dataEnd - dataStart, data);
    m_pieces = PieceList(m_dataSource.RangePieces());
  } else {
    m_dataSource.Release();
  }
  // The data file's copy: this run's own file, never written again.
  if (m_pieces.IsEmpty()) m_pieces = PieceList(data.PiecesOf(0, data.GetLength()));
  head.Close();
  tail.Close();
  data.Close();

  CFile dataFile;
  if (!OpenDataFile(dataFile, &error)) {
    m_lastError = error.GetReason();
    return 0;
  }
  m_openedLayout = layout;
  uint32_t firstFrame = 0;
  const bool framed = FindFirstFrame(dataFile, firstFrame);
  // Data without a frame start still gets its stream information: no duration nor bit rate.
  ReadStreamInfo(dataFile, framed ? firstFrame : kNoPosition);
  if (framed) {
    m_sourceFrames = ReadSourceFrames(dataFile, firstFrame, LengthOf(dataFile));
    if (m_pieces.Pieces().size() == 1) {
      // Offsets in the source's own file, as the pieces give them.
      SourceFrames inSource = m_sourceFrames;
      const uint64_t shift = m_pieces.Pieces().front().start;
      if (inSource.firstAudioFrame != SourceFrames::kNoAudioFrame) inSource.firstAudioFrame += shift;
      if (inSource.lastAudioFrame != SourceFrames::kNoAudioFrame) inSource.lastAudioFrame += shift;
      inSource.headerFrame.clear();
      m_framedFiles.push_back({m_pieces.Pieces().front().origin, std::move(inSource)});
    }
  }
  dataFile.Close();
  return 1;
}

void CMpegWorkFile::Reload(CFile& file) { AdoptData(file.PiecesOf(0, file.GetLength())); }

void CMpegWorkFile::AdoptData(const CFilePieces& pieces) { SetData(PieceList(pieces), true); }

void CMpegWorkFile::ReplaceData(const CFilePieces& pieces) { SetData(PieceList(pieces), false); }

void CMpegWorkFile::SetData(PieceList pieces, bool onlyWhereAFrameStarts) {
  try {
    // A range file written from data that may be damaged never becomes data.
    if (const CFileOrigin* damaged = DamagedFileIn(pieces.Pieces())) {
      throw CFileException(damaged->GetFilePath(), EIO, reason::kPastedDataMayBeDamaged);
    }
    const LeaseWatch watch;
    CFile view;
    CFileException error;
    if (!view.OpenPieces(pieces.Table(), m_dataPath, &error)) throw error;
    uint32_t firstFrame = 0;
    const bool framed = FindFirstFrame(view, firstFrame);
    if (!framed && onlyWhereAFrameStarts) return;
    // Read first: a read error leaves the data and what is known of it as they were.
    const StreamInfo info = StreamInfoNow();
    try {
      ReadStreamInfo(view, framed ? firstFrame : kNoPosition);
    } catch (const CFileException&) {
      RestoreStreamInfo(info);
      throw;
    }
    SetPieces(std::move(pieces));
  } catch (const CFileException&) {
    // A file readied for pieces that did not become the data is let go (an import's copy).
    ForgetUnreachableFiles();
    throw;
  }
}

CMpegWorkFile::StreamInfo CMpegWorkFile::StreamInfoNow() const {
  return {m_dataLength, m_header, m_duration, m_bitrate, m_sampleRate, m_vbr, m_streamKind, m_firstFrame};
}

void CMpegWorkFile::RestoreStreamInfo(const StreamInfo& info) {
  m_dataOffset = 0;
  m_dataLength = info.dataLength;
  m_header = info.header;
  m_duration = info.duration;
  m_bitrate = info.bitrate;
  m_sampleRate = info.sampleRate;
  m_vbr = info.vbr;
  m_streamKind = info.kind;
  m_firstFrame = info.firstFrame;
}

PieceList CMpegWorkFile::WithDataOrigins(PieceList pieces) const {
  // A file pasted again reads through the origin it already has: one descriptor a file, however
  // often its bytes recur in the data. Only origins new to the data are compared with its files.
  std::vector<std::shared_ptr<CFileOrigin>> held = m_pieces.Origins();
  const size_t dataOrigins = held.size();
  std::vector<std::pair<const CFileOrigin*, std::shared_ptr<CFileOrigin>>> readAs;
  for (const std::shared_ptr<CFileOrigin>& origin : pieces.Origins()) {
    if (std::find(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(dataOrigins), origin) !=
        held.begin() + static_cast<std::ptrdiff_t>(dataOrigins)) {
      continue;
    }
    const auto same = std::find_if(held.begin(), held.end(), [&](const auto& o) { return o->ReadsAsOne(*origin); });
    if (same != held.end()) {
      readAs.emplace_back(origin.get(), *same);
    } else {
      held.push_back(origin);
    }
  }
  if (readAs.empty()) return pieces;
  CFilePieces renamed = pieces.Pieces();
  for (CFilePiece& piece : renamed) {
    for (const auto& [from, to] : readAs) {
      if (piece.origin.get() == from) piece.origin = to;
    }
  }
  return PieceList(renamed);
}

void CMpegWorkFile::SetPieces(PieceList pieces) {
  pieces = WithDataOrigins(std::move(pieces));
  if (!(pieces == m_pieces)) ++m_dataChanges;
  m_pieces = std::move(pieces);
  NoteDataChanged();
}

void CMpegWorkFile::NoteDataChanged() {
  m_dataEdited = true;
  ForgetUnreachableFiles();
  const CFilePieces source = m_dataSource.RangePieces();
  const auto origins = m_pieces.Origins();
  const bool readsSource = !source.empty() && std::find(origins.begin(), origins.end(), source.front().origin) != origins.end();
  if (!readsSource) m_dataSource.Release();
}

void CMpegWorkFile::ReadChangedData(const std::function<void()>& undo) {
  const StreamInfo info = StreamInfoNow();
  try {
    const LeaseWatch watch;
    CFile view;
    CFileException error;
    if (!view.OpenPieces(m_pieces.Table(), m_dataPath, &error)) throw error;
    uint32_t firstFrame = 0;
    ReadStreamInfo(view, FindFirstFrame(view, firstFrame) ? firstFrame : kNoPosition);
  } catch (const CFileException&) {
    RestoreStreamInfo(info);
    undo();
    // A file readied for pieces that did not become the data is let go (an import's copy).
    ForgetUnreachableFiles();
    throw;
  }
}

void CMpegWorkFile::InsertData(uint64_t at, PieceList pieces) {
  pieces = WithDataOrigins(std::move(pieces));
  try {
    if (const CFileOrigin* damaged = DamagedFileIn(pieces.Pieces())) {
      throw CFileException(damaged->GetFilePath(), EIO, reason::kPastedDataMayBeDamaged);
    }
  } catch (const CFileException&) {
    ForgetUnreachableFiles();
    throw;
  }
  if (pieces.IsEmpty()) return;
  at = std::min(at, m_pieces.Length());
  const uint64_t length = pieces.Length();
  m_pieces.Insert(at, pieces);
  ReadChangedData([&] { m_pieces.Remove(at, at + length); });
  ++m_dataChanges;
  NoteDataChanged();
}

void CMpegWorkFile::RemoveData(uint64_t from, uint64_t to) {
  to = std::min(to, m_pieces.Length());
  if (from >= to) return;
  const PieceList removed = m_pieces.Slice(from, to);
  m_pieces.Remove(from, to);
  ReadChangedData([&] { m_pieces.Insert(from, removed); });
  ++m_dataChanges;
  NoteDataChanged();
}

void CMpegWorkFile::ReadStreamInfo(CFile& file, uint32_t firstFrame) {
  m_dataLength = LengthOf(file);
  m_firstFrame = firstFrame;
  if (firstFrame == kNoPosition) {
    // No frame: no audio to time. The sampling rate found before may stay.
    m_streamKind = StreamKind();
    m_duration = 0;
    m_bitrate = 0;
    m_dataOffset = 0;
    return;
  }
  m_dataOffset = firstFrame;
  ParseHeader(file, m_dataOffset, m_header);
  m_streamKind = StreamKindOf(m_header);
  ComputeStreamInfo(m_header, m_dataLength, m_duration, m_bitrate, m_sampleRate);
  // Once VBR, always: an edit may cut away the header frame, not the varying rates.
  const HeaderFrameKind first = HeaderFrameKindAt(file, m_dataOffset, m_dataLength);
  if (IsVbrHeaderFrame(first)) m_vbr = true;
  // Without a header frame the frames tell: a few of them spread over the data.
  if (!m_vbr && first == HeaderFrameKind::Audio && BitRatesVary(file, m_dataOffset, m_dataLength, m_streamKind)) {
    m_vbr = true;
  }
  if (m_vbr) {
    // The first frame's rate says nothing of the others': count the frames instead.
    const AudioFrameTotals totals = CountAudioFrames(file, m_dataOffset, m_dataLength, m_streamKind);
    VbrStreamInfo(totals, SamplesPerFrameOf(m_header), SampleRateOf(m_header), m_duration, m_bitrate);
  }
  m_dataOffset = 0;
}

SavedHeaderFrame CMpegWorkFile::PlanHeaderFrame(const SaveParts& parts, CFile& view, const StreamEnds& ends) {
  const uint32_t length = LengthOf(view);
  SavedHeaderFrame plan = PlanSavedHeaderFrame(view, length, parts.sourceFrames, ends);
  if (!plan.bytes.empty() || !parts.vbr || parts.firstFrame == kNoPosition) return plan;
  // VBR data with no header frame: one made as encoders make it, put in front.
  if (HeaderFrameKindAt(view, parts.firstFrame, length) != HeaderFrameKind::Audio) return plan;
  uint8_t audioHeader[4];
  view.Seek(parts.firstFrame, CFile::begin);
  if (view.Read(audioHeader, sizeof audioHeader) < sizeof audioHeader) return plan;
  SourceFrames made;
  made.headerFrame = MakeXingFrame(audioHeader);
  if (made.headerFrame.empty()) return plan;
  return PlanSavedHeaderFrame(view, length, made, ends);
}

bool CMpegWorkFile::FitsRiffSizes(const SaveParts& parts) {
  const StreamLayout& layout = parts.openedLayout;
  return parts.dataEdited && layout.riffData && !layout.otherRiffFormat && layout.dataOffset >= 12;
}

uint32_t CMpegWorkFile::TailBytesLeftOut(const SaveParts& parts, const CFile& tail) {
  if (!FitsRiffSizes(parts) || (parts.openedLayout.dataLength & 1) == 0) return 0;
  // The pad byte is the tail's first when the chunk ended inside the source.
  return tail.GetLength() > 0 ? 1 : 0;
}

CMpegWorkFile::SavedRiff CMpegWorkFile::SavedRiffData(const SaveParts& parts, CFile& view, const SavedHeaderFrame& plan) {
  SavedRiff riff;
  riff.dataBytes = view.GetLength() + plan.bytes.size() - plan.replacedBytes;
  if (parts.openedLayout.factSamplesAt != 0) {
    // The saved audio frames: those of the data; a header frame is none.
    const AudioFrameTotals totals = CountAudioFrames(view, 0, view.GetLength(), parts.streamKind);
    riff.samples = totals.frames * SamplesPerFrameOf(parts.header);
  }
  return riff;
}

void CMpegWorkFile::FitRiffSizes(const SaveParts& parts, CFile& target, const SavedRiff& riff) {
  auto put32 = [&](uint64_t at, uint64_t value) {
    const uint32_t v = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
    target.Seek(static_cast<int64_t>(at), CFile::begin);
    target.Write(bytes, sizeof bytes);
  };
  const uint64_t fileBytes = target.Seek(0, CFile::end);
  if (parts.openedLayout.factSamplesAt != 0) put32(parts.openedLayout.factSamplesAt, riff.samples);
  put32(parts.openedLayout.dataOffset - 4, riff.dataBytes);
  put32(4, fileBytes - 8);
}

int CMpegWorkFile::Save(const std::string& path, const Tags* tags) {
  m_lastError.clear();
  if (DataMayBeDamaged()) {
    m_lastError = DataDamageReason();
    return 0;
  }
  // Writing over the file the data is read from: the data goes to its working file first.
  if (m_dataSource.ReadsInPlace(path)) {
    m_dataSource.CopyAwayFilesNamed(path);
    if (DataMayBeDamaged() || m_dataSource.ReadsInPlace(path)) {
      m_lastError = DataMayBeDamaged() ? DataDamageReason() : std::string(reason::kDataMayBeDamaged);
      return 0;
    }
  }
  SaveParts parts;
  if (!TakeSaveParts(parts, tags)) return 0;
  // Head, data and tail go into a new file that replaces the target only once it is whole. The
  // writing touches nothing of this working set: the window runs it on a thread of its own.
  std::string reason;
  SaveResult result = SaveResult::Failed;
  bool saved = false;
  const bool stopped = RunLongWork(LongWorkKind::Save, parts.bytes, [&] {
    saved = ReplaceFile(path, [&](CFile& target, std::string& why) {
      result = WriteSaveParts(parts, target, why);
      return result == SaveResult::Written;
    }, reason);
  });
  // Written but not put in place (the rename failed): no save.
  if (!saved && result == SaveResult::Written) result = SaveResult::Failed;
  const int done = EndSave(result, reason);
  // Stopped before it was whole: the new file is gone and the target is as it was.
  if (!done && stopped) m_lastError = reason::kCancelled;
  return done;
}

int CMpegWorkFile::Save(CFile& target, const Tags* tags) {
  SaveParts parts;
  if (!TakeSaveParts(parts, tags)) return 0;
  std::string why;
  const SaveResult result = WriteSaveParts(parts, target, why);
  return EndSave(result, why);
}

int CMpegWorkFile::TakeSaveParts(SaveParts& parts, const Tags* tags) {
  m_lastError.clear();
  if (DataMayBeDamaged()) {
    m_lastError = DataDamageReason();
    return 0;
  }
  parts = SaveParts();
  parts.headPath = m_headPath;
  parts.dataPath = m_dataPath;
  parts.tailPath = m_tailPath;
  parts.headPieces = m_headPieces;
  parts.pieces = m_pieces.Pieces();
  parts.tailPieces = m_tailPieces;
  parts.tagged = tags != nullptr;
  if (tags) parts.tags = *tags;
  parts.dataEdited = m_dataEdited;
  parts.sourceFrames = m_sourceFrames;
  parts.openedLayout = m_openedLayout;
  parts.header = m_header;
  parts.streamKind = m_streamKind;
  parts.vbr = m_vbr;
  parts.firstFrame = m_firstFrame;
  parts.framedFiles = m_framedFiles;
  parts.copiedFiles = m_copiedFiles;
  parts.importStore = m_importStore;
  parts.lease = &m_dataSource;
  for (const CFilePieces* part : {&parts.headPieces, &parts.pieces, &parts.tailPieces}) {
    if (tags && part != &parts.pieces) continue;
    for (const CFilePiece& piece : *part) parts.bytes += piece.length;
  }
  if (tags) parts.bytes += tags->head.size() + tags->tail.size();
  return 1;
}

int CMpegWorkFile::EndSave(SaveResult result, const std::string& why) {
  if (result == SaveResult::Written) {
    m_lastError.clear();
    return 1;
  }
  if (result == SaveResult::Damaged) {
    m_dataSource.NoteDamage();
    m_lastError = DataDamageReason();
    return 0;
  }
  m_lastError = why;
  return 0;
}

CMpegWorkFile::SaveResult CMpegWorkFile::WriteSaveParts(const SaveParts& parts, CFile& target, std::string& why) {
  // A break served inside the copy where it runs in place; during long work the save stops, so
  // that the break can be served at once, and the target keeps its content.
  const LeaseWatch watch;
  CopyProgressScope stopAtBreak([&](uint64_t) {
    if (parts.lease->BrokenDuringWork()) {
      throw CFileException(target.GetFilePath(), EAGAIN, reason::kSourceWantedDuringSave);
    }
  });
  CFileException error;
  target.SeekToBegin();
  SavedRiff riff;
  // A track's tags stand in for the head: no RIFF wrapping to fit then.
  const bool fitRiff = !parts.tagged && FitsRiffSizes(parts);
  // Every part is read through the descriptors this run holds since it made or opened them.
  for (const std::string* part : {&parts.headPath, &parts.dataPath, &parts.tailPath}) {
    if (parts.tagged && part != &parts.dataPath) {
      const std::string& bytes = part == &parts.headPath ? parts.tags.head : parts.tags.tail;
      target.Write(bytes.data(), bytes.size());
      continue;
    }
    CFile source;
    const CFilePieces& pieces = part == &parts.headPath   ? parts.headPieces
                                : part == &parts.tailPath ? parts.tailPieces
                                                          : parts.pieces;
    if (!source.OpenPieces(pieces, *part, &error)) {
      why = "working file " + *part + ": " + error.GetReason();
      return SaveResult::Failed;
    }
    if (part == &parts.tailPath) source.Seek(TailBytesLeftOut(parts, source), CFile::begin);
    if (part != &parts.dataPath) {
      CopyWholeFile(target, source);
      continue;
    }
    // Data some command changed gets a header frame that tells the truth about it; the source's own
    // data goes back byte for byte, even where its header frame lies.
    StreamEnds ends;
    ends.delayOfFirst = [&parts](uint64_t offset, uint32_t bytes) {
      return EndValueAt(parts.pieces, parts.framedFiles, parts.copiedFiles, parts.importStore, offset, bytes, true);
    };
    ends.paddingOfLast = [&parts](uint64_t offset, uint32_t bytes) {
      return EndValueAt(parts.pieces, parts.framedFiles, parts.copiedFiles, parts.importStore, offset, bytes, false);
    };
    const SavedHeaderFrame plan = parts.dataEdited ? PlanHeaderFrame(parts, source, ends) : SavedHeaderFrame();
    CopyDataWithHeaderFrame(target, source, plan);
    if (fitRiff) riff = SavedRiffData(parts, source, plan);
  }
  if (fitRiff) FitRiffSizes(parts, target, riff);
  if (parts.lease->BrokenDuringWork()) {
    why = reason::kSourceWantedDuringSave;
    return SaveResult::Failed;
  }
  // Asked once the copy is done, before anything is replaced: the lease lost and the source
  // changed while it was read, or a break served meanwhile (only where the work runs in place)
  // whose copy failed or came too late. Marked, with its reason, by EndSave.
  if (!parts.lease->IsIntact() || parts.lease->MayBeDamaged()) return SaveResult::Damaged;
  return SaveResult::Written;
}

bool CMpegWorkFile::DataMayBeDamaged() const { return m_dataSource.MayBeDamaged() || DamagedFileIn(m_pieces.Pieces()); }

std::string CMpegWorkFile::DataDamageReason() const {
  if (m_dataSource.MayBeDamaged()) return m_dataSource.DamageReason();
  return DamagedFileIn(m_pieces.Pieces()) ? std::string(reason::kPastedDataMayBeDamaged) : std::string();
}

const CFileOrigin* CMpegWorkFile::DamagedFileIn(const CFilePieces& pieces) const {
  if (m_damagedFiles.empty()) return nullptr;
  for (const CFilePiece& piece : pieces) {
    for (const auto& damaged : m_damagedFiles) {
      if (piece.origin->Identity() == damaged->Identity()) return damaged.get();
    }
  }
  return nullptr;
}

bool CMpegWorkFile::FindFirstFrame(CFile& data, uint32_t& position) {
  const uint64_t found = FindFirstFrameStart(data, data.GetLength());
  position = found == kNoPosition ? 0 : static_cast<uint32_t>(found);
  return found != kNoPosition;
}

bool CMpegWorkFile::FindLeadingHeaderFrame(CFile& file, uint32_t& start, uint32_t& end) {
  uint32_t first = 0;
  if (!FindFirstFrame(file, first)) return false;
  // The first frame alone tells: one probe's bytes, not a walk's buffer (data of many small
  // pieces would be read far beyond it).
  const uint64_t length = file.GetLength();
  uint8_t bytes[kFrameStartProbeBytes];
  file.Seek(first, CFile::begin);
  const size_t count = file.Read(bytes, static_cast<size_t>(std::min<uint64_t>(sizeof bytes, length - first)));
  if (const uint32_t frameLength = FrameStartLength(bytes, count)) {
    const uint32_t frameBytes = static_cast<uint32_t>(std::min<uint64_t>(frameLength, length - first));
    if (HeaderFrameKindOf(bytes, frameBytes) == HeaderFrameKind::Audio) return false;
    start = first;
    end = first + frameBytes;
    return true;
  }
  FrameWalk walk(file, first, length);
  WalkedFrame frame;
  if (!walk.Next(frame) || frame.kind == HeaderFrameKind::Audio) return false;
  start = static_cast<uint32_t>(frame.offset);
  end = static_cast<uint32_t>(frame.offset + frame.bytes);
  return true;
}

int CMpegWorkFile::ReadyImportedFrames(CFile& file, char tag, CFilePieces& pieces, std::string& reason) {
  const LeaseWatch watch;
  reason.clear();
  uint32_t start = 0, end = 0;
  DataRangeOf(DetectLayout(file), LengthOf(file), start, end);
  CFile range;
  CFileException error;
  if (!range.OpenPieces(file.PiecesOf(start, end), file.GetFilePath(), &error)) throw error;
  uint32_t first = 0;
  const SourceFrames frames = FindFirstFrame(range, first) ? ReadSourceFrames(range, first, end - start) : SourceFrames();
  if (frames.firstAudioFrame == SourceFrames::kNoAudioFrame) {
    reason = reason::kNoAudioFrame;
    return 0;
  }
  // Checked against the kind of the data's first frame; data without one takes any. Decoders
  // follow a change between mono and stereo, not one of version, layer or sampling rate.
  MpegFrameHeader imported;
  if (m_streamKind.known && ParseHeader(range, static_cast<uint32_t>(frames.firstAudioFrame), imported) &&
      StreamKindOf(imported) != m_streamKind) {
    reason = reason::kFramesDiffer;
    return 0;
  }

  // A last frame cut short after whole ones (a file whose end was lost) would break the stream
  // where the data goes on after it: the copy ends before it, and with it the file's own end (its
  // padding brings nothing). A lone frame is taken as it is: nothing shows its length is true.
  SourceFrames inCopy = frames;
  uint32_t audioEnd = end;
  FrameWalk walk(range, frames.firstAudioFrame, end - start);
  WalkedFrame firstAudio;
  if (walk.Next(firstAudio)) {
    const WalkedFrame last = LastAudioFrame(range, firstAudio, end - start);
    if (last.offset != firstAudio.offset && last.bytes < last.length) {
      audioEnd = start + static_cast<uint32_t>(last.offset);
      inCopy.lastAudioFrame = SourceFrames::kNoAudioFrame;
    }
  }
  range.Close();

  // The outside file may change after the import: its frames are copied once, into a file of
  // this run that nothing writes again: a small import's onto the end of the import store.
  const uint32_t audioStart = start + static_cast<uint32_t>(frames.firstAudioFrame);
  // A clipboard file of this run holds frames whose files are known, as a paste of it would: its
  // header frame, copied from the data's start, tells the whole source's padding, not its own.
  const CFilePieces copiedFrom = file.PiecesOf(audioStart, audioEnd);
  const bool fromCopiedFile =
      !copiedFrom.empty() && std::any_of(m_copiedFiles.begin(), m_copiedFiles.end(), [&](const CopiedFile& c) {
        return SameFile(c.origin, copiedFrom.front().origin);
      });
  // The store's frames are known by where each import lies in it: a copied file's, known by the
  // files it came from, gets a file of its own.
  if (!file.IsRange() && !fromCopiedFile && audioEnd - audioStart <= kSmallImportBytes) {
    return AppendToImportStore(file, tag, audioStart, audioEnd, inCopy, pieces, reason) ? 1 : 0;
  }
  // A larger one that can be leased is read where it lies, until a break copies it away.
  if (!file.IsRange() && !fromCopiedFile && ReadImportInPlace(file, tag, audioStart, audioEnd, inCopy, pieces)) return 1;
  std::string copyPath;
  if (!WriteImportedRange(file, tag, audioStart, audioEnd, copyPath)) {
    reason = reason::kCancelled;  // stopped by the user: nothing changes
    return 0;
  }
  if (copyPath.empty()) return 0;
  CFile copy;
  if (!OpenForRead(copy, copyPath, &error)) throw error;
  pieces = copy.PiecesOf(0, copy.GetLength());
  if (pieces.empty()) return 1;
  if (fromCopiedFile) {
    m_copiedFiles.push_back({pieces.front().origin, copiedFrom});
    return 1;
  }
  // Offsets in the copy: it begins with the first audio frame.
  inCopy.headerFrame.clear();
  inCopy.firstAudioFrame = 0;
  if (inCopy.lastAudioFrame != SourceFrames::kNoAudioFrame) inCopy.lastAudioFrame -= frames.firstAudioFrame;
  m_framedFiles.push_back({pieces.front().origin, std::move(inCopy)});
  return 1;
}

bool CMpegWorkFile::AppendToImportStore(CFile& file, char tag, uint32_t start, uint32_t end,
                                        const SourceFrames& frames, CFilePieces& pieces, std::string& reason) {
  const bool madeNow = !m_importStore.origin;
  if (madeNow) {
    CFile made;
    const std::string path = TakeRangeFileName(tag, [&](const std::string& name) { return name == file.GetFilePath(); }, made);
    if (path.empty()) return false;  // m_rangeFileError says why
    m_importStore.identity = made.GetIdentity();
    m_madeFiles[path] = m_importStore.identity;
    m_importStore.origin = std::make_shared<CFileOrigin>(made.GetDescriptor(), path);
    m_importStore.path = path;
  }
  // Written through a descriptor of the one the store is read by, never by its name again, and
  // only for this copy: no descriptor stays open for writing.
  uint64_t at = 0, copied = 0;
  bool stopped = false;
  try {
    CFile store;
    CFileException error;
    if (!store.OpenDescriptor(m_importStore.origin->Descriptor(), m_importStore.path, CFile::modeReadWrite, &error)) {
      throw error;
    }
    at = store.Seek(0, CFile::end);
    // The long part touches only the two files: the window runs it on a thread of its own.
    stopped = RunLongWork(LongWorkKind::Import, end - start, [&] {
      file.Seek(start, CFile::begin);
      copied = end > start ? store.CopyFrom(file, end - start) : 0;
    });
    store.Close();
  } catch (const CFileException&) {
    // A store nothing reads yet goes with the failed copy; bytes of one begun at the end of a
    // store in use are read by no piece.
    if (madeNow) DropImportStore();
    throw;
  }
  if (stopped) {
    // Stopped by the user, as a failed copy: no piece nor frame record reads what it began.
    if (madeNow) DropImportStore();
    reason = reason::kCancelled;
    return false;
  }
  pieces = copied ? CFilePieces{{m_importStore.origin, at, copied}} : CFilePieces();
  // Offsets in the store: the copy begins with the first audio frame.
  SourceFrames inStore = frames;
  inStore.headerFrame.clear();
  if (inStore.lastAudioFrame != SourceFrames::kNoAudioFrame) {
    inStore.lastAudioFrame = at + (inStore.lastAudioFrame - inStore.firstAudioFrame);
  }
  inStore.firstAudioFrame = at;
  if (copied) m_importStore.frames.push_back(std::move(inStore));
  return true;
}

void CMpegWorkFile::DropImportStore() {
  const ImportStore store = std::move(m_importStore);
  m_importStore = ImportStore();
  // Its name may be another range file's by now: only the store's own goes.
  const auto made = m_madeFiles.find(store.path);
  if (made != m_madeFiles.end() && made->second == store.identity) {
    m_madeFiles.erase(made);
    RemoveHeldFile(store.path);
  }
}

const SourceFrames* CMpegWorkFile::FramesAt(const std::vector<FramedFile>& framedFiles, const ImportStore& importStore,
                                            const std::shared_ptr<CFileOrigin>& origin, uint64_t offset) {
  if (SameFile(origin, importStore.origin)) {
    // The imports lie in the store in the order of their first frames.
    const auto& imports = importStore.frames;
    auto after = std::upper_bound(imports.begin(), imports.end(), offset,
                                  [](uint64_t at, const SourceFrames& f) { return at < f.firstAudioFrame; });
    return after == imports.begin() ? nullptr : &*(after - 1);
  }
  // The very origin first: a file opened again may have other content under the same name.
  auto framed = std::find_if(framedFiles.begin(), framedFiles.end(),
                             [&](const FramedFile& f) { return f.origin == origin; });
  if (framed == framedFiles.end()) {
    framed = std::find_if(framedFiles.begin(), framedFiles.end(),
                          [&](const FramedFile& f) { return SameFile(f.origin, origin); });
  }
  return framed == framedFiles.end() ? nullptr : &framed->frames;
}

void CMpegWorkFile::WriteClipboardFile(CFile& data, char tag, uint32_t a, uint32_t b, std::string& clipPath) {
  const uint32_t low = std::min(a, b), high = std::max(a, b);
  std::shared_ptr<CFileOrigin> written;
  WritePiecesToTemp(tag, PieceList(data.PiecesOf(low, high)), clipPath, &written);
  if (clipPath.empty()) return;
  m_clipboardOrigin = written;
  if (written) m_copiedFiles.push_back({written, data.PiecesOf(low, high)});
  ForgetUnreachableFiles();
}

uint32_t CMpegWorkFile::EndValueAt(const CFilePieces& data, const std::vector<FramedFile>& framedFiles,
                                   const std::vector<CopiedFile>& copiedFiles, const ImportStore& importStore,
                                   uint64_t offset, uint32_t bytes, bool first) {
  const CFilePieces* pieces = &data;
  // Each step goes from a clipboard file to the pieces it was copied from, which were made before it.
  for (size_t step = 0; step <= copiedFiles.size(); ++step) {
    const CFilePiece* holder = nullptr;
    uint64_t pieceStart = 0;
    for (const CFilePiece& piece : *pieces) {
      if (offset >= pieceStart && offset - pieceStart + bytes <= piece.length) {
        holder = &piece;
        break;
      }
      pieceStart += piece.length;
    }
    // A frame made of two pieces is no file's own.
    if (!holder) return 0;
    const uint64_t inFile = holder->start + (offset - pieceStart);
    if (const SourceFrames* framed = FramesAt(framedFiles, importStore, holder->origin, inFile)) {
      const SourceFrames& f = *framed;
      if (first) return inFile == f.firstAudioFrame ? f.encoderDelay : 0;
      return inFile == f.lastAudioFrame && bytes == f.lastAudioFrameBytes ? f.encoderPadding : 0;
    }
    const auto copied = std::find_if(copiedFiles.begin(), copiedFiles.end(),
                                     [&](const CopiedFile& c) { return SameFile(c.origin, holder->origin); });
    if (copied == copiedFiles.end()) return 0;
    pieces = &copied->from;
    offset = inFile;
  }
  return 0;
}

void CMpegWorkFile::ForgetUnreachableFiles() {
  std::vector<std::shared_ptr<CFileOrigin>> reachable;
  auto reach = [&](const std::shared_ptr<CFileOrigin>& origin) {
    if (!origin) return false;
    for (const auto& known : reachable) {
      if (SameFile(known, origin)) return false;
    }
    reachable.push_back(origin);
    return true;
  };
  for (const std::shared_ptr<CFileOrigin>& origin : m_pieces.Origins()) reach(origin);
  reach(m_clipboardOrigin);
  // The files a reachable clipboard file was copied from are reachable too.
  for (bool grew = true; grew;) {
    grew = false;
    for (const CopiedFile& copied : m_copiedFiles) {
      if (std::none_of(reachable.begin(), reachable.end(), [&](const auto& o) { return SameFile(o, copied.origin); })) continue;
      for (const CFilePiece& piece : copied.from) grew = reach(piece.origin) || grew;
    }
  }
  auto unreachable = [&](const std::shared_ptr<CFileOrigin>& origin) {
    return std::none_of(reachable.begin(), reachable.end(), [&](const auto& o) { return SameFile(o, origin); });
  };
  std::erase_if(m_framedFiles, [&](const FramedFile& f) { return unreachable(f.origin); });
  // The store goes once nothing reads it: the next import starts a new one.
  if (m_importStore.origin && unreachable(m_importStore.origin)) DropImportStore();
  m_dataSource.LetGoOfImports(unreachable);
  std::erase_if(m_copiedFiles, [&](const CopiedFile& c) { return unreachable(c.origin); });
}

size_t CMpegWorkFile::DataFileCount() const { return m_pieces.Origins().size(); }

namespace {

// Adds the file to files unless it is there: each origin keeps one descriptor, however many pieces read it.
void AddOnce(std::vector<const CFileOrigin*>& files, const CFileOrigin* file) {
  if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
}

}  // namespace

size_t CMpegWorkFile::KeptDescriptorCount() const {
  std::vector<const CFileOrigin*> files;
  for (const CFilePieces* pieces : {&m_pieces.Pieces(), &m_headPieces, &m_tailPieces}) {
    for (const CFilePiece& piece : *pieces) AddOnce(files, piece.origin.get());
  }
  // The store of imports stays open while anything reads it, the data or not; the source's range
  // stays open while the data source is in use, also when the range is empty (no piece reads it).
  if (m_importStore.origin) AddOnce(files, m_importStore.origin.get());
  for (const CFilePiece& piece : m_dataSource.RangePieces()) AddOnce(files, piece.origin.get());
  for (const auto& damaged : m_damagedFiles) AddOnce(files, damaged.get());
  // What is known of where frames came from keeps the files it names open too.
  if (m_clipboardOrigin) AddOnce(files, m_clipboardOrigin.get());
  for (const FramedFile& framed : m_framedFiles) AddOnce(files, framed.origin.get());
  for (const CopiedFile& copied : m_copiedFiles) {
    AddOnce(files, copied.origin.get());
    for (const CFilePiece& piece : copied.from) AddOnce(files, piece.origin.get());
  }
  return files.size() + m_dataSource.KeptDescriptorCount();
}

uint64_t CMpegWorkFile::CurrentDataBytes() {
  CFile data;
  return OpenDataFile(data) ? data.GetLength() : 0;
}

int CMpegWorkFile::OpenDataFile(CFile& file, CFileException* error) {
  return file.OpenPieces(m_pieces.Table(), m_dataPath, error) ? 1 : 0;
}

int CMpegWorkFile::OpenForRead(CFile& file, const std::string& path, CFileException* error) {
  // A head, tail, data or range file this run made is read through the descriptors it holds on
  // it, never by its name again: whatever took the name since, the bytes are the ones written.
  if (!m_displayName.empty() && (path == m_headPath || path == m_tailPath)) {
    return file.OpenPieces(path == m_headPath ? m_headPieces : m_tailPieces, path, error) ? 1 : 0;
  }
  const auto written = m_madeFiles.find(path);
  if (written != m_madeFiles.end()) return OpenHeldFile(written->second, path, file, error) ? 1 : 0;
  return file.Open(path, CFile::modeRead, error) ? 1 : 0;
}

void CMpegWorkFile::CopyRange(CFile& destination, CFile& source, uint32_t start, uint32_t end) {
  source.Seek(start, CFile::begin);
  // Unsigned: ranges of 2 GiB and more are ranges too.
  if (end <= start) return;
  destination.Seek(0, CFile::begin);
  destination.CopyFrom(source, end - start);
}

void CMpegWorkFile::CopyWholeFile(CFile& destination, CFile& source) {
  destination.CopyFrom(source, source.GetLength());
}

void CMpegWorkFile::SnapRange(CFile& file, uint32_t& start, uint32_t& end, const StreamKind& kind) {
  const uint32_t length = LengthOf(file);
  // A start of 0 stays, whatever byte 0 holds.
  if (start != 0) SnapToCutPoint(file, start, kind);
  if (start == kNoPosition) start = 0;
  if (end >= length) {
    end = length;
  } else if (!FindSync(file, end, kind)) {
    end = length;
  }
}

void CMpegWorkFile::WriteRangeToTemp(CFile& file, char tag, std::string& rangePath, uint32_t start, uint32_t end) {
  SnapRange(file, start, end, m_streamKind);
  WriteRangeFile(file, tag, start, end, rangePath);
}

void CMpegWorkFile::WriteRangeFile(CFile& source, char tag, uint32_t a, uint32_t b, std::string& rangePath) {
  WritePiecesToTemp(tag, PieceList(source.PiecesOf(std::min(a, b), std::max(a, b))), rangePath);
}

void CMpegWorkFile::WritePiecesToTemp(char tag, const PieceList& pieces, std::string& rangePath,
                                      std::shared_ptr<CFileOrigin>* written) {
  // Never the name of a file being copied from: creating it would fail and adopt a stale file. Nor
  // that of the file the new one is to replace (a clipboard): it stays whole if this one fails.
  // The files the data reads may lose their names: the data holds them open.
  const std::string replaced = rangePath;
  const std::vector<std::shared_ptr<CFileOrigin>> dataFiles = m_pieces.Origins();
  const std::vector<std::shared_ptr<CFileOrigin>> copied = pieces.Origins();
  auto readByData = [&](const std::shared_ptr<CFileOrigin>& origin) {
    return std::find(dataFiles.begin(), dataFiles.end(), origin) != dataFiles.end();
  };
  const LeaseWatch watch;
  CFile range;
  rangePath = TakeRangeFileName(tag, [&](const std::string& path) {
    return path == replaced || std::any_of(copied.begin(), copied.end(), [&](const auto& origin) {
      return !readByData(origin) && origin->GetFilePath() == path;
    });
  }, range);
  if (rangePath.empty()) return;  // m_rangeFileError says why
  const bool fromData = std::any_of(copied.begin(), copied.end(), readByData);
  // Read under the name of what is copied (the data's, or the file's), as its reads are said.
  CFile from;
  CFileException error;
  const std::string fromPath = fromData || copied.empty() ? m_dataPath : copied.front()->GetFilePath();
  if (!from.OpenPieces(pieces.Table(), fromPath, &error)) throw error;
  range.CopyFrom(from, from.GetLength());
  m_madeFiles[rangePath] = range.GetIdentity();
  // Bytes read from the data while it may be damaged (a break's copy that failed or came after a
  // writer) are marked with the file, which may outlive the data (a clipboard pasted elsewhere).
  if (fromData && (m_dataSource.MayBeDamaged() || !m_dataSource.IsIntact())) {
    if (!m_dataSource.IsIntact()) m_dataSource.NoteDamage();
    // Marks of files gone (nothing can read them any more) go first.
    std::erase_if(m_damagedFiles, [](const std::shared_ptr<CFileOrigin>& file) {
      struct stat st {};
      return ::fstat(file->Descriptor(), &st) != 0 || st.st_nlink == 0;
    });
    m_damagedFiles.push_back(std::make_shared<CFileOrigin>(range.GetDescriptor(), range.GetFilePath()));
    if (written) *written = m_damagedFiles.back();  // one descriptor for the mark and the clipboard
  } else if (written) {
    *written = std::make_shared<CFileOrigin>(range.GetDescriptor(), range.GetFilePath());
  }
  range.Close();
}

int CMpegWorkFile::WriteImportedRange(CFile& source, char tag, uint32_t a, uint32_t b, std::string& rangePath) {
  const uint32_t low = std::min(a, b), high = std::max(a, b);
  CFile range;
  rangePath = TakeRangeFileName(tag, [&](const std::string& path) { return path == source.GetFilePath(); }, range);
  if (rangePath.empty()) return 1;  // m_rangeFileError says why
  // The long part touches only the two files: the window runs it on a thread of its own.
  const bool stopped = RunLongWork(LongWorkKind::Import, high - low, [&] {
    source.Seek(low, CFile::begin);
    if (high > low) range.CopyFrom(source, high - low);
  });
  if (stopped) {
    RemoveHeldFile(rangePath);
    rangePath.clear();
    return 0;
  }
  m_madeFiles[rangePath] = range.GetIdentity();
  range.Close();
  return 1;
}

uint32_t LengthOf(const CFile& file) {
  const uint64_t length = file.GetLength();
  return length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(length);
}
