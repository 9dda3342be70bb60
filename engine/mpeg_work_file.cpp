#include "engine/mpeg_work_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "engine/frame_sync.h"
#include "engine/frame_walk.h"
#include "framework/error_report.h"
#include "framework/file.h"
#include "framework/file_find.h"
#include "framework/long_work.h"
#include "framework/path.h"
#include "framework/program_dir.h"

namespace {

constexpr unsigned kReadMode = CFile::modeRead | CFile::typeBinary;
constexpr unsigned kCreateMode = CFile::modeCreate | CFile::modeWrite | CFile::typeBinary;
// Files of this run that the data's pieces read: never opened exclusively, never written again.
constexpr unsigned kSharedReadMode = CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary;

constexpr char kRangeLetterCount = 25;  // "A" to "Y"


std::function<int()>& LetterSource() {
  static std::function<int()> draw;
  return draw;
}

char DrawRangeLetter() {
  const int value = LetterSource() ? LetterSource()() : std::rand();
  return static_cast<char>('A' + value % kRangeLetterCount);
}

bool EndsWith(const std::string& text, const char* suffix) {
  const std::string tail(suffix);
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A run that finds a head, data and tail name held by another live run takes the next number.
constexpr int kWorkingSetNumbers = 100;

enum class Taking { Taken, InUse, Failed };

// Takes path as a new working file of this run: created new and held. A name this run holds
// already is its own to take again (its file is replaced); what a run no longer alive left
// there is cleared first. Failed: failure says why the file cannot be made.
Taking TakeWorkingName(const std::string& path, CFileException& failure) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    CFileException error;
    if (CreateHeldFile(path, &error)) return Taking::Taken;
    if (error.GetError() != EEXIST) {
      failure = error;
      return Taking::Failed;
    }
    if (IsHeldByThisRun(path)) {
      RemoveHeldFile(path);
    } else if (!RemoveUnlessHeld(path)) {
      return Taking::InUse;
    }
  }
  return Taking::InUse;
}

// The head, data and tail names of set number (1 needs no number).
std::string WorkingSetBase(const std::string& folder, int number, const std::string& displayName) {
  return folder + "~" + (number == 1 ? std::string() : std::to_string(number) + "~") + displayName + ".t";
}

}  // namespace

void SetRangeLetterSourceForTesting(std::function<int()> draw) { LetterSource() = std::move(draw); }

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
  m_sourceFrames = SourceFrames();
  m_pieces.clear();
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
  // The head, data and tail names add 5 bytes to the file's name, the range names 4: a name the
  // folder cannot hold with them is refused before any working file exists.
  if (FileNameOf(path).size() + 5 > CFile::GetNameLimit(folder)) {
    m_lastError = reason::kNameTooLongForWorkingFiles;
    return 0;
  }

  m_displayName = FileNameOf(path);
  if (!TakeWorkingSet(folder)) return 0;

  CFile head, tail, data;
  for (auto [file, workPath] : {std::pair{&head, &m_headPath}, {&tail, &m_tailPath}, {&data, &m_dataPath}}) {
    if (!file->Open(*workPath, kCreateMode, &error)) {
      m_lastError = "working file " + *workPath + ": " + error.GetReason();
      return 0;
    }
  }

  const StreamLayout layout = DetectLayout(source);
  m_dataOffset = layout.dataOffset;
  m_dataLength = layout.dataLength;
  m_title = layout.title;
  m_artist = layout.artist;
  m_album = layout.album;
  m_year = layout.year;
  m_comment = layout.comment;
  m_genre = layout.genre;

  const uint32_t sourceLength = LengthOf(source);
  // A declared size past the source (a streamed RIFF's 0xFFFFFFFF) ends the data at the source's
  // end; summed in 32 bits it would wrap to before the data, empty it and copy bytes twice.
  const uint64_t declaredEnd = uint64_t{m_dataOffset} + m_dataLength;
  const uint32_t dataEnd = declaredEnd > sourceLength ? sourceLength : static_cast<uint32_t>(declaredEnd);
  const uint32_t dataStart = std::min(m_dataOffset, dataEnd);
  CopyRange(head, source, 0, m_dataOffset);
  CopyRange(tail, source, dataEnd, sourceLength);
  // Without a lease nothing tells of a change: the data is copied now.
  if (!m_dataSource.IsLeased()) CopyRange(data, source, m_dataOffset, dataEnd);
  head.Close();
  tail.Close();
  data.Close();
  // A break that came meanwhile copies the range into the data file, closed for it.
  if (m_dataSource.IsLeased()) {
    m_dataSource.UseSourceRange(dataStart, dataEnd - dataStart, m_dataPath);
    m_pieces = m_dataSource.RangePieces();
  } else {
    m_dataSource.Release();
  }
  if (m_pieces.empty()) {
    // The data file's copy: this run's own file, never written again.
    CFile copy;
    if (!copy.Open(m_dataPath, kSharedReadMode, &error)) {
      m_lastError = error.GetReason();
      return 0;
    }
    m_pieces = copy.PiecesOf(0, copy.GetLength());
  }

  CFile dataFile;
  if (!OpenDataFile(dataFile, &error)) {
    m_lastError = error.GetReason();
    return 0;
  }
  m_openedLayout = layout;
  uint32_t firstFrame = 0;
  if (FindSync(dataFile, firstFrame)) ReadStreamInfo(dataFile, firstFrame);
  m_sourceFrames = ReadSourceFrames(dataFile, LengthOf(dataFile));
  dataFile.Close();
  return 1;
}

