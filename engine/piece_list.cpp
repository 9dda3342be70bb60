/*
 * Keeps a list of file pieces in a table of pieces, running ends and distinct origins, and edits
 * it without touching file bytes. Lists share one table after a copy; each change goes through
 * Own(), which detaches a shared table first. Insert and Remove cut pieces at the edit points with
 * SplitAt, edit pieces and ends in step, then let MergeAt rejoin neighbours that follow on in one
 * file. Slice builds a new list through AppendRange and Append.
 */
#include "engine/piece_list.h"

#include <algorithm>

namespace {

const FilePieceTable& EmptyTable() {
  static const FilePieceTable empty;
  return empty;
}

}  // namespace

PieceList::PieceList(const CFilePieces& pieces) {
  for (const CFilePiece& piece : pieces) Append(piece);
}

const CFilePieces& PieceList::Pieces() const { return (m_table ? *m_table : EmptyTable()).pieces; }

std::shared_ptr<const FilePieceTable> PieceList::Table() const {
  if (m_table) return m_table;
  // The deleter does nothing because the empty table is static and must never be freed.
  return std::shared_ptr<const FilePieceTable>(&EmptyTable(), [](const FilePieceTable*) {});
}

FilePieceTable& PieceList::Own() {
  if (!m_table) {
    m_table = std::make_shared<FilePieceTable>();
  } else if (m_table.use_count() > 1) {
    // Another holder, a copied list or a view given Table(), must go on seeing the old pieces, so
    // the change is made in a copy.
    m_table = std::make_shared<FilePieceTable>(*m_table);
  }
  return *m_table;
}

void PieceList::Append(const CFilePiece& piece) {
  if (piece.length == 0) return;
  FilePieceTable& table = Own();
  if (!table.pieces.empty()) {
    CFilePiece& last = table.pieces.back();
    if (last.origin == piece.origin && last.start + last.length == piece.start) {
      last.length += piece.length;
      table.ends.back() += piece.length;
      return;
    }
  }
  const uint64_t end = Length() + piece.length;
  // The last piece's origin is already listed, so a run of pieces from one file skips the search.
  const bool known = !table.pieces.empty() && table.pieces.back().origin == piece.origin;
  if (!known && std::find(table.origins.begin(), table.origins.end(), piece.origin) == table.origins.end()) {
    table.origins.push_back(piece.origin);
  }
  table.pieces.push_back(piece);
  table.ends.push_back(end);
}



bool PieceList::PieceAt(uint64_t at, size_t& index, uint64_t& into) const {
  const FilePieceTable& table = m_table ? *m_table : EmptyTable();
  // The first end greater than at: with ends 4 and 10, byte 4 belongs to piece 1, at 4 − (10 − 6)
  // = 0 into it.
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
  // Only the first piece is entered part way. From 4 to 12 over two pieces of 10 takes 6 bytes,
  // then 2.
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

size_t PieceList::SplitAt(uint64_t at) {
  size_t index = 0;
  uint64_t into = 0;
  if (!PieceAt(at, index, into)) return Pieces().size();
  if (into == 0) return index;
  FilePieceTable& table = Own();
  CFilePiece tail = table.pieces[index];
  tail.start += into;
  tail.length -= into;
  table.pieces[index].length = into;
  // The front part's new end goes before the old one, which stays the tail's: cutting a piece of
  // 10 at 4 turns ends {10} into {4, 10}.
  table.ends.insert(table.ends.begin() + static_cast<std::ptrdiff_t>(index), table.ends[index] - tail.length);
  table.pieces.insert(table.pieces.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(tail));
  return index + 1;
}

void PieceList::MergeAt(size_t index) {
  if (index == 0 || index >= Pieces().size()) return;
  FilePieceTable& table = Own();
  CFilePiece& before = table.pieces[index - 1];
  const CFilePiece& piece = table.pieces[index];
  if (before.origin != piece.origin || before.start + before.length != piece.start) return;
  before.length += piece.length;
  // The merged piece ends where the second did, so later ends stay right.
  table.ends[index - 1] = table.ends[index];
  table.pieces.erase(table.pieces.begin() + static_cast<std::ptrdiff_t>(index));
  table.ends.erase(table.ends.begin() + static_cast<std::ptrdiff_t>(index));
}

void PieceList::Insert(uint64_t at, const PieceList& inserted) {
  if (inserted.IsEmpty()) return;
  const PieceList added = inserted;  // inserted may be this list
  at = std::min(at, Length());
  const size_t index = SplitAt(at);
  // A cut on a piece border changes nothing, so the table may still be shared with added here.
  FilePieceTable& table = Own();
  const FilePieceTable& in = *added.m_table;
  const auto where = static_cast<std::ptrdiff_t>(index);
  table.pieces.insert(table.pieces.begin() + where, in.pieces.begin(), in.pieces.end());
  table.ends.insert(table.ends.begin() + where, in.ends.begin(), in.ends.end());
  const size_t count = in.pieces.size();
  // The inserted ends count from 0 and move up by at; those behind grow by the inserted length.
  // Three bytes put at 4 in a piece of 10 give ends 4, 7, 13.
  for (size_t i = index; i < index + count; ++i) table.ends[i] += at;
  for (size_t i = index + count; i < table.ends.size(); ++i) table.ends[i] += added.Length();
  for (const auto& origin : in.origins) {
    if (std::find(table.origins.begin(), table.origins.end(), origin) == table.origins.end()) table.origins.push_back(origin);
  }
  // The rear seam goes first: a merge at index would shift it.
  MergeAt(index + count);
  MergeAt(index);
}

void PieceList::Remove(uint64_t from, uint64_t to) {
  to = std::min(to, Length());
  if (from >= to) return;
  const size_t first = SplitAt(from);
  // Cutting at to, which lies after from, leaves first valid.
  const size_t beyond = SplitAt(to);
  FilePieceTable& table = Own();
  table.pieces.erase(table.pieces.begin() + static_cast<std::ptrdiff_t>(first),
                     table.pieces.begin() + static_cast<std::ptrdiff_t>(beyond));
  table.ends.erase(table.ends.begin() + static_cast<std::ptrdiff_t>(first),
                   table.ends.begin() + static_cast<std::ptrdiff_t>(beyond));
  for (size_t i = first; i < table.ends.size(); ++i) table.ends[i] -= to - from;
  MergeAt(first);
  // A file whose last piece went is no origin of the list any more.
  std::vector<std::shared_ptr<CFileOrigin>> origins;
  const CFileOrigin* previous = nullptr;
  for (const CFilePiece& piece : table.pieces) {
    if (piece.origin.get() == previous) continue;
    previous = piece.origin.get();
    if (std::find(origins.begin(), origins.end(), piece.origin) == origins.end()) origins.push_back(piece.origin);
  }
  table.origins = std::move(origins);
  // An empty list holds no table; table must not be used after this.
  if (table.pieces.empty()) m_table.reset();
}

void PieceList::Join(const PieceList& next) {
  if (next.IsEmpty()) return;
  if (IsEmpty()) {
    m_table = next.m_table;
    return;
  }
  const PieceList added = next;  // next may be this list
  FilePieceTable& table = Own();
  // Own() has detached the table, so the Append calls below fill this reserved space.
  table.pieces.reserve(table.pieces.size() + added.Pieces().size());
  table.ends.reserve(table.ends.size() + added.Pieces().size());
  for (const CFilePiece& piece : added.Pieces()) Append(piece);
}

std::vector<std::shared_ptr<CFileOrigin>> PieceList::Origins() const {
  return m_table ? m_table->origins : std::vector<std::shared_ptr<CFileOrigin>>();
}
