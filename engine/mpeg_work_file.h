// The working copy of the one opened audio file: head, data and tail files in the working
// folder, and what is known about the stream.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data_source.h"
#include "engine/length_header.h"
#include "engine/mpeg_frame_header.h"
#include "engine/piece_frames.h"
#include "engine/piece_list.h"
#include "engine/stream_layout.h"
#include "framework/failure.h"
#include "framework/replace_file.h"

class CFile;
class CFileException;

class CMpegWorkFile {
 public:
  CMpegWorkFile();
  virtual ~CMpegWorkFile();

  // Does not raise.
  void Reset();
  // Splits the source at path into head, data and tail and reads the stream information. Head
  // and tail are copied into their working files; the data's pieces read the source's range
  // (see DataSource) for as long as a piece refers to it, or the range is copied into the data
  // file where the source cannot be leased. 1 on success, 0 on failure (missing, unreadable, a
  // directory, 4 GiB or more, a working file that cannot be created), with failure (when given)
  // saying why; nothing is loaded then. Does not raise.
  int Open(const std::string& path, Failure* failure = nullptr);
  // The data is an ordered list of pieces, each a byte range of a file this run holds open for
  // reading and that never changes under it: the source or an imported file under its lease,
  // the working data file, a clipboard file, an imported file's working copy. Commands that only rearrange bytes make
  // a new list and write no data.
  //
  // Adopts file's content (open for reading) as the data when a frame starts in it (in its first
  // 1024 bytes, or beyond them: see FindFirstFrameStart). A VBR stream, announced by its header
  // frame or found by its frames' differing bit rates, gets its duration and bit rate from its
  // counted frames. Read errors raise CFileException.
  void Reload(CFile& file);
  // The same for pieces (of the data or of files this run holds unchanged).
  void AdoptData(const CFilePieces& pieces);
  // The data is pieces from now on, whether or not a frame starts in them; its stream
  // information is read as Reload does.
  void ReplaceData(const CFilePieces& pieces);
  // Puts pieces (of files this run holds unchanged) before data byte at, or takes data bytes
  // from … to − 1 out, as ReplaceData would with the list so changed. The list changes where it
  // lies, and back when the stream information of the new data cannot be read.
  void InsertData(uint64_t at, PieceList pieces);
  void RemoveData(uint64_t from, uint64_t to);
  // Counts the commands that changed the data (its bytes or the files they are read from).
  uint64_t DataChanges() const { return m_dataChanges; }
  // Tag bytes a save writes in place of the head and tail files: a track cut from the data
  // carries tags of its own, and no wrapping of the source.
  struct Tags {
    std::string head;
    std::string tail;
  };
  // Replaces the file at path with head + data + tail (see ReplaceFile), or with tags in place of
  // head and tail: 1 when saved; 0, with failure (when given) saying why, when the target is
  // refused, a part does not open, a read or write fails, the data may be damaged (its source
  // changed before it was copied) or the user stopped it (cancelled). The target then keeps what
  // it held. Does not raise.
  int Save(const std::string& path, const Tags* tags = nullptr, Failure* failure = nullptr);
  // Writes head + data + tail (or tags in their place) into target (open for writing, left
  // open); fails as above. Raises CFileException on read and write errors midway.
  Outcome Save(CFile& target, const Tags* tags = nullptr);