int CMpegWorkFile::TakeWorkingSet(const std::string& folder) {
  for (int number = 1; number <= kWorkingSetNumbers; ++number) {
    const std::string base = WorkingSetBase(folder, number, m_displayName);
    std::vector<std::string> taken;
    Taking result = Taking::Taken;
    for (const char* part : {"hd", "tl", "dt"}) {
      CFileException failure;
      result = TakeWorkingName(base + part, failure);
      // The message names the user's file: the reason names the working folder.
      if (result == Taking::Failed) m_lastError = reason::CannotMakeWorkingFileIn(folder, failure.GetReason());
      if (result != Taking::Taken) break;
      taken.push_back(base + part);
    }
    if (result == Taking::Taken) {
      m_headPath = base + "hd";
      m_dataPath = base + "dt";
      m_tailPath = base + "tl";
      return 1;
    }
    for (const std::string& name : taken) RemoveHeldFile(name);
    if (result == Taking::Failed) return 0;
  }
  m_lastError = "every working file name for " + m_displayName + " in " + folder + " is in use by other runs";
  return 0;
}

void CMpegWorkFile::Reload(CFile& file) { AdoptData(file.PiecesOf(0, file.GetLength())); }

void CMpegWorkFile::AdoptData(CFilePieces pieces) { SetData(std::move(pieces), true); }

void CMpegWorkFile::ReplaceData(CFilePieces pieces) { SetData(std::move(pieces), false); }

void CMpegWorkFile::SetData(CFilePieces pieces, bool onlyWhereAFrameStarts) {
  CFile view;
  CFileException error;
  if (!view.OpenPieces(pieces, m_dataPath, &error)) throw error;
  uint32_t firstFrame = 0;
  const bool framed = FindSync(view, firstFrame);
  if (!framed && onlyWhereAFrameStarts) return;
  // Read first: a read error leaves the data and what is known of it as they were.
  const StreamInfo info = StreamInfoNow();
  try {
    if (framed) ReadStreamInfo(view, firstFrame);
  } catch (const CFileException&) {
    RestoreStreamInfo(info);
    throw;
  }
  SetPieces(std::move(pieces));
}

CMpegWorkFile::StreamInfo CMpegWorkFile::StreamInfoNow() const {
  return {m_dataLength, m_header, m_duration, m_bitrate, m_sampleRate, m_vbr};
}

