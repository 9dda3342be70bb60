// The piece list: each operation on a table of small lists over two files, checked against the
// same operation on the bytes, with the list's invariants checked after every one.
#include "engine/piece_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/file.h"
#include "support/case_names.h"
#include "support/test_files.h"

using kt_test::Bytes;

namespace {

// A piece of file 'A' or 'B' by its start and length.
struct P {
  // Make and BytesOf test only for 'A', so any other letter means file B.
  char file;
  uint64_t start, length;
};
using Ps = std::vector<P>;

// Two files of 16 bytes, A holding 0 … 15 and B 100 … 115, each read through one origin.
class Origins {
 public:
  // Each CFile goes out of scope at the end of its turn, while the origin made from its descriptor
  // stays in use for as long as lists read through it. Failures are reported with EXPECT because
  // gtest's ASSERT macros cannot be used in a constructor.
  Origins() {
    for (char name : {'A', 'B'}) {
      Bytes bytes;
      // A byte's value tells its file and position: 5 is A's byte 5 and 105 is B's, so a wrong
      // byte in a failed comparison shows where it was read from.
      for (uint8_t i = 0; i < 16; ++i) bytes.push_back(static_cast<uint8_t>((name == 'A' ? 0 : 100) + i));
      const std::string path = m_dir / std::string(1, name);
      kt_test::WriteFile(path, bytes);
      CFile file;
      EXPECT_TRUE(file.Open(path, CFile::modeRead));
      (name == 'A' ? m_a : m_b) = std::make_shared<CFileOrigin>(file.GetDescriptor(), file.GetFilePath());
      (name == 'A' ? m_bytesA : m_bytesB) = bytes;
    }
  }
  // The pieces stay as given, empty and unmerged ones included, so the constructor of PieceList
  // gets raw input. Pieces of one file share one origin pointer, which is what ExpectInvariants
  // compares to see that two pieces belong to the same file.
  CFilePieces Make(const Ps& pieces) const {
    CFilePieces made;
    for (const P& p : pieces) made.push_back({p.file == 'A' ? m_a : m_b, p.start, p.length});
    return made;
  }
  PieceList List(const Ps& pieces) const { return PieceList(Make(pieces)); }
  // The bytes the pieces stand for, taken from the files' contents.
  Bytes BytesOf(const Ps& pieces) const {
    Bytes out;
    for (const P& p : pieces) {
      const Bytes& from = p.file == 'A' ? m_bytesA : m_bytesB;
      // Start plus length must stay within the file's 16 bytes, or the iterators run past the end.
      // A piece of length 0 adds nothing.
      out.insert(out.end(), from.begin() + static_cast<long>(p.start), from.begin() + static_cast<long>(p.start + p.length));
    }
    return out;
  }
  // The bytes a view of the list reads.
  static Bytes Read(const PieceList& list) {
    // The view's own length sizes the buffer, so a list of the wrong total length gives a result
    // of the wrong size. An empty list must open too and read 0 bytes.
    CFile view;
    EXPECT_TRUE(view.OpenPieces(list.Pieces(), "view"));
    Bytes out(view.GetLength());
    EXPECT_EQ(view.Read(out.data(), out.size()), out.size());
    return out;
  }
  const std::shared_ptr<CFileOrigin>& a() const { return m_a; }
  const std::shared_ptr<CFileOrigin>& b() const { return m_b; }