  // The first frame start of data (from its start), as Open finds it: false when there is none
  // (not found, no failure). Raises CFileException on read errors.
  static bool FindFirstFrame(CFile& data, uint32_t& position);
  // Where the header frame (Xing, Info, VBRI) that is file's first frame lies, start … end − 1:
  // false when its first frame is an audio frame or there is none. Raises CFileException on read
  // errors.
  static bool FindLeadingHeaderFrame(CFile& file, uint32_t& start, uint32_t& end);
  // Readies an outside file (open on file) for insertion into the data: the audio frames of its
  // layout's data range, from its first audio frame on (no tags, no wrapper, no header frame),
  // that pieces then reads: a small import's copied onto the end of the store of imports, a
  // larger one's read where it lies under a lease (see DataSource) or, where none can be taken,
  // copied once into a range file of this run (with tag). The failure is worded as the user is
  // told it: the file refused (CannotInsertMessage: no audio frame, or frames that differ from the
  // data's in version, layer or sampling rate), its copy not made (CannotCreateMessage), or
  // cancelled when the user stopped the copy (it runs as long work). Raises CFileException on read
  // and write errors midway.
  Outcome ReadyImportedFrames(CFile& file, char tag, CFilePieces& pieces);
  // Writes data's bytes a … b − 1 (whichever is smaller first) into a new clipboard file as
  // WriteRangeFile does, and keeps where they came from: pasted, its frames bring the encoder delay
  // and padding of the files they came from. clipPath as for WriteRangeToTemp.
  Outcome WriteClipboardFile(CFile& data, char tag, uint32_t a, uint32_t b, std::string& clipPath);
  // A save in three steps, so that its writing may run on another thread: the parts are taken
  // from this working set on its own thread, written without touching it, and the result handed
  // back. Save(path) runs the writing as long work (see RunLongWork), into ReplaceFile's new file.
  struct SaveParts;
  // Fails when the data may not be saved; tags as for Save. Does not raise.
  Outcome TakeSaveParts(SaveParts& parts, const Tags* tags = nullptr);
  // Writes what Save(CFile&) writes into target; the failure says what stopped it. A break of the
  // source's lease meanwhile stops it. Data found damaged once written fails with
  // reason::kDataMayBeDamaged, for EndSave to mark. Raises CFileException on read and write
  // errors midway.
  static Outcome WriteSaveParts(const SaveParts& parts, CFile& target);
  // What a save came to for the writing's outcome: data found damaged is marked as such and the
  // failure gives the damage's reason. Does not raise.
  Outcome EndSave(const Outcome& written);

  // Opens the data on file: a read-only view of its pieces, under the data file's name. failure,
  // when given, receives why the open failed. Does not raise.
  int OpenDataFile(CFile& file, Failure* failure = nullptr);
  // How many files the data reads (each is held by a descriptor of its own).
  size_t DataFileCount() const;
  // How many descriptors the loaded file keeps open besides the holds on working files: one for
  // each file the data, the head or the tail reads, the source and the data file a lease break
  // copies into while the data is the source's range, the damaged range files' marks, and the
  // files that tell where the data's and the clipboard's frames came from.
  size_t KeptDescriptorCount() const;
  // The data's length as it is now (its pieces'). Does not raise.
  uint64_t CurrentDataBytes() const;
  // Whether the data still reads the opened source's range (no break copied it yet).
  bool IsDataSourceRange() const { return m_dataSource.IsSourceRange(); }
  // How many imported files the data reads where they lie (no break copied them yet).
  size_t LeasedImportCount() const { return m_dataSource.LeasedImportCount(); }
  // Whether the data was read from a source that changed under it, or holds a range file written
  // from such data: it is never saved.
  bool DataMayBeDamaged() const;
  // Why the data may be damaged (the reason Save gives); empty while it is not.
  std::string DataDamageReason() const;
  // Opens path for reading on file; a head, tail, data or range file this run made opens through
  // the descriptors this run holds on it, never by name again. Does not raise: failure, when
  // given, receives why the open failed.
  int OpenForRead(CFile& file, const std::string& path, Failure* failure = nullptr);