void CMpegWorkFile::RestoreStreamInfo(const StreamInfo& info) {
  m_dataOffset = 0;
  m_dataLength = info.dataLength;
  m_header = info.header;
  m_duration = info.duration;
  m_bitrate = info.bitrate;
  m_sampleRate = info.sampleRate;
  m_vbr = info.vbr;
}

void CMpegWorkFile::SetPieces(CFilePieces pieces) {
  // A file pasted again reads through the origin it already has: one descriptor a file, however
  // often its bytes recur in the data.
  std::vector<std::shared_ptr<CFileOrigin>> origins;
  auto known = [&](const std::shared_ptr<CFileOrigin>& origin) {
    for (const auto& held : origins) {
      if (held == origin || held->ReadsAsOne(*origin)) return held;
    }
    origins.push_back(origin);
    return origin;
  };
  for (const CFilePiece& piece : m_pieces) known(piece.origin);
  for (CFilePiece& piece : pieces) piece.origin = known(piece.origin);
  m_pieces = std::move(pieces);
  m_dataEdited = true;
  const CFilePieces source = m_dataSource.RangePieces();
  const bool readsSource = !source.empty() && std::any_of(m_pieces.begin(), m_pieces.end(), [&](const CFilePiece& piece) {
    return piece.origin == source.front().origin;
  });
  if (!readsSource) m_dataSource.Release();
}

void CMpegWorkFile::ReadStreamInfo(CFile& file, uint32_t firstFrame) {
  m_dataOffset = firstFrame;
  m_dataLength = LengthOf(file);
  ParseHeader(file, m_dataOffset, m_header);
  ComputeStreamInfo(m_header, m_dataLength, m_duration, m_bitrate, m_sampleRate);
  // Once VBR, always: an edit may cut away the header frame, not the varying rates.
  if (IsVbrHeaderFrame(HeaderFrameKindAt(file, m_dataOffset, m_dataLength))) m_vbr = true;
  if (m_vbr) {
    // The first frame's rate says nothing of the others': count the frames instead.
    const AudioFrameTotals totals = CountAudioFrames(file, m_dataOffset, m_dataLength);
    VbrStreamInfo(totals, SamplesPerFrameOf(m_header), SampleRateOf(m_header), m_duration, m_bitrate);
  }
  m_dataOffset = 0;
}

int CMpegWorkFile::Save(const std::string& path) {
  SaveParts parts;
  if (!TakeSaveParts(parts)) return 0;
  // Writing over the file the data is read from: the data goes to its working file first.
  if (m_dataSource.IsSourceRange() && m_dataSource.IsSourceFile(path)) {
    m_dataSource.OnLeaseBroken();
    if (DataMayBeDamaged() || m_dataSource.IsSourceRange()) {
      m_lastError = reason::kDataMayBeDamaged;
      return 0;
    }
  }
  std::string why;
  return EndSave(WriteSaveParts(parts, path, why), why);
}

int CMpegWorkFile::TakeSaveParts(SaveParts& parts) {
  m_lastError.clear();
  if (DataMayBeDamaged()) {
    m_lastError = reason::kDataMayBeDamaged;
    return 0;
  }
  parts = SaveParts{m_headPath, m_dataPath, m_tailPath, m_pieces, m_dataEdited, m_sourceFrames, &m_dataSource};
  return 1;
}

int CMpegWorkFile::EndSave(SaveResult result, const std::string& why) {
  if (result == SaveResult::Written) {
    m_lastError.clear();
    return 1;
  }
  if (result == SaveResult::Damaged) m_dataSource.NoteDamage();
  m_lastError = why;
  return 0;
}

