// The working copy of the one opened audio file: head, data and tail files in the working
// folder, and what is known about the stream.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "engine/data_source.h"
#include "engine/length_header.h"
#include "engine/mpeg_frame_header.h"
#include "engine/stream_layout.h"

class CFile;
class CFileException;

class CMpegWorkFile {
 public:
  CMpegWorkFile();
  virtual ~CMpegWorkFile();

  void Reset();
  // Splits the source at path into head, data and tail and reads the stream information. Head
  // and tail are copied into their working files; the data stays the source's range (see
  // CDataSource) until the first command that makes new data, or is copied where the source
  // cannot be leased. 1 on success, 0 on failure (missing, unreadable, a directory, 4 GiB or
  // more, a working file that cannot be created). GetLastError tells why.
  int Open(const std::string& path);
  // The data is an ordered list of pieces, each a byte range of a file this run holds open for
  // reading and that never changes under it: the source under its lease, the working data file,
  // a clipboard file, an imported file's working copy. Commands that only rearrange bytes make
  // a new list and write no data.
  //
  // Adopts file's content (open for reading) as the data when a frame starts in its first
  // 1024 bytes. A VBR stream gets its duration and bit rate from its counted frames. Read
  // errors raise CFileException.
  void Reload(CFile& file);
  // The same for pieces (of the data or of files this run holds unchanged).
  void AdoptData(CFilePieces pieces);
  // The data is pieces from now on, whether or not a frame starts in them; its stream
  // information is read as Reload does.
  void ReplaceData(CFilePieces pieces);
  // Writes head + data + tail to path: 1 when written; 0 when a part does not open or the data
  // may be damaged (its source changed before it was copied), GetLastError saying why; read and
  // write errors midway raise CFileException.
  int Save(const std::string& path);
  // Save in three steps, so that the writing may run on another thread: the parts are taken from
  // this working set on its own thread, written without touching it, and the result handed back.
  struct SaveParts {
    std::string headPath, dataPath, tailPath;
    CFilePieces pieces;
    bool dataEdited = false;
    SourceFrames sourceFrames;
    const CDataSource* lease = nullptr;  // asked whether the source stayed whole (from any thread)
  };
  enum class SaveResult { Written, Failed, Damaged };
  // 0 when the data may not be saved (GetLastError says why).
  int TakeSaveParts(SaveParts& parts);
  // Writes head + data + tail into path; why says what stopped it. A break of the source's lease
  // meanwhile stops it. Read and write errors midway raise CFileException.
  static SaveResult WriteSaveParts(const SaveParts& parts, const std::string& path, std::string& why);
  // What Save returns for the result; Damaged marks the data as such.
  int EndSave(SaveResult result, const std::string& why);

  // Opens the data on file: a read-only view of its pieces, under the data file's name. error,
  // when given, receives why the open failed.
  int OpenDataFile(CFile& file, CFileException* error = nullptr);
  // How many files the data reads (each is held by a descriptor of its own).
  size_t DataFileCount() const;
  // The data's length as it is now; 0 when it cannot be opened.
  uint64_t CurrentDataBytes();
  // Whether the data still reads the opened source's range (no break copied it yet).
  bool IsDataSourceRange() const { return m_dataSource.IsSourceRange(); }
  // Whether the data was read from a source that changed under it: it is never saved.
  bool DataMayBeDamaged() const { return m_dataSource.MayBeDamaged(); }
  int OpenForRead(CFile& file, const std::string& path, CFileException* error = nullptr);
  int CreateForWrite(CFile& file, const std::string& path, CFileException* error = nullptr);

  // The copies and range writers below raise CFileException on read and write errors.
  // Copies the source's bytes start … end − 1 to the beginning of the destination; only the
  // bytes that exist when the range reaches past the source's end.
  void CopyRange(CFile& destination, CFile& source, uint32_t start, uint32_t end);
  // Appends all bytes of the source (from its current position) at the destination's position.
  void CopyWholeFile(CFile& destination, CFile& source);
  // Moves start and end onto frame syncs and writes the range between them into a new range file.
  // rangePath receives its full path, or is emptied when the file could not be created
  // (GetRangeFileError then says which file and why: also when other live runs hold all 25 names).
  void WriteRangeToTemp(CFile& file, char tag, std::string& rangePath, uint32_t start, uint32_t end);
  // Moves start and end onto frame syncs as WriteRangeToTemp does.
  static void SnapRange(CFile& file, uint32_t& start, uint32_t& end);
  void WriteRangeFile(CFile& source, char tag, uint32_t a, uint32_t b, std::string& rangePath);
  // As WriteRangeFile for the bytes of a file being imported, the copy run as long work (the window
  // runs it on a thread of its own, with its progress and Cancel): 0 when it was stopped, the
  // part-made file removed and rangePath emptied.
  int WriteImportedRange(CFile& source, char tag, uint32_t a, uint32_t b, std::string& rangePath);
  // The range file the last WriteRangeFile could not create, and why.
  const CFileException& GetRangeFileError() const;