  // The copies and range writers below raise CFileException on read and write errors midway; a
  // range file that cannot be created is their outcome's failure instead, naming that file.
  // Copies the source's bytes start … end − 1 to the beginning of the destination; only the
  // bytes that exist when the range reaches past the source's end.
  void CopyRange(CFile& destination, CFile& source, uint32_t start, uint32_t end);
  // Appends all bytes of the source (from its current position) at the destination's position.
  static void CopyWholeFile(CFile& destination, CFile& source);
  // Moves start and end onto frame syncs and writes the range between them into a new range file.
  // rangePath may name on entry the file the new one replaces (the clipboard): that name is not
  // taken, so the file stays whole when the new one fails. rangePath receives the new file's full
  // path; it keeps what it named when the file could not be created (the failure names the file
  // and why: also when other live runs hold all 25 names).
  Outcome WriteRangeToTemp(CFile& file, char tag, std::string& rangePath, uint32_t start, uint32_t end);
  // Moves start and end onto frame syncs (of kind, once known) as WriteRangeToTemp does. Raises
  // CFileException on read errors.
  static void SnapRange(CFile& file, uint32_t& start, uint32_t& end, const StreamKind& kind = StreamKind());
  // What the data's frames share once its first frame start is known; unknown without one.
  const StreamKind& DataStreamKind() const { return m_streamKind; }
  // Where the data's first frame starts; kNoPosition when none does.
  uint32_t FirstFrameOffset() const { return m_firstFrame; }
  // Copies source's bytes a … b − 1 (whichever is smaller first) into a new range file; rangePath
  // as for WriteRangeToTemp.
  Outcome WriteRangeFile(CFile& source, char tag, uint32_t a, uint32_t b, std::string& rangePath);
  // As WriteRangeFile for the bytes of a file being imported, the copy run as long work (the window
  // runs it on a thread of its own, with its progress and Cancel): cancelled when it was stopped,
  // the part-made file removed.
  Outcome WriteImportedRange(CFile& source, char tag, uint32_t a, uint32_t b, std::string& rangePath);

  // Writes the pieces one after another into a new range file, each byte once: a command's new
  // data goes straight from the files it is made of. rangePath as for WriteRangeToTemp.
  // written, when given, receives the new file's identity (to compare origins with, not to read).
  Outcome WritePiecesToTemp(char tag, const PieceList& pieces, std::string& rangePath,
                            std::shared_ptr<CFileOrigin>* written = nullptr);

  // Deletes this run's working files in the working folder, and those that runs no longer alive
  // left there; the files that other live runs hold stay. Ends this run's holds. rangeTags: the
  // tag characters the caller gives its range files. Does not raise.
  static void SweepTempFiles(std::string_view rangeTags);
  // Starts this run: allows it as many open files as the system lets it have (each file the data
  // reads holds one), chooses the working folder and sweeps it as SweepTempFiles does. Fails, the
  // reason naming the folder, when there is none to use. Does not raise.
  static Outcome BeginRun(std::string_view rangeTags);
  // Whether name (without folder) is a head, data or tail file name, or a range file name with
  // one of rangeTags.
  static bool IsWorkingFileName(const std::string& name, std::string_view rangeTags);

