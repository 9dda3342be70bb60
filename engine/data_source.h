// The files the data reads where they lie: from Open the opened source's range, for as long as a
// piece of the data reads it, and large imports that could be leased, for as long as anything
// reads them. Each is kept open for reading (not exclusively) under a read lease (see
// SourceLease); before another process may write or truncate one, its range is copied into a
// file of this run and the lease let go. Nothing here raises but UseSourceRange, which raises
// CFileException when the working file does not open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/source_lease.h"
#include "framework/file.h"

class DataSource {
 public:
  DataSource() = default;
  DataSource(const DataSource&) = delete;
  DataSource& operator=(const DataSource&) = delete;

  // Opens the source at path for reading and takes the read lease on it (see SourceLease::Open).
  Outcome OpenSource(const std::string& path) { return m_source.Open(path); }
  bool IsLeased() const { return m_source.IsLeased(); }
  // The source as opened, for reading its layout and its head and tail.
  CFile& Source() { return m_source.File(); }
  // From now on the data is the source's bytes start … start + length − 1; a lease break copies
  // them into working (a new, empty working file of this run, open), through a descriptor of its
  // own on it. Raises CFileException when it cannot take that descriptor.
  void UseSourceRange(uint64_t start, uint64_t length, const CFile& working);
  bool IsSourceRange() const { return m_source.IsInUse(); }
  // The range as a piece of the source's origin: every view of it reads the working file's copy
  // once a break made one. Empty while not IsSourceRange.
  CFilePieces RangePieces() const { return m_source.Pieces(); }

  // Reads the outside file open on file in place, its bytes start … end − 1, when a read lease can
  // be taken on it: pieces then reads them (through the origin a lease on that file already has,
  // when one does), and a break copies them into the file makeCopy makes. false when no lease can
  // be taken or trusted: the file is to be copied.
  bool ReadInPlace(const CFile& file, uint64_t start, uint64_t end, SourceLease::CopyFileMaker makeCopy,
                   CFilePieces& pieces);
  // Lets go of the imports read in place whose origin nothing reaches any more.
  void LetGoOfImports(const std::function<bool(const std::shared_ptr<CFileOrigin>&)>& unreachable);
  // How many imports are read in place now.
  size_t LeasedImportCount() const;
  // How many descriptors it keeps open besides the origins of the ranges: the source and the
  // working file a break copies into, while the data is the source's range.
  size_t KeptDescriptorCount() const { return m_source.KeptDescriptorCount() + (m_working.IsOpen() ? 1 : 0); }

  // Whether every file read in place is intact (see SourceLease::IsIntact).
  bool IsIntact() const;
  // Whether the source is as it was at the open (see SourceLease::IsUnchangedSinceOpen).
  bool IsUnchangedSinceOpen() const { return m_source.IsUnchangedSinceOpen(); }
  // The data was read from a file that may have changed before the copy or the read ended.
  bool MayBeDamaged() const;
  void NoteDamage() { m_source.NoteDamage(); }
  // Why the data may be damaged; empty while not MayBeDamaged.
  std::string DamageReason() const;

  // The data is elsewhere now: releases the source (see SourceLease::Release).
  void Release();
  // Starts over: releases the source and the imports and forgets any damage noted.
  void Reset();
  // Copies away the ranges of the files that path names (the same file, by whatever name), as
  // their breaks would: whether the data still reads one of them in place (its copy failed).
  bool CopyAwayFilesNamed(const std::string& path);
  // Whether a lease was broken while long work ran on another thread (its copy waits for the
  // work's end). Safe to ask from any thread: work that reads the files stops when it is.
  bool BrokenDuringWork() const;

 private:
  SourceLease m_source;
  // The working data file a break of the source's lease copies the range into.
  CFile m_working;
  std::vector<std::unique_ptr<SourceLease>> m_imports;
};
