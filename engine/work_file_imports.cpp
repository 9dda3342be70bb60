// Imports and pastes: an outside file's frames readied for the data (read where they lie when the
// file can be leased), the store of small imports, and what is known of where the data's frames
// came from (their encoder delay and padding).
#include "engine/mpeg_work_file.h"

#include <algorithm>

#include "engine/frame_sync.h"
#include "engine/frame_walk.h"
#include "framework/file.h"
#include "framework/long_work.h"
#include "framework/message_catalogue.h"
#include "framework/replace_file.h"

namespace {

// The largest import whose frames go onto the end of the import store; a larger one gets a file
// of its own.
constexpr uint32_t kSmallImportBytes = 8u << 20;

bool SameFile(const std::shared_ptr<CFileOrigin>& a, const std::shared_ptr<CFileOrigin>& b) {
  return a && b && (a == b || a->ReadsAsOne(*b));
}

}  // namespace

Outcome CMpegWorkFile::ReadyImportedFrames(CFile& file, char tag, CFilePieces& pieces) {
  const LeaseWatch watch;
  // Refused: the import's own reason, naming it.
  auto refused = [&file](const char* why) { return Failure(why, file.GetFilePath()).SaidAs(CannotInsertMessage); };
  uint32_t start = 0, end = 0;
  DataRangeOf(DetectLayout(file), LengthOf(file), start, end);
  CFile range;
  CFileException error;
  if (!range.OpenPieces(file.PiecesOf(start, end), file.GetFilePath(), &error)) throw error;
  uint32_t first = 0;
  const SourceFrames frames = FindFirstFrame(range, first) ? ReadSourceFrames(range, first, end - start) : SourceFrames();
  if (frames.firstAudioFrame == SourceFrames::kNoAudioFrame) return refused(reason::kNoAudioFrame);
  // Checked against the kind of the data's first frame; data without one takes any. Decoders
  // follow a change between mono and stereo, not one of version, layer or sampling rate.
  MpegFrameHeader imported;
  if (m_streamKind.known && ParseHeader(range, static_cast<uint32_t>(frames.firstAudioFrame), imported) &&
      StreamKindOf(imported) != m_streamKind) {
    return refused(reason::kFramesDiffer);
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
  // this run that nothing writes again (a small import's onto the end of the import store), or
  // read where they lie under a lease, copied before another process may write them.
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
    Outcome appended = AppendToImportStore(file, tag, audioStart, audioEnd, inCopy, pieces);
    if (!appended) return appended.Why().SaidAs(CannotCreateMessage);
    return appended;
  }
  // A larger one that can be leased is read where it lies, until a break copies it away.
  if (!file.IsRange() && !fromCopiedFile && ReadImportInPlace(file, tag, audioStart, audioEnd, inCopy, pieces)) {
    return Outcome();
  }
  std::string copyPath;
  // Stopped by the user (cancelled): nothing changes.
  if (Outcome copied = WriteImportedRange(file, tag, audioStart, audioEnd, copyPath); !copied) {
    return copied.Why().SaidAs(CannotCreateMessage);
  }
  CFile copy;
  // The copy made just now that does not open: a file error, as a read's would be.
  if (Failure opened; !OpenForRead(copy, copyPath, &opened)) return opened.SaidAs(FileErrorMessage);
  pieces = copy.PiecesOf(0, copy.GetLength());
  if (pieces.empty()) return Outcome();
  if (fromCopiedFile) {
    m_copiedFiles.push_back({pieces.front().origin, copiedFrom});
    return Outcome();
  }
  // Offsets in the copy: it begins with the first audio frame.
  inCopy.headerFrame.clear();
  inCopy.firstAudioFrame = 0;
  if (inCopy.lastAudioFrame != SourceFrames::kNoAudioFrame) inCopy.lastAudioFrame -= frames.firstAudioFrame;
  m_framedFiles.push_back({pieces.front().origin, std::move(inCopy)});
  return Outcome();
}

bool CMpegWorkFile::ReadImportInPlace(CFile& file, char tag, uint32_t start, uint32_t end, const SourceFrames& frames,
                                      CFilePieces& pieces) {
  const std::string importPath = file.GetFilePath();
  // A break copies the frames into a range file of this run, as an import that could not be
  // leased was copied; never one named as the file read.
  auto makeCopy = [this, tag, importPath](CFile& copy) {
    const Result<std::string> taken =
        TakeRangeFileName(tag, [&](const std::string& name) { return name == importPath; }, copy);
    if (taken) m_madeFiles[taken.Value()] = copy.GetIdentity();
    return taken.ToOutcome();
  };
  CFilePieces inPlace;
  if (!m_dataSource.ReadInPlace(file, start, end, makeCopy, inPlace)) return false;
  pieces = inPlace;
  // Offsets in the file itself, as the pieces give them (the frames' are from start).
  SourceFrames inFile = frames;
  inFile.headerFrame.clear();
  if (inFile.firstAudioFrame != SourceFrames::kNoAudioFrame) inFile.firstAudioFrame += start - frames.firstAudioFrame;
  if (inFile.lastAudioFrame != SourceFrames::kNoAudioFrame) inFile.lastAudioFrame += start - frames.firstAudioFrame;
  const bool known = std::any_of(m_framedFiles.begin(), m_framedFiles.end(),
                                 [&](const FramedFile& framed) { return framed.origin == pieces.front().origin; });
  if (!known) m_framedFiles.push_back({pieces.front().origin, std::move(inFile)});
  return true;
}

Outcome CMpegWorkFile::AppendToImportStore(CFile& file, char tag, uint32_t start, uint32_t end,
                                           const SourceFrames& frames, CFilePieces& pieces) {
  const bool madeNow = !m_importStore.origin;
  if (madeNow) {
    CFile made;
    const Result<std::string> taken =
        TakeRangeFileName(tag, [&](const std::string& name) { return name == file.GetFilePath(); }, made);
    if (!taken) return taken.ToOutcome();
    const std::string& path = taken.Value();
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
    return Failure::Cancelled();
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
  return Outcome();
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

Outcome CMpegWorkFile::WriteClipboardFile(CFile& data, char tag, uint32_t a, uint32_t b, std::string& clipPath) {
  const uint32_t low = std::min(a, b), high = std::max(a, b);
  std::shared_ptr<CFileOrigin> written;
  if (Outcome made = WritePiecesToTemp(tag, PieceList(data.PiecesOf(low, high)), clipPath, &written); !made) {
    return made;
  }
  m_clipboardOrigin = written;
  if (written) m_copiedFiles.push_back({written, data.PiecesOf(low, high)});
  ForgetUnreachableFiles();
  return Outcome();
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