  // What the last successful Open says once about the file: why it has no audio data (no frame
  // start found, a WAVE file of another format); empty when it has.
  const std::string& GetOpenNotice() const { return m_openNotice; }
  // The layout the last successful Open detected, before Reload replaced the data length (data
  // without MPEG audio is empty at its end: its bytes stay in the head).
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
  // Open's steps. Raises CFileException when a read or write fails midway.
  Outcome SplitSource(const std::string& path);
  // Takes a head, data and tail name set of this run in folder, each new file open on its file
  // object, and sets the three paths: the plain names, or the next numbered ones while other live
  // runs hold them. Raises CFileException when closing a half-taken set fails.
  Outcome TakeWorkingSet(const std::string& folder, CFile& head, CFile& tail, CFile& data);
  // Takes a new range file for tag, open on range: a random letter, or the next one free. Its
  // path, or why none can be made (the failure names the file). Does not raise.
  Result<std::string> TakeRangeFileName(char tag, const std::function<bool(const std::string&)>& isCopied, CFile& range);
  std::string m_openNotice;
  StreamKind m_streamKind;
  uint32_t m_firstFrame = kNoPosition;
  StreamLayout m_openedLayout;
  DataSource m_dataSource;
  // The data's header frame and audio frames a save's header frame is measured against.
  SourceFrames m_sourceFrames;
  // Files whose audio frames the data may hold (the source, imported files' copies), with their
  // first and last audio frames' offsets in them and the delay and padding those bring.
  struct FramedFile {
    std::shared_ptr<CFileOrigin> origin;
    SourceFrames frames;
  };
  std::vector<FramedFile> m_framedFiles;
  // Where small imports' frames are copied, one after another: one file (and one descriptor to
  // read it) however many imports a session makes. Its bytes are only ever appended to.
  struct ImportStore {
    std::string path;
    CFileIdentity identity;
    std::shared_ptr<CFileOrigin> origin;  // null while there is none
    std::vector<SourceFrames> frames;  // each import's, at its offsets in the store, in their order
  };
  ImportStore m_importStore;
  // Copies file's bytes start … end − 1 (frames: their frames, at offsets from start) to the end
  // of the import store, made with tag when there is none yet; pieces then reads them. The copy
  // runs as long work. Fails when the store cannot be made (naming it), or cancelled when the user
  // stopped the copy: the store's pieces and frames stay as they were. Raises CFileException on
  // read and write errors midway.
  Outcome AppendToImportStore(CFile& file, char tag, uint32_t start, uint32_t end, const SourceFrames& frames,
                              CFilePieces& pieces);
  // Reads file's bytes start … end − 1 (frames: their frames, at offsets from start) where they
  // lie, under a lease (see DataSource::ReadInPlace), whose break copies them into a range file
  // made with tag. false when no lease can be taken (no failure: the file is to be copied). Raises
  // CFileException on read errors.
  bool ReadImportInPlace(CFile& file, char tag, uint32_t start, uint32_t end, const SourceFrames& frames,
                         CFilePieces& pieces);
  // Closes and removes the import store: nothing reads it any more.
  void DropImportStore();
  // The frames of the file (or import in the store) whose bytes lie at offset in origin.
  static const SourceFrames* FramesAt(const std::vector<FramedFile>& framedFiles, const ImportStore& importStore,
                                      const std::shared_ptr<CFileOrigin>& origin, uint64_t offset);
  // Clipboard files, each with the pieces its bytes were copied from.
  struct CopiedFile {
    std::shared_ptr<CFileOrigin> origin;
    CFilePieces from;
  };
  std::vector<CopiedFile> m_copiedFiles;
  std::shared_ptr<CFileOrigin> m_clipboardOrigin;
  // The encoder delay (first) or padding (!first) the audio frame at data bytes offset … offset +
  // bytes − 1 brings to a saved stream it begins or ends: that of the file whose own first or last
  // audio frame it is, followed through the pieces to the file it came from; else 0. Reads only
  // what it is given: a save's writer asks it on another thread.
  static uint32_t EndValueAt(const CFilePieces& data, const std::vector<FramedFile>& framedFiles,
                             const std::vector<CopiedFile>& copiedFiles, const ImportStore& importStore,
                             uint64_t offset, uint32_t bytes, bool first);

 public:
  struct SaveParts {
    std::string headPath, dataPath, tailPath;  // for messages: the pieces are read
    CFilePieces headPieces, pieces, tailPieces;
    bool tagged = false;  // tags in place of head and tail
    Tags tags;
    bool dataEdited = false;
    SourceFrames sourceFrames;
    // What the header frame and the RIFF sizes are made from.
    StreamLayout openedLayout;
    MpegFrameHeader header;
    StreamKind streamKind;
    bool vbr = false;
    uint32_t firstFrame = kNoPosition;
    std::vector<FramedFile> framedFiles;
    std::vector<CopiedFile> copiedFiles;
    ImportStore importStore;
    const DataSource* lease = nullptr;  // asked whether the source stayed whole (from any thread)
    uint64_t bytes = 0;                   // about what the writing copies, for its progress
  };

