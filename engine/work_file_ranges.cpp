// Range files and the copies that make them, and the files and descriptors the data keeps.
#include "engine/mpeg_work_file.h"

#include <algorithm>

#include <sys/stat.h>

#include "engine/frame_sync.h"
#include "framework/file.h"
#include "framework/long_work.h"
#include "framework/replace_file.h"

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

uint64_t CMpegWorkFile::CurrentDataBytes() const { return m_pieces.Length(); }

namespace {

// The file layer's open, its error given to failure: 1 when it opened.
int Opened(bool opened, const CFileException& error, Failure* failure) {
  return opened ? 1 : FailWith(failure, Failure(error));
}

}  // namespace

int CMpegWorkFile::OpenDataFile(CFile& file, Failure* failure) {
  CFileException error;
  return Opened(file.OpenPieces(m_pieces.Table(), m_dataPath, &error), error, failure);
}

int CMpegWorkFile::OpenForRead(CFile& file, const std::string& path, Failure* failure) {
  // A head, tail, data or range file this run made is read through the descriptors it holds on
  // it, never by its name again: whatever took the name since, the bytes are the ones written.
  CFileException error;
  if (!m_displayName.empty() && (path == m_headPath || path == m_tailPath)) {
    return Opened(file.OpenPieces(path == m_headPath ? m_headPieces : m_tailPieces, path, &error), error, failure);
  }
  const auto written = m_madeFiles.find(path);
  if (written != m_madeFiles.end()) return Opened(OpenHeldFile(written->second, path, file, &error), error, failure);
  return Opened(file.Open(path, CFile::modeRead, &error), error, failure);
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

Outcome CMpegWorkFile::WriteRangeToTemp(CFile& file, char tag, std::string& rangePath, uint32_t start, uint32_t end) {
  SnapRange(file, start, end, m_streamKind);
  return WriteRangeFile(file, tag, start, end, rangePath);
}

Outcome CMpegWorkFile::WriteRangeFile(CFile& source, char tag, uint32_t a, uint32_t b, std::string& rangePath) {
  return WritePiecesToTemp(tag, PieceList(source.PiecesOf(std::min(a, b), std::max(a, b))), rangePath);
}

Outcome CMpegWorkFile::WritePiecesToTemp(char tag, const PieceList& pieces, std::string& rangePath,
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
  const Result<std::string> taken = TakeRangeFileName(tag, [&](const std::string& path) {
    return path == replaced || std::any_of(copied.begin(), copied.end(), [&](const auto& origin) {
      return !readByData(origin) && origin->GetFilePath() == path;
    });
  }, range);
  if (!taken) return taken.ToOutcome();
  const std::string& newPath = taken.Value();
  const bool fromData = std::any_of(copied.begin(), copied.end(), readByData);
  // Read under the name of what is copied (the data's, or the file's), as its reads are said.
  CFile from;
  CFileException error;
  const std::string fromPath = fromData || copied.empty() ? m_dataPath : copied.front()->GetFilePath();
  if (!from.OpenPieces(pieces.Table(), fromPath, &error)) throw error;
  range.CopyFrom(from, from.GetLength());
  m_madeFiles[newPath] = range.GetIdentity();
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
  rangePath = newPath;
  return Outcome();
}

Outcome CMpegWorkFile::WriteImportedRange(CFile& source, char tag, uint32_t a, uint32_t b, std::string& rangePath) {
  const uint32_t low = std::min(a, b), high = std::max(a, b);
  CFile range;
  const Result<std::string> taken =
      TakeRangeFileName(tag, [&](const std::string& path) { return path == source.GetFilePath(); }, range);
  if (!taken) return taken.ToOutcome();
  const std::string& newPath = taken.Value();
  // The long part touches only the two files: the window runs it on a thread of its own.
  const bool stopped = RunLongWork(LongWorkKind::Import, high - low, [&] {
    source.Seek(low, CFile::begin);
    if (high > low) range.CopyFrom(source, high - low);
  });
  if (stopped) {
    RemoveHeldFile(newPath);
    return Failure::Cancelled();
  }
  m_madeFiles[newPath] = range.GetIdentity();
  range.Close();
  rangePath = newPath;
  return Outcome();
}