CMpegWorkFile::SaveResult CMpegWorkFile::WriteSaveParts(const SaveParts& parts, const std::string& path,
                                                         std::string& why) {
  // A break of the source's lease during the save: the save stops, the target keeps its content.
  CopyProgressScope watchLease([&](uint64_t) {
    if (parts.lease->BrokenDuringWork()) throw CFileException(path, EAGAIN, reason::kSourceWantedDuringSave);
  });
  CFile target;
  CFileException error;
  if (!target.Open(path, kCreateMode, &error)) {
    why = error.GetReason();
    return SaveResult::Failed;
  }
  target.SeekToBegin();
  // Every part must be there: a head or tail that vanished would make a target without its tags.
  for (const std::string* part : {&parts.headPath, &parts.dataPath, &parts.tailPath}) {
    CFile source;
    const bool opened = part == &parts.dataPath ? source.OpenPieces(parts.pieces, parts.dataPath, &error)
                                                : source.Open(*part, kReadMode, &error);
    if (!opened) {
      why = "working file " + *part + ": " + error.GetReason();
      return SaveResult::Failed;
    }
    if (part != &parts.dataPath) {
      target.CopyFrom(source, source.GetLength());
      continue;
    }
    // Data some command changed gets a header frame that tells the truth about it; the source's own
    // data goes back byte for byte, even where its header frame lies.
    CopyDataWithHeaderFrame(target, source,
                            parts.dataEdited ? PlanSavedHeaderFrame(source, LengthOf(source), parts.sourceFrames)
                                             : SavedHeaderFrame());
  }
  if (parts.lease->BrokenDuringWork()) {
    why = reason::kSourceWantedDuringSave;
    return SaveResult::Failed;
  }
  // The lease lost and the source changed while it was read: what was written may be damaged.
  if (!parts.lease->IsIntact()) {
    why = reason::kDataMayBeDamaged;
    return SaveResult::Damaged;
  }
  target.Close();
  return SaveResult::Written;
}

size_t CMpegWorkFile::DataFileCount() const {
  std::vector<const CFileOrigin*> files;
  for (const CFilePiece& piece : m_pieces) {
    if (std::find(files.begin(), files.end(), piece.origin.get()) == files.end()) files.push_back(piece.origin.get());
  }
  return files.size();
}

uint64_t CMpegWorkFile::CurrentDataBytes() {
  CFile data;
  return OpenDataFile(data) ? data.GetLength() : 0;
}

int CMpegWorkFile::OpenDataFile(CFile& file, CFileException* error) {
  return file.OpenPieces(m_pieces, m_dataPath, error) ? 1 : 0;
}

int CMpegWorkFile::OpenForRead(CFile& file, const std::string& path, CFileException* error) {
  return file.Open(path, kReadMode, error) ? 1 : 0;
}

