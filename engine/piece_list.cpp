#include "engine/piece_list.h"

#include <algorithm>
#include <unordered_set>

PieceList::PieceList(const CFilePieces& pieces) {
  m_pieces.reserve(pieces.size());
  m_ends.reserve(pieces.size());
  for (const CFilePiece& piece : pieces) Append(piece);
}

void PieceList::Append(const CFilePiece& piece) {
  if (piece.length == 0) return;
  if (!m_pieces.empty()) {
    CFilePiece& last = m_pieces.back();
    if (last.origin == piece.origin && last.start + last.length == piece.start) {
      last.length += piece.length;
      m_ends.back() += piece.length;
      return;
    }
  }
  m_pieces.push_back(piece);
  m_ends.push_back(Length() + piece.length);
}

bool PieceList::PieceAt(uint64_t at, size_t& index, uint64_t& into) const {
  const auto found = std::upper_bound(m_ends.begin(), m_ends.end(), at);
  if (found == m_ends.end()) return false;
  index = static_cast<size_t>(found - m_ends.begin());
  into = at - (*found - m_pieces[index].length);
  return true;
}

void PieceList::AppendRange(const PieceList& other, uint64_t from, uint64_t to) {
  to = std::min(to, other.Length());
  size_t index = 0;
  uint64_t into = 0;
  if (from >= to || !other.PieceAt(from, index, into)) return;
  for (uint64_t at = from; at < to; ++index, into = 0) {
    const CFilePiece& piece = other.m_pieces[index];
    const uint64_t take = std::min(piece.length - into, to - at);
    Append({piece.origin, piece.start + into, take});
    at += take;
  }
}

PieceList PieceList::Slice(uint64_t from, uint64_t to) const {
  PieceList cut;
  cut.AppendRange(*this, from, to);
  return cut;
}

void PieceList::Insert(uint64_t at, const PieceList& inserted) {
  PieceList joined = Slice(0, at);
  joined.Join(inserted);
  joined.AppendRange(*this, at, Length());
  *this = std::move(joined);
}

void PieceList::Remove(uint64_t from, uint64_t to) {
  if (from >= to || from >= Length()) return;
  PieceList kept = Slice(0, from);
  kept.AppendRange(*this, to, Length());
  *this = std::move(kept);
}

void PieceList::Join(const PieceList& next) {
  if (&next == this) {
    const PieceList copy = next;
    Join(copy);
    return;
  }
  m_pieces.reserve(m_pieces.size() + next.m_pieces.size());
  m_ends.reserve(m_ends.size() + next.m_ends.size());
  for (const CFilePiece& piece : next.m_pieces) Append(piece);
}

std::vector<std::shared_ptr<CFileOrigin>> PieceList::Origins() const {
  std::vector<std::shared_ptr<CFileOrigin>> origins;
  std::unordered_set<const CFileOrigin*> seen;
  for (const CFilePiece& piece : m_pieces) {
    if (seen.insert(piece.origin.get()).second) origins.push_back(piece.origin);
  }
  return origins;
}