 private:
  // Members are destroyed in reverse order, so the folder declared first outlives the origins of
  // the files in it.
  kt_test::TempDir m_dir;
  std::shared_ptr<CFileOrigin> m_a, m_b;
  Bytes m_bytesA, m_bytesB;
};

void ExpectInvariants(const PieceList& list) {
  uint64_t total = 0;
  const CFilePieces& pieces = list.Pieces();
  for (size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_GT(pieces[i].length, 0u) << "piece " << i << " is empty";
    total += pieces[i].length;
    if (i > 0) {
      const CFilePiece& before = pieces[i - 1];
      // Both halves are needed: A[0,4) before A[4,7) should have become one piece, while A[4,8)
      // before A[0,4), or a neighbour from the other file, rightly stays apart.
      EXPECT_FALSE(before.origin == pieces[i].origin && before.start + before.length == pieces[i].start)
          << "pieces " << i - 1 << " and " << i << " follow on in one file";
    }
  }
  EXPECT_EQ(list.Length(), total);
}

// The result both as pieces and as bytes, and the invariants.
void ExpectList(const Origins& files, const PieceList& got, const Ps& expected) {
  ExpectInvariants(got);
  EXPECT_EQ(got, files.List(expected));
  // The expected list went through PieceList's constructor, which merges as well. The count is
  // compared with the raw table, so a row written with pieces that should merge fails instead of
  // passing unnoticed.
  EXPECT_EQ(got.Pieces().size(), expected.size());
  EXPECT_EQ(Origins::Read(got), files.BytesOf(expected));
}

struct MakeCase {
  const char* name;
  Ps given, expected;
};
// gtest finds this overload through the type's namespace and prints the case's name instead of its
// raw contents.
void PrintTo(const MakeCase& c, std::ostream* os) { *os << c.name; }


// In the row with an empty piece in the middle, B's empty piece has to go before neighbours are
// compared: only then does A[0,4) meet A[4,7) and give A[0,7).
const MakeCase kMakeCases[] = {
    {"Empty", {}, {}},
    {"EmptyPiecesGo", {{'A', 3, 0}, {'B', 0, 2}, {'A', 9, 0}}, {{'B', 0, 2}}},
    {"FollowingPiecesMerge", {{'A', 0, 4}, {'A', 4, 3}, {'A', 7, 1}}, {{'A', 0, 8}}},
    {"FollowingAcrossAnEmptyOneMerge", {{'A', 0, 4}, {'B', 5, 0}, {'A', 4, 3}}, {{'A', 0, 7}}},
    {"AGapStaysTwo", {{'A', 0, 4}, {'A', 5, 3}}, {{'A', 0, 4}, {'A', 5, 3}}},
    {"BackwardsStaysTwo", {{'A', 4, 4}, {'A', 0, 4}}, {{'A', 4, 4}, {'A', 0, 4}}},
    {"OtherFileStaysTwo", {{'A', 0, 4}, {'B', 4, 4}}, {{'A', 0, 4}, {'B', 4, 4}}},
};

class PieceListMake : public testing::TestWithParam<MakeCase> {};

TEST_P(PieceListMake, DropsEmptyPiecesAndMergesFollowingOnes) {
  Origins files;
  const PieceList list(files.Make(GetParam().given));
  ExpectList(files, list, GetParam().expected);
  // Compared with the given pieces, not the expected ones: tidying the table must not change the
  // bytes, whatever the expected column says.
  EXPECT_EQ(Origins::Read(list), files.BytesOf(GetParam().given));
}

INSTANTIATE_TEST_SUITE_P(Table, PieceListMake, testing::ValuesIn(kMakeCases), kt_test::CaseName());

// The list all range cases start from: 4 + 4 + 6 = 14 bytes.
const Ps kThree = {{'A', 2, 4}, {'B', 0, 4}, {'A', 8, 6}};

// The range is half open, from up to but not including to, in positions of the whole list. An end
// beyond the list counts as its end, and a range with from at or after to is empty.
struct RangeCase {
  const char* name;
  uint64_t from, to;
  Ps expected;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }


// In kThree, positions 0 to 3 are A's bytes 2 to 5, 4 to 7 are B's 0 to 3, and 8 to 13 are A's 8
// to 13. So 3 to 10 takes A's byte 5, all four of B's, and A's 8 and 9.
const RangeCase kSliceCases[] = {
    {"Whole", 0, 14, kThree},
    {"BeyondTheEndIsTheEnd", 0, 1000, kThree},
    {"InsideOnePiece", 5, 7, {{'B', 1, 2}}},
    {"AcrossPieces", 3, 10, {{'A', 5, 1}, {'B', 0, 4}, {'A', 8, 2}}},
    {"OnPieceBounds", 4, 8, {{'B', 0, 4}}},
    {"EmptyRange", 6, 6, {}},
    {"Reversed", 9, 3, {}},
    {"FromBeyondTheEnd", 14, 20, {}},
};

class PieceListSlice : public testing::TestWithParam<RangeCase> {};

TEST_P(PieceListSlice, TakesTheBytesOfTheRange) {
  Origins files;
  const PieceList list = files.List(kThree);
  ExpectList(files, list.Slice(GetParam().from, GetParam().to), GetParam().expected);
  EXPECT_EQ(list, files.List(kThree)) << "a slice leaves its list alone";
}

INSTANTIATE_TEST_SUITE_P(Table, PieceListSlice, testing::ValuesIn(kSliceCases), kt_test::CaseName());

// A range inside one piece splits it: 9 to 11 takes out A's bytes 9 and 10 and leaves A[8,9) and
// A[11,14). Taking out 4 to 8 brings A[2,6) and A[8,14) together, but they stay two because A's
// bytes 6 and 7 lie between them.
const RangeCase kRemoveCases[] = {
    {"Whole", 0, 14, {}},
    {"Front", 0, 5, {{'B', 1, 3}, {'A', 8, 6}}},
    {"Back", 10, 14, {{'A', 2, 4}, {'B', 0, 4}, {'A', 8, 2}}},
    {"BeyondTheEnd", 10, 99, {{'A', 2, 4}, {'B', 0, 4}, {'A', 8, 2}}},
    {"InsideOnePiece", 9, 11, {{'A', 2, 4}, {'B', 0, 4}, {'A', 8, 1}, {'A', 11, 3}}},
    {"AcrossPieces", 3, 9, {{'A', 2, 3}, {'A', 9, 5}}},
    {"NeighboursThatFollowOnMerge", 4, 8, {{'A', 2, 4}, {'A', 8, 6}}},
    {"EmptyRange", 7, 7, kThree},
    {"Reversed", 9, 3, kThree},
    {"FromBeyondTheEnd", 14, 20, kThree},
};

class PieceListRemove : public testing::TestWithParam<RangeCase> {};

TEST_P(PieceListRemove, TakesTheRangeOut) {
  Origins files;
  PieceList list = files.List(kThree);
  list.Remove(GetParam().from, GetParam().to);
  ExpectList(files, list, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PieceListRemove, testing::ValuesIn(kRemoveCases), kt_test::CaseName());

// A[2,6) A[8,14) stands for a list whose second piece followed a gap that was removed.
struct InsertCase {
  const char* name;
  Ps list;
  // A position in the list before the insertion; the list's length or more means the end.
  uint64_t at;
  Ps inserted, expected;
};
void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.name; }


// At 10 the piece A[8,14) is cut into A[8,10) and A[10,14) around the new one. Where A[6,8) goes
// between A[2,6) and A[8,14), it follows on at both sides, so three pieces become A[2,14), written
// as start 2 and length 12.
const InsertCase kInsertCases[] = {
    {"AtTheStart", kThree, 0, {{'B', 10, 2}}, {{'B', 10, 2}, {'A', 2, 4}, {'B', 0, 4}, {'A', 8, 6}}},
    {"AtTheEnd", kThree, 14, {{'B', 10, 2}}, {{'A', 2, 4}, {'B', 0, 4}, {'A', 8, 6}, {'B', 10, 2}}},
    {"BeyondTheEndIsAtTheEnd", kThree, 50, {{'B', 10, 2}}, {{'A', 2, 4}, {'B', 0, 4}, {'A', 8, 6}, {'B', 10, 2}}},
    {"InsideAPiece", kThree, 10, {{'B', 10, 2}}, {{'A', 2, 4}, {'B', 0, 4}, {'A', 8, 2}, {'B', 10, 2}, {'A', 10, 4}}},
    {"OnAPieceBound", kThree, 4, {{'A', 0, 1}}, {{'A', 2, 4}, {'A', 0, 1}, {'B', 0, 4}, {'A', 8, 6}}},
    {"Nothing", kThree, 7, {}, kThree},
    {"IntoNothing", {}, 0, {{'B', 3, 5}}, {{'B', 3, 5}}},
    {"WhatFollowsOnMergesBefore", kThree, 4, {{'A', 6, 2}}, {{'A', 2, 6}, {'B', 0, 4}, {'A', 8, 6}}},
    {"WhatFollowsOnMergesBothSides", {{'A', 2, 4}, {'A', 8, 6}}, 4, {{'A', 6, 2}}, {{'A', 2, 12}}},
    {"ManyPieces", kThree, 6, kThree,
     {{'A', 2, 4}, {'B', 0, 2}, {'A', 2, 4}, {'B', 0, 4}, {'A', 8, 6}, {'B', 2, 2}, {'A', 8, 6}}},
};

class PieceListInsert : public testing::TestWithParam<InsertCase> {};

TEST_P(PieceListInsert, PutsThePiecesBeforeTheByte) {
  Origins files;
  PieceList list = files.List(GetParam().list);
  list.Insert(GetParam().at, files.List(GetParam().inserted));
  ExpectList(files, list, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PieceListInsert, testing::ValuesIn(kInsertCases), kt_test::CaseName());

struct JoinCase {
  const char* name;
  Ps first, next, expected;
};
void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }


// Both lists are already merged within themselves, so only the seam can merge: B[0,3) and B[3,6)
// become B[0,6), and A[0,1) follows unchanged.
const JoinCase kJoinCases[] = {
    {"BothEmpty", {}, {}, {}},
    {"OntoNothing", {}, kThree, kThree},
    {"Nothing", kThree, {}, kThree},
    {"OtherFile", {{'A', 0, 2}}, {{'B', 2, 2}}, {{'A', 0, 2}, {'B', 2, 2}}},
    {"FollowingOnMerges", {{'B', 0, 3}}, {{'B', 3, 3}, {'A', 0, 1}}, {{'B', 0, 6}, {'A', 0, 1}}},
    {"AGapStays", {{'B', 0, 3}}, {{'B', 4, 3}}, {{'B', 0, 3}, {'B', 4, 3}}},
};

class PieceListJoin : public testing::TestWithParam<JoinCase> {};

TEST_P(PieceListJoin, AppendsTheBytes) {
  Origins files;
  PieceList list = files.List(GetParam().first);
  list.Join(files.List(GetParam().next));
  ExpectList(files, list, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PieceListJoin, testing::ValuesIn(kJoinCases), kt_test::CaseName());

TEST(PieceListJoinItself, DoublesTheBytes) {
  Origins files;
  PieceList list = files.List(kThree);
  // The argument is the list being changed, so its pieces must not be lost or read twice while it
  // grows. The seam, A[8,14) before A[2,6), does not follow on, which leaves six pieces.
  list.Join(list);
  ExpectList(files, list, {{'A', 2, 4}, {'B', 0, 4}, {'A', 8, 6}, {'A', 2, 4}, {'B', 0, 4}, {'A', 8, 6}});
}

TEST(PieceListPieceAt, FindsThePieceOfEachByte) {
  Origins files;
  const PieceList list = files.List(kThree);
  // 9 is no right answer for any row below, so a call that returned true without setting the
  // results would be noticed.
  size_t index = 9;
  uint64_t into = 9;
  const struct {
    uint64_t at;
    size_t index;
    uint64_t into;
  } kFound[] = {{0, 0, 0}, {3, 0, 3}, {4, 1, 0}, {7, 1, 3}, {8, 2, 0}, {13, 2, 5}};
  for (const auto& found : kFound) {
    ASSERT_TRUE(list.PieceAt(found.at, index, into)) << found.at;
    EXPECT_EQ(index, found.index) << found.at;
    EXPECT_EQ(into, found.into) << found.at;
  }
  // 14 is the list's length, one past its last byte. Insert accepts that position, but there is no
  // piece to find at it.
  EXPECT_FALSE(list.PieceAt(14, index, into));
  EXPECT_FALSE(PieceList().PieceAt(0, index, into));
}

TEST(PieceListOrigins, NamesEachFileOnceInTheOrderOfItsFirstPiece) {
  Origins files;
  EXPECT_TRUE(PieceList().Origins().empty());
  // The second piece of each file must not name it again. B comes first because its piece does,
  // not because of the order in which the files were made.
  const auto origins = files.List({{'B', 0, 1}, {'A', 0, 1}, {'B', 5, 1}, {'A', 9, 2}}).Origins();
  ASSERT_EQ(origins.size(), 2u);
  EXPECT_EQ(origins[0], files.b());
  EXPECT_EQ(origins[1], files.a());
}

TEST(PieceListCopies, ShareTheTableUntilOneChanges) {
  Origins files;
  const PieceList original = files.List(kThree);
  PieceList inserted = original, removed = original;
  EXPECT_EQ(inserted.Table(), original.Table()) << "a copy shares the pieces";
  // Position 5 is B's byte 1, so B[0,4) is split around the new piece. Both changes are made
  // before any list is checked, so one that reached the shared table would show in the others.
  inserted.Insert(5, files.List({{'B', 10, 2}}));
  removed.Remove(3, 9);
  ExpectList(files, original, kThree);
  ExpectList(files, inserted, {{'A', 2, 4}, {'B', 0, 1}, {'B', 10, 2}, {'B', 1, 3}, {'A', 8, 6}});
  ExpectList(files, removed, {{'A', 2, 3}, {'A', 9, 5}});
  EXPECT_NE(inserted.Table(), original.Table());
  // A view opened on a table reads it as it was, whatever the list does afterwards.
  PieceList changing = original;
  CFile view;
  ASSERT_TRUE(view.OpenPieces(changing.Table(), "view"));
  // The list is emptied while the view is open; the view must still have all 14 bytes to read.
  changing.Remove(0, 14);
  EXPECT_TRUE(changing.IsEmpty());
  Bytes read(view.GetLength());
  EXPECT_EQ(view.Read(read.data(), read.size()), read.size());
  EXPECT_EQ(read, files.BytesOf(kThree));
}

TEST(PieceListOrigins, ForgetsAFileWhoseLastPieceGoes) {
  Origins files;
  PieceList list = files.List(kThree);
  list.Remove(4, 8);
  ASSERT_EQ(list.Origins().size(), 1u);
  EXPECT_EQ(list.Origins()[0], files.a());
  // B's piece now stands first in the list, yet B is expected second among the origins: A stayed
  // known throughout, and a file that comes back is added behind it.
  list.Insert(0, files.List({{'B', 1, 1}}));
  ASSERT_EQ(list.Origins().size(), 2u);
  EXPECT_EQ(list.Origins()[1], files.b());
}

}  // namespace