 private:
  // Lets go of the files nothing can paste or read any more: neither the data, nor the clipboard,
  // nor the files these were copied from.
  void ForgetUnreachableFiles();
  // Reads the stream information of the data on view (of pieces), whose first frame starts at
  // firstFrame (kNoPosition: none does; then it has no duration nor bit rate).
  void ReadStreamInfo(CFile& view, const std::shared_ptr<const FilePieceTable>& pieces, uint32_t firstFrame);
  // What every command's change of the data reads: the stream information of pieces (made the
  // data or about to be), false with nothing read where no frame starts in them and
  // onlyWhereAFrameStarts. A read error leaves what is known as it was and raises.
  bool ReadStreamInfoOf(const std::shared_ptr<const FilePieceTable>& pieces, bool onlyWhereAFrameStarts);
  // What counts of the data's frames learned of its pieces' files.
  PieceFrameCounts m_pieceFrames;
  // The header frames a save of the data on view may put in front of it (see
  // WriteDataWithHeaderFrame): the source's, and for VBR data a Xing frame made for it.
  static std::vector<std::vector<uint8_t>> HeaderFramesFor(const SaveParts& parts, CFile& view);
  // A save of edited RIFF data makes the RIFF size, the "data" chunk's size and a "fact" chunk's
  // sample count fit what it wrote. These read only the parts a save took: its writer runs them.
  static bool FitsRiffSizes(const SaveParts& parts);
  // What the saved data is: its bytes, and its samples for a "fact" chunk.
  struct SavedRiff {
    uint64_t dataBytes = 0;
    uint64_t samples = 0;
  };
  // Writes the sizes into target, written whole.
  static void FitRiffSizes(const SaveParts& parts, CFile& target, const SavedRiff& riff);
  // The bytes at the start of tail (the open tail file) that a save leaves out: the source's pad byte after an odd
  // "data" chunk, which no longer ends there once the data is edited (the saved chunk ends the
  // file and gets no pad byte).
  static uint32_t TailBytesLeftOut(const SaveParts& parts, const CFile& tail);
  // Makes pieces the data; the source goes once no piece reads it.
  void SetPieces(PieceList pieces);
  // pieces with the files the data reads already in place of new origins of the same files.
  PieceList WithDataOrigins(PieceList pieces) const;
  // Reads the stream information of the data, or of the previous data again (which the data
  // becomes again by undo) when that read fails; raises the read's error then.
  void ReadChangedData(const std::function<void()>& undo);
  // What follows each change of the data.
  void NoteDataChanged();
  uint64_t m_dataChanges = 0;
  // Reads the stream information of the pieces, then makes them the data; where no frame starts
  // in their first bytes, only when not onlyWhereAFrameStarts.
  void SetData(PieceList pieces, bool onlyWhereAFrameStarts);
  struct StreamInfo {
    uint32_t dataLength;
    MpegFrameHeader header;
    uint32_t duration, bitrate, sampleRate;
    bool vbr;
    StreamKind kind;
    uint32_t firstFrame;
  };
  StreamInfo StreamInfoNow() const;
  void RestoreStreamInfo(const StreamInfo& info);
  PieceList m_pieces;
  // The head and tail files' bytes, read through the descriptors they were written with.
  CFilePieces m_headPieces;
  CFilePieces m_tailPieces;
  // The data and range files this run made, by path: read through this run's holds on them.
  std::map<std::string, CFileIdentity> m_madeFiles;
  // Range files written from data that may be damaged (a clipboard, a player's file): kept
  // open, so that the mark stays on that very file, until the file goes. Another file's Open
  // keeps them; pieces of them are refused as data.
  std::vector<std::shared_ptr<CFileOrigin>> m_damagedFiles;
  // The damaged range file that pieces read, or null.
  const CFileOrigin* DamagedFileIn(const CFilePieces& pieces) const;
  // Whether a command changed the data since Open: unchanged, a save copies it as it is.
  bool m_dataEdited = false;
};

// Test seam: replaces rand() as the source of range-file letters; an empty function restores it.
void SetRangeLetterSourceForTesting(std::function<int()> draw);

