// Save: head, data and tail written into a new file, with a header frame that tells the truth
// about edited data and RIFF sizes that fit it.
#include "engine/mpeg_work_file.h"

#include <cerrno>

#include "engine/frame_walk.h"
#include "framework/file.h"
#include "framework/long_work.h"
#include "framework/message_catalogue.h"
#include "framework/replace_file.h"

std::vector<std::vector<uint8_t>> CMpegWorkFile::HeaderFramesFor(const SaveParts& parts, CFile& view) {
  std::vector<std::vector<uint8_t>> headerFrames{parts.sourceFrames.headerFrame};
  if (!parts.vbr || parts.firstFrame == kNoPosition) return headerFrames;
  // VBR data with no header frame: one made as encoders make it, put in front.
  if (HeaderFrameKindAt(view, parts.firstFrame, LengthOf(view)) != HeaderFrameKind::Audio) return headerFrames;
  uint8_t audioHeader[4];
  view.Seek(parts.firstFrame, CFile::begin);
  if (view.Read(audioHeader, sizeof audioHeader) < sizeof audioHeader) return headerFrames;
  headerFrames.push_back(MakeXingFrame(audioHeader));
  return headerFrames;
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

void CMpegWorkFile::FitRiffSizes(const SaveParts& parts, CFile& target, const SavedRiff& riff) {
  auto put32 = [&](uint64_t at, uint64_t value) {
    const uint32_t v = ClampTo32Bits(value);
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

int CMpegWorkFile::Save(const std::string& path, const Tags* tags, Failure* failure) {
  if (DataMayBeDamaged()) return FailWith(failure, Failure(DataDamageReason(), path));
  // Writing over the file the data is read from: the data goes to its working file first.
  const bool stillInPlace = m_dataSource.CopyAwayFilesNamed(path);
  if (DataMayBeDamaged() || stillInPlace) {
    return FailWith(failure,
                    Failure(DataMayBeDamaged() ? DataDamageReason() : std::string(reason::kDataMayBeDamaged), path));
  }
  SaveParts parts;
  if (Outcome taken = TakeSaveParts(parts, tags); !taken) return FailWith(failure, taken.Why());
  // Head, data and tail go into a new file that replaces the target only once it is whole. The
  // writing touches nothing of this working set: the window runs it on a thread of its own.
  // Written but not put in place (the rename failed): no save.
  Outcome saved = Failure::Cancelled();
  const bool stopped = RunLongWork(LongWorkKind::Save, parts.bytes, [&] {
    saved = ReplaceFile(path, [&](CFile& target) { return WriteSaveParts(parts, target); });
  });
  const Outcome ended = EndSave(saved);
  if (ended) return 1;
  // Stopped before it was whole: the new file is gone and the target is as it was.
  return FailWith(failure, stopped ? Failure::Cancelled() : ended.Why());
}

Outcome CMpegWorkFile::Save(CFile& target, const Tags* tags) {
  SaveParts parts;
  if (Outcome taken = TakeSaveParts(parts, tags); !taken) return taken;
  return EndSave(WriteSaveParts(parts, target));
}

Outcome CMpegWorkFile::TakeSaveParts(SaveParts& parts, const Tags* tags) {
  if (DataMayBeDamaged()) return Failure(DataDamageReason());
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
  return Outcome();
}

Outcome CMpegWorkFile::EndSave(const Outcome& written) {
  if (!written && !written.Why().IsCancelled() && written.Why().Reason() == reason::kDataMayBeDamaged) {
    m_dataSource.NoteDamage();
    return Failure(DataDamageReason(), written.Why().Path());
  }
  return written;
}

Outcome CMpegWorkFile::WriteSaveParts(const SaveParts& parts, CFile& target) {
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
    if (!source.OpenPieces(pieces, *part, &error)) return Failure("working file " + *part + ": " + error.GetReason(), *part);
    if (part == &parts.tailPath) source.Seek(TailBytesLeftOut(parts, source), CFile::begin);
    // The source's own data goes back byte for byte, even where its header frame lies.
    if (part != &parts.dataPath || !parts.dataEdited) {
      CopyWholeFile(target, source);
      continue;
    }
    // Data some command changed gets a header frame that tells the truth about it.
    StreamEnds ends;
    ends.delayOfFirst = [&parts](uint64_t offset, uint32_t bytes) {
      return EndValueAt(parts.pieces, parts.framedFiles, parts.copiedFiles, parts.importStore, offset, bytes, true);
    };
    ends.paddingOfLast = [&parts](uint64_t offset, uint32_t bytes) {
      return EndValueAt(parts.pieces, parts.framedFiles, parts.copiedFiles, parts.importStore, offset, bytes, false);
    };
    // The saved audio frames for a "fact" chunk's sample count come from the same pass.
    const bool countFrames = fitRiff && parts.openedLayout.factSamplesAt != 0;
    uint64_t audioFrames = 0;
    const SavedHeaderFrame plan = WriteDataWithHeaderFrame(target, source, LengthOf(source), HeaderFramesFor(parts, source),
                                                           ends, parts.streamKind, countFrames ? &audioFrames : nullptr);
    if (fitRiff) {
      riff.dataBytes = source.GetLength() + plan.bytes.size() - plan.replacedBytes;
      riff.samples = audioFrames * SamplesPerFrameOf(parts.header);
    }
  }
  if (fitRiff) FitRiffSizes(parts, target, riff);
  if (parts.lease->BrokenDuringWork()) return Failure(reason::kSourceWantedDuringSave, target.GetFilePath());
  // Asked once the copy is done, before anything is replaced: the lease lost and the source
  // changed while it was read, or a break served meanwhile (only where the work runs in place)
  // whose copy failed or came too late. Marked, with its reason, by EndSave.
  if (!parts.lease->IsIntact() || parts.lease->MayBeDamaged()) {
    return Failure(reason::kDataMayBeDamaged, target.GetFilePath());
  }
  return Outcome();
}