int CMpegWorkFile::CreateForWrite(CFile& file, const std::string& path, CFileException* error) {
  return file.Open(path, kCreateMode, error) ? 1 : 0;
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

void CMpegWorkFile::SnapRange(CFile& file, uint32_t& start, uint32_t& end) {
  const uint32_t length = LengthOf(file);
  // A start of 0 stays, whatever byte 0 holds.
  if (start != 0) SnapToCutPoint(file, start);
  if (start == kNoPosition) start = 0;
  if (end >= length) {
    end = length;
  } else if (!FindSync(file, end)) {
    end = length;
  }
}

void CMpegWorkFile::WriteRangeToTemp(CFile& file, char tag, std::string& rangePath, uint32_t start, uint32_t end) {
  SnapRange(file, start, end);
  WriteRangeFile(file, tag, start, end, rangePath);
}

void CMpegWorkFile::WriteRangeFile(CFile& source, char tag, uint32_t a, uint32_t b, std::string& rangePath) {
  WritePiecesToTemp(tag, {{source, std::min(a, b), std::max(a, b)}}, rangePath);
}

void CMpegWorkFile::WritePiecesToTemp(char tag, std::initializer_list<Piece> pieces, std::string& rangePath) {
  CFile range;
  rangePath = CreateRangeFile(tag, range, [&](const std::string& path) {
    return std::any_of(pieces.begin(), pieces.end(), [&](const Piece& piece) { return piece.file.GetFilePath() == path; });
  });
  if (rangePath.empty()) return;  // m_rangeFileError says why
  for (const Piece& piece : pieces) {
    piece.file.Seek(piece.start, CFile::begin);
    // Unsigned: pieces of 2 GiB and more are pieces too.
    if (piece.end > piece.start) range.CopyFrom(piece.file, piece.end - piece.start);
  }
  range.Close();
}

int CMpegWorkFile::WriteImportedRange(CFile& source, char tag, uint32_t a, uint32_t b, std::string& rangePath) {
  const uint32_t low = std::min(a, b), high = std::max(a, b);
  CFile range;
  rangePath = CreateRangeFile(tag, range, [&](const std::string& path) { return path == source.GetFilePath(); });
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
  range.Close();
  return 1;
}

std::string CMpegWorkFile::CreateRangeFile(char tag, CFile& range,
                                           const std::function<bool(const std::string&)>& isCopied) {
  // Never the name of a file being copied: creating it would fail and adopt a stale file.
  const std::string rangePath = TakeRangeFileName(tag, isCopied);
  if (rangePath.empty()) return rangePath;
  CFileException error;
  if (!CreateForWrite(range, rangePath, &error)) {
    m_rangeFileError = error;
    return std::string();  // nobody may adopt, paste or play a file of that name
  }
  return rangePath;
}

std::string CMpegWorkFile::TakeRangeFileName(char tag, const std::function<bool(const std::string&)>& isCopied) {
  std::string folderReason;
  const std::string folder = GetWorkingFolder(&folderReason);
  const std::string prefix = folder + "~$" + tag;
  if (folder.empty()) {
    m_rangeFileError = CFileException(prefix + m_displayName, ENOENT, folderReason);
    return std::string();
  }
  // A random letter first; a name held by another live run makes the next letter the choice.
  const int first = DrawRangeLetter() - 'A';
  for (int i = 0; i < kRangeLetterCount; ++i) {
    const std::string path = prefix + static_cast<char>('A' + (first + i) % kRangeLetterCount) + m_displayName;
    // Never a file being copied, nor the data file: this run still needs them. A file the data's
    // pieces read may lose its name: they hold it open.
    if (isCopied(path) || path == m_dataPath) continue;
    switch (TakeWorkingName(path, m_rangeFileError)) {
      case Taking::Taken:
        return path;
      case Taking::InUse:
        break;
      case Taking::Failed:
        return std::string();
    }
  }
  m_rangeFileError = CFileException(
      prefix + m_displayName, EBUSY,
      reason::AllRangeNamesTaken(m_displayName, folder));
  return std::string();
}

bool CMpegWorkFile::IsWorkingFileName(const std::string& name, std::string_view rangeTags) {
  if (name.size() >= 4 && name.compare(0, 2, "~$") == 0) {
    const char tag = name[2];
    const char letter = name[3];
    if (tag != '\0' && rangeTags.find(tag) != std::string_view::npos && letter >= 'A' &&
        letter < 'A' + kRangeLetterCount) {
      return true;
    }
  }
  // "~", a display name of at least one byte, ".t" and the part.
  return name.size() > 5 && name[0] == '~' &&
         (EndsWith(name, ".thd") || EndsWith(name, ".tdt") || EndsWith(name, ".ttl"));
}

bool CMpegWorkFile::BeginRun(std::string* reason) {
  RaiseOpenFileLimit();
  return !GetWorkingFolder(reason).empty();
}

void CMpegWorkFile::SweepTempFiles(std::string_view rangeTags) {
  const std::string folder = GetWorkingFolder();
  if (folder.empty()) return;
  // "~*", not "~*.*": a name without a dot must match too. This run's own files go while still
  // held; another run's only when no live run holds them.
  CFileFind find;
  bool more = find.FindFile(folder + "~*");
  while (more) {
    more = find.FindNextFile();
    if (find.IsDots() || find.IsDirectory()) continue;
    if (!IsWorkingFileName(find.GetFileName(), rangeTags)) continue;
    const std::string path = find.GetRoot() + "/" + find.GetFileName();
    if (IsHeldByThisRun(path)) {
      RemoveHeldFile(path);
    } else {
      RemoveUnlessHeld(path);
    }
  }
  ReleaseAllHolds();
}

uint32_t LengthOf(const CFile& file) {
  const uint64_t length = file.GetLength();
  return length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(length);
}
