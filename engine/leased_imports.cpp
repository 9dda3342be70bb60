// Imports read where they lie: a file that can be leased is not copied, its frames are read from
// it until another process wants to write it.
#include "engine/mpeg_work_file.h"

#include <algorithm>

#include "framework/file.h"

bool CMpegWorkFile::ReadImportInPlace(CFile& file, char tag, uint32_t start, uint32_t end, const SourceFrames& frames,
                                      CFilePieces& pieces) {
  const std::string importPath = file.GetFilePath();
  // A break copies the frames into a range file of this run, as an import that could not be
  // leased was copied; never one named as the file read.
  auto makeCopy = [this, tag, importPath](CFile& copy, CFileException& why) {
    const std::string path = TakeRangeFileName(tag, [&](const std::string& name) { return name == importPath; }, copy);
    if (path.empty()) {
      why = m_rangeFileError;
      return false;
    }
    m_madeFiles[path] = copy.GetIdentity();
    return true;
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
