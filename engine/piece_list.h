// The data as an ordered list of file pieces: byte ranges of files this run holds open for
// reading. Commands that rearrange bytes cut and join lists; no byte is read or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/file.h"

// Invariants, kept by every operation:
// - no piece is empty;
// - two neighbouring pieces never read one origin's bytes that follow on: those are one piece;
// - Length() is the sum of the pieces' lengths.
// Positions are the list's own (0 … Length()); a position beyond the end means the end.
class PieceList {
 public:
  PieceList() = default;
  // The pieces as given, empty ones left out and neighbours that follow on merged.
  explicit PieceList(const CFilePieces& pieces);

  uint64_t Length() const { return m_table && !m_table->ends.empty() ? m_table->ends.back() : 0; }
  bool IsEmpty() const { return Pieces().empty(); }
  const CFilePieces& Pieces() const;
  // The pieces with their ends, for views to read (CFile::OpenPieces): shared, not copied. A
  // list copied shares it too, until one of the two changes.
  std::shared_ptr<const FilePieceTable> Table() const;

  // Bytes from … to − 1 as a list of their own (empty when to ≤ from).
  PieceList Slice(uint64_t from, uint64_t to) const;
  // Insert and Remove change the list where it lies: no piece but those around the point is
  // copied (only moved), unless another list shares the pieces.
  // Puts inserted's bytes before the byte at at.
  void Insert(uint64_t at, const PieceList& inserted);
  // Takes bytes from … to − 1 out.
  void Remove(uint64_t from, uint64_t to);
  // Appends next's bytes.
  void Join(const PieceList& next);
  // The piece that holds byte at, and where in it at lies: false at or beyond the end.
  bool PieceAt(uint64_t at, size_t& index, uint64_t& into) const;
  // The origins the pieces read, each once, in the order of their first piece.
  std::vector<std::shared_ptr<CFileOrigin>> Origins() const;

  bool operator==(const PieceList& other) const { return m_table == other.m_table || Pieces() == other.Pieces(); }

 private:
  // The table, made this list's own first when another list shares it.
  FilePieceTable& Own();
  // Cuts the piece that holds byte at so that a piece begins there: that piece's index (the
  // count of pieces at or beyond the end).
  size_t SplitAt(uint64_t at);
  // Merges pieces index − 1 and index when they follow on in one file.
  void MergeAt(size_t index);
  // Appends one piece, merging it into the last when it follows on there.
  void Append(const CFilePiece& piece);
  // Appends the pieces of other's bytes from … to − 1.
  void AppendRange(const PieceList& other, uint64_t from, uint64_t to);
  std::shared_ptr<FilePieceTable> m_table;  // null while empty
};
