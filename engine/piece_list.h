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

  uint64_t Length() const { return m_ends.empty() ? 0 : m_ends.back(); }
  bool IsEmpty() const { return m_pieces.empty(); }
  const CFilePieces& Pieces() const { return m_pieces; }

  // Bytes from … to − 1 as a list of their own (empty when to ≤ from).
  PieceList Slice(uint64_t from, uint64_t to) const;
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

  bool operator==(const PieceList& other) const { return m_pieces == other.m_pieces; }

 private:
  // Appends one piece, merging it into the last when it follows on there.
  void Append(const CFilePiece& piece);
  // Appends pieces [first, last) of other, the first and last cut to from … to − 1.
  void AppendRange(const PieceList& other, uint64_t from, uint64_t to);
  CFilePieces m_pieces;
  std::vector<uint64_t> m_ends;  // each piece's end in the list's positions
};
