#include "engine/piece_list.h"

#include <algorithm>

namespace {

const CFilePieceTable& EmptyTable() {
  static const CFilePieceTable empty;
  return empty;
}

}  // namespace

PieceList::PieceList(const CFilePieces& pieces) {
  for (const CFilePiece& piece : pieces) Append(piece);
}

const CFilePieces& PieceList::Pieces() const { return (m_table ? *m_table : EmptyTable()).pieces; }

std::shared_ptr<const CFilePieceTable> PieceList::Table() const {
  if (m_table) return m_table;
  return std::shared_ptr<const CFilePieceTable>(&EmptyTable(), [](const CFilePieceTable*) {});
}

CFilePieceTable& PieceList::Own() {
  if (!m_table) {
    m_table = std::make_shared<CFilePieceTable>();
  } else if (m_table.use_count() > 1) {
    m_table = std::make_shared<CFilePieceTable>(*m_table);
  }
  return *m_table;
}

void PieceList::Append(const CFilePiece& piece) {
  if (piece.length == 0) return;
  CFilePieceTable& table = Own();
  if (!table.pieces.empty()) {
    CFilePiece& last = table.pieces.back();
    if (last.origin == piece.origin && last.start + last.length == piece.start) {
      last.length += piece.length;
      table.ends.back() += piece.length;
      return;
    }
  }
  const uint64_t end = Length() + piece.length;
  const bool known = !table.pieces.empty() && table.pieces.back().origin == piece.origin;
  if (!known && std::find(table.origins.begin(), table.origins.end(), piece.origin) == table.origins.end()) {
    table.origins.push_back(piece.origin);
  }
  table.pieces.push_back(piece);
  table.ends.push_back(end);
}

void PieceList::Reserve(size_t pieces) {
  CFilePieceTable& table = Own();
  table.pieces.reserve(pieces);
  table.ends.reserve(pieces);
}

bool PieceList::PieceAt(uint64_t at, size_t& index, uint64_t& into) const {
  const CFilePieceTable& table = m_table ? *m_table : EmptyTable();
  const auto found = std::upper_bound(table.ends.begin(), table.ends.end(), at);
  if (found == table.ends.end()) return false;
  index = static_cast<size_t>(found - table.ends.begin());
  into = at - (*found - table.pieces[index].length);
  return true;
}

void PieceList::AppendRange(const PieceList& other, uint64_t from, uint64_t to) {
  to = std::min(to, other.Length());
  size_t index = 0;
  uint64_t into = 0;
  if (from >= to || !other.PieceAt(from, index, into)) return;
  for (uint64_t at = from; at < to; ++index, into = 0) {
    const CFilePiece& piece = other.Pieces()[index];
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
  if (inserted.IsEmpty()) return;
  PieceList joined;
  joined.Reserve(Pieces().size() + inserted.Pieces().size() + 1);
  joined.AppendRange(*this, 0, at);
  for (const CFilePiece& piece : inserted.Pieces()) joined.Append(piece);
  joined.AppendRange(*this, at, Length());
  *this = std::move(joined);
}

void PieceList::Remove(uint64_t from, uint64_t to) {
  if (from >= to || from >= Length()) return;
  PieceList kept;
  kept.Reserve(Pieces().size() + 1);
  kept.AppendRange(*this, 0, from);
  kept.AppendRange(*this, to, Length());
  *this = std::move(kept);
}

void PieceList::Join(const PieceList& next) {
  if (next.IsEmpty()) return;
  if (IsEmpty()) {
    m_table = next.m_table;
    return;
  }
  const PieceList added = next;  // next may be this list
  CFilePieceTable& table = Own();
  table.pieces.reserve(table.pieces.size() + added.Pieces().size());
  table.ends.reserve(table.ends.size() + added.Pieces().size());
  for (const CFilePiece& piece : added.Pieces()) Append(piece);
}

std::vector<std::shared_ptr<CFileOrigin>> PieceList::Origins() const {
  return m_table ? m_table->origins : std::vector<std::shared_ptr<CFileOrigin>>();
}
