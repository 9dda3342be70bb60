#include "engine/mpeg_work_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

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
  m_pieceFrames.Clear();
  m_headPieces.clear();
  m_tailPieces.clear();
  // The clipboard outlives the file it was copied from: where its frames came from stays known.
  ForgetUnreachableFiles();
  m_dataEdited = false;
  m_dataSource.Reset();
}

int CMpegWorkFile::Open(const std::string& path, Failure* failure) {
  Reset();
  Outcome split;
  try {
    split = SplitSource(path);
    if (split) return 1;
  } catch (const CFileException& error) {
    split = Failure(error);
  }
  // Half-made working files are no loaded file: nothing may edit them or save them anywhere.
  Reset();
  return FailWith(failure, split.Why());
}

Outcome CMpegWorkFile::SplitSource(const std::string& path) {
  const LeaseWatch watch;  // a break is served inside Open's long reads too
  // The lease, when there is one, is held before the layout is read.
  if (Outcome opened = m_dataSource.OpenSource(path); !opened) return opened;
  CFile& source = m_dataSource.Source();
  // Positions and lengths are 32-bit: a larger source cannot be addressed.
  if (source.GetLength() > 0xFFFFFFFFu) return Failure(reason::kFourGiBOrMore, path);

  const Result<std::string> folder = GetWorkingFolder();
  if (!folder) return folder.Why();

  m_displayName = FileNameOf(path);
  // Each working file is written and read through the descriptor it was created with.
  CFile head, tail, data;
  if (Outcome taken = TakeWorkingSet(folder.Value(), head, tail, data); !taken) return taken;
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
    if (!m_dataSource.IsUnchangedSinceOpen()) return Failure(reason::kSourceChangedWhileCopied, path);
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
  if (Failure opened; !OpenDataFile(dataFile, &opened)) return opened;
  m_openedLayout = layout;
  uint32_t firstFrame = 0;
  const bool framed = FindFirstFrame(dataFile, firstFrame);
  // Data without a frame start still gets its stream information: no duration nor bit rate.
  ReadStreamInfo(dataFile, m_pieces.Table(), framed ? firstFrame : kNoPosition);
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
  return Outcome();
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
    // Read first: a read error leaves the data and what is known of it as they were.
    if (!ReadStreamInfoOf(pieces.Table(), onlyWhereAFrameStarts)) return;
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

bool CMpegWorkFile::ReadStreamInfoOf(const std::shared_ptr<const FilePieceTable>& pieces,
                                     bool onlyWhereAFrameStarts) {
  const LeaseWatch watch;
  CFile view;
  CFileException error;
  if (!view.OpenPieces(pieces, m_dataPath, &error)) throw error;
  uint32_t firstFrame = 0;
  const bool framed = FindFirstFrame(view, firstFrame);
  if (!framed && onlyWhereAFrameStarts) return false;
  const StreamInfo info = StreamInfoNow();
  try {
    ReadStreamInfo(view, pieces, framed ? firstFrame : kNoPosition);
  } catch (const CFileException&) {
    RestoreStreamInfo(info);
    throw;
  }
  return true;
}

void CMpegWorkFile::ReadChangedData(const std::function<void()>& undo) {
  try {
    ReadStreamInfoOf(m_pieces.Table(), false);
  } catch (const CFileException&) {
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

void CMpegWorkFile::ReadStreamInfo(CFile& file, const std::shared_ptr<const FilePieceTable>& pieces,
                                   uint32_t firstFrame) {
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
    // The first frame's rate says nothing of the others': count the frames instead, from what
    // earlier counts learned of the pieces' files.
    const AudioFrameTotals totals = m_pieceFrames.Count(file, pieces, m_dataOffset, m_streamKind);
    VbrStreamInfo(totals, SamplesPerFrameOf(m_header), SampleRateOf(m_header), m_duration, m_bitrate);
  }
  m_dataOffset = 0;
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