  // Bytes start … end − 1 of an open file (none when end ≤ start; only those that exist).
  struct Piece {
    CFile& file;
    uint32_t start;
    uint32_t end;
  };
  // Writes the pieces one after another into a new range file, each byte once: a command's new
  // data goes straight from the files it is made of. rangePath as for WriteRangeFile.
  void WritePiecesToTemp(char tag, std::initializer_list<Piece> pieces, std::string& rangePath);

  // Deletes this run's working files in the working folder, and those that runs no longer alive
  // left there; the files that other live runs hold stay. Ends this run's holds. rangeTags: the
  // tag characters the caller gives its range files.
  static void SweepTempFiles(std::string_view rangeTags);
  // Starts this run: allows it as many open files as the system lets it have (each file the data
  // reads holds one) and chooses the working folder. false, with the reason naming the folder,
  // when there is none to use.
  static bool BeginRun(std::string* reason = nullptr);
  // Whether name (without folder) is a head, data or tail file name, or a range file name with
  // one of rangeTags.
  static bool IsWorkingFileName(const std::string& name, std::string_view rangeTags);

  // Why the last Open or Save failed: the system's text or the refusal's own.
  const std::string& GetLastError() const { return m_lastError; }
  // The layout the last successful Open detected, before Reload replaced the data length.
  const StreamLayout& GetOpenedLayout() const { return m_openedLayout; }

  std::string m_title;
  std::string m_artist;
  std::string m_album;
  std::string m_year;
  std::string m_comment;
  uint8_t m_genre = 0;
  uint32_t m_dataLength = 0;
  uint32_t m_dataOffset = 0;
  MpegFrameHeader m_header;
  uint32_t m_duration = 0;
  uint32_t m_bitrate = 0;
  uint32_t m_sampleRate = 0;
  // The opened stream began with a VBR header frame (Xing or VBRI), or an adopted data file did:
  // its durations and bit rates come from walking its frames.
  bool m_vbr = false;
  std::string m_displayName;
  std::string m_headPath;
  std::string m_dataPath;
  std::string m_tailPath;

 private:
  // Open's steps; raises the file layer's error when a read or write fails midway.
  int SplitSource(const std::string& path);
  // Takes a head, data and tail name set of this run in folder and sets the three paths: the
  // plain names, or the next numbered ones while other live runs hold them.
  int TakeWorkingSet(const std::string& folder);
  // Takes a new range file name for tag: a random letter, or the next one free. Empty, with
  // m_rangeFileError saying why, when none can be made.
  std::string TakeRangeFileName(char tag, const std::function<bool(const std::string&)>& isCopied);
  // Takes a new range file name for tag, never one isCopied says a file being copied has, and
  // creates the file on range: its path, or empty as for WriteRangeFile.
  std::string CreateRangeFile(char tag, CFile& range, const std::function<bool(const std::string&)>& isCopied);
  std::string m_lastError;
  CFileException m_rangeFileError;
  StreamLayout m_openedLayout;
  CDataSource m_dataSource;
  // The data's header frame and audio frames a save's header frame is measured against.
  SourceFrames m_sourceFrames;
  // Reads the stream information of the data on view, whose first frame starts at firstFrame.
  void ReadStreamInfo(CFile& view, uint32_t firstFrame);
  // Makes pieces the data; the source goes once no piece reads it.
  void SetPieces(CFilePieces pieces);
  // Reads the stream information of the pieces, then makes them the data; where no frame starts
  // in their first bytes, only when not onlyWhereAFrameStarts.
  void SetData(CFilePieces pieces, bool onlyWhereAFrameStarts);
  struct StreamInfo {
    uint32_t dataLength;
    MpegFrameHeader header;
    uint32_t duration, bitrate, sampleRate;
    bool vbr;
  };
  StreamInfo StreamInfoNow() const;
  void RestoreStreamInfo(const StreamInfo& info);
  CFilePieces m_pieces;
  // Whether a command changed the data since Open: unchanged, a save copies it as it is.
  bool m_dataEdited = false;
};

// Test seam: replaces rand() as the source of range-file letters; an empty function restores it.
void SetRangeLetterSourceForTesting(std::function<int()> draw);

// An open file's length as this program's 32-bit count; a larger file reads as the largest.
uint32_t LengthOf(const CFile& file);
